/*
 * Collects the automatic gain search's measurements under one mutex. The read thread adds sampled
 * raw I/Q byte sums and a clip flag, and the processing thread adds one noise level in dB per Band
 * Watch spectrum. Both feeds do nothing while IqSamplingActive is 0. ResetIqMonitor clears the
 * sums, the noise count and the spacing clock before a new window is read. MedianOf and
 * IsNoiseWindowStable reduce the collected levels to one settled level. TRtlGainProbe reads the
 * tuner's gain steps through its own load of the driver.
 */
#include "receiver/IqLevel.h"

#include "platform/Clock.h"
#include "receiver/Rtldevice.h"

#include <algorithm>
#include <cmath>

std::mutex IqLevelLock;
TIqLevelStats IqLevelStats;
std::atomic<std::int32_t> IqSamplingActive{0};
std::atomic<std::int32_t> IqClipSeen{0};
std::atomic<std::uint32_t> IqLastSampleTick{0};
// Filled from index 0 by FeedAutoGainNoiseWindow. Only the first AutoGainNoiseCount entries are
// valid, and a full window takes no more levels instead of wrapping.
double AutoGainNoiseLevels[kNoiseWindowCapacity] = {};
std::uint32_t AutoGainNoiseCount = 0;
bool AutoGainNoiseFailed = false;
std::uint32_t AutoGainLastNoiseTick = 0;

namespace {

constexpr std::uint32_t kSampleSpacingMs = 100;
constexpr std::uint32_t kNoiseSpacingMs = 100;
constexpr std::uint32_t kMaxSampledPairs = 2048;
// Past this count the sums stop growing, which keeps PairCount and the double sums bounded over a
// long window.
constexpr std::uint32_t kMaxSummedPairs = 1000000;
constexpr int kLowRail = 2;    // a byte at or below this is at the rail
constexpr int kHighRail = 253; // and at or above this
constexpr std::size_t kMinimumNoiseChannels = 8;
constexpr double kLevelLimitDb = 3000.0;
constexpr double kPowerCeiling = 1e300;
constexpr std::size_t kMinimumStableLevels = 20;
constexpr double kMaxDriftDb = 0.5;
constexpr double kMaxSpreadDb = 1.5;
constexpr int kMinGainCount = 2;
constexpr int kMaxGainCount = 1024;
constexpr double kTenthsPerDb = 10.0;

// A 32-bit millisecond tick. The spacing tests subtract ticks as unsigned values, so they still
// work when the counter wraps round.
std::uint32_t Now() {
    return platform::CurrentClock().TickMs();
}

bool AtRail(int value) {
    return value <= kLowRail || value >= kHighRail;
}

bool LevelInRange(double level) {
    return level > -kLevelLimitDb && level < kLevelLimitDb;
}

} // namespace

// The clip word is cleared outside the lock. Setting AutoGainLastNoiseTick to now means the first
// noise level is taken at least 100 ms after the reset.
void ResetIqMonitor() {
    IqClipSeen.exchange(0);
    std::lock_guard<std::mutex> guard(IqLevelLock);
    IqLevelStats = TIqLevelStats();
    AutoGainNoiseCount = 0;
    AutoGainNoiseFailed = false;
    AutoGainLastNoiseTick = Now();
}

void SampleIqLevels(const std::uint8_t* bytes, std::uint32_t pairs) {
    if (!bytes || pairs == 0 || IqSamplingActive.load() == 0)
        return;
    const std::uint32_t now = Now();
    // The rate test uses only the atomic tick, so buffers that arrive within 100 ms return without
    // touching the lock.
    if (now - IqLastSampleTick.load() < kSampleSpacingMs)
        return;
    IqLastSampleTick.store(now);
    const std::uint32_t n = std::min(pairs, kMaxSampledPairs);

    std::lock_guard<std::mutex> guard(IqLevelLock);
    // The search may have closed the window while we waited for the lock.
    if (IqSamplingActive.load() == 0)
        return;
    TIqLevelStats& s = IqLevelStats;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Spreads n picks evenly over the buffer. For 5000 pairs, n is 2048; pick 1 reads pair 2
        // and pick 2047 reads pair 4997. The 64-bit product keeps i * pairs from overflowing.
        const std::uint64_t k = static_cast<std::uint64_t>(i) * pairs / n;
        const int in = bytes[2 * k];
        const int quadrature = bytes[2 * k + 1];
        if (AtRail(in) || AtRail(quadrature))
            s.Clipping = true;
        // Beyond a million pairs the sums stay put; the rail test goes on.
        if (s.PairCount < kMaxSummedPairs) {
            ++s.PairCount;
            s.SumI += in;
            s.SumQ += quadrature;
            s.SumII += static_cast<double>(in) * in;
            s.SumQQ += static_cast<double>(quadrature) * quadrature;
        }
    }
    // Clipping stays set until ResetIqMonitor, so every later sampled buffer raises IqClipSeen
    // again.
    if (s.Clipping)
        IqClipSeen.exchange(1);
}

void FeedAutoGainNoiseWindow(const std::vector<double>& spectrum) {
    // A lock-free early exit. The flag is checked again under the lock because the window may
    // close in between.
    if (IqSamplingActive.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(IqLevelLock);
    const std::uint32_t now = Now();
    if (IqSamplingActive.load() == 0 || now - AutoGainLastNoiseTick < kNoiseSpacingMs ||
        AutoGainNoiseCount >= kNoiseWindowCapacity)
        return;
    // The tick advances even when the level fails, so a bad spectrum still uses up its 100 ms
    // slot.
    AutoGainLastNoiseTick = now;
    double level = 0.0;
    if (SpectrumNoiseLevelDb(spectrum, level))
        AutoGainNoiseLevels[AutoGainNoiseCount++] = level;
    else
        AutoGainNoiseFailed = true;
}

bool SpectrumNoiseLevelDb(const std::vector<double>& spectrum, double& level) {
    const std::size_t n = spectrum.size();
    if (n < kMinimumNoiseChannels)
        return false;
    // For 1024 channels, edge is 102, so channels 102 to 921 are scanned and 511, 512 and 513 are
    // skipped, which leaves 817. For 8 channels, edge is 1 and only channels 1, 2 and 6 are kept.
    const std::size_t edge = std::max<std::size_t>(n / 10, 1);
    std::vector<double> kept;
    kept.reserve(n);
    for (std::size_t c = edge; c < n - edge; ++c) {
        // The three channels around zero frequency carry the receiver's DC spike.
        if (c + 1 >= n / 2 && c <= n / 2 + 1)
            continue;
        const double value = spectrum[c];
        // The negated test also rejects NaN. A single bad channel fails the whole spectrum rather
        // than being skipped.
        if (!(value > 0.0 && value < kPowerCeiling))
            return false;
        kept.push_back(value);
    }
    const double db = 10.0 * std::log10(MedianOf(std::move(kept)));
    if (!LevelInRange(db))
        return false;
    level = db;
    return true;
}

// Takes its argument by value, so the sort never reorders the caller's vector.
double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[half];
    return (values[half - 1] + values[half]) * 0.5;
}

bool IsNoiseWindowStable(const std::vector<double>& levels, double& level) {
    const std::size_t count = levels.size();
    if (count < kMinimumStableLevels)
        return false;
    if (!std::all_of(levels.begin(), levels.end(), LevelInRange))
        return false;
    const std::size_t half = count / 2;
    // Compares the earlier half with the later half; with an odd count the later half holds one
    // more level, for example 10 and 11 of 21. A positive drift means the level fell over the
    // window.
    const double drift = MedianOf(std::vector<double>(levels.begin(), levels.begin() + half)) -
                         MedianOf(std::vector<double>(levels.begin() + half, levels.end()));
    if (std::fabs(drift) > kMaxDriftDb)
        return false;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // With 20 levels this is sorted[18] minus sorted[2].
    const double spread = sorted[count * 9 / 10] - sorted[count / 10];
    if (spread > kMaxSpreadDb)
        return false;
    level = MedianOf(levels);
    return true;
}

TRtlGainProbe::~TRtlGainProbe() {
    if (device_ && close_)
        close_(device_);
    library_.Unload();
}

bool TRtlGainProbe::ReadGainTable(const std::string& path, std::int32_t index, std::vector<double>& gains,
                                  std::string& error) {
    using OpenFunction = int (*)(void**, std::uint32_t);
    using GainsFunction = int (*)(void*, int*);
    // An empty name would make dlopen hand back the program itself.
    if (path.empty() || !library_.Load(path)) {
        error = std::string("Cannot load ") + kRtlSdrLibraryName + " for gain discovery. " +
                (path.empty() ? std::string("No file name.") : library_.LastError());
        return false;
    }
    const auto open = library_.Resolve<OpenFunction>("rtlsdr_open");
    close_ = library_.Resolve<CloseFunction>("rtlsdr_close");
    const auto getGains = library_.Resolve<GainsFunction>("rtlsdr_get_tuner_gains");
    if (!open || !close_ || !getGains) {
        error = std::string(kRtlSdrLibraryName) +
                " lacks open/close/get_tuner_gains; automatic gain is unavailable.";
        return false;
    }
    // From here on a failure returns with the device still open. The destructor closes it with the
    // stored close_.
    const int status = open(&device_, static_cast<std::uint32_t>(index));
    if (status != 0 || !device_) {
        error = "Cannot open RTL-SDR to read gain steps. Driver code " + std::to_string(status) +
                ". Check USB and other SDR applications.";
        return false;
    }
    // A null table asks the driver only for the number of gain steps.
    const int count = getGains(device_, nullptr);
    if (count < kMinGainCount || count > kMaxGainCount) {
        error = "RTL tuner does not supply a usable gain table (count=" + std::to_string(count) + ").";
        return false;
    }
    // Room for the largest table a driver may write, whatever count it gave a moment ago.
    std::vector<int> table(static_cast<std::size_t>(kMaxGainCount), 0);
    const int read = getGains(device_, table.data());
    if (read != count) {
        error = "RTL tuner gain-table read failed (result=" + std::to_string(read) + ").";
        return false;
    }
    table.resize(static_cast<std::size_t>(count));
    std::sort(table.begin(), table.end());
    // Duplicates are removed here, so a table that passed the count test can still fail the
    // two-step check below.
    table.erase(std::unique(table.begin(), table.end()), table.end());
    gains.clear();
    for (int tenths : table)
        gains.push_back(tenths / kTenthsPerDb);
    if (gains.size() < 2) {
        error = "RTL tuner has fewer than two distinct gain steps.";
        return false;
    }
    return true;
}

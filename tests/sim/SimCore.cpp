/*
 * Backs every simulated library call and test switch with one mutex-guarded state. Exported calls
 * pass through Enter, which logs them and applies injected error rules. Stream runs on the
 * caller's thread. At each block boundary it takes the lock to act on end, stall and drop requests
 * and to read gain, pulse and pacing. It then fills the block outside the lock from noise tables,
 * which are rebuilt only when sigma or the pulse factor changes, and paces delivery against
 * steady_clock. The condition variable wake_ cuts pacing and stall waits short when Reset,
 * SetPaced, ClearStall or WakeStreams change what a waiting stream should do.
 */
#include "tests/sim/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

// Half a million complex samples: long enough that replaying it shows no pattern a test could see,
// small enough to build in a few milliseconds even under the sanitizers.
constexpr size_t kTableSamples = size_t{1} << 19;
// At 10 MHz these defaults give a 1,000,000-sample period with 100,000 samples on.
constexpr double kDefaultPulsePeriodSeconds = 0.1;
constexpr double kDefaultPulseDuty = 0.1;
constexpr double kDefaultPulseStrength = 1.0;
constexpr uint32_t kDefaultTransferSamples = 65536; // libairspy: 262144 raw bytes give 65536 I/Q pairs
// A noise value of 0 gives lround(127.5) = 128.
constexpr double kByteCentre = 127.5;
// A stalled stream re-checks stop, the end request and the stall itself at least this often, even
// without a notify.
constexpr auto kStallPoll = std::chrono::milliseconds(20);

// Unit-variance Gaussian noise for I and Q, the same in every run (Box-Muller over xorshift64*).
const std::vector<float>& UnitNoise() {
    static const std::vector<float> noise = [] {
        std::vector<float> values(2 * kTableSamples);
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto uniform = [&state] {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            // Adding 0.5 keeps the result above zero, so the log in the radius below stays finite.
            return (static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) + 0.5) / 9007199254740992.0;
        };
        for (size_t i = 0; i < values.size(); i += 2) {
            // Each pair of uniforms yields one I/Q pair.
            const double radius = std::sqrt(-2.0 * std::log(uniform()));
            const double angle = 2.0 * M_PI * uniform();
            values[i] = static_cast<float>(radius * std::cos(angle));
            values[i + 1] = static_cast<float>(radius * std::sin(angle));
        }
        return values;
    }();
    return noise;
}

} // namespace

// For example, {250} gives "250", {1, 2} gives "1,2", and an empty list gives "". Byte arguments
// widen to long long, so they print as numbers, not characters.
std::string Args(std::initializer_list<long long> values) {
    std::string text;
    for (long long value : values) {
        if (!text.empty())
            text += ",";
        text += std::to_string(value);
    }
    return text;
}

SimCore::SimCore(SimDefaults defaults) : defaults_(std::move(defaults)) {
    // Called without the lock; no other thread can reach the object while it is being constructed.
    ResetLocked();
}

// Callers other than the constructor hold mutex_. It disarms stall, drop and end requests but
// leaves their thresholds, which the next Set call overwrites.
void SimCore::ResetLocked() {
    deviceCount_ = static_cast<uint32_t>(defaults_.deviceNames.size());
    deviceNames_ = defaults_.deviceNames;
    gainTable_ = defaults_.gainTable;
    sampleRates_ = defaults_.sampleRates;
    referenceRegister_ = defaults_.referenceRegister;
    errors_.clear();
    calls_.clear();
    pulsePeriodSeconds_ = kDefaultPulsePeriodSeconds;
    pulseDuty_ = kDefaultPulseDuty;
    pulseStrength_ = kDefaultPulseStrength;
    paced_ = true;
    transferSamples_ = kDefaultTransferSamples;
    stallArmed_ = false;
    dropArmed_ = false;
    endArmed_ = false;
    // A handle that is already open does not reapply its own gain, so after Reset the core runs at
    // the start gain until that handle's next gain call.
    gainDb_ = defaults_.startGainDb;
    samplesDelivered_ = 0;
}

void SimCore::Reset() {
    std::lock_guard lock(mutex_);
    ResetLocked();
    // Wakes a stream that is waiting on pacing or a stall, so it sees the cleared stall and
    // restored pacing at once.
    wake_.notify_all();
}

void SimCore::SetDevices(uint32_t count, const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    // The count may exceed the names given; DeviceName answers false for the devices without a
    // name.
    deviceCount_ = count;
    deviceNames_ = names;
}

void SimCore::SetGainTable(const std::vector<int>& tenthsDb) {
    std::lock_guard lock(mutex_);
    gainTable_ = tenthsDb;
}

void SimCore::SetSampleRates(const std::vector<uint32_t>& ratesHz) {
    std::lock_guard lock(mutex_);
    sampleRates_ = ratesHz;
}

void SimCore::SetReferenceRegister(uint8_t value) {
    std::lock_guard lock(mutex_);
    referenceRegister_ = value;
}

void SimCore::SetError(const std::string& call, int code, uint32_t afterCalls) {
    std::lock_guard lock(mutex_);
    // Rules are keyed by the exact string. Setting the same key again replaces the rule and
    // restarts its countdown.
    if (code == 0)
        errors_.erase(call);
    else
        errors_[call] = ErrorRule{code, afterCalls};
}

void SimCore::SetPulse(double periodSeconds, double dutyCycle, double strength) {
    std::lock_guard lock(mutex_);
    // Negative values are clamped. A period shorter than one sample gives noise only, because
    // Stream needs at least one sample per period.
    pulsePeriodSeconds_ = std::max(0.0, periodSeconds);
    pulseDuty_ = std::clamp(dutyCycle, 0.0, 1.0);
    pulseStrength_ = std::max(0.0, strength);
}

void SimCore::SetPaced(bool paced) {
    std::lock_guard lock(mutex_);
    paced_ = paced;
    // Ends a pacing wait at once when the stream switches to free-running.
    wake_.notify_all();
}

void SimCore::SetTransferSamples(uint32_t complexSamples) {
    std::lock_guard lock(mutex_);
    // A request for 0 samples becomes 1.
    transferSamples_ = std::max<uint32_t>(1, complexSamples);
}

void SimCore::SetStall(uint64_t afterSamples) {
    std::lock_guard lock(mutex_);
    // No notify is needed; the stream reads the stall request at its next block boundary.
    stallArmed_ = true;
    stallAfter_ = afterSamples;
}

void SimCore::ClearStall() {
    std::lock_guard lock(mutex_);
    stallArmed_ = false;
    // Releases a stalled stream at once rather than after the next 20 ms poll.
    wake_.notify_all();
}

void SimCore::DropSamples(uint64_t afterSamples, uint64_t count) {
    std::lock_guard lock(mutex_);
    // One-shot: Stream disarms it once it applies the drop.
    dropArmed_ = true;
    dropAfter_ = afterSamples;
    dropCount_ = count;
}

void SimCore::EndStreamAfter(uint64_t afterSamples, int code) {
    std::lock_guard lock(mutex_);
    // One-shot, and compared with the count delivered in the current Stream call, not with
    // SamplesDelivered.
    endArmed_ = true;
    endAfter_ = afterSamples;
    endCode_ = code;
}

std::vector<std::string> SimCore::Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

void SimCore::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

uint64_t SimCore::SamplesDelivered() {
    // Read without the lock because it is atomic. It accumulates across streams until Reset.
    return samplesDelivered_.load();
}

double SimCore::NoiseSigma() {
    std::lock_guard lock(mutex_);
    // Gain is in amplitude dB: at 20 dB the sigma is ten times noiseSigmaAt0Db.
    return defaults_.noiseSigmaAt0Db * std::pow(10.0, gainDb_ / 20.0);
}

int SimCore::Enter(const char* call, const std::string& arguments) {
    std::lock_guard lock(mutex_);
    // Logged before the rule lookup, so calls that are made to fail still appear in the log.
    calls_.push_back(std::string(call) + "(" + arguments + ")");
    // A rule for the exact logged form, such as "f(null)", is checked before a rule for the bare
    // name.
    auto rule = errors_.find(calls_.back());
    if (rule == errors_.end())
        rule = errors_.find(call);
    if (rule == errors_.end())
        return 0;
    // With SetError("f", -5, 2), the first two calls return 0 and every later call returns -5
    // until the rule is cleared.
    if (rule->second.successesLeft > 0) {
        --rule->second.successesLeft;
        return 0;
    }
    return rule->second.code;
}

uint32_t SimCore::DeviceCount() {
    std::lock_guard lock(mutex_);
    return deviceCount_;
}

bool SimCore::DeviceName(uint32_t index, std::string& name) {
    std::lock_guard lock(mutex_);
    // Answers false both when the index is beyond the count and when it is beyond the name list.
    if (index >= deviceCount_ || index >= deviceNames_.size())
        return false;
    name = deviceNames_[index];
    return true;
}

std::vector<int> SimCore::GainTable() {
    std::lock_guard lock(mutex_);
    return gainTable_;
}

std::vector<uint32_t> SimCore::SampleRates() {
    std::lock_guard lock(mutex_);
    return sampleRates_;
}

uint8_t SimCore::ReferenceRegister() {
    std::lock_guard lock(mutex_);
    return referenceRegister_;
}

uint32_t SimCore::TransferSamples() {
    std::lock_guard lock(mutex_);
    return transferSamples_;
}

void SimCore::SetGainDb(double gainDb) {
    std::lock_guard lock(mutex_);
    // No notify is sent; Stream applies the new gain at its next block boundary.
    gainDb_ = gainDb;
}

void SimCore::WakeStreams() {
    std::lock_guard lock(mutex_);
    // Notifying under the lock means a waiter is either not yet checking its predicate or is
    // already waiting, so a stop set before this call is not missed.
    wake_.notify_all();
}

// The pulse tables scale noise by onFactor = sqrt(1 + strength), which multiplies its power by (1
// + strength). Strength 1 gives a factor of about 1.414, doubling the power.
void SimCore::BuildTables(Tables& tables, double sigma, double onFactor) const {
    const std::vector<float>& noise = UnitNoise();
    tables.sigma = sigma;
    tables.onFactor = onFactor;
    if (defaults_.kind == SampleKind::UnsignedBytes) {
        auto toByte = [](double value) {
            // For example, with sigma 10 and noise 0.3: 127.5 + 3 = 130.5, which rounds to 131.
            // Results are clamped to 0..255.
            return static_cast<uint8_t>(std::clamp(std::lround(kByteCentre + value), 0l, 255l));
        };
        tables.offBytes.resize(noise.size());
        tables.onBytes.resize(noise.size());
        for (size_t i = 0; i < noise.size(); ++i) {
            tables.offBytes[i] = toByte(sigma * noise[i]);
            tables.onBytes[i] = toByte(sigma * onFactor * noise[i]);
        }
    } else {
        // The ADC clips: nothing leaves the converter beyond full scale.
        auto toFloat = [](double value) { return static_cast<float>(std::clamp(value, -1.0, 1.0)); };
        tables.offFloats.resize(noise.size());
        tables.onFloats.resize(noise.size());
        for (size_t i = 0; i < noise.size(); ++i) {
            tables.offFloats[i] = toFloat(sigma * noise[i]);
            tables.onFloats[i] = toFloat(sigma * onFactor * noise[i]);
        }
    }
}

bool SimCore::WaitUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    // Stops waiting early when stopped or when pacing is turned off.
    wake_.wait_until(lock, until, [&] { return stop.load() || !paced_; });
    // A timeout and a switch to free-running both return true; only a stop returns false.
    return !stop.load();
}

int SimCore::Stream(uint32_t sampleRateHz, size_t blockSamples, const std::atomic<bool>& stop,
                    const Deliver& deliver) {
    // A block size of 0 is treated as 1.
    blockSamples = std::max<size_t>(1, blockSamples);
    const bool bytes = defaults_.kind == SampleKind::UnsignedBytes;
    std::vector<uint8_t> byteBlock(bytes ? 2 * blockSamples : 0);
    std::vector<float> floatBlock(bytes ? 0 : 2 * blockSamples);
    Tables tables;
    uint64_t produced = 0; // position in the signal, lost samples included
    // Counts only delivered blocks; the end request is compared with it.
    uint64_t delivered = 0;
    // Lost samples waiting to be reported with the next delivered block; it is cleared once that
    // block is taken.
    uint64_t droppedBefore = 0;
    // Pacing measures elapsed time from this anchor, and samples produced since anchorSamples.
    auto anchorTime = std::chrono::steady_clock::now();
    uint64_t anchorSamples = 0;
    bool wasPaced = true;

    while (!stop.load()) {
        double sigma = 0.0, onFactor = 1.0;
        uint64_t periodSamples = 0, onSamples = 0;
        bool paced = true, stalled = false;
        {
            std::unique_lock lock(mutex_);
            // Checked at block boundaries. For example, an end after 100000 samples with
            // 65536-sample blocks ends after the second block, at 131072 samples.
            if (endArmed_ && delivered >= endAfter_) {
                endArmed_ = false;
                return endCode_;
            }
            // The wait lasts at most one poll and then loops back without producing anything, so
            // stop, the end request and a drop are checked again each time.
            if (stallArmed_ && produced >= stallAfter_) {
                stalled = true;
                wake_.wait_for(lock, kStallPoll, [&] { return stop.load() || !stallArmed_; });
            }
            // Advancing `produced` moves the pulse phase and noise position past the lost samples,
            // as if they had streamed unseen.
            if (dropArmed_ && produced >= dropAfter_) {
                dropArmed_ = false;
                produced += dropCount_;
                droppedBefore += dropCount_;
            }
            // Recomputed for every block, so gain and pulse changes take effect at the next
            // boundary.
            sigma = defaults_.noiseSigmaAt0Db * std::pow(10.0, gainDb_ / 20.0);
            onFactor = std::sqrt(1.0 + pulseStrength_);
            // The period in samples: 0.1 s at 10 MHz is 1,000,000 samples, and a duty of 0.1 gives
            // 100,000 of them on.
            const double period = pulsePeriodSeconds_ * sampleRateHz;
            if (period >= 1.0 && pulseDuty_ > 0.0 && pulseStrength_ > 0.0) {
                periodSamples = static_cast<uint64_t>(std::llround(period));
                onSamples = std::min<uint64_t>(periodSamples, std::llround(period * pulseDuty_));
            }
            paced = paced_;
        }
        if (stalled || (paced && !wasPaced)) {
            // A device that stalled, or ran free, owes no backlog: pacing starts afresh from here.
            anchorTime = std::chrono::steady_clock::now();
            anchorSamples = produced;
        }
        wasPaced = paced;
        if (stalled)
            continue;
        // The -1 sentinels in a new Tables force a build on the first block.
        if (tables.sigma != sigma || tables.onFactor != onFactor)
            BuildTables(tables, sigma, onFactor);

        // A working copy; `produced` advances only after the block is delivered, so a refused
        // block is not counted.
        uint64_t position = produced;
        // Copies in spans that never cross a pulse edge or the end of the table. For example, with
        // a period of 1,000,000, 100,000 samples on and the position at 95,000, a 65536-sample
        // block takes 5000 samples from the on table and 60536 from the off table.
        for (size_t done = 0; done < blockSamples;) {
            size_t span = blockSamples - done;
            bool on = false;
            if (periodSamples > 0 && onSamples > 0) {
                const uint64_t phase = position % periodSamples;
                on = phase < onSamples;
                span = static_cast<size_t>(
                    std::min<uint64_t>(span, on ? onSamples - phase : periodSamples - phase));
            }
            // The noise depends only on stream position modulo the table size, so the table
            // repeats every kTableSamples samples.
            const size_t tablePosition = static_cast<size_t>(position % kTableSamples);
            span = std::min(span, kTableSamples - tablePosition);
            if (bytes)
                std::memcpy(byteBlock.data() + 2 * done,
                            (on ? tables.onBytes : tables.offBytes).data() + 2 * tablePosition, 2 * span);
            else
                std::memcpy(floatBlock.data() + 2 * done,
                            (on ? tables.onFloats : tables.offFloats).data() + 2 * tablePosition,
                            2 * span * sizeof(float));
            done += span;
            position += span;
        }

        // Without a sample rate there is nothing to pace against, so blocks go out at once.
        if (paced && sampleRateHz > 0) {
            // Each block is due when its last sample would have arrived. For example, the first
            // 65536 samples at 10 MHz are due 6.5536 ms after the anchor.
            const auto due =
                anchorTime +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(produced + blockSamples - anchorSamples) / sampleRateHz));
            if (!WaitUntil(due, stop))
                break;
        }
        const void* block = bytes ? static_cast<const void*>(byteBlock.data()) : floatBlock.data();
        if (!deliver(block, blockSamples, droppedBefore))
            break;
        droppedBefore = 0;
        produced += blockSamples;
        delivered += blockSamples;
        samplesDelivered_ += blockSamples;
    }
    // Reached after a stop or a refused block; only an end the test requested returns another
    // code.
    return 0;
}

} // namespace sim

/*
 * Holds one AirSpy device handle from libairspy. OpenAirspy runs the library's init and open,
 * ConfigureAirspy checks the text settings and sends rate, frequency, gain and sample type in that
 * order, and CloseAirspy or the destructor release the handle. Each step reports through the
 * status and log sinks given at construction, and a failing step stops with one sentence naming
 * the driver code or the allowed range. After a successful configuration the clock reference state
 * is read into AirspyExternalRef. CheckAirspyIntegerField separately checks a whole-number field
 * and throws with its allowed range.
 */
#include "receiver/Airspycontrol.h"

#include "app/Formatting.h"

#pragma GCC visibility push(default)
#include <libairspy/airspy.h>
#pragma GCC visibility pop

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kHzPerMHz = 1e6;
constexpr double kMinCenterFrequencyMHz = 24.0;
constexpr double kMaxCenterFrequencyMHz = 1700.0;
constexpr double kMaxPresetLevel = 21.0;
constexpr double kMaxStageGain = 15.0;
constexpr uint8_t kSi5351StatusRegister = 0;
constexpr uint8_t kClkinLossOfSignal = 0x10;
// A real receiver lists two or three rates; a count beyond this is a confused driver, not a table.
constexpr uint32_t kMaxSampleRates = 1024;

std::string Code(int value) {
    return std::to_string(value);
}

// The numbers were checked by the configuration validation just before; should one still not be
// a number, the step reports its own range sentence instead of letting the conversion escape.
bool TryParse(const std::string& text, double& value) {
    try {
        value = ParseFloatInvariant(text);
        return true;
    } catch (const ConversionError&) {
        return false;
    }
}

// floor(x + 0.5) of a parsed text, when it lies in 0..maximum.
bool RoundedInRange(const std::string& text, double maximum, int& value) {
    double parsed = 0.0;
    if (!TryParse(text, parsed))
        return false;
    // Rounds half up: "14.5" gives 15 and passes a maximum of 15, "15.5" gives 16 and fails, and
    // "-0.4" gives 0 and passes. The negated test also rejects NaN, whose comparisons are all
    // false.
    const double rounded = std::floor(parsed + 0.5);
    if (!(rounded >= 0.0 && rounded <= maximum))
        return false;
    value = static_cast<int>(rounded);
    return true;
}

} // namespace

TAirspyControl::TAirspyControl(TextSink logLine, TextSink setStatusText)
    : logLine_(std::move(logLine)), setStatusText_(std::move(setStatusText)) {}

TAirspyControl::~TAirspyControl() {
    // airspy_exit runs here only when a device is open, which means OpenAirspy's init had
    // succeeded.
    if (AirspyDevice) {
        airspy_close(AirspyDevice);
        AirspyDevice = nullptr;
        airspy_exit();
    }
}

void TAirspyControl::SetAirspyMessage(const std::string& text) {
    if (setStatusText_)
        setStatusText_(text);
    if (logLine_)
        logLine_(text);
}

bool TAirspyControl::OpenAirspy() {
    // An already open device is kept, and init is not run again.
    if (AirspyDevice)
        return true;
    int status = airspy_init();
    if (status != AIRSPY_SUCCESS) {
        SetAirspyMessage("AIRSPY: airspy_init failed. Error = " + Code(status));
        return false;
    }
    status = airspy_open(&AirspyDevice);
    if (status != AIRSPY_SUCCESS || !AirspyDevice) {
        SetAirspyMessage("AIRSPY: airspy_open failed. Error = " + Code(status));
        // The handle is cleared and the library released, so a later OpenAirspy starts again from
        // init.
        AirspyDevice = nullptr;
        airspy_exit();
        return false;
    }
    SetAirspyMessage("[AIRSPY] device opened");
    return true;
}

void TAirspyControl::CloseAirspy() {
    if (AirspyDevice) {
        airspy_close(AirspyDevice);
        AirspyDevice = nullptr;
    }
    airspy_exit();
    if (logLine_)
        logLine_("[AIRSPY] device closed");
}

bool TAirspyControl::ConfigureAirspy(const TAirspySettings& settings) {
    // Set to -1 first, so any failure below leaves the reference state unknown. Only the final
    // CheckAirspyReference sets it again.
    AirspyExternalRef = -1;
    auto fail = [this](const std::string& sentence) {
        SetAirspyMessage(sentence);
        return false;
    };
    if (!AirspyDevice)
        return fail("AIRSPY: device is not open.");

    uint32_t rateCount = 0;
    // With a length of 0, the call writes the number of rates into rateCount, and the second call
    // fills a vector of that size. A count of 0 or above kMaxSampleRates stops here, before any
    // allocation.
    int status = airspy_get_samplerates(AirspyDevice, &rateCount, 0);
    if (status != AIRSPY_SUCCESS || rateCount == 0 || rateCount > kMaxSampleRates)
        return fail("AIRSPY: cannot read supported sample rates; driver code=" + Code(status));
    std::vector<uint32_t> rates(rateCount);
    status = airspy_get_samplerates(AirspyDevice, rates.data(), rateCount);
    if (status != AIRSPY_SUCCESS)
        return fail("AIRSPY: cannot read sample rate list; driver code=" + Code(status));
    std::string allowed;
    // Each rate is logged and also joined into allowed with ", " for the unsupported-rate message.
    for (uint32_t rate : rates) {
        const std::string msps = FormatFloat("0.000", rate / kHzPerMHz);
        SetAirspyMessage("AIRSPY: supported sample rate = " + msps + " MSPS");
        allowed += (allowed.empty() ? "" : ", ") + msps;
    }

    double requestedMsps = 0.0;
    // Rejects unparsed text, zero and negatives. NaN passes this test but then fails the 32-bit
    // check and matches no listed rate.
    if (!TryParse(settings.SampleRateMsps, requestedMsps) || requestedMsps <= 0.0)
        return fail("AIRSPY: invalid sample rate.");
    // Compared as whole Hz in double: a rate typed far beyond 32 bits simply matches nothing.
    const double requestedHz = std::floor(requestedMsps * kHzPerMHz + 0.5);
    // Stored only when it fits 32 bits; otherwise SampleRateHz keeps its earlier value and the
    // list check below fails anyway. "2.5" gives 2500000 Hz, which must equal a listed rate
    // exactly.
    if (requestedHz <= std::numeric_limits<uint32_t>::max())
        SampleRateHz = static_cast<uint32_t>(requestedHz);
    bool listed = false;
    for (uint32_t rate : rates)
        listed = listed || static_cast<double>(rate) == requestedHz;
    if (!listed)
        return fail("AIRSPY: requested sample rate " + FormatFloat("0.000", requestedMsps) +
                    " MSPS is unsupported. Allowed MSPS: " + allowed);

    double centerMHz = 0.0;
    if (!TryParse(settings.CenterFrequencyMHz, centerMHz) ||
        !(centerMHz >= kMinCenterFrequencyMHz && centerMHz <= kMaxCenterFrequencyMHz))
        return fail("AIRSPY: center frequency must be between 24 and 1700 MHz.");
    // Rounded to whole Hz, so "100.1" gives 100100000. The range check above keeps this within 32
    // bits.
    CenterFrequencyHz = static_cast<uint32_t>(std::floor(centerMHz * kHzPerMHz + 0.5));

    // Nothing is sent to the device until both rate and frequency are validated. From here on, a
    // failing step leaves the earlier commands in effect.
    status = airspy_set_samplerate(AirspyDevice, SampleRateHz);
    if (status != AIRSPY_SUCCESS)
        return fail("AIRSPY: set sample rate failed. Error = " + Code(status));
    status = airspy_set_freq(AirspyDevice, CenterFrequencyHz);
    if (status != AIRSPY_SUCCESS)
        return fail("AIRSPY: set frequency failed. Error = " + Code(status));

    // With AGC on, both LNA and mixer AGC are enabled and no gain value is read or sent.
    if (settings.Agc) {
        status = airspy_set_lna_agc(AirspyDevice, 1);
        if (status != AIRSPY_SUCCESS)
            return fail("AIRSPY: cannot enable LNA AGC. Error = " + Code(status));
        status = airspy_set_mixer_agc(AirspyDevice, 1);
        if (status != AIRSPY_SUCCESS)
            return fail("AIRSPY: cannot enable Mixer AGC. Error = " + Code(status));
        SetAirspyMessage("[AIRSPY] AGC enabled");
    } else {
        // Manual gain first turns both AGCs off. GainMode 0 picks the sensitivity preset, 1 the
        // linearity preset, and any other value the three separate stage gains.
        status = airspy_set_lna_agc(AirspyDevice, 0);
        if (status != AIRSPY_SUCCESS)
            return fail("AIRSPY: cannot disable LNA AGC. Error = " + Code(status));
        status = airspy_set_mixer_agc(AirspyDevice, 0);
        if (status != AIRSPY_SUCCESS)
            return fail("AIRSPY: cannot disable Mixer AGC. Error = " + Code(status));
        if (settings.GainMode == 0 || settings.GainMode == 1) {
            const bool linearity = settings.GainMode == 1;
            int level = 0;
            // The preset level is checked only after the AGCs are off, so a rejected level leaves
            // them off.
            if (!RoundedInRange(settings.Gain, kMaxPresetLevel, level))
                return fail("AIRSPY: Sensitivity/Linearity gain must be between 0 and 21.");
            status = linearity ? airspy_set_linearity_gain(AirspyDevice, static_cast<uint8_t>(level))
                               : airspy_set_sensitivity_gain(AirspyDevice, static_cast<uint8_t>(level));
            if (status != AIRSPY_SUCCESS)
                return fail("AIRSPY: gain configuration failed. Error = " + Code(status));
            SetAirspyMessage(std::string("AIRSPY: ") + (linearity ? "Linearity" : "Sensitivity") +
                             " gain = " + std::to_string(level) + " / 21");
        } else {
            int lna = 0, mixer = 0, vga = 0;
            // All three are checked before the first is sent, so a bad one changes nothing.
            if (!RoundedInRange(settings.Gain, kMaxStageGain, lna) ||
                !RoundedInRange(settings.MixerGain, kMaxStageGain, mixer) ||
                !RoundedInRange(settings.VgaGain, kMaxStageGain, vga))
                return fail("AIRSPY: Manual LNA, Mixer and VGA gains must be between 0 and 15.");
            status = airspy_set_lna_gain(AirspyDevice, static_cast<uint8_t>(lna));
            if (status != AIRSPY_SUCCESS)
                return fail("AIRSPY LNA gain command failed; allowed range 0..15. Driver code=" +
                            Code(status));
            status = airspy_set_mixer_gain(AirspyDevice, static_cast<uint8_t>(mixer));
            if (status != AIRSPY_SUCCESS)
                return fail("AIRSPY Mixer gain command failed; allowed range 0..15. Driver code=" +
                            Code(status));
            status = airspy_set_vga_gain(AirspyDevice, static_cast<uint8_t>(vga));
            if (status != AIRSPY_SUCCESS)
                return fail("AIRSPY VGA gain command failed; allowed range 0..15. Driver code=" +
                            Code(status));
            SetAirspyMessage("[AIRSPY] gain manual   LNA=" + std::to_string(lna) +
                             "   MIX=" + std::to_string(mixer) + "   VGA=" + std::to_string(vga));
        }
    }

    // Set last on every gain path, so the device always ends up delivering float32 I, Q.
    status = airspy_set_sample_type(AirspyDevice, AIRSPY_SAMPLE_FLOAT32_IQ);
    if (status != AIRSPY_SUCCESS)
        return fail("AIRSPY: set FLOAT32 IQ failed. Error = " + Code(status));
    SetAirspyMessage("AIRSPY: sample rate = " + FormatFloat("0.000", SampleRateHz / kHzPerMHz) + " MSPS");
    SetAirspyMessage("AIRSPY: center frequency = " + FormatFloat("0.000000", centerMHz) + " MHz");
    SetAirspyMessage("AIRSPY: sample type = FLOAT32 IQ");
    // Runs only after every step has succeeded. Its own failure is logged but does not make the
    // configuration fail.
    CheckAirspyReference();
    return true;
}

void TAirspyControl::CheckAirspyReference() {
    auto log = [this](const std::string& text) {
        if (logLine_)
            logLine_(text);
    };
    if (!AirspyDevice) {
        AirspyExternalRef = -1;
        log("AIRSPY: reference check - device not open.");
        return;
    }
    uint8_t statusRegister = 0;
    // A failed read logs and leaves -1. Otherwise the kClkinLossOfSignal bit decides: set records
    // 0 and clear records 1. These messages go only to the log, not to the status text.
    if (airspy_si5351c_read(AirspyDevice, kSi5351StatusRegister, &statusRegister) != AIRSPY_SUCCESS) {
        AirspyExternalRef = -1;
        log("AIRSPY: unable to read external-reference diagnostic register.");
        return;
    }
    if (statusRegister & kClkinLossOfSignal) {
        AirspyExternalRef = 0;
        log("AIRSPY: reference register indicates CLKIN loss/not detected.");
    } else {
        AirspyExternalRef = 1;
        log("AIRSPY: reference register indicates CLKIN present.");
    }
}

void CheckAirspyIntegerField(const std::string& text, const std::string& field, int32_t maximum) {
    size_t first = 0, last = text.size();
    // Bytes up to and including space, control characters among them, are trimmed from both ends.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    // A leading '+' is a sign the integer conversion takes; from_chars does not.
    if (first < last && text[first] == '+' && last - first > 1 && text[first + 1] != '-')
        ++first;
    // A lone "+" or "+-" keeps its '+', which from_chars then rejects.
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + first, text.data() + last, value);
    // Passes only when something is left, every remaining character was consumed and the value
    // lies in 0..maximum. " +12 " with maximum 15 passes as 12, while "12abc", "" and "16" throw,
    // quoting the text as entered.
    if (first < last && error == std::errc() && end == text.data() + last && value >= 0 && value <= maximum)
        return;
    throw std::runtime_error("AIRSPY " + field + ": entered '" + text +
                             "'. Allowed values: whole numbers from 0 to " + std::to_string(maximum) +
                             " (inclusive).");
}

/*
 * Builds and saves the JSON sidecar. BuildJsonSidecarText adds the gathered values to named
 * sections of an in-memory SidecarText in a fixed order, turning each value into JSON text as it
 * is added. Render then joins everything into the indented file text. WriteJsonSidecarFile saves
 * that text through a temporary file and a durable replace. JsonSidecarPath derives the sidecar's
 * name from the recording's, and the two parse helpers turn the window's text boxes into numbers
 * without throwing.
 */
#include "receiver/Jsonsidecar.h"

#include "app/Formatting.h"
#include "app/JsonText.h"
#include "app/Version.h"
#include "platform/Files.h"
#include "platform/SystemError.h"
#include "receiver/Fftprocessor.h"
#include "receiver/Receiverconfig.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

const char kEol[] = "\r\n";
const char kNotApplicable[] = "not_applicable";

struct Section {
    std::string name;
    // Values are already JSON text (quoted strings, numbers, true or false), so Render inserts
    // them as they are.
    std::vector<std::pair<std::string, std::string>> members; // key, JSON value text
};

// Sections and members keep insertion order. Member always appends to the most recently opened
// section, so at least one Open must come before the first member.
class SidecarText {
public:
    void Open(const std::string& name) { sections_.push_back({name, {}}); }
    void Member(const std::string& key, const std::string& json) {
        sections_.back().members.emplace_back(key, json);
    }
    void Unsigned(const std::string& key, std::uint64_t value) { Member(key, std::to_string(value)); }
    void Signed(const std::string& key, std::int64_t value) { Member(key, std::to_string(value)); }
    void Number(const std::string& key, double value) { Member(key, JsonNumber(value)); }
    void String(const std::string& key, const std::string& value) { Member(key, JsonQuote(value)); }
    void Bool(const std::string& key, bool value) { Member(key, JsonBool(value)); }

    // One member per line: two blanks before a section, four before its members, no comma after the
    // last member of a section or after the last section.
    std::string Render() const {
        std::string text = std::string("{") + kEol;
        // schema_version always comes first. It takes a trailing comma only when at least one
        // section follows, so the text stays valid JSON with no sections.
        text += "  " + JsonQuote("schema_version") + ": 1" + (sections_.empty() ? "" : ",") + kEol;
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            const Section& section = sections_[s];
            text += "  " + JsonQuote(section.name) + ": {" + kEol;
            for (std::size_t m = 0; m < section.members.size(); ++m) {
                text += "    " + JsonQuote(section.members[m].first) + ": " + section.members[m].second;
                if (m + 1 < section.members.size())
                    text += ',';
                text += kEol;
            }
            text += "  }";
            if (s + 1 < sections_.size())
                text += ',';
            text += kEol;
        }
        return text + "}" + kEol;
    }

private:
    std::vector<Section> sections_;
};

// Gives 0 instead of infinity or NaN when a counter stayed at zero, for example an average FIFO
// depth with no depth samples.
double Ratio(double numerator, double denominator) {
    return denominator == 0.0 ? 0.0 : numerator / denominator;
}

// For AirSpy, AGC takes precedence over the stored gain mode. An RTL-SDR run always reports
// not_applicable.
std::string AirspyGainModeText(const TJsonSidecarValues& v) {
    if (v.Backend != 1)
        return kNotApplicable;
    if (v.Agc)
        return "AGC";
    switch (v.AirspyGainMode) {
    case 0:
        return "Sensitivity";
    case 1:
        return "Linearity";
    case 2:
        return "Manual";
    default:
        return "Unknown";
    }
}

// Reads the three-way AirspyExternalRef value: any positive value means present, 0 means not
// detected, and a negative value means the register could not be read.
std::string ReferenceCheckText(const TJsonSidecarValues& v) {
    if (v.Backend != 1)
        return kNotApplicable;
    if (v.AirspyExternalRef > 0)
        return "register_indicates_clkin_present";
    if (v.AirspyExternalRef == 0)
        return "register_indicates_clkin_loss_or_not_detected";
    return "register_read_unavailable";
}

} // namespace

std::string JsonSidecarPath(const std::string& filterbankPath) {
    const std::size_t slash = filterbankPath.find_last_of('/');
    const std::size_t dot = filterbankPath.find_last_of('.');
    // Only a dot after the last slash counts as an extension. "/data/obs.fil" gives
    // "/data/obs.json", and "/data/run.1/obs" gives "/data/run.1/obs.json".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? filterbankPath.substr(0, dot) : filterbankPath) + ".json";
}

double SidecarGainValue(const std::string& text) {
    try {
        // Only ConversionError is turned into 0; any other exception still reaches the caller.
        return ParseFloatInvariant(text);
    } catch (const ConversionError&) {
        return 0.0;
    }
}

std::int32_t SidecarPpmValue(const std::string& text) {
    const std::string trimmed = TrimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        negative = trimmed[i++] == '-';
    if (i == trimmed.size())
        return 0;
    std::int64_t value = 0;
    for (; i < trimmed.size(); ++i) {
        if (trimmed[i] < '0' || trimmed[i] > '9')
            return 0;
        value = value * 10 + (trimmed[i] - '0');
        // Stopping inside the loop keeps a long digit string from overflowing the 64-bit value.
        // The limit is one above the int32 maximum so that "-2147483648" can still convert.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return 0;
    }
    value = negative ? -value : value;
    // Rejects "+2147483648", which passed the loop limit only because the negative side needs that
    // magnitude.
    if (value > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(value);
}

std::string BuildJsonSidecarText(const TJsonSidecarValues& v) {
    SidecarText j;
    const bool airspy = v.Backend == 1;
    const TAcquisitionStats& f = v.Fifo;

    // The order of the Open calls is the order of the sections in the file.
    j.Open("application");
    j.String("name", "Tessoral");
    j.String("version", kTessoralVersion);

    j.Open("catalogue");
    j.String("atnf_version", v.CatalogueVersion.empty() ? "unknown" : v.CatalogueVersion);

    j.Open("files");
    j.String("filterbank", v.FilterbankPath);
    j.String("json_sidecar", v.SidecarPath);
    j.Unsigned("expected_header_bytes", v.ExpectedHeaderBytes);
    j.Unsigned("expected_data_bytes", v.ExpectedDataBytes);
    j.Unsigned("expected_file_bytes", v.ExpectedFileBytes);
    j.Unsigned("written_data_bytes", v.WrittenDataBytes);
    j.Unsigned("actual_file_bytes", v.ActualFileBytes);

    j.Open("source");
    j.String("name", v.SourceName);
    j.Number("src_raj", v.SourceRaj);
    j.Number("src_dej", v.SourceDecj);

    j.Open("observatory");
    j.String("name", v.ObservatoryName);
    j.Number("latitude_deg_north", v.ObservatoryLatitude);
    j.Number("longitude_deg_east", v.ObservatoryLongitude);
    j.Number("altitude_m", v.ObservatoryAltitude);
    j.Number("az_start_deg", v.AzimuthStartDeg);
    j.Number("za_start_deg", v.ZenithStartDeg);

    j.Open("observation");
    j.Member("start_local", JsonLocalTime(v.StartLocal));
    j.Member("start_utc", JsonUtcTime(v.StartUtc));
    j.Member("end_local", JsonLocalTime(v.EndLocal));
    j.Member("end_utc", JsonUtcTime(v.EndUtc));
    j.Number("requested_duration_s", v.RequestedDurationSec);
    j.Number("calculated_duration_s", v.CalculatedDurationSec);
    // Date values count days, so the difference is multiplied by 86400 to get seconds. An unset
    // start, or an end before the start, is written as 0.
    const bool wallClockKnown = v.StartUtc > 0.0 && v.StartUtc <= v.EndUtc;
    j.Number("wall_clock_duration_s", wallClockKnown ? (v.EndUtc - v.StartUtc) * 86400.0 : 0.0);
    j.Unsigned("target_spectra", v.TargetSpectra);
    j.Unsigned("spectra_written", v.SpectraWritten);
    // False when no target was set, even if spectra were written.
    j.Bool("recording_completed", v.TargetSpectra > 0 && v.SpectraWritten >= v.TargetSpectra);

    j.Open("receiver");
    j.String("backend", airspy ? "Airspy" : "RTL-SDR");
    j.String("backend_selector", v.BackendSelector);
    j.String("device", airspy ? "Airspy" : v.RtlDeviceText);
    j.Unsigned("center_frequency_hz", v.CenterFrequencyHz);
    j.Unsigned("sample_rate_hz", v.SampleRateHz);
    j.Bool("agc_enabled", v.Agc);
    // The same Gain value is written under two keys, one read as RTL-SDR dB and one as the AirSpy
    // level or LNA gain.
    j.Number("gain_db_or_lna", v.Gain);
    j.Signed("rtl_ppm", v.RtlPpm);
    j.String("airspy_gain_mode", AirspyGainModeText(v));
    j.Number("airspy_lna_or_combined_gain", v.Gain);
    j.Number("airspy_mixer_gain", v.AirspyMixerGain);
    j.Number("airspy_vga_gain", v.AirspyVgaGain);
    j.String("airspy_sample_type", airspy ? "FLOAT32_IQ" : kNotApplicable);
    j.String("airspy_external_reference_check", ReferenceCheckText(v));
    j.String("airspy_external_reference_check_method",
             airspy ? "Si5351C register 0 bit 4 diagnostic indication" : kNotApplicable);

    j.Open("filterbank_processing");
    j.Unsigned("internal_fft_size", v.InternalFftSize);
    j.String("fft_window", FFTWindowName(v.FftWindowType));
    j.String("window_power_reference", "legacy Hann energy");
    j.Unsigned("output_channels", v.OutputChannels);
    j.Unsigned("ffts_per_integration", v.FftsPerIntegration);
    j.Number("iq_sample_time_s", v.IqSampleTimeSec);
    j.Number("channel_width_hz", v.ChannelWidthHz);
    j.Number("fft_duration_s", v.FftDurationSec);
    j.Number("tsamp_s", v.TsampSec);
    j.Number("expected_pulse_width_s", v.PulseWidthSec);
    j.Unsigned("desired_pulse_samples", v.DesiredPulseSamples);
    j.Number("actual_pulse_samples", v.ActualPulseSamples);
    j.String("temporal_quality", v.TemporalQuality);
    j.String("frequency_order", "HIGH_TO_LOW");
    j.String("sigproc_tstart_time_basis", "UTC");
    // Negative because channels run from high to low frequency.
    j.Number("foff_hz", -v.ChannelWidthHz);
    const double centreMHz = v.CenterFrequencyHz / 1000000.0;
    const double spanMHz = v.SampleRateHz / 1000000.0;
    const double channelMHz = v.ChannelWidthHz / 1000000.0;
    // These are channel centres, half a channel inside the band edges. At 1420 MHz with 2.4 MHz
    // sampling and 0.0024 MHz channels, low is 1418.8012 MHz and high is 1421.1988 MHz.
    j.Number("low_channel_mhz", centreMHz - spanMHz / 2.0 + channelMHz / 2.0);
    j.Number("high_channel_mhz", centreMHz + spanMHz / 2.0 - channelMHz / 2.0);

    j.Open("acquisition");
    j.Unsigned("callback_blocks", f.callback_blocks);
    j.Unsigned("callback_bytes", f.callback_bytes);
    j.Unsigned("accepted_blocks", f.accepted_blocks);
    j.Unsigned("accepted_bytes", f.accepted_bytes);
    j.Unsigned("dropped_blocks", f.dropped_blocks);
    j.Unsigned("dropped_bytes", f.dropped_bytes);
    j.Unsigned("library_dropped_samples", v.LibraryDroppedSamples);
    j.Unsigned("odd_trailing_bytes", f.odd_trailing_bytes);
    j.Unsigned("complex_samples_accepted", f.complex_samples_accepted);
    j.Unsigned("complex_samples_processed", v.ComplexSamplesProcessed);
    j.Unsigned("fft_frames_processed", v.FftFramesProcessed);
    j.Signed("rtl_read_return_code", v.RtlReadReturnCode);
    j.Bool("read_thread_finished", v.ReadThreadFinished);
    j.Bool("processing_thread_finished", v.ProcessingThreadFinished);
    j.Unsigned("write_errors", v.WriteErrors);

    j.Open("fifo");
    j.Unsigned("configured_depth", v.ConfiguredDepth);
    j.Unsigned("processed_blocks", f.processed_blocks);
    j.Unsigned("maximum_depth", f.maximum_depth);
    j.Unsigned("depth_samples", f.depth_samples);
    j.Unsigned("depth_sum", f.depth_sum);
    j.Number("average_depth", Ratio(static_cast<double>(f.depth_sum), static_cast<double>(f.depth_samples)));
    j.Unsigned("first_drop_queue_depth", f.first_drop_queue_depth);
    j.Unsigned("first_drop_accepted_blocks", f.first_drop_accepted_blocks);
    j.Unsigned("first_drop_processed_blocks", f.first_drop_processed_blocks);

    j.Open("airspy_input_level");
    const double n = static_cast<double>(f.diagnostic_complex_samples);
    const double iRms = n > 0.0 ? std::sqrt(f.sum_i_squared / n) : 0.0;
    const double qRms = n > 0.0 ? std::sqrt(f.sum_q_squared / n) : 0.0;
    j.Unsigned("diagnostic_complex_samples", f.diagnostic_complex_samples);
    j.Number("sum_i_squared", f.sum_i_squared);
    j.Number("sum_q_squared", f.sum_q_squared);
    j.Number("i_rms", iRms);
    j.Number("q_rms", qRms);
    j.Number("iq_rms", n > 0.0 ? std::sqrt(iRms * iRms + qRms * qRms) : 0.0);
    j.Number("peak_abs", f.peak_abs);
    j.Unsigned("over_90_values", f.over_90_values);
    j.Unsigned("over_99_values", f.over_99_values);
    // For example, 20 values over 90 % out of 1000 samples gives 20 * 100 / 2000 = 1 %.
    j.Number("over_90_percent", Ratio(f.over_90_values * 100.0, 2.0 * n));
    j.Number("over_99_percent", Ratio(f.over_99_values * 100.0, 2.0 * n));

    j.Open("profiler");
    j.Unsigned("callback_blocks", f.processed_blocks);
    j.Unsigned("fft_frames", v.FftFrames);
    j.Unsigned("ready_spectra", v.ReadySpectra);
    j.Unsigned("fft_microseconds", v.FftMicroseconds);
    j.Unsigned("writer_microseconds", v.WriterMicroseconds);
    j.Unsigned("total_microseconds", v.TotalMicroseconds);

    j.Open("integrity");
    j.Bool("passed", v.IntegrityPassed);
    j.String("report", v.IntegrityReport);
    return j.Render();
}

bool WriteJsonSidecarFile(const std::string& path, const std::string& text, const std::string& filterbankPath,
                          std::string& error) {
    // Checked before anything is created, so a refused path leaves no temporary file.
    if (path == filterbankPath) {
        error = "The JSON metadata file " + path + " would replace the recording itself";
        return false;
    }
    std::string temporary;
    int errorNumber = 0;
    // The temporary file is created in the sidecar's own folder, so the replace only moves a file
    // within that folder.
    if (!platform::CreateTempFile(platform::FolderOf(path), "tsj", temporary, errorNumber)) {
        error = "Cannot create a temporary file beside " + path + ": " +
                platform::SystemErrorMessage(errorNumber);
        return false;
    }
    if (platform::WriteWholeFile(temporary, text, errorNumber) &&
        platform::ReplaceFileDurably(temporary, path, errorNumber))
        return true;
    // errorNumber holds the code from whichever step failed, the write or the replace. A failure
    // to delete the temporary file is not reported.
    error = "Cannot write " + path + ": " + platform::SystemErrorMessage(errorNumber);
    int ignored = 0;
    platform::DeleteFile(temporary, ignored);
    return false;
}

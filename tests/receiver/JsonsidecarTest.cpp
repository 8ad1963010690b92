/*
 * Tests the JSON sidecar: building its text from a filled-in values struct, naming its path beside
 * a recording, reading gain and ppm texts, and writing the file. RtlRun supplies one complete
 * RTL-SDR run that every text test starts from, changing only the fields under test. One test
 * compares the built text byte for byte with a golden copy. Others parse the text back with Qt's
 * JSON reader and check single fields. The write test injects disk faults to show that a failed
 * write leaves the earlier file in place and no temporary beside it.
 */
#include "receiver/Jsonsidecar.h"

#include "platform/FileFaults.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using namespace tessoral_test;

namespace {

// 2026-10-18 is date value 46313; 14:05:09.250 is 50709.25 s into the day.
constexpr double kStartUtc = 46313.0 + 50709.25 / 86400.0;
// The end lies 12.5 s after the start, expressed in days like the date values themselves.
constexpr double kEndUtc = kStartUtc + 12.5 / 86400.0;
// Local time runs two hours ahead of UTC, so the golden text shows 16:05 local against 14:05Z.
constexpr double kHoursAhead = 2.0 / 24.0;

// Returns a finished RTL-SDR run of 10 spectra, each written, with 4 output channels of 600 kHz
// around 1308 MHz; the tests copy it and change only what they examine.
TJsonSidecarValues RtlRun() {
    TJsonSidecarValues v;
    v.CatalogueVersion = "2.6.1";
    v.FilterbankPath = "/data/J0332.fil";
    v.SidecarPath = "/data/J0332.json";
    v.ExpectedHeaderBytes = 300;
    // 300 header bytes plus 160 data bytes gives the 460 expected and actual file bytes, so the
    // sizes agree.
    v.ExpectedDataBytes = v.WrittenDataBytes = 160;
    v.ExpectedFileBytes = v.ActualFileBytes = 460;
    // The quotes and non-ASCII letters check that the sidecar escapes quotes and keeps UTF-8 text
    // unchanged.
    v.SourceName = "J0332+5434 \"Örn\"";
    v.SourceRaj = 33259.36;
    v.SourceDecj = -543443.6;
    v.ObservatoryName = "Backyard";
    v.ObservatoryLatitude = 52.5;
    v.ObservatoryLongitude = -1.25;
    v.ObservatoryAltitude = 120;
    v.AzimuthStartDeg = 10.5;
    v.ZenithStartDeg = 20.25;
    v.StartUtc = kStartUtc;
    v.StartLocal = kStartUtc + kHoursAhead;
    v.EndUtc = kEndUtc;
    v.EndLocal = kEndUtc + kHoursAhead;
    v.RequestedDurationSec = 12;
    v.CalculatedDurationSec = 12.5;
    v.TargetSpectra = v.SpectraWritten = 10;
    v.Backend = 0;
    v.BackendSelector = "RTL-SDR";
    v.RtlDeviceText = "0: Generic RTL2832U";
    v.CenterFrequencyHz = 1308000000;
    v.SampleRateHz = 2400000;
    v.Agc = false;
    v.Gain = 30;
    v.RtlPpm = -3;
    // Airspy fields are set even for this RTL-SDR run; the golden text still shows the gain mode
    // as not_applicable.
    v.AirspyGainMode = 1;
    v.AirspyMixerGain = 10;
    v.AirspyVgaGain = 0;
    v.InternalFftSize = 1024;
    v.FftWindowType = 0;
    v.OutputChannels = 4;
    v.FftsPerIntegration = 1;
    v.IqSampleTimeSec = 1.0 / 2400000;
    v.ChannelWidthHz = 600000;
    v.FftDurationSec = 0.000426666666666667;
    v.TsampSec = 0.000426666666666667;
    v.PulseWidthSec = 0.02;
    v.DesiredPulseSamples = 8;
    v.ActualPulseSamples = 46.875;
    v.TemporalQuality = "EXCELLENT";
    v.Fifo.callback_blocks = v.Fifo.accepted_blocks = v.Fifo.processed_blocks = 2;
    v.Fifo.callback_bytes = v.Fifo.accepted_bytes = 524288;
    v.Fifo.complex_samples_accepted = 262144;
    v.Fifo.maximum_depth = 1;
    v.Fifo.depth_samples = 4;
    // depth_sum 3 over depth_samples 4 is the average_depth of 0.75 expected in the golden text.
    v.Fifo.depth_sum = 3;
    v.ComplexSamplesProcessed = 10240;
    v.FftFramesProcessed = 10;
    v.RtlReadReturnCode = 0;
    v.ReadThreadFinished = v.ProcessingThreadFinished = true;
    v.ConfiguredDepth = 1024;
    v.FftFrames = 10;
    v.ReadySpectra = 10;
    v.FftMicroseconds = 1234;
    v.WriterMicroseconds = 56;
    v.TotalMicroseconds = 98765;
    v.IntegrityPassed = true;
    // The report carries CR LF pairs, which the sidecar must escape as \r\n inside the JSON
    // string.
    v.IntegrityReport = "Tessoral\r\nRESULT .. PASS\r\n";
    return v;
}

// Parses sidecar text and returns its top-level object, recording a test failure with Qt's message
// when the text is not valid JSON.
QJsonObject Parse(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

} // namespace

// Fixes the whole layout: key order, two-space indentation, CR LF line ends, and number formats
// such as 4.16666666666667E-7 with 15 significant digits. In the expected text foff_hz is minus
// the channel width for HIGH_TO_LOW order, and the 2.4 MHz band around 1308 MHz has its outer
// channel centres at 1307.1 and 1308.9 MHz.
TEST(JsonSidecar, RtlSdrRunGoldenText) {
    EXPECT_EQ(BuildJsonSidecarText(RtlRun()),
              "{\r\n"
              "  \"schema_version\": 1,\r\n"
              "  \"application\": {\r\n"
              "    \"name\": \"Tessoral\",\r\n"
              "    \"version\": \"1.0.0\"\r\n"
              "  },\r\n"
              "  \"catalogue\": {\r\n"
              "    \"atnf_version\": \"2.6.1\"\r\n"
              "  },\r\n"
              "  \"files\": {\r\n"
              "    \"filterbank\": \"/data/J0332.fil\",\r\n"
              "    \"json_sidecar\": \"/data/J0332.json\",\r\n"
              "    \"expected_header_bytes\": 300,\r\n"
              "    \"expected_data_bytes\": 160,\r\n"
              "    \"expected_file_bytes\": 460,\r\n"
              "    \"written_data_bytes\": 160,\r\n"
              "    \"actual_file_bytes\": 460\r\n"
              "  },\r\n"
              "  \"source\": {\r\n"
              "    \"name\": \"J0332+5434 \\\"Örn\\\"\",\r\n"
              "    \"src_raj\": 33259.36,\r\n"
              "    \"src_dej\": -543443.6\r\n"
              "  },\r\n"
              "  \"observatory\": {\r\n"
              "    \"name\": \"Backyard\",\r\n"
              "    \"latitude_deg_north\": 52.5,\r\n"
              "    \"longitude_deg_east\": -1.25,\r\n"
              "    \"altitude_m\": 120,\r\n"
              "    \"az_start_deg\": 10.5,\r\n"
              "    \"za_start_deg\": 20.25\r\n"
              "  },\r\n"
              "  \"observation\": {\r\n"
              "    \"start_local\": \"2026-10-18T16:05:09.250\",\r\n"
              "    \"start_utc\": \"2026-10-18T14:05:09.250Z\",\r\n"
              "    \"end_local\": \"2026-10-18T16:05:21.750\",\r\n"
              "    \"end_utc\": \"2026-10-18T14:05:21.750Z\",\r\n"
              "    \"requested_duration_s\": 12,\r\n"
              "    \"calculated_duration_s\": 12.5,\r\n"
              // Date values hold about 10 microseconds of resolution at this date.
              "    \"wall_clock_duration_s\": 12.5000000931323,\r\n"
              "    \"target_spectra\": 10,\r\n"
              "    \"spectra_written\": 10,\r\n"
              "    \"recording_completed\": true\r\n"
              "  },\r\n"
              "  \"receiver\": {\r\n"
              "    \"backend\": \"RTL-SDR\",\r\n"
              "    \"backend_selector\": \"RTL-SDR\",\r\n"
              "    \"device\": \"0: Generic RTL2832U\",\r\n"
              "    \"center_frequency_hz\": 1308000000,\r\n"
              "    \"sample_rate_hz\": 2400000,\r\n"
              "    \"agc_enabled\": false,\r\n"
              "    \"gain_db_or_lna\": 30,\r\n"
              "    \"rtl_ppm\": -3,\r\n"
              "    \"airspy_gain_mode\": \"not_applicable\",\r\n"
              "    \"airspy_lna_or_combined_gain\": 30,\r\n"
              "    \"airspy_mixer_gain\": 10,\r\n"
              "    \"airspy_vga_gain\": 0,\r\n"
              "    \"airspy_sample_type\": \"not_applicable\",\r\n"
              "    \"airspy_external_reference_check\": \"not_applicable\",\r\n"
              "    \"airspy_external_reference_check_method\": \"not_applicable\"\r\n"
              "  },\r\n"
              "  \"filterbank_processing\": {\r\n"
              "    \"internal_fft_size\": 1024,\r\n"
              "    \"fft_window\": \"Hann\",\r\n"
              "    \"window_power_reference\": \"legacy Hann energy\",\r\n"
              "    \"output_channels\": 4,\r\n"
              "    \"ffts_per_integration\": 1,\r\n"
              "    \"iq_sample_time_s\": 4.16666666666667E-7,\r\n"
              "    \"channel_width_hz\": 600000,\r\n"
              "    \"fft_duration_s\": 0.000426666666666667,\r\n"
              "    \"tsamp_s\": 0.000426666666666667,\r\n"
              "    \"expected_pulse_width_s\": 0.02,\r\n"
              "    \"desired_pulse_samples\": 8,\r\n"
              "    \"actual_pulse_samples\": 46.875,\r\n"
              "    \"temporal_quality\": \"EXCELLENT\",\r\n"
              "    \"frequency_order\": \"HIGH_TO_LOW\",\r\n"
              "    \"sigproc_tstart_time_basis\": \"UTC\",\r\n"
              "    \"foff_hz\": -600000,\r\n"
              "    \"low_channel_mhz\": 1307.1,\r\n"
              "    \"high_channel_mhz\": 1308.9\r\n"
              "  },\r\n"
              "  \"acquisition\": {\r\n"
              "    \"callback_blocks\": 2,\r\n"
              "    \"callback_bytes\": 524288,\r\n"
              "    \"accepted_blocks\": 2,\r\n"
              "    \"accepted_bytes\": 524288,\r\n"
              "    \"dropped_blocks\": 0,\r\n"
              "    \"dropped_bytes\": 0,\r\n"
              "    \"library_dropped_samples\": 0,\r\n"
              "    \"odd_trailing_bytes\": 0,\r\n"
              "    \"complex_samples_accepted\": 262144,\r\n"
              "    \"complex_samples_processed\": 10240,\r\n"
              "    \"fft_frames_processed\": 10,\r\n"
              "    \"rtl_read_return_code\": 0,\r\n"
              "    \"read_thread_finished\": true,\r\n"
              "    \"processing_thread_finished\": true,\r\n"
              "    \"write_errors\": 0\r\n"
              "  },\r\n"
              "  \"fifo\": {\r\n"
              "    \"configured_depth\": 1024,\r\n"
              "    \"processed_blocks\": 2,\r\n"
              "    \"maximum_depth\": 1,\r\n"
              "    \"depth_samples\": 4,\r\n"
              "    \"depth_sum\": 3,\r\n"
              "    \"average_depth\": 0.75,\r\n"
              "    \"first_drop_queue_depth\": 0,\r\n"
              "    \"first_drop_accepted_blocks\": 0,\r\n"
              "    \"first_drop_processed_blocks\": 0\r\n"
              "  },\r\n"
              "  \"airspy_input_level\": {\r\n"
              "    \"diagnostic_complex_samples\": 0,\r\n"
              "    \"sum_i_squared\": 0,\r\n"
              "    \"sum_q_squared\": 0,\r\n"
              "    \"i_rms\": 0,\r\n"
              "    \"q_rms\": 0,\r\n"
              "    \"iq_rms\": 0,\r\n"
              "    \"peak_abs\": 0,\r\n"
              "    \"over_90_values\": 0,\r\n"
              "    \"over_99_values\": 0,\r\n"
              "    \"over_90_percent\": 0,\r\n"
              "    \"over_99_percent\": 0\r\n"
              "  },\r\n"
              "  \"profiler\": {\r\n"
              "    \"callback_blocks\": 2,\r\n"
              "    \"fft_frames\": 10,\r\n"
              "    \"ready_spectra\": 10,\r\n"
              "    \"fft_microseconds\": 1234,\r\n"
              "    \"writer_microseconds\": 56,\r\n"
              "    \"total_microseconds\": 98765\r\n"
              "  },\r\n"
              "  \"integrity\": {\r\n"
              "    \"passed\": true,\r\n"
              "    \"report\": \"Tessoral\\r\\nRESULT .. PASS\\r\\n\"\r\n"
              "  }\r\n"
              "}\r\n");
}

// Switches the run to the Airspy backend and checks the texts chosen for each gain mode and
// external reference reading, plus the input level statistics.
TEST(JsonSidecar, AirspyRunParsesWithItsReceiverTextsAndLevels) {
    struct Case {
        bool agc;
        int gainMode;
        int reference;
        const char* modeText;
        const char* referenceText;
    };
    // AGC on gives "AGC" whatever the gain mode; otherwise modes 0, 1 and 2 are named and any
    // other mode is Unknown. Reference 1, 0 and -1 map to present, lost or not detected, and
    // unavailable.
    const Case cases[] = {
        {true, 0, 1, "AGC", "register_indicates_clkin_present"},
        {false, 0, 0, "Sensitivity", "register_indicates_clkin_loss_or_not_detected"},
        {false, 1, -1, "Linearity", "register_read_unavailable"},
        {false, 2, -1, "Manual", "register_read_unavailable"},
        {false, 7, -1, "Unknown", "register_read_unavailable"},
    };
    for (const Case& c : cases) {
        TJsonSidecarValues v = RtlRun();
        v.Backend = 1;
        v.Agc = c.agc;
        v.AirspyGainMode = c.gainMode;
        v.AirspyExternalRef = c.reference;
        v.Fifo.diagnostic_complex_samples = 100;
        v.Fifo.sum_i_squared = 4;
        v.Fifo.sum_q_squared = 9;
        v.Fifo.over_90_values = 2;
        // With 4 of 10 target spectra written, recording_completed is expected to be false.
        v.SpectraWritten = 4;
        const QJsonObject root = Parse(BuildJsonSidecarText(v));
        const QJsonObject receiver = root["receiver"].toObject();
        EXPECT_EQ(receiver["backend"].toString(), "Airspy");
        EXPECT_EQ(receiver["device"].toString(), "Airspy");
        EXPECT_EQ(receiver["airspy_gain_mode"].toString(), c.modeText);
        EXPECT_EQ(receiver["airspy_external_reference_check"].toString(), c.referenceText);
        EXPECT_EQ(receiver["airspy_sample_type"].toString(), "FLOAT32_IQ");
        const QJsonObject level = root["airspy_input_level"].toObject();
        EXPECT_DOUBLE_EQ(level["i_rms"].toDouble(), 0.2);
        EXPECT_DOUBLE_EQ(level["q_rms"].toDouble(), 0.3);
        EXPECT_DOUBLE_EQ(level["iq_rms"].toDouble(), std::sqrt(0.13));
        EXPECT_DOUBLE_EQ(level["over_90_percent"].toDouble(), 1.0);
        EXPECT_FALSE(root["observation"].toObject()["recording_completed"].toBool());
        // The root keeps 14 sections for the Airspy backend, the same set the golden RTL-SDR text
        // shows.
        EXPECT_EQ(root.size(), 14);
    }
}

// A start time of 0 counts as unset: both start times become JSON null and the wall clock duration
// becomes 0, while the text still parses.
TEST(JsonSidecar, UnsetStartWritesNullAndNoWallClock) {
    TJsonSidecarValues v = RtlRun();
    v.StartUtc = v.StartLocal = 0.0;
    const std::string text = BuildJsonSidecarText(v);
    EXPECT_NE(text.find("    \"start_local\": null,\r\n    \"start_utc\": null,\r\n"), std::string::npos);
    EXPECT_NE(text.find("    \"wall_clock_duration_s\": 0,\r\n"), std::string::npos);
    Parse(text);
}

// Only the final extension of the file name is replaced; a dot in a directory name does not count,
// and a name without an extension gets .json appended.
TEST(JsonSidecar, PathReplacesOrAppendsTheExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"/data/J0332.fil", "/data/J0332.json"},
        {"/data/J0332", "/data/J0332.json"},
        {"/data.d/J0332", "/data.d/J0332.json"},
        {"rec.v2.fil", "rec.v2.json"},
    };
    for (const auto& [recording, sidecar] : cases)
        EXPECT_EQ(JsonSidecarPath(recording), sidecar) << recording;
}

// Gain texts accept a comma decimal and surrounding spaces; anything else, including an empty
// text, reads as 0.
TEST(JsonSidecar, GainAndPpmTextsThatAreNotNumbersGiveZero) {
    EXPECT_EQ(SidecarGainValue("12,5"), 12.5);
    EXPECT_EQ(SidecarGainValue(" 7 "), 7.0);
    EXPECT_EQ(SidecarGainValue("abc"), 0.0);
    EXPECT_EQ(SidecarGainValue(""), 0.0);
    // The ppm reader accepts only whole numbers in int range with an optional sign and spaces; a
    // fraction or 2147483648 gives 0. The lowest int is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in an int.
    const std::pair<const char*, int> ppm[] = {{"0", 0},          {"-12", -12},
                                               {" +5 ", 5},       {"1.5", 0},
                                               {"x", 0},          {"", 0},
                                               {"-", 0},          {"2147483647", 2147483647},
                                               {"2147483648", 0}, {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : ppm)
        EXPECT_EQ(SidecarPpmValue(text), value) << text;
}

// The existing file holds "old" at first, so the first write shows replacement of a file that is
// already there.
TEST(JsonSidecar, WriteReplacesTheFileAndAFailedWriteLeavesTheOldOneAndNoTemporary) {
    TempFolder folder;
    const std::string path = folder.File("J0332.json");
    std::string error;
    WriteFileBytes(path, "old");
    const std::string recording = folder.File("J0332.fil");
    ASSERT_TRUE(WriteJsonSidecarFile(path, "{}\r\n", recording, error)) << error;
    EXPECT_EQ(ReadFileBytes(path), "{}\r\n");

    // A fault at either step, writing the temporary or swapping it into place, must fail with the
    // system's ENOSPC text.
    for (platform::FileStep step : {platform::FileStep::Write, platform::FileStep::Replace}) {
        platform::InjectFileFault(step, ENOSPC);
        EXPECT_FALSE(WriteJsonSidecarFile(path, "new", recording, error));
        // The fault is cleared right after the failing call, before anything else touches the
        // files.
        platform::ClearFileFaults();
        EXPECT_EQ(error, "Cannot write " + path + ": No space left on device");
        EXPECT_EQ(ReadFileBytes(path), "{}\r\n");
        // The recording path is never written, so the single file in the folder is the sidecar
        // itself, with no temporary left behind.
        EXPECT_EQ(QDir(QString::fromStdString(folder.Path())).entryList(QDir::Files).size(), 1);
    }
    // With a directory that does not exist, the failure comes earlier, when the temporary beside
    // the target is made.
    EXPECT_FALSE(WriteJsonSidecarFile(folder.File("missing/J0332.json"), "{}", recording, error));
    EXPECT_NE(error.find("Cannot create a temporary file beside"), std::string::npos);
}

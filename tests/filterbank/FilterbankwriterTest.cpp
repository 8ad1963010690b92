/*
 * Tests the SIGPROC filterbank writer: the byte layout from BuildSigprocHeader, the frequency axis
 * and MJD start time derived from TFilterbankMetadata, and TFilterbankWriter's open, write, close
 * and error reporting. ExpectedHeader rebuilds the header keyword by keyword with SigprocBytes, so
 * the fixed keyword order is part of what is checked, and the byte offsets used below follow from
 * it: 288 bytes with an empty name, plus one per name byte. Full-disk failures come from writing
 * to /dev/full. FixedClock is installed as the platform clock so that default metadata gets a
 * known start time.
 */
#include "filterbank/Filterbankwriter.h"
#include "filterbank/Sigprocheaderparser.h"

#include "platform/Clock.h"
#include "tests/filterbank/HeaderOfFile.h"
#include "tests/filterbank/SigprocBytes.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using tessoral_test::ParseHeaderOfFile;
using tessoral_test::ReadFileBytes;
using tessoral_test::SigprocBytes;
using tessoral_test::TempFolder;

namespace {

// 2 MHz over 2 channels keeps the frequency axis exact in binary: width 1 MHz, fch1 centre + 0.5.
TFilterbankMetadata ExactMetadata(const std::string& name) {
    TFilterbankMetadata m;
    m.SourceName = name;
    m.SrcRaj = 33259.4;
    m.SrcDej = -543443.25;
    m.AzStart = 123.5;
    m.ZaStart = 45.25;
    m.CenterFrequencyHz = 1420000000;
    m.SampleRateHz = 2000000;
    m.ChannelCount = 2;
    m.TsampSeconds = 0.000512;
    m.StartTime = 46000.25;
    return m;
}

TFilterbankMetadata RecordingMetadata(std::uint32_t channels = 1024) {
    TFilterbankMetadata m;
    m.SourceName = "J0332+5434";
    m.CenterFrequencyHz = 1420000000;
    // 2.4 MHz across 1024 channels gives the channel width of 0.00234375 MHz checked in the
    // frequency-axis test.
    m.SampleRateHz = 2400000;
    m.ChannelCount = channels;
    m.TsampSeconds = 0.001;
    m.StartTime = 46000.0;
    return m;
}

// fch1 and foff come from the caller, nbits is fixed at 32 and nifs at 1, and tstart is StartTime
// shifted by 15018.
std::string ExpectedHeader(const TFilterbankMetadata& m, double fch1, double foff) {
    SigprocBytes b;
    b.Token("HEADER_START")
        .Text("source_name", m.SourceName)
        .Int("machine_id", 0)
        .Int("telescope_id", 0)
        .Int("data_type", 1)
        .Double("src_raj", m.SrcRaj)
        .Double("src_dej", m.SrcDej)
        .Double("az_start", m.AzStart)
        .Double("za_start", m.ZaStart)
        .Double("fch1", fch1)
        .Double("foff", foff)
        .Int("nchans", static_cast<std::int32_t>(m.ChannelCount))
        .Int("nbits", 32)
        .Double("tstart", m.StartTime + 15018.0)
        .Double("tsamp", m.TsampSeconds)
        .Int("nifs", 1)
        .Token("HEADER_END");
    return b.Str();
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Copies the double out of the byte vector with memcpy, so no unaligned access through a double
// pointer is needed.
double DoubleAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    double value = 0.0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Returns the field local for both UTC and local now, converts UTC to local unchanged, and always
// ticks 0.
class FixedClock final : public platform::Clock {
public:
    platform::BrokenDownTime UtcNow() override { return local; }
    bool UtcToLocal(const platform::BrokenDownTime& utc, platform::BrokenDownTime& out) override {
        out = utc;
        return true;
    }
    platform::BrokenDownTime LocalClockNow() override { return local; }
    std::uint32_t TickMs() override { return 0; }
    platform::BrokenDownTime local;
};

// Channel i holds start + i, so in the file tests spectrum s written with start 100 * s holds 100
// * s + i.
std::vector<float> Ramp(std::uint32_t channels, float start) {
    std::vector<float> values(channels);
    for (std::uint32_t i = 0; i < channels; ++i)
        values[i] = start + static_cast<float>(i);
    return values;
}

} // namespace

TEST(FilterbankWriter, HeaderBytesFollowTheFixedLayoutForEachName) {
    struct Case {
        std::string name;
        std::size_t expectedSize;
    };
    // Sizes are 288 plus the name's byte count, which is 0, 7, 10 and 14; the UTF-8 case shows the
    // length prefix counts bytes, not characters.
    const Case cases[] = {
        {"", 288},
        {"UNKNOWN", 295},
        {"J0332+5434", 298},
        {"B0531+21 \xC3\xA9t\xC3\xA9", 288 + 14}, // 12 characters, 14 UTF-8 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFilterbankMetadata m = ExactMetadata(c.name);
        std::vector<std::uint8_t> bytes{1, 2, 3}; // replaced, not appended to
        const std::uint64_t size = BuildSigprocHeader(m, bytes);
        EXPECT_EQ(size, c.expectedSize);
        EXPECT_EQ(bytes.size(), c.expectedSize);
        EXPECT_EQ(AsString(bytes), ExpectedHeader(m, 1420.5, -1.0));
        // The name shifts every later offset by n: machine_id's length prefix is at 35 + n (16 for
        // HEADER_START, 15 for the source_name keyword, 4 for the string's length), and HEADER_END
        // fills the last 14 bytes from 274 + n.
        const std::size_t n = c.expectedSize - 288;
        EXPECT_EQ(AsString(bytes).substr(35 + n, 14), std::string("\x0a\0\0\0machine_id", 14));
        EXPECT_EQ(AsString(bytes).substr(274 + n), std::string("\x0a\0\0\0HEADER_END", 14));
    }
}

TEST(FilterbankWriter, DefaultNameIsUnknown) {
    std::vector<std::uint8_t> bytes;
    TFilterbankMetadata m;
    // The default name has 7 bytes, so 288 + 7.
    EXPECT_EQ(m.SourceName, "UNKNOWN");
    EXPECT_EQ(BuildSigprocHeader(m, bytes), 295u);
}

TEST(FilterbankWriter, FrequencyAxisPutsChannelZeroAtTheTopOfTheBand) {
    std::vector<std::uint8_t> bytes;
    const TFilterbankMetadata m = RecordingMetadata();
    BuildSigprocHeader(m, bytes);
    // fch1's keyword begins at 168 + n and foff's at 184 + n; the added 8 skips the 4-byte length
    // and 4 characters to reach each double.
    const std::size_t n = m.SourceName.size();
    // The channel width is 2.4 / 1024 = 0.00234375 MHz, stepping downward, and channel 0 is
    // centred half a width below the top edge: 1420 + 1.2 - 0.001171875 = 1421.198828125.
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, 168 + n + 8), 1421.198828125);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, 184 + n + 8), -0.00234375);
}

TEST(FilterbankWriter, StartTimeBecomesModifiedJulianDate) {
    // tstart's double sits 10 bytes (length plus "tstart") after its keyword at 227 + n.
    EXPECT_DOUBLE_EQ(DateTimeToMJD(0.5), 15018.5);
    TFilterbankMetadata m = RecordingMetadata();
    m.StartTime = 0.5;
    std::vector<std::uint8_t> bytes;
    BuildSigprocHeader(m, bytes);
    EXPECT_DOUBLE_EQ(DoubleAt(bytes, 227 + m.SourceName.size() + 10), 15018.5);
}

TEST(FilterbankWriter, MetadataStartsAtTheLocalClockNow) {
    FixedClock clock;
    clock.local = {2026, 10, 0, 18, 12, 0, 0, 0}; // 18 October 2026, noon
    // StartTime is taken from the installed clock when the metadata is constructed, so the clock
    // must be installed before m exists and can be removed right after.
    platform::InstallClockForTesting(&clock);
    TFilterbankMetadata m;
    platform::InstallClockForTesting(nullptr);
    // MJD 61331 is 18 October 2026.
    EXPECT_DOUBLE_EQ(DateTimeToMJD(m.StartTime), 61331.5);
}

TEST(FilterbankWriter, OpenRefusesBadSettingsAndCreatesNothing) {
    TempFolder folder;
    struct Case {
        const char* label;
        std::string path;
        std::uint32_t channels;
        std::uint32_t sampleRate;
        double tsamp;
        const char* message;
    };
    const std::string file = folder.File("out.fil");
    // Every bad setting is refused before any file is created; a whitespace-only path counts as
    // empty, and a NaN tsamp fails the positive check.
    const Case cases[] = {
        {"empty path", "", 1024, 2400000, 0.001, "Filterbank output file name is empty."},
        {"blank path", " \t\r\n ", 1024, 2400000, 0.001, "Filterbank output file name is empty."},
        {"no channels", file, 0, 2400000, 0.001, "Filterbank channel count is zero."},
        {"no rate", file, 1024, 0, 0.001, "Filterbank sample rate is zero."},
        {"tsamp zero", file, 1024, 2400000, 0.0, "Filterbank tsamp must be positive."},
        {"tsamp negative", file, 1024, 2400000, -1.0, "Filterbank tsamp must be positive."},
        {"tsamp NaN", file, 1024, 2400000, std::nan(""), "Filterbank tsamp must be positive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TFilterbankMetadata m = RecordingMetadata(c.channels);
        m.SampleRateHz = c.sampleRate;
        m.TsampSeconds = c.tsamp;
        TFilterbankWriter writer;
        EXPECT_FALSE(writer.Open(c.path, m));
        EXPECT_EQ(writer.LastError(), c.message);
        EXPECT_FALSE(writer.IsOpen());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(FilterbankWriter, OpenReportsAFileThatCannotBeCreated) {
    TempFolder folder;
    // The parent folder does not exist, so creation fails and the message carries the full path.
    const std::string path = folder.File("missing/out.fil");
    TFilterbankWriter writer;
    EXPECT_FALSE(writer.Open(path, RecordingMetadata()));
    EXPECT_EQ(writer.LastError(), "Cannot create filterbank file: " + path);
    EXPECT_FALSE(writer.IsOpen());
}

TEST(FilterbankWriter, FileHoldsHeaderThenEverySpectrumAsFloat32) {
    TempFolder folder;
    const std::string path = folder.File("out.fil");
    const std::uint32_t channels = 16;
    const int spectra = 5;
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open(path, RecordingMetadata(channels))) << writer.LastError();
    EXPECT_TRUE(writer.IsOpen());
    // With 16 channels the header is still 298 bytes: its size depends on the name, not on the
    // channel count.
    EXPECT_EQ(writer.HeaderBytes(), 298u);
    for (int s = 0; s < spectra; ++s)
        ASSERT_TRUE(writer.WriteSpectrum(Ramp(channels, 100.0f * s))) << writer.LastError();
    EXPECT_EQ(writer.SpectraWritten(), 5u);
    // 4 bytes per float32 sample: 4 * 16 * 5 = 320 data bytes.
    EXPECT_EQ(writer.DataBytes(), 4u * channels * spectra);
    EXPECT_TRUE(writer.Close()) << writer.LastError();
    EXPECT_FALSE(writer.IsOpen());

    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 298u + 4u * channels * spectra);
    std::vector<std::uint8_t> header;
    BuildSigprocHeader(RecordingMetadata(channels), header);
    // Compares the file up to the end of the tstart keyword name, 227 + 10 bytes, with a header
    // built separately from the same metadata.
    EXPECT_EQ(bytes.substr(0, 298).substr(0, 227 + 10), AsString(header).substr(0, 227 + 10));
    float last = 0.0f;
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    // The last sample is spectrum 4 (start 400), channel 15.
    EXPECT_EQ(last, 400.0f + 15.0f);
}

TEST(FilterbankWriter, SpectrumOfTheWrongSizeWritesNothing) {
    TempFolder folder;
    const std::string path = folder.File("out.fil");
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open(path, RecordingMetadata(1024)));
    ASSERT_TRUE(writer.WriteSpectrum(Ramp(1024, 0.0f)));
    // The 1023-channel spectrum is refused whole: the count, the open state and the file size stay
    // as they were, and the error even survives the successful Close.
    EXPECT_FALSE(writer.WriteSpectrum(Ramp(1023, 0.0f)));
    EXPECT_EQ(writer.LastError(), "Spectrum channel count does not match the filterbank.");
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_EQ(writer.SpectraWritten(), 1u);
    EXPECT_TRUE(writer.Close());
    // One 1024-channel float32 spectrum, 4096 bytes, after the header.
    EXPECT_EQ(ReadFileBytes(path).size(), 298u + 4096u);
    EXPECT_EQ(writer.LastError(), "Spectrum channel count does not match the filterbank.");
}

TEST(FilterbankWriter, WriteWithoutAnOpenFileFails) {
    TempFolder folder;
    TFilterbankWriter writer;
    EXPECT_FALSE(writer.WriteSpectrum(Ramp(4, 0.0f)));
    EXPECT_EQ(writer.LastError(), "Filterbank file is not open.");
    ASSERT_TRUE(writer.Open(folder.File("out.fil"), RecordingMetadata(4)));
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(writer.Close()); // nothing left to close
    EXPECT_FALSE(writer.WriteSpectrum(Ramp(4, 0.0f)));
    EXPECT_EQ(writer.LastError(), "Filterbank file is not open.");
}

TEST(FilterbankWriter, SecondOpenCompletesTheFirstFile) {
    TempFolder folder;
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open(folder.File("a.fil"), RecordingMetadata(8)));
    ASSERT_TRUE(writer.WriteSpectrum(Ramp(8, 1.0f)));
    // Opening again completes a.fil with its one 8-channel spectrum (298 + 32 bytes) and resets
    // the counts, and the new 4-channel geometry then rejects an 8-channel spectrum.
    ASSERT_TRUE(writer.Open(folder.File("b.fil"), RecordingMetadata(4)));
    EXPECT_EQ(writer.FileName(), folder.File("b.fil"));
    EXPECT_EQ(writer.SpectraWritten(), 0u);
    EXPECT_EQ(ReadFileBytes(folder.File("a.fil")).size(), 298u + 32u);
    EXPECT_FALSE(writer.WriteSpectrum(Ramp(8, 1.0f)));
}

TEST(FilterbankWriter, DestructionClosesTheFile) {
    TempFolder folder;
    {
        TFilterbankWriter writer;
        ASSERT_TRUE(writer.Open(folder.File("out.fil"), RecordingMetadata(8)));
        ASSERT_TRUE(writer.WriteSpectrum(Ramp(8, 1.0f)));
    }
    // 298 + 8 * 4 bytes: the destructor completed and closed the file.
    EXPECT_EQ(ReadFileBytes(folder.File("out.fil")).size(), 298u + 32u);
}

// /dev/full accepts the open and fails every write with ENOSPC, like a disk that has just filled up.
TEST(FilterbankWriter, FullDiskAtCloseIsReported) {
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open("/dev/full", RecordingMetadata(4))) << writer.LastError();
    ASSERT_TRUE(writer.WriteSpectrum(Ramp(4, 0.0f))); // still buffered
    // The header and buffered spectrum only reach the device at Close, so the error appears there
    // with the system code in the message, and the writer still ends closed.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.LastError(),
              "Cannot complete the filterbank file: system error 28 (No space left on device).");
    EXPECT_FALSE(writer.IsOpen());
}

TEST(FilterbankWriter, FullDiskWhileWritingIsReported) {
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open("/dev/full", RecordingMetadata(1024)));
    // Some write among 64 spectra of 4096 bytes, 262144 bytes in all, must hit /dev/full once the
    // stream flushes.
    bool failed = false;
    for (int s = 0; s < 64 && !failed; ++s)
        failed = !writer.WriteSpectrum(Ramp(1024, 0.0f));
    ASSERT_TRUE(failed);
    EXPECT_EQ(writer.LastError(), "Cannot write a complete filterbank spectrum.");
    EXPECT_TRUE(writer.IsOpen()); // the owner decides whether to stop
    // The writer is still open after the failed spectrum, and Close then reports the device error
    // for what remains.
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.LastError(),
              "Cannot complete the filterbank file: system error 28 (No space left on device).");
}

TEST(FilterbankWriter, HeaderThatDoesNotFitOnTheDiskFailsTheOpen) {
    TFilterbankMetadata m = RecordingMetadata(4);
    m.SourceName = std::string(1 << 20, 'x'); // larger than any stream buffer, so written at once
    TFilterbankWriter writer;
    // The header is written during Open, so its failure leaves nothing open; a Close afterwards
    // succeeds and keeps that error.
    EXPECT_FALSE(writer.Open("/dev/full", m));
    EXPECT_EQ(writer.LastError(), "Cannot write the complete SIGPROC header.");
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(writer.LastError(), "Cannot write the complete SIGPROC header.");
}

// Round trip through the SIGPROC parser: every keyword the writer emits comes back with its has_
// flag set, and keywords it never writes stay unset.
TEST(FilterbankWriter, WrittenHeaderParsesBack) {
    TempFolder folder;
    const std::string path = folder.File("out.fil");
    TFilterbankMetadata m = ExactMetadata("J0332+5434");
    TFilterbankWriter writer;
    ASSERT_TRUE(writer.Open(path, m));
    ASSERT_TRUE(writer.Close());

    TSigprocHeader header;
    std::string error;
    ASSERT_TRUE(ParseHeaderOfFile(path, header, error)) << error;
    EXPECT_EQ(header.HeaderSize, 298u);
    EXPECT_EQ(header.source_name, "J0332+5434");
    EXPECT_EQ(header.machine_id, 0);
    EXPECT_EQ(header.telescope_id, 0);
    EXPECT_EQ(header.data_type, 1);
    EXPECT_EQ(header.nbits, 32);
    EXPECT_EQ(header.nchans, 2);
    EXPECT_EQ(header.nifs, 1);
    // Positions, angles and times are stored as raw doubles, so exact equality holds after
    // parsing.
    EXPECT_EQ(header.src_raj, m.SrcRaj);
    EXPECT_EQ(header.src_dej, m.SrcDej);
    EXPECT_EQ(header.az_start, m.AzStart);
    EXPECT_EQ(header.za_start, m.ZaStart);
    EXPECT_EQ(header.fch1, 1420.5);
    EXPECT_EQ(header.foff, -1.0);
    EXPECT_EQ(header.tstart, 46000.25 + 15018.0);
    EXPECT_EQ(header.tsamp, m.TsampSeconds);
    EXPECT_TRUE(header.has_source_name && header.has_machine_id && header.has_telescope_id &&
                header.has_data_type && header.has_tstart);
    EXPECT_FALSE(header.has_signed || header.has_rawdatafile || header.has_nbeams || header.has_ibeam);
}

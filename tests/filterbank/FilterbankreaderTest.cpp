/*
 * Tests the filterbank reader against files made by the writer and against hand-built SIGPROC
 * bytes from SigprocBytes and EssentialHeader, each written into a TempFolder. WriteRecording
 * makes a 100-spectrum, 1024-channel float32 file in which every sample encodes its own spectrum
 * and channel, so any read can be checked against Value. The cases cover the header and geometry
 * accessors, refusals at open with their exact LastError texts, and bounds checks on single and
 * block reads. They also cover sample decoding per bit width and sign, and reads after the file
 * shrinks. The reader must keep its header after a geometry failure or Close, but clear it on a
 * later failed open.
 */
#include "filterbank/Filterbankreader.h"
#include "filterbank/Filterbankwriter.h"

#include "tests/filterbank/SigprocBytes.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

using tessoral_test::EssentialHeader;
using tessoral_test::ReadFileBytes;
using tessoral_test::SigprocBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// Each spectrum is kChannels float32 samples, so 4096 bytes, and kSpectra of them make 409600 data
// bytes, the sizes the round-trip test expects.
constexpr std::uint32_t kChannels = 1024;
constexpr int kSpectra = 100;

// Spectrum s, channel c holds s * 10000 + c, exactly representable in float32.
float Value(int s, std::uint32_t c) {
    // The largest value is 99 * 10000 + 1023 = 991023, below 2^24, so EXPECT_EQ can compare
    // decoded floats without tolerance.
    return static_cast<float>(s * 10000 + static_cast<int>(c));
}

// Any writer failure is only an EXPECT, so the calling test carries on and fails later at its own
// open or read.
std::string WriteRecording(const TempFolder& folder, const std::string& name = "rec.fil") {
    TFilterbankMetadata m;
    m.SourceName = "J0332+5434";
    // A 2048000 Hz sample rate reads back as a Bandwidth() of 2.048, the rate in MHz.
    m.CenterFrequencyHz = 1420000000;
    m.SampleRateHz = 2048000;
    m.ChannelCount = kChannels;
    // 100 spectra at 0.0005 s each give the 0.05 s Duration checked below.
    m.TsampSeconds = 0.0005;
    // The header stores StartTime plus 15018 as tstart, so 46000.0 reads back as 61018.0.
    m.StartTime = 46000.0;
    TFilterbankWriter writer;
    const std::string path = folder.File(name);
    EXPECT_TRUE(writer.Open(path, m)) << writer.LastError();
    std::vector<float> spectrum(kChannels);
    for (int s = 0; s < kSpectra; ++s) {
        for (std::uint32_t c = 0; c < kChannels; ++c)
            spectrum[c] = Value(s, c);
        EXPECT_TRUE(writer.WriteSpectrum(spectrum));
    }
    EXPECT_TRUE(writer.Close()) << writer.LastError();
    return path;
}

// Writes the bytes unchanged, for headers and data that the writer itself cannot produce.
std::string WriteFile(const TempFolder& folder, const std::string& bytes, const std::string& name = "t.fil") {
    const std::string path = folder.File(name);
    WriteFileBytes(path, bytes);
    return path;
}

} // namespace

TEST(FilterbankReader, WrittenFileRoundTrips) {
    TempFolder folder;
    const std::string path = WriteRecording(folder);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.LastError(), "");
    EXPECT_EQ(reader.FileName(), path);
    // 288 fixed header bytes plus the 10 bytes of the source name.
    EXPECT_EQ(reader.Header().HeaderSize, 298u);
    EXPECT_EQ(reader.Header().source_name, "J0332+5434");
    EXPECT_EQ(reader.Header().nbits, 32);
    EXPECT_EQ(reader.Header().nchans, 1024);
    EXPECT_EQ(reader.Header().tstart, 61018.0);
    EXPECT_EQ(reader.BytesPerSpectrum(), 4096u);
    EXPECT_EQ(reader.SpectrumCount(), 100u);
    EXPECT_EQ(reader.TrailingBytes(), 0u);
    EXPECT_EQ(reader.FileSize(), 298u + 409600u);
    EXPECT_EQ(reader.SamplesPerSpectrum(), 1024u);
    EXPECT_DOUBLE_EQ(reader.Duration(), 0.05);
    EXPECT_DOUBLE_EQ(reader.Bandwidth(), 2.048);
    // Channel 0 sits exactly at fch1, while indices 1024 and -1 lie outside the 1024 channels and
    // give 0.0 instead of an extrapolated frequency.
    EXPECT_EQ(reader.ChannelFrequency(0), reader.Header().fch1);
    EXPECT_DOUBLE_EQ(reader.ChannelFrequency(1023), reader.LastChannelFrequency());
    EXPECT_EQ(reader.ChannelFrequency(1024), 0.0);
    EXPECT_EQ(reader.ChannelFrequency(-1), 0.0);
    EXPECT_EQ(reader.SampleLayout().Encoding, kEncodingFloat);

    std::vector<float> spectrum(kChannels);
    // Reads jump back and forth across the file, so each one has to land at its own index instead
    // of following on from the previous read.
    for (int s : {99, 0, 57, 58}) {
        ASSERT_TRUE(reader.ReadSpectrum(s, spectrum.data(), kChannels)) << reader.LastError();
        EXPECT_EQ(spectrum[0], Value(s, 0));
        EXPECT_EQ(spectrum[1023], Value(s, 1023));
    }
    // Spectra 93 to 99 are the last seven, and the -1 fill would show any element the block read
    // left untouched.
    std::vector<float> block(kChannels * 7, -1.0f);
    // Capacity counts floats, here 7 * 1024, not bytes.
    ASSERT_TRUE(reader.ReadSpectra(93, 7, block.data(), block.size())) << reader.LastError();
    for (int s = 0; s < 7; ++s)
        for (std::uint32_t c : {0u, 511u, 1023u})
            EXPECT_EQ(block[s * kChannels + c], Value(93 + s, c));
}

TEST(FilterbankReader, BytesAfterTheLastSpectrumAreTrailing) {
    TempFolder folder;
    const std::string path = WriteRecording(folder);
    // Ten extra bytes are fewer than one 4096-byte spectrum, so they count as trailing bytes and
    // the spectrum count stays 100.
    WriteFileBytes(path, ReadFileBytes(path) + "0123456789");
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    EXPECT_EQ(reader.SpectrumCount(), 100u);
    EXPECT_EQ(reader.TrailingBytes(), 10u);
}

TEST(FilterbankReader, OpenRefusesFilesItCannotRead) {
    TempFolder folder;
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    // A complete header for 8-bit samples over 16 channels, so one spectrum is 16 bytes and
    // nothing follows HEADER_END.
    const std::string header = SigprocBytes(EssentialHeader(8, 16)).Token("HEADER_END").Str();
    // Fifteen bytes fall one short of a 16-byte spectrum. 16 + 9 + 2 keeps the HEADER_START token
    // (4-byte length plus 12 characters), the nbits keyword (4 + 5) and 2 of its 4 value bytes.
    // One bit over 12 channels is 12 bits, not whole bytes. Three values of 2147483647 multiply to
    // about 2^93 bits, past 64 bits.
    const Case cases[] = {
        {"header only", header, "Filterbank contains no complete spectra."},
        {"less than one spectrum", header + std::string(15, 'x'), "Filterbank contains no complete spectra."},
        {"cut inside the header", header.substr(0, header.size() - 3),
         "Unexpected end of file while reading SIGPROC header."},
        {"cut inside a value", header.substr(0, 16 + 9 + 2), "Cannot read integer value for keyword: nbits"},
        {"twelve bits per spectrum", SigprocBytes(EssentialHeader(1, 12)).Token("HEADER_END").Str() + "xxxx",
         "Spectrum size is not byte aligned. Non-byte-aligned spectrum packing is not supported in v2.00."},
        {"bits per spectrum beyond 64 bits",
         SigprocBytes(EssentialHeader(2147483647, 2147483647, 2147483647)).Token("HEADER_END").Str() + "xxxx",
         "Invalid filterbank spectrum geometry."},
        {"text file", "hello, world", "Cannot read first SIGPROC keyword."},
        {"other first token", SigprocBytes().Token("hello").Str() + header, "HEADER_START not found."},
    };
    // Every refused open leaves the reader closed with no spectra, and a later read reports that
    // no file is open instead of repeating the open's error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TFilterbankReader reader;
        EXPECT_FALSE(reader.Open(WriteFile(folder, c.bytes)));
        EXPECT_EQ(reader.LastError(), c.message);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.SpectrumCount(), 0u);
        float out[16];
        EXPECT_FALSE(reader.ReadSpectrum(0, out, 16));
        EXPECT_EQ(reader.LastError(), "No filterbank file is open.");
    }
    TFilterbankReader reader;
    // Failures of the open itself share one message, whether the path is missing, a pipe or a
    // folder.
    EXPECT_FALSE(reader.Open(folder.File("missing.fil")));
    EXPECT_EQ(reader.LastError(), "Cannot open filterbank file.");
    // A named pipe would block the open until a writer came; a folder is no file.
    ASSERT_EQ(mkfifo(folder.File("pipe.fil").c_str(), 0600), 0);
    EXPECT_FALSE(reader.Open(folder.File("pipe.fil")));
    EXPECT_EQ(reader.LastError(), "Cannot open filterbank file.");
    EXPECT_FALSE(reader.Open(folder.Path()));
    EXPECT_EQ(reader.LastError(), "Cannot open filterbank file.");
}

TEST(FilterbankReader, HeaderStaysReadableAfterAGeometryFailure) {
    TempFolder folder;
    TFilterbankReader reader;
    // The bare header parses but holds no complete spectrum, so Open fails after the header has
    // already been kept.
    ASSERT_FALSE(
        reader.Open(WriteFile(folder, SigprocBytes(EssentialHeader(8, 16)).Token("HEADER_END").Str())));
    EXPECT_EQ(reader.Header().nchans, 16);
    EXPECT_EQ(reader.BytesPerSpectrum(), 16u);
    // Channel 1 is one foff step from fch1, and the bandwidth is 16 channels times the step, both
    // taken from the values EssentialHeader writes.
    EXPECT_DOUBLE_EQ(reader.ChannelFrequency(1), 1499.0);
    EXPECT_DOUBLE_EQ(reader.Bandwidth(), 16.0);

    // A later failed open forgets that header.
    ASSERT_FALSE(reader.Open(WriteFile(folder, "junk", "junk.fil")));
    // "junk" fails before any header is parsed, and the earlier header, geometry and frequencies
    // all read as zero afterwards.
    EXPECT_EQ(reader.Header().nchans, 0);
    EXPECT_EQ(reader.BytesPerSpectrum(), 0u);
    EXPECT_EQ(reader.ChannelFrequency(0), 0.0);
    EXPECT_EQ(reader.LastChannelFrequency(), 0.0);
    EXPECT_EQ(reader.Duration(), 0.0);
}

TEST(FilterbankReader, ReadsOutsideTheFileOrIntoSmallBuffersFail) {
    TempFolder folder;
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(WriteRecording(folder)));
    // The -7 fill shows that a refused read wrote nothing into out.
    std::vector<float> out(kChannels * 2, -7.0f);
    struct Case {
        const char* label;
        std::uint64_t first;
        std::uint32_t count; // 0: single ReadSpectrum
        float* buffer;
        std::uint64_t capacity;
        const char* message;
    };
    // As a single index, max is past the end; as a block start, max + 2 wraps to 1 in 64 bits and
    // must still be refused.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // One spectrum needs 1024 floats and a two-spectrum block needs 2048, so one less is refused;
    // a null block buffer is reported as too small.
    const Case cases[] = {
        {"index at the end", 100, 0, out.data(), kChannels, "Spectrum index is outside the file."},
        {"index far out", max, 0, out.data(), kChannels, "Spectrum index is outside the file."},
        {"no buffer", 0, 0, nullptr, kChannels, "Spectrum output buffer is NULL."},
        {"buffer too small", 0, 0, out.data(), kChannels - 1, "Spectrum output buffer is too small."},
        {"block past the end", 99, 2, out.data(), 2 * kChannels,
         "Requested spectrum block extends beyond the file."},
        {"block index wraps", max, 2, out.data(), 2 * kChannels,
         "Requested spectrum block extends beyond the file."},
        {"block buffer too small", 0, 2, out.data(), 2 * kChannels - 1,
         "Spectrum block buffer is too small."},
        {"block without buffer", 0, 2, nullptr, 2 * kChannels, "Spectrum block buffer is too small."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A count of 0 selects the single-spectrum read, whose capacity parameter is 32 bits wide,
        // hence the cast.
        const bool ok = c.count == 0
                            ? reader.ReadSpectrum(c.first, c.buffer, static_cast<std::uint32_t>(c.capacity))
                            : reader.ReadSpectra(c.first, c.count, c.buffer, c.capacity);
        EXPECT_FALSE(ok);
        EXPECT_EQ(reader.LastError(), c.message);
        EXPECT_EQ(out[0], -7.0f); // nothing read
    }
    // A zero-length block is refused even with a valid buffer.
    EXPECT_FALSE(reader.ReadSpectra(0, 0, out.data(), out.size()));
    EXPECT_EQ(reader.LastError(), "Spectrum count must be greater than zero.");
    // Seeking follows the same bound as reading: 100 is one past the last index, and 99 is the
    // last.
    EXPECT_FALSE(reader.SeekSpectrum(100));
    EXPECT_EQ(reader.LastError(), "Spectrum index is outside the file.");
    EXPECT_TRUE(reader.SeekSpectrum(99));
}

TEST(FilterbankReader, CloseKeepsHeaderAndGeometry) {
    TempFolder folder;
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(WriteRecording(folder)));
    // Close drops only the open file: count and header survive, while every read and seek reports
    // that no file is open.
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.SpectrumCount(), 100u);
    EXPECT_EQ(reader.Header().nchans, 1024);
    std::vector<float> out(kChannels);
    EXPECT_FALSE(reader.ReadSpectrum(0, out.data(), kChannels));
    EXPECT_EQ(reader.LastError(), "No filterbank file is open.");
    EXPECT_FALSE(reader.ReadSpectra(0, 1, out.data(), kChannels));
    EXPECT_EQ(reader.LastError(), "No filterbank file is open.");
    EXPECT_FALSE(reader.SeekSpectrum(0));
    EXPECT_EQ(reader.LastError(), "No filterbank file is open.");
}

TEST(FilterbankReader, SampleLayoutFollowsTheHeader) {
    TempFolder folder;
    struct Case {
        std::int32_t nbits;
        std::int8_t isSigned; // -1: no "signed" keyword
        int encoding;
        int bitOrder;
        std::string data;
        std::vector<float> expected;
    };
    // Sub-byte widths decode least significant field first and unsigned, even with signed set to
    // 1: 0xE4 gives 2-bit fields 0, 1, 2, 3 from the low bits, and 0x7A gives 0xA then 0x7.
    // Multi-byte samples are little-endian, so FE FF is -2 signed or 65534 unsigned.
    const Case cases[] = {
        {8, -1, kEncodingUnsigned, 0, "\xFF\x01", {255, 1}},
        {8, 0, kEncodingUnsigned, 0, "\xFF\x01", {255, 1}},
        {8, 1, kEncodingSigned, 0, "\xFF\x01", {-1, 1}},
        {16, 1, kEncodingSigned, 0, std::string("\xFE\xFF\x02\x00", 4), {-2, 2}},
        {16, -1, kEncodingUnsigned, 0, std::string("\xFE\xFF\x02\x00", 4), {65534, 2}},
        {2, 1, kEncodingUnsigned, kBitOrderLeastSignificantFirst, "\xE4", {0, 1, 2, 3}},
        {4, -1, kEncodingUnsigned, kBitOrderLeastSignificantFirst, "\x7A", {10, 7}},
        {32, 1, kEncodingFloat, 0, std::string("\0\0\xC0\xBF\0\0\x80\x3F", 8), {-1.5f, 1.0f}},
    };
    // Below 8 bits there are 8 / nbits / 2 channels, so two IFs fill exactly one byte: 2 bits give
    // 2 channels (2 * 2 * 2 = 8 bits) and 4 bits give 1 channel; wider samples use one channel.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nbits) + " bits, signed " + std::to_string(c.isSigned));
        // Two IFs of one channel: both IFs' samples make one spectrum.
        SigprocBytes b = EssentialHeader(c.nbits, c.nbits < 8 ? 8 / c.nbits / 2 : 1, 2);
        if (c.isSigned >= 0)
            b.Byte("signed", c.isSigned);
        b.Token("HEADER_END").Bytes(c.data);
        TFilterbankReader reader;
        ASSERT_TRUE(reader.Open(WriteFile(folder, b.Str()))) << reader.LastError();
        EXPECT_EQ(reader.SampleLayout().BitsPerSample, c.nbits);
        EXPECT_EQ(reader.SampleLayout().Encoding, c.encoding);
        EXPECT_EQ(reader.SampleLayout().BitOrder, c.bitOrder);
        // SamplesPerSpectrum is channels times IFs, matching each expected vector's length, such
        // as 2 for one 8-bit channel in two IFs.
        std::vector<float> out(reader.SamplesPerSpectrum());
        ASSERT_TRUE(reader.ReadSpectrum(0, out.data(), static_cast<std::uint32_t>(out.size())))
            << reader.LastError();
        EXPECT_EQ(out, c.expected);
    }
}

TEST(FilterbankReader, UndecodableWidthOpensButEveryReadFails) {
    TempFolder folder;
    TFilterbankReader reader;
    // 64-bit samples over 2 channels make 16-byte spectra, so 48 zero bytes are 3 spectra: the
    // geometry is valid even though reads refuse that width.
    ASSERT_TRUE(reader.Open(WriteFile(folder, SigprocBytes(EssentialHeader(64, 2)).Token("HEADER_END").Str() +
                                                  std::string(48, '\0'))));
    EXPECT_EQ(reader.SpectrumCount(), 3u);
    std::vector<float> out(6);
    EXPECT_FALSE(reader.ReadSpectrum(1, out.data(), 2));
    EXPECT_EQ(reader.LastError(), "Unsupported filterbank sample encoding.");
    EXPECT_FALSE(reader.ReadSpectra(0, 3, out.data(), 6));
    EXPECT_EQ(reader.LastError(), "Unsupported filterbank sample encoding.");
}

// A sparse file whose header asks for 512 MiB spectra: refused before allocating, not left to the
// kernel's overcommit.
TEST(FilterbankReader, AbsurdSpectrumSizeIsRefusedBeforeAllocating) {
    TempFolder folder;
    const std::int32_t nbits = 2147483640; // a multiple of 8, so the geometry itself is valid
    const std::string header = SigprocBytes(EssentialHeader(nbits, 2)).Token("HEADER_END").Str();
    const std::string path = WriteFile(folder, header);
    // 2 channels * 2147483640 bits / 8 = 536870910 bytes, about 512 MiB; the 64-bit factor keeps 2
    // * nbits from overflowing int32.
    const std::uint64_t spectrumBytes = std::uint64_t{2} * nbits / 8;
    // Growing the file by exactly that amount gives it one complete spectrum of that size without
    // writing any data.
    std::filesystem::resize_file(path, header.size() + spectrumBytes);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    EXPECT_EQ(reader.BytesPerSpectrum(), spectrumBytes);
    EXPECT_EQ(reader.SpectrumCount(), 1u);
    float out[2];
    // Open accepted the geometry, so the refusal comes only at read time, and on both read paths.
    EXPECT_FALSE(reader.ReadSpectrum(0, out, 2));
    EXPECT_EQ(reader.LastError(), "Cannot allocate raw spectrum buffer.");
    EXPECT_FALSE(reader.ReadSpectra(0, 1, out, 2));
    EXPECT_EQ(reader.LastError(), "Cannot allocate raw spectrum buffer.");
}

TEST(FilterbankReader, FileCutAfterOpenKeepsTheWholeSpectraOfABlock) {
    TempFolder folder;
    const std::string path = WriteRecording(folder);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The file shrinks after Open to two whole spectra plus 100 bytes, while the reader keeps the
    // 100-spectrum count it took at open.
    std::filesystem::resize_file(path, 298 + 4096 * 2 + 100);
    std::vector<float> out(kChannels * 4, -7.0f);
    // The block read fails at spectrum 2 but leaves spectra 0 and 1 decoded in out, and spectrum
    // 2's slot keeps its -7 fill.
    EXPECT_FALSE(reader.ReadSpectra(0, 4, out.data(), out.size()));
    EXPECT_EQ(reader.LastError(), "Cannot read complete raw spectrum.");
    EXPECT_EQ(out[kChannels + 5], Value(1, 5));
    EXPECT_EQ(out[2 * kChannels], -7.0f);
    // Index 3 still passes the bounds check against the count from open, then fails on the short
    // read; spectrum 1 is wholly present and reads.
    EXPECT_FALSE(reader.ReadSpectrum(3, out.data(), kChannels));
    EXPECT_EQ(reader.LastError(), "Cannot read complete raw spectrum.");
    ASSERT_TRUE(reader.ReadSpectrum(1, out.data(), kChannels)) << reader.LastError();
    EXPECT_EQ(out[7], Value(1, 7));
}

// A block of 8-bit spectra whose bytes span several read pieces, none a whole number of spectra's
// worth of the others: the same values as reading the spectra one at a time.
TEST(FilterbankReader, EightBitBlockReadsTheSameAsSingleSpectra) {
    // 1000 one-byte channels times 300 spectra give 300000 data bytes.
    constexpr std::uint32_t kBytesChannels = 1000;
    constexpr std::uint32_t kBlockSpectra = 300;
    TempFolder folder;
    // Each byte depends on its index, and the i / 997 term keeps the values from repeating every
    // 256 bytes, so a byte read from the wrong place shows up as a wrong value.
    std::string bytes = SigprocBytes(EssentialHeader(8, kBytesChannels)).Token("HEADER_END").Str();
    for (std::uint32_t i = 0; i < kBytesChannels * kBlockSpectra; ++i)
        bytes.push_back(static_cast<char>((i * 31 + i / 997) & 0xFF));
    const std::string path = WriteFile(folder, bytes);
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.LastError();
    ASSERT_EQ(reader.SpectrumCount(), kBlockSpectra);
    std::vector<float> block(kBytesChannels * (kBlockSpectra - 3));
    // The block holds 297 spectra, from index 2 to index 298, one before the last.
    ASSERT_TRUE(reader.ReadSpectra(2, kBlockSpectra - 3, block.data(), block.size())) << reader.LastError();
    std::vector<float> spectrum(kBytesChannels);
    // s runs from 2 to 298, the same spectra as the block; each single read is checked against the
    // pattern, then the block's matching slice against the single read.
    for (std::uint32_t s = 2; s + 1 < kBlockSpectra; ++s) {
        ASSERT_TRUE(reader.ReadSpectrum(s, spectrum.data(), kBytesChannels)) << reader.LastError();
        for (std::uint32_t c = 0; c < kBytesChannels; ++c) {
            const std::uint32_t i = s * kBytesChannels + c;
            ASSERT_EQ(spectrum[c], static_cast<float>((i * 31 + i / 997) & 0xFF)) << s << " " << c;
            ASSERT_EQ(block[(s - 2) * kBytesChannels + c], spectrum[c]) << s << " " << c;
        }
    }
}

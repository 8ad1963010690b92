/*
 * Exercises the SIGPROC header reader, the first-spectrum reader, and the geometry and 2-bit
 * decoding helpers, using hand-built files. SigprocBytes assembles a file in write order: every
 * string is a 4-byte length followed by its bytes, and every keyword is such a string followed by
 * an int32, a double or another string, all in host byte order. Each case is written to a
 * temporary file and read back through the controller's static readers. The outcome, the exact
 * error text and the reported sizes are then compared. The spectrum tests always parse the header
 * first and pass the size it measured on to ReadFirstSpectrum.
 */
#include "minipresto/SigprocReader.h"
#include "minipresto/Miniprestocontroller.h"
#include "tests/support/TempFolder.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

// Writes SIGPROC headers byte by byte, valid or deliberately broken.
class SigprocBytes {
public:
    // Appends bytes unchanged. Every other builder ends here, so bytes_ always holds the file
    // exactly as it will be written.
    SigprocBytes& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    SigprocBytes& Int(std::int32_t value) {
        // Copies the four bytes of the int32 as they lie in memory, so the file's byte order is
        // the host's.
        return Raw(std::string(reinterpret_cast<const char*>(&value), 4));
    }
    // Eight raw bytes of the double in host byte order, used as a keyword's floating value.
    SigprocBytes& Double(double value) { return Raw(std::string(reinterpret_cast<const char*>(&value), 8)); }
    SigprocBytes& Str(const std::string& text) {
        // Writes the length prefix, then the text with no terminator: Str("nbits") adds 4 + 5 = 9
        // bytes. Cases that need a negative or oversized length write it with Int directly.
        return Int(static_cast<std::int32_t>(text.size())).Raw(text);
    }
    // A keyword and its int32 value; KeyD and KeyS pair the keyword with a double or with a
    // length-prefixed string instead.
    SigprocBytes& Key(const std::string& key, std::int32_t value) { return Str(key).Int(value); }
    SigprocBytes& KeyD(const std::string& key, double value) { return Str(key).Double(value); }
    SigprocBytes& KeyS(const std::string& key, const std::string& value) { return Str(key).Str(value); }
    // A header with the four required keywords.
    SigprocBytes& Minimal(std::int32_t nchans, std::int32_t nbits, std::int32_t nifs = 1) {
        // Writes HEADER_START, then nchans, nbits, nifs and a tsamp of 1e-3 s. HEADER_END is left
        // to End, so a case can append more keywords or leave the header unterminated.
        return Str("HEADER_START")
            .Key("nchans", nchans)
            .Key("nbits", nbits)
            .Key("nifs", nifs)
            .KeyD("tsamp", 1e-3);
    }
    SigprocBytes& End() { return Str("HEADER_END"); }
    // The floats' raw memory, four bytes each, which forms one float32 spectrum's data.
    SigprocBytes& Floats(const std::vector<float>& values) {
        return Raw(std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4));
    }
    const std::string& Bytes() const { return bytes_; }
    // The byte count a file of these bytes measures; the tests compare it with the sizes the
    // reader reports.
    std::size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// HeaderTable appends this to every expected error that begins with "Unsupported", so the table
// rows give only the keyword part.
const std::string kUnsupported =
    ". The keyword is not part of the common SIGPROC schema supported by MiniPRESTO.";

struct HeaderCase {
    const char* name;
    SigprocBytes bytes;
    const char* error; // empty: the header parses
};

// The outputs of one header read. The defaults are values the reader must overwrite: HeaderTable
// expects an empty error on success, and a header size of 0, not -1, when reading stops before
// HEADER_END.
struct HeaderRead {
    bool ok = false;
    std::string error = "stale";
    std::int64_t headerSize = -1;
    std::int64_t fileSize = -1;
};

// Writes the bytes as a file in `folder` and reads its header back.
HeaderRead ReadHeaderOf(const TempFolder& folder, const SigprocBytes& bytes) {
    // Every call writes the same file name in the folder, so all of a table's cases run one after
    // another on one path.
    const std::string path = folder.File("case.fil");
    WriteFileBytes(path, bytes.Bytes());
    TMPSigprocHeader header;
    HeaderRead read;
    read.ok =
        TMiniPrestoController::ReadSigprocHeader(path, header, read.headerSize, read.fileSize, read.error);
    return read;
}

TEST(SigprocReader, HeaderTable) {
    // The rows show the order of the reader's checks. A header with only nifs reports nchans, one
    // with only nchans reports nbits, and then nifs and tsamp follow. A repeated keyword replaces
    // the earlier value, so the zero and NaN tsamp rows override Minimal's 1e-3 and are still
    // caught once the whole header has been read.
    const HeaderCase cases[] = {
        {"not a header", SigprocBytes().Str("HEADER_BEGIN").End(), "Missing SIGPROC HEADER_START."},
        {"nbins", SigprocBytes().Minimal(4, 32).Key("nbins", 2).End(),
         "Unsupported SIGPROC header keyword: nbins"},
        {"npuls", SigprocBytes().Minimal(4, 32).Key("npuls", 2).End(),
         "Unsupported SIGPROC header keyword: npuls"},
        {"case matters", SigprocBytes().Minimal(4, 32).Key("NCHANS", 2).End(),
         "Unsupported SIGPROC header keyword: NCHANS"},
        {"no tsamp", SigprocBytes().Str("HEADER_START").Key("nchans", 4).Key("nbits", 8).Key("nifs", 1).End(),
         "Invalid or missing tsamp."},
        {"nchans before nbits", SigprocBytes().Str("HEADER_START").Key("nifs", 1).End(),
         "Invalid or missing nchans."},
        {"no nbits", SigprocBytes().Str("HEADER_START").Key("nchans", 4).End(), "Invalid or missing nbits."},
        {"no nifs", SigprocBytes().Str("HEADER_START").Key("nchans", 4).Key("nbits", 8).End(),
         "Invalid or missing nifs."},
        {"zero tsamp", SigprocBytes().Minimal(4, 8).KeyD("tsamp", 0.0).End(), "Invalid or missing tsamp."},
        {"NaN tsamp", SigprocBytes().Minimal(4, 8).KeyD("tsamp", std::nan("")).End(),
         "Invalid or missing tsamp."},
        {"no HEADER_END", SigprocBytes().Minimal(4, 8), "SIGPROC HEADER_END was not found."},
        {"cut in a value", SigprocBytes().Minimal(4, 8).Str("fch1").Raw("\x01\x02\x03"),
         "The header ends before its HEADER_END keyword."},
        {"cut in a string", SigprocBytes().Minimal(4, 8).Int(10).Raw("sour"),
         "The header ends before its HEADER_END keyword."},
        {"cut in HEADER_START", SigprocBytes().Int(12).Raw("HEADER"),
         "The header ends before its HEADER_END keyword."},
        {"cut in a count", SigprocBytes().Raw("\x0c\x00"), "The header ends before its HEADER_END keyword."},
        {"negative string length", SigprocBytes().Minimal(4, 8).Int(-1), "Invalid SIGPROC string length."},
        {"string length 65537", SigprocBytes().Minimal(4, 8).Int(65537), "Invalid SIGPROC string length."},
        {"empty file", SigprocBytes(), "The file is empty."},
        {"8-bit passes", SigprocBytes().Minimal(4, 8).End(), ""},
    };
    // A byte string cut short anywhere before HEADER_END, even inside a 4-byte count, gives the
    // same truncation error. String lengths are refused below 0 and above 65536; 65536 itself is
    // accepted in EveryKeywordFillsItsField.
    TempFolder folder;
    for (const HeaderCase& c : cases) {
        const HeaderRead read = ReadHeaderOf(folder, c.bytes);
        std::string expected = c.error;
        // rfind at position 0 acts as a starts-with test.
        if (expected.rfind("Unsupported", 0) == 0)
            expected += kUnsupported;
        // A case passes exactly when its expected error is empty, so success must also leave the
        // error empty.
        EXPECT_EQ(read.ok, expected.empty()) << c.name;
        EXPECT_EQ(read.error, expected) << c.name;
        // The file size is reported on every path, failures included; the empty file gives 0.
        EXPECT_EQ(read.fileSize, static_cast<std::int64_t>(c.bytes.Size())) << c.name;
        // The size is known once HEADER_END was read, before the required keywords are checked.
        const bool ended = read.ok || expected.rfind("Invalid or missing", 0) == 0;
        // End is always the last thing written, so a header that reached HEADER_END measures the
        // whole file. For example, "no tsamp" reports its full size along with its error, while
        // "no HEADER_END" and every truncated case report 0.
        EXPECT_EQ(read.headerSize, ended ? static_cast<std::int64_t>(c.bytes.Size()) : 0) << c.name;
    }
}

// The sampling interval and the frequency axis reach every duration, delay and report of the analysis:
// values that are not finite, or an interval beyond a day per spectrum, are refused at Open. So is a
// start time that no calendar date has (the archive names the observation by it): not finite, not
// positive, or from 1 January 10000 (MJD 2973484) on.
TEST(SigprocReader, AxesMustBeFiniteAtOpen) {
    const double inf = std::numeric_limits<double>::infinity();
    // tsamp is accepted up to 86400 s inclusive. fch1, foff and tstart are optional, as the rows
    // without them show, but each one that is present must pass its own check, and the error names
    // that field. tstart is refused at -1 and at 2973484, and accepted at 2973483.5.
    const HeaderCase cases[] = {
        {"infinite tsamp", SigprocBytes().Minimal(4, 32).KeyD("tsamp", inf).End(),
         "Invalid or missing tsamp."},
        {"tsamp 1e300", SigprocBytes().Minimal(4, 32).KeyD("tsamp", 1e300).End(),
         "Invalid or missing tsamp."},
        {"tsamp just over a day", SigprocBytes().Minimal(4, 32).KeyD("tsamp", 86400.001).End(),
         "Invalid or missing tsamp."},
        {"tsamp of a day", SigprocBytes().Minimal(4, 32).KeyD("tsamp", 86400.0).End(), ""},
        {"infinite fch1", SigprocBytes().Minimal(4, 32).KeyD("fch1", inf).KeyD("foff", -1.0).End(),
         "Invalid fch1."},
        {"NaN fch1", SigprocBytes().Minimal(4, 32).KeyD("fch1", std::nan("")).End(), "Invalid fch1."},
        {"infinite foff", SigprocBytes().Minimal(4, 32).KeyD("fch1", 1400.0).KeyD("foff", -inf).End(),
         "Invalid foff."},
        {"NaN foff", SigprocBytes().Minimal(4, 32).KeyD("foff", std::nan("")).End(), "Invalid foff."},
        {"finite axis", SigprocBytes().Minimal(4, 32).KeyD("fch1", 1400.0).KeyD("foff", -0.5).End(), ""},
        {"no axis at all", SigprocBytes().Minimal(4, 32).End(), ""},
        {"NaN tstart", SigprocBytes().Minimal(4, 32).KeyD("tstart", std::nan("")).End(), "Invalid tstart."},
        {"infinite tstart", SigprocBytes().Minimal(4, 32).KeyD("tstart", inf).End(), "Invalid tstart."},
        {"tstart -inf", SigprocBytes().Minimal(4, 32).KeyD("tstart", -inf).End(), "Invalid tstart."},
        {"tstart 1e300", SigprocBytes().Minimal(4, 32).KeyD("tstart", 1e300).End(), "Invalid tstart."},
        {"tstart -1e9", SigprocBytes().Minimal(4, 32).KeyD("tstart", -1e9).End(), "Invalid tstart."},
        {"tstart the day before MJD 0", SigprocBytes().Minimal(4, 32).KeyD("tstart", -1.0).End(),
         "Invalid tstart."},
        {"tstart on 1 January 10000", SigprocBytes().Minimal(4, 32).KeyD("tstart", 2973484.0).End(),
         "Invalid tstart."},
        {"tstart at noon on 31 December 9999", SigprocBytes().Minimal(4, 32).KeyD("tstart", 2973483.5).End(),
         ""},
    };
    TempFolder folder;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderRead read = ReadHeaderOf(folder, c.bytes);
        // Only the outcome and the error text are compared here; HeaderTable covers the sizes.
        EXPECT_EQ(read.ok, std::string(c.error).empty());
        EXPECT_EQ(read.error, c.error);
    }
}

TEST(SigprocReader, EveryKeywordFillsItsField) {
    // 65536 bytes, the longest string the reader accepts; 65537 fails in HeaderTable.
    const std::string name(65536, 'x');
    SigprocBytes bytes;
    // Every keyword appears once, plus a repeated nchans and rawdatafile, to show that the later
    // value wins. source_name is written with a length of 6 that includes a NUL byte. signed takes
    // a single raw byte instead of an int32. nbits is 2, a value the header reader accepts.
    bytes.Str("HEADER_START")
        .KeyS("rawdatafile", "raw.dat")
        .Str("source_name")
        .Int(6)
        .Raw(std::string("B0329\0", 6))
        .Key("machine_id", 10)
        .Key("telescope_id", 4)
        .Key("data_type", 1)
        .Key("barycentric", 0)
        .Key("pulsarcentric", 1)
        .KeyD("src_raj", 33259.36)
        .KeyD("src_dej", -543443.6)
        .KeyD("az_start", 12.5)
        .KeyD("za_start", 30.25)
        .KeyD("fch1", 1510.0)
        .KeyD("foff", -1.09)
        .Key("nchans", 64)
        .Key("nbeams", 1)
        .Key("ibeam", 2)
        .Key("nbits", 2)
        .KeyD("tstart", 50000.5)
        .KeyD("tsamp", 0.00032)
        .Key("nifs", 1)
        .Key("nsamples", 99)
        .KeyD("refdm", 26.7641)
        .KeyD("period", 0.7145)
        .Str("signed")
        .Raw("\xFF")
        .Key("scan_number", 7)
        .KeyD("mjdobs", 50000.25)
        .Key("nchans", 32) // a repeated keyword overwrites
        .KeyS("rawdatafile", name)
        .End();
    TempFolder folder;
    WriteFileBytes(folder.File("all.fil"), bytes.Bytes());
    TMPSigprocHeader h;
    std::int64_t headerSize = 0, fileSize = 0;
    std::string error;
    ASSERT_TRUE(
        TMiniPrestoController::ReadSigprocHeader(folder.File("all.fil"), h, headerSize, fileSize, error))
        << error;
    // The 65536-byte name replaced the earlier raw.dat.
    EXPECT_EQ(h.rawdatafile, name); // 65536 bytes are allowed
    // The stored text stops at the NUL inside the six bytes written.
    EXPECT_EQ(h.source_name, "B0329");
    EXPECT_EQ(h.machine_id, 10);
    EXPECT_EQ(h.telescope_id, 4);
    EXPECT_EQ(h.data_type, 1);
    EXPECT_EQ(h.barycentric, 0);
    EXPECT_EQ(h.pulsarcentric, 1);
    EXPECT_EQ(h.src_raj, 33259.36);
    EXPECT_EQ(h.src_dej, -543443.6);
    EXPECT_EQ(h.az_start, 12.5);
    EXPECT_EQ(h.za_start, 30.25);
    EXPECT_EQ(h.fch1, 1510.0);
    EXPECT_EQ(h.foff, -1.09);
    // 64 was written first; the later 32 is kept.
    EXPECT_EQ(h.nchans, 32);
    EXPECT_EQ(h.nbeams, 1);
    EXPECT_EQ(h.ibeam, 2);
    EXPECT_EQ(h.nbits, 2);
    EXPECT_EQ(h.tstart, 50000.5);
    EXPECT_EQ(h.tsamp, 0.00032);
    EXPECT_EQ(h.nifs, 1);
    EXPECT_EQ(h.nsamples, 99);
    EXPECT_EQ(h.refdm, 26.7641);
    EXPECT_EQ(h.period, 0.7145);
    // The single byte 0xFF reads as -1, so signed is taken as a signed byte.
    EXPECT_EQ(h.signed_, -1);
    EXPECT_EQ(h.scan_number, 7);
    EXPECT_EQ(h.mjdobs, 50000.25);
    // The header size covers every byte written, up to and including HEADER_END.
    EXPECT_EQ(headerSize, static_cast<std::int64_t>(bytes.Size()));
}

TEST(SigprocReader, SignedByteEmptyStringAndLatin1) {
    // The signed byte is read as two's complement: 0x80 gives -128, 0x01 gives 1 and 0x00 gives 0.
    const struct {
        std::string signedByte;
        std::int32_t expected;
    } cases[] = {{"\xFF", -1}, {"\x01", 1}, {std::string(1, '\0'), 0}, {"\x80", -128}};
    TempFolder folder;
    for (const auto& c : cases) {
        SigprocBytes bytes;
        // An empty string value is accepted, and Latin-1 bytes in a string are stored as UTF-8.
        bytes.Minimal(4, 8)
            .Str("signed")
            .Raw(c.signedByte)
            .KeyS("source_name", "")
            .KeyS("rawdatafile", "M\xFCnchen")
            .End();
        WriteFileBytes(folder.File("s.fil"), bytes.Bytes());
        TMPSigprocHeader h;
        std::int64_t headerSize = 0, fileSize = 0;
        std::string error;
        ASSERT_TRUE(
            TMiniPrestoController::ReadSigprocHeader(folder.File("s.fil"), h, headerSize, fileSize, error));
        EXPECT_EQ(h.signed_, c.expected);
        EXPECT_EQ(h.source_name, "");
        // 0xFC, ü in Latin-1, becomes the two UTF-8 bytes C3 BC.
        EXPECT_EQ(h.rawdatafile, "M\xC3\xBCnchen");
    }
}

TEST(SigprocReader, MissingFileGivesTheOpenError) {
    TMPSigprocHeader h;
    std::int64_t headerSize = 0, fileSize = 0;
    std::string error;
    EXPECT_FALSE(
        TMiniPrestoController::ReadSigprocHeader("/nonexistent/x.fil", h, headerSize, fileSize, error));
    // The error quotes the path and adds the system's description of why the open failed.
    EXPECT_EQ(error, "Cannot open file \"/nonexistent/x.fil\". No such file or directory");
}

// nchans, nbits and nifs go into a Minimal header; data follows HEADER_END unchanged.
struct SpectrumCase {
    const char* name;
    std::int32_t nchans, nbits, nifs;
    std::string data; // bytes after the header
    const char* error;
};

TEST(SigprocReader, FirstSpectrumTable) {
    const std::vector<float> four = {3.0f, -1.0f, 7.0f, -1.0f};
    const std::string fourBytes(reinterpret_cast<const char*>(four.data()), 16);
    // Every row's header parses, so each error here comes from ReadFirstSpectrum. 8-bit data
    // passes the header reader but is refused here. 6 channels of 2 bits make 12 bits, not a whole
    // byte. The huge channel counts need far more bytes than the 16 present, so they are reported
    // as incomplete. One byte, 0xE4, is a whole 4-channel 2-bit spectrum.
    const SpectrumCase cases[] = {
        {"8-bit", 4, 8, 1, "abcd",
         "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data."},
        {"1-bit", 8, 1, 1, "a",
         "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data."},
        {"nifs 2", 4, 32, 2, fourBytes + fourBytes, "Only nifs = 1 is currently supported."},
        {"2-bit, 6 channels", 6, 2, 1, "abcd", "Filterbank spectrum does not end on a byte boundary."},
        {"one byte short", 4, 32, 1, fourBytes.substr(0, 15), "No complete spectrum after the header."},
        {"2^31 - 1 channels of floats", std::numeric_limits<std::int32_t>::max(), 32, 1, fourBytes,
         "No complete spectrum after the header."},
        {"2^30 channels of 2 bits", 1 << 30, 2, 1, fourBytes, "No complete spectrum after the header."},
        {"exactly one spectrum", 4, 32, 1, fourBytes, ""},
        {"2-bit, 4 channels", 4, 2, 1, "\xE4", ""},
    };
    TempFolder folder;
    for (const SpectrumCase& c : cases) {
        SigprocBytes bytes;
        bytes.Minimal(c.nchans, c.nbits, c.nifs).End();
        // The header's length is taken before the data is appended, and it must equal what the
        // reader measured.
        const std::int64_t headerSize = static_cast<std::int64_t>(bytes.Size());
        bytes.Raw(c.data);
        WriteFileBytes(folder.File("f.fil"), bytes.Bytes());
        TMPSigprocHeader h;
        std::int64_t parsedSize = 0, fileSize = 0;
        std::string error;
        ASSERT_TRUE(
            TMiniPrestoController::ReadSigprocHeader(folder.File("f.fil"), h, parsedSize, fileSize, error))
            << c.name << ": " << error;
        ASSERT_EQ(parsedSize, headerSize);
        QuickCheckStats stats;
        // Preset to 99, so a failed read can be seen to reset Channels to 0.
        stats.Channels = 99;
        const bool ok =
            TMiniPrestoController::ReadFirstSpectrum(folder.File("f.fil"), h, headerSize, stats, error);
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (!ok) {
            EXPECT_EQ(stats.Channels, 0) << c.name;
        }
    }
}

TEST(SigprocReader, FirstSpectrumStatistics) {
    TempFolder folder;
    // In the first case, the minimum -1 and the maximum 7 each occur twice; the expected channels
    // 1 and 2 are their first occurrences. A constant spectrum puts both at channel 0.
    struct StatsCase {
        std::vector<float> values;
        float minimum, maximum;
        int minimumChannel, maximumChannel;
    } cases[] = {
        {{3.0f, -1.0f, 7.0f, -1.0f, 7.0f, 2.0f, 0.0f, 4.0f}, -1.0f, 7.0f, 1, 2},
        {{5.0f, 5.0f, 5.0f, 5.0f}, 5.0f, 5.0f, 0, 0},
    };
    for (const StatsCase& c : cases) {
        SigprocBytes bytes;
        bytes.Minimal(static_cast<std::int32_t>(c.values.size()), 32).End();
        const std::int64_t headerSize = static_cast<std::int64_t>(bytes.Size());
        bytes.Floats(c.values).Floats(c.values); // a second spectrum is not read
        WriteFileBytes(folder.File("s.fil"), bytes.Bytes());
        TMPSigprocHeader h;
        std::int64_t parsedSize = 0, fileSize = 0;
        std::string error;
        ASSERT_TRUE(
            TMiniPrestoController::ReadSigprocHeader(folder.File("s.fil"), h, parsedSize, fileSize, error));
        QuickCheckStats s;
        ASSERT_TRUE(TMiniPrestoController::ReadFirstSpectrum(folder.File("s.fil"), h, headerSize, s, error))
            << error;
        // Reference sums, kept in double. For the first case, a sum of 21 over 8 channels gives a
        // mean of 2.625, and squares summing to 129 give an Rms of sqrt(16.125), about 4.016.
        double sum = 0, squares = 0;
        for (float v : c.values) {
            sum += v;
            squares += double(v) * v;
        }
        const double n = static_cast<double>(c.values.size()), mean = sum / n;
        double deviations = 0;
        for (float v : c.values)
            deviations += (v - mean) * (v - mean);
        // The file holds two identical spectra, so Channels matching one spectrum's count is what
        // shows the read stopped after the first.
        EXPECT_EQ(s.Channels, static_cast<int>(c.values.size()));
        EXPECT_EQ(s.Minimum, c.minimum);
        EXPECT_EQ(s.Maximum, c.maximum);
        EXPECT_EQ(s.MinimumChannel, c.minimumChannel);
        EXPECT_EQ(s.MaximumChannel, c.maximumChannel);
        EXPECT_DOUBLE_EQ(s.Mean, mean);
        EXPECT_DOUBLE_EQ(s.Rms, std::sqrt(squares / n));
        // StdDev divides by n, not n - 1, so it is the population deviation.
        EXPECT_DOUBLE_EQ(s.StdDev, std::sqrt(deviations / n));
        EXPECT_EQ(s.FirstValue, c.values.front());
        EXPECT_EQ(s.LastValue, c.values.back());
    }
}

TEST(SigprocReader, GeometryWithCheckedArithmetic) {
    auto header = [](std::int32_t nchans, std::int32_t nifs, std::int32_t nbits) {
        TMPSigprocHeader h;
        h.nchans = nchans;
        h.nifs = nifs;
        h.nbits = nbits;
        return h;
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // 64 channels of 2 bits are 128 bits, or 16 bytes; 832 channels of 8 bits are 832 bytes.
    EXPECT_EQ(SigprocBytesPerSpectrum(header(64, 1, 2)), 16);
    EXPECT_EQ(SigprocBytesPerSpectrum(header(832, 1, 8)), 832);
    // 12 bits end mid-byte, so the result is 0, as it is for zero channels or a negative nifs.
    EXPECT_EQ(SigprocBytesPerSpectrum(header(6, 1, 2)), 0);
    EXPECT_EQ(SigprocBytesPerSpectrum(header(0, 1, 32)), 0);
    EXPECT_EQ(SigprocBytesPerSpectrum(header(4, -1, 32)), 0);
    // (2^31 - 1)^3 bits exceeds the int64 range and gives 0 rather than a wrapped size. kMax x 2 x
    // 32 bits still fits and comes to kMax x 8 bytes.
    EXPECT_EQ(SigprocBytesPerSpectrum(header(kMax, kMax, kMax)), 0); // overflows int64
    EXPECT_EQ(SigprocBytesPerSpectrum(header(kMax, 2, 32)), std::int64_t{kMax} * 8);

    // The arguments are header, header size and file size: (195 - 100) / 16 = 5 whole spectra,
    // with the last 15 bytes dropped.
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(header(4, 1, 32), 100, 100 + 16 * 5 + 15), 5);
    // A file shorter than its header holds 0 spectra; so does an invalid or overflowing geometry.
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(header(4, 1, 32), 100, 99), 0);
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(header(6, 1, 2), 100, 1000), 0);
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(header(kMax, kMax, kMax), 0, 1000), 0);
}

TEST(SigprocReader, DecodePacked2BitLeastSignificantPairFirst) {
    const std::uint8_t bytes[] = {0xE4, 0x1B};
    float values[8] = {};
    // 0xE4 is 11 10 01 00 in binary and 0x1B is 00 01 10 11. Read from the low pair up, they give
    // 0, 1, 2, 3 and 3, 2, 1, 0.
    DecodePacked2Bit(bytes, 2, values, 8);
    const float expected[] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    float six[6] = {};
    DecodePacked2Bit(bytes, 2, six, 6); // the rest of the last byte is ignored
    // six[4] and six[5] come from the low two pairs of the second byte, 3 then 2.
    EXPECT_EQ(six[5], 2.0f);
    try {
        // Two bytes hold eight values, so asking for nine throws.
        DecodePacked2Bit(bytes, 2, values, 9);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "2-bit SIGPROC block did not decode to the expected number of values.");
    }
    // Each row has one null buffer or one negative count, and every row must throw the same
    // invalid-buffer error.
    const struct {
        const std::uint8_t* bytes;
        std::int64_t byteCount;
        float* values;
        std::int64_t valueCount;
    } invalid[] = {
        {nullptr, 1, values, 1}, {bytes, 1, nullptr, 1}, {bytes, -1, values, 1}, {bytes, 1, values, -1}};
    for (const auto& c : invalid) {
        try {
            DecodePacked2Bit(c.bytes, c.byteCount, c.values, c.valueCount);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid buffer passed to 2-bit SIGPROC decoder.");
        }
    }
}

} // namespace

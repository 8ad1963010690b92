/*
 * Tests the SIGPROC header parser by feeding it byte strings built by hand and checking the result
 * flag, the exact error text, the stored fields and where the stream was left. ParseBytes wraps
 * each byte string in a C stream, moves it to the end, runs one parse and captures the outcome in
 * a ParseResult. Every test except the null-handle one goes through that helper. Malformed inputs
 * are checked as one table, each entry expecting failure with its own message. The remaining tests
 * build valid headers from EssentialHeader or Start and check field values, presence flags,
 * repeated keywords, embedded zero bytes and the one-mebibyte token limit.
 */
#include "filterbank/Sigprocheaderparser.h"

#include "tests/filterbank/SigprocBytes.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using tessoral_test::EssentialHeader;
using tessoral_test::SigprocBytes;

namespace {

// Holds everything one parse leaves behind; positionAfter stays -1 when no stream could be opened.
struct ParseResult {
    bool ok = false;
    std::string error;
    TSigprocHeader header;
    long positionAfter = -1;
};

// Parses `bytes` from an in-memory stream that starts positioned at its end, to show that the
// parser rewinds by itself.
ParseResult ParseBytes(std::string bytes) {
    ParseResult result;
    // An empty byte string gets a temporary file instead of fmemopen, so the empty case still
    // reads from a real, empty stream; `bytes` is a by-value copy that outlives the stream, which
    // is closed before return.
    std::FILE* file = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open an in-memory stream";
        return result;
    }
    // Starting at the end means a parser that read from the current position would meet end of
    // file at once, so every passing valid-header test shows that Parse seeks to the start itself.
    std::fseek(file, 0, SEEK_END);
    TSigprocHeaderParser parser;
    result.ok = parser.Parse(file, result.header);
    // The error is read after Parse returns, so it reflects only this parse; for a successful
    // parse it is whatever LastError reports then.
    result.error = parser.LastError();
    // Recorded before closing so tests can compare where the parser stopped with the HeaderSize it
    // reported.
    result.positionAfter = std::ftell(file);
    std::fclose(file);
    return result;
}

// A builder holding only the HEADER_START token with no essential fields, for cases that must fail
// on a keyword or value before the essentials matter.
SigprocBytes Start() {
    SigprocBytes b;
    b.Token("HEADER_START");
    return b;
}

} // namespace

// Each case stops or breaks the header at one point. "three bytes" is one short of a 4-byte
// length, 1048577 is one past the 1048576-byte token size accepted below, and "first token cut"
// promises 12 bytes but holds 6.
TEST(SigprocHeaderParser, MalformedHeadersFailWithTheirMessage) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    // EssentialHeader without HEADER_END, so cases appended to it end mid-header after every
    // essential field is valid.
    const std::string essentials = EssentialHeader(8, 16).Str();
    // Before HEADER_START, every read failure gives the first-keyword message; after it, a bad
    // keyword length reads as end of file. "nbits zero" also carries nchans -4 yet expects the
    // nbits message, so nbits is checked first. The tsamp cases add a second tsamp that replaces
    // 0.001.
    const Case cases[] = {
        {"empty file", "", "Cannot read first SIGPROC keyword."},
        {"three bytes", std::string("\x0c\0\0", 3), "Cannot read first SIGPROC keyword."},
        {"negative first length", SigprocBytes().Length(-1).Str(), "Cannot read first SIGPROC keyword."},
        {"oversized first length", SigprocBytes().Length(1048577).Bytes("HEADER_START").Str(),
         "Cannot read first SIGPROC keyword."},
        {"first token cut", SigprocBytes().Length(12).Bytes("HEADER").Str(),
         "Cannot read first SIGPROC keyword."},
        {"first token HEADER_END", SigprocBytes().Token("HEADER_END").Str(), "HEADER_START not found."},
        {"lower-case start", SigprocBytes().Token("header_start").Str(), "HEADER_START not found."},
        {"ends after start", Start().Str(), "Unexpected end of file while reading SIGPROC header."},
        {"ends before a keyword", essentials, "Unexpected end of file while reading SIGPROC header."},
        {"ends inside a keyword length", essentials + std::string("\x05\0", 2),
         "Unexpected end of file while reading SIGPROC header."},
        {"ends inside a keyword", essentials + SigprocBytes().Length(5).Bytes("nbe").Str(),
         "Unexpected end of file while reading SIGPROC header."},
        {"keyword length 1048577", SigprocBytes(EssentialHeader(8, 16)).Length(1048577).Bytes("nbeams").Str(),
         "Unexpected end of file while reading SIGPROC header."},
        {"keyword length -1", SigprocBytes(EssentialHeader(8, 16)).Length(-1).Bytes("nbeams").Str(),
         "Unexpected end of file while reading SIGPROC header."},
        {"ends inside an int value", Start().Token("nbits").Bytes(std::string("\x08\0", 2)).Str(),
         "Cannot read integer value for keyword: nbits"},
        {"ends inside a double value", Start().Token("tsamp").Bytes("1234567").Str(),
         "Cannot read double value for keyword: tsamp"},
        {"ends before the signed byte", Start().Token("signed").Str(),
         "Cannot read integer value for keyword: signed"},
        {"string value length -1", Start().Token("source_name").Length(-1).Str(),
         "Cannot read string value for keyword: source_name"},
        {"string value cut", Start().Token("rawdatafile").Length(10).Bytes("abc").Str(),
         "Cannot read string value for keyword: rawdatafile"},
        {"unknown keyword",
         SigprocBytes(EssentialHeader(8, 16)).Int("scan_number", 3).Token("HEADER_END").Str(),
         "Unsupported SIGPROC keyword: scan_number"},
        {"analysis-only keyword", Start().Double("mjdobs", 50000.0).Str(),
         "Unsupported SIGPROC keyword: mjdobs"},
        {"keyword case matters", Start().Int("NBITS", 8).Str(), "Unsupported SIGPROC keyword: NBITS"},
        {"no foff",
         Start()
             .Int("nbits", 8)
             .Int("nchans", 16)
             .Int("nifs", 1)
             .Double("tsamp", 0.001)
             .Double("fch1", 1400.0)
             .Text("source_name", "J0332+5434")
             .Token("HEADER_END")
             .Str(),
         "One or more essential SIGPROC filterbank fields are missing."},
        {"nothing at all", Start().Token("HEADER_END").Str(),
         "One or more essential SIGPROC filterbank fields are missing."},
        {"nbits zero", SigprocBytes(EssentialHeader(0, -4)).Token("HEADER_END").Str(),
         "nbits must be positive."},
        {"nchans negative", SigprocBytes(EssentialHeader(8, -4)).Token("HEADER_END").Str(),
         "nchans must be positive."},
        {"nifs zero", SigprocBytes(EssentialHeader(8, 4, 0)).Token("HEADER_END").Str(),
         "nifs must be positive."},
        {"tsamp zero", SigprocBytes(EssentialHeader(8, 4)).Double("tsamp", 0.0).Token("HEADER_END").Str(),
         "tsamp must be positive."},
        {"tsamp NaN",
         SigprocBytes(EssentialHeader(8, 4)).Double("tsamp", std::nan("")).Token("HEADER_END").Str(),
         "tsamp must be positive."},
    };
    // SCOPED_TRACE tags each failure with its case label, and EXPECT rather than ASSERT lets the
    // remaining cases run after one fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ParseResult r = ParseBytes(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.message);
    }
}

TEST(SigprocHeaderParser, NoFileIsAnInvalidHandle) {
    TSigprocHeaderParser parser;
    TSigprocHeader header;
    // Set to a non-zero value so the check below shows Parse resets the header even when it fails
    // on the handle.
    header.nbits = 99;
    EXPECT_FALSE(parser.Parse(nullptr, header));
    EXPECT_EQ(parser.LastError(), "Invalid file handle.");
    EXPECT_EQ(header.nbits, 0); // reset before anything else
}

// One header with every keyword the parser accepts, each with a distinct value, so a value stored
// in the wrong field or read at the wrong width shows up.
TEST(SigprocHeaderParser, EveryKnownKeywordIsStored) {
    SigprocBytes b = Start();
    b.Text("rawdatafile", "raw.dat")
        .Text("source_name", "J0534+2200")
        .Int("machine_id", 10)
        .Int("telescope_id", 4)
        .Int("data_type", 1)
        .Int("barycentric", 2)
        .Int("pulsarcentric", 3)
        .Int("nbits", 16)
        .Int("nchans", 832)
        .Int("nifs", 2)
        .Int("nbeams", 13)
        .Int("ibeam", 7)
        .Int("nbins", 64)
        .Int("nsamples", 4096)
        .Int("npuls", 5)
        .Byte("signed", 1)
        .Double("tstart", 58543.5)
        .Double("tsamp", 0.000512)
        .Double("fch1", 4030.0)
        .Double("foff", -4.0)
        .Double("src_raj", 53431.9)
        .Double("src_dej", -220052.0)
        .Double("az_start", 12.5)
        .Double("za_start", 33.25)
        .Double("refdm", 56.77)
        .Double("period", 0.0334)
        .Token("HEADER_END");
    // Taken before "DATA" is appended, so it counts bytes only up to and including the HEADER_END
    // token.
    const std::size_t headerSize = b.Size();
    b.Bytes("DATA");
    const ParseResult r = ParseBytes(b.Str());
    ASSERT_TRUE(r.ok) << r.error;
    const TSigprocHeader& h = r.header;
    EXPECT_EQ(h.HeaderSize, headerSize);
    // The stream must stop right after HEADER_END, at the first data byte, not at the end of the
    // appended "DATA".
    EXPECT_EQ(r.positionAfter, static_cast<long>(headerSize));
    EXPECT_EQ(h.rawdatafile, "raw.dat");
    EXPECT_EQ(h.source_name, "J0534+2200");
    EXPECT_EQ(h.machine_id, 10);
    EXPECT_EQ(h.telescope_id, 4);
    EXPECT_EQ(h.data_type, 1);
    EXPECT_EQ(h.barycentric, 2);
    EXPECT_EQ(h.pulsarcentric, 3);
    EXPECT_EQ(h.nbits, 16);
    EXPECT_EQ(h.nchans, 832);
    EXPECT_EQ(h.nifs, 2);
    EXPECT_EQ(h.nbeams, 13);
    EXPECT_EQ(h.ibeam, 7);
    EXPECT_EQ(h.nbins, 64);
    EXPECT_EQ(h.nsamples, 4096);
    EXPECT_EQ(h.npuls, 5);
    EXPECT_EQ(h.signed_, 1);
    EXPECT_EQ(h.tstart, 58543.5);
    EXPECT_EQ(h.tsamp, 0.000512);
    EXPECT_EQ(h.fch1, 4030.0);
    EXPECT_EQ(h.foff, -4.0);
    EXPECT_EQ(h.src_raj, 53431.9);
    EXPECT_EQ(h.src_dej, -220052.0);
    EXPECT_EQ(h.az_start, 12.5);
    EXPECT_EQ(h.za_start, 33.25);
    EXPECT_EQ(h.refdm, 56.77);
    EXPECT_EQ(h.period, 0.0334);
    // Only these fields are checked for a presence flag; the rest of the fields above are checked
    // by value alone.
    const bool flags[] = {h.has_rawdatafile, h.has_source_name, h.has_machine_id, h.has_telescope_id,
                          h.has_data_type,   h.has_nbits,       h.has_nchans,     h.has_nifs,
                          h.has_nbeams,      h.has_ibeam,       h.has_tstart,     h.has_tsamp,
                          h.has_fch1,        h.has_foff,        h.has_signed};
    for (bool flag : flags)
        EXPECT_TRUE(flag);
}

// With only the essentials present, exactly the six essential flags are set and every optional
// flag listed stays false.
TEST(SigprocHeaderParser, OptionalFieldsStayUnflaggedWhenAbsent) {
    const ParseResult r = ParseBytes(SigprocBytes(EssentialHeader(8, 16)).Token("HEADER_END").Str());
    ASSERT_TRUE(r.ok) << r.error;
    const TSigprocHeader& h = r.header;
    EXPECT_TRUE(h.has_nbits && h.has_nchans && h.has_nifs && h.has_tsamp && h.has_fch1 && h.has_foff);
    EXPECT_FALSE(h.has_rawdatafile || h.has_source_name || h.has_machine_id || h.has_telescope_id ||
                 h.has_data_type || h.has_nbeams || h.has_ibeam || h.has_tstart || h.has_signed);
}

// signed takes one value byte; if the parser read four, the nbeams token after it would be read
// from the wrong offset and the header would fail or store a wrong nbeams.
TEST(SigprocHeaderParser, SignedIsOneByteAndTheNextKeywordFollowsIt) {
    struct Case {
        std::int8_t stored;
        std::int32_t expected;
    };
    // Stored -1 must come back as -1, not 255, so the byte is read as signed before widening to
    // int32.
    for (const Case c : {Case{1, 1}, Case{-1, -1}, Case{0, 0}}) {
        SCOPED_TRACE(c.stored);
        const ParseResult r = ParseBytes(SigprocBytes(EssentialHeader(8, 16))
                                             .Byte("signed", c.stored)
                                             .Int("nbeams", 3)
                                             .Token("HEADER_END")
                                             .Str());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.header.signed_, c.expected);
        EXPECT_TRUE(r.header.has_signed);
        EXPECT_EQ(r.header.nbeams, 3);
    }
}

// nchans 64 follows the 16 set by EssentialHeader, and source_name "B" follows "A"; the later
// value wins both times.
TEST(SigprocHeaderParser, RepeatedKeywordKeepsTheLastValue) {
    const ParseResult r = ParseBytes(SigprocBytes(EssentialHeader(8, 16))
                                         .Int("nchans", 64)
                                         .Text("source_name", "A")
                                         .Text("source_name", "B")
                                         .Token("HEADER_END")
                                         .Str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.header.nchans, 64);
    EXPECT_EQ(r.header.source_name, "B");
}

// The 5-byte token "AB\0CD" is stored as "AB", but all 5 bytes must be skipped, or "CD" would be
// taken as the next keyword's length and ibeam would not read as 2.
TEST(SigprocHeaderParser, TextStopsAtAZeroByteButTheWholeTokenIsConsumed) {
    const ParseResult r = ParseBytes(SigprocBytes(EssentialHeader(8, 16))
                                         .Token("source_name")
                                         .Token(std::string("AB\0CD", 5))
                                         .Int("ibeam", 2)
                                         .Token("HEADER_END")
                                         .Str());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.header.source_name, "AB");
    EXPECT_EQ(r.header.ibeam, 2);
}

// 1048576 bytes (2^20) is the largest token accepted; a 0-byte token is accepted too and still
// sets the flag.
TEST(SigprocHeaderParser, TokensUpToOneMebibyteAreRead) {
    const std::string longName(1048576, 'x');
    const ParseResult longOk = ParseBytes(
        SigprocBytes(EssentialHeader(8, 16)).Text("source_name", longName).Token("HEADER_END").Str());
    ASSERT_TRUE(longOk.ok) << longOk.error;
    EXPECT_EQ(longOk.header.source_name.size(), longName.size());

    const ParseResult empty =
        ParseBytes(SigprocBytes(EssentialHeader(8, 16)).Text("source_name", "").Token("HEADER_END").Str());
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.header.source_name, "");
    EXPECT_TRUE(empty.header.has_source_name);

    // All 1048577 promised bytes are present, so the failure comes from the size limit and not
    // from a cut stream.
    const ParseResult tooLong = ParseBytes(SigprocBytes(EssentialHeader(8, 16))
                                               .Token("source_name")
                                               .Length(1048577)
                                               .Bytes(longName + "x")
                                               .Str());
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.error, "Cannot read string value for keyword: source_name");
}

/*
 * Parses a SIGPROC header as a series of length-prefixed tokens. After a leading "HEADER_START",
 * each keyword is looked up in a fixed table that says how its value is encoded: a 32-bit integer,
 * one byte, a 64-bit double or another length-prefixed string. The value is read in host byte
 * order and routed through per-type member-pointer tables into TSigprocHeader. The loop stops at
 * "HEADER_END", the stream position there becomes HeaderSize, and the fields needed to locate and
 * decode samples are then checked. Every failure goes through Fail, which records the message that
 * LastError returns.
 */
#include "filterbank/Sigprocheaderparser.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

// Values are read raw into host integers and doubles with no byte swapping, so a big-endian build
// would misread every number; this assert stops such a build.
static_assert(std::endian::native == std::endian::little, "SIGPROC files are little-endian, as is this host");

namespace {

// A keyword or string value longer than this is taken as a broken file, not read.
constexpr std::int32_t kMaxTokenBytes = 1048576;

// One row of the keyword table: the keyword text and how its value is encoded in the file.
struct TKeywordEntry {
    std::string_view keyword;
    TSigprocHeaderParser::TKeywordClass keywordClass;
};

using C = TSigprocHeaderParser::TKeywordClass;
// A keyword missing from this table makes Parse fail, because without its class the parser cannot
// know how many value bytes follow it.
constexpr TKeywordEntry kKeywords[] = {
    {"rawdatafile", C::String},  {"source_name", C::String}, {"machine_id", C::Int32},
    {"telescope_id", C::Int32},  {"data_type", C::Int32},    {"barycentric", C::Int32},
    {"pulsarcentric", C::Int32}, {"nbits", C::Int32},        {"nchans", C::Int32},
    {"nifs", C::Int32},          {"nbeams", C::Int32},       {"ibeam", C::Int32},
    {"nbins", C::Int32},         {"nsamples", C::Int32},     {"npuls", C::Int32},
    {"signed", C::Byte},         {"tstart", C::Float64},     {"tsamp", C::Float64},
    {"fch1", C::Float64},        {"foff", C::Float64},       {"src_raj", C::Float64},
    {"src_dej", C::Float64},     {"az_start", C::Float64},   {"za_start", C::Float64},
    {"refdm", C::Float64},       {"period", C::Float64},
};

// False on a null stream or on a short read at end of file or on error; some bytes may already
// have been written into data.
bool ReadExactly(std::FILE* file, void* data, std::size_t size) {
    return file && std::fread(data, 1, size, file) == size;
}

} // namespace

bool TSigprocHeaderParser::Fail(const std::string& message) {
    lastError_ = message;
    return false;
}

// Linear search over the table; for example "nbits" yields Int32, while "HEADER_START" and
// "HEADER_END" yield None because they are not listed.
TSigprocHeaderParser::TKeywordClass TSigprocHeaderParser::ClassifyKeyword(const std::string& keyword) {
    for (const TKeywordEntry& entry : kKeywords)
        if (entry.keyword == keyword)
            return entry.keywordClass;
    return TKeywordClass::None;
}

// A token is a 32-bit length followed by that many bytes, with no terminator in the file. A
// negative length or one over 1 MiB fails before any allocation, and a zero length gives an empty
// token and reads nothing more.
bool TSigprocHeaderParser::ReadToken(std::FILE* file, std::string& token) {
    token.clear();
    std::int32_t length = 0;
    if (!ReadExactly(file, &length, sizeof length))
        return false;
    if (length < 0 || length > kMaxTokenBytes)
        return false;
    if (length == 0)
        return true;
    // The extra byte holds the terminator that strlen relies on below; nothrow new turns a failed
    // allocation into a plain false.
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
    if (!text)
        return false;
    if (!ReadExactly(file, text.get(), static_cast<std::size_t>(length)))
        return false;
    text[static_cast<std::size_t>(length)] = '\0';
    // A zero byte ends the text early; the whole length has still been consumed.
    token.assign(text.get(), std::strlen(text.get()));
    return true;
}

bool TSigprocHeaderParser::ReadInt32(std::FILE* file, std::int32_t& value) {
    return ReadExactly(file, &value, sizeof value);
}

bool TSigprocHeaderParser::ReadFloat64(std::FILE* file, double& value) {
    return ReadExactly(file, &value, sizeof value);
}

// Only the two string keywords of the table are stored; any other keyword passed here is ignored.
void TSigprocHeaderParser::StoreString(TSigprocHeader& header, const std::string& keyword,
                                       const std::string& value) {
    if (keyword == "rawdatafile") {
        header.rawdatafile = value;
        header.has_rawdatafile = true;
    } else if (keyword == "source_name") {
        header.source_name = value;
        header.has_source_name = true;
    }
}

namespace {

// Links a keyword to the header member that holds its value and, where one exists, the flag
// recording that it was read.
template <typename TValue> struct TFieldEntry {
    std::string_view keyword;
    TValue TSigprocHeader::*field;
    bool TSigprocHeader::*present; // nullptr: kept without a presence flag
};

// Stores the value in the first entry whose keyword matches and sets its flag; a keyword absent
// from fields is dropped. When a keyword appears twice in a file, the later value wins.
template <typename TValue, std::size_t N>
void StoreInto(const TFieldEntry<TValue> (&fields)[N], TSigprocHeader& header, const std::string& keyword,
               TValue value) {
    for (const TFieldEntry<TValue>& f : fields) {
        if (f.keyword != keyword)
            continue;
        header.*f.field = value;
        if (f.present)
            header.*f.present = true;
        return;
    }
}

// "signed" is read as one byte but stored through this integer table, so a negative byte stays
// negative when widened to 32 bits.
constexpr TFieldEntry<std::int32_t> kIntFields[] = {
    {"machine_id", &TSigprocHeader::machine_id, &TSigprocHeader::has_machine_id},
    {"telescope_id", &TSigprocHeader::telescope_id, &TSigprocHeader::has_telescope_id},
    {"data_type", &TSigprocHeader::data_type, &TSigprocHeader::has_data_type},
    {"barycentric", &TSigprocHeader::barycentric, nullptr},
    {"pulsarcentric", &TSigprocHeader::pulsarcentric, nullptr},
    {"nbits", &TSigprocHeader::nbits, &TSigprocHeader::has_nbits},
    {"nchans", &TSigprocHeader::nchans, &TSigprocHeader::has_nchans},
    {"nifs", &TSigprocHeader::nifs, &TSigprocHeader::has_nifs},
    {"nbeams", &TSigprocHeader::nbeams, &TSigprocHeader::has_nbeams},
    {"ibeam", &TSigprocHeader::ibeam, &TSigprocHeader::has_ibeam},
    {"nbins", &TSigprocHeader::nbins, nullptr},
    {"nsamples", &TSigprocHeader::nsamples, nullptr},
    {"npuls", &TSigprocHeader::npuls, nullptr},
    {"signed", &TSigprocHeader::signed_, &TSigprocHeader::has_signed},
};

constexpr TFieldEntry<double> kDoubleFields[] = {
    {"tstart", &TSigprocHeader::tstart, &TSigprocHeader::has_tstart},
    {"tsamp", &TSigprocHeader::tsamp, &TSigprocHeader::has_tsamp},
    {"fch1", &TSigprocHeader::fch1, &TSigprocHeader::has_fch1},
    {"foff", &TSigprocHeader::foff, &TSigprocHeader::has_foff},
    {"src_raj", &TSigprocHeader::src_raj, nullptr},
    {"src_dej", &TSigprocHeader::src_dej, nullptr},
    {"az_start", &TSigprocHeader::az_start, nullptr},
    {"za_start", &TSigprocHeader::za_start, nullptr},
    {"refdm", &TSigprocHeader::refdm, nullptr},
    {"period", &TSigprocHeader::period, nullptr},
};

} // namespace

void TSigprocHeaderParser::StoreInt(TSigprocHeader& header, const std::string& keyword, std::int32_t value) {
    StoreInto(kIntFields, header, keyword, value);
}

void TSigprocHeaderParser::StoreDouble(TSigprocHeader& header, const std::string& keyword, double value) {
    StoreInto(kDoubleFields, header, keyword, value);
}

bool TSigprocHeaderParser::Parse(std::FILE* file, TSigprocHeader& header) {
    lastError_.clear();
    // Resetting first makes every has_ flag start false, so the checks at the end see only what
    // this file set.
    header = TSigprocHeader{};
    if (!file)
        return Fail("Invalid file handle.");
    // A stream that cannot seek is read from where it stands; its size check below then fails.
    (void)fseeko(file, 0, SEEK_SET);

    std::string token;
    if (!ReadToken(file, token))
        return Fail("Cannot read first SIGPROC keyword.");
    if (token != "HEADER_START")
        return Fail("HEADER_START not found.");

    // Keywords may come in any order; each pass reads one keyword and then its value.
    for (;;) {
        std::string keyword;
        if (!ReadToken(file, keyword))
            return Fail("Unexpected end of file while reading SIGPROC header.");
        if (keyword == "HEADER_END")
            break;
        switch (ClassifyKeyword(keyword)) {
        case TKeywordClass::None:
            return Fail("Unsupported SIGPROC keyword: " + keyword);
        case TKeywordClass::Int32: {
            std::int32_t value = 0;
            if (!ReadInt32(file, value))
                return Fail("Cannot read integer value for keyword: " + keyword);
            StoreInt(header, keyword, value);
            break;
        }
        // The value of "signed" is a single signed byte on disk, not four.
        case TKeywordClass::Byte: {
            std::int8_t value = 0;
            if (!ReadExactly(file, &value, sizeof value))
                return Fail("Cannot read integer value for keyword: " + keyword);
            StoreInt(header, keyword, value);
            break;
        }
        case TKeywordClass::Float64: {
            double value = 0.0;
            if (!ReadFloat64(file, value))
                return Fail("Cannot read double value for keyword: " + keyword);
            StoreDouble(header, keyword, value);
            break;
        }
        case TKeywordClass::String: {
            std::string value;
            if (!ReadToken(file, value))
                return Fail("Cannot read string value for keyword: " + keyword);
            StoreString(header, keyword, value);
            break;
        }
        }
    }

    // Right after "HEADER_END" the position is the first data byte; the leading "HEADER_START"
    // token alone takes 4 + 12 = 16 bytes.
    const off_t position = ftello(file);
    if (position < 0)
        return Fail("Cannot determine SIGPROC header size.");
    header.HeaderSize = static_cast<std::uint64_t>(position);

    // Only presence is required for fch1 and foff, so any value passes, including zero or a
    // negative foff.
    if (!header.has_nbits || !header.has_nchans || !header.has_nifs || !header.has_tsamp ||
        !header.has_fch1 || !header.has_foff)
        return Fail("One or more essential SIGPROC filterbank fields are missing.");
    if (header.nbits <= 0)
        return Fail("nbits must be positive.");
    if (header.nchans <= 0)
        return Fail("nchans must be positive.");
    if (header.nifs <= 0)
        return Fail("nifs must be positive.");
    // The negated comparison also rejects NaN, which fails every ordered comparison.
    if (!(header.tsamp > 0.0))
        return Fail("tsamp must be positive.");
    return true;
}

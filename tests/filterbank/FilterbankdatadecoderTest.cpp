/*
 * Exercises TFilterbankDataDecoder::Decode, which turns packed raw bytes into floats under a
 * layout of sample width in bits, encoding and bit order. It returns false with a LastError
 * message on refused input and empty LastError on success. PackedByteCount gives the raw bytes a
 * sample count needs. Output buffers hold one extra −99 sentinel to prove nothing is written past
 * the requested count.
 */
#include "filterbank/Filterbankdatadecoder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

constexpr int kMsbFirst = kBitOrderMostSignificantFirst;
constexpr int kLsbFirst = kBitOrderLeastSignificantFirst;

// One input in raw bytes, its layout as {bits, encoding, bit order} and the floats it must
// produce.
struct DecodeCase {
    const char* label;
    std::vector<std::uint8_t> raw;
    TFilterbankSampleLayout layout;
    std::vector<float> expected;
};

} // namespace

TEST(FilterbankDataDecoder, DecodesEveryWidthEncodingAndBitOrder) {
    // 0xB4 = 1011 0100 reads 1,0,1,1,0,1,0,0 high bit first and reversed low bit first. 0xE4 = 11
    // 10 01 00 gives 3,2,1,0 or 0,1,2,3. For 0x7A the nibbles read 7,10 high first or 10,7 low
    // first. Bit order 7 reads like the low-bit-first case. Widths of 8 and 16 bits take a float
    // encoding as unsigned, and 16-bit words are little-endian: 0x34,0x12 is 0x1234 = 4660.
    // Decoding fewer samples than the bytes hold is allowed.
    const DecodeCase cases[] = {
        {"1-bit msb", {0xB4}, {1, kEncodingUnsigned, kMsbFirst}, {1, 0, 1, 1, 0, 1, 0, 0}},
        {"1-bit lsb", {0xB4}, {1, kEncodingUnsigned, kLsbFirst}, {0, 0, 1, 0, 1, 1, 0, 1}},
        {"1-bit any encoding", {0x01}, {1, kEncodingSigned, 7}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"2-bit msb", {0xE4}, {2, kEncodingUnsigned, kMsbFirst}, {3, 2, 1, 0}},
        {"2-bit lsb", {0xE4}, {2, kEncodingUnsigned, kLsbFirst}, {0, 1, 2, 3}},
        {"2-bit lsb two bytes", {0xE4, 0x1B}, {2, kEncodingUnsigned, kLsbFirst}, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"2-bit part of a byte", {0xE4}, {2, kEncodingFloat, kLsbFirst}, {0, 1, 2}},
        {"4-bit msb", {0x7A, 0xF0}, {4, kEncodingUnsigned, kMsbFirst}, {7, 10, 15, 0}},
        {"4-bit lsb", {0x7A, 0xF0}, {4, kEncodingUnsigned, kLsbFirst}, {10, 7, 0, 15}},
        {"8-bit unsigned", {0x00, 0x7F, 0x80, 0xFF}, {8, kEncodingUnsigned, 0}, {0, 127, 128, 255}},
        {"8-bit float encoding reads unsigned", {0x80, 0xFF}, {8, kEncodingFloat, 0}, {128, 255}},
        {"8-bit signed", {0x00, 0x7F, 0x80, 0xFF}, {8, kEncodingSigned, 0}, {0, 127, -128, -1}},
        {"16-bit unsigned",
         {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80},
         {16, kEncodingUnsigned, 0},
         {4660, 65535, 32768}},
        {"16-bit float encoding reads unsigned", {0xFF, 0xFF}, {16, kEncodingFloat, 0}, {65535}},
        {"16-bit signed", {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80}, {16, kEncodingSigned, 0}, {4660, -1, -32768}},
        {"32-bit float",
         {0x00, 0x00, 0xC0, 0xBF, 0x00, 0x00, 0x80, 0x3F},
         {32, kEncodingFloat, 0},
         {-1.5f, 1.0f}},
    };
    TFilterbankDataDecoder decoder;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // One slot more than needed, prefilled with −99, to catch a write past the count.
        std::vector<float> out(c.expected.size() + 1, -99.0f);
        ASSERT_TRUE(decoder.Decode(c.raw.data(), c.raw.size(), out.data(), c.expected.size(), c.layout))
            << decoder.LastError();
        EXPECT_EQ(decoder.LastError(), "");
        EXPECT_EQ(std::vector<float>(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), -99.0f); // nothing written past n
    }
}

TEST(FilterbankDataDecoder, Float32IsCopiedBitForBit) {
    // A NaN with payload, −infinity, −0 and the smallest denormal, whose bits must survive
    // unchanged; the default layout decodes them as Float32.
    const std::uint32_t patterns[] = {0x7FC12345u, 0xFF800000u, 0x80000000u, 0x00000001u};
    std::uint8_t raw[sizeof patterns];
    std::memcpy(raw, patterns, sizeof patterns);
    float out[4];
    TFilterbankDataDecoder decoder;
    ASSERT_TRUE(decoder.Decode(raw, sizeof raw, out, 4, TFilterbankSampleLayout{}));
    EXPECT_EQ(std::memcmp(out, patterns, sizeof patterns), 0);
}

TEST(FilterbankDataDecoder, ShortRawDataIsRefusedPerWidth) {
    struct Case {
        TFilterbankSampleLayout layout;
        std::uint64_t samples;
        std::uint64_t rawBytes; // one less than needed
        const char* message;
    };
    // Each byte count is one short: 9 one-bit samples need 2 bytes, 5 two-bit 2, 3 four-bit 2, 4
    // eight-bit 4, 2 sixteen-bit 4, and 2 Float32 8.
    const Case cases[] = {
        {{1, kEncodingUnsigned, 0}, 9, 1, "Insufficient raw data for 1-bit decoding."},
        {{2, kEncodingUnsigned, 1}, 5, 1, "Insufficient raw data for 2-bit decoding."},
        {{4, kEncodingUnsigned, 0}, 3, 1, "Insufficient raw data for 4-bit decoding."},
        {{8, kEncodingUnsigned, 0}, 4, 3, "Insufficient raw data for unsigned 8-bit decoding."},
        {{8, kEncodingSigned, 0}, 4, 3, "Insufficient raw data for signed 8-bit decoding."},
        {{16, kEncodingFloat, 0}, 2, 3, "Insufficient raw data for unsigned 16-bit decoding."},
        {{16, kEncodingSigned, 0}, 2, 3, "Insufficient raw data for signed 16-bit decoding."},
        {{32, kEncodingFloat, 0}, 2, 7, "Insufficient raw data for Float32 decoding."},
    };
    std::vector<std::uint8_t> raw(16, 0xAA);
    std::vector<float> out(16, -99.0f);
    TFilterbankDataDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        out.assign(out.size(), -99.0f);
        EXPECT_FALSE(decoder.Decode(raw.data(), c.rawBytes, out.data(), c.samples, c.layout));
        EXPECT_EQ(decoder.LastError(), c.message);
        // A refused call writes no output.
        EXPECT_EQ(out[0], -99.0f);
        // One more byte succeeds, so each limit is exact.
        EXPECT_TRUE(decoder.Decode(raw.data(), c.rawBytes + 1, out.data(), c.samples, c.layout));
    }
}

TEST(FilterbankDataDecoder, HugeSampleCountsDoNotWrapTheSizeCheck) {
    std::uint8_t raw[8] = {};
    float out[2];
    TFilterbankDataDecoder decoder;
    const std::uint64_t huge = std::uint64_t{1} << 62; // x 4 bytes wraps to 0 in 64 bits
    EXPECT_FALSE(decoder.Decode(raw, sizeof raw, out, huge, {32, kEncodingFloat, 0}));
    EXPECT_EQ(decoder.LastError(), "Insufficient raw data for Float32 decoding.");
    // max samples times 2 bytes also wraps, yet the call is refused; the message names the layout
    // as signed 16-bit.
    EXPECT_FALSE(decoder.Decode(raw, sizeof raw, out, std::numeric_limits<std::uint64_t>::max(), {16, 1, 0}));
    EXPECT_EQ(decoder.LastError(), "Insufficient raw data for signed 16-bit decoding.");
}

TEST(FilterbankDataDecoder, RefusesUnknownLayoutsAndMissingBuffers) {
    struct Case {
        TFilterbankSampleLayout layout;
        bool rawPresent;
        bool outPresent;
        std::uint64_t samples;
        const char* message;
    };
    // Float32 is the only 32-bit encoding, widths 0, 3 and 64 are refused, and encodings 5 and −1
    // are refused at any width. A null pointer or a zero count is reported even with an accepted
    // layout.
    const Case cases[] = {
        {{64, kEncodingFloat, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{3, kEncodingUnsigned, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{0, kEncodingUnsigned, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{32, kEncodingUnsigned, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{32, kEncodingSigned, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{8, 5, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{16, -1, 0}, true, true, 1, "Unsupported filterbank sample encoding."},
        {{8, kEncodingUnsigned, 0}, false, true, 1, "Raw data pointer is NULL."},
        {{8, kEncodingUnsigned, 0}, true, false, 1, "Output pointer is NULL."},
        {{8, kEncodingUnsigned, 0}, true, true, 0, "Output sample count is zero."},
    };
    std::uint8_t raw[8] = {};
    float out[8];
    TFilterbankDataDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(decoder.Decode(c.rawPresent ? raw : nullptr, sizeof raw, c.outPresent ? out : nullptr,
                                    c.samples, c.layout));
        EXPECT_EQ(decoder.LastError(), c.message);
    }
}

TEST(FilterbankDataDecoder, PackedByteCountRoundsUp) {
    struct Case {
        std::uint64_t samples;
        int bits;
        std::uint64_t bytes;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Bytes are samples·bits/8 rounded up, 0 for zero samples or width below 1. When samples·bits
    // exceeds 64 bits the result is max, as for max·2 and 2^63·4, while max·1 still gives the
    // exact max/8+1.
    const Case cases[] = {
        {0, 2, 0},
        {5, 0, 0},
        {5, -1, 0},
        {1, 1, 1},
        {8, 1, 1},
        {9, 1, 2},
        {3, 2, 1},
        {5, 2, 2},
        {832, 1, 104},
        {832, 4, 416},
        {3, 8, 3},
        {3, 16, 6},
        {3, 32, 12},
        {1, 64, 8},
        {max, 1, max / 8 + 1},
        {max, 2, max},
        {max / 2 + 1, 4, max},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackedByteCount(c.samples, c.bits), c.bytes) << c.samples << " x " << c.bits;
}

// Every byte value at every place of runs longer and shorter than the vector lanes and their rounds,
// signed and unsigned: each sample is its exact value, nothing is written past the count.
TEST(FilterbankDataDecoder, EightBitRunsOfEveryLengthDecodeExactly) {
    std::vector<std::uint8_t> raw(300);
    // 7 is odd, so i*7+3 modulo 256 takes every byte value once over any 256 consecutive i.
    // Offsets 0, 1 and 13 start reads at different alignments, and 13+260 stays within the 300
    // bytes.
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
    TFilterbankDataDecoder decoder;
    for (const int encoding : {kEncodingUnsigned, kEncodingSigned})
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{13}})
            for (std::size_t n = 1; n <= 260; ++n) {
                SCOPED_TRACE(testing::Message()
                             << "encoding " << encoding << ", offset " << offset << ", n " << n);
                std::vector<float> out(n + 1, -99.0f);
                ASSERT_TRUE(decoder.Decode(raw.data() + offset, n, out.data(), n, {8, encoding, 0}));
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint8_t byte = raw[offset + k];
                    const float expected = encoding == kEncodingSigned
                                               ? static_cast<float>(byte < 128 ? byte : byte - 256)
                                               : static_cast<float>(byte);
                    // Signed bytes from 128 up map to byte−256, so 0xFF must come out as −1.
                    ASSERT_EQ(out[k], expected) << k;
                }
                ASSERT_EQ(out[n], -99.0f);
            }
}

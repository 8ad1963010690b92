/*
 * Converts raw filterbank sample bytes to float32 values. Decode checks its pointers and sample
 * count, then dispatches on the sample width: packed 1-, 2- and 4-bit samples are unpacked after a
 * byte-count check, 8- and 16-bit integers go through DecodeInteger, which picks signed or
 * unsigned from the encoding, and 32-bit data is accepted only as float and copied. Required byte
 * counts use saturating products, so an overflowing request fails the size check instead of
 * wrapping. Each failure stores its sentence through Fail, and Decode clears the previous one on
 * entry.
 */
#include "filterbank/Filterbankdatadecoder.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Words and floats are memcpy'd straight into native types, which yields the file's values only on
// a little-endian host.
static_assert(std::endian::native == std::endian::little, "SIGPROC files are little-endian, as is this host");

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// An overflowing product returns UINT64_MAX, which any smaller rawBytes stays below, so the
// caller's size test fails.
std::uint64_t TimesSaturated(std::uint64_t count, std::uint64_t factor) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(count, factor, &product) ? kSaturated : product;
}

// Packed samples of `bits` (1, 2 or 4) bits; `lowFirst` takes the first sample from the low bits.
void DecodePacked(const std::uint8_t* raw, float* out, std::uint64_t n, int bits, bool lowFirst) {
    // Example: 2 bits give 4 samples per byte and a mask of 3.
    const unsigned perByte = 8u / static_cast<unsigned>(bits);
    const unsigned mask = (1u << bits) - 1u;
    const std::uint64_t wholeBytes = n / perByte;
    for (std::uint64_t b = 0; b < wholeBytes; ++b) {
        const unsigned byte = raw[b];
        for (unsigned p = 0; p < perByte; ++p) {
            // For byte 0xE4 (bits 11 10 01 00) at 2 bits, low-first uses shifts 0, 2, 4, 6 and
            // yields 0, 1, 2, 3; high-first uses shifts 6, 4, 2, 0 and yields 3, 2, 1, 0.
            const unsigned shift = lowFirst ? p * bits : 8u - bits - p * bits;
            *out++ = static_cast<float>((byte >> shift) & mask);
        }
    }
    // The samples left over come from one more, partial byte: 5 samples at 2 bits read their fifth
    // from raw[1], within the 2 bytes PackedByteCount requires.
    const unsigned rest = static_cast<unsigned>(n % perByte);
    for (unsigned p = 0; p < rest; ++p) {
        const unsigned shift = lowFirst ? p * bits : 8u - bits - p * bits;
        *out++ = static_cast<float>((raw[wholeBytes] >> shift) & mask);
    }
}

template <typename TSample> void DecodeWords(const std::uint8_t* raw, float* out, std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) {
        TSample sample;
        // memcpy reads each word without needing the buffer to be aligned for TSample.
        std::memcpy(&sample, raw + k * sizeof(TSample), sizeof(TSample));
        out[k] = static_cast<float>(sample);
    }
}

#if defined(__x86_64__)
// Bytes to floats eight lanes at a time, 32 bytes per round; every byte value is an exact float, so the
// lanes give the same values as the plain loop. The rest goes through it.
template <bool isSigned>
__attribute__((target("avx2"))) void DecodeBytesWide(const std::uint8_t* raw, float* out, std::uint64_t n) {
    std::uint64_t k = 0;
    for (; k + 32 <= n; k += 32)
        for (int part = 0; part < 4; ++part) {
            // Each of the four parts loads 8 bytes and widens them, sign- or zero-extended, to 8
            // int32 lanes, then converts them to floats. Example: 70 bytes run two rounds covering
            // 64 bytes and leave 6 to DecodeWords.
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + k + 8 * part));
            const __m256i lanes = isSigned ? _mm256_cvtepi8_epi32(eight) : _mm256_cvtepu8_epi32(eight);
            _mm256_storeu_ps(out + k + 8 * part, _mm256_cvtepi32_ps(lanes));
        }
    DecodeWords<std::conditional_t<isSigned, std::int8_t, std::uint8_t>>(raw + k, out + k, n - k);
}
#endif

// The 8-bit samples of the inspection tools' files: the widest lanes the processor has.
template <bool isSigned> void DecodeBytes(const std::uint8_t* raw, float* out, std::uint64_t n) {
#if defined(__x86_64__)
    // The target attribute lets the wide function compile without AVX2 enabled for the whole
    // build, so it may only run after this runtime check.
    if (__builtin_cpu_supports("avx2")) {
        DecodeBytesWide<isSigned>(raw, out, n);
        return;
    }
#endif
    DecodeWords<std::conditional_t<isSigned, std::int8_t, std::uint8_t>>(raw, out, n);
}

} // namespace

std::uint64_t PackedByteCount(std::uint64_t samples, int bits) {
    if (samples == 0 || bits <= 0)
        return 0;
    std::uint64_t totalBits = 0;
    if (__builtin_mul_overflow(samples, static_cast<std::uint64_t>(bits), &totalBits))
        return kSaturated;
    // Rounds up: 3 samples of 4 bits are 12 bits, so 2 bytes.
    return totalBits / 8 + (totalBits % 8 != 0 ? 1 : 0);
}

bool IsDecodableSampleWidth(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

bool TFilterbankDataDecoder::Fail(const char* message) {
    lastError_ = message;
    return false;
}

template <typename TSigned, typename TUnsigned>
bool TFilterbankDataDecoder::DecodeInteger(const std::uint8_t* raw, std::uint64_t rawBytes, float* out,
                                           std::uint64_t n, int encoding, const char* shortSigned,
                                           const char* shortUnsigned) {
    // A float encoding on an integer width reads as unsigned, as files without "signed" do.
    const bool isSigned = encoding == kEncodingSigned;
    // Signed, unsigned and float encodings pass; any other value fails before anything is read.
    if (!isSigned && encoding != kEncodingUnsigned && encoding != kEncodingFloat)
        return Fail("Unsupported filterbank sample encoding.");
    // Needs n × width bytes; for example, 100 samples of 16 bits need 200.
    if (rawBytes < TimesSaturated(n, sizeof(TSigned)))
        return Fail(isSigned ? shortSigned : shortUnsigned);
    if constexpr (sizeof(TSigned) == 1) {
        if (isSigned)
            DecodeBytes<true>(raw, out, n);
        else
            DecodeBytes<false>(raw, out, n);
    } else if (isSigned) {
        DecodeWords<TSigned>(raw, out, n);
    } else {
        DecodeWords<TUnsigned>(raw, out, n);
    }
    return true;
}

bool TFilterbankDataDecoder::Decode(const std::uint8_t* raw, std::uint64_t rawBytes, float* out,
                                    std::uint64_t n, const TFilterbankSampleLayout& layout) {
    lastError_.clear();
    if (!raw)
        return Fail("Raw data pointer is NULL.");
    if (!out)
        return Fail("Output pointer is NULL.");
    if (n == 0)
        return Fail("Output sample count is zero.");

    // Only 0 means most significant first; every other value reads the low bits first.
    const bool lowFirst = layout.BitOrder != kBitOrderMostSignificantFirst;
    switch (layout.BitsPerSample) {
    case 1:
    case 2:
    case 4: {
        if (rawBytes < PackedByteCount(n, layout.BitsPerSample)) {
            // Indexed by the width itself; this case handles only 1, 2 and 4, so only those
            // entries are reached.
            static const char* const kShort[] = {nullptr, "Insufficient raw data for 1-bit decoding.",
                                                 "Insufficient raw data for 2-bit decoding.", nullptr,
                                                 "Insufficient raw data for 4-bit decoding."};
            return Fail(kShort[layout.BitsPerSample]);
        }
        DecodePacked(raw, out, n, layout.BitsPerSample, lowFirst);
        return true;
    }
    case 8:
        return DecodeInteger<std::int8_t, std::uint8_t>(raw, rawBytes, out, n, layout.Encoding,
                                                        "Insufficient raw data for signed 8-bit decoding.",
                                                        "Insufficient raw data for unsigned 8-bit decoding.");
    case 16:
        return DecodeInteger<std::int16_t, std::uint16_t>(
            raw, rawBytes, out, n, layout.Encoding, "Insufficient raw data for signed 16-bit decoding.",
            "Insufficient raw data for unsigned 16-bit decoding.");
    case 32:
        // A 32-bit integer encoding falls through to the unsupported failure below.
        if (layout.Encoding == kEncodingFloat) {
            if (rawBytes < TimesSaturated(n, 4))
                return Fail("Insufficient raw data for Float32 decoding.");
            // Passing the check above means n × 4 is at most rawBytes, so the copy stays inside
            // the raw buffer.
            std::memcpy(out, raw, n * sizeof(float));
            return true;
        }
        break;
    default:
        break;
    }
    return Fail("Unsupported filterbank sample encoding.");
}

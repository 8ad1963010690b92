// Turns the raw sample bytes of a filterbank spectrum into float32 values: packed 1/2/4-bit, 8- and
// 16-bit integers (signed or not) and float32. Used by TFilterbankReader.
#pragma once

#include <cstdint>
#include <string>

enum TFilterbankEncoding : int {
    kEncodingUnsigned = 0,
    kEncodingSigned = 1,
    kEncodingFloat = 2,
};

enum TFilterbankBitOrder : int {
    kBitOrderMostSignificantFirst = 0,
    kBitOrderLeastSignificantFirst = 1, // SIGPROC's packing: the first sample in the low bits
};

struct TFilterbankSampleLayout {
    int BitsPerSample = 32; // 1, 2, 4, 8, 16 or 32; others are refused when decoding
    int Encoding = kEncodingFloat;
    int BitOrder = kBitOrderMostSignificantFirst; // packed samples only; nonzero = least significant first
};

// ceil(samples x bits / 8); 0 when samples is 0 or bits <= 0; saturates at UINT64_MAX.
std::uint64_t PackedByteCount(std::uint64_t samples, int bits);

// The sample widths the decoder reads: 1, 2, 4, 8, 16 and 32 bits.
bool IsDecodableSampleWidth(int bits);

class TFilterbankDataDecoder {
public:
    // Writes `sampleCount` floats to `out`. Integer samples become their exact values, no scaling.
    bool Decode(const std::uint8_t* raw, std::uint64_t rawBytes, float* out, std::uint64_t sampleCount,
                const TFilterbankSampleLayout& layout);
    const std::string& LastError() const { return lastError_; }

private:
    bool Fail(const char* message);
    template <typename TSigned, typename TUnsigned>
    bool DecodeInteger(const std::uint8_t* raw, std::uint64_t rawBytes, float* out, std::uint64_t n,
                       int encoding, const char* shortSigned, const char* shortUnsigned);

    std::string lastError_;
};

// Fixtures of the time-series tests: small filterbank files written from values made in the test, a
// progress recorder, and the reference dedisperser, a direct per-channel shift-and-interpolate written
// from the definition (no ring, no grouping) that the pass must match bit for bit.
#pragma once

#include "minipresto/AnalysisProgress.h"
#include "minipresto/DedispersionKernel.h"
#include "minipresto/SigprocHeader.h"
#include "tests/filterbank/SigprocBytes.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace tessoral_test {

class ProgressRecorder : public AnalysisProgress {
public:
    void SetPosition(int perMille) override { positions.push_back(perMille); }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void ProcessMessages() override { ++pumps; }

    std::vector<int> positions;
    std::vector<std::string> statuses;
    int pumps = 0;
};

inline TMPSigprocHeader FilterbankGeometry(std::int32_t nbits, std::int32_t nchans, double tsamp, double fch1,
                                           double foff) {
    TMPSigprocHeader header;
    header.nbits = nbits;
    header.nchans = nchans;
    header.nifs = 1;
    header.tsamp = tsamp;
    header.fch1 = fch1;
    header.foff = foff;
    return header;
}

// Writes a SIGPROC file of the header's geometry holding `values` (spectrum after spectrum; for 2-bit
// files whole numbers 0 to 3, first sample in the least significant bits). Returns the header size.
inline std::int64_t WriteFilterbank(const std::string& path, const TMPSigprocHeader& header,
                                    const std::vector<float>& values) {
    SigprocBytes bytes;
    bytes.Token("HEADER_START")
        .Text("source_name", "TEST")
        .Int("nbits", header.nbits)
        .Int("nchans", header.nchans)
        .Int("nifs", header.nifs)
        .Double("tsamp", header.tsamp)
        .Double("fch1", header.fch1)
        .Double("foff", header.foff)
        .Double("tstart", 60000.0)
        .Token("HEADER_END");
    const auto headerSize = static_cast<std::int64_t>(bytes.Size());
    if (header.nbits == 32) {
        bytes.Raw(values.data(), values.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < values.size(); i += 4) {
            std::uint8_t packed = 0;
            for (std::size_t j = 0; j < 4 && i + j < values.size(); ++j)
                packed |= static_cast<std::uint8_t>(static_cast<int>(values[i + j]) << (2 * j));
            bytes.Raw(&packed, 1);
        }
    }
    std::ofstream(path, std::ios::binary)
        .write(bytes.Str().data(), static_cast<std::streamsize>(bytes.Size()));
    return headerSize;
}

struct ReferenceSeries {
    std::vector<float> raw;
    std::vector<std::uint8_t> mask;
};

// Sample s - D of every spectrum s >= D: the mean over channels of the value at the delayed time
// s - delay, interpolated between the spectra on either side; with RFI cleaning only over the
// channels that are neither rejected nor masked, flattened by their level and noise.
inline ReferenceSeries ReferenceDedisperse(const TMPSigprocHeader& h, const std::vector<float>& x, double dm,
                                           const RfiCleaning* rfi = nullptr) {
    const std::int64_t n = static_cast<std::int64_t>(x.size()) / h.nchans;
    double low = h.fch1, maxDelay = 0.0;
    for (int c = 0; c < h.nchans; ++c)
        low = std::min(low, h.fch1 + c * h.foff);
    std::vector<double> delay(h.nchans);
    for (int c = 0; c < h.nchans; ++c) {
        const double f = h.fch1 + c * h.foff;
        delay[c] = std::max(0.0, 4148.808 * dm * (1.0 / (low * low) - 1.0 / (f * f)) / h.tsamp);
        maxDelay = std::max(maxDelay, delay[c]);
    }
    const auto first = static_cast<std::int64_t>(std::ceil(maxDelay));
    ReferenceSeries out;
    for (std::int64_t s = first; s < n; ++s) {
        double sum = 0.0;
        int used = 0;
        for (int c = 0; c < h.nchans; ++c) {
            const auto k = static_cast<std::int64_t>(std::floor(delay[c]));
            const double f = delay[c] - static_cast<double>(k);
            const std::int64_t i0 = s - k, i1 = i0 - 1;
            double a = x[i0 * h.nchans + c], b = i1 >= 0 ? x[i1 * h.nchans + c] : 0.0;
            if (rfi) {
                const auto cell = [&](std::int64_t i) {
                    return rfi->Mask[(i / rfi->BlockSamples) * h.nchans + c];
                };
                if (rfi->Permanent[c] || cell(i0) || (i1 >= 0 && cell(i1)) || !(rfi->ChannelNoise[c] > 1e-20))
                    continue;
                a = (a - rfi->ChannelLevel[c]) / rfi->ChannelNoise[c];
                b = (b - rfi->ChannelLevel[c]) / rfi->ChannelNoise[c];
            }
            const double v = i1 >= 0 ? (1.0 - f) * a + f * b : a;
            if (rfi && !std::isfinite(v))
                continue;
            sum += v;
            ++used;
        }
        const bool neutral = rfi ? used == 0 || used < rfi->MinimumGoodChannels : !std::isfinite(sum);
        out.raw.push_back(neutral ? 0.0f : static_cast<float>(sum / used));
        out.mask.push_back(neutral ? 0 : 1);
    }
    return out;
}

// Deterministic noise: 2-bit samples 0 to 3, or floats around a level that rises with the channel so
// that channels differ. The generator's period is far beyond any fixture, so no two spectra are alike
// and a sample taken from the wrong spectrum shows (the two bits a 32-bit congruential generator gave
// here repeated every 1024 draws, so every spectrum of 1024 two-bit channels came out the same).
inline std::vector<float> NoiseSpectra(std::int64_t spectra, std::int32_t nchans, std::uint32_t seed,
                                       bool twoBit) {
    std::vector<float> values(static_cast<std::size_t>(spectra * nchans));
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t bits = random();
        values[i] = twoBit ? static_cast<float>(bits >> 30)
                           : 10.0f + static_cast<float>(i % static_cast<std::size_t>(nchans)) * 0.25f +
                                 static_cast<float>(bits >> 8) / 16777216.0f;
    }
    return values;
}

} // namespace tessoral_test

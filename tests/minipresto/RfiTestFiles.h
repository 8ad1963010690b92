// Small float32 filterbank files for the RFI tests, written with the program's own filterbank writer,
// and a repeatable noise source of spread 1.
#pragma once

#include "filterbank/Filterbankwriter.h"
#include "minipresto/SigprocHeader.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessoral_test {

// Noise of spread about 1 around a level, the same on every run.
class Noise {
public:
    float Next(double level) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
            sum += (state_ >> 11) * (1.0 / 9007199254740992.0);
        }
        return static_cast<float>(level + (sum - 2.0) * 1.7320508);
    }

private:
    std::uint64_t state_ = 42;
};

// A float32 file of `spectra` spectra of `channels` channels; value(s, c) gives each sample.
struct FloatFile {
    template <typename Value>
    FloatFile(const TempFolder& folder, int channels, std::int64_t spectra, double tsamp, Value value)
        : path(folder.File("rfi.fil")) {
        TFilterbankMetadata metadata;
        metadata.ChannelCount = channels;
        metadata.TsampSeconds = tsamp;
        metadata.CenterFrequencyHz = 1420000000;
        metadata.SampleRateHz = 2000000;
        TFilterbankWriter writer;
        EXPECT_TRUE(writer.Open(path, metadata)) << writer.LastError();
        std::vector<float> spectrum(channels);
        for (std::int64_t s = 0; s < spectra; ++s) {
            for (int c = 0; c < channels; ++c)
                spectrum[c] = value(s, c);
            writer.WriteSpectrum(spectrum);
        }
        EXPECT_TRUE(writer.Close()) << writer.LastError();
        headerSize = static_cast<std::int64_t>(writer.HeaderBytes());
        header.nchans = channels;
        header.nbits = 32;
        header.nifs = 1;
        header.tsamp = tsamp;
        header.fch1 = 1421.0;
        header.foff = -2.0 / channels;
        this->spectra = spectra;
    }
    std::string path;
    TMPSigprocHeader header;
    std::int64_t headerSize = 0;
    std::int64_t spectra = 0;
};

} // namespace tessoral_test

// Small filterbank files for the inspection tests (checker, waterfall, windows), written by the
// program's own writer (float32, one IF, descending frequency) or by hand for other sample widths.
#pragma once

#include "filterbank/Filterbankwriter.h"

#include "tests/filterbank/SigprocBytes.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessoral_test {

using SpectrumValue = std::function<float(std::uint64_t spectrum, std::uint32_t channel)>;

// 1420 MHz centre, 2.048 MHz wide, tsamp = channels / rate.
inline std::string WriteFloatFilterbank(const std::string& path, std::uint32_t channels,
                                        std::uint64_t spectra, const SpectrumValue& value,
                                        const std::string& source = "J0332+5434") {
    TFilterbankMetadata m;
    m.SourceName = source;
    m.CenterFrequencyHz = 1420000000;
    m.SampleRateHz = 2048000;
    m.ChannelCount = channels;
    m.TsampSeconds = static_cast<double>(channels) / m.SampleRateHz;
    m.StartTime = 46000.0;
    TFilterbankWriter writer;
    EXPECT_TRUE(writer.Open(path, m)) << writer.LastError();
    std::vector<float> spectrum(channels);
    for (std::uint64_t s = 0; s < spectra; ++s) {
        for (std::uint32_t c = 0; c < channels; ++c)
            spectrum[c] = value(s, c);
        EXPECT_TRUE(writer.WriteSpectrum(spectrum));
    }
    EXPECT_TRUE(writer.Close()) << writer.LastError();
    return path;
}

// A hand-made header (the caller's fields, then HEADER_END) followed by `data`.
inline std::string WriteRawFilterbank(const std::string& path, SigprocBytes header, const std::string& data) {
    header.Token("HEADER_END").Bytes(data);
    WriteFileBytes(path, header.Str());
    return path;
}

// A hand-made header followed by `dataBytes` zero bytes that take no disk space (a sparse file), for
// headers whose geometry asks for huge spectra.
inline std::string WriteSparseFilterbank(const std::string& path, SigprocBytes header,
                                         std::uint64_t dataBytes) {
    header.Token("HEADER_END");
    WriteFileBytes(path, header.Str());
    std::filesystem::resize_file(path, header.Size() + dataBytes);
    return path;
}

// Raw little-endian float32 samples.
inline std::string FloatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

} // namespace tessoral_test

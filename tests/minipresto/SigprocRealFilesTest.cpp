// The analysis reader on files written by other tools (tests/data/filterbank, see its README).
#include "filterbank/Filterbankdatadecoder.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/SigprocReader.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

// Appends the file name to the data folder that the TESSORAL_TEST_DATA macro gives at build time;
// a wrong name only shows up later, as a failed open.
std::string DataFile(const char* name) {
    return std::string(TESSORAL_TEST_DATA) + "/filterbank/" + name;
}

// Gathers everything ReadSigprocHeader fills in, so each test opens a file in one line and can
// still print the reader's error when ok is false.
struct Opened {
    TMPSigprocHeader header;
    std::int64_t headerSize = 0;
    std::int64_t fileSize = 0;
    std::string error;
    bool ok = false;
};

Opened Open(const std::string& path) {
    Opened o;
    // ok holds the reader's return value, and the header, both sizes and the error come back
    // through the reference arguments.
    o.ok = TMiniPrestoController::ReadSigprocHeader(path, o.header, o.headerSize, o.fileSize, o.error);
    return o;
}

TEST(SigprocRealFiles, TutorialTwoBitFile) {
    const Opened o = Open(DataFile("tutorial.fil"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.headerSize, 244);
    EXPECT_EQ(o.fileSize, 3000564);
    EXPECT_EQ(o.header.nbits, 2);
    EXPECT_EQ(o.header.nchans, 64);
    EXPECT_EQ(o.header.nifs, 1);
    EXPECT_EQ(o.header.tsamp, 0.00032);
    EXPECT_EQ(o.header.fch1, 1510.0);
    EXPECT_EQ(o.header.foff, -1.09);
    EXPECT_EQ(o.header.tstart, 50000.0);
    EXPECT_EQ(o.header.source_name, "P: 250.000000000000 ms, DM: 30.000");
    EXPECT_EQ(o.header.barycentric, -1); // absent
    // Two bits per sample packs four channels into each byte, so 64 channels take 64 / 4 = 16
    // bytes.
    EXPECT_EQ(SigprocBytesPerSpectrum(o.header), 16);
    // (3000564 - 244) / 16 = 3000320 / 16 = 187520 exactly, so this file ends on a whole spectrum.
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(o.header, o.headerSize, o.fileSize), 187520);

    QuickCheckStats stats;
    std::string error;
    ASSERT_TRUE(TMiniPrestoController::ReadFirstSpectrum(DataFile("tutorial.fil"), o.header, o.headerSize,
                                                         stats, error))
        << error;
    EXPECT_EQ(stats.Channels, 64);

    // Every spectrum decodes as the inspection tools' decoder does in its least-significant-first order.
    const std::string bytes = tessoral_test::ReadFileBytes(DataFile("tutorial.fil"));
    // Spectra begin right after the header, at byte offset headerSize.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + o.headerSize;
    // 187520 spectra of 64 channels is 12001280 samples, and values / 4 = 3000320 input bytes,
    // which is the whole data section.
    const std::int64_t values = 187520 * 64;
    std::vector<float> ours(values), theirs(values);
    DecodePacked2Bit(data, values / 4, ours.data(), values);
    TFilterbankDataDecoder decoder;
    TFilterbankSampleLayout layout;
    layout.BitsPerSample = 2;
    layout.Encoding = kEncodingUnsigned;
    layout.BitOrder = kBitOrderLeastSignificantFirst;
    // The layout is set field by field, so the match below shows that both decoders unpack in the
    // same unsigned, least-significant-first order.
    ASSERT_TRUE(decoder.Decode(data, values / 4, theirs.data(), values, layout)) << decoder.LastError();
    EXPECT_EQ(ours, theirs);

    // The quick check's statistics of spectrum 0, computed here from the other decoder's values.
    const std::vector<float> first(theirs.begin(), theirs.begin() + 64);
    // The expected figures divide by 64, not 63, so StdDev is checked as the population deviation,
    // and Rms as the root of the mean square.
    const double mean = std::accumulate(first.begin(), first.end(), 0.0) / 64.0;
    double squares = 0, deviations = 0;
    for (float v : first) {
        squares += double(v) * v;
        deviations += (v - mean) * (v - mean);
    }
    EXPECT_DOUBLE_EQ(stats.Mean, mean);
    EXPECT_DOUBLE_EQ(stats.Rms, std::sqrt(squares / 64.0));
    EXPECT_DOUBLE_EQ(stats.StdDev, std::sqrt(deviations / 64.0));
    EXPECT_EQ(stats.FirstValue, first.front());
    EXPECT_EQ(stats.LastValue, first.back());
    EXPECT_EQ(stats.Minimum, *std::min_element(first.begin(), first.end()));
    EXPECT_EQ(stats.Maximum, *std::max_element(first.begin(), first.end()));
    // max_element returns the first of several equal maxima, so the expected MaximumChannel is the
    // lowest channel that holds the maximum.
    EXPECT_EQ(stats.MaximumChannel, std::max_element(first.begin(), first.end()) - first.begin());
}

TEST(SigprocRealFiles, ParkesEightBitPassesTheHeaderButNotTheFirstSpectrum) {
    const Opened o = Open(DataFile("parkes_8bit_1.fil"));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.headerSize, 351);
    EXPECT_EQ(o.header.nbits, 8);
    EXPECT_EQ(o.header.nchans, 832);
    EXPECT_EQ(o.header.source_name, "J0534+2200");
    EXPECT_EQ(o.header.telescope_id, 4);
    EXPECT_EQ(o.header.src_raj, 53431.9);
    EXPECT_EQ(o.header.signed_, -1);
    // At 8 bits each channel is one byte, so a spectrum here is 832 bytes, and the data section
    // holds 4096 whole spectra.
    EXPECT_EQ(TMiniPrestoController::CompleteSpectrumCount(o.header, o.headerSize, o.fileSize), 4096);
    QuickCheckStats stats;
    std::string error;
    EXPECT_FALSE(TMiniPrestoController::ReadFirstSpectrum(DataFile("parkes_8bit_1.fil"), o.header,
                                                          o.headerSize, stats, error));
    // The message is compared in full, so any change to its wording has to be made here as well.
    EXPECT_EQ(error, "MiniPresto currently supports 32-bit float and packed unsigned 2-bit filterbank data.");
}

TEST(SigprocRealFiles, ParkesTwoBitFirstSpectrum) {
    const Opened o = Open(DataFile("parkes_2bit.fil"));
    ASSERT_TRUE(o.ok) << o.error;
    QuickCheckStats stats;
    std::string error;
    ASSERT_TRUE(TMiniPrestoController::ReadFirstSpectrum(DataFile("parkes_2bit.fil"), o.header, o.headerSize,
                                                         stats, error))
        << error;
    // The data README: spectrum 0 starts 1,2,2,0,... and sums to 1250.
    EXPECT_EQ(stats.Channels, 832);
    EXPECT_EQ(stats.FirstValue, 1.0f);
    // 1250 / 832 is about 1.502, the README's sum spread over every channel.
    EXPECT_DOUBLE_EQ(stats.Mean, 1250.0 / 832.0);
    EXPECT_EQ(stats.Minimum, 0.0f);
    // The README's sequence 1,2,2,0 puts the first zero at index 3, and channels 0 to 2 are not
    // zero.
    EXPECT_EQ(stats.MinimumChannel, 3);
}

} // namespace

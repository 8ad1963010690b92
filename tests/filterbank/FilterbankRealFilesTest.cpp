// Files written by other tools (sigpyproc3's test data: Parkes at 1, 2, 4 and 8 bits, and a simulated
// pulsar), with figures measured independently of this program.
#include "filterbank/Filterbankdatadecoder.h"
#include "filterbank/Filterbankreader.h"

#include "tests/support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// TESSORAL_TEST_DATA is a path macro supplied to the build.
std::string DataFile(const std::string& name) {
    return std::string(TESSORAL_TEST_DATA) + "/filterbank/" + name;
}

// spectrumZeroSum adds up all 832 channels of spectrum 0; fileSum adds up every sample in the
// file.
struct ParkesFile {
    const char* name;
    int nbits;
    double tstart;
    std::vector<float> firstSamples; // spectrum 0, channels 0-7
    double spectrumZeroSum;
    double fileSum;
};

// Four bit depths of one observation, plus a second 8-bit file with a later tstart whose first
// samples are not checked.
const ParkesFile kParkes[] = {
    {"parkes_1bit.fil", 1, 58543.330387241345, {0, 1, 1, 0, 1, 1, 1, 1}, 406, 1707422},
    {"parkes_2bit.fil", 2, 58543.330387241345, {1, 2, 2, 0, 2, 2, 2, 3}, 1250, 5150964},
    {"parkes_4bit.fil", 4, 58543.330387241345, {7, 8, 8, 5, 9, 9, 8, 9}, 6239, 25658391},
    {"parkes_8bit_1.fil", 8, 58543.330387241345, {113, 136, 142, 92, 146, 148, 129, 151}, 106336, 436194585},
    {"parkes_8bit_2.fil", 8, 58543.33041151393, {}, 105855, 436066490},
};

// The same geometry for every Parkes file.
constexpr std::uint32_t kParkesChannels = 832;
constexpr std::uint64_t kParkesSpectra = 4096;

// Every sample of the file, read in blocks.
std::vector<float> ReadAll(TFilterbankReader& reader) {
    // Sized as spectra × samples per spectrum, and filled by a single ReadSpectra call over the
    // whole file.
    std::vector<float> all(reader.SpectrumCount() * reader.SamplesPerSpectrum());
    EXPECT_TRUE(
        reader.ReadSpectra(0, static_cast<std::uint32_t>(reader.SpectrumCount()), all.data(), all.size()))
        << reader.LastError();
    return all;
}

// Summed in double: the samples are small whole numbers, so the totals stay exact and can be
// compared with ==.
double Sum(const std::vector<float>& values) {
    double sum = 0.0;
    for (float v : values)
        sum += v;
    return sum;
}

// Pearson correlation; both vectors must be the same length, since only `a` sets the loop bound.
double Correlation(const std::vector<float>& a, const std::vector<float>& b) {
    const double n = static_cast<double>(a.size());
    const double meanA = Sum(a) / n;
    const double meanB = Sum(b) / n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb);
}

} // namespace

TEST(FilterbankRealFiles, ParkesHeadersGeometryAndSamples) {
    for (const ParkesFile& f : kParkes) {
        SCOPED_TRACE(f.name);
        TFilterbankReader reader;
        ASSERT_TRUE(reader.Open(DataFile(f.name))) << reader.LastError();
        const TFilterbankHeader& h = reader.Header();
        // All five Parkes headers are the same size in bytes.
        EXPECT_EQ(h.HeaderSize, 351u);
        EXPECT_EQ(h.nbits, f.nbits);
        EXPECT_EQ(h.nchans, 832);
        EXPECT_EQ(h.nifs, 1);
        EXPECT_DOUBLE_EQ(h.tsamp, 0.000512);
        EXPECT_DOUBLE_EQ(h.fch1, 4030.0);
        EXPECT_DOUBLE_EQ(h.foff, -4.0);
        EXPECT_EQ(h.source_name, "J0534+2200");
        EXPECT_NEAR(h.tstart, f.tstart, 1e-9);
        EXPECT_DOUBLE_EQ(h.src_raj, 53431.9);
        EXPECT_DOUBLE_EQ(h.src_dej, 220052.0);
        EXPECT_EQ(h.telescope_id, 4);
        EXPECT_EQ(h.machine_id, 0);
        EXPECT_EQ(h.data_type, 1);
        EXPECT_EQ(h.nbeams, 0);
        EXPECT_EQ(h.ibeam, 0);
        EXPECT_EQ(h.signed_, 0);
        EXPECT_EQ(reader.SpectrumCount(), kParkesSpectra);
        EXPECT_EQ(reader.TrailingBytes(), 0u);
        // 832 channels × nbits / 8: 104 bytes at 1 bit, 208 at 2, 416 at 4 and 832 at 8.
        EXPECT_EQ(reader.BytesPerSpectrum(), kParkesChannels * static_cast<std::uint64_t>(f.nbits) / 8);
        // fch1 + 831 × foff = 4030 − 3324 = 706 MHz.
        EXPECT_DOUBLE_EQ(reader.LastChannelFrequency(), 4030.0 - 831 * 4.0);
        // 4096 spectra × 0.000512 s = 2.097152 s.
        EXPECT_NEAR(reader.Duration(), 4096 * 0.000512, 1e-12);

        std::vector<float> spectrum(kParkesChannels);
        ASSERT_TRUE(reader.ReadSpectrum(0, spectrum.data(), kParkesChannels)) << reader.LastError();
        // An empty list, as for the second 8-bit file, skips the first-sample check.
        if (!f.firstSamples.empty()) {
            EXPECT_EQ(std::vector<float>(spectrum.begin(), spectrum.begin() + 8), f.firstSamples);
        }
        EXPECT_EQ(Sum(spectrum), f.spectrumZeroSum);
        EXPECT_EQ(Sum(ReadAll(reader)), f.fileSum);

        // The block read and the one-spectrum read agree.
        std::vector<float> block(kParkesChannels * 3);
        // Reads spectra 2000 to 2002 as one block; its third spectrum must equal a single read of
        // spectrum 2002.
        ASSERT_TRUE(reader.ReadSpectra(2000, 3, block.data(), block.size()));
        ASSERT_TRUE(reader.ReadSpectrum(2002, spectrum.data(), kParkesChannels));
        EXPECT_EQ(std::vector<float>(block.begin() + 2 * kParkesChannels, block.end()), spectrum);
    }
}

// The 1/2/4-bit files are requantised copies of the 8-bit one: unpacked with the first sample in the
// low bits they follow it closely; the other order gives noise.
TEST(FilterbankRealFiles, PackedSamplesTakeTheLowBitsFirst) {
    struct Case {
        const char* name;
        int nbits;
        double minimumCorrelation;
    };
    // The thresholds fall with bit depth, since coarser requantisation follows the 8-bit data less
    // closely.
    const Case cases[] = {
        {"parkes_4bit.fil", 4, 0.97}, {"parkes_2bit.fil", 2, 0.92}, {"parkes_1bit.fil", 1, 0.77}};
    TFilterbankReader eightBit;
    ASSERT_TRUE(eightBit.Open(DataFile("parkes_8bit_1.fil")));
    const std::vector<float> reference = ReadAll(eightBit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFilterbankReader reader;
        ASSERT_TRUE(reader.Open(DataFile(c.name)));
        EXPECT_EQ(reader.SampleLayout().BitOrder, kBitOrderLeastSignificantFirst);
        EXPECT_GT(Correlation(ReadAll(reader), reference), c.minimumCorrelation);

        const std::string bytes = tessoral_test::ReadFileBytes(DataFile(c.name));
        // Same sample count as the 8-bit reference, because all files share 832 channels and 4096
        // spectra.
        std::vector<float> highFirst(reference.size());
        TFilterbankDataDecoder decoder;
        // Decodes the raw bytes after the 351-byte header with the opposite bit order, bypassing
        // the reader.
        ASSERT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 351,
                                   bytes.size() - 351, highFirst.data(), highFirst.size(),
                                   {c.nbits, kEncodingUnsigned, kBitOrderMostSignificantFirst}));
        // An absolute correlation under 0.1 means the most-significant-first order yields noise,
        // which shows the reader's order is the one that matters.
        EXPECT_LT(std::fabs(Correlation(highFirst, reference)), 0.1);
    }
}

TEST(FilterbankRealFiles, SimulatedPulsarHeader) {
    TFilterbankReader reader;
    ASSERT_TRUE(reader.Open(DataFile("tutorial.fil"))) << reader.LastError();
    const TFilterbankHeader& h = reader.Header();
    EXPECT_EQ(h.HeaderSize, 244u);
    EXPECT_EQ(h.nbits, 2);
    EXPECT_EQ(h.nchans, 64);
    EXPECT_EQ(h.nifs, 1);
    EXPECT_DOUBLE_EQ(h.tsamp, 0.00032);
    EXPECT_DOUBLE_EQ(h.fch1, 1510.0);
    EXPECT_DOUBLE_EQ(h.foff, -1.09);
    EXPECT_DOUBLE_EQ(h.tstart, 50000.0);
    EXPECT_EQ(h.source_name, "P: 250.000000000000 ms, DM: 30.000");
    EXPECT_EQ(h.src_raj, 0.0);
    // 64 channels × 2 bits = 128 bits = 16 bytes per spectrum.
    EXPECT_EQ(reader.BytesPerSpectrum(), 16u);
    EXPECT_EQ(reader.SpectrumCount(), 187520u);
    EXPECT_EQ(reader.TrailingBytes(), 0u);
    // 187520 spectra × 0.00032 s = 60.0064 s.
    EXPECT_NEAR(reader.Duration(), 60.0064, 1e-9);
    std::vector<float> block(64 * 1000);
    // 186520 + 1000 = 187520, so the block ends exactly at the last spectrum in the file.
    ASSERT_TRUE(reader.ReadSpectra(186520, 1000, block.data(), block.size())) << reader.LastError();
    // Unsigned 2-bit samples can only decode to the range 0 to 3.
    for (float v : block)
        ASSERT_TRUE(v >= 0.0f && v <= 3.0f);
}

// Local baseline normalisation against a two-pass computation in the test: block lengths, rejected
// blocks, the short last block, the global mean and sigma.
#include "minipresto/LocalNormalize.h"

#include "tests/minipresto/WorkerThreads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Each case rounds seconds / tsamp to the nearest sample count: 2.5 s at 1 s gives 3 and 2.4 s
// gives 2. Results below 2 are raised to 2, so 0.3 s still gives 2. The quotient 1e600 saturates
// at INT32_MAX instead of overflowing.
TEST(LocalNormalize, BlockLengthIsTheNearestWholeNumberOfSamples) {
    struct Case {
        double seconds, tsamp;
        std::int32_t samples;
    };
    const Case cases[] = {
        {10.0, 0.001, 10000},   {10.0, 0.004, 2500},       {2.5, 1.0, 3}, {2.4, 1.0, 2}, {0.3, 1.0, 2},
        {10.0, 0.00032, 31250}, {1e300, 1e-300, INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(NormalizationBlockSamples(c.seconds, c.tsamp), c.samples) << c.seconds << " / " << c.tsamp;
}

// Two passes per block and over the whole series, from the definition.
struct Expected {
    // out holds the z-scores, with zero wherever the sample was invalid or its block was rejected.
    // mask is the caller's mask after rejected blocks are cleared. mean and sd are the population
    // moments of every kept z-score.
    std::vector<float> out;
    std::vector<std::uint8_t> mask;
    double mean = 0.0, sd = 0.0;
};

// The mask is taken by value so the rejected blocks can be cleared in the copy and returned for
// comparison. Each block [a, b) is standardised by the mean and population sigma of its valid
// samples only.
Expected TwoPass(const std::vector<float>& raw, std::vector<std::uint8_t> mask, std::size_t block) {
    Expected e;
    e.out.assign(raw.size(), 0.0f);
    std::vector<double> all;
    for (std::size_t a = 0; a < raw.size(); a += block) {
        // The last block is short when the length is not a multiple of block: 1037 samples in
        // blocks of 100 end with [1000, 1037).
        const std::size_t b = std::min(a + block, raw.size());
        double sum = 0.0;
        int k = 0;
        for (std::size_t i = a; i < b; ++i)
            if (mask[i]) {
                sum += raw[i];
                ++k;
            }
        // A block with no valid sample gets mean 0 instead of dividing by zero. Its sigma is then
        // 0, so the whole block is rejected below.
        const double m = k ? sum / k : 0.0;
        double ss = 0.0;
        for (std::size_t i = a; i < b; ++i)
            if (mask[i])
                ss += (raw[i] - m) * (raw[i] - m);
        // Sigma divides by k, not k - 1. A block with a single valid sample counts as sigma 0 and
        // is rejected.
        const double sigma = k >= 2 ? std::sqrt(ss / k) : 0.0;
        for (std::size_t i = a; i < b; ++i) {
            // Rejection clears every sample of the block, valid or not, and leaves its outputs at
            // the zero they were assigned.
            if (sigma <= 1e-20)
                mask[i] = 0;
            else if (mask[i]) {
                const double z = (raw[i] - m) / sigma;
                e.out[i] = static_cast<float>(z);
                // Only z-scores of kept samples enter the global moments, in sample order.
                all.push_back(z);
            }
        }
    }
    e.mask = mask;
    // The mean adds z / n term by term, an order the implementation need not share, hence the
    // 1e-12 tolerances in the test.
    for (double z : all)
        e.mean += z / static_cast<double>(all.size());
    for (double z : all)
        e.sd += (z - e.mean) * (z - e.mean) / static_cast<double>(all.size());
    e.sd = std::sqrt(e.sd);
    return e;
}

TEST(LocalNormalize, MatchesTwoPassBlocksWithRejectedAndShortBlocks) {
    std::vector<float> raw(1037);
    std::vector<std::uint8_t> mask(raw.size(), 1);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A 32-bit linear congruential step that wraps modulo 2^32, so the series is the same on
        // every run. The top 24 bits divided by 2^24 give noise in [0, 1) on top of a slow ramp.
        state = state * 1664525u + 1013904223u;
        raw[i] = 5.0f + 0.001f * static_cast<float>(i) + static_cast<float>(state >> 8) / 16777216.0f;
    }
    // Identical values make the block's sigma 0, so all 100 samples must be rejected.
    for (std::size_t i = 100; i < 200; ++i) // a constant block
        raw[i] = 7.0f;
    // Only sample 250 stays valid, so k is 1 and this block is rejected too.
    for (std::size_t i = 200; i < 300; ++i) // a block with one valid sample
        mask[i] = i == 250;
    // Samples 400, 407, ... are cleared, but the block keeps enough valid samples and is
    // standardised without them.
    for (std::size_t i = 400; i < 500; i += 7) // scattered invalid samples
        mask[i] = 0;
    const Expected expected = TwoPass(raw, mask, 100);

    // The output starts with the wrong size and the moments with -1, to show the call resizes out
    // and overwrites both.
    std::vector<float> out = {1.0f, 2.0f};
    double mean = -1.0, sd = -1.0;
    ASSERT_TRUE(LocalBlockNormalize(raw, mask, 100, out, mean, sd));
    EXPECT_EQ(mask, expected.mask);
    ASSERT_EQ(out.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The tolerance covers the float rounding of z between the two computations.
        EXPECT_NEAR(out[i], expected.out[i], 2e-6) << i;
        if (!mask[i]) {
            EXPECT_EQ(out[i], 0.0f) << i;
        }
    }
    // Blocks [100, 200) and [200, 300) are both rejected whole, so all 200 of their mask entries
    // are 0.
    EXPECT_EQ(std::count(mask.begin() + 100, mask.begin() + 300, 0), 200);
    EXPECT_NEAR(mean, expected.mean, 1e-12);
    EXPECT_NEAR(sd, expected.sd, 1e-12);
    // The short last block (37 samples) is standardised by its own mean and sigma.
    double lastSum = 0.0, lastSquares = 0.0;
    // Samples 1000 to 1036 are standardised by their own moments. Their z-scores average 0 and
    // their squares average 1, because sigma divides by the block's count.
    for (std::size_t i = 1000; i < raw.size(); ++i) {
        lastSum += out[i];
        lastSquares += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_NEAR(lastSum / 37, 0.0, 1e-6);
    EXPECT_NEAR(lastSquares / 37, 1.0, 1e-5);
}

// The running (Welford) form, written from the definition, one block after another on one thread.
Expected SequentialWelford(const std::vector<float>& raw, std::vector<std::uint8_t> mask, std::size_t block) {
    Expected e;
    e.out.assign(raw.size(), 0.0f);
    // These three values carry the running moments of the z-scores across blocks, in sample order.
    std::int64_t count = 0;
    double mean = 0.0, squares = 0.0;
    for (std::size_t a = 0; a < raw.size(); a += block) {
        const std::size_t b = std::min(a + block, raw.size());
        std::int64_t k = 0;
        double m = 0.0, m2 = 0.0;
        for (std::size_t i = a; i < b; ++i)
            if (mask[i]) {
                ++k;
                // Welford update inside the block: delta uses the old mean and the second factor
                // uses the new one, so m2 ends as the sum of squared deviations.
                const double delta = raw[i] - m;
                m += delta / static_cast<double>(k);
                m2 += (raw[i] - m) * delta;
            }
        const double sigma = k >= 2 ? std::sqrt(m2 / static_cast<double>(k)) : 0.0;
        // This clears blocks with fewer than 2 valid samples or a tiny sigma in one fill. TwoPass
        // reaches the same mask sample by sample.
        if (k < 2 || sigma <= 1e-20) {
            std::fill(mask.begin() + static_cast<std::ptrdiff_t>(a),
                      mask.begin() + static_cast<std::ptrdiff_t>(b), 0);
            continue;
        }
        for (std::size_t i = a; i < b; ++i)
            if (mask[i]) {
                const double z = (raw[i] - m) / sigma;
                e.out[i] = static_cast<float>(z);
                ++count;
                // The same running update over the z-scores gives the overall mean and sum of
                // squares. A threaded run can equal it bit for bit only if it folds the blocks in
                // this order.
                const double delta = z - mean;
                mean += delta / static_cast<double>(count);
                squares += (z - mean) * delta;
            }
    }
    e.mask = mask;
    e.mean = mean;
    e.sd = std::sqrt(squares / static_cast<double>(count));
    return e;
}

// Blocks standardised on the worker threads: the values, the mask and the overall moments are the
// running form's to the last bit at every thread count.
TEST(LocalNormalize, SameAsOneThreadAtEveryThreadCount) {
    // 300007 is not a multiple of 1000, so the last block holds 7 samples.
    std::vector<float> raw(300007);
    std::vector<std::uint8_t> mask(raw.size(), 1);
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        raw[i] = 100.0f + 0.0001f * static_cast<float>(i) + static_cast<float>(state >> 8) / 16777216.0f;
        // Roughly one sample in 97 is marked invalid, scattered by the same generator.
        mask[i] = (state >> 4) % 97 != 0;
    }
    std::fill(raw.begin() + 5000, raw.begin() + 6000, 3.0f); // a constant block
    std::fill(mask.begin() + 9000, mask.begin() + 10000, 0); // a block without valid samples
    const Expected expected = SequentialWelford(raw, mask, 1000);
    // ScopedWorkerThreads fixes the worker count for one loop iteration. The mask is copied each
    // time because the call clears rejected blocks in place.
    for (const int threads : tessoral_test::PassThreadCounts()) {
        SCOPED_TRACE(threads);
        const tessoral_test::ScopedWorkerThreads fixed(threads);
        std::vector<std::uint8_t> ours = mask;
        std::vector<float> out;
        double mean = 0.0, sd = 0.0;
        ASSERT_TRUE(LocalBlockNormalize(raw, ours, 1000, out, mean, sd));
        EXPECT_EQ(ours, expected.mask);
        ASSERT_EQ(out.size(), raw.size());
        // The outputs are compared byte for byte, which also tells -0.0 from 0.0, not just by
        // value.
        EXPECT_EQ(std::memcmp(out.data(), expected.out.data(), out.size() * sizeof(float)), 0);
        // Exact equality: the overall moments must come out as the sequential running form's at
        // every thread count.
        EXPECT_EQ(mean, expected.mean);
        EXPECT_EQ(sd, expected.sd);
    }
}

// Every case must return false with mean and sd reset from 5 to 0, and with out sized to raw and
// all zero. The last two cases are rejected because every block is rejected: one has sigma 0
// everywhere, the other a single valid sample per block of 2.
TEST(LocalNormalize, FailuresLeaveZeros) {
    struct Case {
        const char* name;
        std::vector<float> raw;
        std::vector<std::uint8_t> mask;
        std::uint32_t block;
    };
    const Case cases[] = {
        {"one sample", {3.0f}, {1}, 2},
        {"empty", {}, {}, 2},
        {"mask of another length", {1, 2, 3}, {1, 1}, 2},
        {"block below 2", {1, 2, 3}, {1, 1, 1}, 1},
        {"all constant", {4, 4, 4, 4}, {1, 1, 1, 1}, 2},
        {"only one valid sample per block", {1, 2, 3, 4}, {1, 0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> mask = c.mask;
        std::vector<float> out;
        double mean = 5.0, sd = 5.0;
        EXPECT_FALSE(LocalBlockNormalize(c.raw, mask, c.block, out, mean, sd)) << c.name;
        EXPECT_EQ(mean, 0.0) << c.name;
        EXPECT_EQ(sd, 0.0) << c.name;
        EXPECT_EQ(out, std::vector<float>(c.raw.size(), 0.0f)) << c.name;
    }
}

} // namespace

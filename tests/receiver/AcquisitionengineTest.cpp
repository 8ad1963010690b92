/*
 * Tests TAcquisitionEngine, a bounded queue of sample blocks between a producer that pushes raw
 * byte or float I/Q blocks and a consumer that pops them, with counters kept in TAcquisitionStats.
 * A table of cases drives pushes and pops against a fresh engine and compares every counter with
 * ExpectStats. Other tests check block content and order, Reset, how the data event wakes a
 * consumer, and a producer and consumer thread pair that must lose and duplicate no accepted
 * block. The queue depth set with SetMaxQueueDepth decides when pushes are dropped, and the
 * counters record both accepted and dropped blocks.
 */
#include "receiver/Acquisitionengine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares every counter. Integer fields must match exactly and carry their own name in the
// failure message; the three floating sums use EXPECT_DOUBLE_EQ, which allows a few units in the
// last place.
void ExpectStats(const TAcquisitionStats& actual, const TAcquisitionStats& expected) {
#define TESSORAL_EXPECT_FIELD(field) EXPECT_EQ(actual.field, expected.field) << #field
    TESSORAL_EXPECT_FIELD(callback_blocks);
    TESSORAL_EXPECT_FIELD(callback_bytes);
    TESSORAL_EXPECT_FIELD(accepted_blocks);
    TESSORAL_EXPECT_FIELD(accepted_bytes);
    TESSORAL_EXPECT_FIELD(dropped_blocks);
    TESSORAL_EXPECT_FIELD(dropped_bytes);
    TESSORAL_EXPECT_FIELD(odd_trailing_bytes);
    TESSORAL_EXPECT_FIELD(complex_samples_accepted);
    TESSORAL_EXPECT_FIELD(processed_blocks);
    TESSORAL_EXPECT_FIELD(maximum_depth);
    TESSORAL_EXPECT_FIELD(depth_samples);
    TESSORAL_EXPECT_FIELD(depth_sum);
    TESSORAL_EXPECT_FIELD(first_drop_queue_depth);
    TESSORAL_EXPECT_FIELD(first_drop_accepted_blocks);
    TESSORAL_EXPECT_FIELD(first_drop_processed_blocks);
    TESSORAL_EXPECT_FIELD(diagnostic_complex_samples);
    TESSORAL_EXPECT_FIELD(over_90_values);
    TESSORAL_EXPECT_FIELD(over_99_values);
#undef TESSORAL_EXPECT_FIELD
    EXPECT_DOUBLE_EQ(actual.sum_i_squared, expected.sum_i_squared);
    EXPECT_DOUBLE_EQ(actual.sum_q_squared, expected.sum_q_squared);
    EXPECT_DOUBLE_EQ(actual.peak_abs, expected.peak_abs);
}

// Only the first two bytes are used by PushPair. The byte cases below show that two bytes make one
// complex sample.
const std::uint8_t kBytes[4] = {1, 2, 3, 4};

// Pushes two bytes, which the counters take as one complex sample in one block.
bool PushPair(TAcquisitionEngine& engine) {
    return engine.PushByteBlock(kBytes, 2);
}

// Pops count blocks. A failed ASSERT_TRUE returns from this helper only, so the caller's test goes
// on and then shows the failure.
void PopBlocks(TAcquisitionEngine& engine, int count) {
    std::unique_ptr<TAcquisitionBlock> block;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(engine.PopBlock(block));
}

// A float block whose examined samples (0 and 16) carry the given I/Q; the others are full scale, so
// a count that included them would show.
std::vector<float> SeventeenSamples(float i0, float q0, float i16, float q16) {
    // 17 complex samples stored as interleaved I, Q floats, all 1.0. Sample 16 therefore sits at
    // indices 32 and 33.
    std::vector<float> iq(2 * 17, 1.0f);
    iq[0] = i0;
    iq[1] = q0;
    iq[32] = i16;
    iq[33] = q16;
    return iq;
}

// One table row: the pushes and pops to make, the push results they must return, and the counters
// expected afterwards.
struct CounterCase {
    const char* name;
    std::function<std::vector<bool>(TAcquisitionEngine&)> run; // returns each push's result
    std::vector<bool> results;
    TAcquisitionStats expected;
};

std::vector<CounterCase> CounterCases() {
    std::vector<CounterCase> cases;
    // A single byte holds no whole sample, so the push is refused. It counts only as a callback
    // and as an odd trailing byte, with nothing accepted or dropped.
    cases.push_back({"one raw byte",
                     [](TAcquisitionEngine& e) { return std::vector<bool>{e.PushByteBlock(kBytes, 1)}; },
                     {false},
                     {.callback_blocks = 1, .callback_bytes = 1, .odd_trailing_bytes = 1}});
    // Three bytes give one complex sample from the first two and leave the third as an odd
    // trailing byte.
    cases.push_back({"three raw bytes keep two",
                     [](TAcquisitionEngine& e) { return std::vector<bool>{e.PushByteBlock(kBytes, 3)}; },
                     {true},
                     {.callback_blocks = 1,
                      .callback_bytes = 3,
                      .accepted_blocks = 1,
                      .accepted_bytes = 2,
                      .odd_trailing_bytes = 1,
                      .complex_samples_accepted = 1,
                      .maximum_depth = 1,
                      .depth_samples = 1,
                      .depth_sum = 1}});
    // All four pushes are refused but still counted as callbacks. callback_bytes adds the
    // requested sizes: 10 bytes, plus 4 float samples times 8 bytes = 32, plus nothing for the
    // zero lengths.
    cases.push_back({"null and empty pushes",
                     [](TAcquisitionEngine& e) {
                         float f[2] = {0.5f, 0.5f};
                         return std::vector<bool>{e.PushByteBlock(nullptr, 10), e.PushByteBlock(kBytes, 0),
                                                  e.PushFloatBlock(nullptr, 4), e.PushFloatBlock(f, 0)};
                     },
                     {false, false, false, false},
                     {.callback_blocks = 4, .callback_bytes = 10 + 32}});
    // The 33rd push is dropped with 32 blocks queued. After 5 pops the depth is 27, so five more
    // pushes are accepted and the sixth is dropped. Each accepted push adds the depth after it, so
    // depth_sum is 1 + ... + 32 = 528 for the first run plus 28 + 29 + 30 + 31 + 32.
    cases.push_back({"depth 32 without consumer, then a later drop",
                     [](TAcquisitionEngine& e) {
                         std::vector<bool> results;
                         for (int i = 0; i < 33; ++i)
                             results.push_back(PushPair(e));
                         PopBlocks(e, 5);
                         for (int i = 0; i < 6; ++i)
                             results.push_back(PushPair(e));
                         return results;
                     },
                     [] {
                         // Results: 32 accepted, one refused, then five accepted and a last
                         // refusal.
                         std::vector<bool> r(33, true);
                         r[32] = false;
                         r.insert(r.end(), {true, true, true, true, true, false});
                         return r;
                     }(),
                     {.callback_blocks = 39,
                      .callback_bytes = 78,
                      .accepted_blocks = 37,
                      .accepted_bytes = 74,
                      .dropped_blocks = 2,
                      .dropped_bytes = 4,
                      .complex_samples_accepted = 37,
                      .processed_blocks = 5,
                      .maximum_depth = 32,
                      .depth_samples = 37,
                      .depth_sum = 528 + 28 + 29 + 30 + 31 + 32,
                      .first_drop_queue_depth = 32,
                      .first_drop_accepted_blocks = 32,
                      .first_drop_processed_blocks = 5}});
    // A depth of 0 behaves as depth 1: the first block is queued and the second, pushed with no
    // pop between them, is dropped.
    cases.push_back({"depth 0 is taken as 1",
                     [](TAcquisitionEngine& e) {
                         e.SetMaxQueueDepth(0);
                         return std::vector<bool>{PushPair(e), PushPair(e)};
                     },
                     {true, false},
                     {.callback_blocks = 2,
                      .callback_bytes = 4,
                      .accepted_blocks = 1,
                      .accepted_bytes = 2,
                      .dropped_blocks = 1,
                      .dropped_bytes = 2,
                      .complex_samples_accepted = 1,
                      .maximum_depth = 1,
                      .depth_samples = 1,
                      .depth_sum = 1,
                      .first_drop_queue_depth = 1,
                      .first_drop_accepted_blocks = 1}});
    // Only samples 0 and 16 are examined, so diagnostic_complex_samples is 2. Of the four values
    // 0.9, 0.95, 0.995 and 0.5, two exceed 0.9 and only 0.995 exceeds 0.99. The Q sum is 0.95
    // squared plus 0.5 squared (0.25), and the peak is 0.995.
    cases.push_back({"levels of every sixteenth sample, strict thresholds",
                     [](TAcquisitionEngine& e) {
                         std::vector<float> iq = SeventeenSamples(0.9f, -0.95f, 0.995f, 0.5f);
                         return std::vector<bool>{e.PushFloatBlock(iq.data(), 17)};
                     },
                     {true},
                     {.callback_blocks = 1,
                      .callback_bytes = 136,
                      .accepted_blocks = 1,
                      .accepted_bytes = 136,
                      .complex_samples_accepted = 17,
                      .maximum_depth = 1,
                      .depth_samples = 1,
                      .depth_sum = 1,
                      .diagnostic_complex_samples = 2,
                      .sum_i_squared = double(0.9f) * double(0.9f) + double(0.995f) * double(0.995f),
                      .sum_q_squared = double(-0.95f) * double(-0.95f) + 0.25,
                      .peak_abs = double(0.995f),
                      .over_90_values = 2,
                      .over_99_values = 1}});
    // At depth 1 the loud block is dropped, yet its sample 0 (I = -1.0) still enters the level
    // counters. That gives 3 examined samples, an I-squared sum of 1.0, a peak of 1.0 and one
    // value over each threshold; the quiet block adds only zeros.
    cases.push_back(
        {"a dropped float block still counts its levels",
         [](TAcquisitionEngine& e) {
             e.SetMaxQueueDepth(1);
             std::vector<float> quiet = SeventeenSamples(0.0f, 0.0f, 0.0f, 0.0f);
             // Pushed with a count of 1, so only its first sample, at 8 bytes, is read from the
             // 17-sample buffer.
             std::vector<float> loud = SeventeenSamples(-1.0f, 0.0f, 0.0f, 0.0f);
             return std::vector<bool>{e.PushFloatBlock(quiet.data(), 17), e.PushFloatBlock(loud.data(), 1)};
         },
         {true, false},
         {.callback_blocks = 2,
          .callback_bytes = 136 + 8,
          .accepted_blocks = 1,
          .accepted_bytes = 136,
          .dropped_blocks = 1,
          .dropped_bytes = 8,
          .complex_samples_accepted = 17,
          .maximum_depth = 1,
          .depth_samples = 1,
          .depth_sum = 1,
          .first_drop_queue_depth = 1,
          .first_drop_accepted_blocks = 1,
          .diagnostic_complex_samples = 3,
          .sum_i_squared = 1.0,
          .peak_abs = 1.0,
          .over_90_values = 1,
          .over_99_values = 1}});
    return cases;
}

} // namespace

// Each case runs on a new engine, so no counter carries over from one row to the next.
TEST(AcquisitionEngine, CountersFollowEachPushAndPop) {
    for (const CounterCase& c : CounterCases()) {
        SCOPED_TRACE(c.name);
        TAcquisitionEngine engine;
        EXPECT_EQ(c.run(engine), c.results);
        ExpectStats(engine.GetStats(), c.expected);
    }
}

// The 5-byte block keeps only its first 4 bytes, an even count. The float block of 2 complex
// samples holds 4 floats. Blocks come out in push order, a failed pop leaves block null, and
// processed_blocks counts only successful pops.
TEST(AcquisitionEngine, BlocksComeOutInOrderWithTheirSamples) {
    TAcquisitionEngine engine;
    const std::uint8_t raw[5] = {10, 20, 30, 40, 50};
    const float iq[4] = {0.25f, -0.5f, 0.75f, -1.0f};
    ASSERT_TRUE(engine.PushByteBlock(raw, 5));
    ASSERT_TRUE(engine.PushFloatBlock(iq, 2));
    std::unique_ptr<TAcquisitionBlock> block;
    ASSERT_TRUE(engine.PopBlock(block));
    EXPECT_EQ(block->kind, kAcquisitionBlockBytes);
    EXPECT_EQ(block->byteSamples, (std::vector<std::uint8_t>{10, 20, 30, 40}));
    EXPECT_TRUE(block->floatSamples.empty());
    ASSERT_TRUE(engine.PopBlock(block));
    EXPECT_EQ(block->kind, kAcquisitionBlockFloats);
    EXPECT_EQ(block->floatSamples, (std::vector<float>{0.25f, -0.5f, 0.75f, -1.0f}));
    EXPECT_FALSE(engine.PopBlock(block));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(engine.GetStats().processed_blocks, 2u);
}

// After Reset the counters equal a default TAcquisitionStats and no block can be popped, while the
// depth set before Reset stays in force.
TEST(AcquisitionEngine, ResetFreesQueuedBlocksAndZeroesEverythingButTheDepth) {
    TAcquisitionEngine engine;
    engine.SetMaxQueueDepth(kFifoBlocksObservation);
    std::vector<float> iq = SeventeenSamples(0.5f, 0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(engine.PushFloatBlock(iq.data(), 17));
    engine.Reset();
    ExpectStats(engine.GetStats(), TAcquisitionStats{});
    EXPECT_EQ(engine.MaxQueueDepth(), kFifoBlocksObservation);
    std::unique_ptr<TAcquisitionBlock> block;
    EXPECT_FALSE(engine.PopBlock(block));
    EXPECT_EQ(engine.GetStats().processed_blocks, 0u);
}

// Five pushes leave a single pending signal: the first wait returns Signalled and the second times
// out. SignalData raises the event again with nothing queued.
TEST(AcquisitionEngine, OneWakeStandsForSeveralBlocks) {
    TAcquisitionEngine engine;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(PushPair(engine));
    EXPECT_EQ(engine.WaitForData(0), platform::WaitResult::Signalled);
    // The event cleared at the wake, so the consumer must drain everything now.
    EXPECT_EQ(engine.WaitForData(0), platform::WaitResult::TimedOut);
    std::unique_ptr<TAcquisitionBlock> block;
    int popped = 0;
    while (engine.PopBlock(block))
        ++popped;
    EXPECT_EQ(popped, 5);
    engine.SignalData();
    EXPECT_EQ(engine.WaitForData(0), platform::WaitResult::Signalled);
}

TEST(AcquisitionEngine, ProducerAndConsumerThreadsLoseAndDuplicateNothing) {
    constexpr std::uint32_t kPushes = 20000;
    constexpr std::uint32_t kComplexPerBlock = 4;
    TAcquisitionEngine engine;
    engine.SetMaxQueueDepth(8); // small, so that drops happen too

    // Indexed by push number and written only by the producer. It is read after both threads have
    // joined.
    std::vector<char> accepted(kPushes, 0);
    std::vector<std::uint32_t> received;
    std::atomic<bool> producerDone{false};
    std::uint64_t poppedByConsumer = 0;

    // The consumer drains the queue after each wait and stops once producerDone is seen. Blocks
    // pushed after its last drain stay queued and are popped below.
    std::thread consumer([&] {
        std::unique_ptr<TAcquisitionBlock> block;
        while (!producerDone.load()) {
            engine.WaitForData(100);
            while (engine.PopBlock(block)) {
                // The first float of each block carries its push number. A float holds every
                // integer up to 2^24 exactly, so the numbers up to 19999 come back unchanged.
                received.push_back(static_cast<std::uint32_t>(block->floatSamples[0]));
                ++poppedByConsumer;
            }
        }
    });
    std::thread producer([&] {
        std::vector<float> iq(2 * kComplexPerBlock, 0.0f);
        for (std::uint32_t n = 0; n < kPushes; ++n) {
            iq[0] = static_cast<float>(n);
            accepted[n] = engine.PushFloatBlock(iq.data(), kComplexPerBlock);
        }
        // Sets the flag before signalling, so the woken consumer sees it and leaves its loop
        // without waiting out the timeout.
        producerDone.store(true);
        engine.SignalData();
    });
    producer.join();
    consumer.join();

    // What the consumer left behind, as the processing thread leaves it at a stop.
    std::uint64_t stillQueued = 0;
    std::unique_ptr<TAcquisitionBlock> block;
    while (engine.PopBlock(block)) {
        received.push_back(static_cast<std::uint32_t>(block->floatSamples[0]));
        ++stillQueued;
    }

    TAcquisitionStats stats = engine.GetStats();
    EXPECT_EQ(stats.callback_blocks, kPushes);
    // Every push is either accepted or dropped, and every accepted block is popped exactly once,
    // either by the consumer or by the drain above.
    EXPECT_EQ(stats.accepted_blocks + stats.dropped_blocks, kPushes);
    EXPECT_EQ(stats.accepted_blocks, poppedByConsumer + stillQueued);
    EXPECT_EQ(stats.processed_blocks, poppedByConsumer + stillQueued);
    EXPECT_EQ(stats.complex_samples_accepted, stats.accepted_blocks * kComplexPerBlock);
    EXPECT_LE(stats.maximum_depth, 8u);

    // The accepted push numbers in push order, which the received sequence must equal exactly.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t n = 0; n < kPushes; ++n)
        if (accepted[n])
            expected.push_back(n);
    EXPECT_EQ(received, expected); // every accepted block once, in push order
}

// The processing thread and the RTL-SDR read thread against a host without a window: blocks pushed
// by hand for the frame arithmetic and the failure paths, the simulated receivers for whole runs.
#include "receiver/Processingengine.h"

#include "filterbank/Filterbankwriter.h"
#include "platform/Files.h"
#include "tests/receiver/RecordingHostFixture.h"
#include "tests/sim/SimInstall.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace tessoral_test;

namespace {

// 262144 bytes are 131072 complex byte pairs. That is 128 frames of 1024 points or 64 frames of
// 2048 points.
constexpr std::uint32_t kBlockBytes = 262144;
constexpr double kPi = 3.141592653589793;

// Builds a fixed plan with one FFT per spectrum. TsampSec is fftSize divided by the sample rate:
// 1024 / 2400000 is about 0.000427 s. An empty output path is used for Band Watch runs, and a
// target of 0 means the target is already reached.
TRecordingPlan Plan(const std::string& output, std::uint32_t fftSize, std::uint32_t channels,
                    std::uint64_t target) {
    TRecordingPlan plan;
    plan.CenterFrequencyHz = 1420000000;
    plan.SampleRateHz = 2400000;
    plan.InternalFftSize = fftSize;
    plan.OutputChannels = channels;
    plan.FftsPerIntegration = 1;
    plan.TsampSec = double(fftSize) / plan.SampleRateHz;
    plan.TargetSpectra = target;
    plan.RunOutputPath = output;
    plan.SourceName = "J0332+5434";
    plan.SourceRaj = 33259.36;
    plan.SourceDecj = 543443.6;
    plan.ObservatoryLatitude = 52.0;
    plan.ObservatoryLongitude = 5.0;
    return plan;
}

// A complex tone at `cyclesPerSample` of the sample rate, as unsigned bytes around 127.5.
std::vector<std::uint8_t> ToneBytes(std::uint32_t bytes, double cyclesPerSample) {
    // The amplitude is 100 around 127.5, so the values stay between about 27 and 228 and never
    // wrap in the byte cast. With an odd byte count the last byte stays 0.
    std::vector<std::uint8_t> iq(bytes);
    for (std::uint32_t k = 0; k < bytes / 2; ++k) {
        const double phase = 2 * kPi * cyclesPerSample * k;
        iq[2 * k] = static_cast<std::uint8_t>(std::lround(127.5 + 100 * std::cos(phase)));
        iq[2 * k + 1] = static_cast<std::uint8_t>(std::lround(127.5 + 100 * std::sin(phase)));
    }
    return iq;
}

// Only SourceName is copied into the metadata. The size checks rely on this length matching the
// header the engine writes for the same plan.
std::uint64_t HeaderBytes(const TRecordingPlan& plan) {
    TFilterbankMetadata metadata;
    metadata.SourceName = plan.SourceName;
    std::vector<std::uint8_t> header;
    return BuildSigprocHeader(metadata, header);
}

std::uint64_t SizeOf(const std::string& path) {
    std::uint64_t size = 0;
    int error = 0;
    // A path that cannot be sized counts as 0 bytes, so a missing file compares as empty.
    return platform::FileSize(path, size, error) ? size : 0;
}

class ProcessingThread : public ::testing::Test {
protected:
    // Queues the blocks with the read side already finished and runs the processing thread until
    // `done` (by default: until it ends by itself); then requests the stop and joins it.
    void RunOnBlocks(std::int32_t mode, const std::vector<std::vector<std::uint8_t>>& blocks,
                     const std::function<bool()>& done = {}) {
        RunOnQueue(
            mode,
            [&] {
                for (const auto& block : blocks)
                    host.engine.PushByteBlock(block.data(), static_cast<std::uint32_t>(block.size()));
            },
            done);
    }

    // The same with float blocks of `complexPerBlock` samples (the last one shorter).
    void RunOnFloats(const std::vector<float>& iq, std::uint32_t complexPerBlock) {
        RunOnQueue(kRunObservation, [&] {
            // Blocks hold complexPerBlock samples, and the last one takes the remainder. For 10240
            // samples at 333 per block that is 30 blocks of 333 and one of 250.
            for (std::size_t k = 0; k < iq.size() / 2; k += complexPerBlock)
                host.engine.PushFloatBlock(
                    iq.data() + 2 * k,
                    static_cast<std::uint32_t>(std::min<std::size_t>(complexPerBlock, iq.size() / 2 - k)));
        });
    }

    void RunOnQueue(std::int32_t mode, const std::function<void()>& queue,
                    const std::function<bool()>& done = {}) {
        // Engine, counters, latched error and flags are reset before queueing. A loop that runs
        // several cases in one test then starts each case clean.
        host.engine.Reset();
        host.ResetRunCounters();
        host.ClearFirstError();
        host.StopRequested.store(0);
        host.TargetReached.store(0);
        host.engine.SetMaxQueueDepth(kFifoBlocksObservation);
        // Blocks are queued before the thread starts, and ReaderFinished is set. With no producer
        // left, the thread ends by itself once the queue or the target is done.
        queue();
        host.RunMode.store(mode);
        host.ReaderFinished.store(1);
        host.processing = std::make_unique<TProcessingThread>(host);
        host.processing->Start();
        // By default the wait is for ProcessingFinished. A custom `done` can end the wait while
        // the thread is still working.
        EXPECT_TRUE(sim::Eventually(done ? done : [&] { return host.ProcessingFinished.load() != 0; }));
        // The stop is requested even after a natural finish, so a thread halted early by `done` is
        // also joined. The reset destroys the thread before the next case.
        host.RequestStop();
        host.processing->WaitFor();
        host.processing.reset();
    }

    TempFolder folder;
    RecordingHost host;
};

} // namespace

TEST_F(ProcessingThread, ABlockOfRawBytesIsCutIntoWholeFrames) {
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {{1024, 128}, {2048, 64}};
    // 131072 samples give 128 frames at 1024 points and 64 frames at 2048 points. In Band Watch,
    // one frame makes one spectrum.
    for (const auto& [fftSize, frames] : cases) {
        host.plan = Plan("", fftSize, 64, 0);
        host.bandWatchSpectra = 0;
        RunOnBlocks(kRunBandWatch, {ToneBytes(kBlockBytes, 0.1)},
                    [&] { return AtomicRead64(host.ready_spectra) == frames; });
        EXPECT_EQ(AtomicRead64(host.fft_frames_processed), frames) << fftSize;
        EXPECT_EQ(AtomicRead64(host.complex_samples_processed), kBlockBytes / 2) << fftSize;
        EXPECT_EQ(AtomicRead64(host.ready_spectra), frames);
        EXPECT_EQ(host.bandWatchSpectra.load(), static_cast<int>(frames));
        // Band Watch writes no file and computes no position.
        EXPECT_EQ(AtomicRead64(host.spectra_written), 0u);
        EXPECT_EQ(host.RunStartUtc, 0.0);
        EXPECT_EQ(host.FirstError(), "");
    }
}

TEST_F(ProcessingThread, StopsExactlyAtTheTargetAndWritesChannelsHighestFrequencyFirst) {
    const std::string output = folder.File("tone.fil");
    host.plan = Plan(output, 1024, 64, 10);
    // A tone at +fs/4 lands in the channeliser's channel 48 of 64 (ascending frequency).
    RunOnBlocks(kRunObservation, {ToneBytes(kBlockBytes, 0.25), ToneBytes(kBlockBytes, 0.25)});
    EXPECT_EQ(AtomicRead64(host.spectra_written), 10u);
    // Ten spectra of 64 float channels make 10 * 4 * 64 = 2560 data bytes.
    EXPECT_EQ(AtomicRead64(host.written_data_bytes), 10u * 4 * 64);
    EXPECT_EQ(host.TargetReached.load(), 1);
    EXPECT_EQ(host.StopRequested.load(), 1);
    EXPECT_EQ(host.ProcessingFinished.load(), 1);
    EXPECT_EQ(AtomicRead64(host.write_errors), 0u);
    EXPECT_GT(AtomicRead64(host.total_microseconds), 0u);
    EXPECT_TRUE(host.StartAltAzValid);
    EXPECT_GT(host.RunStartUtc, 0.0);
    // The rest of the first block and the whole second one are not processed.
    EXPECT_EQ(AtomicRead64(host.fft_frames_processed), 10u);
    // The target falls inside the first block of 128 frames, so only that block counts as
    // processed.
    EXPECT_EQ(AtomicRead64(host.engine.GetStats().processed_blocks), 1u);

    const std::uint64_t header = HeaderBytes(host.plan);
    ASSERT_EQ(SizeOf(output), header + 10 * 4 * 64);
    std::string bytes;
    int error = 0;
    ASSERT_TRUE(platform::ReadWholeFile(output, bytes, error));
    std::vector<float> first(64);
    std::memcpy(first.data(), bytes.data() + header, 64 * sizeof(float));
    const auto peak = std::max_element(first.begin(), first.end()) - first.begin();
    // +fs/4 lies 16 channels above the band centre (32), at ascending channel 48. Written highest
    // frequency first, it lands at index 63 - 48 = 15.
    EXPECT_EQ(peak, 64 - 1 - 48);
}

TEST_F(ProcessingThread, FramesSpanBlocksAndEveryCounterFollowsTheIntegration) {
    // 32 frames of 1024 points averaged four at a time: 8 spectra, the target. Cut into blocks that
    // end inside frames, the same bytes must give the same file data and the same counters.
    const std::vector<std::uint8_t> stream = ToneBytes(32 * 2048, 0.1);
    // 3000-byte blocks cut frames at uneven points. 2046-byte blocks are shorter than one frame,
    // so every frame spans two blocks.
    const std::size_t blockSizes[] = {stream.size(), 3000, 2046};
    std::string firstData;
    for (std::size_t blockSize : blockSizes) {
        const std::string output = folder.File("span" + std::to_string(blockSize) + ".fil");
        host.plan = Plan(output, 1024, 64, 8);
        host.plan.FftsPerIntegration = 4;
        std::vector<std::vector<std::uint8_t>> blocks;
        for (std::size_t at = 0; at < stream.size(); at += blockSize)
            blocks.emplace_back(stream.begin() + at,
                                stream.begin() + std::min(stream.size(), at + blockSize));
        RunOnBlocks(kRunObservation, blocks);
        EXPECT_EQ(host.FirstError(), "") << blockSize;
        EXPECT_EQ(AtomicRead64(host.fft_frames), 32u) << blockSize;
        EXPECT_EQ(AtomicRead64(host.fft_frames_processed), 32u) << blockSize;
        EXPECT_EQ(AtomicRead64(host.complex_samples_processed), 32u * 1024) << blockSize;
        EXPECT_EQ(AtomicRead64(host.ready_spectra), 8u) << blockSize;
        EXPECT_EQ(AtomicRead64(host.spectra_written), 8u) << blockSize;
        EXPECT_EQ(AtomicRead64(host.written_data_bytes), 8u * 4 * 64) << blockSize;
        EXPECT_EQ(host.TargetReached.load(), 1) << blockSize;
        const std::string bytes = ReadFileBytes(output);
        ASSERT_EQ(bytes.size(), HeaderBytes(host.plan) + 8 * 4 * 64) << blockSize;
        const std::string data = bytes.substr(HeaderBytes(host.plan));
        if (firstData.empty())
            firstData = data;
        // Each cut is compared with the data from the single-block run, which comes first in
        // blockSizes.
        EXPECT_EQ(data, firstData) << blockSize;
    }
}

TEST_F(ProcessingThread, FloatBlocksOfAnySizeGiveTheSameSpectra) {
    // AirSpy transfers: floats in I, Q pairs, 10 spectra of 1024 points.
    std::vector<float> iq(2 * 10 * 1024);
    for (std::size_t k = 0; k < iq.size() / 2; ++k) {
        iq[2 * k] = static_cast<float>(0.5 * std::cos(2 * kPi * 0.3 * k));
        iq[2 * k + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * 0.3 * k));
    }
    std::string firstData;
    // 1000 and 333 samples divide neither 1024 nor each other, so frames start inside float
    // blocks.
    for (std::uint32_t perBlock : {10u * 1024, 1000u, 333u}) {
        const std::string output = folder.File("floats" + std::to_string(perBlock) + ".fil");
        host.plan = Plan(output, 1024, 64, 10);
        RunOnFloats(iq, perBlock);
        EXPECT_EQ(AtomicRead64(host.spectra_written), 10u) << perBlock;
        EXPECT_EQ(AtomicRead64(host.complex_samples_processed), 10u * 1024) << perBlock;
        const std::string bytes = ReadFileBytes(output);
        ASSERT_EQ(bytes.size(), HeaderBytes(host.plan) + 10 * 4 * 64) << perBlock;
        const std::string data = bytes.substr(HeaderBytes(host.plan));
        if (firstData.empty()) {
            firstData = data;
            // +0.3 of the sample rate lies in the upper half of the band, so in the file's first half.
            std::vector<float> first(64);
            std::memcpy(first.data(), data.data(), 64 * sizeof(float));
            // Highest frequency comes first in the file, so a tone above the centre peaks below
            // index 32.
            EXPECT_LT(std::max_element(first.begin(), first.end()) - first.begin(), 32);
        }
        EXPECT_EQ(data, firstData) << perBlock;
    }
}

TEST_F(ProcessingThread, AStopLeavesQueuedBlocksUnprocessed) {
    host.plan = Plan("", 1024, 64, 0);
    constexpr int kBlocks = 100;
    // 100 blocks are queued before the thread starts. The check below shows that every one was
    // accepted.
    const std::vector<std::vector<std::uint8_t>> blocks(kBlocks, ToneBytes(kBlockBytes, 0.1));
    // Stopped as soon as the first spectrum is out; the rest of the queue is not drained.
    RunOnBlocks(kRunBandWatch, blocks, [&] { return AtomicRead64(host.ready_spectra) > 0; });
    EXPECT_EQ(host.ProcessingFinished.load(), 1);
    const TAcquisitionStats stats = host.engine.GetStats();
    EXPECT_EQ(stats.accepted_blocks, std::uint64_t(kBlocks));
    // The stop came with blocks still queued, and those blocks are never processed.
    EXPECT_LT(stats.processed_blocks, std::uint64_t(kBlocks));
    EXPECT_EQ(host.FirstError(), "");
}

TEST_F(ProcessingThread, ATargetAlreadyReachedOnlyRequestsTheStop) {
    host.plan = Plan(folder.File("zero.fil"), 1024, 64, 0);
    // With a target of 0 the thread asks for the stop without counting the target as reached. The
    // file keeps only its header.
    RunOnBlocks(kRunObservation, {ToneBytes(kBlockBytes, 0.1)});
    EXPECT_EQ(host.StopRequested.load(), 1);
    EXPECT_EQ(host.TargetReached.load(), 0);
    EXPECT_EQ(AtomicRead64(host.spectra_written), 0u);
    EXPECT_EQ(SizeOf(folder.File("zero.fil")), HeaderBytes(host.plan));
}

TEST_F(ProcessingThread, FailuresAreLatchedCountedAndStopTheRun) {
    // /dev/full takes the header into the stream buffer and refuses the data once the buffer fills.
    const std::string full = folder.File("full.fil");
    // Both write cases share this link, so each one writes into a device that reports a full disk.
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    struct Case {
        const char* name;
        TRecordingPlan plan;
        std::string error;
        bool fileMade;
    };
    TRecordingPlan badObservatory = Plan(folder.File("pos.fil"), 1024, 64, 100);
    badObservatory.ObservatoryLatitude = 95.0;
    // FFT set-up fails at 1000 points, and the position fails at latitude 95. Both happen before
    // any file exists. The missing folder fails at open. The write cases leave a file.
    const Case cases[] = {
        {"fft set-up", Plan(folder.File("fft.fil"), 1000, 64, 100), "FFT initialization failed: ", false},
        {"position", badObservatory,
         "Recording start: cannot calculate azimuth/zenith. Check source and observatory coordinates.",
         false},
        {"open", Plan(folder.File("missing/open.fil"), 1024, 64, 100),
         "Cannot open filterbank output: " + folder.File("missing/open.fil") +
             ". Check folder permissions, filename, disk space and whether the file is in use.",
         false},
        {"write", Plan(full, 1024, 64, 100),
         "Filterbank write failed: " + full + ". Check free disk space and output-device connection.", true},
        // Two spectra still sit in the stream buffer when the target is reached: the flush at
        // the close fails, and those spectra must not pass for written silently.
        {"write at close", Plan(full, 1024, 4, 2),
         "Filterbank write failed: " + full + ". Check free disk space and output-device connection.", true},
    };
    for (const Case& c : cases) {
        host.plan = c.plan;
        RunOnBlocks(kRunObservation, {ToneBytes(kBlockBytes, 0.1)});
        // Only the prefix is compared, because the FFT message carries a further cause after the
        // colon.
        EXPECT_EQ(host.FirstError().substr(0, c.error.size()), c.error) << c.name;
        EXPECT_GE(AtomicRead64(host.write_errors), 1u) << c.name;
        EXPECT_EQ(host.StopRequested.load(), 1) << c.name;
        EXPECT_EQ(host.ProcessingFinished.load(), 1) << c.name;
        EXPECT_EQ(access(c.plan.RunOutputPath.c_str(), F_OK) == 0, c.fileMade) << c.name;
    }
}

TEST_F(ProcessingThread, AnExceptionStillClosesAndFlushesTheFile) {
    const std::string output = folder.File("thrown.fil");
    host.plan = Plan(output, 1024, 64, 1000);
    // The second look at the FIFO throws, after the first block's 128 spectra went to the writer.
    host.engineCallsBeforeThrow = 1;
    RunOnBlocks(kRunObservation, {ToneBytes(kBlockBytes, 0.1), ToneBytes(kBlockBytes, 0.1)});
    EXPECT_EQ(host.FirstError(), "Processing thread exception: engine gone");
    EXPECT_EQ(host.StopRequested.load(), 1);
    EXPECT_EQ(host.ProcessingFinished.load(), 1);
    EXPECT_EQ(AtomicRead64(host.spectra_written), 128u);
    // The size check proves that those 128 spectra were flushed before the thread ended: header +
    // 128 * 256 bytes.
    EXPECT_EQ(SizeOf(output), HeaderBytes(host.plan) + 128 * 4 * 64);
}

TEST_F(ProcessingThread, AnExceptionWithoutAMessageGetsTheUnexpectedText) {
    host.plan = Plan(folder.File("silent.fil"), 1024, 64, 1000);
    host.engineCallsBeforeThrow = 0;
    // With an empty message the thread reports its generic text.
    host.engineThrowMessage = "";
    RunOnBlocks(kRunObservation, {ToneBytes(kBlockBytes, 0.1)});
    EXPECT_EQ(host.FirstError(), "Processing thread terminated with an unexpected exception.");
    EXPECT_EQ(host.ProcessingFinished.load(), 1);
}

TEST_F(ProcessingThread, CallbacksAreRefusedAfterAStopOrTheTarget) {
    const std::vector<std::uint8_t> block = ToneBytes(4096, 0.1);
    host.RunMode.store(kRunObservation);
    // The callbacks are called directly, with no thread running. Only this first block is counted.
    host.HandleRtlBlock(block.data(), 4096);
    host.TargetReached.store(1);
    // A reached target refuses the block even though RunMode is still observation.
    host.HandleRtlBlock(block.data(), 4096);
    host.TargetReached.store(0);
    host.StopRequested.store(1);
    host.HandleRtlBlock(block.data(), 4096);
    const std::vector<float> floats(2048, 0.1f);
    // A requested stop refuses the AirSpy transfers as well as the RTL blocks.
    host.HandleAirspyTransfer(floats.data(), 1024);
    EXPECT_EQ(host.engine.GetStats().callback_blocks, 1u);
}

// Whole runs through the simulated receivers: the file holds exactly the planned spectra, and
// folding their total power at the simulated pulse period shows the pulse.
class SimulatedRun : public ::testing::Test {
protected:
    double FoldedContrast(const std::string& path, std::uint32_t channels, std::uint64_t spectra,
                          double tsamp, double period) {
        // Folds the total power of each spectrum at `period`; a contrast well above 1 means a
        // pulse at that period.
        return FoldedPulseContrast(ReadFileBytes(path), channels, spectra, tsamp, period);
    }

    TempFolder folder;
    RecordingHost host;
};

TEST_F(SimulatedRun, RtlSdrAt2400kspsRecordsThePlannedSpectraWithThePulse) {
    ProgramFolderScope program;
    sim::RtlSimInstall install(program.Path());
    install.Control().SetPulse(0.1, 0.1, 1.0);
    ASSERT_TRUE(host.rtl.Load(install.Path())) << host.rtl.LastError();
    ASSERT_TRUE(host.rtl.Open(0));
    ASSERT_TRUE(host.rtl.Configure(2400000, 1420000000, false, 30.0, 0)) << host.rtl.LastError();
    const std::string output = folder.File("rtl.fil");
    // 2400 spectra of 1024 points at 2.4 Msps last 1.024 s.
    host.plan = Plan(output, 1024, 64, 2400); // about one second
    host.Start(kRunObservation, false);
    ASSERT_TRUE(host.FinishWithin(std::chrono::minutes(1)));
    EXPECT_EQ(host.FirstError(), "");
    EXPECT_EQ(host.TargetReached.load(), 1);
    EXPECT_EQ(host.RtlReadResult.load(), 0);
    EXPECT_EQ(host.engine.GetStats().dropped_blocks, 0u);
    EXPECT_EQ(SizeOf(output), HeaderBytes(host.plan) + 2400u * 4 * 64);
    EXPECT_GT(FoldedContrast(output, 64, 2400, host.plan.TsampSec, 0.1), 1.6);
    // Folding at an unrelated period must show little contrast. This proves the high value at 0.1
    // s comes from the pulse.
    EXPECT_LT(FoldedContrast(output, 64, 2400, host.plan.TsampSec, 0.137), 1.3);
    host.rtl.Close();
}

TEST_F(SimulatedRun, RtlSdrReadThatEndsByItselfIsLatchedWithTheDriverCode) {
    ProgramFolderScope program;
    sim::RtlSimInstall install(program.Path());
    install.Control().EndStreamAfter(300000, -5);
    ASSERT_TRUE(host.rtl.Load(install.Path()));
    ASSERT_TRUE(host.rtl.Open(0));
    ASSERT_TRUE(host.rtl.Configure(2400000, 1420000000, false, 30.0, 0));
    host.plan = Plan(folder.File("early.fil"), 1024, 64, 100000);
    host.Start(kRunObservation, false);
    // The read thread ends alone after the simulated stream stops. The error is latched with the
    // driver's code.
    ASSERT_TRUE(sim::Eventually([&] { return host.ReaderFinished.load() != 0; }));
    EXPECT_EQ(host.FirstError(),
              "RTL-SDR ReadAsync ended unexpectedly; driver code=-5. Check USB connection, "
              "driver and competing SDR applications.");
    EXPECT_EQ(host.RtlReadResult.load(), -5);
    // The processing side keeps going until someone requests the stop.
    EXPECT_EQ(host.ProcessingFinished.load(), 0);
    // The stop has to come from outside the thread. The run then ends before the 100000-spectrum
    // target.
    host.RequestStop();
    host.FinishWithin(std::chrono::seconds(5));
    EXPECT_LT(AtomicRead64(host.spectra_written), 100000u);
    host.rtl.Close();
}

TEST_F(SimulatedRun, AirspyAt10MspsRecordsThePlannedSpectraWithThePulse) {
    sim::SimControl& airspy = sim::AirspySim();
    airspy.Reset();
    airspy.SetPulse(0.05, 0.1, 1.0);
    ASSERT_EQ(airspy_open(&host.airspyDevice), AIRSPY_SUCCESS);
    ASSERT_EQ(airspy_set_samplerate(host.airspyDevice, 10000000), AIRSPY_SUCCESS);
    ASSERT_EQ(airspy_set_sample_type(host.airspyDevice, AIRSPY_SAMPLE_FLOAT32_IQ), AIRSPY_SUCCESS);
    const std::string output = folder.File("airspy.fil");
    // At 10 Msps, 2048 points give a Tsamp of 204.8 µs, so 2500 spectra last 0.512 s.
    host.plan = Plan(output, 2048, 128, 2500); // about half a second
    host.plan.SampleRateHz = 10000000;
    host.plan.TsampSec = 2048.0 / 10000000;
    // The second argument selects the AirSpy path, which the check below confirms through
    // airspyStarted.
    host.Start(kRunObservation, true);
    ASSERT_TRUE(host.airspyStarted);
    ASSERT_TRUE(host.FinishWithin(std::chrono::minutes(1)));
    airspy_close(host.airspyDevice);
    EXPECT_EQ(host.FirstError(), "");
    EXPECT_EQ(host.engine.GetStats().dropped_blocks, 0u);
    EXPECT_EQ(SizeOf(output), HeaderBytes(host.plan) + 2500u * 4 * 128);
    EXPECT_GT(FoldedContrast(output, 128, 2500, host.plan.TsampSec, 0.05), 1.6);
    // Folding at 0.0371 s must show little contrast. This separates the 0.05 s pulse from
    // broadband power.
    EXPECT_LT(FoldedContrast(output, 128, 2500, host.plan.TsampSec, 0.0371), 1.3);
}

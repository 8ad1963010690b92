#include "minipresto/LocalNormalize.h"

#include "platform/Memory.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

namespace {

constexpr std::int32_t kMinimumBlockSamples = 2;
constexpr double kSmallestBlockSigma = 1e-20;

// Mean and sum of squared deviations in one pass, without the cancellation of sum-of-squares forms.
struct RunningMoments {
    std::int64_t count = 0;
    double mean = 0.0;
    double squaredDeviations = 0.0;

    void Add(double x) {
        ++count;
        const double delta = x - mean;
        mean += delta / static_cast<double>(count);
        squaredDeviations += (x - mean) * delta;
    }
    double PopulationSigma() const { return std::sqrt(squaredDeviations / static_cast<double>(count)); }
};

// A block's standardisation, published to the piece that takes the overall moments.
constexpr int kBlockUnclaimed = 0;
constexpr int kBlockClaimed = 1;
constexpr int kBlockDone = 2;
struct BlockVerdict {
    std::atomic<int> State{kBlockUnclaimed};
    double Mean = 0.0;
    double Sigma = 0.0;
    bool Usable = false;
};

} // namespace

std::int32_t NormalizationBlockSamples(double blockSeconds, double tsampSec) {
    const double samples = std::floor(blockSeconds / tsampSec + 0.5);
    // A block longer than any series is one block; the conversion must not overflow.
    if (!(samples < static_cast<double>(INT32_MAX)))
        return INT32_MAX;
    return std::max(kMinimumBlockSamples, static_cast<std::int32_t>(samples));
}

bool LocalBlockNormalize(const std::vector<float>& raw, std::vector<std::uint8_t>& mask,
                         std::uint32_t blockSamples, std::vector<float>& normalized, double& mean,
                         double& sd) {
    mean = 0.0;
    sd = 0.0;
    const std::size_t n = raw.size();
    normalized.clear();
    normalized.reserve(n);
    platform::AdviseLargePages(normalized.data(), n * sizeof(float));
    normalized.resize(n, 0.0f);
    if (n == 0 || mask.size() != n || blockSamples < kMinimumBlockSamples)
        return false;

    // Each block's moments and values are its own, so the blocks run on the worker threads. The overall
    // moments take every value in series order, one division after another: one piece walks the blocks
    // in order for them, taking a block itself when no other thread has begun it yet and waiting for
    // one that another thread is working on, so nothing waits for a piece that has not started.
    const std::size_t blocks = (n + blockSamples - 1) / blockSamples;
    std::vector<BlockVerdict> verdicts(blocks);
    const auto normalizeBlock = [&](std::size_t b) {
        BlockVerdict& verdict = verdicts[b];
        int unclaimed = kBlockUnclaimed;
        if (!verdict.State.compare_exchange_strong(unclaimed, kBlockClaimed, std::memory_order_acq_rel))
            return;
        const std::size_t first = b * blockSamples;
        const std::size_t end = std::min<std::size_t>(first + blockSamples, n);
        RunningMoments block;
        for (std::size_t i = first; i < end; ++i)
            if (mask[i])
                block.Add(raw[i]);
        const double sigma = block.count >= 2 ? block.PopulationSigma() : 0.0;
        verdict.Mean = block.mean;
        verdict.Sigma = sigma;
        verdict.Usable = block.count >= 2 && sigma > kSmallestBlockSigma && std::isfinite(sigma);
        if (!verdict.Usable) {
            std::fill(mask.begin() + static_cast<std::ptrdiff_t>(first),
                      mask.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
        } else {
            for (std::size_t i = first; i < end; ++i)
                if (mask[i])
                    normalized[i] = static_cast<float>((raw[i] - block.mean) / sigma);
        }
        verdict.State.store(kBlockDone, std::memory_order_release);
    };
    RunningMoments overall;
    const auto overallMoments = [&] {
        for (std::size_t b = 0; b < blocks; ++b) {
            normalizeBlock(b);
            const BlockVerdict& verdict = verdicts[b];
            while (verdict.State.load(std::memory_order_acquire) != kBlockDone)
                std::this_thread::yield();
            if (!verdict.Usable)
                continue;
            const std::size_t first = b * blockSamples;
            const std::size_t end = std::min<std::size_t>(first + blockSamples, n);
            for (std::size_t i = first; i < end; ++i)
                if (mask[i])
                    overall.Add((raw[i] - verdict.Mean) / verdict.Sigma);
        }
    };
    platform::ParallelFor(blocks + 1, platform::WorkerThreadCount(), [&](std::size_t piece) {
        if (piece == 0)
            overallMoments();
        else
            normalizeBlock(piece - 1);
    });
    if (overall.count < 2)
        return false;
    mean = overall.mean;
    sd = overall.PopulationSigma();
    return sd > 0.0;
}

#include "minipresto/exports/ParallelLines.h"

#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Chunks formatted ahead of the writer, per thread: enough that no thread waits for the writer while
// it writes a chunk, few enough that a slow disk does not gather the whole file in memory.
constexpr std::size_t kChunksAheadPerThread = 4;
// The writer sleeps until the chunk it needs is done; the pool still calls it this often.
constexpr unsigned kWriterCallMs = 20;

// One slot of formatted text, reused by every chunk whose number falls on it.
struct TChunkSlot {
    std::string text;
    std::vector<std::size_t> unitEnds; // text offset after each unit
    std::atomic<bool> ready{false};
};

class TOrderedChunks {
public:
    TOrderedChunks(TMiniPrestoCsvWriter& writer, std::size_t count, std::size_t unitsPerChunk,
                   const TUnitLines& unitLines, const TUnitsWritten& unitsWritten, std::size_t slots)
        : writer_(writer), count_(count), unitsPerChunk_(unitsPerChunk), unitLines_(unitLines),
          unitsWritten_(unitsWritten), slots_(std::make_unique<TChunkSlot[]>(slots)), slotCount_(slots),
          chunks_((count + unitsPerChunk - 1) / unitsPerChunk) {
        budget_ = unitsWritten_(0, 0);
    }

    std::size_t Chunks() const { return chunks_; }

    // Worker side: formats chunk `index` once its slot has been written out.
    void Format(std::size_t index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++started_;
            slotFree_.wait(lock, [&] { return stopped_ || written_ + slotCount_ > index; });
            if (stopped_)
                return;
        }
        TChunkSlot& slot = slots_[index % slotCount_];
        slot.text.clear();
        slot.unitEnds.clear();
        const std::size_t first = index * unitsPerChunk_;
        const std::size_t end = std::min(count_, first + unitsPerChunk_);
        for (std::size_t unit = first; unit < end; ++unit) {
            unitLines_(slot.text, unit);
            slot.unitEnds.push_back(slot.text.size());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ready.store(true, std::memory_order_release);
        }
        chunkReady_.notify_one();
    }

    // Writer side, on the calling thread: every chunk that is ready, in order, waiting for the next one
    // while a worker is formatting it (never when the pieces run one by one on this thread).
    void WriteReady() {
        while (written_ < chunks_) {
            TChunkSlot& slot = slots_[written_ % slotCount_];
            if (!slot.ready.load(std::memory_order_acquire)) {
                std::unique_lock<std::mutex> lock(mutex_);
                chunkReady_.wait(lock, [&] {
                    return stopped_ || started_ <= written_ || slot.ready.load(std::memory_order_acquire);
                });
                if (!slot.ready.load(std::memory_order_acquire))
                    return;
            }
            WriteChunk(written_, slot);
            slot.ready.store(false, std::memory_order_relaxed);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++written_;
            }
            slotFree_.notify_all();
        }
    }

    // Told by the pool when the pass fails, wherever it failed: a piece refused before its formatting
    // began leaves a chunk that no one will make, so neither the writer nor a piece waiting for a slot
    // may go on waiting.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        slotFree_.notify_all();
        chunkReady_.notify_all();
    }

private:
    void WriteChunk(std::size_t index, const TChunkSlot& slot) {
        const std::string_view text = slot.text;
        std::size_t unit = index * unitsPerChunk_;
        std::size_t done = 0; // units of this chunk written
        std::size_t start = 0;
        while (done < slot.unitEnds.size()) {
            const std::size_t take = std::min(budget_, slot.unitEnds.size() - done);
            const std::size_t end = slot.unitEnds[done + take - 1];
            writer_.WriteLines(text.substr(start, end - start));
            budget_ = std::max<std::size_t>(1, unitsWritten_(unit, take));
            unit += take;
            done += take;
            start = end;
        }
    }

    TMiniPrestoCsvWriter& writer_;
    const std::size_t count_;
    const std::size_t unitsPerChunk_;
    const TUnitLines& unitLines_;
    const TUnitsWritten& unitsWritten_;
    std::unique_ptr<TChunkSlot[]> slots_;
    const std::size_t slotCount_;
    const std::size_t chunks_;
    std::size_t budget_ = 1;
    std::mutex mutex_;
    std::condition_variable slotFree_;
    std::condition_variable chunkReady_;
    std::size_t written_ = 0; // chunks handed to the writer; changed under mutex_ by the writer alone
    std::size_t started_ = 0; // chunks a worker has begun
    bool stopped_ = false;
};

} // namespace

void WriteUnitsInOrder(TMiniPrestoCsvWriter& writer, std::size_t count, std::size_t unitsPerChunk,
                       const TUnitLines& unitLines, const TUnitsWritten& unitsWritten) {
    if (count == 0)
        return;
    unitsPerChunk = std::max<std::size_t>(1, unitsPerChunk);
    const int threads = platform::WorkerThreadCount();
    const std::size_t slots = kChunksAheadPerThread * static_cast<std::size_t>(std::max(1, threads));
    TOrderedChunks chunks(writer, count, unitsPerChunk, unitLines, unitsWritten, slots);
    platform::ParallelFor(
        chunks.Chunks(), threads, [&](std::size_t index) { chunks.Format(index); },
        [&](std::size_t) { chunks.WriteReady(); }, kWriterCallMs, [&] { chunks.Stop(); });
    chunks.WriteReady();
}

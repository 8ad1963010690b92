#include "platform/WorkerPool.h"

#include "platform/SystemError.h"
#include "platform/UsableProcessors.h"
#include "platform/WorkerFaults.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::atomic<int> threadCountOverride{0};
// Set on pool threads and on a thread that is running a pass: a pass started from there runs inline,
// where waiting for the pool would wait on itself.
thread_local bool insidePass = false;

// One piece, with the test seam's delays and failures around it.
void RunPiece(const std::function<void(std::size_t)>& piece, std::size_t index) {
    DelayWorkerPiece();
    if (TakeWorkerFault(WorkerFault::OutOfMemory))
        throw std::bad_alloc();
    piece(index);
    DelayWorkerPiece();
}

// One pass: the pieces are handed out through one counter, so any thread takes the next piece.
class PoolJob {
public:
    PoolJob(std::size_t count, const std::function<void(std::size_t)>& piece, const PassStop& onStop)
        : count_(count), piece_(piece), onStop_(onStop) {}

    void Work() {
        while (!stop_.load(std::memory_order_acquire)) {
            const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
            if (index >= count_)
                return;
            try {
                RunPiece(piece_, index);
            } catch (...) {
                Fail(std::current_exception());
                return;
            }
            finished_.fetch_add(1, std::memory_order_release);
        }
    }

    void Fail(std::exception_ptr error) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(errorMutex_);
            first = !error_;
            if (first)
                error_ = error;
        }
        stop_.store(true, std::memory_order_release);
        if (first && onStop_)
            onStop_();
    }

    std::size_t Finished() const { return finished_.load(std::memory_order_acquire); }
    bool Failed() const { return stop_.load(std::memory_order_acquire); }

    void RethrowFailure() {
        std::lock_guard<std::mutex> lock(errorMutex_);
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    const std::size_t count_;
    const std::function<void(std::size_t)>& piece_;
    const PassStop& onStop_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> finished_{0};
    std::atomic<bool> stop_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
};

// Threads live for the whole process, so a pass that runs thousands of times (a tile per block of a
// build) does not start threads each time. The pool is never destroyed: its threads wait on a
// condition variable at exit, and a forked child, which has none of them, runs its passes inline.
class Pool {
public:
    static Pool& Instance() {
        static Pool* const pool = new Pool;
        return *pool;
    }

    bool UsableHere() const { return getpid() == ownerProcess_; }

    // Runs job on `workers` pool threads (and on the caller when it has no wait work of its own).
    void Run(PoolJob& job, int workers, const PassWait& onWait, unsigned waitMs) {
        std::lock_guard<std::mutex> oneJobAtATime(jobMutex_);
        StartThreads(workers);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            wanted_ = workers;
            active_ = workers;
            ++generation_;
        }
        wake_.notify_all();
        if (!onWait) {
            job.Work();
        } else {
            for (;;) {
                bool allDone = false;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    allDone = done_.wait_for(lock, std::chrono::milliseconds(waitMs),
                                             [this] { return active_ == 0; });
                }
                if (job.Failed() && !allDone)
                    continue;
                try {
                    if (!job.Failed())
                        onWait(job.Finished());
                } catch (...) {
                    job.Fail(std::current_exception());
                }
                if (allDone)
                    break;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return active_ == 0; });
        job_ = nullptr;
    }

private:
    Pool() : ownerProcess_(getpid()) {}

    void StartThreads(int workers) {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            // Tests: a start the system refuses, as std::thread reports it.
            if (TakeWorkerFault(WorkerFault::ThreadStart))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            while (static_cast<int>(threads_.size()) < workers) {
                const int index = static_cast<int>(threads_.size());
                // A thread that starts late must still see the job about to be posted.
                threads_.emplace_back([this, index, posted = generation_] { WorkerMain(index, posted); });
            }
        } catch (const std::system_error& refused) {
            throw WorkerStartError(
                "Cannot start a worker thread: " + SystemErrorText(refused.code().value()) + ".");
        }
    }

    void WorkerMain(int index, std::uint64_t seen) {
        insidePass = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= wanted_)
                continue;
            PoolJob* job = job_;
            lock.unlock();
            job->Work();
            lock.lock();
            if (--active_ == 0)
                done_.notify_all();
        }
    }

    const pid_t ownerProcess_;
    std::mutex jobMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    PoolJob* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int wanted_ = 0;
    int active_ = 0;
};

void RunInline(std::size_t count, const std::function<void(std::size_t)>& piece, const PassWait& onWait,
               const PassStop& onStop) {
    try {
        for (std::size_t index = 0; index < count; ++index) {
            RunPiece(piece, index);
            if (onWait)
                onWait(index + 1);
        }
    } catch (...) {
        if (onStop)
            onStop();
        throw;
    }
}

} // namespace

int WorkerThreadCount() {
    const int fixed = threadCountOverride.load();
    if (fixed > 0)
        return fixed;
    return UsableProcessorCount();
}

void SetWorkerThreadCount(int threads) {
    threadCountOverride.store(std::max(0, threads));
}

void ParallelFor(std::size_t count, int threads, const std::function<void(std::size_t)>& piece,
                 const PassWait& onWait, unsigned waitMs, const PassStop& onStop) {
    if (count == 0)
        return;
    if (threads <= 1 || count == 1 || insidePass || !Pool::Instance().UsableHere()) {
        RunInline(count, piece, onWait, onStop);
        return;
    }
    const std::size_t usable = std::min<std::size_t>(count, static_cast<std::size_t>(threads));
    // Without wait work the caller is one of the threads.
    const int workers = static_cast<int>(onWait ? usable : usable - 1);
    PoolJob job(count, piece, onStop);
    insidePass = true;
    try {
        Pool::Instance().Run(job, workers, onWait, std::max(1u, waitMs));
    } catch (...) {
        insidePass = false;
        throw;
    }
    insidePass = false;
    job.RethrowFailure();
}

} // namespace platform

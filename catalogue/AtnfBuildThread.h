// The catalogue update worker: downloads the catalogue package, extracts and parses it and
// rewrites the local catalogue file on its own thread. The window shares only the Done and
// Cancel words with it, starts it, polls it on the UI timer and joins and frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TTessoralAtnfBuildThread {
public:
    explicit TTessoralAtnfBuildThread(std::string targetPath) : TargetPath(std::move(targetPath)) {}
    virtual ~TTessoralAtnfBuildThread() { Join(); }
    TTessoralAtnfBuildThread(const TTessoralAtnfBuildThread&) = delete;
    TTessoralAtnfBuildThread& operator=(const TTessoralAtnfBuildThread&) = delete;

    void Start() {
        thread_ = std::thread([this] { Execute(); });
    }
    virtual void WaitFor() { Join(); }

    const std::string TargetPath;
    std::atomic<std::int32_t> Done{0};
    std::atomic<std::int32_t> Cancel{0};
    bool Success = false;
    std::string ResultMessage;

protected:
    virtual void Execute() {
        ResultMessage = "The catalogue update is not available in this build.";
        Done.store(1);
    }

private:
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::thread thread_;
};

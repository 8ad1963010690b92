// The catalogue update worker: downloads the catalogue package, extracts and parses it and
// rewrites the local catalogue file on its own thread. The window shares only the Done and
// Cancel words with it, starts it, polls it on the UI timer and joins and frees it.
#pragma once

#include "catalogue/AtnfUpdate.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TTessoralAtnfBuildThread {
public:
    explicit TTessoralAtnfBuildThread(std::string targetPath, TessoralAtnf::AtnfUpdateOptions options = {});
    // Cancels and joins a thread that is still running; the window joins it first, through WaitFor.
    virtual ~TTessoralAtnfBuildThread();
    TTessoralAtnfBuildThread(const TTessoralAtnfBuildThread&) = delete;
    TTessoralAtnfBuildThread& operator=(const TTessoralAtnfBuildThread&) = delete;

    void Start();
    virtual void WaitFor();

    const std::string TargetPath;
    // Done is set last, after Success, ResultMessage and the removal of every temporary file.
    std::atomic<std::int32_t> Done{0};
    std::atomic<std::int32_t> Cancel{0};
    // Written only by the worker; read only after WaitFor.
    bool Success = false;
    std::string ResultMessage;

protected:
    virtual void Execute();

private:
    void Join();

    const TessoralAtnf::AtnfUpdateOptions options_;
    std::thread thread_;
};

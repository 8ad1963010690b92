#include "catalogue/AtnfBuildThread.h"

#include <utility>

TTessoralAtnfBuildThread::TTessoralAtnfBuildThread(std::string targetPath,
                                                   TessoralAtnf::AtnfUpdateOptions options)
    : TargetPath(std::move(targetPath)), options_(std::move(options)) {}

TTessoralAtnfBuildThread::~TTessoralAtnfBuildThread() {
    // Nobody is left to read the result of a worker freed while it runs: stop it instead of
    // waiting out the download.
    if (thread_.joinable())
        Cancel.store(1);
    Join();
}

void TTessoralAtnfBuildThread::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void TTessoralAtnfBuildThread::WaitFor() {
    Join();
}

void TTessoralAtnfBuildThread::Execute() {
    TessoralAtnf::AtnfUpdateResult result = TessoralAtnf::RunAtnfUpdate(TargetPath, Cancel, options_);
    Success = result.success;
    ResultMessage = std::move(result.message);
    Done.store(1);
}

void TTessoralAtnfBuildThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

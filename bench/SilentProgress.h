// A progress sink that ignores everything, for passes timed without a window.
#pragma once

#include "minipresto/AnalysisProgress.h"

#include <string>

namespace tessoral_bench {

class TSilentProgress : public AnalysisProgress {
public:
    void SetPosition(int) override {}
    void SetStatus(const std::string&) override {}
    void ProcessMessages() override {}
};

} // namespace tessoral_bench

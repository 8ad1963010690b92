// The analysis passes' progress on the MiniPRESTO page: the per-mille bar and the status label, both
// repainted at once, and the controller's message pump. Used by the controller's long passes.
#pragma once

#include "minipresto/AnalysisProgress.h"

class TMiniPrestoController;

class PageProgress : public AnalysisProgress {
public:
    explicit PageProgress(const TMiniPrestoController& controller) : controller_(controller) {}

    void SetPosition(int perMille) override;
    void SetStatus(const std::string& text) override;
    void ProcessMessages() override;

private:
    const TMiniPrestoController& controller_;
};

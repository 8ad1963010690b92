// A page memo as the report writer's line sink: the controller's reports append to memoHeader,
// memoReadfile and memoRfiMitigation through it. Writes nothing when the page lacks the memo.
#pragma once

#include "minipresto/PageControls.h"
#include "minipresto/views/ReportWriter.h"

class MemoReport final : public ReportLineSink {
public:
    explicit MemoReport(TMPControl* memo) : memo_(memo) {}
    void AddLine(const std::string& line) override {
        if (memo_)
            memo_->AddLine(line);
    }
    void Clear() override {
        if (memo_)
            memo_->ClearLines();
    }

private:
    TMPControl* memo_;
};

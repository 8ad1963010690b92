// A memo of the MiniPRESTO page as a report line sink.
#pragma once

#include "minipresto/PageControls.h"
#include "minipresto/views/ReportWriter.h"

class ControlLines final : public ReportLineSink {
public:
    explicit ControlLines(TMPControl& memo) : memo_(memo) {}
    void AddLine(const std::string& line) override { memo_.AddLine(line); }
    void Clear() override { memo_.ClearLines(); }

private:
    TMPControl& memo_;
};

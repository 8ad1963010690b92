/*
 * Disables the page's analysis inputs for as long as the lock lives and gives each back its
 * earlier enabled state when the lock is destroyed. The constructor collects the named fields and
 * the RFI boxes it finds by name, skips any the page lacks, and records each state before
 * disabling it.
 */
#include "minipresto/AnalysisInputsLock.h"

#include "minipresto/Miniprestocontroller.h"

namespace {
// The RFI settings boxes of the RFI MITIGATION page, which the controller reaches by name.
const char* const kRfiBoxes[] = {"cbRfiBlock", "cbRfiThreshold", "cbRfiOccupancy", "cbRfiBroadband",
                                 "cbRfiNarrowband"};
} // namespace

AnalysisInputsLock::AnalysisInputsLock(const TMiniPrestoController& controller) {
    std::vector<TMPControl*> inputs = {
        controller.edPulsarName,     controller.edPeriodMs,      controller.edDM,
        controller.edProfileBins,    controller.edSearchRangeMs, controller.edCalSpanMs,
        controller.edCalExcludeMs,   controller.edCalStepMs,     controller.edScrambleSubintSec,
        controller.edScrambleTrials, controller.edScrambleSeed,  controller.chkRfiMitigation};
    for (const char* name : kRfiBoxes)
        inputs.push_back(controller.PageControl(name));
    for (TMPControl* input : inputs) {
        if (!input)
            continue;
        // The state is recorded before disabling, so an input that was already off stays off when
        // the lock ends.
        saved_.emplace_back(input, input->Enabled());
        input->SetEnabled(false);
    }
}

AnalysisInputsLock::~AnalysisInputsLock() {
    for (auto& [input, enabled] : saved_)
        input->SetEnabled(enabled);
}

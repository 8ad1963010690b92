/*
 * Forwards an analysis pass's progress to the controller's bar and status label, each repainted at
 * once and skipped when unbound, and runs the controller's message pump.
 */
#include "minipresto/PageProgress.h"

#include "minipresto/Miniprestocontroller.h"

void PageProgress::SetPosition(int perMille) {
    if (TMPControl* bar = controller_.pbMiniPrestoProgress) {
        bar->SetPosition(perMille);
        bar->Repaint();
    }
}

void PageProgress::SetStatus(const std::string& text) {
    if (TMPControl* label = controller_.lblProgress) {
        label->SetText(text);
        label->Repaint();
    }
}

void PageProgress::ProcessMessages() {
    controller_.ProcessMessages();
}

// Writes to the page's controls that do nothing when the page lacks the control: every step,
// reaction and report of the controller writes through these.
#pragma once

#include "minipresto/PageControls.h"

#include <initializer_list>
#include <string>

inline void SetText(TMPControl* control, const std::string& text) {
    if (control)
        control->SetText(text);
}

inline void SetHint(TMPControl* control, const std::string& hint) {
    if (control)
        control->SetHint(hint);
}

inline void SetEnabled(TMPControl* control, bool enabled) {
    if (control)
        control->SetEnabled(enabled);
}

inline void SetEnabled(std::initializer_list<TMPControl*> controls, bool enabled) {
    for (TMPControl* control : controls)
        SetEnabled(control, enabled);
}

inline std::string TextOf(const TMPControl* control) {
    return control ? control->Text() : std::string();
}

// Plots: paint at the next chance.
inline void Invalidate(std::initializer_list<TMPControl*> controls) {
    for (TMPControl* control : controls) {
        if (control)
            control->Invalidate();
    }
}

// The MiniPRESTO page's controls as the analysis controller drives them: text, hint, enabled and
// checked state, memo lines, progress position, repaint. The main window binds them to its Qt widgets
// (minipresto/QtPageControls.cpp); tests and benchmarks bind them to plain records (PlainPageControls.h),
// so the analysis runs without a window. A control the page lacks is bound as nullptr.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TMPControl {
public:
    virtual ~TMPControl() = default;

    // Caption of a label, button or check box; text of an edit; a memo's lines joined by '\n'.
    virtual std::string Text() const = 0;
    // Writing an edit raises its change event only when the text changes.
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Hint() const = 0;
    virtual void SetHint(const std::string& hint) = 0;
    // Whether the hint pops up over the control.
    virtual void SetShowHint(bool show) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Check boxes.
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool checked) = 0;
    // Combo boxes: the selected item, -1 when none.
    virtual int ItemIndex() const = 0;

    // Memos.
    virtual std::vector<std::string> Lines() const = 0;
    virtual void AddLine(const std::string& line) = 0;
    virtual void ClearLines() = 0;

    // Progress bar, per mille in the analysis.
    virtual void SetRange(int minimum, int maximum) = 0;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;

    // Paints at once, without letting window messages run (progress while a step computes).
    virtual void Repaint() = 0;
    // Paints at the next chance (plots after their data changed).
    virtual void Invalidate() = 0;
    // Client size in pixels (plots, the period-search cursor).
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual void SetCrossCursor() = 0;
};

// What the controller needs of its window: the controls by their names ("lblProgress", "memoHeader",
// also unbound ones such as "lblRfiApplied" and "cbRfiBlock"), pending window messages and the saved
// observatory. The binding owns the adapters it hands out; they live as long as the binding.
class TMPPageControls {
public:
    virtual ~TMPPageControls() = default;
    // nullptr when the page has no control of that name.
    virtual TMPControl* Find(const std::string& name) = 0;
    // Lets pending window messages run (the points each long pass names).
    virtual void ProcessMessages() = 0;
    // The hourglass while a step blocks the thread (true), the normal cursor again (false).
    virtual void SetWaitCursor(bool waiting) = 0;
    // The saved observatory: latitude (degrees north), east longitude (degrees), altitude (m); false
    // with all three 0 when none is saved.
    virtual bool ObservatoryCoordinates(double& latitudeDeg, double& eastLongitudeDeg, double& altitudeM) = 0;
    // Shows an analysis page after a step: makes the tab sheet of that name the active page of its page
    // control when its tab is visible. A hidden tab stays hidden and the active page stays as it was, so
    // a step never reveals a page the user has not been given; nothing when the page is absent.
    virtual void ShowPage(const std::string& name) = 0;
    // Whether the control of that name sits on pages whose tabs the user is given (a service page's
    // hidden tab hides what is on it). A binding without pages shows everything.
    virtual bool OnShownPage(const std::string& name) {
        (void)name;
        return true;
    }
};

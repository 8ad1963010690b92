// Controls without a window: every control is a plain record that remembers what the controller wrote,
// for tests and benchmarks that run the analysis directly. Every name the controller asks for exists
// unless it was removed with Remove (a page without that control).
#pragma once

#include "minipresto/PageControls.h"

#include <functional>
#include <map>
#include <set>

class TMPPlainControl : public TMPControl {
public:
    std::string Text() const override;
    void SetText(const std::string& text) override;
    std::string Hint() const override { return hint; }
    void SetHint(const std::string& value) override { hint = value; }
    void SetShowHint(bool show) override { showHint = show; }
    bool Enabled() const override { return enabled; }
    void SetEnabled(bool value) override { enabled = value; }
    bool Checked() const override { return checked; }
    void SetChecked(bool value) override { checked = value; }
    int ItemIndex() const override { return itemIndex; }
    std::vector<std::string> Lines() const override { return lines; }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    void ClearLines() override { lines.clear(); }
    void SetRange(int low, int high) override;
    int Position() const override { return position; }
    void SetPosition(int value) override;
    void Repaint() override { ++repaints; }
    void Invalidate() override { ++invalidations; }
    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    void SetCrossCursor() override { crossCursor = true; }

    std::string hint;
    bool showHint = false;
    bool enabled = true;
    bool checked = false;
    int itemIndex = -1;
    // Labels, edits and buttons keep their text as the one line; memos as many.
    std::vector<std::string> lines;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int repaints = 0;
    int invalidations = 0;
    int width = 400;
    int height = 300;
    bool crossCursor = false;
    int textChanges = 0; // change events an edit would have raised
};

class TMPPlainPageControls : public TMPPageControls {
public:
    TMPControl* Find(const std::string& name) override;
    // The control of that name (created on first use); throws std::out_of_range after Remove.
    TMPPlainControl& operator[](const std::string& name);
    // From now on the page has no control of that name.
    void Remove(const std::string& name);
    void ProcessMessages() override {
        ++processMessagesCalls;
        if (onProcessMessages)
            onProcessMessages();
    }
    void SetWaitCursor(bool waiting) override { waitCursor = waiting; }
    bool ObservatoryCoordinates(double& latitudeDeg, double& eastLongitudeDeg, double& altitudeM) override;
    void ShowPage(const std::string& name) override {
        if (!hiddenPages.count(name))
            shownPage = name;
    }

    int processMessagesCalls = 0;
    // Runs inside ProcessMessages: a test's stand-in for the events a real window would deliver there.
    std::function<void()> onProcessMessages;
    bool waitCursor = false;
    bool observatorySaved = false;
    double latitudeDeg = 0.0;
    double eastLongitudeDeg = 0.0;
    double altitudeM = 0.0;
    std::string shownPage;             // the last tab sheet the controller showed
    std::set<std::string> hiddenPages; // tab sheets whose tabs are hidden: showing them does nothing

private:
    std::map<std::string, std::unique_ptr<TMPPlainControl>> controls_;
    std::set<std::string> removed_;
};

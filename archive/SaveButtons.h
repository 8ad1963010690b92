// The main window's eighteen save buttons as one list: a snapshot of their enabled states, enabling
// or disabling them all, restoring a snapshot and repainting them at once. Long operations (the
// MULTI-BIN run, the workspace data export and page capture) keep every save button disabled while
// they work and put each one back afterwards. A button the window lacks is skipped.
#pragma once

#include <array>
#include <cstddef>

class TForm1;

inline constexpr std::size_t kSaveButtonCount = 18;

// The buttons' object names, in the fixed order of the states record.
extern const std::array<const char*, kSaveButtonCount> kSaveButtonNames;

// One enabled flag per save button, in the order of kSaveButtonNames. A plain value that the caller
// keeps in its own frame across the long operation.
struct TSaveButtonStates {
    std::array<bool, kSaveButtonCount> Enabled{};
};

// Each button's enabled state; false for a missing button or without a window.
void SnapshotSaveButtons(TForm1* form, TSaveButtonStates& states);
// Every existing button enabled or disabled.
void EnableSaveButtons(TForm1* form, bool enabled);
// Every existing button gets its flag from the snapshot.
void RestoreSaveButtons(TForm1* form, const TSaveButtonStates& states);
// Every existing button paints itself now, not when the event loop next runs.
void RepaintSaveButtons(TForm1* form);

// The pattern of every long operation as a scope guard: the constructor takes the snapshot,
// Disable() turns every button off and repaints them, and the destructor restores and repaints them
// when Disable() ran, on every way out.
class TSaveButtonsDisabled {
public:
    explicit TSaveButtonsDisabled(TForm1* form);
    ~TSaveButtonsDisabled();
    TSaveButtonsDisabled(const TSaveButtonsDisabled&) = delete;
    TSaveButtonsDisabled& operator=(const TSaveButtonsDisabled&) = delete;

    void Disable();

private:
    TForm1* form_;
    TSaveButtonStates states_;
    bool disabled_ = false;
};

// The save buttons are found by object name, so a page that lacks one of them (or gains one later)
// needs no change here.
#include "archive/SaveButtons.h"

#include "app/MainWindow.h"

#include <QPushButton>

const std::array<const char*, kSaveButtonCount> kSaveButtonNames = {
    "btnSaveAcquisitionLog", "btnSaveReadfileLog",     "btnSaveReadfileImage",  "btnSaveDetectionImage",
    "btnSaveDetectionData",  "btnSaveValidationImage", "btnSaveValidationData", "btnSaveRfiMitigationLog",
    "btnSaveRfiImage",       "btnSaveRfiData",         "btnSaveJsonSummary",    "btnSaveJsonImage",
    "btnExportAll",          "btnCompareSaveCsv",      "btnSaveMultiBinImage",  "btnSaveMultiBinCsv",
    "btnSaveQualitySummary", "btnSaveQualityImage",
};

namespace {

QPushButton* SaveButton(TForm1* form, std::size_t index) {
    return form ? form->findChild<QPushButton*>(kSaveButtonNames[index]) : nullptr;
}

// The button's own flag: a disabled page or window around it (Save all disables the window) must not
// be taken into the snapshot.
bool OwnEnabled(const QPushButton& button) {
    return !button.testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

void SnapshotSaveButtons(TForm1* form, TSaveButtonStates& states) {
    for (std::size_t i = 0; i < kSaveButtonCount; ++i) {
        QPushButton* button = SaveButton(form, i);
        states.Enabled[i] = button && OwnEnabled(*button);
    }
}

void EnableSaveButtons(TForm1* form, bool enabled) {
    for (std::size_t i = 0; i < kSaveButtonCount; ++i)
        if (QPushButton* button = SaveButton(form, i))
            button->setEnabled(enabled);
}

void RestoreSaveButtons(TForm1* form, const TSaveButtonStates& states) {
    for (std::size_t i = 0; i < kSaveButtonCount; ++i)
        if (QPushButton* button = SaveButton(form, i))
            button->setEnabled(states.Enabled[i]);
}

void RepaintSaveButtons(TForm1* form) {
    for (std::size_t i = 0; i < kSaveButtonCount; ++i)
        if (QPushButton* button = SaveButton(form, i))
            button->repaint();
}

TSaveButtonsDisabled::TSaveButtonsDisabled(TForm1* form) : form_(form) {
    SnapshotSaveButtons(form_, states_);
}

TSaveButtonsDisabled::~TSaveButtonsDisabled() {
    if (!disabled_)
        return;
    RestoreSaveButtons(form_, states_);
    RepaintSaveButtons(form_);
}

void TSaveButtonsDisabled::Disable() {
    EnableSaveButtons(form_, false);
    RepaintSaveButtons(form_);
    disabled_ = true;
}

// Main window handlers of the MiniPRESTO page's views: the RFI settings help and the MULTI-BIN reset.
#include "app/MainWindow.h"
#include "forms/Hints.h"
#include "forms/StringGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Fixed text for lblRfiHelp; every settings change writes it again, whichever box changed.
const char kRfiHelp[] = "Shorter: finer masking, less stable estimates. Longer: steadier estimates, but more "
                        "clean time may be masked.";
// Written to lblRfiPending by every settings change, whichever box sent it.
const char kRfiPending[] =
    "Pending changes - Apply and reanalyse. Results below still refer to the last analysis.";

// Tooltip text for cbRfiThreshold by its index: 0 is Gentle and 2 is Strong. Index 1 and any other
// value, including the -1 of a combo box with no current item, get the Standard text.
const char* RfiStrengthHint(int index) {
    switch (index) {
    case 0:
        return "Gentle: retains more useful data, but more interference may remain.\nBlock threshold 8; "
               "persistent "
               "carriers 10; permanent occupancy 30%.";
    case 2:
        return "Strong: detects more anomalies, but may also reject useful data.\nBlock threshold 4; "
               "persistent "
               "carriers 6; permanent occupancy 10%. Use cautiously for astronomical transients.";
    default:
        return "Standard: block threshold 6; persistent carriers 8; permanent occupancy 20%.\nA starting "
               "point for "
               "RFI cleaning; inspect the mask and the fraction of rejected data.";
    }
}

// The one-line form of the same three settings for lblRfiStrengthHelp, with the same index rule:
// anything but 0 or 2 reads as Standard.
const char* RfiStrengthHelp(int index) {
    switch (index) {
    case 0:
        return "Gentle: blocks 8, carriers 10, occupancy 30%. Retains more data; more RFI may remain.";
    case 2:
        return "Strong: blocks 4, carriers 6, occupancy 10%. Removes weaker RFI; may reject useful data.";
    default:
        return "Standard: blocks 6, carriers 8, occupancy 20%. Default thresholds; inspect the mask.";
    }
}

// The two p columns are filled but kept at width 0 until the user drags them open.
constexpr GridColumn kMultiBinColumns[] = {
    {"Bins", 58},        {"ms/bin", 78}, {"Best ms", 104},   {"Delta us", 82},
    {"S/N", 65},         {"Chi2", 82},   {"Red. Chi2", 82},  {"Theo p", 0},
    {"Theo sigma", 100}, {"Cal p", 0},   {"Cal sigma", 105},
};
constexpr int kMultiBinRows = 5; // the title row and four bin counts

} // namespace

// A sender that is not a QComboBox, or a null sender, leaves every label and tooltip as it was.
// For a combo box, only that box's tooltip is rewritten, and only when it is one of the five RFI
// boxes; the labels below are rewritten for any combo box.
void TForm1::RfiSettingChange(QObject* sender) {
    auto* box = qobject_cast<QComboBox*>(sender);
    if (!box)
        return;
    if (box == cbRfiBlock)
        box->setToolTip("Analysis block: lower = finer time masking, less stable statistics.\nHigher = more "
                        "stable statistics, "
                        "but brief interference may be diluted and longer intervals masked.\nDefault: 2 s. "
                        "Actual duration may "
                        "increase for sample-count or memory limits.");
    else if (box == cbRfiThreshold)
        box->setToolTip(RfiStrengthHint(box->currentIndex()));
    else if (box == cbRfiOccupancy)
        box->setToolTip(
            "Permanent occupancy: lower = more entire channels rejected, including their clean "
            "intervals.\nHigher = more intermittent channels retained; missed contamination may "
            "remain.\nDefault: 20%. Permanent rejection when the bad-block fraction EXCEEDS this value.");
    else if (box == cbRfiBroadband)
        box->setToolTip(
            "Broadband rejection: lower = more whole time blocks masked, including clean "
            "channels.\nHigher = fewer whole blocks masked; widespread interference may remain.\nDefault: "
            "40% of non-permanent channels. Permanent channels are excluded from the denominator.");
    else if (box == cbRfiNarrowband)
        box->setToolTip(
            "Persistent narrowband: lower = weaker steady carriers detected, but bandpass structure may "
            "be rejected.\nHigher = more channels retained, but weak steady carriers may "
            "remain.\nDefault: 8. Strong astronomical transients also require cautious RFI settings.");
    // Every combo box sender takes this same path. The strength help always follows
    // cbRfiThreshold's current index, not the sender's, so a change to another box still shows the
    // threshold's setting.
    lblRfiHelp->setText(kRfiHelp);
    lblRfiStrengthHelp->setText(RfiStrengthHelp(cbRfiThreshold->currentIndex()));
    SetShowHint(cbRfiBlock, false);
    SetShowHint(cbRfiThreshold, false);
    lblRfiPending->setText(kRfiPending);
    MiniPrestoAnalysisResize(pcMiniPrestoAnalysis);
}

// Returns the MULTI-BIN part of the page to its empty state. The stored rows go, the grid is reset
// to the eleven column headers and widths with kMultiBinRows rows, and the status text, save
// button and plot follow. Each widget is touched only when its pointer is non-null. The open-file
// handler calls this when the file name changes other than in letter case.
void TForm1::ResetMultiBinResults() {
    MultiBinResults.clear();
    if (gridMultiBin)
        ResetStringGrid(gridMultiBin, kMultiBinColumns, kMultiBinRows);
    if (lblMultiBinStatus)
        lblMultiBinStatus->setText(
            "Run after BUILD TIME SERIES; uses current search and Calibrate Noise parameters.");
    if (btnSaveMultiBinImage)
        btnSaveMultiBinImage->setEnabled(false);
    if (PaintBoxMultiBin)
        PaintBoxMultiBin->update();
}

/*
 * Gathers the analysis settings from the main window's controls and stores them as the run
 * settings that a step records before it runs. MiniPrestoControlTexts collects name/value pairs
 * from the MiniPRESTO tab. BuildAnalysisSettingsText puts those pairs into a
 * TAnalysisSettingsInputs, together with the named edits, result labels, observatory coordinates
 * and RFI choices, and passes it to the overload that formats the text. RecordRunSettings merges
 * that text into ArchiveState.RunSettings, using AppliedSettings and the operation name. It only
 * does so once ArchiveState.HasAnalysis is set.
 */
#include "archive/MainWindowRecords.h"

#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/AnalysisRecords.h"
#include "archive/ArchiveFiles.h"
#include "minipresto/Miniprestocontroller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

std::vector<std::pair<std::string, std::string>> MiniPrestoControlTexts(TForm1& form) {
    std::vector<std::pair<std::string, std::string>> texts;
    // findChildren searches recursively, so controls inside nested pages and group boxes count
    // too.
    for (QWidget* control : form.tsMiniPresto->findChildren<QWidget*>()) {
        const std::string name = control->objectName().toStdString();
        // Qt names the inner parts of its compound widgets "qt_..."; they are not the window's controls.
        if (name.empty() || name.rfind("qt_", 0) == 0)
            continue;
        // Widgets that are none of these three kinds add no pair.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            texts.emplace_back(name, edit->text().toStdString());
        else if (auto* box = qobject_cast<QComboBox*>(control))
            texts.emplace_back(name, box->currentText().toStdString());
        else if (auto* check = qobject_cast<QCheckBox*>(control))
            texts.emplace_back(name, check->isChecked() ? "true" : "false");
    }
    return texts;
}

std::string TForm1::GetAtnfCatalogueVersion() {
    // Without a Controller, the catalogue version is the literal "unknown".
    return Controller ? Controller->AtnfVersionOrUnknown() : std::string("unknown");
}

std::string BuildAnalysisSettingsText(TForm1& form) {
    TAnalysisSettingsInputs in;
    in.AtnfCatalogueVersion = form.GetAtnfCatalogueVersion();
    in.Pulsar = form.edPulsarName->text().toStdString();
    // Only the file path is trimmed and made absolute; the other edits go in exactly as typed.
    in.InputPath = ExpandFileName(form.edFileName->text().trimmed().toStdString());
    in.DM = form.edDM->text().toStdString();
    in.NominalPeriodMs = form.edPeriodMs->text().toStdString();
    in.SearchHalfRangeMs = form.edSearchRangeMs->text().toStdString();
    in.ProfileBins = form.edProfileBins->text().toStdString();
    in.AtnfP0 = form.lblAtnfP0Value->text().toStdString();
    in.P1 = form.edP1->text().toStdString();
    in.PEpoch = form.edPEpoch->text().toStdString();
    in.TopocentricPrediction = form.lblPredictedTopoValue->text().toStdString();
    // The timing details are the tooltip of the same label that gives the topocentric prediction.
    in.TimingDetails = form.lblPredictedTopoValue->toolTip().toStdString();
    // The three coordinates are filled through out-parameters, and the return value tells whether
    // an observatory was saved.
    in.ObservatorySaved = form.GetObservatoryCoordinates(in.LatitudeDeg, in.LongitudeEastDeg, in.AltitudeM);
    in.Mitigation = form.chkRfiMitigation->isChecked();
    in.Strength = form.cbRfiThreshold->currentText().toStdString();
    // The RFI choices go in as combo indices; the threshold combo also gives its text, as
    // Strength.
    in.BlockIndex = form.cbRfiBlock->currentIndex();
    in.StrengthIndex = form.cbRfiThreshold->currentIndex();
    in.OccupancyIndex = form.cbRfiOccupancy->currentIndex();
    in.BroadbandIndex = form.cbRfiBroadband->currentIndex();
    in.NarrowbandIndex = form.cbRfiNarrowband->currentIndex();
    in.Controls = MiniPrestoControlTexts(form);
    return BuildAnalysisSettingsText(in);
}

void RecordRunSettings(TForm1& form, const std::string& operation) {
    if (!ArchiveState.HasAnalysis)
        return;
    // The text is built before the assignment, so a throw while building leaves RunSettings
    // untouched.
    const std::string current = BuildAnalysisSettingsText(form);
    ArchiveState.RunSettings =
        MergeRunSettings(ArchiveState.RunSettings, current, ArchiveState.AppliedSettings, operation);
}

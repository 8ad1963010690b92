// Main window handlers of the recording's source and observatory: the pulsar lookup through the
// local catalogue, the observatory fields with their check, saving and loading, and the reserved
// observatory name that shows the hidden pages.
#include "app/Formatting.h"
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "app/Settings.h"
#include "catalogue/AtnfLookup.h"
#include "forms/FontColour.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Dialogs.h"
#include "receiver/Sourcemetadata.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTabWidget>

namespace {

const char kPlainBoxTitle[] = "Tessoral";
const char kUnknownSource[] = "UNKNOWN";
const char kUnknownVersion[] = "unknown";

// Sets the text and font colour together. The colour helpers below only fix the RGB value.
void SetStatus(QLabel* label, const char* text, int red, int green, int blue) {
    label->setText(text);
    SetFontColour(label, red, green, blue);
}

void Maroon(QLabel* label, const char* text) {
    SetStatus(label, text, 128, 0, 0);
}
void Green(QLabel* label, const char* text) {
    SetStatus(label, text, 0, 128, 0);
}
void Red(QLabel* label, const char* text) {
    SetStatus(label, text, 255, 0, 0);
}
void Navy(QLabel* label, const char* text) {
    SetStatus(label, text, 0, 0, 128);
}

void ShowPlainMessage(const std::string& text) {
    platform::ShowMessage(kPlainBoxTitle, text);
}

} // namespace

// A blank or all-space name is stored as UNKNOWN. The source is marked valid, and
// ConfigurationCommit is called with no sender so the labels are recomputed; the commit returns at
// once while any of its guard conditions hold.
void TForm1::SetSourceMetadata(const std::string& name, double raj, double decj) {
    const std::string trimmed = TrimBlanks(name);
    SourceName = trimmed.empty() ? kUnknownSource : trimmed;
    SourceRaj = raj;
    SourceDecj = decj;
    SourceValid = true;
    ConfigurationCommit(nullptr);
}

// Resets only the stored source, catalogue version included. The edits and status labels are left
// to the callers.
void TForm1::ClearSourceMetadata() {
    SourceCatalogueVersion = kUnknownVersion;
    SourceName = kUnknownSource;
    SourceRaj = 0.0;
    SourceDecj = 0.0;
    SourceValid = false;
}

// While the observatory is not saved, all three outputs are zeroed and the result is false. Values
// left in the members from an earlier save are then never handed out.
bool TForm1::GetObservatoryCoordinates(double& latitude, double& longitude, double& altitude) {
    if (!ObservatorySaved) {
        latitude = longitude = altitude = 0.0;
        return false;
    }
    latitude = ObservatoryLatitude;
    longitude = ObservatoryLongitude;
    altitude = ObservatoryAltitude;
    return true;
}

// Only the flag and the label change; the stored coordinates stay but are no longer returned by
// GetObservatoryCoordinates.
void TForm1::MarkObservatoryUnsaved() {
    ObservatorySaved = false;
    Maroon(lblObservatoryStatus, "Save observatory");
}

// The outputs are copied even when validation fails, so the caller receives whatever
// ValidateObservatoryTexts left in the structure.
bool TForm1::ValidateObservatory(std::string& name, double& latitude, double& longitude, double& altitude,
                                 std::string& message) {
    TObservatory observatory;
    const bool valid = ValidateObservatoryTexts(
        edObservatoryName->text().toStdString(), edObservatoryLat->text().toStdString(),
        edObservatoryLon->text().toStdString(), edObservatoryAlt->text().toStdString(), observatory, message);
    name = observatory.Name;
    latitude = observatory.Latitude;
    longitude = observatory.Longitude;
    altitude = observatory.Altitude;
    return valid;
}

// A validation failure returns false with no change of state here. The window's members and the
// saved flag change only after the settings are written, and a failed write marks the observatory
// unsaved.
bool TForm1::SaveObservatory(std::string& message) {
    TObservatory observatory;
    if (!ValidateObservatory(observatory.Name, observatory.Latitude, observatory.Longitude,
                             observatory.Altitude, message))
        return false;
    const std::vector<std::string>& keys = ObservatorySettingKeys();
    if (!WriteSettingStrings(kObservatorySection, keys, ObservatorySettingValues(observatory),
                             static_cast<int>(keys.size()), message)) {
        MarkObservatoryUnsaved();
        return false;
    }
    ObservatoryName = observatory.Name;
    ObservatoryLatitude = observatory.Latitude;
    ObservatoryLongitude = observatory.Longitude;
    ObservatoryAltitude = observatory.Altitude;
    ObservatorySaved = true;
    Green(lblObservatoryStatus, "Observatory saved");
    return true;
}

// The members are cleared first, so every early return leaves an unsaved, zeroed observatory.
void TForm1::LoadObservatory() {
    ObservatoryName.clear();
    ObservatoryLatitude = ObservatoryLongitude = ObservatoryAltitude = 0.0;
    ObservatorySaved = false;

    const TMemIniFile settings = ReadSettingsFile();
    const std::vector<std::string>& keys = ObservatorySettingKeys();
    QLineEdit* const edits[] = {edObservatoryName, edObservatoryLat, edObservatoryLon, edObservatoryAlt};
    bool anyEmpty = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string text = settings.ReadString(kObservatorySection, keys[i], "");
        // If the edits' change handlers are already connected, setting the text runs
        // ObservatoryFieldChange, which marks the observatory unsaved. The flag and label set
        // after this loop are what remain.
        edits[i]->setText(QString::fromStdString(text));
        anyEmpty = anyEmpty || TrimBlanks(text).empty();
    }
    // Any blank field shows "Observatory required", replacing the label text
    // MarkObservatoryUnsaved just set.
    if (anyEmpty) {
        MarkObservatoryUnsaved();
        Maroon(lblObservatoryStatus, "Observatory required");
        return;
    }
    std::string name;
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    std::string message;
    // Validation reads back the edits that were just filled from the settings.
    if (!ValidateObservatory(name, latitude, longitude, altitude, message)) {
        MarkObservatoryUnsaved();
        Red(lblObservatoryStatus, "Observatory invalid");
        return;
    }
    ObservatoryName = name;
    ObservatoryLatitude = latitude;
    ObservatoryLongitude = longitude;
    ObservatoryAltitude = altitude;
    ObservatorySaved = true;
    Green(lblObservatoryStatus, "Observatory loaded");
}

// Any edit of the name drops the stored source and both coordinate fields, so coordinates looked
// up for one name never stay with another.
void TForm1::edAcqSourceNameChange(QObject*) {
    ClearSourceMetadata();
    edAcqRAJ->clear();
    edAcqDECJ->clear();
    Maroon(lblAcqAtnfStatus, "Pulsar RAJ/DECJ required");
    UpdateRunControls();
}

// The reserved name only ever shows the diagnostics page and three analysis pages; nothing here
// hides them again. Any field change marks the observatory unsaved.
void TForm1::ObservatoryFieldChange(QObject* sender) {
    if (sender == edObservatoryName && IsReservedObservatoryName(edObservatoryName->text().toStdString())) {
        PageControlMain->setTabVisible(PageControlMain->indexOf(tsDiagnostics), true);
        for (QWidget* page : {tsMiniValidation, tsMiniQuality, tsMiniCompareObservations})
            pcMiniPrestoAnalysis->setTabVisible(pcMiniPrestoAnalysis->indexOf(page), true);
    }
    MarkObservatoryUnsaved();
    UpdateRunControls();
}

// Returns without a message while a recording or Band Watch runs.
void TForm1::btnSaveObservatoryClick(QObject*) {
    if (IsObserving() || IsBandWatching())
        return;
    std::string message;
    if (!SaveObservatory(message)) {
        Red(lblObservatoryStatus, "Observatory not saved");
        UpdateRunControls();
        ShowPlainMessage("Cannot save observatory settings:\n" + message);
        return;
    }
    // Latitude and longitude are logged with six decimals and altitude with one; for example 52.5
    // becomes "52.500000".
    LogLine("OBSERVATORY: " + ObservatoryName + "  Lat=" + FormatFloat("0.000000", ObservatoryLatitude) +
            " deg  Lon(E)=" + FormatFloat("0.000000", ObservatoryLongitude) +
            " deg  Alt=" + FormatFloat("0.0", ObservatoryAltitude) + " m");
    UpdateRunControls();
    if (Controller)
        Controller->ObservatoryChanged();
}

// Returns without a message while a recording or Band Watch runs. After the lookup, every outcome
// ends with UpdateRunControls.
void TForm1::btnAcqGetATNFClick(QObject*) {
    if (IsObserving() || IsBandWatching())
        return;
    const std::string name = SourceLookupName(edAcqSourceName->text().toStdString());
    if (name.empty()) {
        ShowPlainMessage("Enter a pulsar name, for example B0329+54 or J0332+5434.");
        return;
    }

    // The old source is cleared before the lookup, so a failed lookup leaves no stale coordinates
    // behind.
    ClearSourceMetadata();
    edAcqRAJ->clear();
    edAcqDECJ->clear();
    Navy(lblAcqAtnfStatus, "Reading local ATNF...");
    btnAcqGetATNF->setEnabled(false);
    btnStartObservation->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A single event pass shows the status text and the wait cursor before the lookup runs.
    QCoreApplication::processEvents();

    std::string canonicalName, rajText, decjText, errorText, catalogueVersion;
    double p0 = 0.0, dm = 0.0, p1 = 0.0, pepoch = 0.0, rajPacked = 0.0, decjPacked = 0.0;
    bool p1Available = false, pepochAvailable = false;
    const bool found =
        LookupLocalAtnfTiming(name, false, true, canonicalName, p0, dm, p1Available, p1, pepochAvailable,
                              pepoch, rajText, decjText, rajPacked, decjPacked, errorText, &catalogueVersion);
    // The cursor is restored before either branch, so no message box appears under the wait
    // cursor.
    QApplication::restoreOverrideCursor();

    if (found) {
        const std::string display = SourceDisplayName(name, canonicalName);
        // The name edit's change handler clears the source, so the source is set after it.
        edAcqSourceName->setText(QString::fromStdString(display));
        edAcqRAJ->setText(QString::fromStdString(rajText));
        edAcqDECJ->setText(QString::fromStdString(decjText));
        SetSourceMetadata(display, rajPacked, decjPacked);
        // The catalogue version is stored last, because setting the name's text runs its change
        // handler, and ClearSourceMetadata there resets the version to "unknown".
        SourceCatalogueVersion = catalogueVersion;
        Green(lblAcqAtnfStatus, "Local ATNF OK");
        LogLine("ATNF source metadata: " + display + "  RAJ=" + rajText + "  DECJ=" + decjText);
        UpdateRunControls();
        return;
    }

    ClearSourceMetadata();
    // The upper-cased error text is searched for an upper-case phrase, so the match ignores case.
    // Any other error is reported as a local file error.
    if (QString::fromStdString(errorText).toUpper().contains(
            "OBJECT NOT FOUND IN THE ATNF PULSAR CATALOGUE")) {
        Red(lblAcqAtnfStatus, "Not found");
        LogLine("ATNF: object not found: " + name);
        UpdateRunControls();
        ShowPlainMessage(
            "Pulsar '" + name +
            "' was not found in the ATNF Pulsar Catalogue.\nCheck the B/J source name and try again.");
        return;
    }
    Red(lblAcqAtnfStatus, "Local file error");
    LogLine("Local ATNF file/metadata error: " + errorText);
    UpdateRunControls();
    ShowPlainMessage("Cannot use the local ATNF catalogue.\n\nDetails: " + errorText);
}

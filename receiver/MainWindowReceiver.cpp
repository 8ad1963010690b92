// Main window handlers of the receiver and recording. Start-up and shutdown already call every one
// of them in its place; their full behaviour arrives with the receiver, run control, planner and
// observatory work, and until then each does the part that needs no receiver.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"

#include <QComboBox>

void TForm1::UiTimerTimer(QObject*) {}

void TForm1::ClearSourceMetadata() {
    SourceName.clear();
    SourceRaj = 0.0;
    SourceDecj = 0.0;
    SourceValid = false;
}

void TForm1::cbFftWindowChange(QObject* sender) {
    if (!StartupComplete)
        return;
    FftWindowType = cbFftWindow->currentIndex();
    ConfigurationCommit(sender);
}

void TForm1::LoadObservatory() {}

void TForm1::RefreshRtlDevices() {}

void TForm1::UpdateRunControls() {}

void TForm1::btnCalculateClick(QObject*) {}

void TForm1::ConfigurationCommit(QObject*) {
    // Save all writes into edits; their change events must not validate half-restored values.
    if (!StartupComplete || ArchiveState.Saving)
        return;
}

void TForm1::RequestStop() {
    if (RunMode.load() == 0)
        return;
    StopRequested.store(1);
    Engine.SignalData();
}

void TForm1::CloseSdr() {}

bool TForm1::GetObservatoryCoordinates(double& latitude, double& longitude, double& altitude) {
    latitude = ObservatoryLatitude;
    longitude = ObservatoryLongitude;
    altitude = ObservatoryAltitude;
    return ObservatorySaved;
}

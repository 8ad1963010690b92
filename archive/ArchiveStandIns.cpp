// Archive operations whose full behaviour belongs to later units: each does here only what today's
// callers rely on. Whoever builds one in its own unit deletes it from here.
#include "app/MainWindow.h"

// The archive view lists whether MULTI-BIN rows exist; the sidecar view comes with the summary pages.
void TForm1::ReloadObservationSummary() {
    UpdateArchiveStatus();
}

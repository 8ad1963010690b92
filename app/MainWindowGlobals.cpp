/*
 * Defines the process-wide objects of the main window's unit, with the catalogue version strings
 * starting at "unknown" and the start-up and schedule flags off. InitMainWindowGlobals puts every
 * one back into that state. It resets the values that worker threads share under IqLevelLock and
 * SdrErrorLock, and it stores zero into the atomic flags. DoneMainWindowGlobals releases the
 * catalogue update thread and the band-watch bitmap, then empties the remaining strings and
 * states.
 */
#include "app/MainWindowGlobals.h"

TTessoralArchiveState ArchiveState;
std::string LocalCatalogueVersion;
std::string SourceCatalogueVersion = "unknown";
std::string RecordingCatalogueVersion = "unknown";
TSdrErrorLockOwner SdrErrorLock;
TAutoGainState AutoGain;
std::string FirstSdrError;
std::string AirspyStatusText;
double ScheduledStart = 0.0;

bool StartupComplete = false;
std::unique_ptr<QImage> BandWatchBitmap;
std::unique_ptr<TTessoralAtnfBuildThread> CatalogueUpdateThread;
std::atomic<std::int32_t> BandWatchSpectrumReady{0};
bool ScheduleArmed = false;

namespace {
const char kUnknownVersion[] = "unknown";
}

void InitMainWindowGlobals() {
    ArchiveState = TTessoralArchiveState();
    LocalCatalogueVersion.clear();
    SourceCatalogueVersion = kUnknownVersion;
    RecordingCatalogueVersion = kUnknownVersion;
    AutoGain = TAutoGainState();
    {
        // The level statistics are reset only while holding the lock that the receiver code fills
        // them under, so a sampling thread never sees a half-assigned value.
        std::lock_guard<std::mutex> guard(IqLevelLock);
        IqLevelStats = TIqLevelStats();
    }
    {
        // The latched first error is cleared under the same lock its writers take, so it is empty
        // again for the next SDR error.
        std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
        FirstSdrError.clear();
    }
    AirspyStatusText.clear();
    ScheduledStart = 0.0;
    StartupComplete = false;
    BandWatchBitmap.reset();
    CatalogueUpdateThread.reset();
    BandWatchSpectrumReady.store(0);
    IqSamplingActive.store(0);
    ScheduleArmed = false;
}

void DoneMainWindowGlobals() {
    // Reverse order of InitMainWindowGlobals.
    CatalogueUpdateThread.reset();
    BandWatchBitmap.reset();
    AirspyStatusText.clear();
    {
        std::lock_guard<std::mutex> guard(SdrErrorLock.Lock());
        FirstSdrError.clear();
    }
    AutoGain = TAutoGainState();
    RecordingCatalogueVersion.clear();
    SourceCatalogueVersion.clear();
    LocalCatalogueVersion.clear();
    ArchiveState = TTessoralArchiveState();
}

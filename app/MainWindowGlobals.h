// The process-wide objects of the main window's unit: built once before the program entry runs
// (InitMainWindowGlobals) and torn down once after it (DoneMainWindowGlobals). Worker threads
// touch only the locked and atomic ones; everything else belongs to the GUI thread.
#pragma once

#include "archive/ArchiveState.h"
#include "catalogue/AtnfBuildThread.h"
#include "receiver/AutoGain.h"
#include "receiver/IqLevel.h"
#include "receiver/SdrErrorLock.h"

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

extern TTessoralArchiveState ArchiveState;
extern std::string LocalCatalogueVersion;     // set by start-up and after each catalogue update
extern std::string SourceCatalogueVersion;    // "unknown" until a source is taken from the catalogue
extern std::string RecordingCatalogueVersion; // "unknown" until a recording starts
extern TSdrErrorLockOwner SdrErrorLock;
extern TAutoGainState AutoGain;
// IqLevelLock, IqLevelStats and IqSamplingActive live with the code that fills them: receiver/IqLevel.h.
extern std::string FirstSdrError; // under SdrErrorLock; empty when no error is latched
extern std::string AirspyStatusText;
extern double ScheduledStart; // date value, 0 = none

// True from the end of start-up to the start of shutdown; configuration handlers wait for it.
extern bool StartupComplete;
extern std::unique_ptr<QImage> BandWatchBitmap;
extern std::unique_ptr<TTessoralAtnfBuildThread> CatalogueUpdateThread;
extern std::atomic<std::int32_t> BandWatchSpectrumReady;
extern bool ScheduleArmed;

// Puts every object above into its initial state; tests call it again to start from scratch.
void InitMainWindowGlobals();
void DoneMainWindowGlobals();

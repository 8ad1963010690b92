/*
 * Checks the order of shutdown when the main window is destroyed with worker threads in place.
 * Fake threads override WaitFor to record, at the moment each is joined, the shared flags and
 * pointers it could still reach. They do this through the file-level trace and shuttingDown
 * pointers, which the test sets before creating the fakes and clears afterwards.
 */
#include "tests/forms/MainWindowFixture.h"

#include "minipresto/Miniprestocontroller.h"

#include <vector>

using namespace tessoral_test;

namespace {

// What each join saw of the shutdown so far; the fakes stand for the worker threads.
std::vector<std::string>* trace = nullptr;
// The window under test; the fake RTL and processing threads are built against it and read its
// state when they are joined.
TForm1* shuttingDown = nullptr;

std::string Flag(const char* name, bool value) {
    return std::string(name) + (value ? "=1" : "=0");
}

class RecordingCatalogueThread final : public TTessoralAtnfBuildThread {
public:
    RecordingCatalogueThread() : TTessoralAtnfBuildThread("unused") {}
    void WaitFor() override {
        trace->push_back("catalogue " + Flag("startup", StartupComplete) + " " +
                         Flag("cancel", Cancel.load() == 1) + " " +
                         Flag("sampling", IqSamplingActive.load() != 0));
    }
};

class RecordingRtlReadThread final : public TRtlReadThread {
public:
    RecordingRtlReadThread() : TRtlReadThread(*shuttingDown) {}
    void WaitFor() override {
        trace->push_back("rtl " + Flag("stop", shuttingDown->StopRequested.load() == 1) + " " +
                         Flag("controller", shuttingDown->Controller != nullptr) + " " +
                         Flag("bitmap", BandWatchBitmap != nullptr) + " " +
                         Flag("autogain", AutoGain.Active) + " " + Flag("schedule", ScheduleArmed) + " " +
                         Flag("catalogue", CatalogueUpdateThread != nullptr));
    }
};

class RecordingProcessingThread final : public TProcessingThread {
public:
    RecordingProcessingThread() : TProcessingThread(*shuttingDown) {}
    void WaitFor() override {
        trace->push_back("processing " + Flag("rtl", shuttingDown->RtlReadThread != nullptr));
    }
};

} // namespace

TEST_F(MainWindowTest, ShutdownStopsTheWorkersInOrderBeforeFreeingWhatTheyUse) {
    std::vector<std::string> joins;
    trace = &joins;
    TForm1& form = StartWithCatalogue();
    shuttingDown = &form;
    // A recording in progress with every kind of background work running.
    form.RunMode.store(2);
    form.RtlReadThread = std::make_unique<RecordingRtlReadThread>();
    form.ProcessingThread = std::make_unique<RecordingProcessingThread>();
    CatalogueUpdateThread = std::make_unique<RecordingCatalogueThread>();
    IqSamplingActive.store(1);
    AutoGain.Active = true;
    ScheduleArmed = true;

    // Destroying the window runs the whole shutdown, including each fake's WaitFor.
    window.reset();

    // Expected order: first the catalogue thread, cancelled while sampling is still flagged; then
    // the RTL reader, once stop is requested and the controller, bitmap, auto gain, schedule and
    // catalogue thread are gone; last the processing thread, after the reader is released.
    EXPECT_EQ(joins, (std::vector<std::string>{
                         "catalogue startup=0 cancel=1 sampling=1",
                         "rtl stop=1 controller=0 bitmap=0 autogain=0 schedule=0 catalogue=0",
                         "processing rtl=0",
                     }));
    EXPECT_FALSE(StartupComplete);
    EXPECT_EQ(CatalogueUpdateThread, nullptr);
    EXPECT_EQ(IqSamplingActive.load(), 0);
    EXPECT_EQ(ArchiveState.StatusLabel, nullptr);
    // Cleared so that nothing reaches the test's local vector or the destroyed window through
    // these pointers later.
    trace = nullptr;
    shuttingDown = nullptr;
}

TEST_F(MainWindowTest, ShutdownWithoutRunningWorkIsQuiet) {
    TForm1& form = StartWithCatalogue();
    window.reset();
    (void)form;
    EXPECT_FALSE(StartupComplete);
    EXPECT_EQ(BandWatchBitmap, nullptr);
}

// Update ATNF on the main window: the button starts the worker or refuses while other work runs,
// the UI timer takes up the worker's end (reload, caption, log, box), and closing the window
// cancels a running update.
#include "tests/catalogue/AtnfPackages.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <chrono>
#include <filesystem>

using namespace tessoral_test;
using namespace catalogue_test;

namespace {

// Matched against the end of the last log line, so a refused click must add exactly this text and
// nothing after it.
constexpr char kRefusal[] = "ATNF: stop the current operation before starting a manual update.";
// First line a started update logs; it shows the click went past every refusal check and handed
// work to the worker.
constexpr char kStarted[] = "ATNF: checking Internet access to the ATNF server before download...";

// Builds on MainWindowTest, which supplies the window, the dialog stub, the log and the program
// folder, and adds a local HTTP server and a temp folder for each test.
class CatalogueUpdateWindow : public MainWindowTest {
protected:
    // Starts the window first and only then points the update at this test's server and temp
    // folder, so a later click downloads from `server` and leaves its temporary files where
    // ExpectNoTempFiles looks.
    TForm1& StartPointedAtServer(bool withCatalogue) {
        TForm1& form = withCatalogue ? StartWithCatalogue() : Start();
        form.CatalogueUpdateOptions.packageUrl = server.BaseAddress() + TessoralAtnf::kAtnfPackagePath;
        form.CatalogueUpdateOptions.tempFolder = temp.Path();
        return form;
    }

    // Every request gets the same status and body, whatever path it asks for.
    void Serve(int status, const std::string& body) {
        server.SetHandler([status, body](const std::string&) { return HttpReply{status, body, ""}; });
    }

    // Lets the window's timer run until it has taken up the worker's end.
    void WaitForTheTimer() {
        // Pumps the event loop in 20 ms slices so the window's timer can fire. The loop ends once
        // that timer has cleared CatalogueUpdateThread, or after 60 s so a stuck worker cannot
        // hang the suite.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (CatalogueUpdateThread && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(CatalogueUpdateThread, nullptr);
    }

    // The two spaces make the match end-anchored on the whole message after the log prefix, so a
    // shorter line that is only a tail of a longer message does not count.
    bool Logged(const std::string& line) const {
        for (const QString& logged : LogLines())
            if (logged.endsWith(QString::fromStdString("  " + line)))
                return true;
        return false;
    }

    // Checks both the program folder, which holds the local catalogue, and the update's own temp
    // folder.
    void ExpectNoTempFiles() {
        EXPECT_TRUE(TempFilesIn(program.Path()).empty());
        EXPECT_TRUE(TempFilesIn(temp.Path()).empty());
    }

    LocalHttpServer server;
    TempFolder temp;
};

// Full path: click, worker, timer, then reload, caption, log and box, with the real 1.66 package.
TEST_F(CatalogueUpdateWindow, SuccessfulUpdateReloadsTheCatalogueIntoTheCaption) {
    Serve(200, RealPackage());
    TForm1& form = StartPointedAtServer(true);
    // The fixture catalogue's 2.6.1 must be in the caption before the click, so the later checks
    // prove it was replaced rather than left in place.
    ASSERT_TRUE(form.windowTitle().endsWith("   ATNF Catalogue Ver. 2.6.1"));
    // The Ok answer is queued before the click because the result box opens from the timer while
    // WaitForTheTimer pumps events.
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Local ATNF catalogue");

    form.btnUpdateAtnfCatalog->click();
    // Checked straight after the click with no events run, so the worker must be created by the
    // click itself and not by the timer.
    EXPECT_NE(CatalogueUpdateThread, nullptr);
    EXPECT_TRUE(Logged(kStarted));
    WaitForTheTimer();

    // 1.66 and 3282 are the real package's version and pulsar count, so the message is built from
    // what was actually downloaded.
    const std::string message = "ATNF version 1.66: 3282 pulsars saved in " + LocalAtnfCatalogPath();
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, message);
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Information);
    EXPECT_TRUE(Logged("ATNF catalogue: " + message));
    EXPECT_EQ(LocalCatalogueVersion, "1.66");
    EXPECT_TRUE(form.windowTitle().endsWith("   ATNF Catalogue Ver. 1.66"))
        << form.windowTitle().toStdString();
    // The new version replaces the old one in the caption rather than being added beside it.
    EXPECT_FALSE(form.windowTitle().contains("2.6.1"));
    TessoralAtnf::Catalog written;
    std::string error;
    // Re-reads the file from disk, so the row count is checked on what was written and not only on
    // the message.
    ASSERT_TRUE(ParseLocalAtnfCatalog(LoadLocalAtnfText(LocalAtnfCatalogPath()), written, error)) << error;
    EXPECT_EQ(written.rows.size(), 3282u);
    ExpectNoTempFiles();
}

TEST_F(CatalogueUpdateWindow, FirstCatalogueReplacesTheMissingNoteInTheCaption) {
    Serve(200, SmallPackage());
    // With no local catalogue, startup itself shows a box, so its answer has to be queued before
    // Start.
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "ATNF catalogue missing");
    TForm1& form = StartPointedAtServer(false);
    ASSERT_TRUE(form.windowTitle().endsWith("   ATNF Catalogue: missing"));
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Local ATNF catalogue");

    form.btnUpdateAtnfCatalog->click();
    WaitForTheTimer();

    // The "missing" note goes away entirely once a first catalogue is loaded.
    EXPECT_FALSE(form.windowTitle().contains("missing"));
    EXPECT_TRUE(form.windowTitle().endsWith("   ATNF Catalogue Ver. 9.9"))
        << form.windowTitle().toStdString();
    ExpectNoTempFiles();
}

TEST_F(CatalogueUpdateWindow, FailedUpdateIsShownAndChangesNothing) {
    // Any request is answered 404, so the worker fails before anything is written.
    Serve(404, "not here");
    TForm1& form = StartPointedAtServer(true);
    const QString caption = form.windowTitle();
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Local ATNF catalogue");

    form.btnUpdateAtnfCatalog->click();
    WaitForTheTimer();

    const std::string message = "ATNF server returned HTTP 404. Existing local catalogue retained.";
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, message);
    EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Error);
    EXPECT_TRUE(Logged("ATNF catalogue: " + message));
    // Caption, loaded version and file bytes are all compared with their values before the click,
    // so the failure must leave the window and the disk unchanged.
    EXPECT_EQ(form.windowTitle(), caption);
    EXPECT_EQ(LocalCatalogueVersion, kTestCatalogueVersion);
    EXPECT_EQ(ReadFileBytes(LocalAtnfCatalogPath()), ValidCatalogueText());
    ExpectNoTempFiles();
}

// A worker that reports success but leaves the local catalogue as `catalogue` says: gone, or not a
// catalogue, as another program could leave it just before the timer reloads it.
class WorkerThatSpoilsTheCatalogue : public TTessoralAtnfBuildThread {
public:
    WorkerThatSpoilsTheCatalogue(const std::string& target, const char* catalogue)
        : TTessoralAtnfBuildThread(target), catalogue_(catalogue) {}

protected:
    // Runs in place of the real download. It changes the file, then fills Success and
    // ResultMessage.
    void Execute() override {
        if (catalogue_)
            WriteFileBytes(TargetPath, catalogue_);
        else
            std::filesystem::remove(TargetPath);
        Success = true;
        ResultMessage = "ATNF version 9.9: 100 pulsars saved in " + TargetPath;
        // Stored after the result fields, so when the timer sees the worker as done those fields
        // are already set.
        Done.store(1);
    }

private:
    // A null pointer means the target file is removed rather than written.
    const char* catalogue_;
};

// After a reported success, the timer's reload of the local file can still fail. Each case checks
// that the caption and version stay as they were, while the worker's message is still logged and
// shown.
TEST_F(CatalogueUpdateWindow, ReloadThatFailsAfterASuccessKeepsTheCaptionAndStillReports) {
    const struct {
        const char* name;
        const char* catalogue;  // nullptr: the file is gone
        const char* reloadLine; // nullptr: nothing is logged for the reload
    } cases[] = {
        {"file gone", nullptr, "ATNF version display: Cannot open file \""},
        {"file not a catalogue", "not a catalogue\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& form = StartPointedAtServer(true);
        const QString caption = form.windowTitle();
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "Local ATNF catalogue");

        // Installed directly instead of through the button, so no network is involved and the
        // timer meets a finished worker whose file is gone or spoiled.
        CatalogueUpdateThread =
            std::make_unique<WorkerThatSpoilsTheCatalogue>(LocalAtnfCatalogPath(), c.catalogue);
        CatalogueUpdateThread->Start();
        WaitForTheTimer();

        EXPECT_EQ(form.windowTitle(), caption);
        EXPECT_EQ(LocalCatalogueVersion, kTestCatalogueVersion);
        bool reloadLogged = false;
        for (const QString& line : LogLines())
            reloadLogged = reloadLogged || line.contains("ATNF version display: ");
        // A missing file logs a "Cannot open" line for the reload. A file that is not a catalogue
        // logs nothing for it, so the case table carries a null pointer there.
        EXPECT_EQ(reloadLogged, c.reloadLine != nullptr);
        if (c.reloadLine) {
            EXPECT_TRUE(LogLines().filter("ATNF version display: ").first().contains(c.reloadLine))
                << LogLines().join('\n').toStdString();
        }
        const std::string message = "ATNF version 9.9: 100 pulsars saved in " + LocalAtnfCatalogPath();
        EXPECT_TRUE(Logged("ATNF catalogue: " + message));
        ASSERT_EQ(Dialogs().Shown().size(), 1u);
        EXPECT_EQ(Dialogs().Shown()[0].request.text, message);
        EXPECT_EQ(Dialogs().Shown()[0].request.icon, platform::DialogIcon::Information);
        // Clears the shown boxes so the next case's count of one starts from zero.
        Dialogs().Reset();
    }
}

TEST_F(CatalogueUpdateWindow, AcquisitionControlsWaitForTheUpdateButItsButtonStaysEnabled) {
    // The stalled server holds the request open, so the update stays running for as long as the
    // test needs.
    StalledServer stalled;
    server.SetHandler(stalled.Handler(SmallPackage()));
    TForm1& form = StartPointedAtServer(true);
    ASSERT_TRUE(form.gbReceiver->isEnabled());
    ASSERT_TRUE(form.btnStartWatch->isEnabled());
    Dialogs().ExpectMessage(platform::DialogResult::Ok, "Local ATNF catalogue");

    form.btnUpdateAtnfCatalog->click();
    // Waits until the worker is inside its download before reading control states, so the checks
    // cannot race the click.
    stalled.WaitForRequest();
    for (QWidget* control :
         {static_cast<QWidget*>(form.gbReceiver), static_cast<QWidget*>(form.gbFilterbank),
          static_cast<QWidget*>(form.btnStartWatch), static_cast<QWidget*>(form.btnAutoGain),
          static_cast<QWidget*>(form.btnAcqGetATNF)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The update button stays enabled during its own run; a second click then reaches the refusal
    // path tested below.
    EXPECT_TRUE(form.btnUpdateAtnfCatalog->isEnabled());

    stalled.Release();
    WaitForTheTimer();
    EXPECT_TRUE(form.gbReceiver->isEnabled());
    EXPECT_TRUE(form.btnStartWatch->isEnabled());
    EXPECT_TRUE(form.btnAcqGetATNF->isEnabled());
    EXPECT_EQ(LocalCatalogueVersion, "9.9");
}

TEST_F(CatalogueUpdateWindow, ButtonIsRefusedWhileOtherWorkRuns) {
    Serve(200, SmallPackage());
    struct Case {
        const char* name;
        void (*set)(TForm1&, bool on);
    };
    const Case cases[] = {
        {"observation", [](TForm1& f, bool on) { f.RunMode.store(on ? 2 : 0); }},
        {"Band Watch", [](TForm1& f, bool on) { f.RunMode.store(on ? 1 : 0); }},
        {"automatic gain", [](TForm1&, bool on) { AutoGain.Active = on; }},
        {"armed schedule", [](TForm1&, bool on) { ScheduleArmed = on; }},
        {"update already running",
         [](TForm1&, bool on) {
             // A worker that was never started: it stays not done, so the timer leaves it alone.
             if (on)
                 CatalogueUpdateThread = std::make_unique<TTessoralAtnfBuildThread>("unused");
             else
                 CatalogueUpdateThread.reset();
         }},
    };
    // One window serves all cases. Each condition is switched off again at the end of its case, so
    // only that case's own condition causes the refusal.
    TForm1& form = StartPointedAtServer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(form, true);
        // The pointer before the click shows that a refused click neither replaces nor clears an
        // existing worker.
        const TTessoralAtnfBuildThread* before = CatalogueUpdateThread.get();
        const int linesBefore = LogLines().size();

        form.btnUpdateAtnfCatalog->click();

        EXPECT_EQ(CatalogueUpdateThread.get(), before);
        // A refusal adds exactly one log line and no other output.
        EXPECT_EQ(LogLines().size(), linesBefore + 1);
        EXPECT_TRUE(LogLines().last().endsWith(kRefusal));
        c.set(form, false);
    }
    // Across all five refusals, nothing reached the server and no box opened.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(Dialogs().Shown().empty());
}

TEST_F(CatalogueUpdateWindow, ClosingTheWindowCancelsARunningDownload) {
    StalledServer stalled;
    server.SetHandler(stalled.Handler(SmallPackage()));
    TForm1& form = StartPointedAtServer(true);
    form.btnUpdateAtnfCatalog->click();
    stalled.WaitForRequest();

    // Destroys the window while the download is still held open by the stalled server.
    window.reset();
    // Checked before Release, so the server must not have answered while the window was being
    // destroyed.
    EXPECT_FALSE(stalled.AnsweredUnreleased()) << "closing waited out the download";
    stalled.Release();

    // After closing, the worker is gone, the old catalogue is byte-for-byte intact, no temp files
    // remain and no box was shown.
    EXPECT_EQ(CatalogueUpdateThread, nullptr);
    EXPECT_EQ(ReadFileBytes(LocalAtnfCatalogPath()), ValidCatalogueText());
    ExpectNoTempFiles();
    EXPECT_TRUE(Dialogs().Shown().empty());
}

} // namespace

// Save all on the real main window: a small recording opened, timed and built through the page's own
// buttons, then saved into the archive in the temporary program folder. The guards, the first save
// end to end, the identity and lock refusals, a failing capture, the VALIDATION captures and the
// handlers that the save's one message pump must ignore.
#include "app/NameValueList.h"
#include "archive/ArchiveStatus.h"
#include "archive/InputIdentity.h"
#include "platform/FileFaults.h"
#include "tests/archive/SaveAllWindowFixture.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

// Declared here for posix_spawn below, which hands this process's environment to the spawned
// program.
extern char** environ;

namespace {

// Lists every file and folder below root as a path relative to it. Folders count too, so a
// committed tree holds both "Images" and "Images/Detection.png". A root that does not exist gives
// an empty list, the same as an empty folder.
std::vector<std::string> TreeOf(const std::string& root) {
    std::vector<std::string> entries;
    // The guard is needed because recursive_directory_iterator throws on a path that does not
    // exist.
    if (!fs::exists(root))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.push_back(fs::relative(entry.path(), root).string());
    // Sorted, so two listings of the same tree compare equal whatever order the file system yields
    // them in.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Every file below a folder with its inode and modification time: what "untouched" means.
std::map<std::string, std::pair<ino_t, std::int64_t>> StampsOf(const std::string& root) {
    // The map is keyed by relative path, so added or removed entries also make two snapshots
    // unequal.
    std::map<std::string, std::pair<ino_t, std::int64_t>> stamps;
    for (const std::string& name : TreeOf(root)) {
        // lstat reads a link's own entry rather than its target, so each stamp belongs to the
        // entry in this tree.
        struct stat info {};
        ::lstat((root + "/" + name).c_str(), &info);
        // The time is folded into nanoseconds: for example 5 s and 3 ns give 5000000003. The inode
        // changes when a file is replaced by another one, even if the times match.
        stamps[name] = {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return stamps;
}

} // namespace

// With no built series, the call with true shows nothing and the call with false shows one box.
// Both return true, so nothing is reported as failed.
TEST_F(SaveAllWindow, GuardsAnswerWithoutSavingAndOnlyTheLostSeriesSpeaksWhenQuiet) {
    TForm1& form = StartWithCatalogue();
    EXPECT_TRUE(form.SaveAllResults(true));
    EXPECT_TRUE(Dialogs().Shown().empty());
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    EXPECT_TRUE(form.SaveAllResults(false));
    ASSERT_EQ(Dialogs().Shown().size(), 1u);
    EXPECT_EQ(Dialogs().Shown()[0].request.text, "Build a time series first.");

    // HasAnalysis is set by hand without any series built. This is the state the later guard has
    // to catch.
    ArchiveState.HasAnalysis = true;
    Dialogs().Reset();
    // Unsaved is still false here, so the guard answers that everything is already saved.
    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    EXPECT_TRUE(form.SaveAllResults(false));
    EXPECT_EQ(Dialogs().Shown().at(0).request.text, "All results are already saved.");

    ArchiveState.Unsaved = true;
    // When Busy is set, the call returns false and shows no box, even though unsaved work exists.
    ArchiveState.Busy = true;
    Dialogs().Reset();
    EXPECT_FALSE(form.SaveAllResults(false));
    EXPECT_TRUE(Dialogs().Shown().empty());
    ArchiveState.Busy = false;

    Dialogs().ExpectMessage(platform::DialogResult::Ok);
    // The lost series is the one guard that still shows a box on the quiet call, and its return
    // value is false.
    EXPECT_FALSE(form.SaveAllResults(true));
    EXPECT_EQ(Dialogs().Shown().at(0).request.text,
              "The current Analysis no longer has a valid time series. Save was not completed.");
    // Nothing may be written anywhere, and that includes the hash cache, so hashing never started
    // either.
    EXPECT_TRUE(TreeOf(program.Path() + "/never").empty());
    EXPECT_FALSE(fs::exists(program.File(kHashCacheFile)));
    ExpectFrameClosed(form);
}

TEST_F(SaveAllWindow, FirstSaveCommitsAnalysis001WithItsCapturesAndGivesTheScreenBack) {
    TForm1& form = Analysed();
    // The ReadFile tab is shown so the test can check that the save switches pages for its capture
    // and switches back afterwards.
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    {
        // A DM on screen that differs from the one the series was built with (its own handler would save
        // and drop the series): the save must show the applied one while it captures.
        const QSignalBlocker quiet(form.edDM);
        // The blocker keeps edDM's change handler from running. The screen then shows a DM that
        // differs from the applied one while the series stays in place.
        form.edDM->setText("31");
    }
    const Screen before = ScreenOf(form);

    int grabs = 0;
    bool markedDuringCapture = false;
    std::vector<QString> dmDuringCapture;
    // This hook runs at each page capture. It records whether the incomplete marker already
    // exists, which DM is shown, and that the window is enabled on the MiniPRESTO page.
    SetSaveAllGrabForTesting([&](QWidget& window) {
        ++grabs;
        markedDuringCapture = fs::exists(JoinPath(ArchiveState.AnalysisFolder, kIncompleteMarkerFile));
        dmDuringCapture.push_back(form.edDM->text());
        EXPECT_TRUE(window.isEnabled());
        EXPECT_EQ(form.PageControlMain->currentWidget(), form.tsMiniPresto);
        return window.grab();
    });
    const std::string box = ClickSaveAll(form);

    const std::string observation = Observation("J0332+5434", "external");
    const std::string analysis = observation + "/Analysis_001_mitigation_off";
    EXPECT_EQ(box, "All available results saved:\n" + analysis);
    EXPECT_EQ(ArchiveState.ObservationFolder, observation);
    EXPECT_EQ(ArchiveState.AnalysisFolder, analysis);
    // The first save with no validation results takes exactly one capture, the detection page.
    EXPECT_EQ(grabs, 1);
    // The marker exists during the capture, so the folder is flagged incomplete before any image
    // is taken.
    EXPECT_TRUE(markedDuringCapture);
    ASSERT_EQ(dmDuringCapture.size(), 1u);
    // The DM shown during the capture is the applied setting's value, not the "31" typed above.
    EXPECT_EQ(dmDuringCapture[0].toStdString(), NameValueList(ArchiveState.AppliedSettings).Value("DM"));

    const std::vector<std::string> tree = TreeOf(analysis);
    // After the commit, no staging marker, pending list or _pending folder remains.
    for (const char* gone : {"INCOMPLETE.txt", "Pending_Files.txt", "_pending"})
        EXPECT_EQ(std::count(tree.begin(), tree.end(), gone), 0) << gone;
    for (const char* file :
         {"Data/Detection.csv", "Images/Detection.png", "Reports/Quality.txt", "Reports/Analysis.txt",
          "Reports/Summary.txt", "Data/Observation.obs.csv", "Analysis_Settings.json", "Run_Settings.json",
          "Analysis_Settings.txt", "Index_Record.txt", "Run_Settings.txt", "Comment.txt", "Saved_Files.txt",
          "Last_Saved.txt"})
        EXPECT_EQ(std::count(tree.begin(), tree.end(), file), 1) << file;
    // Mitigation is off, which is TBuildChoice's default, and so no RFI data file is written.
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "Data/RFI.csv"), 0);
    const QImage detection(QString::fromStdString(analysis + "/Images/Detection.png"));
    // The image has the window's own size, so it is a grab of the whole main window.
    EXPECT_EQ(detection.size(), form.size());
    const std::string settings = ReadFileBytes(analysis + "/Analysis_Settings.txt");
    // The settings text uses CRLF line ends and records the input's hash and the Analysis name.
    EXPECT_NE(settings.find("input_sha256=" + ArchiveState.InputSha256 + "\r\n"), std::string::npos);
    EXPECT_NE(settings.find("analysis=Analysis_001_mitigation_off\r\n"), std::string::npos);

    const std::string summary = observation + "/Observation_Summary/";
    EXPECT_EQ(ReadFileBytes(summary + "Input.sha256"), ArchiveState.InputSha256 + "\r\n");
    // The stored hash is the SHA-256 of the recording file itself.
    EXPECT_EQ(ArchiveState.InputSha256, FileSha256(input));
    EXPECT_NE(ReadFileBytes(summary + "Observation.txt").find("Source: J0332+5434\r\n"), std::string::npos);
    // The recording has no sidecar here, so the summary has no Acquisition.json.
    EXPECT_FALSE(fs::exists(summary + "Acquisition.json"));
    // The program's hash cache pairs the input's identity stamp with its hash.
    EXPECT_NE(ReadFileBytes(program.File(kHashCacheFile))
                  .find(FileIdentityStamp(input) + "=" + ArchiveState.InputSha256),
              std::string::npos);
    // The lock file is left in the observation folder after the save.
    EXPECT_TRUE(fs::exists(observation + "/Archive.lock"));
    EXPECT_NE(ReadFileBytes(observation + "/Analysis_Index.csv").find("Analysis_001_mitigation_off"),
              std::string::npos);

    // Every edit, box, page and plot kind is back to what was shown before the save.
    EXPECT_EQ(ScreenOf(form), before);
    ExpectFrameClosed(form);
    EXPECT_FALSE(ArchiveState.Unsaved);
    EXPECT_FALSE(ArchiveState.SettingsChanged);
    EXPECT_EQ(ArchiveState.StatusLabel->text().toStdString(), "Saved " + ArchiveState.LastSaved);

    // A comment alone: only the metadata is staged, no capture is taken and the observation's summary
    // stays untouched to the inode.
    const auto summaryStamps = StampsOf(summary);
    QTest::keyClicks(ArchiveState.CommentMemo, "clear pulses");
    // Typing a comment marks the Analysis unsaved without marking the settings changed.
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_FALSE(ArchiveState.SettingsChanged);
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + analysis);
    // The count stays at 1, so this save took no new capture.
    EXPECT_EQ(grabs, 1);
    EXPECT_EQ(ReadFileBytes(analysis + "/Comment.txt"), "clear pulses");
    EXPECT_EQ(StampsOf(summary), summaryStamps);
    EXPECT_EQ(ScreenOf(form), before);
    ExpectFrameClosed(form);
}

TEST_F(SaveAllWindow, OriginAndSourceNameDecideTheObservationFolder) {
    struct Case {
        const char* name;
        const char* source;
        bool sidecar;
        const char* typed;
        const char* folder;
    };
    const Case cases[] = {
        {"external without sidecar", "J0332+5434", false, "", "J0332+5434_external"},
        {"tessoral with sidecar", "J0332+5434", true, "", "J0332+5434_tessoral"},
        {"unknown source takes the applied pulsar", "unknown", false, "J0332+5434", "J0332+5434_external"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(files.Path() + "/b0329.json");
        // Each folder from an earlier case is deleted so that every case's save creates its
        // observation folder anew.
        for (const auto& entry : fs::directory_iterator(program.Path()))
            if (entry.is_directory())
                fs::remove_all(entry.path());
        TForm1& form = Analysed(k.source, k.sidecar, k.typed);
        std::string folder = k.folder;
        // The folder tail, minus its last underscore, goes before the last '_'. For example
        // "J0332+5434_external" becomes "J0332+5434_2026-09-17_213015UTC_dur10.24s_external".
        folder.insert(folder.rfind('_'),
                      std::string(kSaveAllFolderTail).substr(0, std::string(kSaveAllFolderTail).size() - 1));
        EXPECT_EQ(ClickSaveAll(form),
                  "All available results saved:\n" + program.File(folder) + "/Analysis_001_mitigation_off");
    }
}

TEST_F(SaveAllWindow, AnInputRewrittenAfterTheBuildIsRefusedBeforeAnyHashing) {
    TForm1& form = Analysed();
    // The short wait lets the rewrite get a later modification time than the build saw. The
    // appended byte also changes the size.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    WriteFileBytes(input, ReadFileBytes(input) + "x");
    const Screen before = ScreenOf(form);
    EXPECT_EQ(
        ClickSaveAll(form),
        std::string(kSaveFailed) +
            "initialization\n\n"
            "The original .fil changed since this Analysis was built. Restore the original before saving.");
    // No hash cache exists, so the change was caught before any hashing.
    EXPECT_FALSE(fs::exists(program.File(kHashCacheFile)));
    // No observation folder was chosen, so nothing was created in the archive.
    EXPECT_TRUE(ArchiveState.ObservationFolder.empty());
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_EQ(ScreenOf(form), before);
    ExpectFrameClosed(form);
}

TEST_F(SaveAllWindow, AFailingFirstCaptureCommitsNothingAndARetryCompletes) {
    TForm1& form = Analysed();
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    const Screen before = ScreenOf(form);
    // An empty pixmap stands for a failed screen capture.
    SetSaveAllGrabForTesting([](QWidget&) { return QPixmap(); });
    const std::string analysis = Observation("J0332+5434", "external") + "/Analysis_001_mitigation_off";
    EXPECT_EQ(ClickSaveAll(form), std::string(kSaveFailed) +
                                      "Images/Detection.png\n\nImage export: " + analysis +
                                      "/_pending/Images/Detection.png\r\nMiniPRESTO screen capture failed.");
    const std::vector<std::string> tree = TreeOf(analysis);
    // The marker stays and nothing is committed: no Saved_Files list, and Detection.csv is missing
    // outside _pending.
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "INCOMPLETE.txt"), 1);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "Saved_Files.txt"), 0);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "Data/Detection.csv"), 0);
    EXPECT_EQ(ArchiveState.StatusLabel->text(), "Incomplete - retry Save all");
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_EQ(ScreenOf(form), before);
    ExpectFrameClosed(form);

    // An exception that carries no message of ours ends the save the same way.
    SetSaveAllGrabForTesting([](QWidget&) -> QPixmap { throw 7; });
    EXPECT_EQ(ClickSaveAll(form), "Archive save failed. Results remain in memory.");
    EXPECT_TRUE(ArchiveState.Unsaved);
    EXPECT_EQ(ScreenOf(form), before);
    ExpectFrameClosed(form);

    // An empty function gives the real capture back. The retry saves into the same Analysis folder
    // and clears the marker.
    SetSaveAllGrabForTesting({});
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + analysis);
    EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
    EXPECT_TRUE(fs::exists(analysis + "/Images/Detection.png"));
}

TEST_F(SaveAllWindow, ScrambleOnlyCapturesItsPlotRestoresTheShownKindAndIgnoresClicksAndCloseMeanwhile) {
    TForm1& form = Analysed();
    TMiniPrestoController& c = *form.Controller;
    // Only scramble results are set, so VALIDATION has a scramble plot to capture and no
    // calibration one.
    c.ScrambleNull = {1.0, 2.0, 2.5, 3.0, 4.0};
    c.ScrambleCandidate = 3.5;
    c.ScrambleResultValid = true;
    c.ScrambleResult.Trials = 5;
    c.ScrambleResult.Exceedances = 1;
    std::string message;
    // Plot kind 0 is selected, so the test can check that this shown kind is restored after the
    // save.
    ASSERT_TRUE(c.SelectValidationPlot(0, message));
    // These flags are set by hand so the save has changed settings to write.
    ArchiveState.SettingsChanged = true;
    ArchiveState.Unsaved = true;

    bool savingDuringPump = false;
    // The flag starts as true, so if the queued lambda never ran, the check below fails.
    bool closedDuringPump = true;
    int kindDuringCapture = -1;
    // This hook records the plot kind on screen whenever the VALIDATION page is the one captured.
    SetSaveAllGrabForTesting([&](QWidget& window) {
        if (form.pcMiniPrestoAnalysis->currentWidget() == form.tsMiniValidation)
            kindDuringCapture = c.ValidationPlotKind();
        return window.grab();
    });
    // The save's only message pump is the VALIDATION plot switch: a click on Open and a close queued for
    // it must find the save running and do nothing (an open dialog would fail the scripted dialogs).
    QTimer::singleShot(0, &form, [&] {
        savingDuringPump = ArchiveState.Saving;
        form.btnOpenFilClick(form.btnOpenFil);
        QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
        closedDuringPump = form.close();
    });
    const std::string analysis = Observation("J0332+5434", "external") + "/Analysis_001_mitigation_off";
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + analysis);
    EXPECT_TRUE(savingDuringPump);
    EXPECT_FALSE(closedDuringPump);
    EXPECT_TRUE(form.isVisible());
    // The capture showed kind 2, the scramble plot, and afterwards kind 0 is selected again.
    EXPECT_EQ(kindDuringCapture, 2);
    EXPECT_EQ(c.ValidationPlotKind(), 0);
    EXPECT_TRUE(fs::exists(analysis + "/Data/Validation.csv"));
    EXPECT_TRUE(fs::exists(analysis + "/Images/PhaseScramble.png"));
    // No calibration data was set, so no NoiseCalibration image is written.
    EXPECT_FALSE(fs::exists(analysis + "/Images/NoiseCalibration.png"));
    // The file name is unchanged, so the Open handler did nothing during the save.
    EXPECT_EQ(form.edFileName->text().toStdString(), input);
    ExpectFrameClosed(form);
}

TEST_F(SaveAllWindow, ValidationImagesAreEncodedWhileTheNextPageIsTakenAndHoldTheGrabbedPixels) {
    TForm1& form = Analysed();
    TMiniPrestoController& c = *form.Controller;
    // Both calibration and scramble data are set, so the save grabs the VALIDATION page twice.
    c.CalibrationNull = {1.0, 1.5, 2.0, 2.5};
    c.CalibrationCandidate = 3.0;
    c.ScrambleNull = {1.0, 2.0, 2.5, 3.0, 4.0};
    c.ScrambleCandidate = 3.5;
    ArchiveState.SettingsChanged = true;
    ArchiveState.Unsaved = true;

    // At each grab of the VALIDATION page: the pixels taken, and whether the image taken before was
    // already in the staging folder.
    std::vector<QImage> grabbed;
    std::vector<bool> earlierImageStaged;
    SetSaveAllGrabForTesting([&](QWidget& window) {
        const QPixmap pixels = window.grab();
        if (form.pcMiniPrestoAnalysis->currentWidget() == form.tsMiniValidation) {
            // Converting to RGB888 lets the grabs be compared with the PNGs read back, whatever
            // format each one comes in.
            grabbed.push_back(pixels.toImage().convertToFormat(QImage::Format_RGB888));
            earlierImageStaged.push_back(
                fs::exists(ArchiveState.AnalysisFolder + "/_pending/Images/NoiseCalibration.png"));
        }
        return pixels;
    });
    const std::string analysis = Observation("J0332+5434", "external") + "/Analysis_001_mitigation_off";
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + analysis);
    ASSERT_EQ(grabbed.size(), 2u);
    // At the first grab nothing is staged yet. At the second grab the calibration image must still
    // be missing from _pending.
    EXPECT_EQ(earlierImageStaged, (std::vector<bool>{false, false}))
        << "the noise calibration's image was encoded and written before the phase scramble's page was taken";
    const QImage calibration(QString::fromStdString(analysis + "/Images/NoiseCalibration.png"));
    const QImage scramble(QString::fromStdString(analysis + "/Images/PhaseScramble.png"));
    // Each written image must hold exactly the pixels grabbed for it.
    EXPECT_EQ(calibration.convertToFormat(QImage::Format_RGB888), grabbed[0]);
    EXPECT_EQ(scramble.convertToFormat(QImage::Format_RGB888), grabbed[1]);
    EXPECT_NE(grabbed[0], grabbed[1]) << "both images show the same plot";
    ExpectFrameClosed(form);
}

TEST_F(SaveAllWindow, AHeldLockRefusesTheSaveAndAKilledHolderFreesItAtOnce) {
    TForm1& form = Analysed();
    // The first save creates the observation folder and its lock file.
    ClickSaveAll(form);
    const std::string observation = ArchiveState.ObservationFolder;
    const std::string lockPath = JoinPath(observation, kArchiveLockFile);
    const std::string busy = std::string(kSaveFailed) +
                             "initialization\n\n"
                             "This observation archive is busy in another Tessoral instance.";

    // Another instance in this process.
    QTest::keyClicks(ArchiveState.CommentMemo, "a");
    const auto stamps = StampsOf(observation);
    {
        // Another LockFile holds the lock within this same process until the closing brace
        // releases it.
        platform::LockFile other(platform::LockFile::OnRelease::KeepFile);
        int error = 0;
        ASSERT_TRUE(other.Acquire(lockPath, error));
        EXPECT_EQ(ClickSaveAll(form), busy);
    }
    // After the refusal, no file in the observation folder is added, changed or replaced.
    EXPECT_EQ(StampsOf(observation), stamps);
    EXPECT_TRUE(ArchiveState.Unsaved);
    ExpectFrameClosed(form);

    // Another process, killed while it holds the lock.
    int ready[2];
    // The child writes '1' into this pipe only after it holds an exclusive flock on the lock file.
    // Otherwise it writes '0'.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lockPath.c_str(), O_RDWR);
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        // The child never returns into the test. It waits until it is killed.
        for (;;)
            ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // The save must also report the lock as busy when another process holds it.
    EXPECT_EQ(ClickSaveAll(form), busy);
    EXPECT_EQ(StampsOf(observation), stamps);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The save succeeds right after the kill, because the holder's lock goes away with the killed
    // process.
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + ArchiveState.AnalysisFolder);
    // The comment "a" was typed before the refusals and is committed by this save.
    EXPECT_EQ(ReadFileBytes(ArchiveState.AnalysisFolder + "/Comment.txt"), "a");

    // A program started while the save holds the lock does not inherit it.
    pid_t child = 0;
    // A program is spawned during the capture, while the save holds the lock. If it inherited the
    // lock, the lock would still be held after the save.
    SetSaveAllGrabForTesting([&](QWidget& window) {
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "30";
        char* argv[] = {sleepPath, seconds, nullptr};
        EXPECT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ), 0);
        return window.grab();
    });
    // Both flags are set so the save runs in full, including its capture.
    ArchiveState.SettingsChanged = true;
    ArchiveState.Unsaved = true;
    ClickSaveAll(form);
    ASSERT_GT(child, 0);
    // The spawned sleep is still running, yet the lock is free.
    EXPECT_TRUE(LockIsFree(lockPath));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Only a lock that another holder keeps is "busy"; a lock file the folder cannot give (a read-only
// archive, no permission, a full disk, a folder in its place) is told by the system's own reason.
TEST_F(SaveAllWindow, ALockThatCannotBeOpenedNamesTheSystemsReasonAndOnlyAHeldOneIsBusy) {
    TForm1& form = Analysed();
    ClickSaveAll(form);
    const std::string observation = ArchiveState.ObservationFolder;
    const std::string lockPath = JoinPath(observation, kArchiveLockFile);
    const std::string heading = std::string(kSaveFailed) + "initialization\n\n";
    // This builds the box expected when the lock file cannot be opened, with the system's own text
    // for the error.
    const auto cannotOpen = [&](int errorNumber) {
        return heading + "Cannot open the archive lock file \"" + lockPath + "\". " +
               std::strerror(errorNumber);
    };

    const struct {
        int errorNumber;
        bool busy;
    } cases[] = {{EROFS, false}, {EACCES, false}, {ENOSPC, false}, {EWOULDBLOCK, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.errorNumber));
        // Each case types a key so there is unsaved work. Since each save fails, the typed keys
        // add up.
        QTest::keyClicks(ArchiveState.CommentMemo, "a");
        platform::InjectFileFault(platform::FileStep::Lock, c.errorNumber);
        const std::string box = ClickSaveAll(form);
        // Faults are cleared straight after the click so the injected error cannot reach later
        // saves.
        platform::ClearFileFaults();
        EXPECT_EQ(box, c.busy ? heading + "This observation archive is busy in another Tessoral instance."
                              : cannotOpen(c.errorNumber));
        EXPECT_TRUE(ArchiveState.Unsaved);
        ExpectFrameClosed(form);
    }

    // A real read-only archive: the observation folder bound onto itself read-only.
    if (::mount(observation.c_str(), observation.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        const bool readOnly =
            ::mount(nullptr, observation.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        // The folder is unmounted before asserting, so a failed check never leaves the bind mount
        // in place.
        const std::string box = readOnly ? ClickSaveAll(form) : std::string();
        ::umount2(observation.c_str(), MNT_DETACH);
        ASSERT_TRUE(readOnly) << std::strerror(errno);
        EXPECT_EQ(box, cannotOpen(EROFS));
    } else {
        std::printf("bind mounts are not allowed here (%s): the read-only folder is the seam's\n",
                    std::strerror(errno));
    }

    // A folder where the lock file should be, on the real file system.
    fs::remove(lockPath);
    // A folder in place of the lock file fails with EISDIR from the real file system.
    fs::create_directory(lockPath);
    EXPECT_EQ(ClickSaveAll(form), cannotOpen(EISDIR));
    fs::remove(lockPath);
    // Once the folder is removed, the save creates the lock file and succeeds.
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + ArchiveState.AnalysisFolder);
    ExpectFrameClosed(form);
}

// Typing into the Known DM or pulsar name edit after a fold: the first key saves the Analysis quietly
// (which disables the window meanwhile); every key typed during the save or after it lands in the
// edit, which keeps its focus, and the edit causes one save, not one per key.
TEST_F(SaveAllWindow, EveryKeyTypedIntoTheNameOrDmEditAroundItsQuietSaveLands) {
    // The three timings are: all remaining keys at once, keys 50 ms apart, or the remaining keys
    // typed from inside the save's first capture.
    enum class Timing { Together, Apart, DuringSave };
    const struct {
        const char* edit;
        const char* typed;
        Timing timing;
    } cases[] = {
        {"edDM", "30", Timing::Together},
        {"edDM", "30", Timing::Apart},
        {"edDM", "30", Timing::DuringSave},
        {"edPulsarName", "J0332+5434", Timing::Together},
        {"edPulsarName", "J0332+5434", Timing::Apart},
        {"edPulsarName", "J0332+5434", Timing::DuringSave},
    };
    constexpr int kApartMs = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + std::to_string(static_cast<int>(c.timing)));
        // Each case starts over with a freshly written recording and a built series.
        TForm1& form = Analysed();
        // Folding leaves the Analysis unsaved, so the first key typed starts a save.
        QTest::mouseClick(form.btnFold, Qt::LeftButton);
        ASSERT_TRUE(form.Controller->Folded);
        ASSERT_TRUE(ArchiveState.Unsaved);
        auto* edit = form.findChild<QLineEdit*>(c.edit);
        ASSERT_NE(edit, nullptr);
        form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
        // Everything in the edit is selected, so the first key replaces the old text and the full
        // typed value can be compared.
        edit->selectAll();
        ASSERT_EQ(QApplication::focusWidget(), edit);

        // Keys go where the window sends them, to its focus widget, as a user's keys do.
        QWindow* window = form.windowHandle();
        const std::string typed = c.typed;
        int saves = 0;
        SetSaveAllGrabForTesting([&](QWidget& grabbed) {
            ++saves;
            // Only the first capture types, so the later keys arrive while the save is running.
            if (c.timing == Timing::DuringSave && saves == 1) {
                for (char key : typed.substr(1))
                    QTest::keyClick(window, key);
            }
            return grabbed.grab();
        });
        // This first key is the one that starts the quiet save.
        QTest::keyClick(window, typed[0]);
        if (c.timing == Timing::DuringSave) {
            QCoreApplication::processEvents();
        } else {
            for (char key : typed.substr(1))
                QTest::keyClick(window, key, Qt::NoModifier, c.timing == Timing::Apart ? kApartMs : 0);
        }
        QTest::qWait(c.timing == Timing::Apart ? kApartMs : 0);

        EXPECT_EQ(edit->text().toStdString(), typed);
        EXPECT_EQ(QApplication::focusWidget(), edit);
        // One capture means one save, however many keys were typed.
        EXPECT_EQ(saves, 1);
        // The edit change leaves no Analysis in memory, yet the save before it was committed, with
        // no marker and no box.
        EXPECT_FALSE(ArchiveState.HasAnalysis);
        const std::string analysis = ArchiveState.AnalysisFolder;
        EXPECT_TRUE(fs::exists(analysis + "/Last_Saved.txt"));
        EXPECT_FALSE(fs::exists(analysis + "/INCOMPLETE.txt"));
        EXPECT_TRUE(Dialogs().Shown().empty());
        // The hook captures this pass's locals by reference, so it is cleared before they go out
        // of scope.
        SetSaveAllGrabForTesting({});
    }
}

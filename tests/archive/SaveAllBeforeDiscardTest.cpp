// The quiet Save all before an action that discards the Analysis, on the real main window, when no save
// can succeed: a recording without a start time (tstart 0, or no tstart at all) and an archive that
// refuses every write. The failure asks whether to go on without saving; No keeps the Analysis and
// the action does not start, Yes lets the action run. The file's reports say beforehand that such a
// recording cannot be archived.
#include "filterbank/Filterbankreadertest.h"
#include "platform/FileFaults.h"
#include "tests/archive/SaveAllWindowFixture.h"
#include "tests/forms/ModalWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

const char kQuestion[] = "\n\nContinue without saving? The unsaved results will be lost.";
const char kNoStartTimeBox[] = "This file has no start time (tstart), so its analysis cannot be archived.";
const char kReadfileWarning[] =
    "Archive: WARNING - no start time (tstart), so this file's analysis cannot be archived";
const char kCheckerWarning[] = "No start time (tstart): the analysis of this file cannot be archived. ";

// Why every save of the Analysis fails.
enum class Trap { StartTimeZero, NoStartTimeKeyword, ReadOnlyArchive };

const char* NameOf(Trap trap) {
    switch (trap) {
    case Trap::StartTimeZero:
        return "tstart 0";
    case Trap::NoStartTimeKeyword:
        return "no tstart";
    case Trap::ReadOnlyArchive:
        return "read-only archive";
    }
    return "";
}

// What the user does that discards the Analysis.
enum class Action { OpenAnotherFile, GetTiming, Build, DmEdit, NameEdit };

const char* NameOf(Action action) {
    switch (action) {
    case Action::OpenAnotherFile:
        return "1. Open .fil";
    case Action::GetTiming:
        return "2. Get Pulsar timing";
    case Action::Build:
        return "3. Build Time Series";
    case Action::DmEdit:
        return "Known DM typed";
    case Action::NameEdit:
        return "pulsar name typed";
    }
    return "";
}

bool WritesFiles(platform::FileStep step) {
    using platform::FileStep;
    switch (step) {
    case FileStep::CreateTemp:
    case FileStep::Write:
    case FileStep::Sync:
    case FileStep::Replace:
    case FileStep::Move:
    case FileStep::Copy:
    case FileStep::Delete:
    case FileStep::Lock:
    case FileStep::MakeFolder:
    case FileStep::RemoveFolder:
        return true;
    default:
        return false;
    }
}

// The line after `line` in a memo's text, or empty when there is none.
std::string LineAfter(const QString& text, const QString& line) {
    const QStringList lines = text.split('\n');
    const qsizetype at = lines.indexOf(line);
    return at >= 0 && at + 1 < lines.size() ? lines[at + 1].toStdString() : std::string();
}

class SaveAllBeforeDiscard : public SaveAllWindow {
protected:
    void TearDown() override {
        platform::SetFileStepObserver({});
        platform::ClearFileFaults();
        SaveAllWindow::TearDown();
    }

    // The fixture's recording, as a recorder that writes no start time leaves it: its tstart keyword
    // holding 0, or left out with its value.
    std::string RecordingFor(Trap trap) {
        const std::string path = WriteRecording("J0332+5434", false, {});
        if (trap == Trap::ReadOnlyArchive)
            return path;
        std::string bytes = ReadFileBytes(path);
        const std::string keyword = std::string("\x06\0\0\0", 4) + "tstart";
        constexpr std::size_t kValueBytes = 8;
        const std::size_t at = bytes.find(keyword);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos)
            return path;
        if (trap == Trap::StartTimeZero)
            bytes.replace(at + keyword.size(), kValueBytes, std::string(kValueBytes, '\0'));
        else
            bytes.erase(at, keyword.size() + kValueBytes);
        WriteFileBytes(path, bytes);
        return path;
    }

    // A fresh start of the program on a recording with that trap, opened, timed and built.
    TForm1& AnalysedWith(Trap trap) {
        // The process-wide state too: an earlier case may have left an Analysis that no save took.
        window.reset();
        DoneMainWindowGlobals();
        InitMainWindowGlobals();
        givenRecording = RecordingFor(trap);
        TForm1& form = Analysed();
        if (trap == Trap::ReadOnlyArchive) {
            // Tests may run as root, whom no permission stops: every write of a save fails as on a
            // read-only file system instead, and nothing else does (the settings file lives in the
            // program folder too).
            platform::SetFileStepObserver([](platform::FileStep step, std::size_t) {
                if (ArchiveState.Saving && WritesFiles(step))
                    platform::InjectFileFault(step, EROFS);
            });
        }
        return form;
    }

    static QLineEdit* EditOf(TForm1& form, Action action) {
        return action == Action::DmEdit ? form.edDM : form.edPulsarName;
    }

    // Runs the action with the answer to the failed save's question scripted, and returns the box that
    // the save showed; `other` is the file the open dialog is answered with.
    std::string Act(TForm1& form, Action action, platform::DialogResult answer, const std::string& other) {
        const bool goesAhead = answer == platform::DialogResult::Yes;
        Dialogs().Reset();
        if (action == Action::Build)
            Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        Dialogs().ExpectMessage(answer, "Tessoral");
        if (action == Action::OpenAnotherFile && goesAhead)
            Dialogs().ExpectOpenFile(other);
        switch (action) {
        case Action::OpenAnotherFile:
            QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
            break;
        case Action::GetTiming:
            QTest::mouseClick(form.btnGetATNF, Qt::LeftButton);
            break;
        case Action::Build:
            QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
            break;
        case Action::DmEdit:
        case Action::NameEdit:
            EditOf(form, action)->end(false);
            QTest::keyClick(EditOf(form, action), '5');
            break;
        }
        EXPECT_EQ(Dialogs().Pending(), 0u);
        const std::size_t boxes = action == Action::Build ? 2u : 1u;
        EXPECT_EQ(Dialogs().Shown().size(), boxes) << "the save's box is shown once";
        if (Dialogs().Shown().empty())
            return std::string();
        const platform::MessageRequest& box = Dialogs().Shown().back().request;
        EXPECT_EQ(box.buttons, platform::DialogButtons::YesNo);
        EXPECT_EQ(box.defaultButton, platform::DialogResult::No);
        EXPECT_EQ(box.icon, platform::DialogIcon::Warning);
        return box.text;
    }

    // The save's box: why it failed, then the question. A read-only archive first refuses the
    // observation folder, which the box names.
    void ExpectSaveFailure(Trap trap, const std::string& box) const {
        const std::string heading = std::string(kSaveFailed) + "initialization\n\n";
        if (trap != Trap::ReadOnlyArchive) {
            EXPECT_EQ(box, heading + kNoStartTimeBox + kQuestion);
            return;
        }
        ASSERT_GT(box.size(), heading.size() + std::strlen(kQuestion));
        EXPECT_EQ(box.substr(0, heading.size()), heading);
        EXPECT_NE(box.find(Observation("J0332+5434", "external")), std::string::npos) << box;
        EXPECT_EQ(box.substr(box.size() - std::strlen(kQuestion)), kQuestion);
    }
};

// Every action that discards the Analysis, after a save that cannot succeed: No leaves the Analysis,
// its series and the page as they were (an edit takes back its value) with one box; Yes runs the
// action, and an edit then keeps the typed text and asks nothing at the next key.
TEST_F(SaveAllBeforeDiscard, AFailedSaveAsksWhetherToGoOnNoKeepsTheAnalysisYesRunsTheAction) {
    const Trap traps[] = {Trap::StartTimeZero, Trap::NoStartTimeKeyword, Trap::ReadOnlyArchive};
    const Action actions[] = {Action::OpenAnotherFile, Action::GetTiming, Action::Build, Action::DmEdit,
                              Action::NameEdit};
    for (Trap trap : traps) {
        for (Action action : actions) {
            SCOPED_TRACE(std::string(NameOf(trap)) + ", " + NameOf(action));
            TForm1& form = AnalysedWith(trap);
            ASSERT_TRUE(ArchiveState.Unsaved);
            const std::string other = files.File("other.fil");
            fs::copy_file(input, other, fs::copy_options::overwrite_existing);
            const std::int32_t builds = form.Controller->BuildCounter;
            const QString progress = form.lblProgress->text();
            const QString editBefore = EditOf(form, action)->text();

            // No: nothing happens.
            ExpectSaveFailure(trap, Act(form, action, platform::DialogResult::No, other));
            EXPECT_TRUE(Dialogs().FileRequests().empty());
            EXPECT_EQ(form.edFileName->text().toStdString(), input);
            EXPECT_TRUE(form.Controller->SeriesBuilt);
            EXPECT_EQ(form.Controller->BuildCounter, builds);
            EXPECT_EQ(form.lblProgress->text(), progress);
            EXPECT_EQ(EditOf(form, action)->text(), editBefore);
            EXPECT_TRUE(ArchiveState.HasAnalysis);
            EXPECT_TRUE(ArchiveState.Unsaved);
            EXPECT_FALSE(ArchiveState.Saving);
            EXPECT_FALSE(ArchiveState.Busy);
            EXPECT_TRUE(form.isEnabled());

            // Yes: the action runs.
            ExpectSaveFailure(trap, Act(form, action, platform::DialogResult::Yes, other));
            switch (action) {
            case Action::OpenAnotherFile:
                EXPECT_EQ(form.edFileName->text().toStdString(), other);
                EXPECT_TRUE(form.Controller->FileValid);
                EXPECT_FALSE(form.Controller->SeriesBuilt);
                EXPECT_FALSE(ArchiveState.HasAnalysis);
                break;
            case Action::GetTiming:
                EXPECT_TRUE(
                    form.lblProgress->text().startsWith("Step 2/3 complete - click Build Time Series"));
                EXPECT_FALSE(form.Controller->SeriesBuilt);
                EXPECT_FALSE(ArchiveState.HasAnalysis);
                break;
            case Action::Build:
                // A new Analysis of the new series, which no save has seen.
                EXPECT_EQ(form.Controller->BuildCounter, builds + 1);
                EXPECT_TRUE(form.Controller->SeriesBuilt);
                EXPECT_TRUE(ArchiveState.HasAnalysis);
                EXPECT_TRUE(ArchiveState.AnalysisFolder.empty());
                break;
            case Action::DmEdit:
            case Action::NameEdit: {
                QLineEdit* edit = EditOf(form, action);
                EXPECT_EQ(edit->text(), editBefore + "5");
                EXPECT_FALSE(form.Controller->SeriesBuilt);
                EXPECT_FALSE(ArchiveState.HasAnalysis);
                EXPECT_FALSE(ArchiveState.Unsaved);
                // The Analysis is gone: the next key asks nothing.
                Dialogs().Reset();
                QTest::keyClick(edit, '6');
                EXPECT_TRUE(Dialogs().Shown().empty());
                EXPECT_EQ(edit->text(), editBefore + "56");
                break;
            }
            }
            EXPECT_FALSE(ArchiveState.Saving);
            EXPECT_FALSE(ArchiveState.Busy);
            EXPECT_TRUE(form.isEnabled());
            platform::SetFileStepObserver({});
            platform::ClearFileFaults();
        }
    }
}

// Keys typed into the Known DM or pulsar name edit while its failed save runs are held, as around every
// quiet save. Answered No, the edit takes back its value and the keys held belong to the edit refused:
// none of them lands or asks again. Answered Yes, every one lands after the first and nothing asks.
TEST_F(SaveAllBeforeDiscard, KeysTypedDuringTheFailedSaveOfAnEditAskNothingMore) {
    const Action actions[] = {Action::DmEdit, Action::NameEdit};
    for (Action action : actions) {
        for (platform::DialogResult answer : {platform::DialogResult::No, platform::DialogResult::Yes}) {
            const bool goesAhead = answer == platform::DialogResult::Yes;
            SCOPED_TRACE(std::string(NameOf(action)) + (goesAhead ? ", Yes" : ", No"));
            TForm1& form = AnalysedWith(Trap::StartTimeZero);
            ASSERT_TRUE(ArchiveState.Unsaved);
            QLineEdit* edit = EditOf(form, action);
            const QString before = edit->text();
            form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
            form.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            edit->setFocus();
            edit->end(false);
            ASSERT_EQ(QApplication::focusWidget(), edit);

            QWindow* window = form.windowHandle();
            Dialogs().Reset();
            Dialogs().ExpectMessage(answer, "Tessoral", [window](const platform::MessageRequest&) {
                QTest::keyClick(window, '6');
                QTest::keyClick(window, '7');
            });
            QTest::keyClick(window, '5');
            QTest::qWait(0);
            QCoreApplication::processEvents();

            EXPECT_EQ(Dialogs().Pending(), 0u);
            EXPECT_EQ(Dialogs().Shown().size(), 1u) << "a held key asked again";
            EXPECT_EQ(edit->text(), goesAhead ? before + "567" : before);
            EXPECT_EQ(ArchiveState.HasAnalysis, !goesAhead);
            EXPECT_EQ(ArchiveState.Unsaved, !goesAhead);
            EXPECT_EQ(form.Controller->SeriesBuilt, !goesAhead);
            EXPECT_EQ(QApplication::focusWidget(), edit);
            EXPECT_FALSE(ArchiveState.Saving);
            EXPECT_TRUE(form.isEnabled());
        }
    }
}

// A recording without a start time is said to be unarchivable before any analysis: CHECK .FIL warns
// in its header check, and step 1's READFILE report in its time axis; a recording with a start time
// gets neither warning.
TEST_F(SaveAllBeforeDiscard, CheckFilAndTheReadfileReportSayAFileWithoutAStartTimeCannotBeArchived) {
    // The read-only archive's recording is the fixture's own, with its start time.
    const Trap traps[] = {Trap::StartTimeZero, Trap::NoStartTimeKeyword, Trap::ReadOnlyArchive};
    for (Trap trap : traps) {
        const bool startless = trap != Trap::ReadOnlyArchive;
        SCOPED_TRACE(startless ? NameOf(trap) : "with a start time");
        const std::string path = RecordingFor(trap);
        TForm1& form = StartWithCatalogue();
        Dialogs().ExpectOpenFile(path);
        ClickAndInspect<TFormFilterbankReaderTest>(
            form.btnReaderTest, [&](TFormFilterbankReaderTest& checker) {
                const QString report = checker.MemoReport->toPlainText();
                EXPECT_EQ(LineAfter(report, startless ? "Header .................. WARNING"
                                                      : "Header .................. PASS"),
                          startless ? std::string("  ") + kCheckerWarning
                                    : "  Essential SIGPROC header fields are present and plausible.")
                    << report.toStdString();
                EXPECT_EQ(report.contains(kCheckerWarning), startless);
            });
        EXPECT_EQ(form.lblCurrentFil->text(), "b0329.fil");

        Dialogs().ExpectOpenFile(path);
        QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
        ASSERT_TRUE(form.Controller->FileValid);
        const QString readfile = form.memoReadfile->toPlainText();
        if (startless) {
            EXPECT_EQ(LineAfter(readfile, "Epoch of observation (UTC): --"), kReadfileWarning)
                << readfile.toStdString();
        }
        EXPECT_EQ(readfile.contains(kReadfileWarning), startless);
        EXPECT_EQ(Dialogs().Pending(), 0u);
        Dialogs().Reset();
    }
}

} // namespace

// A worker that fails in each step that hands its work to the worker threads, on the real main window with
// tutorial.fil: a piece refused memory, or threads the system will not start. The step ends with its own
// message in its report, on the status line or in its box, and gives the workflow buttons back as its
// failure leaves them; the application's box for an escaped exception never comes. Fixed Fold runs no
// worker: its fold refused memory takes the same way out.
#include "app/TessoralApplication.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Memory.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/minipresto/TutorialWindow.h"
#include "tests/minipresto/WorkerThreads.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace tessoral_test;

namespace {

// How far the workflow has come: before a click it is reached first, after a failure the buttons say it.
enum class Stage { FileOpen, SeriesBuilt, Searched };

enum class Failure {
    PieceWithoutMemory, // a piece on a worker thread throws std::bad_alloc
    ThreadsRefused,     // the pass cannot start its worker threads
    FoldWithoutMemory,  // the fold's own profile is refused
};

const std::string kThreadsRefused = "Cannot start a worker thread: system error " + std::to_string(EAGAIN) +
                                    " (" + std::strerror(EAGAIN) + ").";
// What the status line shows after the failure, where the row does not give the text itself.
const char kStatusAsBefore[] = "<as before the click>";
const char kStatusWhereTheRunStopped[] = "<the run's progress where it stopped>";
// The box shows the message of the report.
const char kBoxOfTheMessage[] = "<the reported message>";

struct StepFailure {
    const char* name;
    Stage before;
    bool rfiMitigation;
    Failure failure;
    int skip; // pieces or passes that run first
    QPushButton* TForm1::*button;
    const char* heading; // the report's; nullptr: the step reports in its box only
    std::string message; // the step's own
    bool wholeMessage;   // false: the message begins so and goes on with a size
    std::string status;
    std::string box; // empty: no box
    Stage after;
};

std::vector<QPushButton*> StepButtons(TForm1& form) {
    return {form.btnOpenFil,      form.btnBuildTimeSeries, form.btnFold,
            form.btnSearchPeriod, form.btnCalibrateNoise,  form.btnPhaseScramble};
}

std::vector<bool> EnabledAt(Stage stage) {
    const bool series = stage != Stage::FileOpen;
    const bool searched = stage == Stage::Searched;
    return {true, true, series, series, searched, searched};
}

std::vector<bool> EnabledStates(TForm1& form) {
    std::vector<bool> states;
    for (QPushButton* button : StepButtons(form))
        states.push_back(button->isEnabled());
    return states;
}

// The report's last `count` lines, empty ones in front when it has fewer.
std::vector<std::string> LastReportLines(const TForm1& form, int count) {
    const QStringList lines = form.memoHeader->toPlainText().split('\n');
    std::vector<std::string> last(count);
    for (int i = 1; i <= count && i <= lines.size(); ++i)
        last[count - i] = lines[lines.size() - i].toStdString();
    return last;
}

// A click as the application delivers it: an exception that escapes the handler becomes its box.
void Click(QPushButton* button) {
    DeliverGuarded([button] {
        button->click();
        return true;
    });
}

void Reach(TForm1& form, Stage stage) {
    if (stage == Stage::FileOpen)
        return;
    if (!form.Controller->SeriesBuilt) {
        form.chkRfiMitigation->setChecked(false);
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        Click(form.btnBuildTimeSeries);
        ASSERT_TRUE(form.Controller->SeriesBuilt) << form.memoHeader->toPlainText().toStdString();
    }
    if (stage == Stage::Searched && !form.Controller->Searched) {
        Click(form.btnSearchPeriod);
        ASSERT_TRUE(form.Controller->Searched) << form.memoHeader->toPlainText().toStdString();
    }
}

void Inject(Failure failure, int skip) {
    switch (failure) {
    case Failure::PieceWithoutMemory:
        platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory, skip);
        break;
    case Failure::ThreadsRefused:
        platform::InjectWorkerFault(platform::WorkerFault::ThreadStart, skip);
        break;
    case Failure::FoldWithoutMemory:
        platform::InjectAllocationFault(skip);
        break;
    }
}

TEST_F(MainWindowTest, AWorkerFailureEndsEachStepWithItsMessageAndGivesTheButtonsBack) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NO_FATAL_FAILURE(ShowTutorialReadyForBuild(form));
    form.edPeriodMs->setText(kTutorialPeriodMs);
    form.edSearchRangeMs->setText("0.075");
    // Worker threads besides the window's, so that a pass has threads to start.
    const ScopedWorkerThreads threads(3);
    const ScopedWorkerFaults faults;

    const std::string buildMemory = "Not enough memory to build the time series.";
    const std::string rfiFailed = "RFI mitigation analysis failed: ";
    const std::string searchMemory = "Not enough memory for the period search.";
    const std::string searchFailed = "Period search failed - ";
    const std::string foldMemory = "Not enough memory for the fold.";
    const std::string multiBinFailed = "MULTI-BIN analysis was not completed:\n";
    const char* const buildFailed = "Dedispersed time-series build failed";
    const char* const rfiMeasuring = "RFI analysis: measuring channel statistics...";
    const auto build = &TForm1::btnBuildTimeSeries;
    const auto search = &TForm1::btnSearchPeriod;
    const auto calibrate = &TForm1::btnCalibrateNoise;
    const auto scramble = &TForm1::btnPhaseScramble;
    const char* const buildHeading = "ERROR BUILDING TIME SERIES";
    const char* const searchHeading = "ERROR DURING PERIOD SEARCH";
    const char* const calibrationHeading = "ERROR DURING NOISE CALIBRATION";
    const char* const scrambleHeading = "ERROR DURING PHASE SCRAMBLING";
    const StepFailure cases[] = {
        // Builds first: without an analysis record no quiet save runs passes of its own before them.
        {"dedispersion piece", Stage::FileOpen, false, Failure::PieceWithoutMemory, 0, build, buildHeading,
         buildMemory, true, buildFailed, kBoxOfTheMessage, Stage::FileOpen},
        {"dedispersion threads", Stage::FileOpen, false, Failure::ThreadsRefused, 0, build, buildHeading,
         kThreadsRefused, true, buildFailed, kBoxOfTheMessage, Stage::FileOpen},
        // The analysis fails before the file is opened for the series: the status line keeps its text.
        {"RFI analysis piece", Stage::FileOpen, true, Failure::PieceWithoutMemory, 0, build, buildHeading,
         rfiFailed + "Not enough memory to build the time series: the RFI analysis needs ", false,
         rfiMeasuring, kBoxOfTheMessage, Stage::FileOpen},
        {"RFI analysis threads", Stage::FileOpen, true, Failure::ThreadsRefused, 0, build, buildHeading,
         rfiFailed + kThreadsRefused, true, rfiMeasuring, kBoxOfTheMessage, Stage::FileOpen},
        // 31 coarse trials at 0.075 ms around 250 ms, then the fine pass.
        {"coarse trial", Stage::SeriesBuilt, false, Failure::PieceWithoutMemory, 5, search, searchHeading,
         searchMemory, true, searchFailed + searchMemory, "", Stage::SeriesBuilt},
        {"fine trial", Stage::SeriesBuilt, false, Failure::PieceWithoutMemory, 40, search, searchHeading,
         searchMemory, true, searchFailed + searchMemory, "", Stage::SeriesBuilt},
        {"fine pass threads", Stage::SeriesBuilt, false, Failure::ThreadsRefused, 1, search, searchHeading,
         kThreadsRefused, true, searchFailed + kThreadsRefused, "", Stage::SeriesBuilt},
        {"fixed fold", Stage::Searched, false, Failure::FoldWithoutMemory, 0, &TForm1::btnFold,
         "ERROR DURING FIXED FOLD", foldMemory, true, "Fixed Fold failed - " + foldMemory, "",
         Stage::Searched},
        {"off-peak trial", Stage::Searched, false, Failure::PieceWithoutMemory, 3, calibrate,
         calibrationHeading, "Not enough memory for the noise-calibration null.", true,
         kStatusWhereTheRunStopped, "", Stage::Searched},
        {"calibration threads", Stage::Searched, false, Failure::ThreadsRefused, 0, calibrate,
         calibrationHeading, kThreadsRefused, true, kStatusWhereTheRunStopped, "", Stage::Searched},
        {"scramble trials", Stage::Searched, false, Failure::PieceWithoutMemory, 2, scramble, scrambleHeading,
         "Not enough memory for the phase-scramble tables.", true, kStatusWhereTheRunStopped, "",
         Stage::Searched},
        {"scramble threads", Stage::Searched, false, Failure::ThreadsRefused, 0, scramble, scrambleHeading,
         kThreadsRefused, true, kStatusWhereTheRunStopped, "", Stage::Searched},
        // MULTI-BIN says it in its box and puts the status line back as it was.
        {"MULTI-BIN trial", Stage::Searched, false, Failure::PieceWithoutMemory, 0, &TForm1::btnRunMultiBin,
         nullptr, "", true, kStatusAsBefore, multiBinFailed + "Out of memory.", Stage::Searched},
        {"MULTI-BIN threads", Stage::Searched, false, Failure::ThreadsRefused, 0, &TForm1::btnRunMultiBin,
         nullptr, "", true, kStatusAsBefore, multiBinFailed + kThreadsRefused, Stage::Searched},
    };
    for (const StepFailure& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reach(form, c.before));
        form.chkRfiMitigation->setChecked(c.rfiMitigation);
        const std::size_t confirmations = c.button == build ? 1 : 0;
        if (confirmations)
            Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        if (!c.box.empty())
            Dialogs().ExpectMessage(platform::DialogResult::Ok, "Tessoral");
        const std::size_t boxesBefore = Dialogs().Shown().size() + confirmations;
        const QString statusBefore = form.lblProgress->text();

        Inject(c.failure, c.skip);
        Click(form.*c.button);
        platform::ClearWorkerFaults();
        platform::ClearAllocationFaults();

        EXPECT_EQ(Dialogs().Pending(), 0u);
        std::string message;
        if (c.heading) {
            const std::vector<std::string> report = LastReportLines(form, 3);
            EXPECT_EQ(report[0], "");
            EXPECT_EQ(report[1], c.heading);
            message = report[2];
            if (c.wholeMessage) {
                EXPECT_EQ(message, c.message);
            } else {
                EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
                EXPECT_GT(message.size(), c.message.size()) << message;
            }
        }
        if (c.box.empty()) {
            EXPECT_EQ(Dialogs().Shown().size(), boxesBefore);
        } else {
            EXPECT_EQ(Dialogs().Shown().size(), boxesBefore + 1);
            if (Dialogs().Shown().size() > boxesBefore) {
                EXPECT_EQ(Dialogs().Shown()[boxesBefore].request.text,
                          c.box == kBoxOfTheMessage ? message : c.box);
            }
        }
        const std::string status = form.lblProgress->text().toStdString();
        if (c.status == kStatusAsBefore) {
            EXPECT_EQ(status, statusBefore.toStdString());
        } else if (c.status == kStatusWhereTheRunStopped) {
            EXPECT_EQ(status.find("complete"), std::string::npos) << status;
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(EnabledStates(form), EnabledAt(c.after));
        EXPECT_TRUE(form.btnRunMultiBin->isEnabled());
        EXPECT_TRUE(form.edPeriodMs->isEnabled());
        EXPECT_FALSE(ArchiveState.Busy);
        EXPECT_EQ(form.Controller->SeriesBuilt, c.after != Stage::FileOpen);
        EXPECT_EQ(form.Controller->Searched, c.after == Stage::Searched);
    }
    form.chkRfiMitigation->setChecked(false);
}

} // namespace

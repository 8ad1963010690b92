// Save all through the real window when a worker of a data file's pass fails: a piece refused memory
// (the first one, or one of DETECTION's at random with the pieces late at random) or worker threads the
// system will not start, from the moment the file is created. Under a watchdog the save ends, its box names
// the file's step with the user's sentence, and the next Save all writes the data files whole, as a
// fault-free save did.
#include "archive/SaveAllStep.h"
#include "platform/FileFaults.h"
#include "platform/WorkerFaults.h"
#include "tests/archive/SaveAllWindowFixture.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/support/HangWatchdog.h"

#include <QTabWidget>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>

using namespace tessoral_test;

namespace {

enum class WorkerFailure { FirstPieceWithoutMemory, RandomPieceWithoutMemory, ThreadsRefused };

struct DataFileFault {
    const char* file; // as the save names its step
    const char* kind; // as the sentence names the file
    WorkerFailure failure;
};

// The RFI mask and the 200 scramble trials are one piece each; DETECTION has a piece for its profile,
// one for its search curve and three for its series.
constexpr int kDetectionPieces = 5;

const DataFileFault kDataFileFaults[] = {
    {"Data/Detection.csv", "DETECTION", WorkerFailure::FirstPieceWithoutMemory},
    {"Data/Detection.csv", "DETECTION", WorkerFailure::RandomPieceWithoutMemory},
    {"Data/Detection.csv", "DETECTION", WorkerFailure::ThreadsRefused},
    {"Data/RFI.csv", "RFI MITIGATION", WorkerFailure::FirstPieceWithoutMemory},
    {"Data/Validation.csv", "VALIDATION", WorkerFailure::FirstPieceWithoutMemory},
};

const char* const kDataFiles[] = {"Data/Detection.csv", "Data/RFI.csv", "Data/Validation.csv"};

std::string DataFileBytes(const std::string& file) {
    return ReadFileBytes(JoinPath(ArchiveState.AnalysisFolder, file));
}

} // namespace

TEST_F(SaveAllWindow, AWorkerFailingInADataFilesPassEndsTheSaveWithItsSentenceAndTheNextSaveIsWhole) {
    TForm1& form = Analysed("J0332+5434", false, "", {.Mitigation = true});
    TMiniPrestoController& c = *form.Controller;
    QTest::mouseClick(form.btnSearchPeriod, Qt::LeftButton);
    ASSERT_TRUE(c.Searched);
    form.edScrambleSubintSec->setText("2");
    form.edScrambleTrials->setText("200");
    // A phase scramble before every save makes the Analysis's results new again, so that each save writes
    // its data files; its trials follow the same seed each time.
    const auto scrambleAgain = [&] {
        QTest::mouseClick(form.btnPhaseScramble, Qt::LeftButton);
        ASSERT_TRUE(c.ScrambleResultValid);
        ASSERT_TRUE(ArchiveState.SettingsChanged);
    };
    ASSERT_NO_FATAL_FAILURE(scrambleAgain());
    form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
    // Worker threads besides the window's, so that a pass has threads to start and pieces to run late.
    const ScopedWorkerThreads threads(3);

    ASSERT_EQ(ClickSaveAll(form).rfind("All available results saved:\n", 0), 0u);
    std::vector<std::string> reference;
    for (const char* file : kDataFiles) {
        reference.push_back(DataFileBytes(file));
        ASSERT_FALSE(reference.back().empty()) << file;
    }

    const std::string threadsRefused = "Cannot start a worker thread: system error " +
                                       std::to_string(EAGAIN) + " (" + std::strerror(EAGAIN) + ").";
    std::mt19937 draws(44);
    for (const DataFileFault& fault : kDataFileFaults) {
        const std::string what =
            std::string(fault.file) + ", failure " + std::to_string(static_cast<int>(fault.failure));
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(scrambleAgain());
        std::string box;
        {
            const HangWatchdog watchdog("Save all with a worker failing in " + what);
            const ScopedWorkerFaults faults;
            bool injected = false;
            // From the file's first operation (its creation) on, before any of its rows are formatted.
            platform::SetFileStepObserver([&](platform::FileStep, std::size_t) {
                if (injected || RunningSaveAllStep() != fault.file)
                    return;
                injected = true;
                switch (fault.failure) {
                case WorkerFailure::FirstPieceWithoutMemory:
                    platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory);
                    break;
                case WorkerFailure::RandomPieceWithoutMemory:
                    platform::SetWorkerPieceDelays(draws(), 300);
                    platform::InjectWorkerFault(platform::WorkerFault::OutOfMemory,
                                                static_cast<int>(draws() % kDetectionPieces));
                    break;
                case WorkerFailure::ThreadsRefused:
                    platform::InjectWorkerFault(platform::WorkerFault::ThreadStart);
                    break;
                }
            });
            box = ClickSaveAll(form);
            platform::SetFileStepObserver(nullptr);
            EXPECT_TRUE(injected);
        }
        const std::string sentence =
            fault.failure == WorkerFailure::ThreadsRefused
                ? threadsRefused
                : std::string("Not enough memory to write the ") + fault.kind + " data file.";
        EXPECT_EQ(box, kSaveFailed + std::string(fault.file) + "\n\n" + sentence);
        EXPECT_TRUE(ArchiveState.Unsaved);
        ExpectFrameClosed(form);

        ASSERT_NO_FATAL_FAILURE(scrambleAgain());
        {
            const HangWatchdog watchdog("Save all after a worker failed in " + what);
            EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + ArchiveState.AnalysisFolder);
        }
        for (std::size_t i = 0; i < std::size(kDataFiles); ++i)
            EXPECT_EQ(DataFileBytes(kDataFiles[i]), reference[i]) << kDataFiles[i] << " is not whole";
        EXPECT_FALSE(ArchiveState.Unsaved);
    }
}

// Memory refused outside a data file's pass (here the page capture of the first image) is told in words
// too, with the step it stopped, and the next save is whole.
TEST_F(SaveAllWindow, MemoryRefusedInAnyStepIsToldInWordsAndTheNextSaveIsWhole) {
    TForm1& form = Analysed("J0332+5434", false, "", {});
    bool refuse = true;
    SetSaveAllGrabForTesting([&](QWidget& window) {
        if (refuse)
            throw std::bad_alloc();
        return window.grab(QRect(0, 0, 64, 48));
    });
    EXPECT_EQ(ClickSaveAll(form),
              kSaveFailed + std::string("Images/Detection.png\n\nNot enough memory to complete the save."));
    EXPECT_TRUE(ArchiveState.Unsaved);
    ExpectFrameClosed(form);
    refuse = false;
    EXPECT_EQ(ClickSaveAll(form), "All available results saved:\n" + ArchiveState.AnalysisFolder);
    EXPECT_FALSE(ArchiveState.Unsaved);
}

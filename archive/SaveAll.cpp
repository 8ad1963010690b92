// Save all (TForm1::SaveAllResults): the guards, the save frame that disables the window and restores
// every control it touched on every way out, the input's identity, its observation folder and lock,
// the Observation_Summary, then the Analysis folder with its staged results and metadata, committed
// under the journal of archive/AnalysisCommit.h. The plain steps live in archive/InputIdentity.h,
// archive/ObservationFolder.h and archive/AnalysisCommit.h; this file reads and sets the controls.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "app/NameValueList.h"
#include "archive/AnalysisCommit.h"
#include "archive/AnalysisRecords.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "archive/HeldKeystrokes.h"
#include "archive/InputIdentity.h"
#include "archive/MainWindowWorkspace.h"
#include "archive/ObservationFolder.h"
#include "archive/ObservationSummary.h"
#include "archive/PageCapture.h"
#include "archive/SaveAllStep.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Dialogs.h"
#include "platform/HeldFolders.h"
#include "platform/LockFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <cerrno>
#include <charconv>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

const char kBoxTitle[] = "Tessoral";
const char kFailedHeading[] = "Archive save failed. Results remain in memory.";
const char kInitializationStep[] = "initialization";
const char kCloseWithoutSavingQuestion[] = "\n\nClose without saving? The unsaved results will be lost.";
const char kContinueWithoutSavingQuestion[] =
    "\n\nContinue without saving? The unsaved results will be lost.";
const char kOutOfMemory[] = "Not enough memory to complete the save.";
const char kNoStartTime[] = "This file has no start time (tstart), so its analysis cannot be archived.";
// The step label of the save that is running, while its frame lives.
const std::string* runningStep = nullptr;

// What one Save all found at entry and puts back at its end, whatever way it ends.
struct TSaveFrame {
    bool Quiet = false;
    std::string StepLabel = kInitializationStep;
    bool WindowEnabled = true;
    QWidget* MainPage = nullptr;
    int RfiBlockIndex = -1;
    int RfiThresholdIndex = -1;
    bool RfiMitigation = false;
    platform::LockFile Lock{platform::LockFile::OnRelease::KeepFile};
    struct TEditShown {
        QLineEdit* Edit;
        QString Text;
        int CursorPosition;
    };
    std::vector<TEditShown> EditsSet; // in the order they were set
};

// Runs a function when the scope ends, on every way out. What it puts back is best effort: a failure
// there (out of memory in a repaint) must not end the program with the results still unsaved.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        try {
            action_();
        } catch (...) {
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> action_;
};

// The lines of a memo, each followed by CR LF, as the archive's report files hold them.
std::string MemoText(const QPlainTextEdit* memo) {
    if (!memo)
        return std::string();
    std::string text;
    const QString all = memo->toPlainText();
    if (all.isEmpty())
        return text;
    for (const QString& line : all.split('\n'))
        text += line.toStdString() + "\r\n";
    return text;
}

bool ParseIndex(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

void SetIndexFromApplied(QComboBox* box, const NameValueList& applied, const char* key) {
    int index = 0;
    if (box && ParseIndex(applied.Value(key), index) && index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

std::string CompareGridCsv(const QTableWidget* grid) {
    std::string text;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QTableWidgetItem* cell = grid->item(row, column);
            if (column > 0)
                text += ",";
            text += CsvQuote(cell ? cell->text().toStdString() : std::string());
        }
        text += "\r\n";
    }
    return text;
}

bool GridHasObservations(const QTableWidget* grid) {
    if (!grid || grid->rowCount() <= 1 || grid->columnCount() < 1)
        return false;
    const QTableWidgetItem* first = grid->item(1, 0);
    return first && !first->text().isEmpty();
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void Fail(const std::string& message) {
    throw ArchiveError(message);
}

// A producer that returns false ends the save with its message.
void Produce(bool written, const std::string& message) {
    if (!written)
        Fail(message);
}

// The page images of one save: each is taken at its row and encoded while the save does what needs no
// file (the next page's plot and grab, the pages put back, a memo's text); its file is written, under
// its own step label, before the save's next file operation, so the files are made in the same order as
// when each image is written at once. Should the save fail first, the encodings end before the images
// are dropped.
struct TPendingImage {
    std::string StepLabel;
    TPageCapture Capture;
};
using TPendingImages = std::vector<std::unique_ptr<TPendingImage>>;

void WriteImages(TSaveFrame& frame, TPendingImages& images) {
    for (const auto& image : images) {
        frame.StepLabel = image->StepLabel;
        std::string message;
        Produce(image->Capture.Write(message), message);
    }
    images.clear();
}

// Ends the save with `message` at the step running now, after writing the images taken before it, as
// they would have been by then.
[[noreturn]] void FailAfterImages(TSaveFrame& frame, TPendingImages& images, const std::string& message) {
    const std::string step = frame.StepLabel;
    WriteImages(frame, images);
    frame.StepLabel = step;
    Fail(message);
}

void Capture(TForm1& form, TSaveFrame& frame, QWidget* page, const std::string& path,
             TPendingImages& images) {
    auto image = std::make_unique<TPendingImage>();
    image->StepLabel = frame.StepLabel;
    std::string message;
    if (!CaptureMiniPrestoPageForSaveAll(form, page, path, message, image->Capture))
        FailAfterImages(frame, images, message);
    images.push_back(std::move(image));
}

// The observation's identity, folder, lock and Observation_Summary.
void OpenObservation(TForm1& form, TSaveFrame& frame, const NameValueList& applied) {
    TMiniPrestoController& controller = *form.Controller;
    const std::string origin = FilterbankOrigin(ArchiveState.InputPath);
    std::string source;
    double startMjd = 0.0, duration = 0.0;
    if (!controller.GetObservationSpan(source, startMjd, duration)) {
        // The folder is named by the start: a header without one analyses fully, but no save of it can
        // ever succeed, and the user should be told that rather than a date being invalid.
        if (controller.FileValid && !(startMjd > 0.0))
            Fail(kNoStartTime);
        Fail("Invalid observation date or duration.");
    }
    if (source.empty() || SameText(source, "UNKNOWN"))
        source = applied.Value("pulsar");

    std::string cacheNotStored;
    const std::string stamp =
        IdentifyInput(ArchiveState.InputPath, applied.Value("input_stamp"), ArchiveState.ArchiveRoot,
                      ArchiveState.InputSha256, cacheNotStored);
    // The save goes on: only the next save of this input hashes it again.
    if (!cacheNotStored.empty())
        form.LogLine("Archive hash cache not updated: " + cacheNotStored);
    if (ArchiveState.ObservationFolder.empty()) {
        ArchiveState.ObservationFolder = ChooseObservationFolder(ArchiveState.ArchiveRoot, source, startMjd,
                                                                 duration, origin, ArchiveState.InputSha256);
        RequireSaveFoldersInPlace(ArchiveState.ArchiveRoot, ArchiveState.ObservationFolder, "");
    }
    ForceDirectoryDurably(ArchiveState.ObservationFolder);

    int errorNumber = 0;
    const std::string lockPath = JoinPath(ArchiveState.ObservationFolder, kArchiveLockFile);
    if (!frame.Lock.Acquire(lockPath, errorNumber)) {
        // Only a lock that another holder keeps means another instance; a folder that cannot take the
        // lock file (read-only, no permission, full) is told by the system's reason. A link at the
        // lock's name is never opened: it could create or lock a file wherever it leads.
        if (errorNumber == EBUSY || errorNumber == EWOULDBLOCK)
            Fail("This observation archive is busy in another Tessoral instance.");
        if (errorNumber == ELOOP)
            Fail(InvalidArchivePath(lockPath, "a link stands in its place"));
        Fail("Cannot open the archive lock file \"" + lockPath + "\". " +
             platform::SystemErrorMessage(errorNumber));
    }

    NameValueList settings;
    controller.FillAnalysisSettings(settings);
    TObservationFolderSummary summary;
    summary.Source = source;
    summary.InputPath = ArchiveState.InputPath;
    summary.Origin = origin;
    summary.SizeBytes = settings.Value("input_size_bytes");
    summary.Sha256 = ArchiveState.InputSha256;
    summary.StartMjd = startMjd;
    summary.DurationSeconds = duration;
    summary.Stamp = stamp;
    summary.ReadfileText = MemoText(form.memoReadfile);
    WriteObservationSummaryFolder(ArchiveState.ObservationFolder, summary);
}

// The applied build settings in the analysis edits and RFI controls, so the data files and captures
// show what the results were made with; the end sequence puts the user's values back.
void ShowAppliedSettings(TForm1& form, TSaveFrame& frame, const NameValueList& applied) {
    const NameValueList run(ArchiveState.RunSettings);
    const struct {
        QLineEdit* edit;
        const char* key;
        bool fromRun;
    } edits[] = {{form.edDM, "DM", false},
                 {form.edPeriodMs, "nominal_period_ms", true},
                 {form.edProfileBins, "profile_bins", true},
                 {form.edPulsarName, "pulsar", false}};
    for (const auto& e : edits) {
        frame.EditsSet.push_back({e.edit, e.edit->text(), e.edit->cursorPosition()});
        std::string value = e.fromRun ? run.Value(e.key) : std::string();
        if (value.empty())
            value = applied.Value(e.key);
        if (!value.empty())
            e.edit->setText(QString::fromStdString(value));
    }
    SetIndexFromApplied(form.cbRfiBlock, applied, "block_index");
    SetIndexFromApplied(form.cbRfiThreshold, applied, "strength_index");
    form.chkRfiMitigation->setChecked(applied.Value("mitigation") == "on");
    form.RfiSettingChange(form.cbRfiThreshold);
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
}

// The VALIDATION captures, one per null distribution; the plot shows again what it showed before, also
// when a capture failed.
void CaptureValidation(TForm1& form, TSaveFrame& frame, const TAnalysisCommit& commit,
                       TPendingImages& pending) {
    TMiniPrestoController& controller = *form.Controller;
    const std::int32_t shownKind = controller.ValidationPlotKind();
    ScopeExit restore([&] {
        std::string ignored;
        controller.SelectValidationPlot(shownKind, ignored);
    });
    const std::pair<std::int32_t, const char*> images[] = {
        {kValidationPlotCalibration, "Images/NoiseCalibration.png"},
        {kValidationPlotScramble, "Images/PhaseScramble.png"}};
    for (const auto& [kind, entry] : images) {
        if (!controller.HasNullDistribution(kind))
            continue;
        std::string message;
        if (!controller.SelectValidationPlot(kind, message))
            FailAfterImages(frame, pending, message);
        frame.StepLabel = "validation image";
        Capture(form, frame, form.tsMiniValidation, commit.StagedFile(entry), pending);
    }
}

void StageResults(TForm1& form, TSaveFrame& frame, const TAnalysisCommit& commit) {
    TMiniPrestoController& controller = *form.Controller;
    commit.CreateResultFolders();
    TPendingImages images;
    std::string message;
    frame.StepLabel = "Data/Detection.csv";
    Produce(controller.ExportDetectionCsv(commit.StagedFile("Data/Detection.csv"), message), message);
    frame.StepLabel = "Images/Detection.png";
    Capture(form, frame, form.tsMiniDetection, commit.StagedFile("Images/Detection.png"), images);
    if (controller.HasRfiDisplayArrays()) {
        WriteImages(frame, images);
        frame.StepLabel = "Data/RFI.csv";
        Produce(controller.ExportRfiMitigationCsv(commit.StagedFile("Data/RFI.csv"), message), message);
        frame.StepLabel = "Images/RFI.png";
        Capture(form, frame, form.tsMiniRfiMitigation, commit.StagedFile("Images/RFI.png"), images);
        const std::string report = MemoText(form.memoRfiMitigation);
        WriteImages(frame, images);
        WriteUtf8FileWithFolder(commit.StagedFile("Reports/RFI.txt"), report);
    }
    if (controller.HasNullDistribution(kValidationPlotCalibration) ||
        controller.HasNullDistribution(kValidationPlotScramble)) {
        WriteImages(frame, images);
        frame.StepLabel = "Data/Validation.csv";
        Produce(controller.ExportValidationCsv(commit.StagedFile("Data/Validation.csv"), message), message);
        CaptureValidation(form, frame, commit, images);
    }
    if (!form.MultiBinResults.empty()) {
        WriteImages(frame, images);
        frame.StepLabel = "Data/MultiBin.csv";
        Produce(form.BuildMultiBinCsv(commit.StagedFile("Data/MultiBin.csv"), message), message);
        frame.StepLabel = "Images/MultiBin.png";
        Capture(form, frame, form.tsMiniMultiBin, commit.StagedFile("Images/MultiBin.png"), images);
    }
    WriteImages(frame, images);
    frame.StepLabel = "reports and observation summary";
    form.BuildQualitySummary();
    WriteUtf8FileWithFolder(commit.StagedFile("Reports/Quality.txt"), MemoText(form.memoQualitySummary));
    WriteUtf8FileWithFolder(commit.StagedFile("Reports/Analysis.txt"), MemoText(form.memoHeader));
    Produce(WriteObservationSummary(&form, commit.StagedFile("Reports/Summary.txt"),
                                    commit.StagedFile("Data/Observation.obs.csv"), message),
            message);
    if (GridHasObservations(form.gridCompareObservations))
        WriteUtf8FileWithFolder(commit.StagedFile("Data/Compare_Observations.csv"),
                                CompareGridCsv(form.gridCompareObservations));
}

TAnalysisMetadata AnalysisMetadata(TForm1& form, const std::string& analysisFolder) {
    TAnalysisMetadata metadata;
    metadata.Record = NameValueList(ArchiveState.AppliedSettings);
    if (form.Controller)
        form.Controller->FillAnalysisSettings(metadata.Record);
    metadata.Record.Set("input_sha256", ArchiveState.InputSha256);
    metadata.Record.Set("input_path", ArchiveState.InputPath);
    metadata.Record.Set("analysis", NameOf(analysisFolder));
    metadata.Record.Set("multi_bin_available", form.MultiBinResults.empty() ? "no" : "yes");
    const auto* snr = form.findChild<QLabel*>("lblResultSnrValue");
    metadata.Record.Set("SNR", snr ? snr->text().toStdString() : std::string());
    metadata.Record.Set("run_settings", "See Run_Settings.txt (per-operation snapshots).");
    metadata.RunSettings = ArchiveState.RunSettings;
    metadata.Comment = ArchiveState.Comment;
    return metadata;
}

void SaveAllSteps(TForm1& form, TSaveFrame& frame) {
    const NameValueList applied(ArchiveState.AppliedSettings);
    // The folders an earlier save of this session chose are used again without a search: each must
    // still be a real folder in its place before anything is written.
    if (!ArchiveState.ObservationFolder.empty())
        RequireSaveFoldersInPlace(ArchiveState.ArchiveRoot, ArchiveState.ObservationFolder,
                                  ArchiveState.AnalysisFolder);
    OpenObservation(form, frame, applied);

    if (ArchiveState.AnalysisFolder.empty())
        ArchiveState.AnalysisFolder =
            CreateAnalysisFolder(ArchiveState.ObservationFolder, AnalysisFolderSuffix(applied));
    TAnalysisCommit commit(ArchiveState.ObservationFolder, ArchiveState.AnalysisFolder);
    commit.Begin();
    ShowAppliedSettings(form, frame, applied);
    if (ArchiveState.SettingsChanged)
        StageResults(form, frame, commit);
    commit.StageMetadata(AnalysisMetadata(form, ArchiveState.AnalysisFolder));
    const bool preferred = ArchiveState.PreferredCheck && ArchiveState.PreferredCheck->isChecked();
    commit.Commit(ArchiveState.SettingsChanged, preferred, frame.StepLabel, ArchiveState.LastSaved);
    ArchiveState.SettingsChanged = false;
    ArchiveState.Unsaved = false;
}

} // namespace

std::string RunningSaveAllStep() {
    return runningStep ? *runningStep : std::string();
}

bool TForm1::SaveAllResults(bool quiet) {
    bool goOnAnyway = false;
    return RunSaveAll(quiet, SaveFailureQuestion::None, goOnAnyway);
}

bool TForm1::SaveAllResultsBeforeClose(bool& closeAnyway) {
    return RunSaveAll(true, SaveFailureQuestion::CloseWithoutSaving, closeAnyway);
}

bool TForm1::SaveAllResultsBeforeDiscard() {
    bool goOnAnyway = false;
    return RunSaveAll(true, SaveFailureQuestion::ContinueWithoutSaving, goOnAnyway) || goOnAnyway;
}

bool TForm1::RunSaveAll(bool quiet, SaveFailureQuestion question, bool& goOnAnyway) {
    goOnAnyway = false;
    // A failure that would keep the window open, or keep the user from going on with the page, is told
    // with the question whether to go on anyway: a file without a start time, a full disk or a
    // read-only archive never leaves a window that only killing the program ends, nor a page that
    // only closing it frees.
    const auto reportFailure = [question, &goOnAnyway](const std::string& text, platform::DialogIcon icon) {
        if (question == SaveFailureQuestion::None) {
            platform::ShowMessage(kBoxTitle, text, icon);
            return;
        }
        const char* asked = question == SaveFailureQuestion::CloseWithoutSaving
                                ? kCloseWithoutSavingQuestion
                                : kContinueWithoutSavingQuestion;
        goOnAnyway = platform::ShowMessage(kBoxTitle, text + asked, platform::DialogIcon::Warning,
                                           platform::DialogButtons::YesNo,
                                           platform::DialogResult::No) == platform::DialogResult::Yes;
    };
    if (ArchiveState.Saving || ArchiveState.Busy)
        return false;
    if (!ArchiveState.HasAnalysis || !ArchiveState.Unsaved) {
        if (!quiet)
            platform::ShowMessage(kBoxTitle,
                                  ArchiveState.HasAnalysis ? "All results are already saved."
                                                           : "Build a time series first.",
                                  platform::DialogIcon::Information);
        return true;
    }
    if (!Controller || !Controller->SeriesBuilt) {
        reportFailure("The current Analysis no longer has a valid time series. Save was not completed.",
                      platform::DialogIcon::Warning);
        return false;
    }

    TSaveFrame frame;
    frame.Quiet = quiet;
    frame.WindowEnabled = isEnabled();
    frame.MainPage = PageControlMain->currentWidget();
    frame.RfiBlockIndex = cbRfiBlock->currentIndex();
    frame.RfiThresholdIndex = cbRfiThreshold->currentIndex();
    frame.RfiMitigation = chkRfiMitigation->isChecked();
    runningStep = &frame.StepLabel;
    const ScopeExit stepGone([] { runningStep = nullptr; });
    bool success = false;
    bool cursorSet = false;
    // Keys typed while the window is disabled would be lost, and disabling it takes the focus away.
    THeldKeystrokes heldKeys(*this);
    ArchiveState.Saving = true;
    {
        // The data files write their progress into the analysis status line; it shows again what the
        // last analysis step left there, since the save's own outcome is the archive panel's.
        const TSaveProgressDisplay statusLine(lblProgress, pbMiniPrestoProgress);
        ScopeExit end([&] {
            try {
                // The caret too: the user may be typing into one of them (a name or DM edit's save).
                for (const auto& shown : frame.EditsSet) {
                    shown.Edit->setText(shown.Text);
                    shown.Edit->setCursorPosition(shown.CursorPosition);
                }
                cbRfiBlock->setCurrentIndex(frame.RfiBlockIndex);
                cbRfiThreshold->setCurrentIndex(frame.RfiThresholdIndex);
                chkRfiMitigation->setChecked(frame.RfiMitigation);
            } catch (...) {
                // Whatever fails here, the lock, the flag and the window below must still come back.
            }
            try {
                RfiSettingChange(cbRfiThreshold);
            } catch (...) {
                // The RFI help texts only; the rest of the window must still come back.
            }
            if (frame.MainPage)
                PageControlMain->setCurrentWidget(frame.MainPage);
            frame.Lock.Release();
            ArchiveState.Saving = false;
            setEnabled(frame.WindowEnabled);
            if (cursorSet)
                QApplication::restoreOverrideCursor();
            try {
                heldKeys.Release();
            } catch (...) {
                // Held keys that cannot be given back are lost, as they would have been before.
            }
            try {
                UpdateArchiveStatus();
            } catch (...) {
                // A status text that cannot be shown must not end the program.
            }
        });
        std::string failure;
        bool failed = false;
        try {
            ArchiveState.ArchiveRoot = JoinPath(platform::ProgramFolder(), "");
            ForceDirectory(ArchiveState.ArchiveRoot);
            // From here every file operation of the save is made relative to folders held open from the
            // archive root down: a folder swapped for a link meanwhile cannot redirect it.
            const platform::HeldFolderTree heldArchive(ArchiveState.ArchiveRoot);
            setEnabled(false);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            cursorSet = true;
            if (ArchiveState.StatusLabel) {
                ArchiveState.StatusLabel->setText("Saving archive; calculating input identity if needed...");
                ArchiveState.StatusLabel->repaint();
            }
            SaveAllSteps(*this, frame);
            success = true;
        } catch (const std::bad_alloc&) {
            // Told in words, as the analysis steps and the data files tell it, not as the library's name.
            failed = true;
            failure = std::string(kFailedHeading) + "\nStep: " + frame.StepLabel + "\n\n" + kOutOfMemory;
        } catch (const std::exception& error) {
            failed = true;
            failure = std::string(kFailedHeading) + "\nStep: " + frame.StepLabel + "\n\n" + error.what();
        } catch (...) {
            failed = true;
            failure = kFailedHeading;
        }
        // Reported while the window is still disabled and Saving set, so nothing can start meanwhile;
        // the archive panel no longer says the save is going on.
        if (failed) {
            if (ArchiveState.StatusLabel) {
                ArchiveState.StatusLabel->setText(kFailedHeading);
                ArchiveState.StatusLabel->repaint();
            }
            reportFailure(failure, platform::DialogIcon::Error);
            // Declined: the keys typed meanwhile went on with the edit or action that does not happen
            // now (an edit takes back its value), and given back they would start it, and ask, again.
            if (question != SaveFailureQuestion::None && !goOnAnyway)
                heldKeys.Drop();
        }
    }
    if (success && !quiet)
        platform::ShowMessage(kBoxTitle, "All available results saved:\n" + ArchiveState.AnalysisFolder,
                              platform::DialogIcon::Information);
    return success;
}

// The main window: owner of every long-lived object of the running system. Its event handlers,
// of every subsystem, are methods of this class, each defined in its subsystem's folder
// (receiver/MainWindowReceiver.cpp, archive/MainWindowArchive.cpp, ...). GUI thread only.
#pragma once

#include "catalogue/AtnfUpdate.h"
#include "forms/Form1.h"
#include "forms/ScheduleDialog.h"
#include "minipresto/MultiBinResult.h"
#include "receiver/Acquisitionengine.h"
#include "receiver/Airspycontrol.h"
#include "receiver/Bandwatch.h"
#include "receiver/Integritymonitor.h"
#include "receiver/Processingengine.h"
#include "receiver/Pulseassistant.h"
#include "receiver/Receiverconfig.h"
#include "receiver/Rtldevice.h"

#include <QMainWindow>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class TForm2;
class TMiniPrestoController;
struct airspy_device;

// The applied receiver configuration (CenterFrequencyHz, SampleRateHz, TsampSec, ...) is a base, so
// its members are the window's own; only ValidateConfiguration writes them.
class TForm1 : public QMainWindow, public TForm1Layout, public TAppliedConfiguration, public TRecordingHost {
    Q_OBJECT

public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Start-up and shutdown; the constructor does not run FormCreate, the creator does.
    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);

    // Appends one time-stamped line to the acquisition log.
    void LogLine(const std::string& text);

    // Help bar
    void BtnRevHistoryClick(QObject* sender);
    void BtnHelpClick(QObject* sender);
    void BtnCheckUpdatesClick(QObject* sender);
    void Button1Click(QObject* sender);

    // Filterbank inspection tools
    void btnReaderTestClick(QObject* sender);
    void btnWaterfallTestClick(QObject* sender);

    // Catalogue update
    void btnUpdateAtnfCatalogClick(QObject* sender);
    // The UI timer's first step: true when it took up a finished update, which ends the tick.
    bool TakeCatalogueUpdateResult();

    // MiniPRESTO plots: the paint boxes' paint handlers (minipresto/views/MainWindowPlots.cpp)
    void PaintBoxProfilePaint(QPainter& canvas);
    void PaintBoxTimeSeriesPaint(QPainter& canvas);
    void PaintBoxSearchPaint(QPainter& canvas);
    void PaintBoxSearchMouseMove(int x, int y);

    // Page layout
    void AcquisitionResize(QObject* sender);
    void DiagnosticsResize(QObject* sender);
    void MiniPrestoAnalysisResize(QObject* sender);
    // Calls the three handlers above whenever their pages change size; the constructor installs it.
    void ConnectPageLayoutHandlers();
    void ConnectMiniPrestoStepHandlers();
    void btnOpenFilClick(QObject* sender);

    // DIAGNOSTICS page
    void btnCreateSyntheticClick(QObject* sender);
    void btnRunFftValidationClick(QObject* sender);
    void ConnectDiagnosticsHandlers();

    // Receiver and recording
    void UiTimerTimer(QObject* sender);
    // What the recording threads reach of the window (the run-state words and counters are the
    // TRecordingHost base).
    void LatchSdrError(const std::string& text) override;
    TAcquisitionEngine& RunEngine() override { return Engine; }
    TRTLDevice& RunRtlDevice() override { return RtlDevice; }
    TRecordingPlan RunPlan() override { return RecordingPlan; }

    // Run control
    void btnStartObservationClick(QObject* sender);
    void btnStartWatchClick(QObject* sender);
    void btnStopObservationClick(QObject* sender);
    void btnStopWatchClick(QObject* sender);
    void btnScheduleClick(QObject* sender);
    // Type 1 Band Watch, 2 observation; refusals leave everything as it was.
    void StartAcquisition(std::int32_t type);
    // Joins the workers (both ended, or asked to stop), closes the receiver and, after an observation,
    // logs its report and writes its sidecar; returns the box that tells the result (none after Band
    // Watch). FinishAcquisition shows that box at once.
    std::optional<platform::MessageRequest> EndAcquisition();
    void FinishAcquisition();
    bool OpenConfiguredSdr(std::string& message);
    // Logs the integrity report of the observation that has just ended and writes its sidecar;
    // returns the final box, PASS or CHECK REQUIRED.
    platform::MessageRequest ReportRecordingIntegrity();
    // The sidecar of the run that has just ended; `path` is set before anything can fail.
    bool WriteJsonSidecar(const TAcquisitionStats& stats, const TIntegrityResult& result, std::string& path,
                          std::string& error);
    void LogFifoLines(std::uint32_t now);
    void UpdateRunControls();
    void RequestStop();
    void CloseSdr();

    // Band Watch: the processing thread's delivery, the RTL-SDR read thread's level sampling, and the
    // GUI thread's drawing of a frame into BandWatchBitmap and onto the paint box.
    void DeliverBandWatchSpectrum(const std::vector<double>& spectrum) override;
    void SampleIqLevels(const std::uint8_t* iq, std::uint32_t pairs) override;
    void DrawBandWatchFrame();
    void btnClearHoldClick(QObject* sender);
    void pbSpectrumPaint(QPainter& canvas);

    // The RFI MITIGATION page's mask plot.
    void PaintBoxRfiMaskPaint(QPainter& canvas);

    // Automatic gain search, stepped by the UI timer.
    void btnAutoGainClick(QObject* sender);
    void AutoGainStep();
    void StopAutoGain(bool keepResult, const std::string& message);
    void RestoreAfterAutoGain();
    // True when a new loss ended the step.
    bool CheckAutoGainSampleLoss(std::uint64_t droppedBlocks);

    // Receiver configuration and observation planner
    // Checks the settings, plans, writes the applied configuration and refreshes the output labels;
    // false with the failure sentence in `message` (untouched on success).
    bool ValidateConfiguration(bool requireOutput, std::string& message);
    void ConfigurationCommit(QObject* sender);
    // Enter (13) is swallowed (set to 0) and commits; other keys pass unchanged.
    void ConfigurationKeyPress(QObject* sender, char& key);
    void btnCalculateClick(QObject* sender);
    void cbFftWindowChange(QObject* sender);
    void cbSdrDeviceChange(QObject* sender);
    void chkAgcClick(QObject* sender);
    void cbAirspyGainModeChange(QObject* sender);
    void UpdateGainControls();
    void RefreshRtlDevices();
    void btnRefreshClick(QObject* sender);
    void btnBrowseClick(QObject* sender);

    // Source and observatory metadata
    void SetSourceMetadata(const std::string& name, double raj, double decj);
    void ClearSourceMetadata();
    // Latitude (degrees north), east longitude (degrees), altitude (m); false without a saved observatory.
    bool GetObservatoryCoordinates(double& latitude, double& longitude, double& altitude);
    void MarkObservatoryUnsaved();
    bool ValidateObservatory(std::string& name, double& latitude, double& longitude, double& altitude,
                             std::string& message);
    bool SaveObservatory(std::string& message);
    void LoadObservatory();
    void edAcqSourceNameChange(QObject* sender);
    void ObservatoryFieldChange(QObject* sender);
    void btnSaveObservatoryClick(QObject* sender);
    void btnAcqGetATNFClick(QObject* sender);

    // MiniPRESTO views
    void ConnectMiniPrestoHandlers();
    void btnGetATNFClick(QObject* sender);
    void btnFoldClick(QObject* sender);
    void btnSearchPeriodClick(QObject* sender);
    // VALIDATION page (minipresto/views/MainWindowValidation.cpp)
    void ConnectMiniPrestoValidationHandlers();
    void btnCalibrateNoiseClick(QObject* sender);
    void btnPhaseScrambleClick(QObject* sender);
    void PaintBoxCalibrationPaint(QPainter& canvas);
    void edPulsarNameChange(QObject* sender);
    void edDMChange(QObject* sender);
    void edPeriodMsChange(QObject* sender);
    void chkSmoothProfilePlotClick(QObject* sender);
    void RfiSettingChange(QObject* sender);
    void ResetMultiBinResults();
    // The MULTI-BIN page (minipresto/views/MainWindowMultiBin.cpp).
    void btnRunMultiBinClick(QObject* sender);
    void PaintBoxMultiBinPaint(QPainter& canvas);
    // Writes MultiBin.csv of MultiBinResults at `path`; false with the reason in `error`.
    bool BuildMultiBinCsv(const std::string& path, std::string& error);
    void ConnectMultiBinHandlers();
    void btnBuildTimeSeriesClick(QObject* sender);
    void btnRfiApplyClick(QObject* sender);
    void btnRfiDefaultsClick(QObject* sender);
    void ConnectMiniPrestoBuildHandlers();

    // Observation archive
    void RefreshArchiveStatus();
    void UpdateArchiveStatus();
    void BuildQualitySummary();
    void ResetCompareGrid();
    void BuildArchivePanel();
    void ArchiveCloseQuery(QObject* sender, bool& canClose);
    bool SaveAllResults(bool quiet);
    // Save all as closing runs it: a failure is told together with the question whether to close without
    // saving; `closeAnyway` is true when the user answered Yes.
    bool SaveAllResultsBeforeClose(bool& closeAnyway);
    // Save all before an action that discards the Analysis (another file, a new timing or build, a new
    // name or DM): a failure is told together with the question whether to go on without saving. True
    // when the action may go on: saved, nothing to save, or the user answered Yes.
    bool SaveAllResultsBeforeDiscard();
    // Only with an Analysis and no save running; true also asks Save all to regenerate the results.
    void MarkArchiveUnsaved(bool settingsChanged);
    // A new series was built; `settingsText` is the analysis settings text captured before the build.
    void BeginNewAnalysis(const std::string& settingsText);
    void ArchiveCommentChange(QObject* sender);
    void btnExportAllClick(QObject* sender);
    void btnOpenWorkspaceClick(QObject* sender);
    void ConnectArchiveHandlers();
    // Per-page saves into the observation workspace (archive/MainWindowWorkspaceSaves.cpp,
    // archive/MainWindowPageImage.cpp). Export type 1 DETECTION, 2 VALIDATION, 3 RFI MITIGATION; true
    // when the data file was written.
    bool ExportMiniPrestoData(int exportType);
    bool WriteQualitySummaryFile(const std::string& path, std::string& error);
    // The control's image with a caption band, saved into the workspace's Images folder under the name
    // of the page suffix; true when the PNG was written.
    bool CaptureMiniPrestoPage(QWidget* control, const std::string& pageSuffix);
    void btnSaveRfiMitigationLogClick(QObject* sender);
    void btnSaveReadfileLogClick(QObject* sender);
    void btnSaveJsonSummaryClick(QObject* sender);
    void btnSaveReadfileImageClick(QObject* sender);
    void btnSaveDetectionImageClick(QObject* sender);
    void btnSaveValidationImageClick(QObject* sender);
    void btnSaveRfiImageClick(QObject* sender);
    void btnSaveJsonImageClick(QObject* sender);
    void btnSaveDetectionDataClick(QObject* sender);
    void btnSaveValidationDataClick(QObject* sender);
    void btnSaveRfiDataClick(QObject* sender);
    void btnSaveQualitySummaryClick(QObject* sender);
    void btnSaveQualityImageClick(QObject* sender);
    void btnCompareSaveCsvClick(QObject* sender);
    void ConnectWorkspaceHandlers();
    // The catalogue version of the analysis's last timing lookup; "unknown" without a controller.
    std::string GetAtnfCatalogueVersion();

    // Observation, quality and comparison pages (archive/MainWindowSummaries.cpp, MainWindowCompare.cpp)
    void btnQualityRefreshClick(QObject* sender);
    // The archive status while the panel exists, else the sidecar view and the MULTI-BIN table.
    void ReloadObservationSummary();
    // False with the reason for the user; the memo is then untouched.
    bool LoadJsonSidecarSummary(const std::string& path, std::string& error);
    void AppendMultiBinSummary();
    void btnReloadJsonSummaryClick(QObject* sender);
    // Appends the file's row to the comparison grid; false with the reason, the grid unchanged.
    bool LoadComparedObservation(const std::string& path, std::string& error);
    void btnCompareLoadClick(QObject* sender);
    void btnCompareClearClick(QObject* sender);
    void ConnectSummaryHandlers();

    // Members, in construction order.
    std::unique_ptr<TMiniPrestoController> Controller;
    std::vector<TMPMultiBinResult> MultiBinResults;
    TRTLDevice RtlDevice;
    TAcquisitionEngine Engine;
    double RunEndLocal = 0.0; // date values, 0 = unset
    double RunEndUtc = 0.0;
    TBandWatch BandWatch;
    std::string SourceName;
    std::string ObservatoryName;
    TPulseAssistantInput PlannerInput;
    TPulseAssistantOutput PlannerOutput;

    airspy_device* AirspyDevice = nullptr;
    std::unique_ptr<TRtlReadThread> RtlReadThread;
    std::unique_ptr<TProcessingThread> ProcessingThread;
    // The applied configuration and source metadata of the current run, fixed at its start.
    TRecordingPlan RecordingPlan;
    std::unique_ptr<TAirspyControl> Airspy; // made when an AirSpy run first opens the receiver
    // Shows the schedule dialog modally; tests answer it instead.
    std::function<int(TScheduleDialog&)> ExecScheduleDialog = [](TScheduleDialog& dialog) {
        return dialog.exec();
    };
    std::uint32_t FifoDepth = 0;
    std::uint32_t LastFifoLineTick = 0;
    int AirspyExternalRef = 0;
    double SourceRaj = 0.0;
    double SourceDecj = 0.0;
    bool SourceValid = false;
    double ObservatoryLatitude = 0.0;
    double ObservatoryLongitude = 0.0;
    double ObservatoryAltitude = 0.0;
    bool ObservatorySaved = false;
    int Backend = 0; // 0 RTL-SDR, 1 AirSpy

    // The release notes window the program entry created; made on first use when there is none.
    TForm2* ReleaseNotesWindow = nullptr;
    // Base address of the update server; tests point it at a local server.
    std::string UpdateServerAddress;
    // Where Update ATNF fetches the catalogue package; tests point it at a local server.
    TessoralAtnf::AtnfUpdateOptions CatalogueUpdateOptions;

    // The window's close query, installed at the end of start-up.
    void (TForm1::*OnCloseQuery)(QObject* sender, bool& canClose) = nullptr;

signals:
    // The window has accepted a close: the program ends its message loop.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectHandlers();
    void ConnectRunHandlers();
    void ConnectReceiverHandlers();
    void ConnectBandWatchHandlers();
    void ConnectGainHandlers();
    void ConnectMiniPrestoPlotHandlers();
    void ConnectRfiMaskHandlers();
    void LoadLocalCatalogueAtStartup(bool& catalogueMissing, std::string& cataloguePath);
    // What a failed Save all asks besides telling why: nothing, or whether to go on without saving.
    enum class SaveFailureQuestion { None, CloseWithoutSaving, ContinueWithoutSaving };
    // Save all with the way its failures are told; `goOnAnyway` is true when the user answered the
    // question with Yes.
    bool RunSaveAll(bool quiet, SaveFailureQuestion question, bool& goOnAnyway);
};

// The main window's layout: every control of the window with its name, caption, list and
// geometry. TForm1 inherits these members; its behaviour lives with each subsystem.
#pragma once

#include "forms/PaintBox.h"
#include "platform/Dialogs.h"

// Forward declarations of the Qt widget classes let TForm1Layout hold pointers to them without
// pulling Qt headers into every file that includes this one, since C++ allows pointers to
// incomplete types. The struct gathers the main window's pixel size constants and one pointer for
// each control on its tabbed pages. Every pointer starts null, and CreateForm1Layout fills them in
// when it builds the widgets on a QMainWindow. Any code that reads a member must therefore run
// after that call, or it will dereference null. The struct names controls only and holds no
// behaviour; SaveDialog1 is its single non-static member held by value rather than by pointer.
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
// These classes are incomplete in this header, so it only lets a file store, copy and compare the
// pointers; a file that calls a method on a member, such as filling a table or setting a caption,
// must include the matching Qt header itself.
class QWidget;

// Plain aggregate with no constructor or destructor: default member initializers set every pointer
// to null, and destroying a TForm1Layout deletes none of the widgets it points to.
struct TForm1Layout {
    // Client area and minimum window size of the main window, in pixels.
    static constexpr int kClientWidth = 1119;
    static constexpr int kClientHeight = 755;
    // The minimum size is 16 pixels wider (1135 − 1119) and 37 pixels taller (792 − 755) than the
    // client area, so changing one of a pair without the other changes that margin.
    static constexpr int kMinWidth = 1135;
    static constexpr int kMinHeight = 792;
    static constexpr int kHelpBarHeight = 40;
    // Client size of an analysis page at the window's client size above; anchored controls on those
    // pages are placed for it.
    static constexpr int kAnalysisPageWidth = 1095;
    // Analysis pages are 24 pixels narrower than the client area (1119 − 1095). These two values
    // are fixed numbers, not computed from kClientWidth and kClientHeight, so if the client size
    // changes they no longer match it and anchored controls are placed for the wrong size.
    static constexpr int kAnalysisPageHeight = 433;

    // Like every pointer below, this is null on a fresh layout and is set only by
    // CreateForm1Layout.
    QTabWidget* PageControlMain = nullptr;
    QWidget* tsAcquisition = nullptr;
    QWidget* tsDiagnostics = nullptr;
    QWidget* tsMiniPresto = nullptr;

    // ACQUISITION: receiver
    QGroupBox* gbReceiver = nullptr;
    QLabel* lblSdrDevice = nullptr;
    QComboBox* cbSdrDevice = nullptr; // editable
    QComboBox* cbDevice = nullptr;    // the RTL-SDR dongles found
    QPushButton* btnRefresh = nullptr;
    QLabel* lblCenterFrequency = nullptr;
    QLineEdit* edCenterFrequencyMHz = nullptr;
    QLabel* lblSampleRate = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QLabel* lblGain = nullptr;
    QLineEdit* edGainDb = nullptr;
    QCheckBox* chkAgc = nullptr;
    QLabel* lblPpm = nullptr;
    QLineEdit* edPpm = nullptr;
    QComboBox* cbAirspyGainMode = nullptr;
    QLabel* lblAirspyMixer = nullptr;
    QLineEdit* edAirspyMixerGain = nullptr;
    QLabel* lblAirspyVga = nullptr;
    QLineEdit* edAirspyVgaGain = nullptr;

    // ACQUISITION: observation and filterbank
    QGroupBox* gbFilterbank = nullptr;
    QLabel* lblInternalFft = nullptr;
    QComboBox* cbInternalFft = nullptr;
    QLabel* lblChannels = nullptr;
    QComboBox* cbChannels = nullptr;
    QLabel* lblObservationTime = nullptr;
    QLineEdit* edObservationTimeSec = nullptr;
    QLabel* lblPulseWidth = nullptr;
    QLineEdit* edPulseWidthMs = nullptr;
    QLabel* lblPulseSamples = nullptr;
    QComboBox* cbPulseSamples = nullptr;
    QLabel* lblFftWindow = nullptr;
    QComboBox* cbFftWindow = nullptr;
    QLabel* lblFftWindowHelp = nullptr;
    QLabel* lblOutputFile = nullptr;
    QLineEdit* edOutputFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnReaderTest = nullptr;
    QPushButton* btnWaterfallTest = nullptr;
    QLabel* lblCurrentFilTitle = nullptr;
    // Separate title and value labels let code rewrite the value text without touching the caption
    // beside it.
    QLabel* lblCurrentFil = nullptr;

    // ACQUISITION: output parameters, ten title/value pairs
    QGroupBox* gbOutputParameters = nullptr;
    QLabel* lblIqSampleTimeTitle = nullptr;
    QLabel* lblIqSampleTime = nullptr;
    QLabel* lblChannelWidthTitle = nullptr;
    QLabel* lblChannelWidth = nullptr;
    QLabel* lblFftDurationTitle = nullptr;
    QLabel* lblFftDuration = nullptr;
    QLabel* lblAveragingTitle = nullptr;
    QLabel* lblAveraging = nullptr;
    QLabel* lblTsampTitle = nullptr;
    QLabel* lblTsamp = nullptr;
    QLabel* lblPulseCoverageTitle = nullptr;
    QLabel* lblPulseCoverage = nullptr;
    QLabel* lblQualityTitle = nullptr;
    QLabel* lblQuality = nullptr;
    QLabel* lblSpectraTitle = nullptr;
    QLabel* lblSpectra = nullptr;
    QLabel* lblExpectedSizeTitle = nullptr;
    QLabel* lblExpectedSize = nullptr;
    QLabel* lblActualDurationTitle = nullptr;
    QLabel* lblActualDuration = nullptr;

    // ACQUISITION: Band Watch
    QGroupBox* gbBandWatch = nullptr;
    QCheckBox* chkMaxHold = nullptr;
    QPushButton* btnAutoGain = nullptr;
    QPushButton* btnStartWatch = nullptr;
    QPushButton* btnStopWatch = nullptr;
    QLabel* lblBandWatchInfo = nullptr;
    // TPaintBox is the one control type here that comes from forms/PaintBox.h instead of a forward
    // declaration, so its full definition is visible to every file that includes this header.
    TPaintBox* pbSpectrum = nullptr;

    // ACQUISITION: observation, source, observatory and integrity
    QGroupBox* gbObservation = nullptr;
    QLabel* lblAcqSourceName = nullptr;
    QLineEdit* edAcqSourceName = nullptr;
    QLabel* lblAcqRAJ = nullptr;
    QLineEdit* edAcqRAJ = nullptr;
    QLabel* lblAcqDECJ = nullptr;
    QLineEdit* edAcqDECJ = nullptr;
    QLabel* lblAcqAtnfStatus = nullptr;
    QPushButton* btnAcqGetATNF = nullptr;
    QLabel* lblObservatoryName = nullptr;
    QLineEdit* edObservatoryName = nullptr;
    QLabel* lblObservatoryLat = nullptr;
    QLineEdit* edObservatoryLat = nullptr;
    QLabel* lblObservatoryLon = nullptr;
    QLineEdit* edObservatoryLon = nullptr;
    QLabel* lblObservatoryAlt = nullptr;
    QLineEdit* edObservatoryAlt = nullptr;
    QLabel* lblObservatoryStatus = nullptr;
    QPushButton* btnStartObservation = nullptr;
    QPushButton* btnStopObservation = nullptr;
    QPushButton* btnSaveObservatory = nullptr;
    QLabel* lblState = nullptr;
    QPushButton* btnSchedule = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnSaveAcquisitionLog = nullptr;
    QPushButton* btnUpdateAtnfCatalog = nullptr;

    // Declared outside the acquisition groups above, so none of their section comments covers it.
    QPlainTextEdit* MemoLog1 = nullptr;

    // DIAGNOSTICS
    QGroupBox* gbSynthetic = nullptr;
    QLabel* lblSyntheticPeriod = nullptr;
    QLineEdit* edtSyntheticPeriod = nullptr;
    QLabel* lblSyntheticAmplitude = nullptr;
    QLineEdit* edtSyntheticAmplitude = nullptr;
    QLabel* lblSyntheticNoise = nullptr;
    QLineEdit* edtSyntheticNoise = nullptr;
    QLabel* lblSyntheticSeed = nullptr;
    QLineEdit* edtSyntheticSeed = nullptr;
    QPushButton* btnCreateSynthetic = nullptr;
    // This second diagnostics group mirrors the synthetic group above, with one label and line
    // edit for each input and a single button that starts the run.
    QGroupBox* gbFftValidation = nullptr;
    QLabel* lblValidationTone = nullptr;
    QLineEdit* edtValidationTone = nullptr;
    QLabel* lblValidationAmplitude = nullptr;
    QLineEdit* edtValidationAmplitude = nullptr;
    QLabel* lblValidationNoise = nullptr;
    QLineEdit* edtValidationNoise = nullptr;
    QPushButton* btnRunFftValidation = nullptr;

    // MiniPRESTO: upper area
    QLabel* lblFile = nullptr;
    QLineEdit* edFileName = nullptr;
    QPushButton* btnOpenFil = nullptr;
    QCheckBox* chkRfiMitigation = nullptr;
    QPushButton* btnBuildTimeSeries = nullptr;
    QLabel* lblPulsarName = nullptr;
    QLineEdit* edPulsarName = nullptr;
    QPushButton* btnGetATNF = nullptr;
    QLabel* lblP1 = nullptr;
    QLineEdit* edP1 = nullptr;
    QLabel* lblPEpoch = nullptr;
    QLineEdit* edPEpoch = nullptr;
    QLabel* lblTStart = nullptr;
    QLineEdit* edTStart = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* pbMiniPrestoProgress = nullptr;
    QLabel* lblPeriod = nullptr;
    QLineEdit* edPeriodMs = nullptr;
    QLabel* lblRange = nullptr;
    QLineEdit* edSearchRangeMs = nullptr;
    QLabel* lblDM = nullptr;
    QLineEdit* edDM = nullptr;
    QLabel* lblBins = nullptr;
    QLineEdit* edProfileBins = nullptr;
    QLabel* lblSuggestedBins = nullptr;
    QPushButton* btnFold = nullptr;
    QPushButton* btnSearchPeriod = nullptr;
    QCheckBox* chkSmoothProfilePlot = nullptr;
    QGroupBox* grpPeriodComparison = nullptr;
    QLabel* lblAtnfP0Value = nullptr;
    QLabel* lblTimingPEpochValue = nullptr;
    QLabel* lblBaryAtStartValue = nullptr;
    QLabel* lblTimingTStartValue = nullptr;
    QLabel* lblPredictedTopoValue = nullptr;
    QLabel* lblMeasuredBestValue = nullptr;
    QLabel* lblDeltaPeriodValue = nullptr;
    QGroupBox* grpMainResults = nullptr;

    // Nested tab widget. The eight QWidget pointers after it name its pages, and the section
    // comments further down follow the same order, from DETECTION to COMPARE OBSERVATIONS.
    QTabWidget* pcMiniPrestoAnalysis = nullptr;
    QWidget* tsMiniDetection = nullptr;
    QWidget* tsMiniValidation = nullptr;
    QWidget* tsMiniRfiMitigation = nullptr;
    QWidget* tsMiniReadfile = nullptr;
    QWidget* tsMiniJsonSummary = nullptr;
    QWidget* tsMiniMultiBin = nullptr;
    QWidget* tsMiniQuality = nullptr;
    QWidget* tsMiniCompareObservations = nullptr;

    // DETECTION
    TPaintBox* PaintBoxProfile = nullptr;
    TPaintBox* PaintBoxSearch = nullptr;
    TPaintBox* PaintBoxTimeSeries = nullptr;
    QPushButton* btnSaveDetectionImage = nullptr;
    QPushButton* btnSaveDetectionData = nullptr;

    // VALIDATION
    QPushButton* btnCalibrateNoise = nullptr;
    QPushButton* btnPhaseScramble = nullptr;
    QGroupBox* grpNoiseCalibration = nullptr;
    // Unlike most inputs here, these three edits and the three scramble edits below have no QLabel
    // member, so any captions they have cannot be reached through this struct.
    QLineEdit* edCalSpanMs = nullptr;
    QLineEdit* edCalExcludeMs = nullptr;
    QLineEdit* edCalStepMs = nullptr;
    QGroupBox* grpPhaseScramble = nullptr;
    QLineEdit* edScrambleSubintSec = nullptr;
    QLineEdit* edScrambleTrials = nullptr;
    QLineEdit* edScrambleSeed = nullptr;
    TPaintBox* PaintBoxCalibration = nullptr;
    QPushButton* btnSaveValidationImage = nullptr;
    QPushButton* btnSaveValidationData = nullptr;
    QGroupBox* grpValidationSummary = nullptr;
    QPlainTextEdit* memoHeader = nullptr;

    // RFI MITIGATION
    QGroupBox* grpRfiSettings = nullptr;
    QLabel* lblRfiBlock = nullptr;
    // The five RFI settings are combo boxes rather than free-text edits, each with its own label
    // member listed before it.
    QComboBox* cbRfiBlock = nullptr;
    QLabel* lblRfiThreshold = nullptr;
    QComboBox* cbRfiThreshold = nullptr;
    QLabel* lblRfiOccupancy = nullptr;
    QComboBox* cbRfiOccupancy = nullptr;
    QLabel* lblRfiBroadband = nullptr;
    QComboBox* cbRfiBroadband = nullptr;
    QLabel* lblRfiNarrowband = nullptr;
    QComboBox* cbRfiNarrowband = nullptr;
    QLabel* lblRfiStrengthHelp = nullptr;
    QLabel* lblRfiHelp = nullptr;
    QLabel* lblRfiPending = nullptr;
    // Pending and applied status each have their own label, so the two states can be shown at the
    // same time.
    QLabel* lblRfiApplied = nullptr;
    QPushButton* btnRfiApply = nullptr;
    QPushButton* btnRfiDefaults = nullptr;
    TPaintBox* PaintBoxRfiMask = nullptr;
    QPushButton* btnSaveRfiImage = nullptr;
    QPushButton* btnSaveRfiData = nullptr;
    QPushButton* btnSaveRfiMitigationLog = nullptr;
    QPlainTextEdit* memoRfiMitigation = nullptr;

    // READFILE
    QPlainTextEdit* memoReadfile = nullptr;
    QPushButton* btnSaveReadfileImage = nullptr;

    // OBSERVATION SUMMARY
    QPushButton* btnOpenWorkspace = nullptr;
    QLabel* lblWorkspacePath = nullptr;
    QPushButton* btnReloadJsonSummary = nullptr;
    QPushButton* btnExportAll = nullptr;
    QPushButton* btnSaveJsonImage = nullptr;
    QPlainTextEdit* memoJsonSummary = nullptr;

    // MULTI-BIN
    QPushButton* btnRunMultiBin = nullptr;
    QPushButton* btnSaveMultiBinCsv = nullptr;
    // One of the two QTableWidget members, the other being gridCompareObservations; code that adds
    // rows or cells must include the QTableWidget header itself.
    QTableWidget* gridMultiBin = nullptr;
    QLabel* lblMultiBinStatus = nullptr;
    QPushButton* btnSaveMultiBinImage = nullptr;
    TPaintBox* PaintBoxMultiBin = nullptr;

    // QUALITY
    QPushButton* btnQualityRefresh = nullptr;
    QPushButton* btnSaveQualityImage = nullptr;
    QPlainTextEdit* memoQualitySummary = nullptr;

    // COMPARE OBSERVATIONS
    QPushButton* btnCompareLoad = nullptr;
    QPushButton* btnCompareClear = nullptr;
    QPushButton* btnCompareSaveCsv = nullptr;
    QLabel* lblCompareStatus = nullptr;
    // Only a status label describes this table's state; the struct holds no count or row data for
    // it.
    QTableWidget* gridCompareObservations = nullptr;

    // Help bar
    QFrame* PanelHelp = nullptr;
    QPushButton* BtnRevHistory = nullptr;
    QPushButton* BtnHelp = nullptr;
    QPushButton* BtnCheckUpdates = nullptr;
    QPushButton* Button1 = nullptr;

    // 200 ms heartbeat, running from the window's creation.
    QTimer* UiTimer = nullptr;

    // The save dialog for .fil files; the test-file generators give it their title and file name.
    platform::FileDialogRequest SaveDialog1;
};

// Creates every control of the main window on `window` and stores it in `layout`.
void CreateForm1Layout(QMainWindow& window, TForm1Layout& layout);

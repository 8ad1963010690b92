/*
 * Runs the main window's life cycle. The constructor lays out the controls, connects every signal
 * to its handler and starts the UI timer. FormCreate, which the creator calls, fills the pages
 * with defaults, imports old preferences, loads the observatory and the local ATNF catalogue, and
 * ends by marking start-up complete. FormDestroy, called from the destructor, cancels the
 * catalogue update and stops and joins the recording workers before closing the receiver. LogLine
 * writes time-stamped lines to the acquisition log, and closeEvent lets the installed close query
 * refuse a close before Closed is emitted.
 */
#include "app/MainWindow.h"

#include "app/DateValue.h"
#include "app/LegacyPreferences.h"
#include "app/MainWindowGlobals.h"
#include "app/Settings.h"
#include "app/UpdateCheck.h"
#include "app/Version.h"
#include "catalogue/LocalAtnfCatalog.h"
#include "forms/Form2.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/ProgramFolder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <exception>

namespace {

constexpr std::uint32_t kBandWatchFifoDepth = 32;
constexpr int kDefaultFftIndex = 2;          // "1024"
constexpr int kDefaultPulseSamplesIndex = 2; // "8"
constexpr int kStartupBackend = 0;           // RTL-SDR
const char kDefaultChannels[] = "1024";
const char kOutputFileName[] = "pulsar_observation.fil";

// The caption of a freshly started window. FormCreate later appends the catalogue's version or its
// missing notice.
std::string BaseCaption() {
    return std::string("Tessoral   ") + kTessoralVersion + "   " + kTessoralReleaseDate + "     " +
           kMakerEmail + "      " + kMakerWebAddress;
}

// Clears first, so the box holds exactly the given items.
void SetItems(QComboBox* combo, const QStringList& items) {
    combo->clear();
    combo->addItems(items);
}

} // namespace

TForm1::TForm1(QWidget* owner) : QMainWindow(owner), UpdateServerAddress(kUpdateServerAddress) {
    CreateForm1Layout(*this, *this);
    ConnectHandlers();
    // The heartbeat runs from the window's creation, also while start-up's boxes wait for the user.
    UiTimer->start();
}

TForm1::~TForm1() {
    FormDestroy(this);
    // The archive panel's controls die with this window; nobody may reach them afterwards.
    ArchiveState.Panel = nullptr;
    ArchiveState.StatusLabel = nullptr;
    ArchiveState.CommentMemo = nullptr;
    ArchiveState.PreferredCheck = nullptr;
}

void TForm1::ConnectHandlers() {
    // Each handler receives the control that fired as its sender. The combo-box loop captures each
    // box by value, so every connection passes its own box.
    connect(UiTimer, &QTimer::timeout, this, [this] { UiTimerTimer(UiTimer); });
    connect(BtnRevHistory, &QPushButton::clicked, this, [this] { BtnRevHistoryClick(BtnRevHistory); });
    connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(BtnHelp); });
    connect(BtnCheckUpdates, &QPushButton::clicked, this, [this] { BtnCheckUpdatesClick(BtnCheckUpdates); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(btnUpdateAtnfCatalog, &QPushButton::clicked, this,
            [this] { btnUpdateAtnfCatalogClick(btnUpdateAtnfCatalog); });
    for (QComboBox* box : {cbRfiBlock, cbRfiThreshold, cbRfiOccupancy, cbRfiBroadband, cbRfiNarrowband})
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { RfiSettingChange(box); });
    ConnectReceiverHandlers();
    ConnectRunHandlers();
    ConnectMiniPrestoBuildHandlers();
    ConnectMultiBinHandlers();
    connect(btnReaderTest, &QPushButton::clicked, this, [this] { btnReaderTestClick(btnReaderTest); });
    connect(btnWaterfallTest, &QPushButton::clicked, this,
            [this] { btnWaterfallTestClick(btnWaterfallTest); });
    ConnectPageLayoutHandlers();
    ConnectBandWatchHandlers();
    ConnectMiniPrestoPlotHandlers();
    ConnectGainHandlers();
    ConnectDiagnosticsHandlers();
    ConnectArchiveHandlers();
    ConnectWorkspaceHandlers();
    ConnectMiniPrestoHandlers();
    ConnectRfiMaskHandlers();
    ConnectMiniPrestoStepHandlers();
}

void TForm1::FormCreate(QObject*) {
    // 1-2: caption and active pages
    setWindowTitle(QString::fromStdString(BaseCaption()));
    PageControlMain->setCurrentWidget(tsAcquisition);
    pcMiniPrestoAnalysis->setCurrentWidget(tsMiniDetection);

    // 3: the controller is stored only after its constructor has written the page defaults
    Controller = std::make_unique<TMiniPrestoController>(this);

    // 4-9: analysis pages
    MiniPrestoAnalysisResize(pcMiniPrestoAnalysis);
    ResetCompareGrid();
    for (QComboBox* box :
         {cbRfiBlock, cbRfiThreshold, cbRfiOccupancy, cbRfiBroadband, cbRfiNarrowband, cbRfiBlock})
        RfiSettingChange(box);
    lblRfiPending->setText("Defaults selected. Build Time Series or Apply and reanalyse to use them.");
    lblRfiApplied->setText("No RFI analysis yet.");
    ResetMultiBinResults();
    pcMiniPrestoAnalysis->setTabText(pcMiniPrestoAnalysis->indexOf(tsMiniJsonSummary), "OBSERVATION SUMMARY");
    // Moving the tab to index count() - 1 places OBSERVATION SUMMARY last, wherever the layout put
    // it.
    pcMiniPrestoAnalysis->tabBar()->moveTab(pcMiniPrestoAnalysis->indexOf(tsMiniJsonSummary),
                                            pcMiniPrestoAnalysis->count() - 1);
    RefreshArchiveStatus();
    BuildQualitySummary();

    // 10-11
    btnSaveReadfileImage->hide();
    btnSaveQualityImage->hide();
    btnSaveJsonImage->hide();
    AcquisitionResize(tsAcquisition);
    DiagnosticsResize(tsDiagnostics);

    // 12-13: source and run start
    ClearSourceMetadata();
    edAcqSourceName->clear();
    edAcqRAJ->clear();
    edAcqDECJ->clear();
    lblAcqAtnfStatus->setText("Pulsar RAJ/DECJ required");
    lblAcqAtnfStatus->setStyleSheet("color: rgb(128, 0, 0);");
    StartAzimuthDeg = 0.0;
    StartZenithDeg = 0.0;
    StartAltAzValid = false;
    RtlReadThread.reset();
    ProcessingThread.reset();

    // 14: FFT size and window
    SetItems(cbInternalFft, {"256", "512", "1024", "2048", "4096"});
    // Index 2 of this list selects 1024 points.
    cbInternalFft->setCurrentIndex(kDefaultFftIndex);
    FftWindowType = 0;
    cbFftWindow->setCurrentIndex(0);
    cbFftWindowChange(nullptr);

    // 15: the log
    MemoLog1->clear();
    MemoLog1->setFont(QFont("DejaVu Sans Mono", 9));
    MemoLog1->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // 16-19: receiver
    Backend = 0;
    AirspyDevice = nullptr;
    lblGain->setText("Gain (dB)");
    SetItems(cbSdrDevice, {"RTL-SDR", "Airspy"});
    cbSdrDevice->setCurrentIndex(0);
    LogLine(std::string("Tessoral ") + kTessoralVersion);
    SetItems(cbAirspyGainMode, {"Sensitivity", "Linearity", "Manual"});
    cbAirspyGainMode->setCurrentIndex(0);
    edAirspyMixerGain->setText("10");
    edAirspyVgaGain->setText("10");

    // 20-25: Band Watch and the run state. Qt paints every widget double-buffered already (step 20).
    if (!BandWatchBitmap)
        BandWatchBitmap = std::make_unique<QImage>();
    BandWatchSpectrumReady.store(0);
    FifoDepth = kBandWatchFifoDepth;
    // The acquisition engine's queue is capped at the same depth, 32, as FifoDepth.
    Engine.SetMaxQueueDepth(FifoDepth);
    LastFifoLineTick = 0;
    RunStartLocal = RunStartUtc = RunEndLocal = RunEndUtc = 0.0;
    AirspyExternalRef = -1;
    BandWatch.SetPeakHold(chkMaxHold->isChecked());
    RunMode.store(0);
    StopRequested.store(0);
    TargetReached.store(0);

    // 26-28: preferences, observatory, hidden pages
    MigrateLegacyPreferences();
    LoadObservatory();
    PageControlMain->setTabVisible(PageControlMain->indexOf(tsDiagnostics), false);
    for (QWidget* page : {tsMiniValidation, tsMiniQuality, tsMiniCompareObservations})
        pcMiniPrestoAnalysis->setTabVisible(pcMiniPrestoAnalysis->indexOf(page), false);
    // Selecting the detection page again after hiding the other pages makes sure it is the current
    // page.
    pcMiniPrestoAnalysis->setCurrentWidget(tsMiniDetection);

    // 29-32: observation defaults
    // The receiver list starts on RTL-SDR, so the rates are that receiver's, as its choice would set them.
    for (const std::string& rate : SampleRateList(kStartupBackend))
        cbSampleRate->addItem(QString::fromStdString(rate));
    cbSampleRate->setCurrentIndex(DefaultSampleRateIndex(kStartupBackend));
    cbChannels->addItems({"8", "16", "32", "64", "128", "256", "512", "1024", "2048", "4096"});
    // Picks "1024" by its text, which is index 7 of this list.
    cbChannels->setCurrentIndex(cbChannels->findText(kDefaultChannels));
    cbPulseSamples->addItems({"4", "5", "8", "10", "16"});
    cbPulseSamples->setCurrentIndex(kDefaultPulseSamplesIndex);
    edCenterFrequencyMHz->setText("1308.000");
    edGainDb->setText("30.0");
    edPpm->setText("0");
    edObservationTimeSec->setText("600");
    edPulseWidthMs->setText("20.0");

    // 33: output file in the last chosen folder, or in Documents
    std::string documents = platform::DocumentsFolder();
    // Read after the preferences import, so an imported file supplies the folder. Documents is the
    // default when the key is absent.
    std::string folder = ReadSettingsFile().ReadString("Files", "LastOutputDirectory", documents);
    // An empty saved folder, or one that no longer exists, falls back to Documents.
    if (folder.empty() || !platform::FolderExists(folder))
        folder = documents;
    edOutputFile->setText(QString::fromStdString(platform::JoinPath(folder, kOutputFileName)));

    // 34-35: receivers and the local catalogue
    RefreshRtlDevices();
    bool catalogueMissing = false;
    std::string cataloguePath;
    // Only a missing file sets catalogueMissing; a catalogue that fails to parse or read is only
    // logged.
    LoadLocalCatalogueAtStartup(catalogueMissing, cataloguePath);

    // 36-37
    UpdateRunControls();
    btnCalculateClick(nullptr);
    // The warning comes after the run controls and the planner have been updated once. The missing
    // notice also goes into the title, so it stays visible after the box is closed.
    if (catalogueMissing) {
        setWindowTitle(windowTitle() + "   ATNF Catalogue: missing");
        platform::ShowMessage("ATNF catalogue missing",
                              "Local ATNF catalogue not found.\n\nExpected file:\n" + cataloguePath +
                                  "\n\nConnect to the Internet and click Update ATNF to create it.",
                              platform::DialogIcon::Warning, platform::DialogButtons::Ok);
    }

    // 38-40
    BuildArchivePanel();
    // StartupComplete becomes true only after the archive panel exists, just before the first
    // configuration commit; FormDestroy clears it first.
    StartupComplete = true;
    ConfigurationCommit(nullptr);
    AcquisitionResize(nullptr);
}

void TForm1::LoadLocalCatalogueAtStartup(bool& catalogueMissing, std::string& cataloguePath) {
    cataloguePath = LocalAtnfCatalogPath();
    if (!platform::FileExists(cataloguePath)) {
        catalogueMissing = true;
        LogLine("ATNF catalogue missing: " + cataloguePath);
        return;
    }
    // The version goes into LocalCatalogueVersion and the title only when parsing succeeds.
    // Exceptions from loading or parsing are caught and logged, so start-up continues without a
    // catalogue version.
    try {
        TessoralAtnf::Catalog catalog;
        std::string message;
        if (ParseLocalAtnfCatalog(LoadLocalAtnfText(cataloguePath), catalog, message)) {
            LocalCatalogueVersion = catalog.version;
            setWindowTitle(windowTitle() +
                           QString::fromStdString("   ATNF Catalogue Ver. " + catalog.version));
        } else {
            LogLine("ATNF catalogue invalid: " + message);
        }
    } catch (const std::exception& error) {
        LogLine(std::string("ATNF catalogue unavailable: ") + error.what());
    }
}

void TForm1::FormDestroy(QObject*) {
    StartupComplete = false;
    // The catalogue update is asked to cancel and then waited for before its thread object is
    // released.
    if (CatalogueUpdateThread) {
        CatalogueUpdateThread->Cancel.store(1);
        CatalogueUpdateThread->WaitFor();
        CatalogueUpdateThread.reset();
    }
    IqSamplingActive.store(0);
    AutoGain.Active = false;
    ScheduleArmed = false;
    RequestStop();
    Controller.reset();
    BandWatchBitmap.reset();
    // Both workers are joined after RequestStop and before CloseSdr and RtlDevice.Unload, so the
    // receiver is closed only once neither thread is still running.
    if (RtlReadThread) {
        RtlReadThread->WaitFor();
        RtlReadThread.reset();
    }
    if (ProcessingThread) {
        ProcessingThread->WaitFor();
        ProcessingThread.reset();
    }
    CloseSdr();
    RtlDevice.Unload();
}

void TForm1::LogLine(const std::string& text) {
    double localNow = 0.0;
    double utcNow = 0.0;
    // Both times are filled, but only the local time stamps the log line.
    NowUtcAndLocal(localNow, utcNow);
    MemoLog1->appendPlainText(QString::fromStdString(FormatLogTime(localNow) + "  " + text));
    MemoLog1->moveCursor(QTextCursor::End);
    MemoLog1->ensureCursorVisible();
    // The caret at the end of a long line scrolls the memo to the right; every new line is read
    // from its time stamp.
    MemoLog1->horizontalScrollBar()->setValue(MemoLog1->horizontalScrollBar()->minimum());
}

// Closes through close(), so the close query applies just as it does to any other close of the
// window.
void TForm1::Button1Click(QObject*) {
    close();
}

// With no close query installed, canClose stays true and the close is accepted. A query that
// clears canClose keeps the window open, and Closed is not emitted.
void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (OnCloseQuery)
        (this->*OnCloseQuery)(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // Closed is emitted only after the event has been accepted, so its receivers react to a close
    // that will happen.
    emit Closed();
}

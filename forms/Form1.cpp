/*
 * Builds the main window's control tree by hand: three main tab pages, an analysis tab set inside
 * the third page, and a help bar under them. Small factory helpers place each control at fixed
 * pixel positions for the design size and give it its object name. Every pointer goes into the
 * TForm1Layout passed in. Controls that must follow resizing get AnchorControl with the design
 * size of the page or group that holds them; all others stay where they are placed. Several
 * controls are created hidden or disabled, some at the same spot as others. Pages must exist
 * before the functions that fill them run.
 */
#include "forms/Form1.h"

#include "forms/Anchors.h"
#include "forms/EllipsisLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The timer only gets its interval here; nothing in this file starts it.
constexpr int kUiTimerIntervalMs = 200;
// Client size of a main page and of an analysis page at the window's design size.
const QSize kMainPageSize(1111, 685);
const QSize kAnalysisPageSize(TForm1Layout::kAnalysisPageWidth, TForm1Layout::kAnalysisPageHeight);
const QSize kHelpBarSize(TForm1Layout::kClientWidth, TForm1Layout::kHelpBarHeight);

// Geometry is in the parent's client coordinates. Returning the concrete type lets callers keep
// the exact pointer without a cast.
template <class T> T* Place(T* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(name);
    control->setGeometry(left, top, width, height);
    return control;
}

// Captions are read as UTF-8. The default heights (label 15, button 26, edit 23) keep rows on the
// same baseline across the pages.
QLabel* Label(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
              int height = 15) {
    return Place(new QLabel(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                    int height = 26) {
    return Place(new QPushButton(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* text, int left, int top, int width,
                int height = 23) {
    return Place(new QLineEdit(QString::fromUtf8(text), parent), name, left, top, width, height);
}

// With no focus, the edit is skipped by the keyboard and holds values that are set by code.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, const char* text, int left, int top, int width) {
    QLineEdit* edit = Edit(parent, name, text, left, top, width);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

// An empty list with index −1 gives a combo with nothing selected, to be filled later.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, int index, int left, int top,
                 int width) {
    auto* combo = Place(new QComboBox(parent), name, left, top, width, 23);
    combo->addItems(items);
    combo->setCurrentIndex(index);
    return combo;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool checked, int left, int top,
                 int width) {
    auto* check = Place(new QCheckBox(QString::fromUtf8(caption), parent), name, left, top, width, 20);
    check->setChecked(checked);
    return check;
}

QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                 int height) {
    return Place(new QGroupBox(QString::fromUtf8(caption), parent), name, left, top, width, height);
}

QPlainTextEdit* Memo(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* memo = Place(new QPlainTextEdit(parent), name, left, top, width, height);
    memo->setReadOnly(true);
    memo->setFocusPolicy(Qt::NoFocus);
    return memo;
}

// Reports and summaries line their columns up: a fixed-pitch font 12 pixels high.
void FixedPitch(QPlainTextEdit* memo) {
    // If the named family is missing, the Monospace style hint still makes Qt pick a fixed-pitch
    // font. The pixel size keeps the text height the same on any screen DPI.
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    memo->setFont(font);
}

// The summary memos: fixed pitch, no wrap, both scroll bars, so every summary line stays one screen
// line and its columns line up.
void FixedPitchSummary(QPlainTextEdit* memo) {
    FixedPitch(memo);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// A surface the plots draw on; the plot code paints it through the box's paint handler.
TPaintBox* PaintBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    // The white palette together with autoFillBackground makes the box white even before its paint
    // handler draws anything.
    auto* box = Place(new TPaintBox(parent), name, left, top, width, height);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    box->setPalette(palette);
    return box;
}

// The grid starts with 2 rows of 22 pixels and no row header. Clicks select whole rows, and cells
// cannot be edited.
QTableWidget* Grid(QWidget* parent, const char* name, int columns, int left, int top, int width, int height) {
    auto* grid = Place(new QTableWidget(2, columns, parent), name, left, top, width, height);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

// The page is created without a parent; addTab reparents it to the tab widget.
QWidget* Page(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, QString::fromUtf8(caption));
    return page;
}

// A label pair "caption value" on a result panel; returns the value label.
QLabel* ValuePair(QWidget* parent, const char* captionName, const char* caption, const char* valueName,
                  int left, int top, int captionWidth = 120, int valueWidth = 140) {
    Label(parent, captionName, caption, left, top, captionWidth);
    return Label(parent, valueName, "--", left + captionWidth + 4, top, valueWidth);
}

// The values of the timing and detection groups stand out from their captions.
void SetResultValueFont(QLabel* value) {
    QFont font("DejaVu Sans", 8);
    font.setBold(true);
    value->setFont(font);
}

// Fills f.tsAcquisition, which must already exist. The page has four stacked groups (receiver,
// filterbank, output parameters, band watch), then the observation group and a short log.
void CreateAcquisitionPage(TForm1Layout& f) {
    QWidget* page = f.tsAcquisition;
    const int width = kMainPageSize.width();

    f.gbReceiver = Group(page, "gbReceiver", "Receiver", 8, 9, 353, 177);
    QWidget* receiver = f.gbReceiver;
    // Rows of 26 pixels: receiver and dongle, frequency, rate, gain with AGC and AirSpy mode, then the
    // RTL-SDR correction or the AirSpy Manual stages, which are never shown together.
    f.lblSdrDevice = Label(receiver, "lblSdrDevice", "Device", 12, 23, 60);
    f.cbSdrDevice = Combo(receiver, "cbSdrDevice", {}, -1, 76, 19, 80);
    // The device combo accepts typed text, and NoInsert keeps that text out of the item list.
    f.cbSdrDevice->setEditable(true);
    f.cbSdrDevice->setInsertPolicy(QComboBox::NoInsert);
    f.cbDevice = Combo(receiver, "cbDevice", {}, -1, 160, 19, 118);
    f.btnRefresh = Button(receiver, "btnRefresh", "Refresh", 282, 18, 60, 25);
    f.lblCenterFrequency = Label(receiver, "lblCenterFrequency", "Centre frequency (MHz)", 12, 49, 150);
    f.edCenterFrequencyMHz = Edit(receiver, "edCenterFrequencyMHz", "", 166, 45, 90);
    f.lblSampleRate = Label(receiver, "lblSampleRate", "Sample rate (MSPS)", 12, 75, 150);
    f.cbSampleRate = Combo(receiver, "cbSampleRate", {}, -1, 166, 71, 90);
    f.lblGain = Label(receiver, "lblGain", "Gain (dB)", 12, 101, 80);
    f.edGainDb = Edit(receiver, "edGainDb", "", 96, 97, 60);
    f.chkAgc = Check(receiver, "chkAgc", "AGC", false, 164, 98, 56);
    f.cbAirspyGainMode = Combo(receiver, "cbAirspyGainMode", {}, -1, 226, 97, 116);
    f.lblPpm = Label(receiver, "lblPpm", "Correction (ppm)", 12, 127, 150);
    f.edPpm = Edit(receiver, "edPpm", "", 166, 123, 90);
    // The mixer and VGA row sits on the same line as the correction row, 127; which of the two is
    // visible decides what the row shows.
    f.lblAirspyMixer = Label(receiver, "lblAirspyMixer", "Mixer", 12, 127, 40);
    f.edAirspyMixerGain = Edit(receiver, "edAirspyMixerGain", "", 56, 123, 50);
    f.lblAirspyVga = Label(receiver, "lblAirspyVga", "VGA", 120, 127, 30);
    f.edAirspyVgaGain = Edit(receiver, "edAirspyVgaGain", "", 154, 123, 50);
    // These controls start hidden, so a fresh window shows only the correction row.
    for (QWidget* airspyOnly :
         {static_cast<QWidget*>(f.cbAirspyGainMode), static_cast<QWidget*>(f.lblAirspyMixer),
          static_cast<QWidget*>(f.edAirspyMixerGain), static_cast<QWidget*>(f.lblAirspyVga),
          static_cast<QWidget*>(f.edAirspyVgaGain)})
        airspyOnly->hide();

    // Example: 1111 − 375 gives a group 736 wide. filterbankClient takes 4 more off, leaving 732,
    // the width the inner positions are measured against.
    f.gbFilterbank = Group(page, "gbFilterbank", "Observation and Filterbank", 367, 9, width - 375, 177);
    QWidget* filterbank = f.gbFilterbank;
    const int filterbankClient = width - 375 - 4;
    f.lblInternalFft = Label(filterbank, "lblInternalFft", "FFT size", 16, 20, 80);
    f.cbInternalFft = Combo(filterbank, "cbInternalFft", {}, -1, 16, 37, 82);
    f.lblChannels = Label(filterbank, "lblChannels", "Channels", 102, 20, 80);
    f.cbChannels = Combo(filterbank, "cbChannels", {}, -1, 102, 37, 82);
    f.lblObservationTime = Label(filterbank, "lblObservationTime", "Duration (s)", 188, 20, 100);
    f.edObservationTimeSec = Edit(filterbank, "edObservationTimeSec", "", 188, 37, 100);
    f.lblPulseWidth = Label(filterbank, "lblPulseWidth", "Pulse width (ms)", 299, 20, 120);
    f.edPulseWidthMs = Edit(filterbank, "edPulseWidthMs", "", 299, 37, 120);
    f.lblPulseSamples = Label(filterbank, "lblPulseSamples", "Samples per pulse", 444, 20, 120);
    f.cbPulseSamples = Combo(filterbank, "cbPulseSamples", {}, -1, 444, 37, 110);
    f.lblFftWindow = Label(filterbank, "lblFftWindow", "FFT window", 16, 68, 80);
    f.cbFftWindow = Combo(filterbank, "cbFftWindow",
                          {"Hann", "Hamming", "Blackman", "Blackman-Harris (4-term)"}, 0, 102, 64, 186);
    // The help label is 732 − 296 − 12 = 424 wide and 34 high, so word wrap can use two lines.
    f.lblFftWindowHelp = Label(filterbank, "lblFftWindowHelp", "", 296, 64, filterbankClient - 296 - 12, 34);
    f.lblFftWindowHelp->setWordWrap(true);
    f.lblOutputFile = Label(filterbank, "lblOutputFile", "Output file", 16, 104, 100);
    // The browse button sits at 642, 10 pixels from the right. The edit is 620 wide, so it ends at
    // 636, 6 pixels before the button.
    f.btnBrowse = Button(filterbank, "btnBrowse", "...", filterbankClient - 80 - 10, 119, 80);
    f.edOutputFile = Edit(filterbank, "edOutputFile", "", 16, 121, filterbankClient - 80 - 10 - 16 - 6);
    f.btnReaderTest = Button(filterbank, "btnReaderTest", "CHECK .FIL", 16, 147, 120);
    f.btnWaterfallTest = Button(filterbank, "btnWaterfallTest", "WATERFALL", 144, 147, 120);
    // Both the waterfall button and the observation start button begin disabled.
    f.btnWaterfallTest->setEnabled(false);
    f.lblCurrentFilTitle = Label(filterbank, "lblCurrentFilTitle", "Current .fil:", 280, 152, 110);
    f.lblCurrentFil = Label(filterbank, "lblCurrentFil", "none", 394, 152, filterbankClient - 394 - 10);

    f.gbOutputParameters = Group(page, "gbOutputParameters", "Output parameters", 8, 186, width - 16, 59);
    // Ties each caption and value label to its field in the layout, so one loop can create all ten
    // pairs.
    struct Pair {
        QLabel** title;
        const char* titleName;
        const char* caption;
        QLabel** value;
        const char* valueName;
        bool elide; // values that can outgrow their column end with an ellipsis; the full text is the hint
    };
    const Pair pairs[] = {
        {&f.lblIqSampleTimeTitle, "lblIqSampleTimeTitle", "I/Q sample:", &f.lblIqSampleTime,
         "lblIqSampleTime", true},
        {&f.lblChannelWidthTitle, "lblChannelWidthTitle", "Channel width:", &f.lblChannelWidth,
         "lblChannelWidth", true},
        {&f.lblFftDurationTitle, "lblFftDurationTitle", "FFT duration:", &f.lblFftDuration, "lblFftDuration",
         true},
        {&f.lblAveragingTitle, "lblAveragingTitle", "Averaging:", &f.lblAveraging, "lblAveraging", true},
        {&f.lblTsampTitle, "lblTsampTitle", "Tsamp:", &f.lblTsamp, "lblTsamp", true},
        {&f.lblPulseCoverageTitle, "lblPulseCoverageTitle", "Pulse coverage:", &f.lblPulseCoverage,
         "lblPulseCoverage", true},
        {&f.lblQualityTitle, "lblQualityTitle", "Quality:", &f.lblQuality, "lblQuality", false},
        {&f.lblSpectraTitle, "lblSpectraTitle", "Spectra:", &f.lblSpectra, "lblSpectra", true},
        {&f.lblExpectedSizeTitle, "lblExpectedSizeTitle", "Expected size:", &f.lblExpectedSize,
         "lblExpectedSize", false},
        {&f.lblActualDurationTitle, "lblActualDurationTitle", "Actual duration:", &f.lblActualDuration,
         "lblActualDuration", true},
    };
    // Example: (1111 − 16 − 4 − 24) / 5 = 1067 / 5, truncated to 213. Columns then start at x 12,
    // 225, 438, 651 and 864, in two rows at y 18 and 38. A value label begins 96 pixels into its
    // column and is 213 − 102 = 111 wide, so it ends 6 pixels before the next column. The loop
    // count must equal the number of entries in pairs.
    const int column = (width - 16 - 4 - 24) / 5;
    for (int i = 0; i < 10; ++i) {
        int x = (i % 5) * column + 12;
        int y = (i / 5) * 20 + 18;
        *pairs[i].title = Label(f.gbOutputParameters, pairs[i].titleName, pairs[i].caption, x, y, 92);
        *pairs[i].value =
            pairs[i].elide ? Place(new TEllipsisLabel("--", f.gbOutputParameters), pairs[i].valueName, x + 96,
                                   y, column - 102, 15)
                           : Label(f.gbOutputParameters, pairs[i].valueName, "--", x + 96, y, column - 102);
    }

    // The group is 1095 × 198. The spectrum box below fills it from y 56, at 1085 × 136.
    f.gbBandWatch = Group(page, "gbBandWatch", "Band Watch", 8, 245, width - 16, 198);
    f.chkMaxHold = Check(f.gbBandWatch, "chkMaxHold", "Max Hold", false, 12, 26, 90);
    f.btnAutoGain = Button(f.gbBandWatch, "btnAutoGain", "Auto Gain", 110, 22, 110);
    f.lblBandWatchInfo = Label(f.gbBandWatch, "lblBandWatchInfo", "", 232, 29, width - 16 - 4 - 232 - 12);
    f.lblBandWatchInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    f.pbSpectrum = PaintBox(f.gbBandWatch, "pbSpectrum", 3, 56, width - 16 - 10, 198 - 62);
    // The Band Watch run buttons keep to the group's right edge as the page widens.
    const QSize bandWatchSize(width - 16, 198);
    f.btnStartWatch = Button(f.gbBandWatch, "btnStartWatch", "Start Band Watch", width - 16 - 250, 22, 120);
    f.btnStopWatch = Button(f.gbBandWatch, "btnStopWatch", "Stop Watch", width - 16 - 124, 22, 110);
    f.btnStopWatch->setEnabled(false);
    AnchorControl(f.btnStartWatch, Anchor::Right, bandWatchSize);
    AnchorControl(f.btnStopWatch, Anchor::Right, bandWatchSize);

    f.gbObservation =
        Group(page, "gbObservation", "Observation, ATNF Source, Observatory and Integrity Monitor", 8, 449,
              width - 16, 172);
    QWidget* observation = f.gbObservation;
    // Example: 1111 − 16 − 4 − 18 = 1073 is the usable width. The status label spans 388 … 1073,
    // the progress bar 232 … 951, and the SAVE LOG and Update buttons start at 963.
    const int inner = width - 16 - 4 - 18;
    // The status can be long (the current file, progress); it ends in an ellipsis rather than wrapping.
    f.lblState = Place(new TEllipsisLabel(QString(), observation), "lblState", 388, 27, inner - 388, 20);
    f.btnSchedule = Button(observation, "btnSchedule", "Schedule...", 16, 56, 200, 30);
    f.ProgressBar1 = Place(new QProgressBar(observation), "ProgressBar1", 232, 62, inner - 110 - 244, 18);
    f.ProgressBar1->setValue(0);
    f.btnSaveAcquisitionLog =
        Button(observation, "btnSaveAcquisitionLog", "SAVE LOG", inner - 110, 56, 110, 30);
    f.btnUpdateAtnfCatalog = Button(observation, "btnUpdateAtnfCatalog", "Update ATNF", inner - 110, 99, 110);
    f.btnUpdateAtnfCatalog->setToolTip(
        "Create or update Tessoral_ATNF.txt beside the executable. Get ATNF uses this local catalogue.");
    f.btnStartObservation = Button(observation, "btnStartObservation", "START OBSERVATION", 16, 20, 200, 30);
    f.btnStartObservation->setEnabled(false);
    f.btnStopObservation = Button(observation, "btnStopObservation", "STOP", 224, 20, 150, 30);
    f.btnStopObservation->setEnabled(false);
    // The bold font is copied from the group, so it keeps the group's family and size.
    QFont bold = observation->font();
    bold.setBold(true);
    f.lblAcqSourceName = Label(observation, "lblAcqSourceName", "Pulsar name", 16, 104, 72);
    f.edAcqSourceName = Edit(observation, "edAcqSourceName", "", 90, 100, 140);
    f.btnAcqGetATNF = Button(observation, "btnAcqGetATNF", "Get Pulsar RAJ/DECJ", 238, 99, 150);
    f.lblAcqRAJ = Label(observation, "lblAcqRAJ", "RAJ:", 398, 104, 32);
    f.edAcqRAJ = ReadOnlyEdit(observation, "edAcqRAJ", "", 432, 100, 110);
    f.lblAcqDECJ = Label(observation, "lblAcqDECJ", "DECJ:", 552, 104, 38);
    f.edAcqDECJ = ReadOnlyEdit(observation, "edAcqDECJ", "", 592, 100, 110);
    // The status is 1073 − 110 − 12 − 712 = 239 wide, ending 12 pixels before the button column at
    // 963.
    f.lblAcqAtnfStatus =
        Label(observation, "lblAcqAtnfStatus", "Pulsar RAJ/DECJ required", 712, 104, inner - 110 - 12 - 712);
    f.lblAcqAtnfStatus->setFont(bold);
    // A style sheet sets the colour, so the status starts out maroon.
    f.lblAcqAtnfStatus->setStyleSheet("color: rgb(128, 0, 0);");
    f.lblObservatoryName = Label(observation, "lblObservatoryName", "Observatory", 16, 138, 72);
    f.edObservatoryName = Edit(observation, "edObservatoryName", "", 90, 134, 140);
    f.lblObservatoryLat = Label(observation, "lblObservatoryLat", "Lat N (+)", 238, 138, 56);
    f.edObservatoryLat = Edit(observation, "edObservatoryLat", "", 296, 134, 90);
    f.lblObservatoryLon = Label(observation, "lblObservatoryLon", "Lon E (+)", 396, 138, 56);
    f.edObservatoryLon = Edit(observation, "edObservatoryLon", "", 454, 134, 90);
    f.lblObservatoryAlt = Label(observation, "lblObservatoryAlt", "Alt (m)", 554, 138, 44);
    f.edObservatoryAlt = Edit(observation, "edObservatoryAlt", "", 600, 134, 70);
    f.btnSaveObservatory = Button(observation, "btnSaveObservatory", "Save Observatory", 680, 133, 130);
    f.lblObservatoryStatus =
        Label(observation, "lblObservatoryStatus", "Observatory required", 820, 138, inner - 820);
    f.lblObservatoryStatus->setFont(bold);
    f.lblObservatoryStatus->setStyleSheet("color: rgb(128, 0, 0);");

    // At y 627 and 50 high, the log ends at 677, 8 pixels above the bottom of the 685 page.
    f.MemoLog1 = Place(new QPlainTextEdit(page), "MemoLog1", 8, 627, width - 16, 50);
    f.MemoLog1->setReadOnly(true);
}

// Captions sit on row 30 and edits on row 50. The buttons start at y 45 and are 30 high, so they
// span the edit row.
void CreateDiagnosticsPage(TForm1Layout& f) {
    const int width = kMainPageSize.width();
    constexpr int kCaptionTop = 30;
    constexpr int kEditTop = 50;
    f.gbSynthetic =
        Group(f.tsDiagnostics, "gbSynthetic", "Synthetic Pulsar Generator (DM = 0)", 16, 20, width - 32, 120);
    f.lblSyntheticPeriod = Label(f.gbSynthetic, "lblSyntheticPeriod", "Period (s)", 16, kCaptionTop, 150);
    f.edtSyntheticPeriod = Edit(f.gbSynthetic, "edtSyntheticPeriod", "1.000", 16, kEditTop, 150);
    f.lblSyntheticAmplitude =
        Label(f.gbSynthetic, "lblSyntheticAmplitude", "Pulse amplitude", 182, kCaptionTop, 150);
    f.edtSyntheticAmplitude = Edit(f.gbSynthetic, "edtSyntheticAmplitude", "10.0", 182, kEditTop, 150);
    f.lblSyntheticNoise = Label(f.gbSynthetic, "lblSyntheticNoise", "Noise sigma", 348, kCaptionTop, 150);
    f.edtSyntheticNoise = Edit(f.gbSynthetic, "edtSyntheticNoise", "0.20", 348, kEditTop, 150);
    f.lblSyntheticSeed = Label(f.gbSynthetic, "lblSyntheticSeed", "Seed", 514, kCaptionTop, 150);
    f.edtSyntheticSeed = Edit(f.gbSynthetic, "edtSyntheticSeed", "123456789", 514, kEditTop, 150);
    f.btnCreateSynthetic = Button(f.gbSynthetic, "btnCreateSynthetic", "CREATE .FIL", 688, 45, 180, 30);
    f.gbFftValidation = Group(f.tsDiagnostics, "gbFftValidation", "FFT Validation - Synthetic Complex Tone",
                              16, 156, width - 32, 120);
    f.lblValidationTone =
        Label(f.gbFftValidation, "lblValidationTone", "Tone offset (Hz)", 16, kCaptionTop, 130);
    f.edtValidationTone = Edit(f.gbFftValidation, "edtValidationTone", "100000", 16, kEditTop, 130);
    f.lblValidationAmplitude =
        Label(f.gbFftValidation, "lblValidationAmplitude", "Tone amplitude", 156, kCaptionTop, 130);
    f.edtValidationAmplitude = Edit(f.gbFftValidation, "edtValidationAmplitude", "0.50", 156, kEditTop, 130);
    f.lblValidationNoise =
        Label(f.gbFftValidation, "lblValidationNoise", "Noise sigma", 296, kCaptionTop, 130);
    f.edtValidationNoise = Edit(f.gbFftValidation, "edtValidationNoise", "0.01", 296, kEditTop, 130);
    f.btnRunFftValidation =
        Button(f.gbFftValidation, "btnRunFftValidation", "FFT VALIDATION", 440, 45, 180, 30);
}

// Four rows of inputs (y ≈ 8, 40, 72, 103) sit above the two result groups at y 134. Those groups
// are 84 high and end at 218, just above the analysis tabs at 222.
void CreateMiniPrestoUpperArea(TForm1Layout& f) {
    QWidget* page = f.tsMiniPresto;
    f.lblFile = Label(page, "lblFile", "Filterbank file:", 8, 12, 100);
    f.edFileName = ReadOnlyEdit(page, "edFileName", "", 110, 8, 500);
    f.btnOpenFil = Button(page, "btnOpenFil", "1. Open .fil", 620, 7, 130);
    f.chkRfiMitigation = Check(page, "chkRfiMitigation", "RFI mitigation", true, 760, 10, 130);
    f.chkRfiMitigation->setToolTip("Conservative Standard RFI mitigation before dedispersion");
    f.btnBuildTimeSeries = Button(page, "btnBuildTimeSeries", "3. Build Time Series", 900, 7, 170);
    f.btnBuildTimeSeries->setEnabled(false);

    f.lblPulsarName = Label(page, "lblPulsarName", "Pulsar name:", 8, 44, 100);
    f.edPulsarName = Edit(page, "edPulsarName", "", 110, 40, 150);
    f.btnGetATNF = Button(page, "btnGetATNF", "2. Get Pulsar timing", 270, 39, 170);
    f.lblP1 = Label(page, "lblP1", "P1 (s/s):", 450, 44, 60);
    f.edP1 = ReadOnlyEdit(page, "edP1", "--", 512, 40, 120);
    f.lblPEpoch = Label(page, "lblPEpoch", "PEPOCH:", 642, 44, 56);
    f.edPEpoch = ReadOnlyEdit(page, "edPEpoch", "--", 700, 40, 120);
    f.lblTStart = Label(page, "lblTStart", "TSTART:", 830, 44, 54);
    f.edTStart = ReadOnlyEdit(page, "edTStart", "--", 886, 40, 200);

    f.lblPeriod = Label(page, "lblPeriod", "Nominal period (ms):", 8, 76, 130);
    f.edPeriodMs = Edit(page, "edPeriodMs", "714.52000", 140, 72, 100);
    f.lblRange = Label(page, "lblRange", "Search +/- range (ms):", 250, 76, 138);
    f.edSearchRangeMs = Edit(page, "edSearchRangeMs", "0.214", 390, 72, 80);
    f.lblDM = Label(page, "lblDM", "Known DM:", 480, 76, 68);
    f.edDM = Edit(page, "edDM", "26.7641", 550, 72, 80);
    f.lblBins = Label(page, "lblBins", "Profile bins:", 640, 76, 86);
    f.edProfileBins = Edit(page, "edProfileBins", "100", 728, 72, 60);
    f.lblSuggestedBins = Label(page, "lblSuggestedBins", "Suggested: --", 800, 76, 200);

    f.btnFold = Button(page, "btnFold", "Fixed Fold", 8, 103, 110);
    f.btnFold->setEnabled(false);
    f.btnSearchPeriod = Button(page, "btnSearchPeriod", "Search Period", 124, 103, 110);
    f.btnSearchPeriod->setEnabled(false);
    f.chkSmoothProfilePlot =
        Check(page, "chkSmoothProfilePlot", "Smooth folded profile", true, 245, 106, 175);
    // Step texts and failure sentences can be long; they wrap onto a second line rather than being cut.
    f.lblProgress = Label(page, "lblProgress", "Ready", 430, 101, 500, 32);
    f.lblProgress->setWordWrap(true);
    f.pbMiniPrestoProgress = Place(new QProgressBar(page), "pbMiniPrestoProgress", 690, 106, 396, 18);
    // Progress is set as a value out of 1000.
    f.pbMiniPrestoProgress->setRange(0, 1000);
    f.pbMiniPrestoProgress->setValue(0);

    // The timing group has two columns at x 8 and 280. Its third row narrows the Best and Delta
    // captions to 40 so three values fit on one line.
    f.grpPeriodComparison = Group(page, "grpPeriodComparison", "Timing comparison", 8, 134, 545, 84);
    QWidget* timing = f.grpPeriodComparison;
    f.lblAtnfP0Value = ValuePair(timing, "lblAtnfP0Caption", "ATNF P0 @ PEPOCH:", "lblAtnfP0Value", 8, 20);
    f.lblTimingPEpochValue =
        ValuePair(timing, "lblTimingPEpochCaption", "PEPOCH:", "lblTimingPEpochValue", 280, 20);
    f.lblBaryAtStartValue =
        ValuePair(timing, "lblBaryAtStartCaption", "Bary P @ TSTART:", "lblBaryAtStartValue", 8, 38);
    f.lblTimingTStartValue =
        ValuePair(timing, "lblTimingTStartCaption", "TSTART:", "lblTimingTStartValue", 280, 38);
    f.lblPredictedTopoValue =
        ValuePair(timing, "lblPredictedTopoCaption", "Pred. topo @ MID:", "lblPredictedTopoValue", 8, 56);
    f.lblMeasuredBestValue =
        ValuePair(timing, "lblMeasuredBestCaption", "Best:", "lblMeasuredBestValue", 280, 56, 40);
    f.lblDeltaPeriodValue =
        ValuePair(timing, "lblDeltaPeriodCaption", "Delta:", "lblDeltaPeriodValue", 410, 56, 40, 90);

    f.grpMainResults = Group(page, "grpMainResults", "Detection statistics", 560, 134, 543, 84);
    const char* resultCaptions[][3] = {
        {"lblResultSnrCaption", "S/N:", "lblResultSnrValue"},
        {"lblResultSnrDbCaption", "S/N dB:", "lblResultSnrDbValue"},
        {"lblResultSigmaCaption", "Theo. sigma:", "lblResultSigmaValue"},
        {"lblResultChi2Caption", "Chi2:", "lblResultChi2Value"},
        {"lblResultRedChi2Caption", "Red. Chi2:", "lblResultRedChi2Value"},
        {"lblResultDmShiftCaption", "DM shift:", "lblResultDmShiftValue"},
        {"lblResultCalSigmaCaption", "Cal. sigma:", "lblResultCalSigmaValue"},
        {"lblResultScrambleSigmaCaption", "Scr. sigma:", "lblResultScrambleSigmaValue"},
    };
    // Four pairs per row, 134 apart, in rows 20 apart. Example: i = 5 gives x 8 + 134 = 142 and y
    // 40; each value sits 76 pixels after its caption's left edge.
    for (int i = 0; i < 8; ++i)
        SetResultValueFont(ValuePair(f.grpMainResults, resultCaptions[i][0], resultCaptions[i][1],
                                     resultCaptions[i][2], 8 + (i % 4) * 134, 20 + (i / 4) * 20, 72, 56));
    // These values were created above without the bold font, so it is applied to them here.
    for (QLabel* value :
         {f.lblAtnfP0Value, f.lblTimingPEpochValue, f.lblBaryAtStartValue, f.lblTimingTStartValue,
          f.lblPredictedTopoValue, f.lblMeasuredBestValue, f.lblDeltaPeriodValue})
        SetResultValueFont(value);
}

// The tab set sits on the MiniPRESTO page at 4, 222 and is 1103 × 459. Its WidthHeight anchor
// against kMainPageSize lets it grow with the page. Content inside uses the analysis page size w ×
// h, and only some controls are anchored to it; the others keep their design positions.
void CreateAnalysisPages(TForm1Layout& f) {
    const int w = kAnalysisPageSize.width();
    const int h = kAnalysisPageSize.height();
    f.pcMiniPrestoAnalysis = Place(new QTabWidget(f.tsMiniPresto), "pcMiniPrestoAnalysis", 4, 222,
                                   kMainPageSize.width() - 8, kMainPageSize.height() - 226);
    AnchorControl(f.pcMiniPrestoAnalysis, Anchor::WidthHeight, kMainPageSize);
    QTabWidget* pages = f.pcMiniPrestoAnalysis;
    f.tsMiniDetection = Page(pages, "tsMiniDetection", "DETECTION");
    f.tsMiniValidation = Page(pages, "tsMiniValidation", "VALIDATION");
    f.tsMiniRfiMitigation = Page(pages, "tsMiniRfiMitigation", "RFI MITIGATION");
    f.tsMiniReadfile = Page(pages, "tsMiniReadfile", "READFILE");
    f.tsMiniJsonSummary = Page(pages, "tsMiniJsonSummary", "OBSERVATION SUMMARY");
    f.tsMiniMultiBin = Page(pages, "tsMiniMultiBin", "MULTI-BIN");
    f.tsMiniQuality = Page(pages, "tsMiniQuality", "QUALITY");
    f.tsMiniCompareObservations = Page(pages, "tsMiniCompareObservations", "COMPARE OBSERVATIONS");
    // Hidden tabs stay in the tab widget, so the other tabs keep their indexes and each hidden tab
    // can be shown later.
    pages->setTabVisible(pages->indexOf(f.tsMiniValidation), false);
    pages->setTabVisible(pages->indexOf(f.tsMiniQuality), false);
    pages->setTabVisible(pages->indexOf(f.tsMiniCompareObservations), false);

    QWidget* detection = f.tsMiniDetection;
    // These buttons are placed from the right edge of the design width, but they are not anchored,
    // so they do not follow a wider page.
    f.btnSaveDetectionImage = Button(detection, "btnSaveDetectionImage", "SAVE IMAGE", w - 234, 8, 110);
    f.btnSaveDetectionData = Button(detection, "btnSaveDetectionData", "SAVE DATA", w - 118, 8, 110);
    f.PaintBoxProfile = PaintBox(detection, "PaintBoxProfile", 8, 40, w - 16, 197);
    f.PaintBoxSearch = PaintBox(detection, "PaintBoxSearch", 8, 245, 674, 180);
    f.PaintBoxTimeSeries = PaintBox(detection, "PaintBoxTimeSeries", 690, 245, w - 698, 180);

    QWidget* validation = f.tsMiniValidation;
    f.btnCalibrateNoise = Button(validation, "btnCalibrateNoise", "Calibrate Noise", 8, 8, 150, 28);
    f.btnCalibrateNoise->setEnabled(false);
    f.btnPhaseScramble = Button(validation, "btnPhaseScramble", "Phase Scramble", 166, 8, 150, 28);
    f.btnPhaseScramble->setEnabled(false);
    // Both parameter groups begin hidden, as does the image button; the data button and summary do
    // not.
    f.grpNoiseCalibration = Group(validation, "grpNoiseCalibration", "Calibrate Noise", 330, 4, 360, 40);
    Label(f.grpNoiseCalibration, "lblCalSpan", "Null span +/- ms", 6, 18, 90);
    f.edCalSpanMs = Edit(f.grpNoiseCalibration, "edCalSpanMs", "2.0", 98, 14, 40);
    Label(f.grpNoiseCalibration, "lblCalExclude", "Exclude +/- ms", 144, 18, 80);
    f.edCalExcludeMs = Edit(f.grpNoiseCalibration, "edCalExcludeMs", "0.20", 226, 14, 40);
    Label(f.grpNoiseCalibration, "lblCalStep", "Null step ms", 270, 18, 50);
    f.edCalStepMs = Edit(f.grpNoiseCalibration, "edCalStepMs", "0.05", 320, 14, 36);
    f.grpNoiseCalibration->hide();
    f.grpPhaseScramble = Group(validation, "grpPhaseScramble", "Phase Scramble", 700, 4, 380, 40);
    Label(f.grpPhaseScramble, "lblScrambleSubint", "Subint. (s)", 6, 18, 60);
    f.edScrambleSubintSec = Edit(f.grpPhaseScramble, "edScrambleSubintSec", "10.0", 68, 14, 40);
    Label(f.grpPhaseScramble, "lblScrambleTrials", "MC trials", 114, 18, 54);
    f.edScrambleTrials = Edit(f.grpPhaseScramble, "edScrambleTrials", "2000", 170, 14, 50);
    Label(f.grpPhaseScramble, "lblScrambleSeed", "Random seed", 226, 18, 70);
    f.edScrambleSeed = Edit(f.grpPhaseScramble, "edScrambleSeed", "123456789", 298, 14, 76);
    f.grpPhaseScramble->hide();
    // The box runs from y 44 to 8 pixels above the bottom of the page.
    f.PaintBoxCalibration = PaintBox(validation, "PaintBoxCalibration", 8, 44, 728, h - 52);
    f.btnSaveValidationImage = Button(validation, "btnSaveValidationImage", "SAVE IMAGE", 744, 8, 110);
    f.btnSaveValidationImage->hide();
    f.btnSaveValidationData = Button(validation, "btnSaveValidationData", "SAVE DATA", 744, 44, 110);
    f.grpValidationSummary =
        Group(validation, "grpValidationSummary", "Validation summary", 744, 76, w - 752, 132);
    const char* summaryRows[][3] = {
        {"lblValidationTheoPCaption", "Theo p:", "lblValidationTheoPValue"},
        {"lblValidationTheoSigmaCaption", "Theo sigma:", "lblValidationTheoSigmaValue"},
        {"lblValidationCalPCaption", "Cal p:", "lblValidationCalPValue"},
        {"lblValidationCalSigmaCaption", "Cal sigma:", "lblValidationCalSigmaValue"},
        {"lblValidationScrTrialsCaption", "Scr > / N:", "lblValidationScrTrialsValue"},
        {"lblValidationScrDirectPCaption", "Direct p:", "lblValidationScrDirectPValue"},
        {"lblValidationScrDirectSigmaCaption", "Direct sigma:", "lblValidationScrDirectSigmaValue"},
        {"lblValidationScrFitPCaption", "Fit p:", "lblValidationScrFitPValue"},
        {"lblValidationScrFitSigmaCaption", "Fit sigma:", "lblValidationScrFitSigmaValue"},
    };
    // The first five rows form a column at x 8 and the remaining four a column at x 178, with rows
    // 21 apart. Example: i = 6 gives x 178 and y 41.
    for (int i = 0; i < 9; ++i)
        ValuePair(f.grpValidationSummary, summaryRows[i][0], summaryRows[i][1], summaryRows[i][2],
                  8 + (i / 5) * 170, 20 + (i % 5) * 21, 76, 80);
    f.memoHeader = Memo(validation, "memoHeader", 744, 214, w - 752, h - 222);
    FixedPitch(f.memoHeader);
    f.memoHeader->setLineWrapMode(QPlainTextEdit::NoWrap);

    QWidget* rfi = f.tsMiniRfiMitigation;
    f.grpRfiSettings = Group(rfi, "grpRfiSettings", "RFI settings", 8, 8, w - 16, 102);
    QWidget* settings = f.grpRfiSettings;
    f.lblRfiBlock = Label(settings, "lblRfiBlock", "Analysis block (s)", 8, 26, 116, 22);
    f.cbRfiBlock = Combo(settings, "cbRfiBlock", {"0.5", "1", "2", "5", "10"}, 2, 132, 22, 110);
    f.lblRfiThreshold = Label(settings, "lblRfiThreshold", "Rejection strength", 8, 56, 116, 22);
    f.cbRfiThreshold = Combo(settings, "cbRfiThreshold", {"Gentle", "Standard", "Strong"}, 1, 132, 52, 110);
    // The occupancy, broadband and narrowband selectors share the y 80 spot next to the Apply
    // button's row and are all created hidden.
    f.lblRfiOccupancy = Label(settings, "lblRfiOccupancy", "Permanent occupancy (%)", 8, 80, 116);
    f.cbRfiOccupancy = Combo(settings, "cbRfiOccupancy", {"10", "20", "30", "40", "50"}, 1, 132, 80, 110);
    f.lblRfiBroadband = Label(settings, "lblRfiBroadband", "Broadband rejection (%)", 8, 80, 116);
    f.cbRfiBroadband =
        Combo(settings, "cbRfiBroadband", {"20", "30", "40", "50", "60", "80"}, 2, 132, 80, 110);
    f.lblRfiNarrowband = Label(settings, "lblRfiNarrowband", "Persistent narrowband", 8, 80, 116);
    f.cbRfiNarrowband = Combo(settings, "cbRfiNarrowband", {"4", "6", "8", "10", "12"}, 2, 132, 80, 110);
    for (QWidget* hidden :
         {static_cast<QWidget*>(f.lblRfiOccupancy), static_cast<QWidget*>(f.cbRfiOccupancy),
          static_cast<QWidget*>(f.lblRfiBroadband), static_cast<QWidget*>(f.cbRfiBroadband),
          static_cast<QWidget*>(f.lblRfiNarrowband), static_cast<QWidget*>(f.cbRfiNarrowband)})
        hidden->hide();
    // The help labels start at 250 and are w − 16 − 258 wide, which leaves 8 pixels inside the
    // group. At 26 high with wrap, each can take two lines.
    f.lblRfiHelp =
        Label(settings, "lblRfiHelp",
              "Shorter: finer masking, less stable estimates. Longer: steadier estimates, but more clean "
              "time may be masked.",
              250, 22, w - 16 - 258, 26);
    f.lblRfiHelp->setWordWrap(true);
    f.lblRfiStrengthHelp =
        Label(settings, "lblRfiStrengthHelp",
              "Standard: default rejection strength. Inspect the mask and rejected fraction.", 250, 52,
              w - 16 - 258, 26);
    f.lblRfiStrengthHelp->setWordWrap(true);
    // The pending and applied notes take the same spot, and both start hidden.
    f.lblRfiPending =
        Label(settings, "lblRfiPending",
              "Build Time Series or Apply and reanalyse to use the selected settings.", 600, 80, 400);
    f.lblRfiPending->hide();
    f.lblRfiApplied = Label(settings, "lblRfiApplied", "No RFI analysis yet.", 600, 80, 400);
    f.lblRfiApplied->hide();
    f.btnRfiApply = Button(settings, "btnRfiApply", "Apply and reanalyse", 8, 76, 165);
    f.btnRfiDefaults = Button(settings, "btnRfiDefaults", "Restore defaults", 181, 76, 130);
    f.PaintBoxRfiMask = PaintBox(rfi, "PaintBoxRfiMask", 8, 118, 728, h - 126);
    f.btnSaveRfiImage = Button(rfi, "btnSaveRfiImage", "SAVE IMAGE", 744, 118, 92);
    f.btnSaveRfiData = Button(rfi, "btnSaveRfiData", "SAVE DATA", 842, 118, 92);
    f.btnSaveRfiMitigationLog = Button(rfi, "btnSaveRfiMitigationLog", "SAVE LOG", 940, 118, 92);
    f.memoRfiMitigation = Memo(rfi, "memoRfiMitigation", 744, 150, w - 752, h - 158);
    FixedPitch(f.memoRfiMitigation);

    f.btnSaveReadfileImage = Button(f.tsMiniReadfile, "btnSaveReadfileImage", "SAVE IMAGE", 8, 8, 110);
    f.memoReadfile = Memo(f.tsMiniReadfile, "memoReadfile", 8, 40, w - 16, h - 48);
    FixedPitch(f.memoReadfile);
    f.memoReadfile->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Only the memo is anchored; the SAVE IMAGE button above it keeps its place.
    AnchorControl(f.memoReadfile, Anchor::WidthHeight, kAnalysisPageSize);

    QWidget* summary = f.tsMiniJsonSummary;
    f.btnOpenWorkspace = Button(summary, "btnOpenWorkspace", "OPEN FOLDER", 8, 8, 110);
    f.lblWorkspacePath = Label(summary, "lblWorkspacePath", "Archive: not selected", 130, 13, 560, 18);
    f.btnReloadJsonSummary = Button(summary, "btnReloadJsonSummary", "REFRESH SUMMARY", 700, 8, 140);
    f.btnExportAll = Button(summary, "btnExportAll", "SAVE OBSERVATION", 846, 8, 140);
    f.btnSaveJsonImage = Button(summary, "btnSaveJsonImage", "SAVE IMAGE", 992, 8, 95);
    f.memoJsonSummary = Memo(summary, "memoJsonSummary", 8, 40, w - 16, h - 48);
    FixedPitchSummary(f.memoJsonSummary);
    AnchorControl(f.memoJsonSummary, Anchor::WidthHeight, kAnalysisPageSize);

    QWidget* multiBin = f.tsMiniMultiBin;
    f.btnRunMultiBin = Button(multiBin, "btnRunMultiBin", "RUN AROUND SUGGESTED", 8, 8, 170);
    f.btnSaveMultiBinCsv = Button(multiBin, "btnSaveMultiBinCsv", "SAVE CSV", 186, 8, 110);
    f.btnSaveMultiBinImage = Button(multiBin, "btnSaveMultiBinImage", "SAVE IMAGE", 304, 8, 110);
    f.lblMultiBinStatus =
        Label(multiBin, "lblMultiBinStatus",
              "Run after BUILD TIME SERIES; four bin counts are derived from Suggested.", 430, 4, 625, 34);
    // The best row's line names every tested count and its sigma: two lines where the page is narrow.
    f.lblMultiBinStatus->setWordWrap(true);
    // The grid has 11 columns and stretches sideways only. The plot below it stretches both ways,
    // so the plot takes any extra height.
    f.gridMultiBin = Grid(multiBin, "gridMultiBin", 11, 8, 40, 1055, 138);
    AnchorControl(f.gridMultiBin, Anchor::Width, kAnalysisPageSize);
    f.PaintBoxMultiBin = PaintBox(multiBin, "PaintBoxMultiBin", 8, 186, 1055, 220);
    AnchorControl(f.PaintBoxMultiBin, Anchor::WidthHeight, kAnalysisPageSize);

    QWidget* quality = f.tsMiniQuality;
    f.btnQualityRefresh = Button(quality, "btnQualityRefresh", "REFRESH", 8, 8, 110);
    f.btnSaveQualityImage = Button(quality, "btnSaveQualityImage", "SAVE IMAGE", 124, 8, 110);
    f.memoQualitySummary = Memo(quality, "memoQualitySummary", 8, 40, w - 16, h - 48);
    FixedPitchSummary(f.memoQualitySummary);
    AnchorControl(f.memoQualitySummary, Anchor::WidthHeight, kAnalysisPageSize);

    QWidget* compare = f.tsMiniCompareObservations;
    f.btnCompareLoad = Button(compare, "btnCompareLoad", "LOAD...", 8, 8, 110);
    f.btnCompareClear = Button(compare, "btnCompareClear", "CLEAR", 124, 8, 110);
    f.btnCompareSaveCsv = Button(compare, "btnCompareSaveCsv", "SAVE CSV", 240, 8, 110);
    f.lblCompareStatus = Label(compare, "lblCompareStatus", "0 observations loaded", 362, 13, 300, 18);
    // The compare grid has 15 columns and fills the page below its buttons, following the page in
    // both directions.
    f.gridCompareObservations = Grid(compare, "gridCompareObservations", 15, 8, 40, w - 16, h - 48);
    AnchorControl(f.gridCompareObservations, Anchor::WidthHeight, kAnalysisPageSize);
}

// The bar's height is fixed. It starts at the design client width, so the Exit button's Right
// anchor is measured from that width when the layout widens the bar.
void CreateHelpBar(TForm1Layout& f, QWidget* parent) {
    f.PanelHelp = new QFrame(parent);
    f.PanelHelp->setObjectName("PanelHelp");
    f.PanelHelp->setFixedHeight(TForm1Layout::kHelpBarHeight);
    f.PanelHelp->resize(kHelpBarSize);
    f.BtnRevHistory = Button(f.PanelHelp, "BtnRevHistory", "Rev. History", 10, 6, 108);
    f.BtnHelp = Button(f.PanelHelp, "BtnHelp", "Help", 124, 7, 88);
    f.BtnCheckUpdates = Button(f.PanelHelp, "BtnCheckUpdates", "Check for updates", 218, 6, 150);
    f.Button1 = Button(f.PanelHelp, "Button1", "Exit", 1029, 6, 80);
    AnchorControl(f.Button1, Anchor::Right, kHelpBarSize);
}

} // namespace

// The tabs get stretch 1 and the help bar none, so extra height all goes to the pages and the bar
// stays at the bottom. The pages are created first because each Create… function fills a page
// through the field set here.
void CreateForm1Layout(QMainWindow& window, TForm1Layout& f) {
    window.setObjectName("Form1");
    window.setFont(QFont("DejaVu Sans", 9));
    auto* central = new QWidget(&window);
    central->setObjectName("Form1Client");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    f.PageControlMain = new QTabWidget(central);
    f.PageControlMain->setObjectName("PageControlMain");
    f.tsAcquisition = Page(f.PageControlMain, "tsAcquisition", "ACQUISITION");
    f.tsDiagnostics = Page(f.PageControlMain, "tsDiagnostics", "DIAGNOSTICS");
    f.tsMiniPresto = Page(f.PageControlMain, "tsMiniPresto", "MiniPRESTO");
    column->addWidget(f.PageControlMain, 1);
    CreateHelpBar(f, central);
    column->addWidget(f.PanelHelp);

    CreateAcquisitionPage(f);
    CreateDiagnosticsPage(f);
    CreateMiniPrestoUpperArea(f);
    CreateAnalysisPages(f);

    // The window owns the timer, and the timer runs only after its interval is set and someone
    // starts it.
    f.UiTimer = new QTimer(&window);
    f.UiTimer->setObjectName("UiTimer");
    f.UiTimer->setInterval(kUiTimerIntervalMs);

    // The save dialog is only configured here, with a .fil suffix and a filter for filterbank
    // files. It asks before overwriting a file.
    f.SaveDialog1.defaultSuffix = "fil";
    f.SaveDialog1.filter = "SIGPROC filterbank (*.fil);;All files (*)";
    f.SaveDialog1.confirmOverwrite = true;

    window.setCentralWidget(central);
    window.resize(TForm1Layout::kClientWidth, TForm1Layout::kClientHeight);
    // The minimum is given for the whole window with its frame; Qt sizes the client area.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 39;
    // 16 pixels of width and 39 of height come off the whole-window minimum.
    window.setMinimumSize(TForm1Layout::kMinWidth - kFrameWidth, TForm1Layout::kMinHeight - kFrameHeight);
}

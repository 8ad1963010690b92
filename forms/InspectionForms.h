// The layouts of the filterbank inspection windows (checker, waterfall, spectrum inspector): every
// control with its name, caption and geometry. The window classes in filterbank/ inherit these
// members and add the behaviour.
#pragma once

#include "platform/Dialogs.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPaintBox;

// The pointers stay null until the matching Create function fills them. Those widgets are children
// of the dialog passed there, so the dialog deletes them, not this struct.
struct TFormFilterbankReaderTestLayout {
    // The Create function sizes its window from these two constants before adding any control.
    static constexpr int kClientWidth = 960;
    static constexpr int kClientHeight = 720;

    QPlainTextEdit* MemoReport = nullptr;
    // Holds only request settings; the Create function sets its filter and default suffix.
    platform::FileDialogRequest OpenDialog1;
};

struct TFormWaterfallTestLayout {
    static constexpr int kClientWidth = 1200;
    static constexpr int kClientHeight = 800;

    QLabel* lblInfo = nullptr;
    QLabel* lblCursorInfo = nullptr;
    TPaintBox* pbWaterfall = nullptr;
    QPushButton* btnSavePng = nullptr;
    platform::FileDialogRequest SaveDialog1;
};

struct TFormSpectrumInspectorLayout {
    static constexpr int kClientWidth = 1200;
    static constexpr int kClientHeight = 760;

    QPushButton* btnPrevious = nullptr;
    QPushButton* btnNext = nullptr;
    QLabel* lblSpectrum = nullptr;
    QLineEdit* edtSpectrum = nullptr;
    QLabel* lblAverage = nullptr;
    QLineEdit* edtAverage = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnSavePng = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblCursor = nullptr;
    TPaintBox* pbSpectrum = nullptr;
    platform::FileDialogRequest SaveDialog1;
};

// Initial text of the waterfall window's cursor label.
inline constexpr const char* kWaterfallCursorHint =
    "Move the mouse over the waterfall; click to inspect a spectrum.";
// Initial text of the spectrum inspector's cursor label; the dashes stand where channel, frequency
// and power appear.
inline constexpr const char* kSpectrumCursorIdle = "Channel: ---   Frequency: --- MHz   Power: --- dB";

// Each call creates a fresh set of controls on `window`, so calling one twice for the same window
// adds a second set.
void CreateFormFilterbankReaderTestLayout(QDialog& window, TFormFilterbankReaderTestLayout& layout);
void CreateFormWaterfallTestLayout(QDialog& window, TFormWaterfallTestLayout& layout);
void CreateFormSpectrumInspectorLayout(QDialog& window, TFormSpectrumInspectorLayout& layout);

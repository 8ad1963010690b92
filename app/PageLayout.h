// The main window's computed page layouts: where the ACQUISITION, DIAGNOSTICS and three analysis
// pages put their controls for a given client size. Plain arithmetic on named rectangles, so the
// resize handlers only gather the controls' current geometry, call these and apply the result.
#pragma once

#include <QRect>
#include <QSize>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Controls by object name with their geometry relative to their parent. As an input it says which
// controls exist (a missing name is not placed) and where they are now.
using TControlRects = std::map<std::string, QRect>;

// The width, in pixels, that a control needs for the widest text it may show (a caption: its own text; a
// value or an edit: the widest text of its number format), by control name.
using TTextRoom = std::map<std::string, int>;

struct TPageLayout {
    TControlRects Place; // new geometry, by control name
    std::vector<std::string> Hide;
};

// Smallest client areas below which a page keeps its previous layout.
inline constexpr QSize kAcquisitionMinimumClient{1080, 620};
inline constexpr QSize kDiagnosticsMinimumClient{700, 300};
inline constexpr QSize kDetectionMinimumClient{421, 291};
inline constexpr QSize kValidationMinimumClient{621, 221};
inline constexpr QSize kRfiMitigationMinimumClient{621, 181};

// Heights of the log memo (M) and of the Band Watch area (B) of the ACQUISITION page, which share
// what the page's height leaves them. `logLinesHeight` is the memo's height for the few lines it
// must always show; the memo gets it, at the Band Watch area's cost, as far as the page's height
// allows.
int AcquisitionLogHeight(int clientHeight, int logLinesHeight);
int AcquisitionBandWatchHeight(int clientHeight, int logLinesHeight);

// ACQUISITION: `pulseSamplesCaptionWidth` is the width lblPulseSamples takes when it sizes itself.
TPageLayout AcquisitionPageLayout(QSize client, const TControlRects& current, int pulseSamplesCaptionWidth,
                                  int logLinesHeight);

TPageLayout DiagnosticsPageLayout(QSize client, const TControlRects& current);

// DETECTION of the analysis page control.
TPageLayout DetectionPageLayout(QSize client, const TControlRects& current);
// The upper area of the MiniPRESTO page: four rows of workflow controls and inputs, then the "Timing
// comparison" and "Detection statistics" groups side by side. Every control with an entry in `room` gets
// at least that width; what the page's width leaves over goes to the file name, the epoch edits, the
// status label and the groups.
TPageLayout MiniPrestoUpperLayout(QSize client, const TControlRects& current, const TTextRoom& room);
// VALIDATION; `windowFontHeight` is the main window's absolute font height in pixels. With `room` the
// side column is at least as wide as the validation summary's captions and values need, and the
// summary's pairs are placed in two columns.
TPageLayout ValidationPageLayout(QSize client, const TControlRects& current, int windowFontHeight,
                                 const TTextRoom& room = {});
// MULTI-BIN: the status line runs from `buttonsRight` (the right edge of the last visible button of the
// row) to the page's right edge, on two lines.
TPageLayout MultiBinPageLayout(QSize client, const TControlRects& current, int buttonsRight);
// RFI MITIGATION; `settingsFontHeight` is grpRfiSettings' absolute font height in pixels and
// `textHeight(control, width)` the height of that control's caption wrapped to the width.
TPageLayout
RfiMitigationPageLayout(QSize client, const TControlRects& current, int settingsFontHeight,
                        const std::function<int(const std::string& control, int width)>& textHeight);

// Save all's image of a MiniPRESTO results page: the main window rendered with the MiniPRESTO tab and
// the page in front, encoded as PNG and written through the archive's file layer. The window renders
// itself (QWidget::grab), so no screen, z-order or monitor check is needed; the window is enabled for
// the moment of the capture and every page and state comes back on every way out.
#pragma once

#include <QPixmap>
#include <functional>
#include <string>

class QWidget;
class TForm1;

inline constexpr int kCaptureMaxPixels = 8192;

// True when the PNG file was written; false with the message otherwise ("MiniPRESTO page is not
// available.", or "Image export: " + path + CR LF + the reason).
bool CaptureMiniPrestoPageForSaveAll(TForm1& form, QWidget* page, const std::string& path,
                                     std::string& message);

// How the window's pixels are taken; tests replace it (an empty function restores QWidget::grab).
using SaveAllGrab = std::function<QPixmap(QWidget& window)>;
void SetSaveAllGrabForTesting(SaveAllGrab grab);

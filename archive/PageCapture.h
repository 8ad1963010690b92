// Save all's image of a MiniPRESTO results page: the main window rendered with the MiniPRESTO tab and
// the page in front, encoded as PNG and written through the archive's file layer. The window renders
// itself (QWidget::grab), so no screen, z-order or monitor check is needed; the window is enabled for
// the moment of the capture and every page and state comes back on every way out. The PNG encoding
// needs no window: it runs on a thread of its own while the save goes on, and the file is written on
// the GUI thread when the save asks for it.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <functional>
#include <future>
#include <string>

class QWidget;
class TForm1;

inline constexpr int kCaptureMaxPixels = 8192;

// A page's pixels taken, their PNG being encoded beside the caller's work.
class TPageCapture {
public:
    // Waits for the encoding and writes the PNG file at the capture's path. True when it was written;
    // false with "Image export: " + path + CR LF + the reason otherwise.
    bool Write(std::string& message);

private:
    friend bool CaptureMiniPrestoPageForSaveAll(TForm1&, QWidget*, const std::string&, std::string&,
                                                TPageCapture&);
    std::string path_;
    std::future<QByteArray> png_;
};

// Save all's capture of one page: shows the MiniPRESTO tab with `page` in front, takes the window's
// pixels now and hands their PNG over to `png` while it is encoded; png.Write() puts it at `path`. The
// message is emptied first; false with it when the page or its pixels could not be taken ("MiniPRESTO
// page is not available.", or "Image export: " + path + CR LF + the reason).
bool CaptureMiniPrestoPageForSaveAll(TForm1& form, QWidget* page, const std::string& path,
                                     std::string& message, TPageCapture& png);

// How the window's pixels are taken; tests replace it (an empty function restores QWidget::grab).
using SaveAllGrab = std::function<QPixmap(QWidget& window)>;
void SetSaveAllGrabForTesting(SaveAllGrab grab);

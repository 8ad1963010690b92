/*
 * Takes the main window's image with a chosen MiniPRESTO page in front and starts its PNG encoding
 * on a thread of its own, leaving the file write for later. CaptureMiniPrestoPageForSaveAll
 * validates the page, records the window's state in a CaptureStateRestore, brings the page
 * forward, grabs the pixels and fills the caller's TPageCapture with the path and a future of the
 * encoding. TPageCapture::Write then waits on that future and writes the bytes, so a capture must
 * come before its Write. The grab itself goes through a replaceable function, held in one
 * function-local static.
 */
#include "archive/PageCapture.h"

#include "app/MainWindow.h"
#include "archive/ArchiveFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTabWidget>

namespace {

// A function-local static, so a grab set by SetSaveAllGrabForTesting stays in force for every
// later capture until it is replaced.
SaveAllGrab& GrabFunction() {
    static SaveAllGrab grab;
    return grab;
}

// Puts back the pages and the enabled state that the capture changed, on every way out.
class CaptureStateRestore {
public:
    // The pages are recorded at construction, before anything is switched; a page that was null
    // then is left alone by the destructor.
    explicit CaptureStateRestore(TForm1& form)
        : form_(form), analysisPage_(form.pcMiniPrestoAnalysis->currentWidget()),
          mainPage_(form.PageControlMain->currentWidget()), enabled_(form.isEnabled()) {}
    ~CaptureStateRestore() {
        if (analysisPage_)
            form_.pcMiniPrestoAnalysis->setCurrentWidget(analysisPage_);
        if (mainPage_)
            form_.PageControlMain->setCurrentWidget(mainPage_);
        form_.setEnabled(enabled_);
    }
    CaptureStateRestore(const CaptureStateRestore&) = delete;
    CaptureStateRestore& operator=(const CaptureStateRestore&) = delete;

private:
    TForm1& form_;
    QWidget* analysisPage_;
    QWidget* mainPage_;
    bool enabled_;
};

// The window's pixels, on the GUI thread.
QImage GrabWindow(TForm1& form) {
    // The size is checked before any pixels are taken: a window 8193 pixels wide, or 0 high,
    // throws without a grab.
    const QSize size = form.size();
    if (size.width() < 1 || size.height() < 1 || size.width() > kCaptureMaxPixels ||
        size.height() > kCaptureMaxPixels)
        throw ArchiveError("Invalid MiniPRESTO screen dimensions.");
    // An empty std::function tests false, so with no replacement set the window's own grab is
    // used.
    const QPixmap pixels = GrabFunction() ? GrabFunction()(form) : form.grab();
    if (pixels.isNull())
        throw ArchiveError("MiniPRESTO screen capture failed.");
    return pixels.toImage();
}

// The PNG of the pixels as 24-bit colour; any thread.
QByteArray EncodePng(const QImage& pixels) {
    const QImage image = pixels.convertToFormat(QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    // Short-circuit order: the buffer is opened only for a converted image, and the PNG is saved
    // only into an opened buffer.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        throw ArchiveError("MiniPRESTO screen capture failed.");
    return png;
}

std::string ImageExportMessage(const std::string& path, const char* reason) {
    return "Image export: " + path + "\r\n" + reason;
}

} // namespace

void SetSaveAllGrabForTesting(SaveAllGrab grab) {
    GrabFunction() = std::move(grab);
}

bool TPageCapture::Write(std::string& message) {
    message.clear();
    try {
        // An ArchiveError thrown by EncodePng on the encoding thread is rethrown here by get() and
        // becomes the returned message.
        const QByteArray png = png_.get();
        WriteUtf8FileWithFolder(path_, std::string(png.constData(), static_cast<std::size_t>(png.size())));
        return true;
    } catch (const ArchiveError& error) {
        message = ImageExportMessage(path_, error.what());
        return false;
    }
}

bool CaptureMiniPrestoPageForSaveAll(TForm1& form, QWidget* page, const std::string& path,
                                     std::string& message, TPageCapture& png) {
    message.clear();
    // A page that is not one of pcMiniPrestoAnalysis's tabs (indexOf gives -1) is refused before
    // any state changes.
    if (!form.PageControlMain || !form.tsMiniPresto || !form.pcMiniPrestoAnalysis || !page ||
        form.pcMiniPrestoAnalysis->indexOf(page) < 0) {
        message = "MiniPRESTO page is not available.";
        return false;
    }
    // Built before the first change and outside the try, so pages and enabled state come back
    // after a throw as well as after success; a window un-minimized below is not minimized again.
    CaptureStateRestore restore(form);
    try {
        if (form.isMinimized())
            form.showNormal();
        form.setEnabled(true);
        form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
        form.pcMiniPrestoAnalysis->setCurrentWidget(page);
        // Only the layouts of the pages just brought forward; no input reaches the window meanwhile.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QImage pixels = GrabWindow(form);
        png.path_ = path;
        // The lambda holds its own QImage, so the encoding does not depend on the local pixels;
        // assigning over an earlier future from std::async waits for that earlier encoding to end.
        png.png_ = std::async(std::launch::async, [pixels] { return EncodePng(pixels); });
        return true;
    } catch (const ArchiveError& error) {
        message = ImageExportMessage(path, error.what());
        return false;
    }
}

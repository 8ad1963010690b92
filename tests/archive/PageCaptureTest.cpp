// Save all's capture of one MiniPRESTO page on the real main window, called as Save all calls it: the
// window disabled and other pages in front. The page is shown in the window that is grabbed, its PNG
// holds exactly the grabbed pixels once written, and the pages and the disabled window come back,
// also when the capture fails.
#include "archive/PageCapture.h"
#include "app/MainWindow.h"
#include "tests/forms/MainWindowFixture.h"

#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <filesystem>

using namespace tessoral_test;

namespace {

class SaveAllPageCapture : public MainWindowTest {
protected:
    void TearDown() override {
        SetSaveAllGrabForTesting({});
        MainWindowTest::TearDown();
    }
    TempFolder files;
};

TEST_F(SaveAllPageCapture, ShowsThePageHandsOverItsPixelsAndPutsThePagesBack) {
    TForm1& form = StartWithCatalogue();
    form.resize(1280, 900);
    form.show();
    const std::string notAvailable = "MiniPRESTO page is not available.";
    const struct {
        const char* name;
        QWidget* page;
        int grabs;
        bool grabFails;
        std::string message; // empty: captured; "@": the capture failure for the case's path
    } cases[] = {
        {"DETECTION", form.tsMiniDetection, 1, false, ""},
        {"MULTI-BIN", form.tsMiniMultiBin, 1, false, ""},
        {"VALIDATION, a page hidden from the user", form.tsMiniValidation, 1, false, ""},
        {"no page", nullptr, 0, false, notAvailable},
        {"a control, not a page", form.lblProgress, 0, false, notAvailable},
        {"a page of the main page control", form.tsAcquisition, 0, false, notAvailable},
        {"pixels that cannot be taken", form.tsMiniRfiMitigation, 1, true, "@"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.File("Images/page" + std::to_string(index++) + ".png");
        // As Save all leaves the window: disabled, and the user's pages in front.
        form.PageControlMain->setCurrentWidget(form.tsAcquisition);
        form.pcMiniPrestoAnalysis->setCurrentWidget(form.tsMiniReadfile);
        form.setEnabled(false);

        int grabs = 0;
        QImage grabbed;
        SetSaveAllGrabForTesting([&](QWidget& window) {
            ++grabs;
            EXPECT_TRUE(window.isEnabled());
            EXPECT_EQ(form.PageControlMain->currentWidget(), form.tsMiniPresto);
            EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), c.page);
            if (c.grabFails)
                return QPixmap();
            const QPixmap pixels = window.grab();
            grabbed = pixels.toImage().convertToFormat(QImage::Format_RGB888);
            return pixels;
        });
        std::string message = "left from before";
        TPageCapture png;
        const bool captured = CaptureMiniPrestoPageForSaveAll(form, c.page, path, message, png);

        const std::string expected =
            c.message == "@" ? "Image export: " + path + "\r\nMiniPRESTO screen capture failed." : c.message;
        EXPECT_EQ(captured, expected.empty());
        EXPECT_EQ(message, expected);
        EXPECT_EQ(grabs, c.grabs);
        EXPECT_EQ(form.PageControlMain->currentWidget(), form.tsAcquisition);
        EXPECT_EQ(form.pcMiniPrestoAnalysis->currentWidget(), form.tsMiniReadfile);
        EXPECT_FALSE(form.isEnabled());
        if (!captured) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        // Written only when asked for, with every pixel as grabbed.
        EXPECT_FALSE(std::filesystem::exists(path));
        std::string written = "left from before";
        ASSERT_TRUE(png.Write(written)) << written;
        EXPECT_EQ(written, "");
        const QImage image(QString::fromStdString(path), "PNG");
        EXPECT_EQ(image.size(), form.size());
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB888), grabbed);
    }
}

} // namespace

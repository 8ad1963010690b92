// The mask plot drawn on an image: empty state, the panel alone in small boxes, the picture's pixels,
// the legend's position and the frequency direction.
#include "minipresto/views/RfiMaskPlot.h"

#include "minipresto/Miniprestocontroller.h"
#include "tests/forms/MainWindowFixture.h"
#include "tests/support/TempFolder.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QRgb Rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

// Four channels and two blocks: channel 1 masked in block 0, channel 3 persistent narrowband.
struct Analysis {
    Analysis() {
        info.rfi_enabled = true;
        info.Channels = 4;
        info.Time_blocks = 2;
        info.Block_duration_s = 30.0;
        info.permanent_channels = 1;
        info.persistent_narrowband_channels = 1;
        info.masked_cells = 3;
        info.total_cells = 8;
    }
    RfiMaskPlotData Data(bool descending = false) const {
        RfiMaskPlotData data;
        data.RfiAvailable = true;
        data.BuildInfo = &info;
        data.Permanent = descending ? permanentDown : permanent;
        data.Class = descending ? classesDown : classes;
        data.Mask = descending ? maskDown : mask;
        data.Fch1 = descending ? 1421.5 : 1420.0;
        data.Foff = descending ? -0.5 : 0.5;
        return data;
    }
    TMPDedispersionInfo info;
    std::vector<std::uint8_t> permanent{0, 0, 0, 1}, classes{0, 0, 0, 2}, mask{0, 1, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> permanentDown{1, 0, 0, 0}, classesDown{2, 0, 0, 0},
        maskDown{0, 0, 1, 0, 0, 0, 0, 0};
};

QImage Paint(int width, int height, const RfiMaskPlotData& data) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter canvas(&image);
    canvas.setFont(QFont("DejaVu Sans", 9));
    PaintRfiMaskPlot(canvas, width, height, data);
    return image;
}

bool HasInk(const QImage& image, int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

TEST(RfiMaskPlot, EmptyStateBeforeAnyAnalysis) {
    TMPDedispersionInfo fresh;
    RfiMaskPlotData data;
    data.BuildInfo = &fresh;
    const QImage image = Paint(468, 270, data);     // image area 400 x 200
    EXPECT_EQ(image.pixel(54, 100), Rgb(0, 0, 0));  // frame, left
    EXPECT_EQ(image.pixel(454, 100), Rgb(0, 0, 0)); // frame, right (54 + pw)
    EXPECT_EQ(image.pixel(200, 242), Rgb(0, 0, 0)); // frame, bottom (42 + ph)
    EXPECT_EQ(image.pixel(100, 60), Rgb(255, 255, 255));
    // The gray text a little below the middle, no summary line and no legend.
    EXPECT_TRUE(HasInk(image, 60, 134, 450, 150));
    EXPECT_FALSE(HasInk(image, 54, 20, 450, 38));
    EXPECT_FALSE(HasInk(image, 60, 44, 450, 56));
    // A mask without RFI mitigation in the record is not drawn either.
    Analysis analysis;
    analysis.info.rfi_enabled = false;
    EXPECT_FALSE(RfiMaskPlotHasMask(analysis.Data()));
    analysis.info.rfi_enabled = true;
    EXPECT_TRUE(RfiMaskPlotHasMask(analysis.Data()));
    RfiMaskPlotData shortFlags = analysis.Data();
    shortFlags.Permanent = shortFlags.Permanent.first(3);
    EXPECT_FALSE(RfiMaskPlotHasMask(shortFlags));
}

// A box whose image would be 20 pixels or less in either direction shows only the panel.
TEST(RfiMaskPlot, SmallBoxesShowThePanelOnly) {
    Analysis analysis;
    struct Case {
        int width, height;
        bool plot;
    };
    const Case cases[] = {{88, 200, false}, {89, 200, true}, {300, 90, false}, {300, 91, true}};
    for (const Case& test : cases) {
        const QImage image = Paint(test.width, test.height, analysis.Data());
        EXPECT_EQ(image.pixel(54, 50) == Rgb(0, 0, 0), test.plot) << test.width << " x " << test.height;
    }
}

TEST(RfiMaskPlot, PictureSummaryAndAxes) {
    Analysis analysis;
    const QImage image = Paint(468, 270, analysis.Data());
    // Each channel is 100 columns wide, each block 100 rows high.
    EXPECT_EQ(image.pixel(54 + 150, 42 + 80), Rgb(150, 185, 112)); // channel 1, block 0: masked
    EXPECT_EQ(image.pixel(54 + 150, 42 + 150), Rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(54 + 350, 42 + 150), Rgb(205, 70, 70)); // narrowband, full height
    EXPECT_EQ(image.pixel(54 + 350, 42 + 80), Rgb(205, 70, 70));
    EXPECT_EQ(image.pixel(54 + 50, 42 + 150), Rgb(255, 255, 255));
    EXPECT_TRUE(HasInk(image, 54, 23, 400, 36));    // summary
    EXPECT_TRUE(HasInk(image, 54, 248, 120, 262));  // low frequency
    EXPECT_TRUE(HasInk(image, 380, 248, 454, 262)); // high frequency, ending at the image's right edge
    EXPECT_TRUE(HasInk(image, 6, 35, 20, 48));      // "0"
    EXPECT_TRUE(HasInk(image, 6, 200, 50, 240));    // "1.0 min"
}

// Ascending and descending channels of the same sky give the same plot, labels included.
TEST(RfiMaskPlot, FrequencyDirectionDoesNotChangeThePlot) {
    Analysis analysis;
    if (const char* folder = std::getenv("TESSORAL_PLOT_FOLDER")) {
        Paint(468, 270, analysis.Data()).save(QString(folder) + "/rfi_mask_plot.png", "PNG");
        RfiMaskPlotData empty;
        Paint(468, 270, empty).save(QString(folder) + "/rfi_mask_empty.png", "PNG");
    }
    EXPECT_EQ(Paint(468, 270, analysis.Data(false)), Paint(468, 270, analysis.Data(true)));
}

// The legend sits at x = 60 up to an image width of 366, then 306 pixels left of the right edge.
TEST(RfiMaskPlot, LegendPosition) {
    Analysis analysis;
    struct Case {
        int imageWidth, legendLeft;
    };
    for (const Case& test : {Case{300, 60}, Case{366, 60}, Case{367, 61}, Case{600, 294}}) {
        const QImage image = Paint(test.imageWidth + 68, 270, analysis.Data());
        const int left = test.legendLeft;
        EXPECT_EQ(image.pixel(left, 46), Rgb(150, 185, 232)) << test.imageWidth;
        EXPECT_EQ(image.pixel(left + 8, 54), Rgb(150, 185, 232)) << test.imageWidth;
        EXPECT_NE(image.pixel(left - 1, 50), Rgb(150, 185, 232)) << test.imageWidth;
        EXPECT_EQ(image.pixel(left + 78 + 4, 50), Rgb(225, 155, 70)) << test.imageWidth;
        EXPECT_EQ(image.pixel(left + 168 + 4, 50), Rgb(155, 105, 190)) << test.imageWidth;
        EXPECT_EQ(image.pixel(left + 263 + 4, 50), Rgb(205, 70, 70)) << test.imageWidth;
    }
}

// The real window: the RFI MITIGATION page's paint box draws the controller's mask when it paints.
class RfiMaskWindow : public tessoral_test::MainWindowTest {};

TEST_F(RfiMaskWindow, PaintBoxDrawsTheControllersMask) {
    TForm1& form = StartWithCatalogue();
    ASSERT_NE(form.Controller, nullptr);
    QWidget* box = form.PaintBoxRfiMask;
    const int imageWidth = box->width() - 68, imageHeight = box->height() - 70;
    ASSERT_GT(imageWidth, 100);
    ASSERT_GT(imageHeight, 100);
    // Before any build: the frame and the empty plot area.
    QImage image = box->grab().toImage();
    EXPECT_EQ(image.pixel(54, 42 + imageHeight / 4), Rgb(0, 0, 0));
    EXPECT_EQ(image.pixel(54 + imageWidth / 8, 42 + imageHeight / 4), Rgb(255, 255, 255));

    // A mask as a build leaves it: channel 3 narrowband, channel 1 masked in block 0, falling frequency.
    Analysis analysis;
    TMiniPrestoController& controller = *form.Controller;
    controller.BuildInfo = analysis.info;
    controller.RfiChannelPermanent = analysis.permanentDown;
    controller.RfiChannelClass = analysis.classesDown;
    controller.RfiMask = analysis.maskDown;
    controller.Header.fch1 = 1421.5;
    controller.Header.foff = -0.5;
    controller.RfiAvailable = true;
    image = box->grab().toImage();
    auto column = [&](int channel) { return 54 + (2 * channel + 1) * imageWidth / 8; };
    const int top = 42 + imageHeight / 4, bottom = 42 + 3 * imageHeight / 4;
    EXPECT_EQ(image.pixel(column(1), top), Rgb(150, 185, 112));
    EXPECT_EQ(image.pixel(column(1), bottom), Rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(column(3), top), Rgb(205, 70, 70));
    EXPECT_EQ(image.pixel(column(3), bottom), Rgb(205, 70, 70));
    EXPECT_EQ(image.pixel(column(0), bottom), Rgb(255, 255, 255));
    EXPECT_TRUE(HasInk(image, 54, 23, 400, 36)); // summary line
    // The same picture as the plot drawn on its own at the box's size.
    EXPECT_EQ(image.copy(54, 42, imageWidth, imageHeight),
              Paint(box->width(), box->height(), analysis.Data(true)).copy(54, 42, imageWidth, imageHeight));
}

} // namespace

// Plots painted while Build Time Series lets window messages run: each paint reads a consistent state,
// the empty plots, never a half-built series or the profile of the series being replaced.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A page whose message pump paints both plots, as a repaint arriving during the build would.
class PaintingPage : public TMPPlainPageControls {
public:
    void ProcessMessages() override {
        TMPPlainPageControls::ProcessMessages();
        if (!controller)
            return;
        QImage image(600, 200, QImage::Format_RGB32);
        {
            QPainter canvas(&image);
            controller->PaintTimeSeries(canvas);
            controller->PaintProfile(canvas);
        }
        ++paints;
        sawPartialSeries |= controller->SeriesBuilt || !controller->NormalizedSeries.empty();
        sawStaleProfile |= controller->Folded || !controller->Profile.empty();
    }

    const TMiniPrestoController* controller = nullptr;
    int paints = 0;
    bool sawPartialSeries = false;
    bool sawStaleProfile = false;
};

TEST(PaintDuringBuild, PlotsShowNothingHalfBuilt) {
    auto owned = std::make_unique<PaintingPage>();
    PaintingPage* page = owned.get();
    TMiniPrestoController controller(std::move(owned));

    const std::string path = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";
    TMPSigprocHeader header;
    std::int64_t headerSize = 0, fileSize = 0;
    std::string error;
    ASSERT_TRUE(TMiniPrestoController::ReadSigprocHeader(path, header, headerSize, fileSize, error)) << error;
    controller.Header = header;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    // A first series with a fold, so that the second build has something to replace.
    ASSERT_TRUE(controller.BuildDedispersedTimeSeries(path, header, headerSize, fileSize, 30.0, false, stats,
                                                      info, error))
        << error;
    ASSERT_TRUE(controller.NormalizeTimeSeries(10.0, error)) << error;
    controller.SeriesBuilt = true;
    TMPFoldResult fold;
    ASSERT_TRUE(controller.FoldAtPeriod(0.25, 64, fold, error)) << error;

    page->controller = &controller;
    ASSERT_TRUE(controller.BuildDedispersedTimeSeries(path, header, headerSize, fileSize, 30.0, false, stats,
                                                      info, error))
        << error;
    EXPECT_GT(page->paints, 0);
    EXPECT_FALSE(page->sawPartialSeries);
    EXPECT_FALSE(page->sawStaleProfile);
}

} // namespace

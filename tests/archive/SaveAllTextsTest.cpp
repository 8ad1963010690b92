// What Save all leaves on the screen, read on the real main window: the analysis status line shows the
// data files' progress while the save runs and again the last analysis step's outcome afterwards; the
// archive panel tells a failure while its box is up, and the save's state once it is answered. Each
// text is read whole on the screen, not only in the label.
#include "tests/archive/SaveAllWindowFixture.h"
#include "tests/minipresto/TextFits.h"

#include <QLabel>
#include <QProgressBar>
#include <optional>

using namespace tessoral_test;

namespace {

const char kFailedHeading[] = "Archive save failed. Results remain in memory.";

TEST_F(SaveAllWindow, StatusLineKeepsTheLastStepsOutcomeAndThePanelTellsAFailureWhileItsBoxIsUp) {
    TForm1& form = Analysed();
    QTest::mouseClick(form.btnFold, Qt::LeftButton);
    ASSERT_TRUE(form.Controller->Folded);
    const std::string stepOutcome = form.lblProgress->text().toStdString();
    ASSERT_EQ(stepOutcome, "Fixed-period fold complete");
    form.pbMiniPrestoProgress->setValue(250); // a position no data file leaves
    const std::string analysis = Observation("J0332+5434", "external") + "/Analysis_001_mitigation_off";

    const struct {
        const char* name;
        bool captureFails;
        std::string box;
        std::optional<std::string> panelDuringBox; // nothing: the panel's state after the save
        const char* panelAfter;                    // nothing: "Saved " and the time
    } cases[] = {
        {"a capture that fails", true,
         std::string(kSaveFailed) + "Images/Detection.png\n\nImage export: " + analysis +
             "/_pending/Images/Detection.png\r\nMiniPRESTO screen capture failed.",
         kFailedHeading, "Incomplete - retry Save all"},
        {"a save that succeeds", false, "All available results saved:\n" + analysis, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> statusLineDuringCapture;
        SetSaveAllGrabForTesting([&](QWidget& window) {
            statusLineDuringCapture.push_back(form.lblProgress->text().toStdString());
            return c.captureFails ? QPixmap() : window.grab();
        });
        std::string panelDuringBox;
        std::vector<std::string> panelFaults;
        Dialogs().Reset();
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "", [&](const platform::MessageRequest&) {
            panelDuringBox = ArchiveState.StatusLabel->text().toStdString();
            panelFaults = TextFaults(ArchiveState.StatusLabel);
        });
        QTest::mouseClick(form.btnExportAll, Qt::LeftButton);
        ASSERT_EQ(Dialogs().Shown().size(), 1u);
        EXPECT_EQ(Dialogs().Shown()[0].request.text, c.box);

        // The DETECTION data file is written just before its page is taken, as the image shows.
        EXPECT_EQ(statusLineDuringCapture, std::vector<std::string>{"DETECTION data saved  100%"});
        const std::string panelAfter = c.panelAfter ? c.panelAfter : "Saved " + ArchiveState.LastSaved;
        EXPECT_EQ(panelDuringBox, c.panelDuringBox.value_or(panelAfter));
        EXPECT_EQ(panelFaults, std::vector<std::string>());
        EXPECT_EQ(ArchiveState.StatusLabel->text().toStdString(), panelAfter);
        EXPECT_EQ(form.lblProgress->text().toStdString(), stepOutcome);
        EXPECT_EQ(form.pbMiniPrestoProgress->value(), 250);
        EXPECT_EQ(TextFaults(form.lblProgress), std::vector<std::string>());
        ExpectFrameClosed(form);
    }
}

} // namespace

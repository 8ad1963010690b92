#include "tests/forms/MainWindowFixture.h"

#include "archive/SaveButtons.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTabWidget>
#include <stdexcept>

using namespace tessoral_test;

namespace {

QPushButton* Button(TForm1& form, std::size_t index) {
    return form.findChild<QPushButton*>(kSaveButtonNames[index]);
}

// Every button the window has, by index; the layout lacks a few of the eighteen.
std::vector<std::size_t> PresentButtons(TForm1& form) {
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < kSaveButtonCount; ++i)
        if (Button(form, i))
            present.push_back(i);
    return present;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

TEST_F(MainWindowTest, SaveButtonsRestoreExactlyTheSnapshotAndSkipMissingButtons) {
    TForm1& form = StartWithCatalogue();
    // One of them goes missing; the list must simply pass it by.
    delete form.btnSaveRfiData;
    form.btnSaveRfiData = nullptr;
    const std::vector<std::size_t> present = PresentButtons(form);
    ASSERT_GE(present.size(), 10u);
    EXPECT_EQ(std::string(kSaveButtonNames[12]), "btnExportAll");

    // Every third present button disabled before the snapshot.
    std::array<bool, kSaveButtonCount> expected{};
    for (std::size_t k = 0; k < present.size(); ++k) {
        expected[present[k]] = k % 3 != 0;
        Button(form, present[k])->setEnabled(expected[present[k]]);
    }
    // A disabled window around the buttons is not their own state.
    form.setEnabled(false);
    TSaveButtonStates states;
    states.Enabled.fill(true);
    SnapshotSaveButtons(&form, states);
    form.setEnabled(true);
    EXPECT_EQ(states.Enabled, expected);
    EXPECT_FALSE(states.Enabled[9]) << "the missing btnSaveRfiData is stored false";

    EnableSaveButtons(&form, false);
    for (std::size_t i : present)
        EXPECT_FALSE(Button(form, i)->isEnabled()) << kSaveButtonNames[i];

    // A snapshot with every flag set restores every present button and creates nothing.
    TSaveButtonStates allOn;
    allOn.Enabled.fill(true);
    RestoreSaveButtons(&form, allOn);
    for (std::size_t i : present)
        EXPECT_TRUE(Button(form, i)->isEnabled()) << kSaveButtonNames[i];
    EXPECT_EQ(Button(form, 9), nullptr);

    EnableSaveButtons(&form, false);
    RestoreSaveButtons(&form, states);
    for (std::size_t i : present)
        EXPECT_EQ(Button(form, i)->isEnabled(), expected[i]) << kSaveButtonNames[i];

    // Without a window: a snapshot of all false, the other operations do nothing.
    SnapshotSaveButtons(nullptr, allOn);
    EXPECT_EQ(allOn.Enabled, TSaveButtonStates().Enabled);
    EnableSaveButtons(nullptr, true);
    RestoreSaveButtons(nullptr, states);
    RepaintSaveButtons(nullptr);
}

TEST_F(MainWindowTest, SaveButtonsRepaintAtOnceAndTheGuardRestoresOnAnException) {
    TForm1& form = StartWithCatalogue();
    form.resize(1400, 900);
    form.show();
    form.PageControlMain->setCurrentWidget(form.tsMiniPresto);
    QApplication::processEvents();
    ASSERT_TRUE(form.btnExportAll->isVisible());
    PaintCounter counter;
    form.btnExportAll->installEventFilter(&counter);
    RepaintSaveButtons(&form);
    EXPECT_GE(counter.paints, 1) << "painted without the event loop";

    form.btnSaveDetectionImage->setEnabled(false);
    try {
        TSaveButtonsDisabled buttons(&form);
        buttons.Disable();
        EXPECT_FALSE(form.btnExportAll->isEnabled());
        EXPECT_FALSE(form.btnSaveDetectionData->isEnabled());
        const int before = counter.paints;
        buttons.Disable();
        EXPECT_GT(counter.paints, before);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(form.btnExportAll->isEnabled());
    EXPECT_TRUE(form.btnSaveDetectionData->isEnabled());
    EXPECT_FALSE(form.btnSaveDetectionImage->isEnabled());

    // A guard that never disabled anything leaves later changes alone.
    {
        TSaveButtonsDisabled buttons(&form);
        form.btnExportAll->setEnabled(false);
    }
    EXPECT_FALSE(form.btnExportAll->isEnabled());
    form.btnExportAll->removeEventFilter(&counter);
}

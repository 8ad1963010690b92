#include "tests/forms/MainWindowFixture.h"

#include "minipresto/Miniprestocontroller.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

using namespace tessoral_test;

TEST(MiniPrestoController, NullWindowIsRefusedWithTheUsersText) {
    try {
        TMiniPrestoController controller(nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "MiniPRESTO controller requires a valid TESSORAL form.");
    }
}

TEST(MiniPrestoController, DefaultSearchHalfRange) {
    EXPECT_NEAR(DefaultSearchHalfRangeMs(714.52), 0.214356, 1e-9);
    EXPECT_DOUBLE_EQ(DefaultSearchHalfRangeMs(1.0), 0.01);
}

TEST_F(MainWindowTest, ObservatoryChangeWithoutTimingShowsWhatIsRequired) {
    TForm1& form = StartWithCatalogue();
    form.ObservatorySaved = true;
    form.Controller->ObservatoryChanged();
    EXPECT_EQ(form.lblPredictedTopoValue->text(), "--");
    EXPECT_EQ(form.lblDeltaPeriodValue->text(), "--");
    EXPECT_TRUE(form.lblPredictedTopoValue->toolTip().startsWith("Requires ATNF timing"));
    EXPECT_FALSE(form.Controller->PredictionValid);
}

TEST_F(MainWindowTest, RfiSettingChangeExplainsTheChosenStrength) {
    TForm1& form = StartWithCatalogue();
    struct Case {
        int index;
        const char* help;
    };
    const Case cases[] = {
        {0, "Gentle: blocks 8, carriers 10, occupancy 30%. Retains more data; more RFI may remain."},
        {2, "Strong: blocks 4, carriers 6, occupancy 10%. Removes weaker RFI; may reject useful data."},
        {1, "Standard: blocks 6, carriers 8, occupancy 20%. Default thresholds; inspect the mask."},
    };
    for (const Case& c : cases) {
        form.cbRfiThreshold->setCurrentIndex(c.index);
        EXPECT_EQ(form.lblRfiStrengthHelp->text(), c.help);
        EXPECT_TRUE(form.cbRfiThreshold->toolTip().startsWith(QString(c.help).section(':', 0, 0)));
        EXPECT_EQ(form.lblRfiPending->text(),
                  "Pending changes - Apply and reanalyse. Results below still refer to the last analysis.");
    }
    // Another sender changes nothing.
    form.lblRfiPending->setText("unchanged");
    form.RfiSettingChange(form.btnOpenFil);
    EXPECT_EQ(form.lblRfiPending->text(), "unchanged");
}

#include "minipresto/Miniprestocontroller.h"

#include "app/MainWindow.h"
#include "platform/RegionalSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kProgressScale = 1000; // per mille
constexpr double kSearchHalfRangeFraction = 0.0003;
constexpr double kMinSearchHalfRangeMs = 0.01;
const char kDefaultPeriodMs[] = "714.52000";
const char kNoValue[] = "--";
const char kPredictionRequirements[] = "Requires ATNF timing, filterbank TSTART/duration, source coordinates "
                                       "from the header or ATNF fallback, and a "
                                       "saved observatory position.";

TForm1* RequireForm(TForm1* form) {
    if (!form)
        throw std::invalid_argument("MiniPRESTO controller requires a valid TESSORAL form.");
    return form;
}

} // namespace

double DefaultSearchHalfRangeMs(double periodMs) {
    return std::max(kSearchHalfRangeFraction * periodMs, kMinSearchHalfRangeMs);
}

TMiniPrestoController::TMiniPrestoController(TForm1* form) : Form(RequireForm(form)) {
    Form->pbMiniPrestoProgress->setRange(0, kProgressScale);
    Form->pbMiniPrestoProgress->setValue(0);
    Form->btnGetATNF->setEnabled(false);
    Form->btnBuildTimeSeries->setEnabled(false);
    Form->chkRfiMitigation->setEnabled(true);
    for (QPushButton* step :
         {Form->btnFold, Form->btnSearchPeriod, Form->btnCalibrateNoise, Form->btnPhaseScramble})
        step->setEnabled(false);
    Form->PaintBoxSearch->setCursor(Qt::CrossCursor);

    for (QLabel* value : {Form->lblAtnfP0Value, Form->lblBaryAtStartValue, Form->lblPredictedTopoValue,
                          Form->lblMeasuredBestValue, Form->lblDeltaPeriodValue, Form->lblTimingPEpochValue,
                          Form->lblTimingTStartValue})
        value->setText(kNoValue);

    Form->edPeriodMs->setText(kDefaultPeriodMs);
    double halfRange = DefaultSearchHalfRangeMs(QString(kDefaultPeriodMs).toDouble());
    Form->edSearchRangeMs->setText(platform::RegionalLocale().toString(halfRange, 'f', 3));
    Form->edDM->setText("26.7641");
    Form->edProfileBins->setText("100");
    Form->edPulsarName->clear();
    Form->edCalSpanMs->setText("2.0");
    Form->edCalExcludeMs->setText("0.20");
    Form->edCalStepMs->setText("0.05");
    Form->edScrambleSubintSec->setText("10.0");
    Form->edScrambleTrials->setText("2000");
    Form->edScrambleSeed->setText("123456789");
    Form->lblProgress->setText("Step 1/3 - open a filterbank file");
}

void TMiniPrestoController::ObservatoryChanged() {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    bool observatory = Form->GetObservatoryCoordinates(latitude, longitude, altitude);
    // Until a file and the catalogue timing are loaded nothing can be predicted or compared.
    PredictionValid = false;
    PredictedTopoMs = 0.0;
    for (QLabel* value : {Form->lblAtnfP0Value, Form->lblBaryAtStartValue, Form->lblPredictedTopoValue,
                          Form->lblMeasuredBestValue, Form->lblDeltaPeriodValue})
        value->setText(kNoValue);
    if (!TimingLoaded || !FileValid || !observatory)
        Form->lblPredictedTopoValue->setToolTip(kPredictionRequirements);
}

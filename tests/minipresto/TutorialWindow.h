// tutorial.fil (a simulated 250 ms pulsar at DM 30) on the real main window as Steps 1 and 2 leave the
// page for "3. Build Time Series", for the window tests that build it.
#pragma once

#include "app/MainWindow.h"
#include "minipresto/Miniprestocontroller.h"
#include "tests/minipresto/BuiltSeriesFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <string>

namespace tessoral_test {

inline const char kTutorialDm[] = "30";
inline const char kTutorialPeriodMs[] = "250";

// The header read, the file and its timing taken, DM 30, RFI mitigation off, Open and Build enabled and
// the window shown; the nominal period is left to the test. A pulsar name goes in before this, since
// typing one forgets the timing. Use under ASSERT_NO_FATAL_FAILURE.
inline void ShowTutorialReadyForBuild(TForm1& form) {
    TMiniPrestoController& c = *form.Controller;
    const std::string path = TutorialFilePath();
    std::string error;
    ASSERT_TRUE(TMiniPrestoController::ReadSigprocHeader(path, c.Header, c.HeaderSize, c.FileSize, error))
        << error;
    c.FileValid = true;
    c.TimingLoaded = true;
    form.edFileName->setText(QString::fromStdString(path));
    form.edDM->setText(kTutorialDm);
    form.chkRfiMitigation->setChecked(false);
    form.btnOpenFil->setEnabled(true);
    form.btnBuildTimeSeries->setEnabled(true);
    form.show();
}

} // namespace tessoral_test

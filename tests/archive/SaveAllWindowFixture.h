// Save all on the real main window: a small recording opened, timed and built through the page's own
// buttons in a temporary program folder, Save all clicked, and what its end sequence must give back.
// Shared by the window tests of Save all and its fault and disk-full tests.
#pragma once

#include "app/DateValue.h"
#include "archive/ArchiveFiles.h"
#include "archive/ObservationFolder.h"
#include "archive/PageCapture.h"
#include "filterbank/Filterbankwriter.h"
#include "minipresto/Miniprestocontroller.h"
#include "platform/LockFile.h"
#include "platform/RegionalSettings.h"
#include "tests/forms/MainWindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessoral_test {

inline const char kSaveFailed[] = "Archive save failed. Results remain in memory.\nStep: ";
inline const char kSaveAllFolderTail[] = "_2026-09-17_213015UTC_dur10.24s_";

inline bool LockIsFree(const std::string& path) {
    platform::LockFile probe(platform::LockFile::OnRelease::KeepFile);
    int error = 0;
    return probe.Acquire(path, error);
}

// The recording and the RFI settings of the BUILD: by default 64 channels x 10240 spectra of 1 ms
// (2.6 MB), mitigation off.
struct TBuildChoice {
    bool Mitigation = false;
    int RfiBlockIndex = 2; // "2" s, the box's default
    int Channels = 64;
    int Spectra = 10240;
    double TsampSeconds = 0.001;
};

class SaveAllWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        platform::SetRegionalLocaleForTesting(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override {
        SetSaveAllGrabForTesting({});
        platform::ResetRegionalLocaleForTesting();
        MainWindowTest::TearDown();
    }

    // A float32 recording of the chosen shape with a pulse every 0.714 s, started 2026-09-17 21:30:15
    // UTC; `withSidecar` adds this program's JSON sidecar beside it.
    std::string WriteRecording(const std::string& source, bool withSidecar, const TBuildChoice& choice) {
        TFilterbankMetadata metadata;
        metadata.SourceName = source;
        metadata.CenterFrequencyHz = 1420000000;
        metadata.SampleRateHz = 2000000;
        metadata.ChannelCount = choice.Channels;
        metadata.TsampSeconds = choice.TsampSeconds;
        platform::BrokenDownTime start;
        start.year = 2026, start.month = 9, start.day = 17, start.hour = 21, start.minute = 30,
        start.second = 15;
        metadata.StartTime = SystemTimeToDateValue(start);
        const std::string path = files.File("b0329.fil");
        TFilterbankWriter writer;
        EXPECT_TRUE(writer.Open(path, metadata)) << writer.LastError();
        std::vector<float> spectrum(choice.Channels);
        std::uint64_t state = 7;
        for (int s = 0; s < choice.Spectra; ++s) {
            const bool pulse = std::fmod(s * choice.TsampSeconds, 0.7145197) < 0.01;
            for (int c = 0; c < choice.Channels; ++c) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                spectrum[c] = static_cast<float>((state >> 40) * (1.0 / 16777216.0)) + (pulse ? 2.0f : 0.0f);
            }
            EXPECT_TRUE(writer.WriteSpectrum(spectrum));
        }
        EXPECT_TRUE(writer.Close()) << writer.LastError();
        if (withSidecar)
            WriteFileBytes(files.File("b0329.json"),
                           "{\n  \"schema_version\": 1,\n  \"application\": {\n    \"name\": \"Tessoral\",\n"
                           "    \"version\": \"1.0.0\"\n  }\n}\n");
        return path;
    }

    // Steps 1 to 3 through the page's buttons.
    TForm1& Analysed(const std::string& source = "J0332+5434", bool withSidecar = false,
                     const std::string& typedName = "", const TBuildChoice& choice = {}) {
        input = givenRecording.empty() ? WriteRecording(source, withSidecar, choice) : givenRecording;
        TForm1& form = StartWithCatalogue();
        form.resize(1280, 900);
        form.show();
        OpenAndBuild(form, typedName, choice);
        return form;
    }

    // Steps 1 to 3 again on the open window: the input opened anew starts a new Analysis that knows
    // no folder of an earlier save.
    void OpenAndBuild(TForm1& form, const std::string& typedName = "", const TBuildChoice& choice = {}) {
        Dialogs().ExpectOpenFile(input);
        QTest::mouseClick(form.btnOpenFil, Qt::LeftButton);
        if (!typedName.empty())
            form.edPulsarName->setText(QString::fromStdString(typedName));
        QTest::mouseClick(form.btnGetATNF, Qt::LeftButton);
        form.chkRfiMitigation->setChecked(choice.Mitigation);
        form.cbRfiBlock->setCurrentIndex(choice.RfiBlockIndex);
        Dialogs().ExpectMessage(platform::DialogResult::Ok, "Confirm RFI settings");
        QTest::mouseClick(form.btnBuildTimeSeries, Qt::LeftButton);
        EXPECT_TRUE(form.Controller->SeriesBuilt);
        EXPECT_TRUE(ArchiveState.HasAnalysis);
        EXPECT_EQ(Dialogs().Pending(), 0u);
        Dialogs().Reset();
    }

    // Clicks "Save all results" and answers the one box that follows; returns its text.
    std::string ClickSaveAll(TForm1& form) {
        Dialogs().Reset();
        Dialogs().ExpectMessage(platform::DialogResult::Ok);
        QTest::mouseClick(form.btnExportAll, Qt::LeftButton);
        EXPECT_EQ(Dialogs().Shown().size(), 1u);
        return Dialogs().Shown().empty() ? std::string() : Dialogs().Shown().back().request.text;
    }

    std::string Observation(const std::string& source, const std::string& origin) const {
        return program.File(source + kSaveAllFolderTail + origin);
    }

    // What the end sequence must give back after any save.
    struct Screen {
        QString dm, period, bins, pulsar;
        int block, threshold;
        bool mitigation;
        QWidget* mainPage;
        QWidget* analysisPage;
        int validationPlotKind;
        bool operator==(const Screen&) const = default;
    };
    Screen ScreenOf(TForm1& form) const {
        return {form.edDM->text(),
                form.edPeriodMs->text(),
                form.edProfileBins->text(),
                form.edPulsarName->text(),
                form.cbRfiBlock->currentIndex(),
                form.cbRfiThreshold->currentIndex(),
                form.chkRfiMitigation->isChecked(),
                form.PageControlMain->currentWidget(),
                form.pcMiniPrestoAnalysis->currentWidget(),
                form.Controller->ValidationPlotKind()};
    }
    void ExpectFrameClosed(TForm1& form) {
        EXPECT_FALSE(ArchiveState.Saving);
        EXPECT_TRUE(form.isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // A lock file that was never created is held by nobody; the probe must not create one.
        const std::string lock = JoinPath(ArchiveState.ObservationFolder, kArchiveLockFile);
        if (!ArchiveState.ObservationFolder.empty() && std::filesystem::exists(lock)) {
            EXPECT_TRUE(LockIsFree(lock));
        }
    }

    TempFolder files;
    std::string input;
    // A recording another process of this test wrote (a child saver opens its parent's), or empty.
    std::string givenRecording;
};

} // namespace tessoral_test

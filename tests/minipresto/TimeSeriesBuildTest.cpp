// The controller's Build Time Series pass and normalisation on plain controls: what the page shows
// on success and on each kind of failure, the state a build starts from, the inputs held still while
// the pass lets window messages run.
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"
#include "minipresto/SigprocReader.h"

#include "platform/Memory.h"
#include "tests/minipresto/DedispersionFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tessoral_test;

namespace {

// Status the page shows once a failed build had already begun reading; the failure cases expect it
// only when readStarted is set.
const char kFailedStatus[] = "Dedispersed time-series build failed";

// Plain controls that record, at every message pump, which analysis inputs were enabled.
class RecordingPage : public TMPPlainPageControls {
public:
    // After each pump, this notes every analysis input that is still enabled, so a build that
    // keeps them disabled leaves the list empty.
    void ProcessMessages() override {
        TMPPlainPageControls::ProcessMessages();
        for (const char* name : {"edPulsarName", "edDM", "edPeriodMs", "chkRfiMitigation", "cbRfiBlock"})
            if ((*this)[name].Enabled())
                enabledDuringPumps.push_back(name);
    }
    // Names in pump order; a name is listed again at each pump where it was enabled.
    std::vector<std::string> enabledDuringPumps;
};

struct BuildFixture {
    BuildFixture() {
        // The raw pointer is taken before ownership moves into the controller, and it stays valid
        // for as long as the controller lives.
        auto owned = std::make_unique<RecordingPage>();
        page = owned.get();
        controller = std::make_unique<TMiniPrestoController>(std::move(owned));
    }

    // Opens the file the way Step 1 leaves it and builds at the DM.
    bool Build(const std::string& path, double dm, bool rfi = false) {
        std::string openError;
        // A failed open is only an EXPECT, so the build still runs and its own error is reported
        // as well.
        EXPECT_TRUE(TMiniPrestoController::ReadSigprocHeader(path, controller->Header, controller->HeaderSize,
                                                             controller->FileSize, openError))
            << openError;
        // The header and sizes passed in are the controller's own fields, set by the read just
        // above, as Step 1 leaves them.
        return controller->BuildDedispersedTimeSeries(path, controller->Header, controller->HeaderSize,
                                                      controller->FileSize, dm, rfi, stats, info, error);
    }
    TMPPlainControl& operator[](const std::string& name) { return (*page)[name]; }

    RecordingPage* page = nullptr;
    std::unique_ptr<TMiniPrestoController> controller;
    TMPTimeSeriesStats stats;
    TMPDedispersionInfo info;
    std::string error;
};

const std::string kTutorial = std::string(TESSORAL_TEST_DATA) + "/filterbank/tutorial.fil";

TEST(TimeSeriesBuild, TutorialFileBuildsTheNormalisedSeries) {
    BuildFixture f;
    ASSERT_TRUE(f.Build(kTutorial, 30.0)) << f.error;
    const TMiniPrestoController& c = *f.controller;
    EXPECT_TRUE(c.SeriesBuilt);
    // 17 fewer than the file's 187520 spectra. The failure cases below show that output samples
    // are the spectra left after InitialSpectraDiscarded.
    EXPECT_EQ(c.RawSeries.size(), 187503u);
    EXPECT_EQ(c.ValidMask.size(), 187503u);
    EXPECT_EQ(c.NormalizedSeries.size(), 187503u);
    // 31250 samples at 0.00032 s each is 10 s per normalisation block.
    EXPECT_EQ(c.NormBlockSamples, 31250);
    // The tolerance is one part in ten thousand of the expected value.
    EXPECT_NEAR(c.RawMean, 1.63639, 1.63639e-4);
    EXPECT_NEAR(c.RawStdDev, 0.05117, 0.05117e-4);
    EXPECT_NEAR(c.NormMean, 0.0, 1e-6);
    EXPECT_NEAR(c.NormSigma, 1.0, 1e-6);
    EXPECT_EQ(f.info.OutputSamples, 187503);
    EXPECT_EQ(f.stats.Samples, 187503);
    EXPECT_EQ(f["pbMiniPrestoProgress"].Position(), 1000);
    EXPECT_EQ(f["lblProgress"].Text(), "Dedispersed time series complete - search ready");
    EXPECT_GT(f["PaintBoxTimeSeries"].invalidations, 0);
    EXPECT_FALSE(c.RfiAvailable);
    // Inputs were disabled at every pump and are given back.
    EXPECT_GE(f.page->processMessagesCalls, 2);
    EXPECT_TRUE(f.page->enabledDuringPumps.empty());
    for (const char* name : {"edPulsarName", "edDM", "edPeriodMs", "chkRfiMitigation", "cbRfiBlock"})
        EXPECT_TRUE(f[name].Enabled()) << name;
}

// A second build of the file writes into the memory of the first instead of faulting in fresh pages.
TEST(TimeSeriesBuild, RebuildKeepsTheSeriesMemory) {
    BuildFixture f;
    ASSERT_TRUE(f.Build(kTutorial, 30.0)) << f.error;
    const TMiniPrestoController& c = *f.controller;
    // The values are copied, because the rebuild writes into these same buffers.
    const std::vector<float> firstSeries = c.NormalizedSeries;
    // Only the addresses are kept, and they are compared after the rebuild without being read.
    const float* raw = c.RawSeries.data();
    const std::uint8_t* mask = c.ValidMask.data();
    const float* normalized = c.NormalizedSeries.data();
    ASSERT_TRUE(f.Build(kTutorial, 30.0)) << f.error;
    // Equal data pointers mean each vector reused its buffer instead of reallocating.
    EXPECT_EQ(c.RawSeries.data(), raw);
    EXPECT_EQ(c.ValidMask.data(), mask);
    EXPECT_EQ(c.NormalizedSeries.data(), normalized);
    EXPECT_EQ(c.NormalizedSeries, firstSeries);
}

// The state is seeded as if a fold and search had run, to show that a build clears it even when it
// then fails its first input check.
TEST(TimeSeriesBuild, BuildStartsFromNothing) {
    BuildFixture f;
    TMiniPrestoController& c = *f.controller;
    c.RawSeries = {1, 2, 3};
    c.NormalizedSeries = {1, 2, 3};
    c.Profile = {1.0};
    c.FinePeriods = {1.0};
    c.Folded = c.Searched = c.SeriesBuilt = true;
    c.BestPeriodMs = 250.0;
    c.SearchCentreMs = 250.0;
    EXPECT_FALSE(f.Build(kTutorial, -1.0));
    EXPECT_EQ(f.error, "Dispersion measure cannot be negative.");
    EXPECT_TRUE(c.RawSeries.empty());
    EXPECT_TRUE(c.NormalizedSeries.empty());
    EXPECT_TRUE(c.Profile.empty());
    EXPECT_TRUE(c.FinePeriods.empty());
    EXPECT_FALSE(c.Folded || c.Searched || c.SeriesBuilt);
    EXPECT_EQ(c.BestPeriodMs, 0.0);
    EXPECT_EQ(c.SearchCentreMs, 0.0);
}

TEST(TimeSeriesBuild, FailuresAndWhatThePageShows) {
    struct Case {
        const char* name;
        std::int32_t nbits;
        std::int64_t spectra;   // 0: one more than the delay
        std::int64_t keepBytes; // > 0: the file is cut to this many data bytes after it was opened
        int allocationFault;    // >= 0: the allocation to fail
        const char* error;
        bool readStarted; // the page then shows the failure
    };
    const Case cases[] = {
        {"one sample", 32, 0, 0, -1,
         "Local normalization failed: No usable variance remains after excluding masked or constant blocks.",
         true},
        {"8-bit", 8, 2000, 0, -1,
         "MiniPresto processing currently supports 32-bit float and packed unsigned 2-bit filterbank data.",
         false},
        {"file cut after opening", 32, 3000, 2000 * 16 * 4, -1, "Stream read error", true},
        {"no memory for the ring", 32, 3000, 0, 0,
         "Not enough memory to build the time series: the history ring needs ", false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        TMPSigprocHeader header = FilterbankGeometry(c.nbits, 16, 0.000256, 430.0, -0.5);
        std::int64_t spectra = c.spectra;
        // A count of 0 asks for exactly one output sample. The delays are worked out at DM 4 and
        // 16 channels, as the build will use them, so InitialSpectraDiscarded + 1 spectra leave
        // one sample, which has no variance.
        if (spectra == 0) {
            DedispersionDelays delays;
            std::string ignored;
            ComputeDedispersionDelays(header.fch1, header.foff, 16, header.tsamp, 4.0, 1 << 20, delays,
                                      ignored);
            spectra = delays.InitialSpectraDiscarded + 1;
        }
        std::vector<float> values = NoiseSpectra(spectra, 16, 3, false);
        // A quarter of the floats gives the same bytes as 2000 spectra of 16 one-byte samples:
        // 32000 values become 8000 floats, or 32000 bytes.
        if (c.nbits == 8)
            values.resize(values.size() / 4);
        const std::string path = folder.File("case.fil");
        // The writer stores floats, so the file says 32 bits; the controller's header is then set
        // to the case's nbits after opening.
        header.nbits = c.nbits == 8 ? 32 : c.nbits;
        const std::int64_t headerSize = WriteFilterbank(path, header, values);

        BuildFixture f;
        std::string openError;
        ASSERT_TRUE(TMiniPrestoController::ReadSigprocHeader(
            path, f.controller->Header, f.controller->HeaderSize, f.controller->FileSize, openError));
        f.controller->Header.nbits = c.nbits;
        if (c.keepBytes > 0) {
            // 2000 * 16 * 4 = 128000 bytes keeps 2000 of the 3000 float spectra, while FileSize
            // still holds the size read at open.
            ASSERT_EQ(truncate(path.c_str(), headerSize + c.keepBytes), 0);
        }
        if (c.allocationFault >= 0)
            platform::InjectAllocationFault(c.allocationFault);
        // Sentinel values: they stay as set when the build fails before reading starts, and are
        // replaced when it fails after.
        f["pbMiniPrestoProgress"].SetPosition(123);
        f["lblProgress"].SetText("before");
        TMiniPrestoController& controller = *f.controller;
        EXPECT_FALSE(controller.BuildDedispersedTimeSeries(path, controller.Header, controller.HeaderSize,
                                                           controller.FileSize, 4.0, false, f.stats, f.info,
                                                           f.error))
            << c.name;
        // Faults are cleared straight after the call, so the checks below allocate normally.
        platform::ClearAllocationFaults();
        // rfind with position 0 is a starts-with test; the ring message goes on with a figure, so
        // only its opening is compared.
        EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << c.name << ": " << f.error;
        EXPECT_FALSE(controller.SeriesBuilt) << c.name;
        EXPECT_TRUE(controller.RawSeries.empty()) << c.name;
        EXPECT_TRUE(controller.ValidMask.empty()) << c.name;
        EXPECT_TRUE(controller.NormalizedSeries.empty()) << c.name;
        EXPECT_EQ(f["pbMiniPrestoProgress"].Position(), c.readStarted ? 0 : 123) << c.name;
        EXPECT_EQ(f["lblProgress"].Text(), c.readStarted ? kFailedStatus : "before") << c.name;
        // Whichever way the build failed, the inputs it disabled are enabled again.
        for (const char* name : {"edPulsarName", "edDM", "chkRfiMitigation"})
            EXPECT_TRUE(f[name].Enabled()) << c.name << " " << name;
    }
}

// Channels that all sit at one frequency (foff 0, no foff keyword at all, or a spacing too small to
// change fch1 in double) leave nothing to dedisperse: a file of several channels is refused at Build, at
// any DM, with or without RFI mitigation; a file of one channel has no axis to lack and builds.
TEST(TimeSeriesBuild, ChannelsAtOneFrequencyAreRefused) {
    struct Case {
        const char* name;
        std::int32_t nchans;
        double fch1;
        bool foffWritten;
        double foff;
        double dm;
        bool rfi;
        bool builds;
    };
    const Case cases[] = {
        {"16 channels, foff 0, DM 30", 16, 430.0, true, 0.0, 30.0, false, false},
        {"16 channels, foff 0, DM 0", 16, 430.0, true, 0.0, 0.0, false, false},
        {"16 channels without foff", 16, 430.0, false, 0.0, 30.0, false, false},
        {"16 channels without foff, RFI mitigation", 16, 430.0, false, 0.0, 30.0, true, false},
        {"one channel, foff 0", 1, 430.0, true, 0.0, 30.0, false, true},
        {"one channel without foff", 1, 430.0, false, 0.0, 30.0, false, true},
        // 1e300 - 15 is 1e300 again, and so is 430 - 15e-300 430.
        {"fch1 1e300 MHz", 16, 1e300, true, -1.0, 30.0, false, false},
        {"foff -1e-300 MHz", 16, 430.0, true, -1e-300, 30.0, false, false},
        {"foff -1e-300 MHz, RFI mitigation", 16, 430.0, true, -1e-300, 30.0, true, false},
    };
    constexpr std::int64_t kSpectra = 60000; // 15 s at 256 us
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("case.fil");
        const std::vector<float> values = NoiseSpectra(kSpectra, c.nchans, 5, false);
        SigprocBytes bytes;
        // The header is written by hand so that foff can be left out altogether.
        bytes.Token("HEADER_START")
            .Int("nbits", 32)
            .Int("nchans", c.nchans)
            .Int("nifs", 1)
            .Double("tsamp", 0.000256)
            .Double("fch1", c.fch1);
        if (c.foffWritten)
            bytes.Double("foff", c.foff);
        bytes.Token("HEADER_END").Raw(values.data(), values.size() * sizeof(float));
        WriteFileBytes(path, bytes.Str());

        BuildFixture f;
        EXPECT_EQ(f.Build(path, c.dm, c.rfi), c.builds) << f.error;
        EXPECT_EQ(f.controller->SeriesBuilt, c.builds);
        if (c.builds) {
            // With one channel nothing is discarded, and every one of the 60000 spectra gives a
            // sample.
            EXPECT_EQ(f.controller->RawSeries.size(), static_cast<std::size_t>(kSpectra));
            continue;
        }
        EXPECT_EQ(f.error, "Invalid channel frequencies for dedispersion.");
        EXPECT_TRUE(f.controller->RawSeries.empty());
    }
}

// Checks each refusal in turn (empty series, bad tsamp, bad block length), then a good pass and a
// constant series.
TEST(TimeSeriesBuild, NormalizationRefusals) {
    BuildFixture f;
    TMiniPrestoController& c = *f.controller;
    std::string error;
    EXPECT_FALSE(c.NormalizeTimeSeries(10.0, error));
    EXPECT_EQ(error, "The raw time series is empty.");
    c.RawSeries = {1, 2, 3, 4};
    c.ValidMask = {1, 1, 1, 1};
    c.Header.tsamp = 0.0;
    EXPECT_FALSE(c.NormalizeTimeSeries(10.0, error));
    EXPECT_EQ(error, "Invalid SIGPROC tsamp.");
    c.Header.tsamp = 1.0;
    EXPECT_FALSE(c.NormalizeTimeSeries(0.0, error));
    EXPECT_EQ(error, "Normalization block duration must be positive.");
    // A 2 s block at tsamp 1 s holds 2 samples. The blocks {1,2} and {3,4} have means 1.5 and 3.5
    // and a deviation of 0.5, so (1 - 1.5) / 0.5 = -1 and the series becomes -1, 1, -1, 1.
    EXPECT_TRUE(c.NormalizeTimeSeries(2.0, error)) << error;
    EXPECT_EQ(c.NormBlockSamples, 2);
    EXPECT_EQ(c.NormalizedSeries, (std::vector<float>{-1, 1, -1, 1}));
    EXPECT_EQ(c.NormMean, 0.0);
    EXPECT_EQ(c.NormSigma, 1.0);
    c.RawSeries = {1, 1, 1, 1};
    // Every block of the constant series has zero variance, so all are excluded and the mask is
    // cleared.
    EXPECT_FALSE(c.NormalizeTimeSeries(2.0, error));
    EXPECT_EQ(error, "No usable variance remains after excluding masked or constant blocks.");
    EXPECT_TRUE(c.NormalizedSeries.empty());
    // The block length is still set after the refusal.
    EXPECT_EQ(c.NormBlockSamples, 2);
    EXPECT_EQ(c.ValidMask, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

} // namespace

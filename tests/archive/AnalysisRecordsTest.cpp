/*
 * Tests how archive records are built and read. The RFI preset table is checked, including its
 * refusals. Settings text is built from form inputs under a German locale, then run-settings
 * snapshots are merged per run kind. A filterbank's origin is judged from its JSON sidecar, the
 * Analysis index CSV is written from the folders on disk, and the controller fills a name/value
 * list. The tests share only DefaultInputs and Value. Each test that switches the regional locale
 * resets it right after the call under test, so later tests format numbers normally.
 */
#include "archive/AnalysisRecords.h"
#include "archive/ArchiveFiles.h"
#include "archive/ArchiveText.h"
#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"
#include "minipresto/RfiPreset.h"
#include "platform/RegionalSettings.h"
#include "receiver/Jsonsidecar.h"
#include "tests/archive/ExpectArchiveError.h"
#include "tests/support/TempFolder.h"

#include <QLocale>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tessoral_test::ExpectError;
using tessoral_test::ReadFileBytes;
using tessoral_test::TempFolder;
using tessoral_test::WriteFileBytes;

namespace {

// The form defaults: block 2 s, Standard, and the hidden boxes at 20 %, 40 % and 8.
TAnalysisSettingsInputs DefaultInputs() {
    TAnalysisSettingsInputs in;
    in.AtnfCatalogueVersion = "2.6.1";
    in.Pulsar = "J0332+5434";
    in.DM = "26.7641";
    in.NominalPeriodMs = "714.519699726";
    in.SearchHalfRangeMs = "0.214";
    in.ProfileBins = "128";
    in.Strength = "Standard";
    // These five indices are the first index set accepted in RfiPreset.TableAndRefusals, so a
    // build from these inputs emits block_threshold 6 along with the other preset values asserted
    // there.
    in.BlockIndex = 2;
    in.StrengthIndex = 1;
    in.OccupancyIndex = 1;
    in.BroadbandIndex = 2;
    in.NarrowbandIndex = 2;
    return in;
}

// Parses the whole text again on every call, which is fine for the few lookups each test makes.
std::string Value(const std::string& text, const std::string& name) {
    return NameValueList(text).Value(name);
}

} // namespace

// The first call uses the same index set as DefaultInputs. The second shows that every column's
// values come from the table, with block index 4 giving 10 s.
TEST(RfiPreset, TableAndRefusals) {
    TMPRfiSettings settings;
    ASSERT_TRUE(ResolveRfiPreset(settings, 2, 1, 1, 2, 2));
    EXPECT_EQ(settings.block_seconds, 2.0);
    EXPECT_EQ(settings.block_threshold, 6.0);
    EXPECT_EQ(settings.permanent_occupancy, 0.20);
    EXPECT_EQ(settings.broadband_fraction, 0.4);
    EXPECT_EQ(settings.persistent_threshold, 8.0);
    ASSERT_TRUE(ResolveRfiPreset(settings, 4, 2, 0, 5, 4));
    EXPECT_EQ(settings.block_seconds, 10.0);
    EXPECT_EQ(settings.block_threshold, 4.0);
    EXPECT_EQ(settings.permanent_occupancy, 0.10);
    EXPECT_EQ(settings.broadband_fraction, 0.8);
    EXPECT_EQ(settings.persistent_threshold, 6.0);
    // Each refused row changes a single index to just past an edge the accepted calls mark: block
    // 5 or -1, strength 3, occupancy 5, broadband 6, narrowband 5 or -1.
    const int refused[][5] = {{5, 1, 1, 2, 2}, {-1, 1, 1, 2, 2}, {2, 3, 1, 2, 2}, {2, 1, 5, 2, 2},
                              {2, 1, 1, 6, 2}, {2, 1, 1, 2, 5},  {2, 1, 1, 2, -1}};
    for (const auto& r : refused) {
        TMPRfiSettings untouched;
        // A sentinel value: a refused call must return false without writing any field, so a
        // partly filled preset can never leak out.
        untouched.block_seconds = 99.0;
        EXPECT_FALSE(ResolveRfiPreset(untouched, r[0], r[1], r[2], r[3], r[4]));
        EXPECT_EQ(untouched.block_seconds, 99.0);
    }
}

TEST(AnalysisRecords, SettingsTextKeysInOrderWithoutEmptyValues) {
    TempFolder folder;
    // Under this locale, doubles are written with a decimal comma, so 52.5 becomes "52,5" and 0.20
    // becomes "0,2". Integers such as altitude 80 and block_seconds 2 show no separator.
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    TAnalysisSettingsInputs in = DefaultInputs();
    in.Pulsar = "";                                // no pulsar line at all
    in.InputPath = folder.File("missing.fil");     // no input_stamp line
    in.TimingDetails = "P0 at PEPOCH\r\nBary 1.5"; // one line, blanks for the breaks
    in.ObservatorySaved = true;
    in.LatitudeDeg = 52.5;
    in.LongitudeEastDeg = -0.125;
    in.AltitudeM = 80;
    in.Mitigation = true;
    // The controls with empty values (edFileName, edPulsarName) must vanish. The rest come out as
    // control.<name> in the given order, after all the RFI keys.
    in.Controls = {{"edFileName", ""},  {"edPulsarName", ""},         {"edDM", "26.7641"},
                   {"cbRfiBlock", "2"}, {"chkRfiMitigation", "true"}, {"chkSmoothProfilePlot", "false"}};
    // The expected text shows the key order: version first, then catalogue and timing keys,
    // position, mitigation and RFI values, and controls last. Pulsar is absent because it is
    // empty, and input_stamp is absent because the input file does not exist.
    const std::string text = BuildAnalysisSettingsText(in);
    // Reset before the expectation, so the comparison itself and any later tests run under the
    // normal locale.
    platform::ResetRegionalLocaleForTesting();
    EXPECT_EQ(text, "version=1.0.0\r\n"
                    "atnf_catalogue_version=2.6.1\r\n"
                    "DM=26.7641\r\n"
                    "nominal_period_ms=714.519699726\r\n"
                    "search_half_range_ms=0.214\r\n"
                    "profile_bins=128\r\n"
                    "timing_details=P0 at PEPOCH  Bary 1.5\r\n"
                    "latitude_deg=52,5\r\n"
                    "longitude_east_deg=-0,125\r\n"
                    "altitude_m=80\r\n"
                    "mitigation=on\r\n"
                    "block_seconds=2\r\n"
                    "strength=Standard\r\n"
                    "block_index=2\r\n"
                    "strength_index=1\r\n"
                    "block_threshold=6\r\n"
                    "permanent_occupancy=0,2\r\n"
                    "broadband_fraction=0,4\r\n"
                    "persistent_threshold=8\r\n"
                    "control.edDM=26.7641\r\n"
                    "control.cbRfiBlock=2\r\n"
                    "control.chkRfiMitigation=true\r\n"
                    "control.chkSmoothProfilePlot=false\r\n");

    // An existing input file gives its identity stamp; no observatory gives no position keys.
    WriteFileBytes(folder.File("run.fil"), "x");
    in = DefaultInputs();
    in.InputPath = folder.File("run.fil");
    const std::string withInput = BuildAnalysisSettingsText(in);
    // The stamp must equal FileIdentityStamp for the same path, so the builder writes that
    // function's result unchanged.
    EXPECT_EQ(Value(withInput, "input_stamp"), FileIdentityStamp(folder.File("run.fil")));
    EXPECT_EQ(Value(withInput, "mitigation"), "off");
    // DefaultInputs leaves ObservatorySaved false, which is why no position keys appear.
    EXPECT_FALSE(NameValueList(withInput).Has("latitude_deg"));

    // Mitigation is off here, yet the out-of-range broadband index still throws. The preset is
    // resolved on every build, not only when mitigation is on.
    in.BroadbandIndex = 6;
    EXPECT_EQ(ExpectError([&] { BuildAnalysisSettingsText(in); }), "Invalid RFI settings.");
}

// MergeRunSettings(previous, shown, applied, kind) writes each key of the shown text under the
// prefix "kind.". An applied Build value replaces the shown value of the same key, so Fold.DM is
// 26.7641, not 30. control.* keys keep the shown values, so Fold.control.edDM is 30.
TEST(AnalysisRecords, RunSettingsSnapshotsTakeTheAppliedBuildKeys) {
    const std::string applied = "DM=26.7641\r\nmitigation=on\r\nblock_seconds=5\r\nstrength=Strong\r\n"
                                "block_threshold=4\r\npermanent_occupancy=0.1\r\nbroadband_fraction=0.4\r\n"
                                "persistent_threshold=6\r\nblock_index=3\r\nstrength_index=2\r\n";
    // What the controls show now: another DM and another strength, not yet built.
    const std::string shownA =
        "version=1.0.0\r\nDM=30\r\nmitigation=off\r\nstrength=Gentle\r\nprofile_bins=64\r\n"
        "control.edDM=30\r\n";
    // An empty first argument means no earlier run settings exist, so everything written comes
    // from this Fold.
    std::string run = MergeRunSettings("", shownA, applied, "Fold");
    NameValueList fold(run);
    EXPECT_EQ(fold.Value("Fold.DM"), "26.7641");
    EXPECT_EQ(fold.Value("Fold.strength"), "Strong");
    EXPECT_EQ(fold.Value("Fold.mitigation"), "on");
    EXPECT_EQ(fold.Value("Fold.control.edDM"), "30");
    EXPECT_EQ(fold.Value("DM"), "26.7641"); // Fold also enters unprefixed
    EXPECT_EQ(fold.Value("profile_bins"), "64");
    EXPECT_EQ(fold.Value("Fold.RFI_note"), "RFI/DM above are applied Build settings; control.* records the "
                                           "displayed controls, which may contain pending edits.");

    // A calibration adds its own keys only; a later Search replaces the unprefixed values.
    const std::string shownB = "version=1.0.0\r\nDM=30\r\nprofile_bins=256\r\ncontrol.edDM=31\r\n";
    // A NoiseCalibration adds only NoiseCalibration.* keys. The unprefixed profile_bins stays at
    // Fold's 64 rather than the shown 256.
    run = MergeRunSettings(run, shownB, applied, "NoiseCalibration");
    EXPECT_EQ(Value(run, "profile_bins"), "64");
    EXPECT_EQ(Value(run, "NoiseCalibration.profile_bins"), "256");
    // Search writes unprefixed keys as Fold does: profile_bins goes from 64 to 256 and
    // control.edDM to 31, while every Fold.* value stays.
    run = MergeRunSettings(run, shownB, applied, "Search");
    EXPECT_EQ(Value(run, "profile_bins"), "256");
    EXPECT_EQ(Value(run, "Fold.profile_bins"), "64");
    EXPECT_EQ(Value(run, "control.edDM"), "31");

    // A second Fold replaces every Fold value in place; a key the applied settings lack is removed.
    run = MergeRunSettings(run, shownB, "DM=27\r\n", "Fold");
    EXPECT_EQ(Value(run, "Fold.DM"), "27");
    EXPECT_EQ(Value(run, "Fold.profile_bins"), "256");
    EXPECT_EQ(Value(run, "Fold.strength"), "Strong"); // kept from the first Fold: a removal adds nothing
    // Proves Fold.strength cannot have come from shownB, so it must be the value left from the
    // first Fold.
    EXPECT_FALSE(NameValueList(shownB).Has("strength"));
    // The replaced Fold keys keep their places: Fold.version, written first by the first Fold, is
    // still the first line.
    EXPECT_EQ(NameValueList(run).Lines().front().rfind("Fold.version=", 0), 0u);
}

// The sidecar is found beside the filterbank with the same stem and a .json extension. The
// application name matches even with surrounding blanks and a different letter case. A missing
// name, an empty file or a non-regular file (here a FIFO, which must not be read) gives
// "external".
TEST(AnalysisRecords, FilterbankOriginReadsTheSidecar) {
    TempFolder folder;
    const std::string fil = folder.File("obs.fil");
    EXPECT_EQ(FilterbankOrigin(fil), "external"); // no sidecar
    WriteFileBytes(folder.File("obs.json"), BuildJsonSidecarText(TJsonSidecarValues()));
    EXPECT_EQ(FilterbankOrigin(fil), "tessoral");
    WriteFileBytes(folder.File("obs.json"), "{\n\"application\": {\n\"name\": \" TESSORAL \"\n}\n}\n");
    EXPECT_EQ(FilterbankOrigin(fil), "tessoral");
    WriteFileBytes(folder.File("obs.json"), "{\n\"application\": {\n\"version\": \"1.0.0\"\n}\n}\n");
    EXPECT_EQ(FilterbankOrigin(fil), "external");
    WriteFileBytes(folder.File("obs.json"), "");
    EXPECT_EQ(FilterbankOrigin(fil), "external");
    std::filesystem::remove(folder.File("obs.json"));
    ASSERT_EQ(::mkfifo(folder.File("obs.json").c_str(), 0600), 0);
    EXPECT_EQ(FilterbankOrigin(fil), "external");
}

// Rows are listed in folder-name order. Every field is quoted except preferred and status. Values
// are copied from Index_Record.txt as text, so "3,25" keeps its comma. The comment keeps its CR LF
// inside quotes, with its quotes doubled.
TEST(AnalysisRecords, AnalysisIndexGolden) {
    TempFolder observation;
    TempFolder outside;
    const std::string obs = observation.Path();
    auto analysis = [&](const std::string& name) { return obs + "/" + name; };
    ForceDirectory(analysis("Analysis_001_mitigation_off"));
    WriteFileBytes(analysis("Analysis_001_mitigation_off/Index_Record.txt"),
                   "mitigation=off\r\nbest_period_ms=714.5197\r\nSNR=12.5\r\nrfi_masked_percent=0\r\n");
    WriteFileBytes(analysis("Analysis_001_mitigation_off/Saved_Files.txt"), "Data/Detection.csv\r\n");
    ForceDirectory(analysis("Analysis_001_mitigation_off/Data"));
    WriteFileBytes(analysis("Analysis_001_mitigation_off/Data/Detection.csv"), "detection");
    WriteFileBytes(analysis("Analysis_001_mitigation_off/Comment.txt"), "Clear \"pulse\",\r\nnext night");
    ForceDirectory(analysis("Analysis_002_mitigation_on_2s_Standard"));
    WriteFileBytes(analysis("Analysis_002_mitigation_on_2s_Standard/Index_Record.txt"),
                   "mitigation=on\r\nblock_seconds=2\r\nstrength=Standard\r\nrfi_masked_percent=3,25\r\n");
    WriteFileBytes(analysis("Analysis_002_mitigation_on_2s_Standard/Saved_Files.txt"), "");
    WriteFileBytes(analysis("Analysis_002_mitigation_on_2s_Standard/INCOMPLETE.txt"), "retry");
    // Analysis_003 has no Index_Record.txt, no Saved_Files.txt and no comment, so every field of
    // its row is empty and its status is Incomplete.
    ForceDirectory(analysis("Analysis_003"));
    // Neither this link nor the plain file below gets a row, as the expected text shows.
    ASSERT_EQ(::symlink(outside.Path().c_str(), analysis("Analysis_x").c_str()), 0);
    WriteFileBytes(analysis("Analysis_notes.txt"), "a file, not a folder");
    // Preferred names the first folder in another letter case: no folder is preferred.
    WriteFileBytes(obs + "/Preferred.txt", "analysis_001_mitigation_off\r\n");
    WriteAnalysisIndex(obs);
    const std::string header = "analysis,mitigation,block_seconds,strength,masked_percent,best_period_ms,SNR,"
                               "preferred,status,comment\r\n";
    const std::string rows2and3 = "\"Analysis_002_mitigation_on_2s_Standard\",\"on\",\"2\",\"Standard\",\"3,"
                                  "25\",\"\",\"\",no,Incomplete,\"\"\r\n"
                                  "\"Analysis_003\",\"\",\"\",\"\",\"\",\"\",\"\",no,Incomplete,\"\"\r\n";
    EXPECT_EQ(ReadFileBytes(obs + "/Analysis_Index.csv"),
              header +
                  "\"Analysis_001_mitigation_off\",\"off\",\"\",\"\",\"0\",\"714.5197\",\"12.5\",no,Saved,"
                  "\"Clear \"\"pulse\"\",\r\nnext night\"\r\n" +
                  rows2and3);

    // Blanks around the preferred name are trimmed, yet the earlier lowercase name matched
    // nothing, so the match is case-sensitive.
    WriteFileBytes(obs + "/Preferred.txt", " Analysis_001_mitigation_off \r\n");
    WriteAnalysisIndex(obs);
    EXPECT_NE(ReadFileBytes(obs + "/Analysis_Index.csv").find("\"12.5\",yes,Saved"), std::string::npos);
    // The index goes through a ".pending" file that must not remain after a successful write.
    EXPECT_FALSE(std::filesystem::exists(obs + "/Analysis_Index.csv.pending"));

    // A save starting in a folder lists it incomplete before its marker exists; a result named in
    // Saved_Files.txt and gone makes it incomplete too.
    WriteAnalysisIndex(obs, "Analysis_001_mitigation_off");
    EXPECT_NE(ReadFileBytes(obs + "/Analysis_Index.csv").find("\"12.5\",yes,Incomplete"), std::string::npos);
    std::filesystem::remove(analysis("Analysis_001_mitigation_off/Data/Detection.csv"));
    WriteAnalysisIndex(obs);
    EXPECT_NE(ReadFileBytes(obs + "/Analysis_Index.csv").find("\"12.5\",yes,Incomplete"), std::string::npos);
    WriteFileBytes(analysis("Analysis_001_mitigation_off/Data/Detection.csv"), "detection");
    // A marker of any kind, even a folder or a link to nothing, makes the Analysis incomplete.
    const std::string marker = analysis("Analysis_001_mitigation_off/INCOMPLETE.txt");
    // A directory and a dangling symlink both count as the marker. Each is removed after its
    // check, so the next pass starts from a whole folder.
    for (const auto& makeMarker :
         {std::function<void()>([&] { std::filesystem::create_directory(marker); }),
          std::function<void()>([&] { ASSERT_EQ(::symlink("gone", marker.c_str()), 0); })}) {
        makeMarker();
        WriteAnalysisIndex(obs);
        EXPECT_NE(ReadFileBytes(obs + "/Analysis_Index.csv").find("\"12.5\",yes,Incomplete"),
                  std::string::npos);
        std::filesystem::remove(marker);
    }
    WriteAnalysisIndex(obs);
    EXPECT_NE(ReadFileBytes(obs + "/Analysis_Index.csv").find("\"12.5\",yes,Saved"), std::string::npos);

    // A record that cannot be read stops the index; the previous one stays as it was.
    const std::string before = ReadFileBytes(obs + "/Analysis_Index.csv");
    // A FIFO where Comment.txt should be makes the writer throw with that path. The check below
    // proves the old index bytes were not replaced.
    ASSERT_EQ(::mkfifo(analysis("Analysis_003/Comment.txt").c_str(), 0600), 0);
    EXPECT_EQ(ExpectError([&] { WriteAnalysisIndex(obs); }),
              "Archive metadata is not a regular file: " + analysis("Analysis_003/Comment.txt"));
    EXPECT_EQ(ReadFileBytes(obs + "/Analysis_Index.csv"), before);
}

TEST(AnalysisRecords, ControllerFillsItsSettingsByName) {
    platform::SetRegionalLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    TMiniPrestoController controller(std::make_unique<TMPPlainPageControls>());
    // The size is beyond 32-bit range and must be written in full, without grouping or a decimal
    // comma.
    controller.FileSize = 5000000000LL;
    controller.Header.tstart = 61000.5;
    controller.Header.tsamp = 0.000512;
    controller.SeriesBuilt = true;
    controller.SeriesCatalogueVersion = "2.6.1";
    controller.LookupCatalogueVersion = "2.7.0";
    controller.BuildInfo.masked_cells = 1;
    controller.BuildInfo.total_cells = 3;
    controller.NormBlockSamples = 4096;
    NameValueList list("time_series_ready=no\r\nother=1\r\n");
    controller.FillAnalysisSettings(list);
    platform::ResetRegionalLocaleForTesting();
    // The existing time_series_ready line is overwritten in place, so it stays first ahead of
    // other=1 and every added key.
    EXPECT_EQ(list.Lines().front(), "time_series_ready=yes"); // replaced where it stood
    EXPECT_EQ(list.Value("atnf_catalogue_version"), "2.6.1");
    // With the series built, the list gets the series' catalogue version, while
    // AtnfVersionOrUnknown returns the lookup's 2.7.0.
    EXPECT_EQ(controller.AtnfVersionOrUnknown(), "2.7.0");
    EXPECT_EQ(list.Value("input_size_bytes"), "5000000000");
    EXPECT_EQ(list.Value("tstart_mjd"), "61000,500000000000");
    // 18 significant digits show the binary value of 0.000512.
    char tsamp[40];
    std::snprintf(tsamp, sizeof tsamp, "%.18g", 0.000512);
    std::string expectedTsamp = tsamp;
    expectedTsamp.replace(expectedTsamp.find('.'), 1, ",");
    EXPECT_EQ(list.Value("tsamp_seconds"), expectedTsamp);
    EXPECT_EQ(list.Value("fold_available"), "no");
    EXPECT_EQ(list.Value("noise_calibration_available"), "no");
    EXPECT_EQ(list.Value("normalization_block_samples"), "4096");
    // 1 masked cell of 3 gives 33.333…, written here with 15 significant digits and a comma.
    EXPECT_EQ(list.Value("rfi_masked_percent"), "33,3333333333333");
    TMiniPrestoController fresh(std::make_unique<TMPPlainPageControls>());
    NameValueList empty;
    fresh.FillAnalysisSettings(empty);
    EXPECT_EQ(empty.Value("atnf_catalogue_version"), "unknown");
    EXPECT_EQ(empty.Value("rfi_masked_percent"), "0");
    // A fresh controller still writes a fixed set of 17 keys: the version falls back to "unknown"
    // and the masked percentage to "0" when there are no cells.
    EXPECT_EQ(empty.Count(), 17u);
}

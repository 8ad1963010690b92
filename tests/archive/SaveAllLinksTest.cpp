// Save all through the real window against links planted in the archive: a folder moved out and linked
// back, or a dangling link, at each folder a save goes through and at Archive.lock, before the first
// save of a window session and between two saves of one. Nothing outside the archive may change, and a
// save that would go through the link is refused whole. Then the recording's sidecar and log given as
// links: read through when they lead to a file beside the recording, refused with the reason otherwise.
#include "tests/archive/ArchivePlaces.h"
#include "tests/archive/SaveAllWindowFixture.h"

#include <QRect>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

const char kSaved[] = "All available results saved:\n";
const char kRefused[] = "initialization\n\nInvalid archive path";
// The part of every observation folder name of the test recording that follows its source name.
const char kObservationStart[] = "_2026-09-17_213015UTC_dur";

enum class TLink { ToOutside, Dangling };
enum class TMoment { BeforeFirstSave, BetweenSaves };

struct TLinkCase {
    TPlace Place;
    TLink Link;
    TMoment Moment;
    // The save's way goes through the link. Before the first save of a session the folder search picks
    // only real folders, and a new Analysis gets a new folder: a link elsewhere is merely passed by, and
    // an observation whose summary folder is a link is not this input's (its Input.sha256 is not read
    // through the link), so the input gets an observation folder of its own.
    bool Refused;
};

// Moves what stands at the place into the outside folder (a staging folder, gone after a save, is made
// there with a staged result in it) and puts a link at the place: to the moved folder or file, or to a
// name outside that nothing holds.
void PlantLink(const std::string& place, TLink link, const std::string& outside) {
    const std::string moved = JoinPath(outside, fs::path(place).filename().string());
    if (fs::exists(fs::symlink_status(place))) {
        fs::rename(place, moved);
    } else {
        fs::create_directories(JoinPath(moved, "Data"));
        WriteFileBytes(JoinPath(moved, "Data/Detection.csv"), "staged elsewhere\r\n");
    }
    const std::string target = link == TLink::ToOutside ? moved : JoinPath(outside, "nothing-here");
    fs::create_symlink(target, place);
}

std::string RealPlaceBelow(const std::string& root, const std::string& path) {
    return (fs::canonical(root) / fs::relative(path, root)).lexically_normal().string();
}

class SaveAllLinks : public SaveAllWindow {
protected:
    void SetUp() override {
        SaveAllWindow::SetUp();
        // A corner of the window: the captures are not what these saves are about.
        SetSaveAllGrabForTesting([](QWidget& window) { return window.grab(QRect(0, 0, 64, 48)); });
    }

    // The archive root without its observation folders (and links in their places), for the next case.
    void ClearObservations() {
        for (const auto& entry : fs::directory_iterator(program.Path()))
            if (entry.path().filename().string().find(kObservationStart) != std::string::npos)
                fs::remove_all(entry.path());
    }

    // A small recording: 64 channels x 4096 spectra of 1 ms.
    const TBuildChoice small{.Spectra = 4096};
};

} // namespace

TEST_F(SaveAllLinks, ALinkAtAnyFolderOfTheSaveChangesNothingOutsideAndOnTheWayRefusesTheWholeSave) {
    const TLinkCase cases[] = {
        {TPlace::ObservationFolder, TLink::ToOutside, TMoment::BeforeFirstSave, false},
        {TPlace::ObservationFolder, TLink::Dangling, TMoment::BeforeFirstSave, false},
        {TPlace::ObservationSummary, TLink::ToOutside, TMoment::BeforeFirstSave, false},
        {TPlace::ObservationSummary, TLink::Dangling, TMoment::BeforeFirstSave, false},
        {TPlace::AnalysisFolder, TLink::ToOutside, TMoment::BeforeFirstSave, false},
        {TPlace::ArchiveLock, TLink::ToOutside, TMoment::BeforeFirstSave, true},
        {TPlace::ArchiveLock, TLink::Dangling, TMoment::BeforeFirstSave, true},
        {TPlace::ObservationFolder, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::ObservationFolder, TLink::Dangling, TMoment::BetweenSaves, true},
        {TPlace::ObservationSummary, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::ObservationSummary, TLink::Dangling, TMoment::BetweenSaves, true},
        {TPlace::AnalysisFolder, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::AnalysisFolder, TLink::Dangling, TMoment::BetweenSaves, true},
        {TPlace::AnalysisData, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::AnalysisData, TLink::Dangling, TMoment::BetweenSaves, true},
        {TPlace::Staging, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::Staging, TLink::Dangling, TMoment::BetweenSaves, true},
        {TPlace::ArchiveLock, TLink::ToOutside, TMoment::BetweenSaves, true},
        {TPlace::ArchiveLock, TLink::Dangling, TMoment::BetweenSaves, true},
    };
    TForm1* window = nullptr;
    for (const TLinkCase& c : cases) {
        SCOPED_TRACE(std::string(PlaceName(c.Place)) +
                     (c.Link == TLink::ToOutside ? ", to outside" : ", dangling") +
                     (c.Moment == TMoment::BeforeFirstSave ? ", before a first save" : ", between saves"));
        ClearObservations();
        if (!window)
            window = &Analysed("J0332+5434", false, "", small);
        else
            OpenAndBuild(*window, "", small);
        TForm1& form = *window;
        const std::string first = ClickSaveAll(form);
        ASSERT_EQ(first, kSaved + ArchiveState.AnalysisFolder);
        const std::string observation = ArchiveState.ObservationFolder;
        const std::string analysis = ArchiveState.AnalysisFolder;
        if (c.Moment == TMoment::BeforeFirstSave)
            OpenAndBuild(form, "", small);
        else
            form.MarkArchiveUnsaved(true); // new results: a full save that rewrites and removes files

        TempFolder outside;
        const std::string place = PlacePath(c.Place, observation, analysis);
        PlantLink(place, c.Link, outside.Path());
        const auto outsideBefore = TreeState(outside.Path(), true, true);
        const auto archiveBefore = TreeState(program.Path(), false, false);

        const std::string box = ClickSaveAll(form);

        EXPECT_EQ(TreeState(outside.Path(), true, true), outsideBefore);
        if (c.Refused) {
            // Where the link stands, the lock file too, and that it is a link.
            EXPECT_EQ(box,
                      kSaveFailed + std::string(kRefused) + ": " + place + " (a link stands in its place).");
            EXPECT_EQ(TreeState(program.Path(), false, false), archiveBefore);
            EXPECT_TRUE(ArchiveState.Unsaved);
            // The refused Analysis is given up with this case's archive, so the next open asks nothing.
            ArchiveState.Unsaved = false;
        } else {
            EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
            EXPECT_NE(ArchiveState.ObservationFolder, place);
            EXPECT_NE(ArchiveState.AnalysisFolder, place);
            EXPECT_EQ(fs::canonical(ArchiveState.AnalysisFolder).string(),
                      RealPlaceBelow(program.Path(), ArchiveState.AnalysisFolder));
        }
        EXPECT_TRUE(fs::is_symlink(place));
        // The frame's lock probe would take the planted lock link for a lock held.
        if (c.Place != TPlace::ArchiveLock)
            ExpectFrameClosed(form);
        EXPECT_FALSE(ArchiveState.Saving);
        EXPECT_TRUE(form.isEnabled());
        if (HasFailure())
            break;
    }
}

TEST_F(SaveAllLinks, ASidecarOrLogLinkedFromBesideTheRecordingIsCopiedAndFromElsewhereRefusedWithItsReason) {
    enum class TWhere { Beside, Elsewhere, Dangling };
    const struct {
        const char* Extension;
        const char* Copy;
        TWhere Where;
    } cases[] = {
        {".json", "Acquisition.json", TWhere::Beside},    {".log", "Acquisition.log", TWhere::Beside},
        {".json", "Acquisition.json", TWhere::Elsewhere}, {".log", "Acquisition.log", TWhere::Elsewhere},
        {".json", "Acquisition.json", TWhere::Dangling},
    };
    const std::string sidecar =
        "{\n  \"schema_version\": 1,\n  \"application\": {\n    \"name\": \"Tessoral\",\n"
        "    \"version\": \"1.0.0\"\n  }\n}\n";
    const std::string log = "12:00:00 Recording started\r\n12:00:10 Recording stopped\r\n";
    const std::string kFolder = "J0332+5434_2026-09-17_213015UTC_dur4.096s_";
    TForm1* window = nullptr;
    for (const auto& c : cases) {
        const bool json = std::string(c.Extension) == ".json";
        SCOPED_TRACE(std::string(c.Extension) + (c.Where == TWhere::Beside      ? " beside"
                                                 : c.Where == TWhere::Elsewhere ? " elsewhere"
                                                                                : " dangling"));
        ClearObservations();
        TempFolder elsewhere;
        if (!window)
            window = &Analysed("J0332+5434", false, "", small);
        for (const char* extension : {".json", ".log"})
            fs::remove(files.File(std::string("b0329") + extension));
        // The record under another name, beside the recording or in another folder, and a link to it
        // under the name that belongs to the recording; a log comes with the program's own sidecar.
        const std::string real = c.Where == TWhere::Elsewhere
                                     ? elsewhere.File(std::string("record") + c.Extension)
                                     : files.File(std::string("b0329.kept") + c.Extension);
        const std::string content = json ? sidecar : log;
        if (c.Where != TWhere::Dangling)
            WriteFileBytes(real, content);
        const std::string linked = files.File(std::string("b0329") + c.Extension);
        fs::create_symlink(c.Where == TWhere::Elsewhere ? fs::path(real) : fs::path(real).filename(), linked);
        if (!json)
            WriteFileBytes(files.File("b0329.json"), sidecar);
        OpenAndBuild(*window, "", small);
        TForm1& form = *window;

        const std::string box = ClickSaveAll(form);
        const std::string copy =
            JoinPath(JoinPath(ArchiveState.ObservationFolder, kObservationSummaryFolder), c.Copy);
        switch (c.Where) {
        case TWhere::Beside:
            EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
            EXPECT_EQ(fs::path(ArchiveState.ObservationFolder).filename().string(), kFolder + "tessoral");
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy)));
            EXPECT_EQ(ReadFileBytes(copy), content);
            break;
        case TWhere::Elsewhere:
            EXPECT_EQ(box, kSaveFailed +
                               std::string("initialization\n\nCannot copy acquisition metadata. \"") +
                               linked + "\" is a link to a file that is not beside the recording.");
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            EXPECT_EQ(ReadFileBytes(real), content);
            ArchiveState.Unsaved = false;
            break;
        case TWhere::Dangling:
            // As the origin test finds no sidecar, the copy finds none to make.
            EXPECT_EQ(box, kSaved + ArchiveState.AnalysisFolder);
            EXPECT_EQ(fs::path(ArchiveState.ObservationFolder).filename().string(), kFolder + "external");
            EXPECT_FALSE(fs::exists(fs::symlink_status(copy)));
            break;
        }
        ExpectFrameClosed(form);
        fs::remove(real);
        if (HasFailure())
            break;
    }
}

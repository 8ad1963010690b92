// The search for the observation folder of Save all's input while a second thread exchanges another
// observation's folder with a link (to this input's observation, or to an outside copy of it): the
// folder whose Input.sha256 is read must be the folder the search returns, so no search may take the
// other observation for this input's and put its Analysis there.
#include "archive/ArchiveFiles.h"
#include "archive/ObservationFolder.h"
#include "platform/HeldFolders.h"
#include "tests/archive/NameSwapper.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace tessoral_test;
namespace fs = std::filesystem;

namespace {

constexpr int kSearches = 1500;
const std::string kOwnSha(64, 'A');
const std::string kOtherSha(64, 'B');

// An observation folder of the archive with its Input.sha256.
std::string MakeObservation(const std::string& root, const std::string& name, const std::string& sha) {
    const std::string folder = JoinPath(root, name);
    fs::create_directories(JoinPath(folder, kObservationSummaryFolder));
    WriteFileBytes(JoinPath(JoinPath(folder, kObservationSummaryFolder), kInputShaFile), sha + "\r\n");
    return folder;
}

} // namespace

TEST(ObservationSearchRace, AnotherObservationExchangedWithALinkIsNeverTakenForTheInputsOwn) {
    enum class TLeadsTo { OwnObservation, OutsideCopy };
    const struct {
        const char* Name;
        TLeadsTo LeadsTo;
    } cases[] = {{"a link to this input's observation", TLeadsTo::OwnObservation},
                 {"a link to an outside copy of it", TLeadsTo::OutsideCopy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder archive, outside, swapArea;
        // The other observation is listed first, so every search reads it before this input's own.
        const std::string own = MakeObservation(archive.Path(), "J0332+5434_own_external", kOwnSha);
        const std::string other = MakeObservation(archive.Path(), "B0329+54_other_external", kOtherSha);
        std::string target = own;
        if (c.LeadsTo == TLeadsTo::OutsideCopy) {
            target = JoinPath(outside.Path(), "copy");
            fs::copy(own, target, fs::copy_options::recursive);
        }
        const std::string link = JoinPath(swapArea.Path(), "link");
        fs::create_symlink(target, link);
        if (!TNameSwapper::Supported(other, link))
            GTEST_SKIP() << "The temporary folder's file system cannot exchange two names.";

        int others = 0, exchanges = 0;
        {
            TNameSwapper swapper(other, link, 17);
            for (int search = 0; search < kSearches; ++search) {
                // As a save searches: with the archive root held.
                const platform::HeldFolderTree held(archive.Path());
                const std::string found = ChooseObservationFolder(archive.Path(), "J0332+5434", 61000.5,
                                                                  4.096, "external", kOwnSha);
                if (found != own)
                    ++others;
            }
            swapper.Stop();
            ASSERT_FALSE(swapper.Failed());
            exchanges = swapper.Swaps();
        }
        std::printf("[ race ] %s: %d searches, %d found another folder, %d exchanges\n", c.Name, kSearches,
                    others, exchanges);
        EXPECT_EQ(others, 0);
        EXPECT_GT(exchanges, kSearches / 10);
        EXPECT_EQ(ReadFileBytes(JoinPath(JoinPath(other, kObservationSummaryFolder), kInputShaFile)),
                  kOtherSha + "\r\n");
    }
}

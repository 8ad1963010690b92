// Any bytes as an Analysis folder's Saved_Files.txt and Pending_Files.txt (split at the first zero
// byte), then a metadata save and a full save of that folder: a save may fail, but only with its own
// message, and nothing outside the Analysis folder is ever written or deleted, not through "..", a
// rooted or drive-letter entry, the folder's own control files, nor a link inside the folder (a list
// naming the link itself may remove the link, never what it leads to).
#include "archive/AnalysisCommit.h"
#include "archive/ArchiveFiles.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using tessoral_fuzz::Check;

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file and link below the folder with its bytes or target.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string path = it->path().string();
        if (it->is_symlink())
            files[path] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[path] = bytes.str();
        } else if (it->is_directory()) {
            files[path + "/"] = "";
        }
    }
    return files;
}

// Stages a few results and the metadata, then commits; ArchiveError is the only failure allowed.
void Save(const std::string& observation, const std::string& analysis, bool full) {
    try {
        TAnalysisCommit commit(observation, analysis);
        commit.Begin();
        if (full) {
            commit.CreateResultFolders();
            WriteUtf8FileWithFolder(commit.StagedFile("Data/Detection.csv"), "detection\r\n");
            WriteUtf8FileWithFolder(commit.StagedFile("Images/Detection.png"), "png");
        }
        TAnalysisMetadata metadata;
        metadata.Record.Set("mitigation", "off");
        StageAnalysisMetadata(commit.StagingFolder(), metadata);
        std::string label, lastSaved;
        commit.Commit(full, false, label, lastSaved);
    } catch (const ArchiveError&) {
    }
}

struct Archive {
    std::string root, observation, analysis, outside;
    std::map<std::string, std::string> outsideTree;
    ~Archive() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void Prepare(Archive& made) {
    // In memory when the system has it: every save syncs its files.
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/tessoral-fuzz-saved-XXXXXX"
                                                       : "/tmp/tessoral-fuzz-saved-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    made.root = pattern;
    made.outside = made.root + "/outside";
    made.observation = made.root + "/observation";
    fs::create_directories(made.outside + "/Data");
    fs::create_directories(made.observation);
    for (const char* name : {"x", "Data/Detection.csv", "Saved_Files.txt", "INCOMPLETE.txt"})
        Write(made.outside + "/" + name, "outside");
    Write(made.observation + "/x", "observation");
    made.analysis = CreateAnalysisFolder(made.observation, "_mitigation_off");
    Save(made.observation, made.analysis, true);
    made.outsideTree = Tree(made.outside);
}

// One archive for the whole run, removed when the fuzzer exits.
const Archive& Prepared() {
    static Archive archive;
    static const bool ready = (Prepare(archive), true);
    (void)ready;
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Archive& archive = Prepared();
    // Links inside the Analysis folder that lead outside; a saved list naming a link itself may remove
    // it (the link goes, never what it leads to), so each input starts with both again.
    std::error_code ignored;
    if (!fs::is_symlink(archive.analysis + "/Linked"))
        fs::create_directory_symlink(archive.outside, archive.analysis + "/Linked", ignored);
    if (!fs::is_symlink(archive.analysis + "/Reports"))
        fs::create_directory_symlink(archive.outside + "/Data", archive.analysis + "/Reports", ignored);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    Write(archive.analysis + "/Saved_Files.txt", bytes.substr(0, split));
    Write(archive.analysis + "/Pending_Files.txt", split == std::string::npos ? "" : bytes.substr(split + 1));
    Save(archive.observation, archive.analysis, false);
    Save(archive.observation, archive.analysis, true);
    Check(Tree(archive.outside) == archive.outsideTree, "outside unchanged");
    std::ifstream in(archive.observation + "/x", std::ios::binary);
    std::string observationFile;
    std::getline(in, observationFile);
    Check(observationFile == "observation", "observation file");
    return 0;
}

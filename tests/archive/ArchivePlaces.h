// The places of an archive that a save goes through, and the state of a folder tree as lstat sees it to
// prove that a save changed nothing there: shared by the tests that plant links in the archive and
// those that swap folders for links during saves.
#pragma once

#include "archive/ArchiveFiles.h"
#include "archive/ObservationFolder.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

namespace tessoral_test {

enum class TPlace {
    ObservationFolder,
    ObservationSummary,
    AnalysisFolder,
    AnalysisData,
    AnalysisImages,
    Staging,
    ArchiveLock
};

inline const char* PlaceName(TPlace place) {
    switch (place) {
    case TPlace::ObservationFolder:
        return "observation folder";
    case TPlace::ObservationSummary:
        return "Observation_Summary";
    case TPlace::AnalysisFolder:
        return "Analysis folder";
    case TPlace::AnalysisData:
        return "Analysis Data folder";
    case TPlace::AnalysisImages:
        return "Analysis Images folder";
    case TPlace::Staging:
        return "_pending";
    case TPlace::ArchiveLock:
        return "Archive.lock";
    }
    return "";
}

// The place's path in an archive whose session saved into these observation and Analysis folders.
inline std::string PlacePath(TPlace place, const std::string& observation, const std::string& analysis) {
    switch (place) {
    case TPlace::ObservationFolder:
        return observation;
    case TPlace::ObservationSummary:
        return JoinPath(observation, kObservationSummaryFolder);
    case TPlace::AnalysisFolder:
        return analysis;
    case TPlace::AnalysisData:
        return JoinPath(analysis, "Data");
    case TPlace::AnalysisImages:
        return JoinPath(analysis, "Images");
    case TPlace::Staging:
        return JoinPath(analysis, "_pending");
    case TPlace::ArchiveLock:
        return JoinPath(observation, kArchiveLockFile);
    }
    return "";
}

// Every entry below a folder as lstat sees it: its kind, modification time (a folder's changes with every
// entry made or removed in it) and the SHA-256 of a file's content or a link's target. The folder's
// own entry is kept when `withRoot` is set; `withRootFiles` false leaves out the files directly in it
// (the archive root's hash cache is not what a refused save is about).
inline std::map<std::string, std::string> TreeState(const std::string& root, bool withRoot,
                                                    bool withRootFiles) {
    std::map<std::string, std::string> state;
    auto add = [&](const std::filesystem::path& path, const std::string& name) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            state[name] = "unreadable";
            return;
        }
        std::string value = std::to_string(info.st_mode & S_IFMT) + " " +
                            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode))
            value += " " + FileSha256(path.string());
        else if (S_ISLNK(info.st_mode))
            value += " -> " + std::filesystem::read_symlink(path).string();
        state[name] = value;
    };
    if (withRoot)
        add(root, ".");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
        if (!withRootFiles && name.find('/') == std::string::npos && entry.is_regular_file())
            continue;
        add(entry.path(), name);
    }
    return state;
}

} // namespace tessoral_test

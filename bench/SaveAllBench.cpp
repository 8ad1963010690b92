// Save all on a one-hour observation, in a folder beside this program (a real disk): a 1 GiB 2-bit
// filterbank file of 1024 channels x 2^22 spectra, analysed on the real main window (offscreen,
// bench/SaveAllObservation.h), with the page cache warm.
// - The input identity alone: the first identification (stamp, SHA-256, second stamp, cache rewrite)
//   against `openssl dgst -sha256` of the same file, and the identification of the unchanged input.
// - The first Save all with an empty hash cache: its total time; its streaming SHA-256 against openssl;
//   the rest of it (exports, captures, commits) against writing the files it committed, with the same
//   names and bytes, by plain open/write/close in the same run (and, for the reader, with an fsync each).
// - Save all of the unchanged observation: a full re-save after a step marked it changed, and a
//   metadata-only save after a comment; neither may read a byte of the input, and the metadata save
//   may touch only the metadata files, the index and the markers (seen through the file layer). The
//   input's reads are counted by the kernel, whoever makes them (the file layer, the analysis reader's
//   own reads, a mapping): its pages are dropped from the page cache before the save, so any read must
//   fetch them from storage, which /proc/self/io counts in read_bytes and which leaves them resident.
#include "app/MainWindow.h"
#include "app/MainWindowGlobals.h"
#include "archive/ArchiveFiles.h"
#include "archive/InputIdentity.h"
#include "bench/GoalLine.h"
#include "bench/HashReference.h"
#include "bench/RateReporter.h"
#include "bench/SaveAllObservation.h"
#include "platform/Dialogs.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFirstSaves = 3;
constexpr int kCachedSaves = 3;
constexpr int kPlainWriteRuns = 3;
constexpr std::size_t kBigFileBytes = std::size_t{1} << 20;

std::string gInput;
std::string gProgram;   // the program folder: the archive root
std::string gPlainRoot; // where the plain-write reference writes its copies
std::uint64_t gInputBytes = 0;
std::unique_ptr<TForm1> gForm;
std::string gSetupError; // why the observation could not be analysed

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

tessoral_bench::TBenchDialogs gDialogs;

// --- The file layer's view of a save -----------------------------------------------------------------

struct TStepRecord {
    double atMs; // since the save began
    platform::FileStep step;
    std::string path;
};

struct TSaveRun {
    bool ok = false;
    double totalMs = 0.0;
    std::vector<TStepRecord> steps;
};

// One quiet Save all with every file step recorded; a failure ends the benchmark with the box's text,
// a success gives the iteration its time.
bool TimedSave(benchmark::State& state, TSaveRun& run) {
    gDialogs.shown.clear();
    const auto start = std::chrono::steady_clock::now();
    platform::SetFilePathObserver([&](platform::FileStep step, std::size_t, const std::string& path) {
        run.steps.push_back({MillisecondsSince(start), step, path});
    });
    run.ok = gForm->SaveAllResults(true) && gDialogs.shown.empty();
    run.totalMs = MillisecondsSince(start);
    platform::SetFilePathObserver({});
    if (!run.ok) {
        state.SkipWithError(
            ("Save all failed: " + (gDialogs.shown.empty() ? "" : gDialogs.shown.back())).c_str());
        return false;
    }
    state.SetIterationTime(run.totalMs / 1000.0);
    return true;
}

// --- The kernel's count of the input's reads ------------------------------------------------------------

// Bytes this process has had read from storage so far (/proc/self/io "read_bytes"); -1 when unknown.
double StorageReadBytes() {
    std::FILE* in = std::fopen("/proc/self/io", "r");
    if (!in)
        return -1.0;
    char line[128];
    double bytes = -1.0;
    while (std::fgets(line, sizeof line, in))
        if (std::sscanf(line, "read_bytes: %lf", &bytes) == 1)
            break;
    std::fclose(in);
    return bytes;
}

// Drops the input's pages from the page cache (they are clean); false when that failed.
bool EvictInput() {
    const int fd = ::open(gInput.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// Bytes of the input in the page cache; -1 when unknown.
double ResidentInputBytes() {
    const int fd = ::open(gInput.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1.0;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = ::mmap(nullptr, gInputBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1.0;
    std::vector<unsigned char> pages((gInputBytes + page - 1) / page);
    double bytes = -1.0;
    if (::mincore(map, gInputBytes, pages.data()) == 0)
        bytes = static_cast<double>(page) *
                static_cast<double>(
                    std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
    ::munmap(map, gInputBytes);
    return bytes;
}

// What the kernel saw of the input while `work` ran: bytes read from storage by this process with the
// input evicted before, and the input's bytes in the page cache after; both -1 when unknown.
struct TInputReads {
    double storageBytes = -1.0;
    double residentBytes = -1.0;
};

template <typename Work> TInputReads CountInputReads(Work work) {
    TInputReads reads;
    if (!EvictInput() || ResidentInputBytes() != 0.0) {
        work();
        return reads;
    }
    const double before = StorageReadBytes();
    work();
    const double after = StorageReadBytes();
    if (before >= 0.0 && after >= 0.0)
        reads.storageBytes = after - before;
    reads.residentBytes = ResidentInputBytes();
    return reads;
}

// Adds one run's count; a run that could not be counted makes the sum unknown.
void AddInputReads(TInputReads& sum, const TInputReads& run, bool first) {
    if (first) {
        sum = run;
        return;
    }
    sum.storageBytes =
        sum.storageBytes < 0.0 || run.storageBytes < 0.0 ? -1.0 : sum.storageBytes + run.storageBytes;
    sum.residentBytes = sum.residentBytes < 0.0 || run.residentBytes < 0.0
                            ? -1.0
                            : std::max(sum.residentBytes, run.residentBytes);
}

// The identification inside a save: from its first step on the input to the step after the hash
// cache's replacement and folder sync.
double IdentificationMs(const TSaveRun& run) {
    const std::string cache = JoinPath(gProgram, kHashCacheFile);
    double begin = -1.0;
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
        if (begin < 0.0 && run.steps[i].path == gInput)
            begin = run.steps[i].atMs;
        if (run.steps[i].step == platform::FileStep::Replace && run.steps[i].path == cache)
            return (i + 2 < run.steps.size() ? run.steps[i + 2].atMs : run.totalMs) - begin;
    }
    return -1.0;
}

// The SHA-256 stream inside a save: from the first read of the input to the step after its last.
double HashStreamMs(const TSaveRun& run) {
    double first = -1.0, after = -1.0;
    bool reading = false;
    for (const TStepRecord& record : run.steps) {
        const bool inputRead = record.step == platform::FileStep::Read && record.path == gInput;
        if (inputRead && first < 0.0)
            first = record.atMs;
        if (reading && !inputRead)
            after = record.atMs;
        reading = inputRead;
    }
    return first >= 0.0 && after >= 0.0 ? after - first : -1.0;
}

bool ChangesFolderEntry(platform::FileStep step) {
    switch (step) {
    case platform::FileStep::CreateTemp:
    case platform::FileStep::Write:
    case platform::FileStep::Replace:
    case platform::FileStep::Move:
    case platform::FileStep::Copy:
    case platform::FileStep::Delete:
    case platform::FileStep::MakeFolder:
    case platform::FileStep::RemoveFolder:
        return true;
    default:
        return false;
    }
}

const char* StepName(platform::FileStep step) {
    switch (step) {
    case platform::FileStep::CreateTemp:
        return "create";
    case platform::FileStep::Write:
        return "write";
    case platform::FileStep::Replace:
        return "rename";
    case platform::FileStep::Move:
        return "move";
    case platform::FileStep::Copy:
        return "copy";
    case platform::FileStep::Delete:
        return "delete";
    case platform::FileStep::MakeFolder:
        return "mkdir";
    case platform::FileStep::RemoveFolder:
        return "rmdir";
    case platform::FileStep::Sync:
        return "fsync";
    case platform::FileStep::Lock:
        return "lock";
    case platform::FileStep::Open:
        return "open";
    case platform::FileStep::Read:
        return "read";
    case platform::FileStep::Inspect:
        return "inspect";
    case platform::FileStep::List:
        return "list";
    }
    return "other";
}

// --- The plain-write reference ------------------------------------------------------------------------

struct TResultFile {
    std::string relative; // below the program folder
    std::string bytes;
};

// The files a save committed (renamed into place) that are still there after it: names and bytes.
std::vector<TResultFile> CommittedFiles(const TSaveRun& run) {
    const std::string cache = JoinPath(gProgram, kHashCacheFile);
    std::set<std::string> targets;
    for (const TStepRecord& record : run.steps)
        if (record.step == platform::FileStep::Replace && record.path != cache)
            targets.insert(record.path);
    std::vector<TResultFile> files;
    for (const std::string& target : targets) {
        std::string bytes;
        int errorNumber = 0;
        if (platform::ReadWholeFile(target, bytes, errorNumber))
            files.push_back({target.substr(gProgram.size() + 1), std::move(bytes)});
    }
    return files;
}

// Writes the files below a fresh folder with open/write/close (and an fsync each when asked), creating
// their folders as it goes; returns the time in ms, or -1 on a failure.
double PlainWritesMs(const std::vector<TResultFile>& files, bool fsyncEach) {
    std::error_code ignored;
    fs::remove_all(gPlainRoot, ignored);
    fs::create_directories(gPlainRoot);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    for (const TResultFile& file : files) {
        const fs::path path = fs::path(gPlainRoot) / file.relative;
        fs::create_directories(path.parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return -1.0;
        std::size_t done = 0;
        while (done < file.bytes.size()) {
            const ssize_t written = ::write(fd, file.bytes.data() + done, file.bytes.size() - done);
            if (written <= 0) {
                ::close(fd);
                return -1.0;
            }
            done += static_cast<std::size_t>(written);
        }
        if ((fsyncEach && ::fsync(fd) != 0) | (::close(fd) != 0))
            return -1.0;
    }
    const double ms = MillisecondsSince(start);
    fs::remove_all(gPlainRoot, ignored);
    return ms;
}

// The best of a few runs: the first run after a save may pay for page-cache reclaim that later ones
// do not, and the reference must not be slowed by what the save left behind.
double BestPlainWritesMs(const std::vector<TResultFile>& files, bool fsyncEach) {
    double best = -1.0;
    for (int run = 0; run < kPlainWriteRuns; ++run) {
        const double ms = PlainWritesMs(files, fsyncEach);
        if (ms < 0.0)
            return -1.0;
        best = best < 0.0 ? ms : std::min(best, ms);
    }
    return best;
}

// --- Benchmarks ------------------------------------------------------------------------------------------

void OpenSslDigest(benchmark::State& state) {
    tessoral_bench::OpenSslDigest(state, gInput, gInputBytes);
}

void FirstIdentification(benchmark::State& state) {
    const std::string cache = JoinPath(gProgram, kHashCacheFile);
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(cache.c_str());
        state.ResumeTiming();
        std::string sha, notStored;
        IdentifyInput(gInput, "", gProgram, sha, notStored);
        if (!notStored.empty()) {
            state.SkipWithError(notStored.c_str());
            break;
        }
        benchmark::DoNotOptimize(sha.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gInputBytes));
}

TInputReads gCachedIdentificationReads;

void CachedIdentification(benchmark::State& state) {
    std::string sha, notStored;
    const std::string stamp = IdentifyInput(gInput, "", gProgram, sha, notStored);
    // Without the cache every run below would hash the input: not what is measured here.
    if (!notStored.empty())
        state.SkipWithError(notStored.c_str());
    for (auto _ : state)
        IdentifyInput(gInput, stamp, gProgram, sha, notStored);
    // Counted apart from the timed runs: dropping the input's pages takes longer than the identification.
    const TInputReads reads =
        CountInputReads([&] { IdentifyInput(gInput, stamp, gProgram, sha, notStored); });
    gCachedIdentificationReads = reads;
    state.counters["input_bytes_read"] = reads.residentBytes;
}

struct TFirstSaveFigures {
    int runs = 0;
    double totalMs = 0, identificationMs = 0, hashMs = 0, plainMs = 0, plainSyncMs = 0;
    std::size_t files = 0, bytes = 0;
    std::map<std::string, std::size_t> bigFiles; // the committed files of 1 MiB or more
    double fsyncMs = 0;                          // the fsyncs before the renames
    double producersMs = 0;
    std::map<std::string, double> msByFile; // summed over the runs
};

// The producers' part of a save: from the staging folder's Data folder to the commit's listing of the
// staging folder (exports, captures, report texts and metadata files written there); -1 when not found.
double ProducersMs(const TSaveRun& run) {
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::size_t first = 0;
    while (first < run.steps.size() && !(run.steps[first].step == platform::FileStep::MakeFolder &&
                                         endsWith(run.steps[first].path, "/_pending/Data")))
        ++first;
    for (std::size_t i = first; i < run.steps.size(); ++i)
        if (run.steps[i].step == platform::FileStep::List &&
            run.steps[i].path.find("/_pending") != std::string::npos)
            return run.steps[i].atMs - run.steps[first].atMs;
    return -1.0;
}

// The fsyncs that make each committed file durable before its rename (the commit's own waits for the
// disk): from each sync step to the rename that follows it.
double SyncBeforeRenameMs(const TSaveRun& run) {
    double ms = 0.0;
    for (std::size_t i = 0; i + 1 < run.steps.size(); ++i)
        if (run.steps[i].step == platform::FileStep::Sync &&
            run.steps[i + 1].step == platform::FileStep::Replace)
            ms += run.steps[i + 1].atMs - run.steps[i].atMs;
    return ms;
}

// Where a save's time goes: the time before each file-layer step, given to the file it works on (a
// ".pending" or staged copy counts as its target), so a producer's work lands on the file it makes.
// The file a step works on as the breakdown names it: below its Analysis or observation folder, a
// ".pending" or staged copy under its target's name, the hash cache's temporary file as the cache.
std::string BreakdownKey(const std::string& path) {
    if (path == gInput)
        return "input (identification)";
    std::string key = path.rfind(gProgram, 0) == 0 ? path.substr(gProgram.size()) : path;
    key.erase(0, key.find_first_not_of('/'));
    if (key.rfind(kHashCacheFile, 0) == 0)
        return kHashCacheFile;
    const std::size_t observation = key.find('/');
    if (observation == std::string::npos)
        return key.empty() ? "(archive root)" : "(observation folder)";
    key.erase(0, observation + 1);
    if (key.rfind("Analysis_", 0) == 0) {
        const std::size_t analysis = key.find('/');
        key = analysis == std::string::npos ? "(Analysis folder)" : key.substr(analysis + 1);
    }
    if (key.rfind("_pending/", 0) == 0)
        key.erase(0, 9);
    const std::size_t suffix = std::char_traits<char>::length(kPendingSuffix);
    if (key.size() > suffix && key.compare(key.size() - suffix, suffix, kPendingSuffix) == 0)
        key.resize(key.size() - suffix);
    return key;
}

void AddTimeByFile(const TSaveRun& run, std::map<std::string, double>& msByFile) {
    double previous = 0.0;
    for (const TStepRecord& record : run.steps) {
        msByFile[BreakdownKey(record.path)] += record.atMs - previous;
        previous = record.atMs;
    }
    msByFile["(after the last file step)"] += run.totalMs - previous;
}

TFirstSaveFigures gFirst;

void FirstSaveAll(benchmark::State& state) {
    if (!gSetupError.empty()) {
        state.SkipWithError(gSetupError.c_str());
        return;
    }
    const std::string cache = JoinPath(gProgram, kHashCacheFile);
    for (auto _ : state) {
        // A new observation each time: no hash cache, no observation folder.
        std::error_code ignored;
        if (!ArchiveState.ObservationFolder.empty())
            fs::remove_all(ArchiveState.ObservationFolder, ignored);
        std::remove(cache.c_str());
        ArchiveState.ObservationFolder.clear();
        ArchiveState.AnalysisFolder.clear();
        ArchiveState.InputSha256.clear();
        gForm->MarkArchiveUnsaved(true);
        tessoral_bench::WarmUp(gInput);
        // Every timed phase starts with no dirty data of an earlier one left to write back.
        ::sync();

        TSaveRun run;
        if (!TimedSave(state, run))
            return;
        const std::vector<TResultFile> files = CommittedFiles(run);
        gFirst.runs += 1;
        gFirst.totalMs += run.totalMs;
        gFirst.identificationMs += IdentificationMs(run);
        gFirst.hashMs += HashStreamMs(run);
        AddTimeByFile(run, gFirst.msByFile);
        gFirst.fsyncMs += SyncBeforeRenameMs(run);
        gFirst.producersMs += ProducersMs(run);
        gFirst.plainMs += BestPlainWritesMs(files, false);
        gFirst.plainSyncMs += BestPlainWritesMs(files, true);
        gFirst.files = files.size();
        gFirst.bytes = 0;
        for (const TResultFile& file : files) {
            gFirst.bytes += file.bytes.size();
            if (file.bytes.size() >= kBigFileBytes)
                gFirst.bigFiles[BreakdownKey(JoinPath(gProgram, file.relative))] = file.bytes.size();
        }
    }
    const double n = gFirst.runs;
    state.counters["identification_ms"] = gFirst.identificationMs / n;
    state.counters["sha256_ms"] = gFirst.hashMs / n;
    state.counters["rest_ms"] = (gFirst.totalMs - gFirst.identificationMs) / n;
    state.counters["plain_writes_ms"] = gFirst.plainMs / n;
    state.counters["plain_fsync_ms"] = gFirst.plainSyncMs / n;
}

struct TCachedSaveFigures {
    int runs = 0;
    double totalMs = 0;
    TInputReads inputReads;
    std::vector<std::string> touched; // the last run's list
    std::vector<std::string> outside; // touched paths that a metadata save must leave alone
};
TCachedSaveFigures gFullReSave, gMetadataSave;

// A path below the observation folder, relative to it.
std::string InObservation(const std::string& path) {
    const std::string folder = ArchiveState.ObservationFolder + "/";
    return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

// What a metadata-only save may change: the six metadata files, the index, Preferred.txt and the
// markers and lists of the commit, through their ".pending" names and the staging folder; and the
// ".pending" copy of an unchanged Observation_Summary file, which is dropped with its target untouched.
bool AllowedInMetadataSave(const TStepRecord& record, const std::set<std::string>& replaced) {
    static const std::set<std::string> analysisFiles = {
        "Analysis_Settings.json", "Run_Settings.json", "Analysis_Settings.txt", "Index_Record.txt",
        "Run_Settings.txt",       "Comment.txt",       "INCOMPLETE.txt",        "Pending_Files.txt",
        "Saved_Files.txt",        "Last_Saved.txt"};
    static const std::set<std::string> stagingFolders = {"_pending", "_pending/Data", "_pending/Images",
                                                         "_pending/Reports"};
    std::string path = InObservation(record.path);
    const bool pending = path.size() > 8 && path.compare(path.size() - 8, 8, kPendingSuffix) == 0;
    if (pending)
        path.resize(path.size() - 8);
    if (path == "Analysis_Index.csv" || path == "Preferred.txt")
        return true;
    if (path.rfind("Observation_Summary/", 0) == 0)
        return pending && !replaced.count(JoinPath(ArchiveState.ObservationFolder, path));
    const std::string analysis =
        ArchiveState.AnalysisFolder.substr(ArchiveState.ObservationFolder.size() + 1);
    if (path.rfind(analysis + "/", 0) != 0)
        return false;
    std::string inAnalysis = path.substr(analysis.size() + 1);
    if (stagingFolders.count(inAnalysis))
        return true;
    if (inAnalysis.rfind("_pending/", 0) == 0)
        inAnalysis = inAnalysis.substr(9);
    return analysisFiles.count(inAnalysis) > 0;
}

void CachedSave(benchmark::State& state, TCachedSaveFigures& figures, bool metadataOnly) {
    if (!gSetupError.empty() || gFirst.runs == 0) {
        state.SkipWithError("no first save");
        return;
    }
    for (auto _ : state) {
        ::sync();
        if (metadataOnly)
            ArchiveState.CommentMemo->setPlainText(QString("comment %1").arg(figures.runs + 1));
        else
            gForm->MarkArchiveUnsaved(true);
        TSaveRun run;
        bool saved = false;
        const TInputReads reads = CountInputReads([&] { saved = TimedSave(state, run); });
        if (!saved)
            return;
        AddInputReads(figures.inputReads, reads, figures.runs == 0);
        figures.runs += 1;
        figures.totalMs += run.totalMs;
        std::set<std::string> replaced;
        for (const TStepRecord& record : run.steps)
            if (record.step == platform::FileStep::Replace)
                replaced.insert(record.path);
        figures.touched.clear();
        figures.outside.clear();
        for (const TStepRecord& record : run.steps) {
            if (!ChangesFolderEntry(record.step))
                continue;
            const std::string line = std::string(StepName(record.step)) + " " + InObservation(record.path);
            figures.touched.push_back(line);
            if (metadataOnly && !AllowedInMetadataSave(record, replaced))
                figures.outside.push_back(line);
        }
    }
    state.counters["input_bytes_read"] = figures.inputReads.residentBytes;
}

void FullReSaveCached(benchmark::State& state) {
    CachedSave(state, gFullReSave, false);
}

void MetadataSaveCached(benchmark::State& state) {
    CachedSave(state, gMetadataSave, true);
}

std::string FirstLineWith(const char* path, const std::string& prefix) {
    std::FILE* in = std::fopen(path, "r");
    if (!in)
        return "unknown";
    char line[512];
    std::string found = "unknown";
    while (std::fgets(line, sizeof line, in))
        if (std::string(line).rfind(prefix, 0) == 0) {
            found = line + prefix.size();
            break;
        }
    std::fclose(in);
    while (!found.empty() && (found.back() == '\n' || found.back() == ' '))
        found.pop_back();
    return found;
}

std::string CpuModel() {
    std::string model = FirstLineWith("/proc/cpuinfo", "model name");
    const std::size_t start = model.find_first_not_of(" \t:");
    return start == std::string::npos ? std::string("unknown") : model.substr(start);
}

std::string LoadAverage() {
    return FirstLineWith("/proc/loadavg", "");
}

// The input's bytes read during `what` as the kernel counted them: the goal is on the input's pages
// brought back into the page cache (the input alone), beside the process's reads from storage.
void PrintInputReads(const std::string& what, const TInputReads& reads) {
    std::printf("%s: input pages read back into the page cache %.0f bytes; this process's reads from "
                "storage meanwhile %.0f bytes (-1: not counted)\n",
                what.c_str(), reads.residentBytes, reads.storageBytes);
    tessoral_bench::PrintGoalAtMost(
        "input bytes read by " + what + " (kernel page cache, input evicted before)",
        reads.residentBytes >= 0.0 ? reads.residentBytes : tessoral_bench::kNotMeasured, 0);
}

// A ratio of two measured times; not measured when either is missing.
double Ratio(double part, double whole) {
    return part > 0 && whole > 0 ? part / whole : tessoral_bench::kNotMeasured;
}

// Prints the figures, each goal as a goal line.
void PrintFigures(tessoral_bench::TRateReporter& reporter) {
    using tessoral_bench::PrintGoalAtMost;
    const double reference = reporter.times["OpenSslDigest"];
    const double first = reporter.times["FirstIdentification"];
    std::printf("\nmachine: %ld processors, %s, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                CpuModel().c_str(), LoadAverage().c_str());
    std::printf("input: %s, %.0f MiB\n", gInput.c_str(), gInputBytes / 1048576.0);
    std::printf("first identification alone (empty hash cache): %.1f ms, openssl dgst %.1f ms\n", first,
                reference);
    PrintGoalAtMost("first identification alone / openssl dgst -sha256 of the input", Ratio(first, reference),
                    1.1);
    std::printf("identification of the unchanged input: %.1f us\n", reporter.times["CachedIdentification"]);
    PrintInputReads("the identification of the unchanged input", gCachedIdentificationReads);

    if (gFirst.runs == 0) {
        std::printf("first Save all: no run (%s)\n", gSetupError.c_str());
        PrintGoalAtMost("first Save all without identification / plain writes with an fsync per file",
                        tessoral_bench::kNotMeasured, 3);
        return;
    }
    const double n = gFirst.runs;
    const double total = gFirst.totalMs / n, identification = gFirst.identificationMs / n;
    const double hash = gFirst.hashMs / n, rest = total - identification;
    const double plain = gFirst.plainMs / n, plainSync = gFirst.plainSyncMs / n;
    std::printf("first Save all (empty hash cache), mean of %d: total %.1f ms, identification %.1f ms, "
                "rest (exports, captures, commits) %.1f ms\n",
                gFirst.runs, total, identification, rest);
    std::printf("  its streaming SHA-256 %.1f ms, openssl dgst -sha256 %.1f ms\n", hash, reference);
    PrintGoalAtMost("first Save all: its streaming SHA-256 / openssl dgst -sha256", Ratio(hash, reference),
                    1.1);
    std::printf("  plain writes (best of 3) of the %zu committed files (%.2f MiB, same names and bytes): "
                "%.1f ms without fsync (rest / that = %.2f), %.1f ms with an fsync per file; the save's "
                "fsyncs before its renames took %.1f ms\n",
                gFirst.files, gFirst.bytes / 1048576.0, plain, plain > 0 ? rest / plain : 0.0, plainSync,
                gFirst.fsyncMs / n);
    PrintGoalAtMost("first Save all without identification / plain writes with an fsync per file",
                    Ratio(rest, plainSync), 3);

    for (const auto& [file, size] : gFirst.bigFiles)
        std::printf("  committed %s: %.2f MiB\n", file.c_str(), size / 1048576.0);
    const double producers = gFirst.producersMs / n;
    std::printf("  of the rest: the producers (exports, captures, reports, metadata into the staging folder) "
                "%.1f ms; the frame, folders, marking and commit %.1f ms (rest / producers = %.2f)\n",
                producers, rest - producers, producers > 0 ? rest / producers : 0.0);
    std::vector<std::pair<double, std::string>> byFile;
    for (const auto& [file, ms] : gFirst.msByFile)
        byFile.emplace_back(ms / n, file);
    std::sort(byFile.rbegin(), byFile.rend());
    std::printf("  where its time goes (ms, the time before each file step given to that step's file):\n");
    for (std::size_t i = 0; i < byFile.size() && i < 16; ++i)
        std::printf("    %8.1f  %s\n", byFile[i].first, byFile[i].second.c_str());

    for (const auto& [name, figures] :
         {std::pair<const char*, TCachedSaveFigures*>{"full re-save after a fold step", &gFullReSave},
          {"metadata-only save after a comment", &gMetadataSave}}) {
        if (figures->runs > 0)
            std::printf("%s (cached hash), mean of %d: %.1f ms\n", name, figures->runs,
                        figures->totalMs / figures->runs);
        PrintInputReads(std::string("a ") + name, figures->inputReads);
    }
    if (gMetadataSave.runs > 0) {
        std::printf(
            "metadata-only save: %zu file-layer changes (create, write, rename, delete, mkdir, rmdir):\n",
            gMetadataSave.touched.size());
        for (const std::string& line : gMetadataSave.touched)
            std::printf("    %s\n", line.c_str());
        for (const std::string& line : gMetadataSave.outside)
            std::printf("    OUTSIDE: %s\n", line.c_str());
    }
    PrintGoalAtMost("metadata-only save: changes outside the metadata files, the index and the markers",
                    gMetadataSave.runs > 0 ? static_cast<double>(gMetadataSave.outside.size())
                                           : tessoral_bench::kNotMeasured,
                    0);
}

} // namespace

BENCHMARK(OpenSslDigest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(FirstIdentification)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(CachedIdentification)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(FirstSaveAll)->Unit(benchmark::kMillisecond)->Iterations(kFirstSaves)->UseManualTime();
BENCHMARK(FullReSaveCached)->Unit(benchmark::kMillisecond)->Iterations(kCachedSaves)->UseManualTime();
BENCHMARK(MetadataSaveCached)->Unit(benchmark::kMillisecond)->Iterations(kCachedSaves)->UseManualTime();

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt insists on a private runtime folder; root has none in a container.
        const std::string runtime = "/tmp/tessoral-runtime-" + std::to_string(getuid());
        ::mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    // Everything this program writes lies below one folder beside it, removed at the end.
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/saveall-bench";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    for (const char* sub : {"input", "program", "documents", "roaming"})
        fs::create_directories(folder + "/" + sub);
    gInput = folder + "/input/J0332+5434.fil";
    gDialogs.input = gInput;
    gProgram = folder + "/program";
    gPlainRoot = folder + "/plain-writes";
    platform::SetProgramFolderForTesting(gProgram);
    platform::SetDocumentsFolderForTesting(folder + "/documents");
    platform::SetRoamingAppDataFolderForTesting(folder + "/roaming");
    platform::InstallDialogs(&gDialogs);
    InitMainWindowGlobals();

    int result = 0;
    gInputBytes = tessoral_bench::WriteObservationInput(gInput);
    if (gInputBytes == 0) {
        std::fprintf(stderr, "cannot generate the input in %s\n", folder.c_str());
        result = 1;
    } else {
        tessoral_bench::WarmUp(gInput);
        std::fprintf(stderr, "analysing the observation on the main window:\n");
        gForm = tessoral_bench::AnalyseObservation(gDialogs, gSetupError);
        if (!gForm)
            std::fprintf(stderr, "SETUP FAILED: %s\n", gSetupError.c_str());
        tessoral_bench::TRateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // A missed goal shows in the figures; the other benchmarks of scripts/bench still run.
        PrintFigures(reporter);
    }

    gForm.reset();
    DoneMainWindowGlobals();
    platform::InstallDialogs(nullptr);
    fs::remove_all(folder, ignored);
    benchmark::Shutdown();
    return result;
}

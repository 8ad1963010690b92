// The archive's readers of outside text at their size limits: a 16 MiB JSON sidecar of distinct keys
// (the recorder's layout, sections of keys), a 16 MiB sidecar whose second half empties the first
// half's keys in the order they came, and a 4 MiB observation summary CSV of distinct keys, each read
// into a name=value list. Each time is printed against a plain read of the same file in the same run
// (page cache warm). The goal is that a reader stays linear: a reader that searched its list for every
// key would take sixteen times as long per key at the size limit as on a file a sixteenth that size
// (hours for the 16 MiB sidecar); a linear one pays only the cache misses of a larger list there, a
// few times per key at most.
#include "archive/ArchiveText.h"
#include "archive/ComparedObservation.h"
#include "bench/GoalLine.h"
#include "bench/RateReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kSidecarBytes = 16u * 1024u * 1024u;
constexpr std::size_t kSummaryCsvBytes = 4u * 1024u * 1024u;
// The smaller file of each reader, for the growth of the time per key.
constexpr std::size_t kSmallerBy = 16;
constexpr int kKeysPerSection = 1000;
constexpr double kGoalGrowthPerKey = 8.0;

// One file a reader is timed on: where it is and how many keys it holds.
struct TTextFile {
    std::string path;
    std::size_t keys = 0;
};
// By benchmark argument: 0 the file at the size limit, 1 the smaller one.
TTextFile gSidecar[2], gEmptying[2], gSummaryCsv[2];

std::string KeyName(std::size_t n) {
    char key[32];
    std::snprintf(key, sizeof key, "key_%07zu", n);
    return key;
}

// Keys in sections of a thousand, as the recorder writes them, up to `limit` bytes.
std::string SidecarText(std::size_t limit, std::size_t& keys) {
    std::string text = "{\n  \"schema_version\": 1,\n";
    keys = 1;
    const std::string close = "  },\n", end = "}\n";
    for (std::size_t section = 0;; ++section) {
        const std::string open = "  \"section_" + std::to_string(section) + "\": {\n";
        if (text.size() + open.size() + close.size() + end.size() > limit)
            break;
        text += open;
        for (int k = 0; k < kKeysPerSection; ++k) {
            const std::string line =
                "    \"" + KeyName(keys) + "\": " + std::to_string(keys % 100000) + ",\n";
            if (text.size() + line.size() + close.size() + end.size() > limit)
                break;
            text += line;
            ++keys;
        }
        text += close;
    }
    return text + end;
}

// Keys set, then emptied from the first on: every empty value removes the list's first line.
std::string EmptyingText(std::size_t limit, std::size_t& keys) {
    const std::size_t lineBytes =
        ("\"" + KeyName(0) + "\": 1,\n").size() + ("\"" + KeyName(0) + "\": \"\",\n").size();
    keys = (limit - 4) / lineBytes;
    std::string text = "{\n";
    for (std::size_t n = 0; n < keys; ++n)
        text += "\"" + KeyName(n) + "\": 1,\n";
    for (std::size_t n = 0; n < keys; ++n)
        text += "\"" + KeyName(n) + "\": \"\",\n";
    return text + "}\n";
}

std::string SummaryCsvText(std::size_t limit, std::size_t& keys) {
    std::string text = "\"format\",\"TESSORAL_OBSERVATION_SUMMARY_1\"\r\n";
    keys = 1;
    for (;;) {
        const std::string row = "\"" + KeyName(keys) + "\",\"" + std::to_string(keys) + "\"\r\n";
        if (text.size() + row.size() > limit)
            break;
        text += row;
        ++keys;
    }
    return text;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// The reference: the whole file into one buffer with plain reads.
std::size_t PlainRead(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got;
}

void Plain(benchmark::State& state, const TTextFile (&files)[2]) {
    const std::string& path = files[state.range(0)].path;
    std::string bytes;
    for (auto _ : state) {
        if (PlainRead(path, bytes) == 0)
            state.SkipWithError("cannot read the file");
        benchmark::DoNotOptimize(bytes.data());
    }
}

void Sidecar(benchmark::State& state, const TTextFile (&files)[2], bool emptying) {
    const TTextFile& file = files[state.range(0)];
    const std::size_t expectedFields = emptying ? 0 : file.keys;
    for (auto _ : state) {
        NameValueList fields;
        std::string error;
        const bool read = ReadJsonSummaryFields(file.path, &fields, error);
        if ((!emptying && !read) || fields.Count() != expectedFields ||
            (!emptying && fields.Value("section_0." + KeyName(1)) != "1"))
            state.SkipWithError(("the sidecar did not read back: " + error).c_str());
    }
}

void SidecarPlainRead(benchmark::State& state) {
    Plain(state, gSidecar);
}
void SidecarFields(benchmark::State& state) {
    Sidecar(state, gSidecar, false);
}
void EmptyingPlainRead(benchmark::State& state) {
    Plain(state, gEmptying);
}
void EmptyingFields(benchmark::State& state) {
    Sidecar(state, gEmptying, true);
}
void SummaryCsvPlainRead(benchmark::State& state) {
    Plain(state, gSummaryCsv);
}
void SummaryCsvFields(benchmark::State& state) {
    const TTextFile& file = gSummaryCsv[state.range(0)];
    for (auto _ : state) {
        NameValueList fields;
        std::string error;
        if (!ReadObservationSummaryCsv(file.path, fields, error) || fields.Count() != file.keys ||
            fields.Value(KeyName(file.keys - 1)) != std::to_string(file.keys - 1))
            state.SkipWithError(("the summary CSV did not read back: " + error).c_str());
    }
}

bool WriteFiles(const std::string& folder, const char* name, std::size_t limit, TTextFile (&files)[2],
                std::string (*text)(std::size_t, std::size_t&)) {
    for (int which = 0; which < 2; ++which) {
        files[which].path = folder + "/" + std::to_string(which) + name;
        if (!WriteFile(files[which].path, text(which == 0 ? limit : limit / kSmallerBy, files[which].keys)))
            return false;
    }
    return true;
}

} // namespace

BENCHMARK(SidecarPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(SidecarFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(EmptyingPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(EmptyingFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(SummaryCsvPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(SummaryCsvFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/tessoral-bench-text-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    if (!WriteFiles(folder, "keys.json", kSidecarBytes, gSidecar, SidecarText) ||
        !WriteFiles(folder, "emptying.json", kSidecarBytes, gEmptying, EmptyingText) ||
        !WriteFiles(folder, "Observation.obs.csv", kSummaryCsvBytes, gSummaryCsv, SummaryCsvText)) {
        std::fprintf(stderr, "cannot write the files in %s\n", folder);
        return 1;
    }
    tessoral_bench::TRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TTextFile* files : {gSidecar, gEmptying, gSummaryCsv})
        for (int which = 0; which < 2; ++which)
            std::remove(files[which].path.c_str());
    ::rmdir(folder);

    const auto report = [&](const char* what, const char* reader, const char* plain,
                            const TTextFile(&files)[2]) {
        const auto milliseconds = [&](const char* name, int which) {
            const auto found = reporter.times.find(std::string(name) + "/" + std::to_string(which));
            return found == reporter.times.end() ? 0.0 : found->second;
        };
        const double large = milliseconds(reader, 0), small = milliseconds(reader, 1);
        const double plainRead = milliseconds(plain, 0);
        const bool measured = large > 0 && small > 0 && plainRead > 0;
        if (measured)
            std::printf("%s, %zu keys: %.1f ms, %.0fx its plain read (%.2f ms); %zu keys: %.2f ms\n", what,
                        files[0].keys, large, large / plainRead, plainRead, files[1].keys, small);
        const double growth =
            (large / static_cast<double>(files[0].keys)) / (small / static_cast<double>(files[1].keys));
        tessoral_bench::PrintGoalAtMost(std::string(what) +
                                            ": time per key / the same on a sixteenth of the file",
                                        measured ? growth : tessoral_bench::kNotMeasured, kGoalGrowthPerKey);
    };
    std::printf("\n");
    report("16 MiB sidecar", "SidecarFields", "SidecarPlainRead", gSidecar);
    report("16 MiB sidecar emptying its keys", "EmptyingFields", "EmptyingPlainRead", gEmptying);
    report("4 MiB summary CSV", "SummaryCsvFields", "SummaryCsvPlainRead", gSummaryCsv);
    benchmark::Shutdown();
    return 0;
}

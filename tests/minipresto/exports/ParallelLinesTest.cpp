/*
 * Checks WriteUnitsInOrder, which formats units in chunks of unitsPerChunk, possibly on worker
 * threads, and passes the text to a TMiniPrestoCsvWriter in unit order. On the caller's thread it
 * calls a callback with each run of units written, as (first, count), and takes back how many
 * units to write before the next call. Each case first builds a reference with plain WriteLine
 * calls. The chunked pass must then match the reference's bytes, write sizes and reports at 1, 2
 * and 11 threads. Fault tests inject a failed write, a formatter throwing bad_alloc and pool
 * failures; each pass must raise, leave whole lines and let the next pass write the whole file.
 * The last tests compare whole exports across thread counts.
 */
#include "minipresto/exports/ParallelLines.h"
#include "app/DecimalFormat.h"
#include "minipresto/exports/DetectionExport.h"
#include "minipresto/exports/MiniPrestoCsvWriter.h"
#include "minipresto/exports/RfiMitigationExport.h"
#include "minipresto/exports/ValidationExport.h"
#include "platform/FileError.h"
#include "platform/FileFaults.h"
#include "platform/WorkerFaults.h"
#include "platform/WorkerPool.h"
#include "tests/minipresto/WorkerThreads.h"
#include "tests/minipresto/exports/ExportTestSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tessoral_test::HangWatchdog;
using tessoral_test::ProgressRecorder;
using tessoral_test::ReadFileBytes;
using tessoral_test::ScopedWorkerFaults;
using tessoral_test::ScopedWorkerThreads;
using tessoral_test::TempFolder;
using tessoral_test::WriteRecorder;

namespace {

// The thread counts every case runs at: one (everything in order on the caller), two, and more than
// this machine has cores.
const int kThreadCounts[] = {1, 2, 11};

// Unit u holds u % linesPerUnit + 1 lines; line k of unit u is `length(u, k)` copies of a letter.
struct UnitCase {
    const char* name;
    // Units in the pass.
    std::size_t units;
    // Units formatted together as one chunk.
    std::size_t unitsPerChunk;
    std::size_t linesPerUnit;
    // Length of line k of unit u; a plain function pointer, so each case can give a captureless
    // lambda.
    std::size_t (*length)(std::size_t unit, std::size_t line);
    // The writer's state before the units: bytes of one line written line by line.
    std::size_t bufferedBefore;
};

std::string UnitLine(std::size_t unit, std::size_t line, const UnitCase& test) {
    return std::string(test.length(unit, line), static_cast<char>('a' + (unit * 7 + line) % 26));
}

// Notes on the cases. 20000 units of 97 per chunk make 207 chunks. A 65000-byte start line leaves
// 65002 bytes buffered, 534 short of the buffer, so early units push it out. Every fifth unit has
// lines of 65535 + u bytes, too long for the buffer, beside empty second lines. 65534-byte lines
// fill the buffer exactly with their ends. One unit sits in a chunk far larger than the pass.
const UnitCase kUnitCases[] = {
    {"ShortRowsOverManyChunks", 20000, 97, 1, [](std::size_t u, std::size_t) { return 20 + u % 31; }, 0},
    {"BlocksOfRowsBesideBufferedLines", 700, 3, 40,
     [](std::size_t u, std::size_t k) { return 30 + (u + k) % 50; }, 65000},
    {"EmptyLinesAndLinesTooLongForTheBuffer", 60, 2, 3,
     [](std::size_t u, std::size_t k) -> std::size_t {
         return k == 1 ? 0 : (u % 5 == 0 ? 65535 + u : 100 + u);
     },
     10},
    {"LinesThatFillTheBufferExactly", 40, 4, 1, [](std::size_t, std::size_t) -> std::size_t { return 65534; },
     0},
    {"OneUnit", 1, 4096, 1, [](std::size_t, std::size_t) -> std::size_t { return 5; }, 0},
};

void PrintTo(const UnitCase& test, std::ostream* out) {
    *out << test.name;
}

class ParallelUnits : public ::testing::TestWithParam<UnitCase> {};

// Reports after every 37th unit, and after the last; the budget stops each batch of units there.
struct ReportRule {
    std::size_t units;
    // Marks units 36, 73, 110 and so on, plus the last unit of the pass.
    bool After(std::size_t unit) const { return unit % 37 == 36 || unit + 1 == units; }
};

} // namespace

// The chunked writer must leave exactly the file, the writes and the reports that writing each line
// with WriteLine and reporting after each unit gives, at any thread count.
TEST_P(ParallelUnits, SameBytesWritesAndReportsAsLineByLine) {
    const UnitCase& test = GetParam();
    const ReportRule rule{test.units};
    TempFolder folder;
    std::vector<std::size_t> expectedWrites;
    std::vector<std::pair<std::size_t, std::size_t>> expectedReports; // (unit, file bytes written)
    {
        WriteRecorder recorder;
        TMiniPrestoCsvWriter writer(folder.File("reference.csv"));
        // Both passes start with one line of bufferedBefore '#' bytes (just CRLF when 0), so the
        // chunks meet the same buffer state as the reference lines.
        writer.WriteLine(std::string(test.bufferedBefore, '#'));
        for (std::size_t u = 0; u < test.units; ++u) {
            for (std::size_t k = 0; k <= u % test.linesPerUnit; ++k)
                writer.WriteLine(UnitLine(u, k, test));
            // Records the unit and the number of file writes made so far. The chunked pass must
            // report the same pair, so its text must reach the file at the same moments.
            if (rule.After(u))
                expectedReports.emplace_back(u, recorder.writes.size());
        }
        writer.Flush();
        expectedWrites = recorder.writes;
    }
    const std::string expected = ReadFileBytes(folder.File("reference.csv"));

    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScopedWorkerThreads scope(threads);
        const std::string path = folder.File("chunked" + std::to_string(threads) + ".csv");
        WriteRecorder recorder;
        std::vector<std::pair<std::size_t, std::size_t>> reports;
        // Collects each thread that formatted a unit; the mutex is needed because formatters may
        // run at the same time.
        std::mutex runnersLock;
        std::set<std::thread::id> runners;
        TMiniPrestoCsvWriter writer(path);
        writer.WriteLine(std::string(test.bufferedBefore, '#'));
        const std::thread::id caller = std::this_thread::get_id();
        // The formatter appends unit u's lines, CRLF included, to the chunk text `out`. The
        // callback gets each run of written units and returns the budget for the next run.
        WriteUnitsInOrder(
            writer, test.units, test.unitsPerChunk,
            [&](std::string& out, std::size_t u) {
                {
                    std::lock_guard<std::mutex> lock(runnersLock);
                    runners.insert(std::this_thread::get_id());
                }
                for (std::size_t k = 0; k <= u % test.linesPerUnit; ++k)
                    out += UnitLine(u, k, test) + "\r\n";
            },
            [&](std::size_t first, std::size_t count) -> std::size_t {
                // The callback must run on the calling thread whatever the thread count.
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // A call with count 0 reports nothing; otherwise a report is due only when the run
                // ends on a unit the rule marks.
                if (count > 0 && rule.After(first + count - 1))
                    reports.emplace_back(first + count - 1, recorder.writes.size());
                // The budget counts from the next unit up to and including the next marked one.
                // After units 0..36, next is 37 and the loop stops at 73, returning 37. At the end
                // of the pass next equals units and the budget is 1.
                std::size_t next = first + count;
                std::size_t budget = 1;
                while (next < test.units && !rule.After(next)) {
                    ++next;
                    ++budget;
                }
                return budget;
            });
        writer.Flush();
        EXPECT_EQ(ReadFileBytes(path), expected);
        EXPECT_EQ(recorder.writes, expectedWrites);
        EXPECT_EQ(reports, expectedReports);
        // Chunks rounded up: for example, 700 units of 3 give 234.
        const std::size_t chunks = (test.units + test.unitsPerChunk - 1) / test.unitsPerChunk;
        // With at least 64 chunks and more than one thread, formatting must have spread over
        // several threads. On one thread only the caller formats.
        if (threads > 1 && chunks >= 64) {
            EXPECT_GT(runners.size(), 1u) << "the chunks were all formatted on one thread";
        }
        if (threads == 1) {
            EXPECT_EQ(runners, std::set<std::thread::id>{caller});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, ParallelUnits, ::testing::ValuesIn(kUnitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParallelUnits, AFailedWriteStopsThePassAndTheFileEndsWithWholeLines) {
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScopedWorkerThreads scope(threads);
        TempFolder folder;
        const std::string path = folder.File("partial.csv");
        std::size_t formatted = 0;
        std::mutex lock;
        {
            TMiniPrestoCsvWriter writer(path);
            // The fault is injected after the constructor, so it fails the pass's write with index
            // 5, the sixth.
            platform::InjectFileFault(platform::FileStep::Write, ENOSPC, 5);
            // 100000 units of "u;row\r\n", 50 per chunk, with 1000 units between callback calls.
            EXPECT_THROW(WriteUnitsInOrder(
                             writer, 100000, 50,
                             [&](std::string& out, std::size_t u) {
                                 // `formatted` counts formatter calls from every thread, so it is
                                 // guarded.
                                 std::lock_guard<std::mutex> guard(lock);
                                 ++formatted;
                                 out += std::to_string(u) + ";row\r\n";
                             },
                             [](std::size_t, std::size_t) -> std::size_t { return 1000; }),
                         platform::FileError);
            // Faults are cleared before the writer is destroyed.
            platform::ClearFileFaults();
        }
        const std::string bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes.ends_with("\r\n"));
        // The first line and the start of the second show the file began with units 0 and 1 in
        // order.
        EXPECT_EQ(bytes.substr(0, 8), "0;row\r\n1");
        // Formatting must stop short of all 100000 units once the write has failed.
        EXPECT_LT(formatted, 100000u) << "formatting went on after the write failed";
    }
}

TEST(ParallelUnits, AFormatterThatRunsOutOfMemoryEndsThePassWithItsException) {
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScopedWorkerThreads scope(threads);
        TempFolder folder;
        TMiniPrestoCsvWriter writer(folder.File("partial.csv"));
        std::size_t reportedUnits = 0;
        EXPECT_THROW(WriteUnitsInOrder(
                         writer, 5000, 10,
                         [](std::string& out, std::size_t u) {
                             // The formatter for unit 3210 throws, and the pass must rethrow that
                             // same bad_alloc.
                             if (u == 3210)
                                 throw std::bad_alloc();
                             out += "x\r\n";
                         },
                         [&](std::size_t, std::size_t count) -> std::size_t {
                             // Sums every count told; it may not pass 3210, so neither unit 3210
                             // nor any later unit was reported as written.
                             reportedUnits += count;
                             return 7;
                         }),
                     std::bad_alloc);
        EXPECT_LE(reportedUnits, 3210u) << "a unit after the failed one reached the file";
    }
}

namespace {

// Units of a pass whose pieces the pool may fail: unit u is one line naming it.
constexpr std::size_t kFaultUnits = 2000;
constexpr std::size_t kFaultUnitsPerChunk = 50;
// 2000 / 50 = 40 pieces, one for each chunk of the pass.
constexpr std::size_t kFaultPieces = kFaultUnits / kFaultUnitsPerChunk;

// Writes the units through a fresh writer at `path` after a title line; the units told to the writer's
// callback, in order, are added to `told`.
void WriteFaultUnits(const std::string& path, std::size_t& told) {
    // The title line sits in the buffer before the units, so the units meet a buffer that is not
    // empty.
    TMiniPrestoCsvWriter writer(path);
    writer.WriteLine("# units");
    WriteUnitsInOrder(
        writer, kFaultUnits, kFaultUnitsPerChunk,
        [](std::string& out, std::size_t u) { out += "unit;" + std::to_string(u) + "\r\n"; },
        [&told](std::size_t first, std::size_t count) -> std::size_t {
            // Runs must follow each other with no gap or overlap: each first equals the units told
            // so far.
            EXPECT_EQ(first, told) << "units told out of order";
            told += count;
            return 13;
        });
    writer.Flush();
}

struct PieceFault {
    const char* name;
    platform::WorkerFault fault;
    // How many pieces or passes run before the fault fires.
    int skip; // pieces or passes that run first
};

} // namespace

// A piece that the pool fails before it begins (the seam's out-of-memory, at the first, a middle and the
// last piece) never formats its chunk; pieces late at random let later chunks begin meanwhile. The pass
// must end with the failure rather than wait for that chunk, leave whole lines of the units before it, and
// the next pass must write the whole file. Threads that will not start end it before any unit.
TEST(ParallelUnits, APieceFailedBeforeItBeginsEndsThePassWithItsFailureAtEveryThreadCount) {
    // Out-of-memory at piece 0, at piece 20 and at piece 39, then a failure to start threads.
    const PieceFault faults[] = {
        {"first piece", platform::WorkerFault::OutOfMemory, 0},
        {"middle piece", platform::WorkerFault::OutOfMemory, static_cast<int>(kFaultPieces / 2)},
        {"last piece", platform::WorkerFault::OutOfMemory, static_cast<int>(kFaultPieces - 1)},
        {"thread start", platform::WorkerFault::ThreadStart, 0},
    };
    const std::uint32_t kSeeds[] = {11, 12, 13};
    TempFolder folder;
    std::size_t referenceTold = 0;
    // The reference pass must tell all 2000 units.
    WriteFaultUnits(folder.File("reference.csv"), referenceTold);
    const std::string reference = ReadFileBytes(folder.File("reference.csv"));
    ASSERT_EQ(referenceTold, kFaultUnits);

    for (int threads : {1, 2, 3, 8}) {
        ScopedWorkerThreads scope(threads);
        for (const PieceFault& fault : faults) {
            for (std::uint32_t seed : kSeeds) {
                const std::string what = std::string(fault.name) + " at " + std::to_string(threads) +
                                         " threads, seed " + std::to_string(seed);
                SCOPED_TRACE(what);
                const std::string path = folder.File("faulted.csv");
                std::size_t told = 0;
                {
                    // The watchdog is labelled with what runs, and faultsGone covers only this
                    // block, so the second pass below runs without injected faults.
                    const HangWatchdog watchdog("the ordered pass with a failed " + what);
                    const ScopedWorkerFaults faultsGone;
                    // Each seed sets a different pattern of late pieces, so chunks finish in
                    // different orders.
                    platform::SetWorkerPieceDelays(seed, 400);
                    platform::InjectWorkerFault(fault.fault, fault.skip);
                    // Out-of-memory raises bad_alloc. A thread-start failure raises
                    // WorkerStartError when threads are needed, but not on one thread.
                    if (fault.fault == platform::WorkerFault::OutOfMemory) {
                        EXPECT_THROW(WriteFaultUnits(path, told), std::bad_alloc);
                    } else if (threads > 1) {
                        EXPECT_THROW(WriteFaultUnits(path, told), platform::WorkerStartError);
                    } else {
                        // One thread starts none: the pass runs on the caller.
                        EXPECT_NO_THROW(WriteFaultUnits(path, told));
                    }
                }
                const std::string partial = ReadFileBytes(path);
                // Whatever the fault, the file must be a prefix of the reference that ends on a
                // line end, or be empty.
                EXPECT_TRUE(reference.starts_with(partial)) << "the file is not the whole lines before";
                EXPECT_TRUE(partial.empty() || partial.ends_with("\r\n"));
                if (fault.fault == platform::WorkerFault::OutOfMemory) {
                    EXPECT_LT(told, kFaultUnits);
                    // On one thread the pieces run in order, so exactly the skip chunks before the
                    // failed one are told. For the middle piece that is 20 × 50 = 1000 units.
                    if (threads == 1) {
                        EXPECT_EQ(told, static_cast<std::size_t>(fault.skip) * kFaultUnitsPerChunk)
                            << "on one thread the pieces run in order";
                    }
                } else {
                    // Threads that fail to start leave nothing told; on one thread nothing starts,
                    // so all 2000 units are told.
                    EXPECT_EQ(told, threads > 1 ? 0u : kFaultUnits);
                }

                told = 0;
                {
                    const HangWatchdog watchdog("the ordered pass after a failed " + what);
                    WriteFaultUnits(path, told);
                }
                // A fresh pass on the same path must write the whole reference, so the failed pass
                // left no state that stops the next one.
                EXPECT_EQ(ReadFileBytes(path), reference) << "the next pass is not whole";
            }
        }
    }
}

namespace {

// A series long enough for many chunks, with invalid samples and values of every magnitude.
struct SeriesInput {
    std::vector<float> series;
    std::vector<std::uint8_t> valid;
    std::vector<double> periods, scores, profile;
    std::vector<std::int64_t> counts;
    TDetectionExportInput input;
    // The mask is 3 entries shorter than the series, so the last 3 samples have no flag and export
    // as invalid.
    explicit SeriesInput(std::size_t samples) : series(samples), valid(samples - 3) {
        std::uint32_t state = 5;
        for (std::size_t i = 0; i < samples; ++i) {
            // A fixed-seed 32-bit linear congruential step, so every run builds the same input.
            state = state * 1664525u + 1013904223u;
            // The state, read as a signed 32-bit value, is scaled by 1e-9 and by 1 to 7, giving
            // values of both signs and several magnitudes.
            series[i] = static_cast<float>(static_cast<std::int32_t>(state)) * 1e-9f * ((i % 7) + 1);
            if (i < valid.size())
                valid[i] = state % 11 != 0;
        }
        // 3000 search rows and 100 profile bins, which the file also holds beside the series.
        for (int i = 0; i < 3000; ++i) {
            periods.push_back(714.5 + i * 5e-6);
            scores.push_back(1.0 + (i % 13) * 0.37);
        }
        for (int i = 0; i < 100; ++i) {
            profile.push_back(i * 0.01 - 0.3);
            counts.push_back(1000 + i);
        }
        input.NormalizedSeries = series;
        input.ValidMask = valid;
        input.SearchPeriodsMs = periods;
        input.SearchReducedChiSquare = scores;
        input.Profile = profile;
        input.BinCounts = counts;
        input.TsampSeconds = 0.000931;
        input.FileName = "obs.fil";
        input.ResultCaptions.fill("--");
    }
};

// The DETECTION series section built row by row here, from the number formats alone.
std::string SeriesSection(const SeriesInput& data) {
    // The separator comes from the platform, so the expected text matches whatever the export uses
    // at run time.
    const std::string separator = platform::DecimalSeparator();
    std::string text = "[NORMALIZED_TIME_SERIES]\r\nsample;time_s;normalized_value;valid\r\n";
    // Each row holds the sample, i × Tsamp in fixed format, the value in general format with 15
    // digits, and the flag.
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        AppendInteger(text, static_cast<std::int64_t>(i));
        text += ';';
        AppendFixed(text, static_cast<double>(i) * data.input.TsampSeconds, 18, 9, separator);
        text += ';';
        AppendGeneral(text, static_cast<double>(data.series[i]), 15, separator);
        // Samples past the mask's end are written with flag 0.
        text += i < data.valid.size() && data.valid[i] != 0 ? ";1\r\n" : ";0\r\n";
    }
    return text;
}

// A data file written at every thread count: the same bytes, the same writes (none over the buffer)
// and the same progress reports each time; `check` looks at the first file and its reports.
template <typename Write, typename Check> void ExpectSameFileAtEveryThreadCount(Write write, Check check) {
    TempFolder folder;
    std::string first;
    std::vector<std::size_t> firstWrites;
    ProgressRecorder firstProgress;
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScopedWorkerThreads scope(threads);
        const std::string path = folder.File("data" + std::to_string(threads) + ".csv");
        ProgressRecorder progress;
        WriteRecorder recorder;
        std::string message;
        // The export returns true when the file was written; `message` and the progress callback
        // are what it gets.
        ASSERT_TRUE(write(path, message, progress.Callback()));
        const std::string bytes = ReadFileBytes(path);
        // No single write may exceed the writer's buffer, at any thread count.
        for (std::size_t size : recorder.writes)
            EXPECT_LE(size, TMiniPrestoCsvWriter::kBufferBytes);
        // The first count, one thread, runs `check` and becomes the reference for 2 and 11
        // threads.
        if (threads == kThreadCounts[0]) {
            check(bytes, progress);
            first = bytes;
            firstWrites = recorder.writes;
            firstProgress = progress;
        } else {
            EXPECT_EQ(bytes, first);
            EXPECT_EQ(recorder.writes, firstWrites);
            EXPECT_EQ(progress.reports, firstProgress.reports);
        }
    }
}

} // namespace

TEST(ParallelExports, DetectionFileIsTheSameRowByRowFileAtEveryThreadCount) {
    const SeriesInput data(50001);
    const std::string section = SeriesSection(data);
    ExpectSameFileAtEveryThreadCount(
        [&](const std::string& path, std::string& message, const TExportProgress& progress) {
            return WriteDetectionFile(data.input, path, message, progress);
        },
        [&](const std::string& bytes, const ProgressRecorder& progress) {
            EXPECT_TRUE(bytes.ends_with(section)) << "the series section differs from the row-by-row one";
            // One report at the start, one for each 1 % of rows and two at the end make 103.
            EXPECT_EQ(progress.reports.size(), 1u + 100u + 2u) << "start, a report per 1 % of rows, end";
        });
}

// The calibration's 73 off-peak trials and a phase scramble of 20000 trials, whose rows fill several
// chunks.
TEST(ParallelExports, ValidationFileIsTheSameRowByRowFileAtEveryThreadCount) {
    // 73 calibration trials and 20000 scramble trials, all from one generator.
    std::vector<double> calibration(73), scramble(20000);
    std::uint32_t state = 9;
    for (std::vector<double>* null : {&calibration, &scramble})
        for (double& value : *null) {
            state = state * 1664525u + 1013904223u;
            // Values near 40 with a spread of about ±21.
            value = 40.0 + static_cast<double>(static_cast<std::int32_t>(state)) * 1e-8;
        }
    TValidationExportInput input;
    input.CalibrationNull = calibration;
    input.CalibrationCandidate = 61.5;
    input.ScrambleNull = scramble;
    input.ScrambleCandidate = 0.0625;
    input.SigmaCaption = input.ChiSquareCaption = input.ReducedChiSquareCaption = "--";

    // The scramble's rows built row by row here, from the number formats alone.
    const std::string separator = platform::DecimalSeparator();
    std::string rows = "trial;null_statistic;candidate_raw_statistic\r\n";
    for (std::size_t i = 0; i < scramble.size(); ++i) {
        // Trials are numbered from 1. The null statistic is written in general format with 18
        // digits, and the candidate statistic is repeated on every row.
        AppendInteger(rows, static_cast<std::int64_t>(i) + 1);
        rows += ';';
        AppendGeneral(rows, scramble[i], 18, separator);
        rows += ';';
        AppendGeneral(rows, input.ScrambleCandidate, 18, separator);
        rows += "\r\n";
    }
    ExpectSameFileAtEveryThreadCount(
        [&](const std::string& path, std::string& message, const TExportProgress& progress) {
            return WriteValidationFile(input, path, message, progress);
        },
        [&](const std::string& bytes, const ProgressRecorder& progress) {
            EXPECT_TRUE(bytes.ends_with(rows)) << "the scramble rows differ from the row-by-row ones";
            EXPECT_EQ(progress.reports.size(), 1u + 100u + 2u) << "start, a report per 1 % of rows, end";
        });
}

TEST(ParallelExports, RfiMaskRowsAreTheSameAtEveryThreadCount) {
    constexpr std::int32_t kChannels = 96;
    constexpr std::int32_t kBlocks = 1001;
    std::vector<std::uint8_t> permanent(kChannels), classes(kChannels), mask(kChannels * kBlocks);
    std::vector<double> occupancy(kChannels);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        // Only every ninth channel gets a nonzero class, and those channels are the permanent
        // ones.
        classes[c] = static_cast<std::uint8_t>(c % 9 == 0 ? 1 + c % 3 : 0);
        permanent[c] = classes[c] != 0;
        occupancy[c] = c / 96.0;
    }
    // About one cell in 17 is masked, spread by a multiplicative hash of the cell index.
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = (i * 2654435761u) % 17 == 0;
    TRfiMitigationExportInput input;
    input.RfiAvailable = input.MitigationApplied = true;
    input.Channels = kChannels;
    input.TimeBlocks = kBlocks;
    input.ActualBlockSeconds = 1.000931;
    input.ChannelPermanent = permanent;
    input.ChannelClass = classes;
    input.Mask = mask;
    input.ChannelOccupancy = occupancy;
    input.Fch1Mhz = 1421.0;
    input.FoffMhz = -0.01953125;
    input.FileName = "obs.fil";

    // Row 1000 * 96 + 5 of the mask, as the format gives it: block, start, channel, frequency, cell,
    // permanent flag and reason of channel 5.
    const std::string separator = platform::DecimalSeparator();
    // The mask is indexed block by block, so block 1000, channel 5 is cell 1000 × 96 + 5. Channel
    // 5 has class 0, so its permanent flag and reason code are 0.
    std::string row = "1000;";
    AppendFixed(row, 1000 * 1.000931, 15, 6, separator);
    row += ";5;";
    AppendFixed(row, 1421.0 + 5 * -0.01953125, 15, 9, separator);
    row += mask[1000 * 96 + 5] ? ";1;0;0\r\n" : ";0;0;0\r\n";
    ExpectSameFileAtEveryThreadCount(
        [&](const std::string& path, std::string& message, const TExportProgress& progress) {
            return WriteRfiMitigationFile(input, path, message, progress);
        },
        [&](const std::string& bytes, const ProgressRecorder& progress) {
            // Searching with a leading CRLF makes the row match a whole line.
            EXPECT_NE(bytes.find("\r\n" + row), std::string::npos) << row;
            // Start, channels 0, 32, 64 and the last, every 8th block (the last among them), the end.
            EXPECT_EQ(progress.reports.size(), 1u + 4u + 126u + 2u);
        });
}

// What the benchmarks over generated files share: a fresh temporary file, the pseudo-random sequence
// their samples are drawn from, a file written as a header followed by generated 1 MiB chunks, and plain
// 1 MiB reads of a file as the reference the ratios are printed against.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tessoral_bench {

constexpr std::size_t kGeneratedChunkBytes = std::size_t{1} << 20;

// One step of the linear congruential generator every generated input draws from; the new state.
inline std::uint32_t NextLcg(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// A new empty file /tmp/<stem>-XXXXXX; empty when none could be made.
inline std::string MakeTempFile(const std::string& stem) {
    std::string name("/tmp/");
    name.append(stem).append("-XXXXXX");
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return "";
    close(fd);
    return name;
}

// Writes `header`, then `dataBytes` bytes taken from 1 MiB chunks that `fill` fills in turn (the last
// one cut short when the data ends inside it).
template <typename Fill>
bool WriteGeneratedFile(const std::string& path, const std::vector<std::uint8_t>& header,
                        std::uint64_t dataBytes, Fill fill) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
    std::vector<std::uint8_t> chunk(kGeneratedChunkBytes);
    for (std::uint64_t written = 0; ok && written < dataBytes; written += chunk.size()) {
        fill(chunk);
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), dataBytes - written));
        ok = std::fwrite(chunk.data(), 1, size, out) == size;
    }
    return std::fclose(out) == 0 && ok;
}

// The reference: the whole file read with plain 1 MiB reads, as often as the benchmark asks.
inline void PlainReads(benchmark::State& state, const std::string& path) {
    std::vector<char> buffer(kGeneratedChunkBytes);
    std::uint64_t total = 0;
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) {
            state.SkipWithError("cannot open the generated file");
            return;
        }
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            total += got;
        std::fclose(in);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

} // namespace tessoral_bench

// What the hashing benchmarks share: a generated input file, a read that warms the page cache, and
// `openssl dgst -sha256` of the file as the reference the ratios are printed against.
#pragma once

#include "platform/RunProcess.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessoral_bench {

constexpr std::size_t kHashChunkBytes = std::size_t{1} << 20;

// `bytes` of pseudo-random data, the same for the same seed.
inline bool GenerateHashInput(const std::string& path, std::uint64_t bytes, std::uint32_t seed) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::vector<std::uint32_t> chunk(kHashChunkBytes / 4);
    std::uint32_t state = seed;
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < bytes; written += kHashChunkBytes) {
        for (auto& word : chunk) {
            state = state * 1664525u + 1013904223u;
            word = state;
        }
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kHashChunkBytes, bytes - written));
        ok = std::fwrite(chunk.data(), 1, size, out) == size;
    }
    return std::fclose(out) == 0 && ok;
}

inline void WarmUp(const std::string& path) {
    std::vector<char> buffer(kHashChunkBytes);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return;
    while (std::fread(buffer.data(), 1, buffer.size(), in) > 0) {
    }
    std::fclose(in);
}

inline void OpenSslDigest(benchmark::State& state, const std::string& path, std::uint64_t bytes) {
    platform::ProcessOptions options;
    options.sliceMs = 1;
    for (auto _ : state) {
        platform::ProcessResult result =
            platform::RunProcess("/usr/bin/openssl", {"dgst", "-sha256", path}, "/dev/null", options);
        if (result.outcome != platform::ProcessOutcome::Exited || result.exitCode != 0) {
            state.SkipWithError("openssl dgst failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

} // namespace tessoral_bench

// The fuzz targets' assertion: a broken property aborts, which libFuzzer reports as a crash with the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tessoral_fuzz {

inline void Check(bool condition, const char* what = "") {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace tessoral_fuzz

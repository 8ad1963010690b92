tessoral_bench(bench_fold SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FoldBench.cpp DEPS tessoral_minipresto)

tessoral_bench(bench_multi_bin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MultiBinBench.cpp DEPS tessoral_minipresto)

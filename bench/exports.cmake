tessoral_bench(bench_exports SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ExportBench.cpp DEPS tessoral_exports)

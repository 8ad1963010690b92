tessoral_bench(bench_inspection SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InspectionBench.cpp DEPS tessoral_filterbank)

tessoral_bench(bench_filterbank_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FilterbankReaderBench.cpp
  DEPS tessoral_filterbank)

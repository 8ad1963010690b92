tessoral_bench(bench_time_series SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TimeSeriesBench.cpp
  DEPS tessoral_minipresto tessoral_filterbank)
tessoral_bench(bench_parallel_passes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ParallelPassesBench.cpp
  DEPS tessoral_minipresto)

tessoral_bench(bench_fold SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FoldBench.cpp DEPS tessoral_minipresto)
tessoral_bench(bench_validation SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ValidationBench.cpp DEPS tessoral_minipresto)
tessoral_bench(bench_period_search SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PeriodSearchBench.cpp DEPS tessoral_minipresto)

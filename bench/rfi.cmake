tessoral_bench(bench_rfi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RfiBench.cpp DEPS tessoral_app)

tessoral_bench(diagnostics_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DiagnosticsBench.cpp DEPS tessoral_receiver)

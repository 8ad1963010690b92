tessoral_bench(bench_archive_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ArchiveFilesBench.cpp
  DEPS tessoral_archive)
# Save all on the real main window, so the whole application.
tessoral_bench(bench_saveall SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SaveAllBench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SaveAllObservation.cpp DEPS tessoral_app)
# The sidecar and summary CSV readers at their size limits.
tessoral_bench(bench_archive_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ArchiveTextBench.cpp
  DEPS tessoral_archive)

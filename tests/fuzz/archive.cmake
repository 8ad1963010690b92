tessoral_fuzz(fuzz_archive_text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ArchiveTextFuzz.cpp DEPS tessoral_archive)

tessoral_fuzz(fuzz_update_version_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/UpdateVersionFileFuzz.cpp
  DEPS tessoral_app_core)

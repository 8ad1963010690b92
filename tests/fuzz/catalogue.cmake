tessoral_fuzz(fuzz_local_atnf_catalog SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LocalAtnfCatalogFuzz.cpp
  DEPS tessoral_catalogue)
tessoral_fuzz(fuzz_native_atnf_database SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/NativeAtnfDatabaseFuzz.cpp
  DEPS tessoral_catalogue)

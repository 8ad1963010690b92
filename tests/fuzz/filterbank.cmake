tessoral_fuzz(fuzz_sigproc_header SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/SigprocHeaderFuzz.cpp
  DEPS tessoral_filterbank)
tessoral_fuzz(fuzz_filterbank_reader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/FilterbankReaderFuzz.cpp
  DEPS tessoral_filterbank)
tessoral_fuzz(fuzz_minipresto_reader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/MiniPrestoReaderFuzz.cpp
  DEPS tessoral_minipresto)

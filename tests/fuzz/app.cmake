tessoral_fuzz(fuzz_settings_text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/SettingsTextFuzz.cpp DEPS tessoral_app_core)

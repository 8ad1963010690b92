# The whole recording road streaming from the simulated AirSpy; needs the simulations even without tests.
if(NOT TARGET tessoral_sim)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/sim ${CMAKE_BINARY_DIR}/road_sim)
endif()
tessoral_bench(road_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RoadBench.cpp DEPS tessoral_receiver tessoral_sim)
set_target_properties(road_bench PROPERTIES TESSORAL_SIMULATED_AIRSPY ON)

# The whole recording road from the AirSpy callback on, fed by the bench itself; the receiver library links
# the simulated libairspy, so the simulations are needed even without tests.
if(NOT TARGET tessoral_sim)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/sim ${CMAKE_BINARY_DIR}/road_sim)
endif()
tessoral_bench(road_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RoadBench.cpp DEPS tessoral_receiver tessoral_sim)
set_target_properties(road_bench PROPERTIES TESSORAL_SIMULATED_AIRSPY ON)

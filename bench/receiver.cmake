tessoral_bench(receiver_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ReceiverBench.cpp DEPS tessoral_receiver)

// Where the running Save all stands: the step label its failure box would name if it failed now.
// Tests that fail every file operation of a save in turn read it at each operation.
#pragma once

#include <string>

// The running save's step label; "" when no Save all runs.
std::string RunningSaveAllStep();

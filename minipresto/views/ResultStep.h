// How the window runs a step whose results extend the current analysis record (Fixed Fold, Search
// Period, Calibrate Noise, Phase Scramble): the page handlers in MainWindowMiniPresto.cpp and
// MainWindowValidation.cpp call it.
#pragma once

#include <string>

class TForm1;
class TMiniPrestoController;

// Nothing while a save or a step runs. Otherwise the run settings are recorded under `operation` first,
// the step runs with busy set and the analysis inputs locked (with the quality summary rebuilt after it
// while still busy when asked), and the record is marked unsaved after it, once busy is cleared, on every
// way out. No save first: the results belong to the current record.
void RunResultStep(TForm1& form, const std::string& operation, void (TMiniPrestoController::*step)(),
                   bool qualitySummary);

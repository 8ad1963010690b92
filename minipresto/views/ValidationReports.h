// The memo reports of an off-peak noise calibration and of a phase scramble: sections and
// "label: value" lines through the report writer. The controller's ReportNoiseCalibration and
// ReportPhaseScramble write them to memoHeader.
#pragma once

#include "minipresto/NoiseCalibrationResult.h"
#include "minipresto/PhaseScrambleResult.h"
#include "minipresto/views/ReportWriter.h"

// "OFF-PEAK NOISE CALIBRATION - DIAGNOSTIC": 16 lines; the candidate's reduced statistic is left out.
void AppendNoiseCalibrationReport(ReportLineSink& memo, const TMPNoiseCalibrationResult& result);

// "PHASE-SCRAMBLE SIGNIFICANCE", "PHASE-SCRAMBLE INTERNAL CONSISTENCY", "PHASE-SCRAMBLED NULL
// DISTRIBUTION" and "FINAL SCALED-CHI-SQUARE SIGNIFICANCE".
void AppendPhaseScrambleReport(ReportLineSink& memo, const TMPPhaseScrambleResult& result);

// What the DIAGNOSTICS page's buttons read from their edits and the texts they log and show, kept
// apart from the window so that tests check them directly. The handlers on the main window call these.
#pragma once

#include "receiver/Fftvalidation.h"
#include "receiver/Syntheticpulsar.h"

#include <cstdint>
#include <string>

struct TSyntheticPageParameters {
    double PeriodSec = 0.0;
    double Amplitude = 0.0;
    double NoiseSigma = 0.0;
    std::uint32_t Seed = 0; // the low 32 bits of the typed 64-bit number
};

// Reads period, amplitude, noise sigma and seed as typed (',' or '.' as the decimal point) and checks
// them against the observation's pulse width; false with the message box's text.
bool ReadSyntheticPageParameters(const std::string& periodText, const std::string& amplitudeText,
                                 const std::string& noiseText, const std::string& seedText,
                                 double pulseWidthSec, TSyntheticPageParameters& parameters,
                                 std::string& message);

std::string SyntheticStartLogLine(double periodSec, double pulseWidthSec);
std::string SyntheticCompleteLogLine(const TSyntheticPulsarResult& result);
std::string SyntheticSuccessMessage(const TSyntheticPulsarResult& result, double periodSec,
                                    double pulseWidthSec, const std::string& outputFile);

struct TFftValidationPageParameters {
    double ToneOffsetHz = 0.0;
    double ToneAmplitude = 0.0;
    double NoiseSigma = 0.0;
};

bool ReadFftValidationPageParameters(const std::string& toneText, const std::string& amplitudeText,
                                     const std::string& noiseText, TFftValidationPageParameters& parameters,
                                     std::string& message);

std::string FftValidationStartLogLine(double toneOffsetHz);
std::string FftValidationCompleteLogLine(const TFFTValidationResult& result);

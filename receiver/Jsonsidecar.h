// The JSON sidecar written beside every recorded .fil: one object of thirteen sections, one member
// per line, CR LF line ends, UTF-8 without byte-order mark. The main window gathers the run's values
// into TJsonSidecarValues at the end of an observation; the text is built here and written to a
// temporary name that then replaces the sidecar, so an interrupted write leaves no half file. The
// observation archive reads these files back. Plain values, no widgets.
#pragma once

#include "receiver/Acquisitionengine.h"
#include "receiver/Integritymonitor.h"

#include <cstdint>
#include <string>

struct TJsonSidecarValues {
    std::string CatalogueVersion = "unknown";
    std::string FilterbankPath;
    std::string SidecarPath;
    std::uint64_t ExpectedHeaderBytes = 0;
    std::uint64_t ExpectedDataBytes = 0;
    std::uint64_t ExpectedFileBytes = 0;
    std::uint64_t WrittenDataBytes = 0;
    std::uint64_t ActualFileBytes = 0;

    std::string SourceName;
    double SourceRaj = 0.0;  // packed hhmmss.s
    double SourceDecj = 0.0; // packed ddmmss.s
    std::string ObservatoryName;
    double ObservatoryLatitude = 0.0;  // degrees north
    double ObservatoryLongitude = 0.0; // degrees east
    double ObservatoryAltitude = 0.0;  // m
    double AzimuthStartDeg = 0.0;
    double ZenithStartDeg = 0.0;

    // Date values, 0 = unset.
    double StartLocal = 0.0;
    double StartUtc = 0.0;
    double EndLocal = 0.0;
    double EndUtc = 0.0;
    double RequestedDurationSec = 0.0;
    double CalculatedDurationSec = 0.0;
    std::uint64_t TargetSpectra = 0;
    std::uint64_t SpectraWritten = 0;

    int Backend = 0; // 0 RTL-SDR, 1 AirSpy
    std::string BackendSelector;
    std::string RtlDeviceText;
    std::uint32_t CenterFrequencyHz = 0;
    std::uint32_t SampleRateHz = 0;
    bool Agc = false;
    double Gain = 0.0; // dB (RTL-SDR) or the AirSpy level / LNA gain
    std::int32_t RtlPpm = 0;
    int AirspyGainMode = 0; // 0 Sensitivity, 1 Linearity, 2 Manual
    double AirspyMixerGain = 0.0;
    double AirspyVgaGain = 0.0;
    int AirspyExternalRef = -1; // 1 present, 0 lost, -1 no result

    std::uint32_t InternalFftSize = 0;
    std::int32_t FftWindowType = 0;
    std::uint32_t OutputChannels = 0;
    std::uint32_t FftsPerIntegration = 0;
    double IqSampleTimeSec = 0.0;
    double ChannelWidthHz = 0.0;
    double FftDurationSec = 0.0;
    double TsampSec = 0.0;
    double PulseWidthSec = 0.0;
    std::uint32_t DesiredPulseSamples = 0;
    double ActualPulseSamples = 0.0;
    std::string TemporalQuality;

    TAcquisitionStats Fifo;
    std::uint64_t LibraryDroppedSamples = 0; // complex samples the AirSpy library reported lost
    std::uint64_t ComplexSamplesProcessed = 0;
    std::uint64_t FftFramesProcessed = 0;
    std::int32_t RtlReadReturnCode = 0;
    bool ReadThreadFinished = false;
    bool ProcessingThreadFinished = false;
    std::uint64_t WriteErrors = 0;
    std::uint32_t ConfiguredDepth = 0;
    std::uint64_t FftFrames = 0;
    std::uint64_t ReadySpectra = 0;
    std::uint64_t FftMicroseconds = 0;
    std::uint64_t WriterMicroseconds = 0;
    std::uint64_t TotalMicroseconds = 0;

    bool IntegrityPassed = false;
    std::string IntegrityReport;
};

// The recording's path with its extension replaced by ".json" (appended when it has none).
std::string JsonSidecarPath(const std::string& filterbankPath);

// The whole file text, every line ending in CR LF.
std::string BuildJsonSidecarText(const TJsonSidecarValues& values);

// Writes the text to a temporary file in the sidecar's folder and moves it over `path`. False with
// the reason in `error`; an older sidecar then stays as it was and no temporary file is left. A path
// that is the recording's own (`filterbankPath`) is refused: the move would destroy the recording.
bool WriteJsonSidecarFile(const std::string& path, const std::string& text, const std::string& filterbankPath,
                          std::string& error);

// A gain box's number for the sidecar: a text that is not a number (the box of a receiver or gain
// mode the run did not use) gives 0 instead of failing the sidecar of a good recording.
double SidecarGainValue(const std::string& text);
// The ppm box as a signed decimal integer, 0 when it does not convert.
std::int32_t SidecarPpmValue(const std::string& text);

// A sidecar as the recording writes it (its own text builder and file writer) for the archive's summary
// tests: one RTL-SDR run of 12.5 s at a sample rate of 2.5 MHz, nothing dropped, integrity passed.
#pragma once

#include "receiver/Jsonsidecar.h"

#include <gtest/gtest.h>
#include <string>

namespace tessoral_test {

// 2026-10-18 14:05:09.250 UTC as a date value; the local clock runs two hours ahead.
inline constexpr double kRecordedStartUtc = 46313.0 + 50709.25 / 86400.0;
inline constexpr char kRecordedStartUtcText[] = "2026-10-18T14:05:09.250Z";

inline TJsonSidecarValues RecordedRun() {
    TJsonSidecarValues v;
    v.CatalogueVersion = "2.6.1";
    v.SourceName = "J0332+5434";
    v.ObservatoryName = "Backyard";
    v.StartUtc = kRecordedStartUtc;
    v.StartLocal = kRecordedStartUtc + 2.0 / 24.0;
    v.EndUtc = kRecordedStartUtc + 12.5 / 86400.0;
    v.EndLocal = v.EndUtc + 2.0 / 24.0;
    v.RequestedDurationSec = 12;
    v.CalculatedDurationSec = 12.5;
    v.TargetSpectra = v.SpectraWritten = 10;
    v.Backend = 0;
    v.RtlDeviceText = "0: Generic RTL2832U";
    v.CenterFrequencyHz = 0;
    v.SampleRateHz = 2500000;
    v.OutputChannels = 4;
    v.TsampSec = 0.0004;
    v.TemporalQuality = "EXCELLENT";
    v.ConfiguredDepth = 1024;
    v.Fifo.maximum_depth = 3;
    v.Fifo.depth_samples = 4;
    v.Fifo.depth_sum = 6;
    v.IntegrityPassed = true;
    v.IntegrityReport = "Tessoral\r\nRESULT .. PASS\r\n";
    return v;
}

// The integrity report as the archive's line reader gives it back: each escaped line break as " | ".
inline constexpr char kRecordedReportText[] = "Tessoral |  | RESULT .. PASS |  | ";

// Writes the run's sidecar beside `filterbankPath` through the recording's writer.
inline std::string WriteRecordedSidecar(const std::string& filterbankPath,
                                        const TJsonSidecarValues& values = RecordedRun()) {
    const std::string path = JsonSidecarPath(filterbankPath);
    TJsonSidecarValues v = values;
    v.FilterbankPath = filterbankPath;
    v.SidecarPath = path;
    std::string error;
    EXPECT_TRUE(WriteJsonSidecarFile(path, BuildJsonSidecarText(v), filterbankPath, error)) << error;
    return path;
}

} // namespace tessoral_test

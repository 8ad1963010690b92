// State of the automatic gain search, one process-wide object (AutoGain). The search itself
// steps on the UI timer; start-up resets this record and shutdown clears Active.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TAutoGainState {
    bool Active = false;
    bool Busy = false;
    bool OwnStart = false;
    bool InternalStop = false;
    bool KeepResult = false;
    bool ReferenceStored = false;
    bool Confirming = false;
    std::int32_t State = 0;         // 0 to 4
    std::vector<double> Candidates; // Linearity levels (AirSpy) or dB (RTL-SDR), ascending
    std::uint32_t CandidateIndex = 0;
    // 32-bit millisecond ticks
    std::uint32_t SearchStart = 0;
    std::uint32_t GainStart = 0;
    std::uint32_t WindowStart = 0;
    std::uint32_t SettleStart = 0;
    bool FirstSpectrumSeen = false;
    std::uint64_t LastDroppedBlocks = 0;
    std::uint32_t LossRetries = 0;
    std::uint32_t UnstableRetries = 0;
    double ReferenceLevel = 0.0; // dB
    double CandidateLevel = 0.0; // dB
    std::string SavedGainText;
    std::string Message;
    std::int32_t SavedGainMode = 0;
    std::int32_t SavedChannels = 0;
    bool SavedAgc = false;
};

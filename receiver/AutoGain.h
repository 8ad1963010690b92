// The automatic gain search: from the lowest candidate gain upward, one short Band Watch run per
// candidate, a settling interval, a measurement window (receiver/IqLevel.h), a decision. AirSpy seeks a
// +5 dB noise rise over Linearity 0; RTL-SDR seeks 6 sigma of the raw I and Q bytes spanning half the
// scale. Stepped by the UI timer on the GUI thread; the main window is its host (controls, run
// control, log, message box) and keeps the search's state in the process-wide AutoGain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TAutoGainState {
    bool Active = false;
    bool Busy = false;         // the start handler or a step is executing
    bool OwnStart = false;     // around the search's own Band Watch start
    bool InternalStop = false; // around the search's own stop requests
    bool KeepResult = false;
    bool ReferenceStored = false;
    bool Confirming = false;
    std::int32_t State = 0;         // 0 start candidate, 1 settling, 2 measuring, 3 between runs, 4 finishing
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

// Index of Linearity in the AirSpy gain-mode list.
constexpr std::int32_t kAirspyGainModeLinearity = 1;

// What the search asks of the main window (or of a test's stand-in). GUI thread.
class TAutoGainHost {
public:
    virtual bool IsAirspy() = 0;
    virtual std::int32_t RunMode() = 0; // 0 idle, 1 Band Watch, 2 observation
    virtual bool IsStopRequested() = 0;
    virtual bool ScheduleArmed() = 0;
    // A Band Watch run at the settings in the controls; the search sets OwnStart around it.
    virtual void StartBandWatch() = 0;
    virtual void RequestStop() = 0;
    virtual std::uint64_t DroppedBlocks() = 0;           // the FIFO's dropped_blocks
    virtual std::uint32_t SpectraDeliveredThisRun() = 0; // Band Watch spectra of the current run
    virtual double TsampSec() = 0;                       // of the validated configuration, s

    virtual std::string GainText() = 0;
    virtual void SetGainText(const std::string& text) = 0;
    virtual bool Agc() = 0;
    virtual void SetAgc(bool on) = 0;
    virtual std::int32_t GainModeIndex() = 0;
    virtual void SetGainModeIndex(std::int32_t index) = 0;
    virtual std::int32_t ChannelsIndex() = 0;
    virtual void SetChannelsIndex(std::int32_t index) = 0;
    virtual std::string ChannelsText() = 0;
    virtual std::int32_t RtlDeviceIndex() = 0; // -1 when none is selected
    // The tuner's distinct gains in dB through a gain-table probe; false with the user's sentence.
    virtual bool ReadRtlGainTable(std::int32_t deviceIndex, std::vector<double>& gains,
                                  std::string& error) = 0;
    virtual void UpdateGainControls() = 0;
    virtual void AgcClicked() = 0;
    // The configuration check without an output file; false with its sentence.
    virtual bool ValidateConfiguration(std::string& message) = 0;
    virtual void ShowQualityInvalid() = 0;
    virtual void UpdateRunControls() = 0;
    // The button's enabled state and caption, and the status word while the search is active.
    virtual void ShowAutoGainControls(bool enabled, const std::string& caption, bool active) = 0;

    virtual void LogLine(const std::string& text) = 0;
    // The "Auto gain" box: information icon on success, warning icon otherwise.
    virtual void ShowResult(bool success, const std::string& text) = 0;

protected:
    ~TAutoGainHost() = default;
};

// The search's operations over one state and one host. Cheap to make for each call.
class TAutoGainSearch {
public:
    TAutoGainSearch(TAutoGainState& state, TAutoGainHost& host) : s_(state), host_(host) {}

    // The button: cancels an active search, otherwise prepares and starts one when the receiver is
    // idle and no schedule is armed.
    void ButtonClick();
    // Once per UI timer tick.
    void Step();
    // Ends the search with `message`; the next step finishes it once the receiver is idle.
    void Stop(bool keepResult, const std::string& message);
    void RestoreAfterAutoGain();
    // True when a new loss made the step end (window discarded, run restarted, or search stopped).
    bool CheckSampleLoss(std::uint64_t droppedBlocks);

private:
    void Prepare();
    void StartCandidate(std::uint32_t now);
    void Settle(std::uint32_t now);
    void Collect(std::uint32_t now);
    void EvaluateAirspy(double level, std::uint32_t now);
    void EvaluateRtl(double level, std::uint32_t now);
    void NextCandidate();
    void RestartWindow(std::uint32_t now);
    void StopRun();
    std::string CandidateText(double candidate) const;

    TAutoGainState& s_;
    TAutoGainHost& host_;
};

// A stop of the run from outside the search (STOP buttons, watchdogs, shutdown): unless the search
// stops the run itself or is already finishing, it ends as cancelled. Run control calls it.
void AutoGainStopFromOutside(TAutoGainState& state);

// AirSpy receiver control through libairspy (linked at build time): opening the first receiver,
// configuring it for a run from the ACQUISITION page's typed values, the external-reference check and
// closing. The main window's OpenAirspy, ConfigureAirspy, CheckAirspyReference and CloseAirspy hand
// over to one TAirspyControl; streaming (start, callback, stop) belongs to run control, which uses
// AirspyDevice. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct airspy_device;

// What ConfigureAirspy reads from the page's controls, as the user typed or chose it.
struct TAirspySettings {
    std::string SampleRateMsps;     // cbSampleRate
    std::string CenterFrequencyMHz; // edCenterFrequencyMHz
    bool Agc = false;               // chkAgc
    int GainMode = 0;               // cbAirspyGainMode: 0 Sensitivity, 1 Linearity, 2 (or any other) Manual
    std::string Gain;               // edGainDb: the Sensitivity or Linearity level, or the Manual LNA gain
    std::string MixerGain;          // edAirspyMixerGain
    std::string VgaGain;            // edAirspyVgaGain
};

class TAirspyControl {
public:
    using TextSink = std::function<void(const std::string&)>;

    // logLine appends to the acquisition log; setStatusText keeps the last AirSpy sentence where
    // run control reads it (AirspyStatusText).
    TAirspyControl(TextSink logLine, TextSink setStatusText);
    // A device still open is closed without a log line.
    ~TAirspyControl();
    TAirspyControl(const TAirspyControl&) = delete;
    TAirspyControl& operator=(const TAirspyControl&) = delete;

    // Opens the first AirSpy unless one is open.
    bool OpenAirspy();
    // Checks the rate against the device's own list, tunes, sets the gain and the float32 I/Q type,
    // then checks the reference. A failure leaves the device open for the caller to close.
    bool ConfigureAirspy(const TAirspySettings& settings);
    void CheckAirspyReference();
    // Closes the device if open and ends the library in every case.
    void CloseAirspy();
    // The sentence becomes the status text and a log line.
    void SetAirspyMessage(const std::string& text);

    airspy_device* AirspyDevice = nullptr;
    // 1 external clock present, 0 lost or not detected, -1 no result. Kept after closing, for the
    // sidecar written at the end of the run.
    int32_t AirspyExternalRef = -1;
    // Set by ConfigureAirspy: the matched rate and the tuned frequency.
    uint32_t SampleRateHz = 0;
    uint32_t CenterFrequencyHz = 0;

private:
    TextSink logLine_;
    TextSink setStatusText_;
};

// Accepts the trimmed text when it is a whole number from 0 to maximum; otherwise throws
// std::runtime_error with "AIRSPY <field>: entered '<text>'. Allowed values: whole numbers from 0 to
// <maximum> (inclusive)." (the configuration validation turns it into its failure sentence).
void CheckAirspyIntegerField(const std::string& text, const std::string& field, int32_t maximum);

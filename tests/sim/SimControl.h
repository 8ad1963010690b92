// The switches of the simulated receiver libraries (librtlsdr and libairspy stand-ins that stream
// noise plus a periodic pulse). Each simulated library exports one SimControl; tests use it to shape
// the device and to read back what the program asked of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class SimControl {
public:
    // Back to a fresh device: one receiver, default names, gain table and rates, paced streaming,
    // a pulse of 0.1 s period, 10 % duty and strength 1, no errors, an empty call log.
    virtual void Reset() = 0;

    // `count` attached devices; device i is named names[i], a device beyond the list has no name
    // (the RTL-SDR name query answers null).
    virtual void SetDevices(uint32_t count, const std::vector<std::string>& names) = 0;
    // RTL-SDR tuner gains in tenths of a dB, in the order the driver reports them.
    virtual void SetGainTable(const std::vector<int>& tenthsDb) = 0;
    // AirSpy sample rates in Hz, in the order the library lists them.
    virtual void SetSampleRates(const std::vector<uint32_t>& ratesHz) = 0;
    // The AirSpy Si5351C status register (register 0); bit 4 set means no external clock.
    virtual void SetReferenceRegister(uint8_t value) = 0;

    // The call named `call` ("rtlsdr_open", "airspy_set_freq", ...) answers `code` once it has
    // succeeded `afterCalls` times; code 0 clears the rule. Queries that return a value answer their
    // failure value instead (0 rate or frequency, null name, `code` as the gain count). `call` may
    // also name one form of a call as the call log writes it ("rtlsdr_get_tuner_gains(null)").
    virtual void SetError(const std::string& call, int code, uint32_t afterCalls = 0) = 0;

    // Pulse period in seconds, fraction of the period it is on, and power added during it relative
    // to the noise (1 doubles the power). A period or strength of 0 gives noise only.
    virtual void SetPulse(double periodSeconds, double dutyCycle, double strength) = 0;
    // Paced: blocks arrive at the requested sample rate. Free-running: as fast as they are taken.
    virtual void SetPaced(bool paced) = 0;
    // Complex samples per AirSpy transfer (the library's own is 65536).
    virtual void SetTransferSamples(uint32_t complexSamples) = 0;

    // The stream works in whole blocks (RTL-SDR buffers, AirSpy transfers): the three switches below
    // take effect at the first block boundary at or after `afterSamples` complex samples.
    // A stall delivers nothing until ClearStall or the end of the stream.
    virtual void SetStall(uint64_t afterSamples) = 0;
    virtual void ClearStall() = 0;
    // Loses the next `count` samples (the AirSpy transfer that follows reports them as dropped).
    virtual void DropSamples(uint64_t afterSamples, uint64_t count) = 0;
    // Ends the stream by itself, counting samples delivered in this stream: the RTL-SDR asynchronous
    // read returns `code`, the AirSpy receive thread stops.
    virtual void EndStreamAfter(uint64_t afterSamples, int code) = 0;

    // Every call made, in order, as "name(arguments)", e.g. "rtlsdr_set_tuner_gain(250)".
    virtual std::vector<std::string> Calls() = 0;
    virtual void ClearCalls() = 0;
    // Complex samples handed to callbacks since the last Reset.
    virtual uint64_t SamplesDelivered() = 0;
    // Standard deviation of the noise of I and Q at the present gain, in the output's units
    // (bytes around 127.5 for RTL-SDR, floats for AirSpy).
    virtual double NoiseSigma() = 0;

protected:
    ~SimControl() = default;
};

} // namespace sim

extern "C" {
// Exported by the simulated librtlsdr and libairspy respectively.
__attribute__((visibility("default"))) sim::SimControl* tessoral_sim_rtlsdr_control();
__attribute__((visibility("default"))) sim::SimControl* tessoral_sim_airspy_control();
}

// Puts the simulated receivers where the program looks for its drivers. The simulated librtlsdr is
// copied into a folder (a test's program folder) as librtlsdr.so.0 and held loaded, so the program's
// binding, loading that same file, drives the device the test controls. The simulated libairspy is
// linked into every executable that links this helper.
#pragma once

#include "platform/DynamicLibrary.h"
#include "tests/sim/SimControl.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace sim {

enum class RtlSimBuild {
    Complete,
    WithoutCancelAsync, // a driver file that lacks rtlsdr_cancel_async
    WithoutTunerGains,  // a driver file that lacks rtlsdr_get_tuner_gains
};

class RtlSimInstall {
public:
    explicit RtlSimInstall(const std::string& folder, RtlSimBuild build = RtlSimBuild::Complete);
    RtlSimInstall(const RtlSimInstall&) = delete;
    RtlSimInstall& operator=(const RtlSimInstall&) = delete;

    // The installed file, folder + "/librtlsdr.so.0".
    const std::string& Path() const { return path_; }
    // The installed library's switches, reset to a fresh device.
    SimControl& Control() const { return *control_; }
    // The installed library as the test holds it, to call the driver functions directly.
    platform::DynamicLibrary& Library() { return library_; }

private:
    std::string path_;
    platform::DynamicLibrary library_;
    SimControl* control_ = nullptr;
};

// The linked simulated libairspy's switches (not reset: call Reset() at the start of a test).
SimControl& AirspySim();

// Mean power inside and outside the pulse, folding a stream of I/Q samples at the pulse period.
struct PulseFold {
    uint64_t periodSamples = 1;
    uint64_t pulseSamples = 0;
    uint64_t samples = 0;
    double onPower = 0.0, offPower = 0.0;
    uint64_t onCount = 0, offCount = 0;

    void Add(double in, double quadrature) {
        const double power = in * in + quadrature * quadrature;
        if (samples++ % periodSamples < pulseSamples) {
            onPower += power;
            ++onCount;
        } else {
            offPower += power;
            ++offCount;
        }
    }
    // Pulse power over noise power: 1 + the strength the simulation was given.
    double Ratio() const { return (onPower / onCount) / (offPower / offCount); }
};

// Waits for something a stream brings about; the minute's limit only keeps a broken stream from
// hanging the test, however slowly a loaded machine runs it. False when it never came.
template <typename Condition> bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace sim

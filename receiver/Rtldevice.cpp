/*
 * Drives an RTL-SDR receiver through the rtl-sdr driver loaded at run time. Load opens the library
 * and binds each needed export, Open stores a device handle in an atomic, and Configure checks a
 * manual gain against the tuner's own gain table before setting rate, frequency, PPM, gain mode
 * and buffer. ReadAsync runs the driver's blocking read loop and hands each buffer through
 * ReadTrampoline, which drops buffers and cancels once CancelAsync has raised cancelRequested_.
 * The required order is Load, Open, Configure, ReadAsync; every failure leaves its sentence in
 * lastError_.
 */
#include "receiver/Rtldevice.h"

#include "app/Formatting.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"

#include <rtl-sdr.h>

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

// The driver is loaded by name, not linked: these checks keep our function types equal to Debian's
// rtl-sdr.h, so a change of signature breaks the build instead of the stack.
static_assert(std::is_same_v<TRtlSdrReadCallback, rtlsdr_read_async_cb_t>);
static_assert(std::is_same_v<decltype(&rtlsdr_get_device_count), uint32_t (*)()>);
static_assert(std::is_same_v<decltype(&rtlsdr_get_device_name), const char* (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&rtlsdr_open), int (*)(rtlsdr_dev_t**, uint32_t)>);
static_assert(std::is_same_v<decltype(&rtlsdr_close), int (*)(rtlsdr_dev_t*)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_center_freq), int (*)(rtlsdr_dev_t*, uint32_t)>);
static_assert(std::is_same_v<decltype(&rtlsdr_get_center_freq), uint32_t (*)(rtlsdr_dev_t*)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_sample_rate), int (*)(rtlsdr_dev_t*, uint32_t)>);
static_assert(std::is_same_v<decltype(&rtlsdr_get_sample_rate), uint32_t (*)(rtlsdr_dev_t*)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_tuner_gain_mode), int (*)(rtlsdr_dev_t*, int)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_tuner_gain), int (*)(rtlsdr_dev_t*, int)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_agc_mode), int (*)(rtlsdr_dev_t*, int)>);
static_assert(std::is_same_v<decltype(&rtlsdr_set_freq_correction), int (*)(rtlsdr_dev_t*, int)>);
static_assert(std::is_same_v<decltype(&rtlsdr_reset_buffer), int (*)(rtlsdr_dev_t*)>);
static_assert(std::is_same_v<decltype(&rtlsdr_read_async),
                             int (*)(rtlsdr_dev_t*, rtlsdr_read_async_cb_t, void*, uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&rtlsdr_cancel_async), int (*)(rtlsdr_dev_t*)>);
static_assert(std::is_same_v<decltype(&rtlsdr_get_tuner_gains), int (*)(rtlsdr_dev_t*, int*)>);

namespace {

using GetTunerGains = int (*)(rtlsdr_dev*, int*);

// This is the size of the table buffer and the largest gain count Configure accepts.
constexpr int kMaxTunerGains = 1024;
// Configure treats this result of the PPM call as success.
constexpr int kFreqCorrectionUnchanged = -2;
// ReadAsync and CancelAsync return this when no device is open (or, for ReadAsync, when the
// callback is null).
constexpr int kNoDevice = -1;

std::string Code(int value) {
    return std::to_string(value);
}

std::string Db(double value) {
    return FormatFloat("0.0", value);
}

} // namespace

// Prefers a copy beside the program. Otherwise it returns the bare name so the system loader's
// search path applies.
std::string RtlSdrLibraryPath() {
    const std::string besideProgram = platform::JoinPath(platform::ProgramFolder(), kRtlSdrLibraryName);
    return platform::FileExists(besideProgram) ? besideProgram : std::string(kRtlSdrLibraryName);
}

// Lives on ReadAsync's stack for one read. It gives the trampoline the device, for its cancel
// flag, the handle to cancel, and the user's callback with its context.
struct TRTLDevice::ReadContext {
    TRTLDevice* device;
    rtlsdr_dev* handle;
    TRtlSdrReadCallback callback;
    void* context;
};

TRTLDevice::TRTLDevice() = default;

// Unload closes the device first, while close_ is still bound, then releases the library.
TRTLDevice::~TRTLDevice() {
    Unload();
}

// On failure the slot is left unchanged and ResolveFunction has already written lastError_.
template <typename Function> bool TRTLDevice::Bind(const char* exportName, Function& slot) {
    void* address = nullptr;
    if (!ResolveFunction(exportName, address))
        return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

bool TRTLDevice::Load(const std::string& path) {
    // Unloading first drops any device and bindings from an earlier Load, so a second Load starts
    // clean.
    Unload();
    lastError_.clear();
    // An empty name would make dlopen hand back the program itself.
    if (path.empty() || !library_.Load(path)) {
        lastError_ = "Cannot load " + path + ". Install the librtlsdr0 package.";
        return false;
    }
    // The && chain stops at the first missing export, whose name is then in lastError_.
    // rtlsdr_get_tuner_gains is not bound here; Configure looks it up itself.
    const bool bound =
        Bind("rtlsdr_get_device_count", getDeviceCount_) && Bind("rtlsdr_get_device_name", getDeviceName_) &&
        Bind("rtlsdr_open", open_) && Bind("rtlsdr_close", close_) &&
        Bind("rtlsdr_set_center_freq", setCenterFreq_) && Bind("rtlsdr_get_center_freq", getCenterFreq_) &&
        Bind("rtlsdr_set_sample_rate", setSampleRate_) && Bind("rtlsdr_get_sample_rate", getSampleRate_) &&
        Bind("rtlsdr_set_tuner_gain_mode", setTunerGainMode_) &&
        Bind("rtlsdr_set_tuner_gain", setTunerGain_) && Bind("rtlsdr_set_agc_mode", setAgcMode_) &&
        Bind("rtlsdr_set_freq_correction", setFreqCorrection_) && Bind("rtlsdr_reset_buffer", resetBuffer_) &&
        Bind("rtlsdr_read_async", readAsync_) && Bind("rtlsdr_cancel_async", cancelAsync_);
    if (!bound) {
        // Unload does not touch lastError_, so the missing-export sentence survives the cleanup.
        Unload();
        return false;
    }
    return true;
}

void TRTLDevice::Unload() {
    // Close must run before ClearBindings, or close_ would already be null and the handle would
    // never be closed.
    Close();
    library_.Unload();
    ClearBindings();
}

void TRTLDevice::ClearBindings() {
    getDeviceCount_ = nullptr;
    getDeviceName_ = nullptr;
    open_ = nullptr;
    close_ = nullptr;
    setCenterFreq_ = nullptr;
    getCenterFreq_ = nullptr;
    setSampleRate_ = nullptr;
    getSampleRate_ = nullptr;
    setTunerGainMode_ = nullptr;
    setTunerGain_ = nullptr;
    setAgcMode_ = nullptr;
    setFreqCorrection_ = nullptr;
    resetBuffer_ = nullptr;
    readAsync_ = nullptr;
    cancelAsync_ = nullptr;
}

bool TRTLDevice::ResolveFunction(const char* exportName, void*& function) {
    function = nullptr;
    if (!IsLoaded()) {
        lastError_ =
            std::string("Cannot load RTL-SDR function because ") + kRtlSdrLibraryName + " is not loaded.";
        return false;
    }
    // A failed lookup leaves function null, and the return value reports that.
    function = library_.Symbol(exportName);
    if (!function) {
        lastError_ = std::string("Missing function ") + exportName + " in " + kRtlSdrLibraryName + ".";
        return false;
    }
    return true;
}

uint32_t TRTLDevice::DeviceCount() {
    // Returns 0 with no library loaded rather than calling through a null binding.
    return IsLoaded() ? getDeviceCount_() : 0;
}

std::string TRTLDevice::DeviceName(uint32_t index) {
    if (!IsLoaded())
        return {};
    const char* name = getDeviceName_(index);
    // A null name from the driver becomes a fixed placeholder text.
    return name ? std::string(name) : std::string("Unknown RTL-SDR");
}

bool TRTLDevice::Open(uint32_t index) {
    lastError_.clear();
    // Closing first means a second Open never keeps two handles.
    Close();
    if (!IsLoaded()) {
        lastError_ = std::string(kRtlSdrLibraryName) + " is not loaded.";
        return false;
    }
    rtlsdr_dev* handle = nullptr;
    const int status = open_(&handle, index);
    if (status != 0 || !handle) {
        lastError_ = "rtlsdr_open failed. Error code " + Code(status) + ".";
        return false;
    }
    // The flag is cleared before the handle is published, so a cancel left over from a previous
    // read cannot end the next one at its first buffer.
    cancelRequested_ = false;
    device_ = handle;
    return true;
}

void TRTLDevice::Close() {
    // The exchange lets only one caller take the handle; a second Close finds null and does
    // nothing.
    rtlsdr_dev* handle = device_.exchange(nullptr);
    if (handle && close_)
        close_(handle);
}

bool TRTLDevice::Configure(uint32_t sampleRateHz, uint32_t centerFrequencyHz, bool agc, double gainDb,
                           int32_t ppm) {
    lastError_.clear();
    rtlsdr_dev* handle = device_.load();
    if (!handle) {
        lastError_ = "The RTL-SDR device is not open.";
        return false;
    }

    // The gain is checked against this tuner's own table before anything reaches the device.
    int stepTenthsDb = 0;
    if (!agc) {
        auto getTunerGains = reinterpret_cast<GetTunerGains>(library_.Symbol("rtlsdr_get_tuner_gains"));
        if (!getTunerGains) {
            lastError_ = std::string("RTL-SDR: rtlsdr_get_tuner_gains is missing from ") +
                         kRtlSdrLibraryName + "; cannot validate manual gain limits.";
            return false;
        }
        // Asked with a null array, the driver returns the number of gains without writing any.
        const int count = getTunerGains(handle, nullptr);
        if (count < 1 || count > kMaxTunerGains) {
            lastError_ =
                "RTL-SDR: cannot read the connected tuner's gain table (result=" + Code(count) + ").";
            return false;
        }
        // Room for the largest table a driver may report, in case its count grew since it was asked.
        std::vector<int> table(kMaxTunerGains, 0);
        const int written = getTunerGains(handle, table.data());
        // The second call may report fewer entries than the first, but never more than first
        // counted.
        if (written < 1 || written > count) {
            lastError_ = "RTL-SDR: invalid tuner gain table response=" + Code(written);
            return false;
        }
        table.resize(static_cast<size_t>(written));
        // Sorting makes front and back the limits. Entries are in tenths of a dB, so 496 means
        // 49.6 dB.
        std::sort(table.begin(), table.end());
        const double minimumDb = table.front() / 10.0;
        const double maximumDb = table.back() / 10.0;
        if (!(gainDb >= minimumDb && gainDb <= maximumDb)) {
            std::string steps;
            for (int entry : table)
                steps += (steps.empty() ? "" : ", ") + Db(entry / 10.0);
            lastError_ = "RTL-SDR gain: entered " + Db(gainDb) +
                         " dB. Allowed range for this tuner: " + Db(minimumDb) + " to " + Db(maximumDb) +
                         " dB. Supported steps: " + steps + " dB.";
            return false;
        }
        // The nearest table step is chosen. For example, with steps 191, 207 and 229 and 20 dB
        // entered (200 tenths), the distances are 9, 7 and 29, so 207 (20.7 dB) is used. The
        // strict < keeps the lower step on a tie.
        const double wantedTenths = 10.0 * gainDb;
        stepTenthsDb = table.front();
        for (int entry : table) {
            if (std::abs(entry - wantedTenths) < std::abs(stepTenthsDb - wantedTenths))
                stepTenthsDb = entry;
        }
    }

    // All device calls happen only after the gain has passed, so a rejected gain leaves the
    // tuner's rate and frequency as they were. A later failure, however, leaves earlier settings
    // applied.
    int status = setSampleRate_(handle, sampleRateHz);
    if (status != 0) {
        lastError_ = "Cannot set sample rate. Error code " + Code(status) + ".";
        return false;
    }
    status = setCenterFreq_(handle, centerFrequencyHz);
    if (status != 0) {
        lastError_ = "Cannot set center frequency. Error code " + Code(status) + ".";
        return false;
    }
    status = setFreqCorrection_(handle, ppm);
    if (status != 0 && status != kFreqCorrectionUnchanged) {
        lastError_ = "Cannot set PPM correction. Error code " + Code(status) + ".";
        return false;
    }
    // Mode 0 is the tuner's automatic gain, and the AGC mode call enables the RTL chip's own AGC
    // alongside it.
    if (agc) {
        status = setTunerGainMode_(handle, 0);
        if (status != 0) {
            lastError_ = "Cannot select automatic tuner gain. Error code " + Code(status) + ".";
            return false;
        }
        status = setAgcMode_(handle, 1);
        if (status != 0) {
            lastError_ = "Cannot enable RTL AGC. Error code " + Code(status) + ".";
            return false;
        }
    } else {
        // With AGC off, manual mode is selected before the gain step is written.
        status = setAgcMode_(handle, 0);
        if (status != 0) {
            lastError_ = "Cannot disable RTL AGC. Error code " + Code(status) + ".";
            return false;
        }
        status = setTunerGainMode_(handle, 1);
        if (status != 0) {
            lastError_ = "Cannot select manual tuner gain. Error code " + Code(status) + ".";
            return false;
        }
        status = setTunerGain_(handle, stepTenthsDb);
        if (status != 0) {
            lastError_ = "Cannot set manual tuner gain to " + Db(stepTenthsDb / 10.0) + " dB. Driver code " +
                         Code(status) + ".";
            return false;
        }
    }
    // The buffer is reset last, after every setting, and is the final step before reading.
    status = resetBuffer_(handle);
    if (status != 0) {
        lastError_ = "rtlsdr_reset_buffer failed. Error code " + Code(status) + ".";
        return false;
    }
    return true;
}

// The driver calls this on its own thread. After a cancel request it stops forwarding buffers and
// repeats the driver's cancel instead.
void TRTLDevice::ReadTrampoline(unsigned char* buffer, uint32_t length, void* context) {
    auto* read = static_cast<ReadContext*>(context);
    if (read->device->cancelRequested_.load()) {
        // Cancelling from inside the callback is the driver's own way to end a read.
        read->device->cancelAsync_(read->handle);
        return;
    }
    read->callback(buffer, length, read->context);
}

int32_t TRTLDevice::ReadAsync(TRtlSdrReadCallback callback, void* context, uint32_t bufferCount,
                              uint32_t bufferLength) {
    rtlsdr_dev* handle = device_.load();
    if (!handle || !callback)
        return kNoDevice;
    ReadContext read{this, handle, callback, context};
    // The driver's read call returns only when reading ends, which keeps the stack-held
    // ReadContext alive for every callback. Its status is returned unchanged.
    return readAsync_(handle, &TRTLDevice::ReadTrampoline, &read, bufferCount, bufferLength);
}

// The flag is raised before the driver is asked to cancel, so buffers that still arrive are
// dropped by the trampoline.
int32_t TRTLDevice::CancelAsync() {
    rtlsdr_dev* handle = device_.load();
    if (!handle)
        return kNoDevice;
    cancelRequested_ = true;
    return cancelAsync_(handle);
}

// Returns 0 when no device is open.
uint32_t TRTLDevice::SampleRate() {
    rtlsdr_dev* handle = device_.load();
    return handle ? getSampleRate_(handle) : 0;
}

// Like SampleRate, returns 0 when no device is open, otherwise the driver's current value.
uint32_t TRTLDevice::CenterFrequency() {
    rtlsdr_dev* handle = device_.load();
    return handle ? getCenterFreq_(handle) : 0;
}

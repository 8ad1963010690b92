// The RTL-SDR driver (librtlsdr), loaded at run time: the program's only way to an RTL-SDR dongle.
// The main window owns one; the device list and run control load, open and configure it, the RTL
// read thread streams through it. Failures are one English sentence in LastError(); nothing is shown
// or logged here.
#pragma once

#include "platform/DynamicLibrary.h"

#include <atomic>
#include <cstdint>
#include <string>

struct rtlsdr_dev;

// The driver's file name, as the messages name it.
inline constexpr const char* kRtlSdrLibraryName = "librtlsdr.so.0";
// Driver file to load: librtlsdr.so.0 in the program folder when it is there (a driver the user put
// beside the program wins), else the bare name, which the dynamic linker finds among the system's.
std::string RtlSdrLibraryPath();

// The driver's sample callback (librtlsdr's rtlsdr_read_async_cb_t): interleaved unsigned 8-bit I/Q
// bytes, their count in bytes, and the context given to ReadAsync.
using TRtlSdrReadCallback = void (*)(unsigned char* buffer, uint32_t length, void* context);

class TRTLDevice {
public:
    TRTLDevice();
    ~TRTLDevice();
    TRTLDevice(const TRTLDevice&) = delete;
    TRTLDevice& operator=(const TRTLDevice&) = delete;

    // Unloads first, then loads the file and binds the fifteen driver functions; a file that lacks
    // one is not kept loaded.
    bool Load(const std::string& path);
    // Closes the device and frees the library; the last error is kept.
    void Unload();
    void ClearBindings();
    // Looks one export up in the loaded library; false with the last error set when it is missing.
    bool ResolveFunction(const char* exportName, void*& function);

    bool IsLoaded() const { return library_.Loaded(); }
    // Safe from the processing thread while a run streams.
    bool IsOpen() const { return device_.load() != nullptr; }
    std::string LastError() const { return lastError_; }

    // 0 when not loaded.
    uint32_t DeviceCount();
    // Empty when not loaded; "Unknown RTL-SDR" when the driver has no name for the device.
    std::string DeviceName(uint32_t index);

    // Closes any open device, then opens the given one.
    bool Open(uint32_t index);
    void Close();
    // Prepares the open device for a run. With AGC off the gain (dB) is snapped to the nearest step
    // of the tuner's gain table (halfway takes the lower) and refused outside the table's range.
    bool Configure(uint32_t sampleRateHz, uint32_t centerFrequencyHz, bool agc, double gainDb, int32_t ppm);

    // On the read thread: the driver's blocking asynchronous read; returns the driver's code once
    // cancelled or failed, -1 without calling it when no device is open or the callback is null.
    int32_t ReadAsync(TRtlSdrReadCallback callback, void* context, uint32_t bufferCount,
                      uint32_t bufferLength);
    // From any thread: ends a running read. A cancel that comes before the read has started is kept
    // and honoured at its first buffer. -1 when no device is open.
    int32_t CancelAsync();

    // The driver's actual values; 0 when no device is open.
    uint32_t SampleRate();
    uint32_t CenterFrequency();

private:
    struct ReadContext;
    template <typename Function> bool Bind(const char* exportName, Function& slot);
    static void ReadTrampoline(unsigned char* buffer, uint32_t length, void* context);

    using GetDeviceCount = uint32_t (*)();
    using GetDeviceName = const char* (*)(uint32_t);
    using OpenDevice = int (*)(rtlsdr_dev**, uint32_t);
    using DeviceCall = int (*)(rtlsdr_dev*);
    using SetUint = int (*)(rtlsdr_dev*, uint32_t);
    using GetUint = uint32_t (*)(rtlsdr_dev*);
    using SetInt = int (*)(rtlsdr_dev*, int);
    using ReadAsyncCall = int (*)(rtlsdr_dev*, TRtlSdrReadCallback, void*, uint32_t, uint32_t);

    platform::DynamicLibrary library_;
    std::atomic<rtlsdr_dev*> device_{nullptr};
    GetDeviceCount getDeviceCount_ = nullptr;
    GetDeviceName getDeviceName_ = nullptr;
    OpenDevice open_ = nullptr;
    DeviceCall close_ = nullptr;
    SetUint setCenterFreq_ = nullptr;
    GetUint getCenterFreq_ = nullptr;
    SetUint setSampleRate_ = nullptr;
    GetUint getSampleRate_ = nullptr;
    SetInt setTunerGainMode_ = nullptr;
    SetInt setTunerGain_ = nullptr;
    SetInt setAgcMode_ = nullptr;
    SetInt setFreqCorrection_ = nullptr;
    DeviceCall resetBuffer_ = nullptr;
    ReadAsyncCall readAsync_ = nullptr;
    DeviceCall cancelAsync_ = nullptr;
    std::string lastError_;
    // Set by CancelAsync, cleared by Open: the driver forgets a cancel that arrives before its read
    // runs, so the read checks this at every buffer.
    std::atomic<bool> cancelRequested_{false};
};

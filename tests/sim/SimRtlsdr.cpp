// A librtlsdr stand-in: the functions of Debian's rtl-sdr.h that the program calls, with the driver's
// own answers where the program relies on them (-2 for an unchanged frequency correction, -22 for a
// sample rate the RTL2832U cannot make, a blocking asynchronous read that the cancel ends).
// Variants of this library leave one export out, to test a driver file without it.
#include "tests/sim/SimCore.h"

#include <rtl-sdr.h>

#include <atomic>
#include <cerrno>
#include <set>

// Per-handle state. The index ties the handle to openIndexes so that close frees its slot. reading
// and cancel are atomic because rtlsdr_cancel_async may run on another thread, or inside the
// callback, while rtlsdr_read_async is streaming.
struct rtlsdr_dev {
    uint32_t index = 0;
    uint32_t sampleRate = 0;
    uint32_t centerFrequency = 0;
    int ppm = 0;
    int manualGain = 0;
    int gainTenthsDb = 0;
    int digitalAgc = 0;
    std::atomic<bool> reading{false};
    std::atomic<bool> cancel{false};
};

namespace {

// The R820T's steps, as librtlsdr lists them.
const std::vector<int> kR820tGainsTenthsDb = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157,
                                              166, 197, 207, 229, 254, 280, 297, 328, 338, 364,
                                              372, 386, 402, 421, 434, 439, 445, 480, 496};
// ApplyGain uses this whenever manual gain mode is off, so the automatic mode always yields 30 dB,
// whatever gain was stored.
constexpr double kTunerAgcGainDb = 30.0; // where the tuner's own AGC settles in the simulation
constexpr double kNoiseLsbAt0Db = 0.6;
// 16 * 32 * 512 = 262144 bytes, which is 131072 complex samples. It is used when the caller's
// buf_len is zero or not a multiple of kBufferGranularity.
constexpr uint32_t kDefaultBufferLength = 16 * 32 * 512; // librtlsdr's default transfer
constexpr uint32_t kBufferGranularity = 512;
constexpr int kNoDevice = -1;
constexpr int kBusy = -6; // libusb: the interface is claimed already
constexpr int kUnchanged = -2;

// A function-local static, built on its first call and shared by every handle and by the test's
// control. It is set up for unsigned-byte I/Q, one device name and the R820T gain table.
sim::SimCore& Core() {
    static sim::SimCore core([] {
        sim::SimDefaults defaults;
        defaults.kind = sim::SampleKind::UnsignedBytes;
        defaults.noiseSigmaAt0Db = kNoiseLsbAt0Db;
        defaults.startGainDb = kTunerAgcGainDb;
        defaults.deviceNames = {"Generic RTL2832U OEM"};
        defaults.gainTable = kR820tGainsTenthsDb;
        return defaults;
    }());
    return core;
}

// Each index that is open now. A second rtlsdr_open of the same index answers kBusy until
// rtlsdr_close erases it.
std::mutex openMutex;
std::set<uint32_t> openIndexes;

void ApplyGain(const rtlsdr_dev* dev) {
    // Manual gain is taken in tenths of a dB: 200 becomes 20.0 dB. Automatic mode ignores
    // gainTenthsDb and uses kTunerAgcGainDb.
    Core().SetGainDb(dev->manualGain ? dev->gainTenthsDb / 10.0 : kTunerAgcGainDb);
}

// The RTL2832U's resampler covers 225-300 kHz and 0.9-3.2 MHz.
bool RateSupported(uint32_t rate) {
    // Both lower bounds are exclusive. 225000 and 900000 are refused, while 250000, 2400000 and
    // 3200000 pass. 500000 falls in the gap and is refused.
    return !(rate <= 225000 || rate > 3200000 || (rate > 300000 && rate <= 900000));
}

} // namespace

extern "C" {

// Each call returns the same core, which is what RtlSimInstall resolves to reach the switches.
sim::SimControl* tessoral_sim_rtlsdr_control() {
    return &Core();
}

uint32_t rtlsdr_get_device_count(void) {
    // Every entry point first hands its name and arguments to Enter, and a non-zero answer (such
    // as an error the test injected) replaces the normal work. Here any such answer makes the
    // count 0.
    if (Core().Enter("rtlsdr_get_device_count", "") != 0)
        return 0;
    return Core().DeviceCount();
}

const char* rtlsdr_get_device_name(uint32_t index) {
    // The driver answers with text it owns; one copy per thread is enough for callers that convert
    // it at once.
    static thread_local std::string name;
    // The name is written into this thread's string and returned. The pointer stays valid until
    // the same thread asks for another name.
    if (Core().Enter("rtlsdr_get_device_name", sim::Args({index})) != 0)
        return nullptr;
    return Core().DeviceName(index, name) ? name.c_str() : nullptr;
}

int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index) {
    // An injected code is returned before dev or index is checked, so *dev is left untouched.
    if (int code = Core().Enter("rtlsdr_open", sim::Args({index})))
        return code;
    // A null out-pointer and an index past the device count both answer -1, before the lock is
    // taken.
    if (!dev || index >= Core().DeviceCount())
        return kNoDevice;
    std::lock_guard lock(openMutex);
    // insert reports false when the index is already present, which means the device is open
    // already.
    if (!openIndexes.insert(index).second)
        return kBusy;
    *dev = new rtlsdr_dev;
    (*dev)->index = index;
    return 0;
}

int rtlsdr_close(rtlsdr_dev_t* dev) {
    // Enter's code is returned only after the handle is freed. An injected close error therefore
    // still releases the index and the memory.
    const int code = Core().Enter("rtlsdr_close", "");
    if (!dev)
        return kNoDevice;
    {
        std::lock_guard lock(openMutex);
        openIndexes.erase(dev->index);
    }
    delete dev;
    return code;
}

int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq) {
    if (int code = Core().Enter("rtlsdr_set_center_freq", sim::Args({freq})))
        return code;
    if (!dev)
        return kNoDevice;
    dev->centerFrequency = freq;
    return 0;
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev) {
    if (Core().Enter("rtlsdr_get_center_freq", "") != 0 || !dev)
        return 0;
    return dev->centerFrequency;
}

int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm) {
    if (int code = Core().Enter("rtlsdr_set_freq_correction", sim::Args({ppm})))
        return code;
    if (!dev)
        return kNoDevice;
    // ppm starts at 0, so a first correction of 0 answers -2 and changes nothing.
    if (dev->ppm == ppm)
        return kUnchanged;
    dev->ppm = ppm;
    return 0;
}

int rtlsdr_get_freq_correction(rtlsdr_dev_t* dev) {
    Core().Enter("rtlsdr_get_freq_correction", "");
    return dev ? dev->ppm : 0;
}

#ifndef TESSORAL_SIM_WITHOUT_TUNER_GAINS
int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains) {
    // The log records whether a table was passed, not the pointer's value.
    if (int code = Core().Enter("rtlsdr_get_tuner_gains", gains ? "table" : "null"))
        return code;
    if (!dev)
        return kNoDevice;
    // A null gains only asks for the count. Otherwise the caller must have room for every entry,
    // since all of them are copied.
    const std::vector<int> table = Core().GainTable();
    if (gains)
        std::copy(table.begin(), table.end(), gains);
    return static_cast<int>(table.size());
}
#endif

int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain) {
    if (int code = Core().Enter("rtlsdr_set_tuner_gain", sim::Args({gain})))
        return code;
    if (!dev)
        return kNoDevice;
    dev->gainTenthsDb = gain;
    // The new gain takes effect at once in manual mode. In automatic mode it is only stored.
    ApplyGain(dev);
    return 0;
}

int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev) {
    Core().Enter("rtlsdr_get_tuner_gain", "");
    return dev ? dev->gainTenthsDb : 0;
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual) {
    if (int code = Core().Enter("rtlsdr_set_tuner_gain_mode", sim::Args({manual})))
        return code;
    if (!dev)
        return kNoDevice;
    // Switching mode reapplies the gain, so turning manual on brings back the stored gainTenthsDb.
    dev->manualGain = manual;
    ApplyGain(dev);
    return 0;
}

int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate) {
    if (int code = Core().Enter("rtlsdr_set_sample_rate", sim::Args({rate})))
        return code;
    if (!dev)
        return kNoDevice;
    // -EINVAL is -22 on Linux, the driver's answer for a rate outside RateSupported.
    if (!RateSupported(rate))
        return -EINVAL;
    dev->sampleRate = rate;
    return 0;
}

uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t* dev) {
    if (Core().Enter("rtlsdr_get_sample_rate", "") != 0 || !dev)
        return 0;
    return dev->sampleRate;
}

int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on) {
    if (int code = Core().Enter("rtlsdr_set_agc_mode", sim::Args({on})))
        return code;
    if (!dev)
        return kNoDevice;
    dev->digitalAgc = on;
    return 0;
}

int rtlsdr_reset_buffer(rtlsdr_dev_t* dev) {
    if (int code = Core().Enter("rtlsdr_reset_buffer", ""))
        return code;
    // The simulation holds no buffered data, so only the handle is checked.
    return dev ? 0 : kNoDevice;
}

int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num,
                      uint32_t buf_len) {
    if (int code = Core().Enter("rtlsdr_read_async", sim::Args({buf_num, buf_len})))
        return code;
    if (!dev)
        return kNoDevice;
    bool idle = false;
    // Only one read may run per handle. A second, concurrent read answers -2 without streaming.
    if (!dev->reading.compare_exchange_strong(idle, true))
        return kUnchanged;
    // Like the driver, a cancel that came before the read started is forgotten.
    dev->cancel = false;
    // For example, 16384 is kept, while 0 or 1000 becomes 262144.
    if (buf_len == 0 || buf_len % kBufferGranularity != 0)
        buf_len = kDefaultBufferLength;
    // Each byte pair is one I/Q sample, so a block of buf_len / 2 complex samples reaches cb as 2
    // * complexSamples bytes. The lambda always returns true, so the read ends only through the
    // cancel flag or an end that Stream makes on its own. Stream's code becomes the read's result.
    const int code = Core().Stream(dev->sampleRate, buf_len / 2, dev->cancel,
                                   [&](const void* block, size_t complexSamples, uint64_t) {
                                       if (cb)
                                           cb(static_cast<unsigned char*>(const_cast<void*>(block)),
                                              static_cast<uint32_t>(2 * complexSamples), ctx);
                                       return true;
                                   });
    // Cleared after Stream returns, so a later read on the same handle, and a later cancel, see
    // the handle as idle.
    dev->reading = false;
    return code;
}

#ifndef TESSORAL_SIM_WITHOUT_CANCEL_ASYNC
int rtlsdr_cancel_async(rtlsdr_dev_t* dev) {
    if (int code = Core().Enter("rtlsdr_cancel_async", ""))
        return code;
    if (!dev)
        return kNoDevice;
    // A cancel with no read running answers -2 and leaves the flag alone.
    if (!dev->reading)
        return kUnchanged;
    dev->cancel = true;
    // Wakes the core's streams so that a read waiting inside Stream can notice the flag.
    Core().WakeStreams();
    return 0;
}
#endif

} // extern "C"

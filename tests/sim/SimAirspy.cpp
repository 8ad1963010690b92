// A libairspy stand-in, linked into test executables in place of the real library: the functions of
// Debian's libairspy/airspy.h that the program calls, streaming float32 I/Q from its own receive
// thread into the program's callback through the library's own transfer record.
#include "tests/sim/SimCore.h"

#pragma GCC visibility push(default)
#include <libairspy/airspy.h>
#pragma GCC visibility pop

#include <algorithm>
#include <atomic>
#include <thread>

// Per-handle state behind the opaque pointer the library API hands out. `stop` and `streaming` are
// shared with the receive thread, so they are atomics. `receiver` stays joinable after the thread
// ends on its own, until StopReceiver joins it.
struct airspy_device {
    uint32_t sampleRate = 0;
    uint32_t frequency = 0;
    enum airspy_sample_type sampleType = AIRSPY_SAMPLE_FLOAT32_IQ;
    bool lnaAgc = false;
    bool mixerAgc = false;
    double presetGainDb = 0.0; // from the last sensitivity or linearity level
    // Set by any stage setter and cleared by a preset. When neither AGC flag is on, ApplyGain uses
    // it to choose between the stage sum and presetGainDb.
    bool manual = false;
    uint8_t lna = 0, mixer = 0, vga = 0;
    // Read by Core().Stream on the receive thread at each block boundary; StopReceiver sets it and
    // start_rx clears it.
    std::atomic<bool> stop{false};
    // Set by start_rx before the thread exists and cleared by the thread once Stream returns,
    // whatever the reason.
    std::atomic<bool> streaming{false};
    std::thread receiver;
};

namespace {

// First in the default rate list, so rate index 0 and the rate airspy_open assigns agree.
constexpr uint32_t kTenMsps = 10000000;
constexpr uint32_t kTwoAndAHalfMsps = 2500000;
constexpr uint8_t kClkinLossOfSignal = 0x10; // no reference cable on a typical receiver
// Float noise sigma at 0 dB; at the 30 dB AGC gain it becomes 0.0005 × 10^(30/20) ≈ 0.0158.
constexpr double kNoiseAt0Db = 0.0005;
// Used both as the core's start gain and whenever either AGC flag is on.
constexpr double kAgcGainDb = 30.0;
// Stage values above 15 are clamped, so the manual sum spans 0 to 45 steps of kDbPerStageStep.
constexpr uint8_t kMaxStageGain = 15;
constexpr uint8_t kMaxPresetLevel = 21;
// The three stages together span about 45 dB, and the presets walk the same span in 21 levels.
constexpr double kDbPerStageStep = 1.0;
// About 2.14 dB per level: level 10 gives about 21.4 dB, level 21 or above gives 45 dB.
constexpr double kDbPerPresetLevel = 45.0 / kMaxPresetLevel;

// Function-local static, built on the first call of any exported function: one device named
// "AIRSPY", float samples, two rates and a reference register that reports a lost clock input.
sim::SimCore& Core() {
    static sim::SimCore core([] {
        sim::SimDefaults defaults;
        defaults.kind = sim::SampleKind::Float32;
        defaults.noiseSigmaAt0Db = kNoiseAt0Db;
        defaults.startGainDb = kAgcGainDb;
        defaults.deviceNames = {"AIRSPY"};
        defaults.sampleRates = {kTenMsps, kTwoAndAHalfMsps};
        defaults.referenceRegister = kClkinLossOfSignal;
        return defaults;
    }());
    return core;
}

// Guards openDevices, the number of handles currently open, which airspy_open compares with the
// core's device count.
std::mutex openMutex;
uint32_t openDevices = 0;

// Precedence is AGC, then manual stages, then preset. For example, with manual lna 5, mixer 7 and
// vga 3 the gain is 15 dB. Stage values are kept across a preset, so setting any one stage later
// sums it with the earlier values of the other two.
void ApplyGain(const airspy_device* device) {
    double gainDb = device->presetGainDb;
    if (device->lnaAgc || device->mixerAgc)
        gainDb = kAgcGainDb;
    else if (device->manual)
        gainDb = kDbPerStageStep * (device->lna + device->mixer + device->vga);
    // The core holds a single gain, so whichever open handle last changed its gain sets the noise
    // level for every stream.
    Core().SetGainDb(gainDb);
}

// WakeStreams interrupts a pacing wait, so the thread notices `stop` before its next block instead
// of after it.
void StopReceiver(airspy_device* device) {
    device->stop = true;
    Core().WakeStreams();
    // A callback that stops the stream from inside the receive thread cannot wait for itself.
    if (device->receiver.joinable() && device->receiver.get_id() != std::this_thread::get_id())
        device->receiver.join();
}

// The pointer to member picks which of lna, mixer or vga is written. The call is logged and any
// injected error returned before the null check, so an injected code takes precedence over
// INVALID_PARAM.
int SetStage(const char* call, airspy_device* device, uint8_t value, uint8_t airspy_device::*stage) {
    if (int code = Core().Enter(call, sim::Args({value})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    // For example, 20 is stored as 15.
    device->*stage = std::min(value, kMaxStageGain);
    device->manual = true;
    ApplyGain(device);
    return AIRSPY_SUCCESS;
}

// Sensitivity and linearity share this mapping, so the same level gives the same gain from either
// call.
int SetPreset(const char* call, airspy_device* device, uint8_t level) {
    if (int code = Core().Enter(call, sim::Args({level})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    device->manual = false;
    device->presetGainDb = kDbPerPresetLevel * std::min(level, kMaxPresetLevel);
    ApplyGain(device);
    return AIRSPY_SUCCESS;
}

} // namespace

extern "C" {

// Lets a test reach the same core the library functions use, to set switches and read the call
// log.
sim::SimControl* tessoral_sim_airspy_control() {
    return &Core();
}

// Reports the version macros from the included header; a null pointer is ignored.
void airspy_lib_version(airspy_lib_version_t* lib_version) {
    if (lib_version)
        *lib_version = airspy_lib_version_t{AIRSPY_VER_MAJOR, AIRSPY_VER_MINOR, AIRSPY_VER_REVISION};
}

// Only logged, with any injected error returned; there is no library state to set up or tear down.
int airspy_init(void) {
    return Core().Enter("airspy_init", "");
}

int airspy_exit(void) {
    return Core().Enter("airspy_exit", "");
}

// Checks run in order: injected error, null output, then capacity. With SetDevices(1, ...) a
// second open answers NOT_FOUND until the first handle is closed.
int airspy_open(struct airspy_device** device) {
    if (int code = Core().Enter("airspy_open", ""))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    std::lock_guard lock(openMutex);
    if (openDevices >= Core().DeviceCount())
        return AIRSPY_ERROR_NOT_FOUND;
    ++openDevices;
    *device = new airspy_device;
    (*device)->sampleRate = kTenMsps;
    // A fresh handle has no AGC, no manual stages and a 0 dB preset, so opening sets the shared
    // core gain to 0 dB, replacing the 30 dB start gain.
    ApplyGain(*device);
    return AIRSPY_SUCCESS;
}

// The injected code is captured but the handle is still stopped, uncounted and freed; the code is
// only the return value.
int airspy_close(struct airspy_device* device) {
    const int code = Core().Enter("airspy_close", "");
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    StopReceiver(device);
    {
        std::lock_guard lock(openMutex);
        --openDevices;
    }
    delete device;
    return code;
}

// With rates {10000000, 2500000}: len 0 writes the count 2 into buffer[0], len 2 copies both
// rates, and len 3 answers INVALID_PARAM.
int airspy_get_samplerates(struct airspy_device* device, uint32_t* buffer, const uint32_t len) {
    if (int code = Core().Enter("airspy_get_samplerates", sim::Args({len})))
        return code;
    if (!device || !buffer)
        return AIRSPY_ERROR_INVALID_PARAM;
    const std::vector<uint32_t> rates = Core().SampleRates();
    if (len == 0) {
        *buffer = static_cast<uint32_t>(rates.size());
        return AIRSPY_SUCCESS;
    }
    if (len > rates.size())
        return AIRSPY_ERROR_INVALID_PARAM;
    std::copy_n(rates.begin(), len, buffer);
    return AIRSPY_SUCCESS;
}

int airspy_set_samplerate(struct airspy_device* device, uint32_t samplerate) {
    if (int code = Core().Enter("airspy_set_samplerate", sim::Args({samplerate})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    // Like the library: a small value is an index into the list, a large one a rate in Hz.
    const std::vector<uint32_t> rates = Core().SampleRates();
    // For example, 1 selects 2500000, 2500000 is accepted as it is, and 3000000 is refused.
    if (samplerate < rates.size())
        samplerate = rates[samplerate];
    else if (std::find(rates.begin(), rates.end(), samplerate) == rates.end())
        return AIRSPY_ERROR_INVALID_PARAM;
    // A running stream keeps the rate it started with; Stream reads sampleRate only once, when the
    // thread starts.
    device->sampleRate = samplerate;
    return AIRSPY_SUCCESS;
}

int airspy_set_freq(struct airspy_device* device, const uint32_t freq_hz) {
    if (int code = Core().Enter("airspy_set_freq", sim::Args({freq_hz})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    // Stored only; the stream's content does not depend on it.
    device->frequency = freq_hz;
    return AIRSPY_SUCCESS;
}

int airspy_set_lna_agc(struct airspy_device* device, uint8_t value) {
    if (int code = Core().Enter("airspy_set_lna_agc", sim::Args({value})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    // While either AGC flag is on the gain is 30 dB, whatever the stages or preset say.
    device->lnaAgc = value != 0;
    ApplyGain(device);
    return AIRSPY_SUCCESS;
}

int airspy_set_mixer_agc(struct airspy_device* device, uint8_t value) {
    if (int code = Core().Enter("airspy_set_mixer_agc", sim::Args({value})))
        return code;
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    device->mixerAgc = value != 0;
    ApplyGain(device);
    return AIRSPY_SUCCESS;
}

int airspy_set_sensitivity_gain(struct airspy_device* device, uint8_t value) {
    return SetPreset("airspy_set_sensitivity_gain", device, value);
}

int airspy_set_linearity_gain(struct airspy_device* device, uint8_t value) {
    return SetPreset("airspy_set_linearity_gain", device, value);
}

int airspy_set_lna_gain(struct airspy_device* device, uint8_t value) {
    return SetStage("airspy_set_lna_gain", device, value, &airspy_device::lna);
}

int airspy_set_mixer_gain(struct airspy_device* device, uint8_t value) {
    return SetStage("airspy_set_mixer_gain", device, value, &airspy_device::mixer);
}

int airspy_set_vga_gain(struct airspy_device* device, uint8_t value) {
    return SetStage("airspy_set_vga_gain", device, value, &airspy_device::vga);
}

int airspy_set_sample_type(struct airspy_device* device, enum airspy_sample_type sample_type) {
    if (int code = Core().Enter("airspy_set_sample_type", sim::Args({sample_type})))
        return code;
    // Only the float32 I/Q stream is simulated.
    if (!device || sample_type != AIRSPY_SAMPLE_FLOAT32_IQ)
        return AIRSPY_ERROR_INVALID_PARAM;
    device->sampleType = sample_type;
    return AIRSPY_SUCCESS;
}

int airspy_si5351c_read(struct airspy_device* device, uint8_t register_number, uint8_t* value) {
    if (int code = Core().Enter("airspy_si5351c_read", sim::Args({register_number})))
        return code;
    if (!device || !value)
        return AIRSPY_ERROR_INVALID_PARAM;
    *value = register_number == 0 ? Core().ReferenceRegister() : 0;
    return AIRSPY_SUCCESS;
}

int airspy_start_rx(struct airspy_device* device, airspy_sample_block_cb_fn callback, void* rx_ctx) {
    if (int code = Core().Enter("airspy_start_rx", ""))
        return code;
    if (!device || !callback)
        return AIRSPY_ERROR_INVALID_PARAM;
    // A thread that ended by itself leaves `receiver` joinable, so a new start answers BUSY until
    // stop_rx or close joins it.
    if (device->streaming || device->receiver.joinable())
        return AIRSPY_ERROR_BUSY;
    // A previous stop left this true; without the reset the new stream would exit at once.
    device->stop = false;
    // Set before the thread is created, so airspy_is_streaming reports true as soon as this call
    // returns.
    device->streaming = true;
    device->receiver = std::thread([device, callback, rx_ctx] {
        // The transfer size is read once here, so SetTransferSamples affects only streams started
        // afterwards.
        Core().Stream(device->sampleRate, Core().TransferSamples(), device->stop,
                      [&](const void* block, size_t complexSamples, uint64_t droppedBefore) {
                          // The transfer record is rebuilt for each block. `samples` points into
                          // Stream's buffer, which is refilled for the next block after the
                          // callback returns.
                          airspy_transfer transfer{};
                          transfer.device = device;
                          transfer.ctx = rx_ctx;
                          transfer.samples = const_cast<void*>(block);
                          transfer.sample_count = static_cast<int>(complexSamples);
                          transfer.dropped_samples = droppedBefore;
                          transfer.sample_type = device->sampleType;
                          // A non-zero answer asks the library to stop streaming.
                          return callback(&transfer) == 0;
                      });
        // Reached after a stop, a non-zero callback answer, or an end the test requested.
        device->streaming = false;
    });
    return AIRSPY_SUCCESS;
}

int airspy_stop_rx(struct airspy_device* device) {
    // As in close, the injected code is returned but the receiver is still stopped.
    const int code = Core().Enter("airspy_stop_rx", "");
    if (!device)
        return AIRSPY_ERROR_INVALID_PARAM;
    StopReceiver(device);
    return code;
}

int airspy_is_streaming(struct airspy_device* device) {
    // Not logged through Enter, so it never appears in Calls() and cannot be given an injected
    // error.
    return device && device->streaming ? AIRSPY_TRUE : AIRSPY_SUCCESS;
}

const char* airspy_error_name(enum airspy_error errcode) {
    switch (errcode) {
    case AIRSPY_SUCCESS:
        return "AIRSPY_SUCCESS";
    case AIRSPY_TRUE:
        return "AIRSPY_TRUE";
    case AIRSPY_ERROR_INVALID_PARAM:
        return "AIRSPY_ERROR_INVALID_PARAM";
    case AIRSPY_ERROR_NOT_FOUND:
        return "AIRSPY_ERROR_NOT_FOUND";
    case AIRSPY_ERROR_BUSY:
        return "AIRSPY_ERROR_BUSY";
    default:
        // Any code other than the five cases above gets this text.
        return "AIRSPY unknown error";
    }
}

} // extern "C"

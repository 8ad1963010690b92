/*
 * Installs the simulated librtlsdr into a test's folder and gives out the simulated receivers'
 * switches. The constructor copies the chosen built file in under the driver's name, loads that
 * copy, resolves its control entry point and resets the device. It throws std::runtime_error when
 * the load or the lookup fails.
 */
#include "tests/sim/SimInstall.h"

#include <filesystem>
#include <stdexcept>

namespace sim {
namespace {

const char* BuiltLibrary(RtlSimBuild build) {
    switch (build) {
    case RtlSimBuild::WithoutCancelAsync:
        return TESSORAL_SIM_RTLSDR_NO_CANCEL;
    case RtlSimBuild::WithoutTunerGains:
        return TESSORAL_SIM_RTLSDR_NO_GAINS;
    case RtlSimBuild::Complete:
        break;
    }
    // Complete, and any value not listed, falls through to the full build.
    return TESSORAL_SIM_RTLSDR;
}

} // namespace

RtlSimInstall::RtlSimInstall(const std::string& folder, RtlSimBuild build)
    : path_(folder + "/librtlsdr.so.0") {
    std::filesystem::copy_file(BuiltLibrary(build), path_, std::filesystem::copy_options::overwrite_existing);
    if (!library_.Load(path_))
        throw std::runtime_error("cannot load the simulated librtlsdr: " + library_.LastError());
    auto control = library_.Resolve<SimControl* (*)()>("tessoral_sim_rtlsdr_control");
    if (!control)
        throw std::runtime_error("the simulated librtlsdr has no control: " + library_.LastError());
    control_ = control();
    control_->Reset();
}

SimControl& AirspySim() {
    return *tessoral_sim_airspy_control();
}

} // namespace sim

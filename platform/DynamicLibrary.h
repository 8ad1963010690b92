// A shared library loaded at run time (dlopen/dlsym) for the dependencies that may be missing on a
// user's machine (FFTW, librtlsdr): the program starts without them and says what to install.
#pragma once

#include <string>

namespace platform {

enum class LoadMode {
    Normal,
    // The code stays mapped after the last Unload (RTLD_NODELETE): for libraries that leave threads
    // or hooks behind which may still run their code after we let go of them.
    KeepMappedUntilExit,
};

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads `path` (a bare file name is searched the way the dynamic linker searches), unloading any
    // library loaded before. False with LastError() holding dlerror()'s text when it cannot be loaded.
    bool Load(const std::string& path, LoadMode mode = LoadMode::Normal);
    // Safe to call when nothing is loaded.
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The address of an exported symbol, or nullptr with LastError() set.
    void* Symbol(const char* name);
    template <typename Function> Function Resolve(const char* name) {
        return reinterpret_cast<Function>(Symbol(name));
    }

    const std::string& LastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string lastError_;
};

} // namespace platform

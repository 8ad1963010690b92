/*
 * Wraps dlopen, dlsym and dlclose around one handle and keeps dlerror's text in lastError_. Load
 * unloads first, so one object holds at most one library.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {
namespace {

// dlerror can return null when no error is pending; the fallback keeps LastError non-empty after a
// failure.
std::string TakeDlError(const char* fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

} // namespace

DynamicLibrary::~DynamicLibrary() {
    Unload();
}

bool DynamicLibrary::Load(const std::string& path, LoadMode mode) {
    // A failed Load therefore also leaves nothing loaded, even when another library was loaded
    // before.
    Unload();
    lastError_.clear();
    // Clears any pending dlerror text so that the text read after a failed dlopen is this call's.
    dlerror();
    // RTLD_LOCAL keeps one library's symbols from resolving another's by accident.
    int flags = RTLD_NOW | RTLD_LOCAL;
    if (mode == LoadMode::KeepMappedUntilExit)
        flags |= RTLD_NODELETE;
    handle_ = dlopen(path.c_str(), flags);
    if (!handle_) {
        lastError_ = TakeDlError("cannot load library");
        return false;
    }
    path_ = path;
    return true;
}

void DynamicLibrary::Unload() {
    if (handle_)
        dlclose(handle_);
    // Path() is empty whenever nothing is loaded.
    handle_ = nullptr;
    path_.clear();
}

void* DynamicLibrary::Symbol(const char* name) {
    if (!handle_) {
        lastError_ = "no library loaded";
        return nullptr;
    }
    // As in Load: TakeDlError must report this lookup, not an older failure.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        lastError_ = TakeDlError("symbol not found");
    return address;
}

} // namespace platform

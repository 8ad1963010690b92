/*
 * Exercises DynamicLibrary against system libraries: loading zlib and resolving zlibVersion, the
 * error text for a missing symbol or library, repeated unloading, and the KeepMappedUntilExit
 * mode. The last test checks that mode through dlopen with RTLD_NOLOAD.
 */
#include "platform/DynamicLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(DynamicLibrary, LoadsALibraryAndResolvesItsFunctions) {
    platform::DynamicLibrary zlib;
    ASSERT_TRUE(zlib.Load("libz.so.1")) << zlib.LastError();
    EXPECT_TRUE(zlib.Loaded());
    EXPECT_EQ(zlib.Path(), "libz.so.1");
    using VersionFunction = const char* (*)();
    VersionFunction version = zlib.Resolve<VersionFunction>("zlibVersion");
    ASSERT_NE(version, nullptr);
    // Any zlib 1.x passes, so the check does not depend on the installed release.
    EXPECT_EQ(std::strncmp(version(), "1.", 2), 0);

    EXPECT_EQ(zlib.Symbol("tessoral_no_such_function"), nullptr);
    EXPECT_NE(zlib.LastError().find("tessoral_no_such_function"), std::string::npos) << zlib.LastError();

    // Unloading twice must be harmless, and afterwards Symbol finds nothing.
    zlib.Unload();
    zlib.Unload();
    EXPECT_FALSE(zlib.Loaded());
    EXPECT_EQ(zlib.Symbol("zlibVersion"), nullptr);
}

TEST(DynamicLibrary, AMissingLibraryFailsWithTheLoadersText) {
    platform::DynamicLibrary missing;
    EXPECT_FALSE(missing.Load("libtessoral-absent.so.0"));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_NE(missing.LastError().find("libtessoral-absent.so.0"), std::string::npos) << missing.LastError();
}

TEST(DynamicLibrary, AKeptLibraryStaysMappedAfterUnload) {
    // FFTW's libraries are installed with the program's dependencies and not linked by this test.
    auto mapped = [](const char* name) {
        // RTLD_NOLOAD returns a handle only if the library is already mapped, and dlclose drops
        // the reference that this call took.
        void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    platform::DynamicLibrary kept, normal;
    ASSERT_TRUE(kept.Load("libfftw3.so.3", platform::LoadMode::KeepMappedUntilExit)) << kept.LastError();
    ASSERT_TRUE(normal.Load("libfftw3f.so.3")) << normal.LastError();
    kept.Unload();
    normal.Unload();
    EXPECT_TRUE(mapped("libfftw3.so.3"));
    // The library loaded normally is expected to be unmapped once unloaded, so the kept one
    // staying mapped comes from its load mode.
    EXPECT_FALSE(mapped("libfftw3f.so.3"));
}

#include "platform/DynamicLibrary.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(DynamicLibrary, LoadsALibraryAndResolvesItsFunctions) {
    platform::DynamicLibrary zlib;
    ASSERT_TRUE(zlib.Load("libz.so.1")) << zlib.LastError();
    EXPECT_TRUE(zlib.Loaded());
    EXPECT_EQ(zlib.Path(), "libz.so.1");
    using VersionFunction = const char* (*)();
    VersionFunction version = zlib.Resolve<VersionFunction>("zlibVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::strncmp(version(), "1.", 2), 0);

    EXPECT_EQ(zlib.Symbol("tessoral_no_such_function"), nullptr);
    EXPECT_NE(zlib.LastError().find("tessoral_no_such_function"), std::string::npos) << zlib.LastError();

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

// A fixture for the engine resource manager: a fresh manager, a manual clock,
// the byte-swap descriptions of the engine's resource file, and a temporary
// folder for container files.
#pragma once

#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class ResourceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        ClockUseManual(600);
        TbxResetResources();
        int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GE(engineFile, 1);
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
        InitResourceManager();
        folder = std::filesystem::temp_directory_path() /
                 ("qz_res_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        ResetResourceManager();
        DisposeByteSwapDescriptions();
        TbxResetResources();
        TbxResetFiles();
        TbxClearAllocationFailures();
        TbxSetGrowZone(nullptr);
        ClockUseReal();
        std::filesystem::remove_all(folder);
    }
    std::string PathOf(const std::string& name) const { return (folder / name).string(); }
    FSSpec LocationOf(const std::string& name) const {
        FSSpec location;
        TbxPathToFSSpec(PathOf(name).c_str(), &location);
        return location;
    }
    int16_t Create(const std::string& name) {
        FSSpec location = LocationOf(name);
        return CreateResourceFile(&location, MakeFourCharCode("QZ  "), MakeFourCharCode("QZST"));
    }
    int16_t Open(const std::string& name) {
        FSSpec location = LocationOf(name);
        return OpenResourceFile(&location);
    }
    Bytes Read(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static Handle NewData(const std::string& text) {
        Handle h = TbxNewHandle(int32_t(text.size()));
        if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
        return h;
    }
    static std::string Text(Handle h) {
        return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)),
                               size_t(TbxGetHandleSize(h)))
                 : std::string("<none>");
    }

public:
    static int32_t Le32(const Bytes& b, size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    std::filesystem::path folder;
};

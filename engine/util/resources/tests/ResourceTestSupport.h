// A fixture for the engine resource manager: a fresh manager, a manual clock,
// the byte-swap descriptions of the engine's resource file, and a temporary
// folder for container files.
#pragma once

#include "engine/db/Selections.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
        // A parameterised test's name holds a slash: one folder per test, not two.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::temp_directory_path() / ("qz_res_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        ResetResourceManager();
        DisposeByteSwapDescriptions();
        TbxResetResources();
        // The files layer forgets its folder ids: the engine's private
        // temporary folder, known by id, goes first, or the next test to
        // page out would look for it under an id that no longer exists.
        RemoveTemporaryFolder();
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

// Rewrites a native container in the other byte order: header, block table,
// map and data headers, and the data of 'clut' resources (the other types'
// data in these tests is bytes). The offsets of the header's fields and of
// the map's counts, offsets and sizes go to *fields when asked.
inline Bytes ToOtherOrder(Bytes b, std::vector<size_t>* fields = nullptr) {
    auto swap32 = [&](size_t at) { std::reverse(b.begin() + long(at), b.begin() + long(at) + 4); };
    auto swap16 = [&](size_t at) { std::reverse(b.begin() + long(at), b.begin() + long(at) + 2); };
    auto field = [&](size_t at) {
        if (fields) fields->push_back(at);
    };
    int32_t dataEnd = ResourceFixture::Le32(b, 4), mapOffset = ResourceFixture::Le32(b, 8),
            tableOffset = ResourceFixture::Le32(b, 12);
    int32_t blocks = (dataEnd + 262143) / 262144;
    for (size_t i = 0; i < 5; ++i) {
        swap32(4 * i);
        field(4 * i);
    }
    for (int32_t i = 0; i < blocks; ++i) {
        swap32(size_t(tableOffset + 4 * i));
        field(size_t(tableOffset + 4 * i));
    }
    size_t at = size_t(mapOffset);
    int16_t types;
    std::memcpy(&types, b.data() + at, 2);
    swap16(at);
    field(at);
    at += 2;
    for (int16_t t = 0; t < types; ++t) {
        int16_t n;
        FourCharCode type;
        std::memcpy(&n, b.data() + at, 2);
        std::memcpy(&type, b.data() + at + 2, 4);
        swap16(at);
        swap32(at + 2);
        field(at);
        at += 6;
        for (int16_t i = 0; i < n; ++i, at += 20) {
            size_t data = size_t(ResourceFixture::Le32(b, at + 4));
            int32_t stored = ResourceFixture::Le32(b, at + 8);
            if (stored >= 8) {
                if (type == MakeFourCharCode("clut")) {
                    // seed, flags, count, then four 16-bit words per entry
                    int16_t last;
                    std::memcpy(&last, b.data() + data + 8 + 6, 2);
                    swap32(data + 8), swap16(data + 12), swap16(data + 14);
                    for (size_t w = 0; w < size_t(last + 1) * 4; ++w)
                        swap16(data + 16 + 2 * w);
                }
                swap16(data), swap32(data + 2), swap16(data + 6);
            }
            swap32(at), swap32(at + 4), swap32(at + 8), swap16(at + 12), swap16(at + 14),
                swap32(at + 16);
            field(at + 4), field(at + 8);
        }
    }
    return b;
}

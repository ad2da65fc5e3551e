// The engine's resource file current and its text tables loaded, as after
// start-up; every test begins from the start-up settings.
#pragma once

#include "engine/services/TextTables.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/EngineSettings.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class EngineText : public ::testing::Test {
protected:
    int16_t file = -1;
    void SetUp() override {
        ResetUtilState();
        TbxResetInternationalSettings();
        std::memset(CustomSettings(), 0, 128);
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        TbxSetResFileFlipProc(file, FlipResourceData);
        LoadInternationalTables();
        InitTextServices();
    }
    void TearDown() override {
        ResetUtilState();
        if (file > 0) TbxCloseResFile(file);
        std::memset(CustomSettings(), 0, 128);
        ResetEngineServices();
        LoadTextTables();
        TbxResetInternationalSettings();
    }
    // Changes the international settings and reloads the tables that
    // depend on them.
    static void SetIntl(uint8_t decimalPoint, uint8_t order, uint8_t separator) {
        TbxSetInternationalSettings(InternationalSettings{decimalPoint, order, separator, 1, 0, 0});
        LoadTextTables();
    }
    static void SetSettingsWord(int offset, int16_t value) { std::memcpy(CustomSettings() + offset, &value, 2); }
};

// A length-prefixed string from text (at most 255 characters).
struct P {
    uint8_t s[256];
    explicit P(const std::string& text) {
        s[0] = uint8_t(text.size() > 255 ? 255 : text.size());
        std::memcpy(s + 1, text.data(), s[0]);
    }
    operator uint8_t*() { return s; }
    operator const uint8_t*() const { return s; }
};

inline std::string Str(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// A structure file of its own, current in the engine resource manager, for
// the engine resources a test adds (AddResource, host order).
class EngineStoreText : public EngineText {
protected:
    std::filesystem::path storePath;
    void SetUp() override {
        EngineText::SetUp();
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
        InitResourceManager();
        storePath = std::filesystem::temp_directory_path() / ("qz_text_store_" + std::to_string(::getpid()));
        std::filesystem::remove(storePath);
        ASSERT_GT(CreateResourceFileByPath(storePath.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  ")), 0);
    }
    void TearDown() override {
        ResetResourceManager();
        DisposeByteSwapDescriptions();
        std::filesystem::remove(storePath);
        EngineText::TearDown();
    }
};

// A toolbox resource file in front of the engine's, for string lists that
// the engine's file does not hold yet; closed and removed when it goes.
class ScratchStringLists {
public:
    ScratchStringLists() {
        path_ = std::filesystem::temp_directory_path() / ("qz_string_lists_" + std::to_string(::getpid()));
        std::filesystem::remove(path_);
        TbxCreateResFile(path_.c_str());
        file_ = TbxOpenResFile(path_.c_str());
    }
    ~ScratchStringLists() {
        if (file_ > 0) TbxCloseResFile(file_);
        std::filesystem::remove(path_);
    }
    bool IsOpen() const { return file_ > 0; }
    // Adds 'STR#' id with the items (item n is items[n - 1]).
    void Add(int16_t id, const std::vector<std::string>& items) {
        std::vector<uint8_t> data(2);
        int16_t count = int16_t(items.size());
        std::memcpy(data.data(), &count, 2);
        for (const std::string& item : items) {
            data.push_back(uint8_t(item.size()));
            data.insert(data.end(), item.begin(), item.end());
        }
        Handle h = TbxNewHandle(int32_t(data.size()));
        std::memcpy(TbxDeref(h), data.data(), data.size());
        TbxAddResource(h, MakeFourCharCode("STR#"), id, reinterpret_cast<const uint8_t*>("\0"));
    }

private:
    std::filesystem::path path_;
    int16_t file_ = -1;
};

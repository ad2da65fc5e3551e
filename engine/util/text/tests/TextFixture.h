// The engine's resource file current and its text tables loaded, as after
// start-up; every test begins from the start-up settings.
#pragma once

#include "engine/app/Placeholders.h"
#include "engine/util/UtilState.h"
#include "engine/util/text/TextServices.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

#include "framework/foundation/EngineServices.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

void SetText(uint8_t* pascal, const char* text) {
    pascal[0] = uint8_t(std::strlen(text));
    std::memcpy(pascal + 1, text, pascal[0]);
}

void Marker(uint8_t* text, const uint8_t*) { SetText(text, "engine"); }

TEST(EngineServices, TestsInstallTheirOwnEntries) {
    ResetEngineServices();
    EXPECT_EQ(GetEngineServices().FormatNumber, nullptr) << "nothing until the engine installs its routines";
    GetEngineServices().FormatNumber = Marker;
    uint8_t text[256] = {0}, format[256] = {0};
    GetEngineServices().FormatNumber(text, format);
    EXPECT_EQ(Text(text), "engine");
    ResetEngineServices();
    EXPECT_EQ(GetEngineServices().FormatNumber, nullptr);
}

} // namespace

#include "framework/foundation/EngineServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

void SetText(uint8_t* pascal, const char* text) {
    pascal[0] = uint8_t(std::strlen(text));
    std::memcpy(pascal + 1, text, pascal[0]);
}

TEST(EngineServices, FrameworkOnlyAnswers) {
    EngineServices& services = GetEngineServices();
    uint8_t text[256], format[256];
    int16_t date[3] = {31, 12, 2004};
    services.DateToText(date, text, 0);
    EXPECT_EQ(Text(text), "31/12/2004");
    services.SecondsToTimeText(3725, text, 0);
    EXPECT_EQ(Text(text), "01:02:05");
    SetText(text, "1234.5");
    SetText(format, "###,##0.00");
    services.FormatNumber(text, format);
    EXPECT_EQ(Text(text), "1234.5");
    struct Case {
        const char* text;
        const char* mask;
        const char* result;
    } cases[] = {{"5551234", "###-####", "555-1234"}, {"1234", "(###) ###-####", "() -1234"},
                 {"123456", "##-##", "34-56"}, {"", "##", ""}};
    for (auto c : cases) {
        SetText(text, c.text);
        SetText(format, c.mask);
        services.FormatTextWithMask(text, format);
        EXPECT_EQ(Text(text), c.result) << c.text << " " << c.mask;
    }
}

void Marker(uint8_t* text, const uint8_t*) { SetText(text, "engine"); }

TEST(EngineServices, TestsInstallTheirOwnEntries) {
    GetEngineServices().FormatNumber = Marker;
    uint8_t text[256] = {0}, format[256] = {0};
    GetEngineServices().FormatNumber(text, format);
    EXPECT_EQ(Text(text), "engine");
    ResetEngineServices();
    EXPECT_EQ(GetEngineServices().FormatNumber, PlaceholderFormatNumber);
}

} // namespace

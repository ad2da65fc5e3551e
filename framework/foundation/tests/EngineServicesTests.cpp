#include "framework/foundation/DataObject.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const uint8_t* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

void SetText(uint8_t* pascal, const char* text) {
    pascal[0] = uint8_t(std::strlen(text));
    std::memcpy(pascal + 1, text, pascal[0]);
}

std::string Mac(StringObject& s) {
    char text[256];
    s.GetCString(text, sizeof text, kMacKind);
    return text;
}

// What the engine's routines were handed.
struct Seen {
    std::string text, format;
    int16_t fields[3] = {0, 0, 0};
    int32_t dateFormat = -1;
} seen;

void FormatNumber(uint8_t* text, const uint8_t* format) {
    seen.text = Text(text);
    seen.format = Text(format);
    SetText(text, "1,234.50");
}

void DateToText(const int16_t date[3], uint8_t* text, int32_t format) {
    std::memcpy(seen.fields, date, sizeof seen.fields);
    seen.dateFormat = format;
    SetText(text, "5/3/1999");
}

// Strings hand their texts to the engine's routines through the table, in
// the Macintosh set and with the format, and take back what the engine
// writes. Until the engine installs a routine, a number text stays as it is
// and a date has no text.
TEST(EngineServices, StringsFormatThroughTheEngineOrKeepTheirText) {
    ResetEngineServices();
    UnicodeString63 number;
    number.SetFromUnicodeText(u"1234.5\u00E9");
    UnicodeString31 format, none;
    format.SetFromAnsiText("###0.00");
    number.ApplyNumberFormat(&format);
    EXPECT_EQ(Mac(number), "1234.5\x8E") << "no engine routine: the text stays";
    UnicodeString31 date;
    date.SetFromAnsiText("kept");
    date.SetFromDate(DateTriple{5, 3, 1999}, 2);
    EXPECT_EQ(date.GetLength(), 0) << "no engine routine: no date text";

    GetEngineServices().FormatNumber = FormatNumber;
    GetEngineServices().DateToText = DateToText;
    number.ApplyNumberFormat(&none);
    EXPECT_EQ(seen.text, "") << "an empty format leaves the text alone";
    number.ApplyNumberFormat(&format);
    EXPECT_EQ(seen.text, "1234.5\x8E");
    EXPECT_EQ(seen.format, "###0.00");
    EXPECT_EQ(Mac(number), "1,234.50");
    date.SetFromDate(DateTriple{5, 3, 1999}, 2);
    EXPECT_EQ(seen.fields[0], 5);
    EXPECT_EQ(seen.fields[1], 3);
    EXPECT_EQ(seen.fields[2], 1999);
    EXPECT_EQ(seen.dateFormat, 2);
    EXPECT_EQ(Mac(date), "5/3/1999");
    ResetEngineServices();
    EXPECT_EQ(GetEngineServices().FormatNumber, nullptr);
}

} // namespace

/*
 * Checks how one UTF-16 unit is encoded as a named entity, a decimal reference or plain text, and
 * that the entity table is complete, ordered and reachable through the encoder.
 */
#include "framework/foundation/HtmlEntities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(char16_t ch) {
    // The encoder writes a length byte first and the characters after it, so the string is read
    // from text + 1 and needs no terminator.
    uint8_t text[kHtmlCharacterTextSize];
    EncodeHtmlCharacter(ch, text);
    return std::string(reinterpret_cast<char*>(text + 1), text[0]);
}

TEST(HtmlEntities, NamedNumericOrPlain) {
    struct Case {
        char16_t ch;
        const char* text;
    } cases[] = {{u'<', "&lt;"},        {0x00E9, "&eacute;"}, {0x00A0, "&nbsp;"},
                 {0x0100, "&#256;"},    {u'A', "A"},          {0x007F, "\x7F"},
                 {0x0009, "&#9;"},      {0x03D1, "&thetasym;"}, {0x2666, "&diams;"},
                 {0x0022, "&quot;"},    {0xFFFF, "&#65535;"}, {0x20AC, "&euro;"}};
    for (auto c : cases) EXPECT_EQ(Encode(c.ch), c.text) << int(c.ch);
}

TEST(HtmlEntities, TheTableHoldsTheHtml4EntitiesSorted) {
    int32_t count;
    const HtmlEntity* entities = GetHtmlEntities(&count);
    ASSERT_EQ(count, 252);
    // Strictly less also rules out two entries for the same character.
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(entities[i - 1].character, entities[i].character);
    // Every entry is found by the search.
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(Encode(entities[i].character), "&" + std::string(entities[i].name) + ";");
}

} // namespace

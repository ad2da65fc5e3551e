// Key codes: the Macintosh virtual keys the table names, the letters and
// digits the keyboard layout gives, and the key-name items.
#include "framework/views/KeyCodes.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KeyCodes, EnterBackspaceAndForwardDeleteComeFromTheirMacintoshKeys) {
    EXPECT_EQ(MacKeyToFrameworkKey(76), kKeyEnter);
    EXPECT_EQ(MacKeyToFrameworkKey(52), kKeyEnter);
    EXPECT_EQ(MacKeyToFrameworkKey(51), kKeyBackspace);
    EXPECT_EQ(MacKeyToFrameworkKey(117), kKeyDelete);
    // Only the low 7 bits name the key.
    EXPECT_EQ(MacKeyToFrameworkKey(0x80 | 76), kKeyEnter);
}

TEST(KeyCodes, ALetterGivesItsUpperCaseWhateverShiftAndPunctuationOutsideTheTableNothing) {
    EXPECT_EQ(MacKeyToFrameworkKey(0x00), 'A');
    EXPECT_EQ(MacKeyToFrameworkKey(0x00 | kShiftKey), 'A');
    EXPECT_EQ(MacKeyToFrameworkKey(0x06), 'Z');
    EXPECT_EQ(MacKeyToFrameworkKey(0x2B), 0); // the comma
    EXPECT_EQ(MacKeyToFrameworkKey(0x2F), 0); // the full stop
    // The layout itself: lower case without Shift, the digits' symbols with it.
    int32_t layout = TbxGetScriptManagerVariable(38);
    uint32_t state = 9;
    EXPECT_EQ(TbxKeyTranslate(layout, 0x00, &state), 'a');
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(TbxKeyTranslate(layout, 0x12, &state), '1');
    EXPECT_EQ(TbxKeyTranslate(layout, 0x12 | kShiftKey, &state), '!');
    EXPECT_EQ(TbxKeyTranslate(0, 0x00, &state), 0);
}

// The published key table, entry by entry: code, key-name item, and the
// Macintosh keys that give it.
TEST(KeyCodes, EveryKeyOfTheTableHasItsCodeAndNameItem) {
    struct Entry {
        FrameworkKeyCode code;
        int16_t item;
        std::vector<uint16_t> macKeys;
    } table[] = {
        {9, 30, {48}},     {13, 37, {36}},    {32, 31, {49}},    {42, 0, {67}},     {43, 0, {69}},
        {45, 0, {78}},     {46, 0, {65}},     {47, 0, {75}},     {128, 0, {82}},    {129, 0, {83}},
        {130, 0, {84}},    {131, 0, {85}},    {132, 0, {86}},    {133, 0, {87}},    {134, 0, {88}},
        {135, 0, {89}},    {136, 0, {91}},    {137, 0, {92}},    {138, 22, {115}},  {139, 23, {119}},
        {140, 24, {116}},  {141, 25, {121}},  {142, 26, {123}},  {143, 27, {124}},  {144, 28, {126}},
        {145, 29, {125}},  {149, 33, {51}},   {150, 21, {117}},  {152, 34, {52, 76}}, {153, 35, {53}},
        {154, 20, {114}},  {155, 17, {105}},  {156, 18, {107}},  {157, 19, {113}},  {158, 5, {122}},
        {159, 6, {120}},   {160, 7, {99}},    {161, 8, {118}},   {162, 9, {96}},    {163, 10, {97}},
        {164, 11, {98}},   {165, 12, {100}},  {166, 13, {101}},  {167, 14, {109}},  {168, 15, {103}},
        {169, 16, {111}},
    };
    for (const Entry& e : table) {
        EXPECT_EQ(KeyCodeToNameItem(e.code), e.item) << e.code;
        for (uint16_t mac : e.macKeys) {
            EXPECT_EQ(MacKeyToFrameworkKey(mac), e.code) << mac;
            EXPECT_EQ(MacKeyToKeyNameItem(mac), e.item) << mac;
        }
    }
    for (FrameworkKeyCode unused : {146, 147, 148, 151}) EXPECT_EQ(KeyCodeToNameItem(unused), 0);
    EXPECT_EQ(KeyCodeToNameItem('A'), 0);
    EXPECT_EQ(MacKeyToKeyNameItem(0x00), 0);
}

} // namespace

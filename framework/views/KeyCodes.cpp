/*
 * Translates Macintosh virtual key codes into the framework's key codes and finds the name item
 * that belongs to a key. One constant table serves all lookups and is scanned from the top, so the
 * first matching row decides. Only MacKeyToFrameworkKey goes on to the keyboard layout when the
 * table has no row. An answer of 0 means there is no code or no name.
 */
#include "framework/views/KeyCodes.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"

namespace {

struct KeyEntry {
    uint8_t macKey;
    uint8_t code;
    uint8_t nameItem;
};

// Every key the framework names, by its Macintosh virtual key code.
constexpr KeyEntry kKeys[] = {
    {48, kKeyTab, 30},      {36, kKeyReturn, 37},   {49, kKeySpace, 31},    {67, '*', 0},
    {69, '+', 0},           {78, '-', 0},           {65, '.', 0},           {75, '/', 0},
    {82, 128, 0},           {83, 129, 0},           {84, 130, 0},           {85, 131, 0},
    {86, 132, 0},           {87, 133, 0},           {88, 134, 0},           {89, 135, 0},
    {91, 136, 0},           {92, 137, 0},           {115, kKeyHome, 22},    {119, kKeyEnd, 23},
    {116, kKeyPageUp, 24},  {121, kKeyPageDown, 25}, {123, kKeyLeftArrow, 26},   {124, kKeyRightArrow, 27},
    {126, kKeyUpArrow, 28},      {125, kKeyDownArrow, 29},    {51, kKeyBackspace, 33}, {117, kKeyDelete, 21},
    {52, kKeyEnter, 34},    {76, kKeyEnter, 34},    {53, kKeyEscape, 35},   {114, kKeyHelp, 20},
    {105, 155, 17},         {107, 156, 18},         {113, 157, 19},         {122, 158, 5},
    {120, 159, 6},          {99, 160, 7},           {118, 161, 8},          {96, 162, 9},
    {97, 163, 10},          {98, 164, 11},          {100, 165, 12},         {101, 166, 13},
    {109, 167, 14},         {103, 168, 15},         {111, 169, 16},
};

} // namespace

FrameworkKeyCode MacKeyToFrameworkKey(uint16_t virtualKey) {
    // Bit 7 is dropped, so 176 is looked up as 48 and gives Tab.
    uint8_t key = uint8_t(virtualKey & 0x7F);
    for (const KeyEntry& entry : kKeys)
        if (entry.macKey == key) return entry.code;
    uint32_t state = 0;
    int32_t layout = TbxGetScriptManagerVariable(38);
    // Shift is added so that letters arrive as capitals, and so that layouts with digits in the
    // shifted position still give digits. Anything else is answered with 0.
    auto ch = uint8_t(TbxKeyTranslate(layout, uint16_t(key | kShiftKey), &state));
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) return ch;
    return 0;
}

int16_t KeyCodeToNameItem(FrameworkKeyCode code) {
    // Two keys share kKeyEnter, but both rows hold item 34, so stopping at the first loses
    // nothing.
    for (const KeyEntry& entry : kKeys)
        if (entry.code == code) return entry.nameItem;
    return 0;
}

int16_t MacKeyToKeyNameItem(uint16_t virtualKey) {
    uint8_t key = uint8_t(virtualKey & 0xFF);
    for (const KeyEntry& entry : kKeys)
        if (entry.macKey == key) return entry.nameItem;
    return 0;
}

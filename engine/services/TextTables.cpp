/*
 * Keeps one shared set of tables for number formats, zero digits, short strings and command
 * categories. The set is built from defaults at first access; a load puts the defaults back and
 * then overlays what the resources supply. Short strings come out of the same set, so they stay
 * empty until a load has run.
 */
#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {

TextTables DefaultTextTables() {
    TextTables t{};
    const char* chars = "#^*0.; &,-";
    for (int i = 0; i < 10; ++i) t.NumberFormatChars[i] = uint8_t(chars[i]);
    t.IntlDecimalPoint[0] = 1;
    t.IntlDecimalPoint[1] = '.';
    for (uint16_t& zero : t.DigitZeroChars) zero = '0';
    t.KeywordStringList = 8;
    t.NonBreakingSpace[0] = 1;
    t.NonBreakingSpace[1] = 202;
    return t;
}

} // namespace

TextTables& GetTextTables() {
    static TextTables tables = DefaultTextTables();
    return tables;
}

void LoadTextTables() {
    // The command names may come from another list now.
    ResetSortedCommandList();
    TextTables& t = GetTextTables();
    t = DefaultTextTables();
    Handle chars = TbxGetResource(MakeFourCharCode("COM#"), 8);
    // Ten bytes are read below, so a shorter resource is ignored as a whole.
    if (chars && TbxGetHandleSize(chars) >= 10)
        for (int i = 0; i < 10; ++i) t.NumberFormatChars[i] = TbxDeref(chars)[i];
    Handle intl = TbxIUGetIntl(0);
    if (intl) t.IntlDecimalPoint[1] = TbxDeref(intl)[0];
    // Must follow the 'COM#' copy, which also writes position 4; without an international resource
    // the default point goes in.
    t.NumberFormatChars[4] = t.IntlDecimalPoint[1];
    Handle settings = TbxGetResource(MakeFourCharCode("INT4"), 0);
    if (settings && TbxGetHandleSize(settings) >= 34)
        for (int i = 0; i < 3; ++i) {
            // Joined byte by byte, high byte first: 0x00 0x30 gives 48, the character '0'. The
            // last word ends at byte 33, hence the 34 above.
            const uint8_t* word = TbxDeref(settings) + 28 + 2 * i;
            t.DigitZeroChars[i] = uint16_t(word[0] << 8 | word[1]);
        }
    if (gUtil.DoubleByteMode) t.NonBreakingSpace[0] = 0;
    uint8_t item[256];
    for (int16_t n = 1; n <= 47; ++n) {
        // Item 39 is the last taken from list 104; n = 40 reads item 1 of 404 and n = 47 item 8.
        GetIndexedString(item, n <= 39 ? 104 : 404, n <= 39 ? n : int16_t(n - 39));
        CopyPString(item, t.shortStrings[n - 1], 32);
    }
    // The index: item numbers sorted by the code of their first character.
    Handle list = TbxGetResource(MakeFourCharCode("STR#"), 104);
    int16_t count = list && TbxGetHandleSize(list) >= 2 ? TbxDerefAs<int16_t>(list)[0] : 0;
    if (count > 256) count = 256;
    if (count < 0) count = 0;
    int32_t codes[256];
    for (int16_t n = 1; n <= count; ++n) {
        GetIndexedString(item, 104, n);
        int32_t code = PStringToCharCode(item);
        int16_t at = int16_t(n - 1);
        // Insertion sort; the strict comparison keeps equal codes in item order. Codes 70, 65, 70
        // give the index 2, 1, 3.
        while (at > 0 && codes[at - 1] > code) {
            codes[at] = codes[at - 1];
            t.charCodeIndex[at] = t.charCodeIndex[at - 1];
            --at;
        }
        codes[at] = code;
        t.charCodeIndex[at] = n;
    }
    t.charCodeCount = count;
    bool alternative = t.KeywordStringList == 1008;
    t.categoryList = TbxGetResource(MakeFourCharCode("TR2#"), alternative ? 1004 : 4);
    t.commandTable = TbxGetResource(MakeFourCharCode("TR2#"), alternative ? 1005 : 5);
}

// The pointer leads into the shared tables, so the next load changes the text behind it.
const uint8_t* ShortString(int16_t list, int16_t n) {
    static const uint8_t empty[1] = {0};
    if (list == 104 && n >= 1 && n <= 39) return GetTextTables().shortStrings[n - 1];
    if (list == 404 && n >= 1 && n <= 8) return GetTextTables().shortStrings[38 + n];
    return empty;
}

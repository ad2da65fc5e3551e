/*
 * Finds a form in a form list, by name or by a table's current choice, and reads the words of its
 * entry. Entries count from 1, so an index of 0 means no form. Both name searches share one scan,
 * which stops at the first match.
 */
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Names are compared by their first 31 characters.
void CutName(const uint8_t* name, uint8_t* cut) {
    // Byte 0 holds the length, so a 40-character name becomes 31 characters and just fills a
    // 32-byte buffer; null becomes an empty name.
    cut[0] = std::min<uint8_t>(name ? name[0] : 0, 31);
    if (cut[0]) std::memcpy(cut + 1, name + 1, cut[0]);
}

int16_t FindInList(Handle list, const uint8_t* name) {
    uint8_t wanted[32];
    CutName(name, wanted);
    if (!list || wanted[0] == 0) return 0;
    // Putting the saved state back afterwards, rather than unlocking, keeps a list locked if the
    // caller had locked it.
    uint8_t state = TbxHGetState(list);
    TbxLockHandle(list);
    int16_t found = 0;
    for (int16_t entry = 1, count = FormListCount(list); entry <= count && !found; ++entry) {
        uint8_t stored[32];
        FormListEntryName(list, entry, stored);
        if (CompareVariableNames(stored, wanted) == 0) found = entry;
    }
    TbxHSetState(list, state);
    return found;
}

} // namespace

int16_t FindFormIndexByName(Handle definition, const uint8_t* name) {
    return FindInList(TableFormList(definition), name);
}

int16_t FindSubformFormIndex(const uint8_t* name, int16_t defaultIndex, Handle list) {
    int16_t found = FindInList(list, name);
    return found ? found : defaultIndex;
}

bool ReadFormListEntry(Handle list, int16_t entry, FormListEntryInfo* info) {
    *info = FormListEntryInfo{};
    // On failure the caller still gets a freshly reset info, not old values.
    if (!list || entry < 1 || entry > FormListCount(list)) return false;
    // The entry is checked once; its words are read from it directly.
    const uint8_t* e = TbxDeref(list) + kFormListHeaderSize + (entry - 1) * kFormListEntrySize;
    auto word = [e](int32_t offset) {
        int16_t w;
        std::memcpy(&w, e + offset, 2);
        return w;
    };
    info->formNumber = word(kFormListIdOffset);
    info->methodNumber = word(kFormListMethodOffset);
    info->group = word(kFormListGroupOffset);
    info->headerMarker = word(kFormListHeaderMarkerOffset);
    info->detailMarker = word(kFormListDetailMarkerOffset);
    info->breakMarker = word(kFormListBreakMarkerOffset);
    return true;
}

int16_t TableInputFormNumber(int16_t table, int16_t* group) {
    if (group) *group = 0;
    Handle list = TableFormList(GetTableDefinition(table));
    const TableContext* context = GetTableContext(table);
    int16_t number = context ? context->inputFormNumber : 0;
    // Until the process chooses, the structure's default input form.
    if (number == 0) number = FormListDefaultForm(list, false);
    // A chosen number can lie outside the list: 5 with three forms returns 0, and the group stays
    // 0.
    if (number < 1 || number > FormListCount(list)) return 0;
    if (group) *group = FormListEntryWord(list, number, kFormListGroupOffset);
    return number;
}

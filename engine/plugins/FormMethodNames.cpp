// Form methods as plug-ins name them: the table's name, the engine's
// separator string and the form's name. A form method is known by its
// form's 'FOQZ' id (its text is the 'FOHE' resource of that id), and found
// through the tables' form lists.
#include "engine/plugins/Selectors.h"

#include "engine/db/Structure.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The list of the engine's value-display texts and its separator between
// a table's and a form's name.
constexpr int16_t kDisplayTextList = 852;
constexpr int16_t kFormMethodSeparatorItem = 3;

// Cuts a name to the 31 characters names keep.
void CutName(const uint8_t* bytes, size_t length, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(length, 31));
    std::memcpy(out + 1, bytes, out[0]);
}

} // namespace

bool FindFormMethodByName(const uint8_t* text, FormMethodPlace* place) {
    *place = FormMethodPlace{};
    uint8_t separator[256];
    GetIndexedString(separator, kDisplayTextList, kFormMethodSeparatorItem);
    if (separator[0] == 0 || text[0] <= separator[0]) return false;
    const uint8_t* begin = text + 1;
    const uint8_t* end = begin + text[0];
    const uint8_t* at = std::search(begin, end, separator + 1, separator + 1 + separator[0]);
    if (at == end) return false;
    uint8_t tableName[32], formName[32];
    CutName(begin, size_t(at - begin), tableName);
    CutName(at + separator[0], size_t(end - at - separator[0]), formName);
    if (tableName[0] == 0 || formName[0] == 0) return false;
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        uint8_t name[32];
        GetTableName(table, name);
        if (CompareVariableNames(name, tableName) != 0) continue;
        Handle list = TableFormList(GetTableDefinition(table));
        for (int16_t entry = 1, count = FormListCount(list); entry <= count; ++entry) {
            uint8_t stored[33] = {};
            FormListEntryName(list, entry, stored);
            stored[0] = std::min<uint8_t>(stored[0], 31);
            if (CompareVariableNames(stored, formName) != 0) continue;
            *place = FormMethodPlace{table, entry, FormListEntryId(list, entry)};
            return true;
        }
    }
    return false;
}

bool FindFormMethodById(int32_t id, FormMethodPlace* place) {
    *place = FormMethodPlace{};
    if (id <= 0 || id > INT16_MAX) return false;
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        Handle list = TableFormList(GetTableDefinition(table));
        for (int16_t entry = 1, count = FormListCount(list); entry <= count; ++entry) {
            if (FormListEntryId(list, entry) != id) continue;
            *place = FormMethodPlace{table, entry, int16_t(id)};
            return true;
        }
    }
    return false;
}

void FormMethodName(const FormMethodPlace& place, uint8_t* name) {
    name[0] = 0;
    uint8_t table[32], separator[256], form[33] = {};
    GetTableName(place.table, table);
    GetIndexedString(separator, kDisplayTextList, kFormMethodSeparatorItem);
    FormListEntryName(TableFormList(GetTableDefinition(place.table)), place.entry, form);
    form[0] = std::min<uint8_t>(form[0], 31);
    const int length = table[0] + separator[0] + form[0];
    if (length > 31) return;
    std::memcpy(name + 1, table + 1, table[0]);
    std::memcpy(name + 1 + table[0], separator + 1, separator[0]);
    std::memcpy(name + 1 + table[0] + separator[0], form + 1, form[0]);
    name[0] = uint8_t(length);
}

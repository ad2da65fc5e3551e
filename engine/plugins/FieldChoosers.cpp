// The field choosers of the callback entry: pop-up menus of a table's fields
// (48) and of the tables with their fields (49), and the choice list a field
// has attached (131). Table and field numbers follow the visible-table
// numbering when `long4` asks for it, through the record family's own
// mapping selectors.
#include "engine/plugins/PluginCallback.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/text/TextComparison.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The pop-up menus' ids: the tables, then the fields of a table.
constexpr int16_t kTableChooserMenuId = 7700;
constexpr int16_t kFieldChooserMenuId = 7701;
// `fieldNumber` 17272 lets picture fields be chosen.
constexpr int16_t kPicturesAllowed = 17272;
// A field's attached choice list: its number byte and the flag bit telling
// it is attached.
constexpr int kFieldChoiceList = 46;
constexpr uint16_t kFieldHasChoiceList = 0x1000;

Handle NewChooserMenu(int16_t id, const std::vector<ListedName>& entries) {
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\0"));
    if (!menu) return 0;
    for (const ListedName& entry : entries) TbxAppendMenu(menu, entry.title);
    return menu;
}

// Pops the field menu of a table up at the point; the chosen entry's
// position (from 1), 0 when none was chosen.
int16_t ChooseFieldOf(const EngineCallbackBlock* block, int16_t table, Point where) {
    std::vector<ListedName> fields = ListedFields(block, table);
    Handle menu = NewChooserMenu(kFieldChooserMenuId, fields);
    if (!menu) return 0;
    Handle definition = GetTableDefinition(table);
    for (size_t i = 0; i < fields.size(); ++i) {
        const int16_t f = fields[i].number;
        const uint8_t type = f >= 1 && f <= FieldCountOf(definition) ? FieldDescriptorOf(definition, f)[kFieldType] : 0;
        const bool barred = type == kFieldSubtableType || type == kFieldBlob ||
                            (type == kFieldPicture && block->fieldNumber != kPicturesAllowed);
        if (barred) TbxDisableItem(menu, int16_t(i + 1));
    }
    const int32_t choice = TbxPopUpMenuSelect(menu, where.v, where.h, 1);
    TbxDisposeMenu(menu);
    return int16_t(choice & 0xFFFF);
}

Point PointOf(const EngineCallbackBlock* block) {
    return Point{int16_t(block->long2.Get()), int16_t(block->long1.Get())};
}

// 48: a field of table `tableNumber`.
void ChooseTableField(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    ToStructureNumbers(block, &table, nullptr);
    if (table < 1 || table > GetTableCount()) {
        block->result = kEngineNoSuchTable;
        return;
    }
    const int16_t chosen = ChooseFieldOf(block, table, PointOf(block));
    // A position of the visible list is the field's visible number.
    block->fieldNumber = chosen == 0 ? int16_t(0) : UsesVisibleNumbering(block) ? chosen : ListedFields(block, table)[size_t(chosen - 1)].number;
}

// 49: a table, then one of its fields, and the reference text of the pair.
void ChooseAnyField(EngineCallbackBlock* block) {
    block->tableNumber = block->fieldNumber = 0;
    block->alphaValue[0] = 0;
    std::vector<ListedName> tables = ListedTables(block);
    Handle menu = NewChooserMenu(kTableChooserMenuId, tables);
    if (!menu) return;
    // Each table leads to the menu of its fields.
    for (size_t i = 0; i < tables.size(); ++i) {
        TbxSetItemCmd(menu, int16_t(i + 1), kSubmenuKey);
        TbxSetItemMark(menu, int16_t(i + 1), kFieldChooserMenuId);
    }
    const Point where = PointOf(block);
    const int16_t tableItem = int16_t(TbxPopUpMenuSelect(menu, where.v, where.h, 1) & 0xFFFF);
    TbxDisposeMenu(menu);
    if (tableItem == 0) return;
    const ListedName& table = tables[size_t(tableItem - 1)];
    std::vector<ListedName> fields = ListedFields(block, table.number);
    const int16_t fieldItem = ChooseFieldOf(block, table.number, where);
    if (fieldItem == 0) return;
    block->tableNumber = UsesVisibleNumbering(block) ? tableItem : table.number;
    block->fieldNumber = UsesVisibleNumbering(block) ? fieldItem : fields[size_t(fieldItem - 1)].number;
    // "[" table "]" field, with the formula's own reference marks.
    std::vector<uint8_t> text;
    auto append = [&text](const uint8_t* s) { text.insert(text.end(), s + 1, s + 1 + s[0]); };
    append(ShortString(104, 2));
    append(table.title);
    append(ShortString(104, 3));
    append(fields[size_t(fieldItem - 1)].title);
    const size_t length = std::min<size_t>(text.size(), 80);
    block->alphaValue[0] = uint8_t(length);
    std::memcpy(block->alphaValue + 1, text.data(), length);
}

// 131: the name of the choice list field `fieldNumber` has attached (table
// 0: the current form's), its number in `long1`, its place in the
// choice-list table in `long2` and 1 in `long3`; zeros and an empty name
// when none is attached.
void FieldChoiceList(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber, field = block->fieldNumber;
    if (table != 0) {
        ToStructureNumbers(block, &table, &field);
    } else if (const auto* form = static_cast<const FormState*>(CurrentFormContext)) {
        // The form's table is a structure number already.
        table = int16_t(form->tableNumber);
    }
    if (table < 1 || table > GetTableCount()) {
        block->result = kEngineNoSuchTable;
        return;
    }
    Handle definition = GetTableDefinition(table);
    if (field < 1 || field > FieldCountOf(definition)) {
        block->result = kEngineNoSuchField;
        return;
    }
    block->text[0] = 0;
    block->long1.Set(0);
    block->long2.Set(0);
    block->long3.Set(0);
    const uint8_t* d = FieldDescriptorOf(definition, field);
    int16_t list = int8_t(d[kFieldChoiceList]);
    if (!(FieldFlagsOf(definition, field) & kFieldHasChoiceList) || list <= 0) return;
    uint8_t name[256] = {0}, notFound = 0;
    if (!GetChoiceListResource(name, &list, &notFound) || name[0] == 0) return;
    const uint8_t length = std::min<uint8_t>(name[0], 247);
    block->text[0] = length;
    std::memcpy(block->text + 1, name + 1, length);
    block->long1.Set(list);
    block->long2.Set(std::max<int16_t>(FindChoiceListByName(name), 0));
    block->long3.Set(1);
}

} // namespace

bool UsesVisibleNumbering(const EngineCallbackBlock* block) {
    return block->long4 == kAlternateNumbering && gTitles.count > 0;
}

// A table (and field) number the block names, turned into the structure's
// own through the record family (302, 303); 0 when it names none.
void ToStructureNumbers(const EngineCallbackBlock* block, int16_t* table, int16_t* field) {
    if (!UsesVisibleNumbering(block)) return;
    EngineCallbackBlock map{};
    map.tableNumber = *table;
    map.fieldNumber = field ? *field : int16_t(0);
    HandleRecordSelector(field ? 303 : 302, &map);
    *table = map.result == 0 ? map.tableNumber : int16_t(0);
    if (field) *field = map.result == 0 ? map.fieldNumber : int16_t(0);
}

// The fields a chooser lists for a table, in the numbering of the request:
// the visible list's fields and titles, or every field by its name.
std::vector<ListedName> ListedFields(const EngineCallbackBlock* block, int16_t table) {
    std::vector<ListedName> entries;
    Handle definition = GetTableDefinition(table);
    if (!definition) return entries;
    Handle titles = UsesVisibleNumbering(block) ? FindCustomTitles(definition) : Handle(0);
    if (titles && CustomFieldTitleCount(titles) >= 0) {
        for (int16_t i = 0; i < CustomFieldTitleCount(titles); ++i) {
            ListedName entry{};
            CustomFieldTitleAt(titles, i, entry.title, &entry.number);
            entries.push_back(entry);
        }
        return entries;
    }
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        ListedName entry{};
        entry.number = f;
        const uint8_t* name = FieldDescriptorOf(definition, f) + kFieldName;
        entry.title[0] = std::min<uint8_t>(name[0], 31);
        std::memcpy(entry.title + 1, name + 1, entry.title[0]);
        entries.push_back(entry);
    }
    return entries;
}

// The tables a chooser lists: the visible list's tables and titles, or
// every table by its name.
std::vector<ListedName> ListedTables(const EngineCallbackBlock* block) {
    std::vector<ListedName> entries;
    if (UsesVisibleNumbering(block)) {
        for (int16_t i = 0; i < gTitles.count; ++i) {
            ListedName entry{};
            Handle titles = CustomTitlesAt(i);
            entry.number = TableNumberOf(CustomTitlesDefinition(titles));
            CustomTableTitle(titles, entry.title);
            if (entry.title[0] == 0) GetTableName(entry.number, entry.title);
            entries.push_back(entry);
        }
        return entries;
    }
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        ListedName entry{};
        entry.number = t;
        GetTableName(t, entry.title);
        entries.push_back(entry);
    }
    return entries;
}

// Structure numbers turned into the request's through the record family
// (382, 383): a field's visible number only with a field list of titles.
void ToRequestNumbers(const EngineCallbackBlock* block, int16_t* table, int16_t* field) {
    if (!UsesVisibleNumbering(block)) return;
    EngineCallbackBlock map{};
    map.tableNumber = *table;
    map.fieldNumber = *field;
    HandleRecordSelector(383, &map);
    *table = map.result == 0 ? map.tableNumber : int16_t(0);
    *field = map.result == 0 ? map.fieldNumber : int16_t(0);
}

namespace {

// The 1-based place of the entry titled so (names compare as names), 0 none.
int16_t PlaceOfTitle(const std::vector<ListedName>& entries, const uint8_t* title) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (CompareVariableNames(entries[i].title, title) == 0) return int16_t(i + 1);
    return 0;
}

// 50: the field a text refers to. Plainly, the text's first token: a field
// reference gives its table and field, anything else zeros. Under the
// visible numbering the text is "[" table "]" field in titles: the visible
// numbers of both (0 when not found), the field's title in `alphaValue`.
void FieldOfText(EngineCallbackBlock* block) {
    block->tableNumber = block->fieldNumber = 0;
    if (!UsesVisibleNumbering(block)) {
        CodeToken token{};
        TokenizeText(block->text, &token);
        if (token.kind == kFieldToken) {
            int16_t table = 0, field = 0;
            std::memcpy(&table, &token.field.table, 2);
            std::memcpy(&field, &token.field.field, 2);
            block->tableNumber = table;
            block->fieldNumber = field;
        }
        return;
    }
    const uint8_t* open = ShortString(104, 2);
    const uint8_t* close = ShortString(104, 3);
    const uint8_t* begin = block->text + 1;
    const uint8_t* end = begin + block->text[0];
    if (open[0] && size_t(end - begin) >= open[0] && std::equal(open + 1, open + 1 + open[0], begin)) begin += open[0];
    const uint8_t* at = close[0] ? std::search(begin, end, close + 1, close + 1 + close[0]) : end;
    uint8_t tableTitle[256], fieldTitle[256];
    tableTitle[0] = uint8_t(std::min<ptrdiff_t>(at - begin, 31));
    std::memcpy(tableTitle + 1, begin, tableTitle[0]);
    const uint8_t* fieldStart = at == end ? end : at + close[0];
    fieldTitle[0] = uint8_t(std::min<ptrdiff_t>(end - fieldStart, 31));
    std::memcpy(fieldTitle + 1, fieldStart, fieldTitle[0]);
    std::memcpy(block->alphaValue, fieldTitle, size_t(fieldTitle[0]) + 1);
    const std::vector<ListedName> tables = ListedTables(block);
    const int16_t table = PlaceOfTitle(tables, tableTitle);
    if (table == 0) return;
    block->tableNumber = table;
    block->fieldNumber = PlaceOfTitle(ListedFields(block, tables[size_t(table - 1)].number), fieldTitle);
}

} // namespace

void HandleFieldChooserSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 48: ChooseTableField(block); break;
    case 50: FieldOfText(block); break;
    case 49: ChooseAnyField(block); break;
    case 131: FieldChoiceList(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}

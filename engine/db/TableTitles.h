// Custom titles of tables and fields, shared by every process, and the
// hierarchical field lists and field chooser built from them.
//
// The registry is a handle of title entry handles (4-byte tokens), in the
// order the tables were given their titles. An entry is a handle of at least
// 74 bytes: the table definition it belongs to, the table's title, the
// number of field title items (-1: the table has no field titles), the kept
// mark used while the registry is rebuilt, then the items in display order,
// 34 bytes each (title, field number). Writers hold the registry through
// LockTitleRegistry; readers do not lock.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct HierList;
struct HierListItem;

constexpr int32_t kTitleEntryDefinition = 0;
constexpr int32_t kTitleEntryTitle = 4;
constexpr int32_t kTitleEntryFieldCount = 36;
constexpr int32_t kTitleEntryKept = 38;
constexpr int32_t kTitleEntryItems = 40;
constexpr int32_t kTitleItemSize = 34;
constexpr int32_t kTitleItemField = 32;
constexpr int32_t kTitleEntryMinimumSize = 74;
constexpr uint8_t kTitleMaxLength = 31;

struct TitleRegistry {
    Handle entries = 0; // 4 bytes per entry handle; made with the first entry
    int16_t count = 0;
    int16_t owner = 0; // the process that writes it, 0 when free
};
extern TitleRegistry gTitles;

void InitTitleRegistry();
// Frees every entry and the registry; the registry is then empty and free.
void FreeTitleRegistry();

// The entry of a table definition, 0 when it has none.
Handle FindCustomTitles(Handle tableDefinition);
// The entry's 0-based position in the registry, -1 when none.
int16_t FindCustomTitlesIndex(Handle tableDefinition);
// The entry at a 0-based position, 0 outside the registry.
Handle CustomTitlesAt(int16_t index);
// The entry, created (empty title, no field titles, not kept) and appended
// when missing; 0 when it cannot be allocated.
Handle GetOrCreateCustomTitles(Handle tableDefinition);
// Frees the entries whose kept mark is clear, clears the others' marks and
// shrinks the registry to the kept entries.
void CompactTitleRegistry();
void DeleteCustomTitles(Handle tableDefinition);
// An entry's parts: its table definition, its table title (empty: the
// structure's name), its field title count (-1: none) and one item.
Handle CustomTitlesDefinition(Handle entry);
void CustomTableTitle(Handle entry, uint8_t* title);
int16_t CustomFieldTitleCount(Handle entry);
// The 0-based item's title and field number.
void CustomFieldTitleAt(Handle entry, int16_t index, uint8_t* title, int16_t* field);
void MarkCustomTitlesKept(Handle tableDefinition);

// Waits (yielding) while another process holds the registry, then holds it.
void LockTitleRegistry();
void UnlockTitleRegistry();

// Writers: the entry's table title, and its field titles in display order
// (count -1: no field titles). Titles are cut to 31 characters. False when
// the entry cannot grow.
void SetCustomTableTitle(Handle entry, const uint8_t* title);
bool SetCustomFieldTitles(Handle entry, const uint8_t* const* titles, const int16_t* fields, int16_t count);

// The display title of a table (its structure name when the entry's title is
// empty or it has none; empty for a subtable's definition) and of a field
// (with field titles: its item's title, empty when the field is hidden;
// without: the field's name).
void GetTableTitle(Handle tableDefinition, uint8_t* out);
void GetFieldTitle(Handle tableDefinition, int16_t field, uint8_t* out);

// Fills the list with the definition's fields (sublists for subtables and,
// with followRelations, for related tables). relationsOwner is kept for
// callers that name the table the relations start from; items are owned by
// their own definition. typeFilter, when given, is a zero-terminated string
// of (field type + 1) bytes: other fields are left out.
void BuildTableFieldList(Handle tableDefinition, HierList* list, bool includeSubtables, Handle relationsOwner,
                         bool followRelations, bool useCustomTitles, bool withTypeIcons, const uint8_t* typeFilter);
// The chooser dialog "Select Field": the chosen field number, 0 when
// cancelled or nothing is selected.
int16_t SelectFieldDialog(Handle tableDefinition, const uint8_t* windowTitle);
// The chooser's event callback: Return typed while the field list has the
// focus ends the dialog as accepted.
void SelectFieldKey(void* dialog, void* event, const uint8_t* objectName, int16_t code, int16_t value);

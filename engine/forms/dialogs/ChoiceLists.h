// Choice lists: named, stored hierarchical lists of texts kept in the
// structure file. The "LEQZ" 0 table names every list and gives the number
// of its "List" resource; each "List" resource is a stream of the list's
// items, multi-byte fields most significant byte first.
//
// The table handle as loaded (native order): count (2), change counter (4),
// then 34-byte entries: a length-prefixed name of 32 bytes and the list's
// resource number (2); sized 10 + 34 × count. Positions are 1-based.
//
// Also the per-table lists of field numbers the editors use.
#pragma once

#include "engine/forms/lists/HierLists.h"

constexpr FourCharCode kChoiceListTableType = MakeFourCharCode("LEQZ");
constexpr FourCharCode kChoiceListType = MakeFourCharCode("List");
constexpr int32_t kChoiceListEntriesAt = 6;
constexpr int32_t kChoiceListEntrySize = 34;
constexpr int32_t kChoiceListHeaderSize = 44;
constexpr int32_t kChoiceListRecordSize = 50;
// Child chains nested deeper than this are refused as damaged.
constexpr int16_t kChoiceListMaxDepth = 256;

// The structure's "LEQZ" 0, 0 when the structure has none.
Handle ChoiceListTable();

// --- Lookups (names compared as variable names, cut to 31 characters) ---
int16_t FindChoiceListIndexByName(const uint8_t* name);
int16_t FindChoiceListByName(const uint8_t* name);
int16_t FindChoiceListIndex(int16_t number);
void GetChoiceListName(uint8_t* name, int16_t position);
void GetChoiceListNameById(uint8_t* name, int16_t number);
// With a name: looked up by name (number := the entry's, 0 when absent);
// with an empty name: got by number (name := the table's, empty when absent).
Handle GetChoiceListResource(uint8_t* name, int16_t* number, uint8_t* notFound);
// The same, also looking among the toolbox resource files' "List" resources.
Handle GetChoiceListResourceByName(uint8_t* name, int16_t* number);
Handle GetChoiceListResourceAt(uint8_t* name, int16_t position, int16_t* number, uint8_t* notFound);

// --- Changes (each raises the change counter and writes the structure) ---
OSErr AddChoiceList(Handle data, const uint8_t* name, int16_t* number, int16_t* position);
// The same with the data kept as an older "ENQZ" list.
OSErr AddChoiceListFromLayout(Handle data, const uint8_t* name, int16_t* number, int16_t* position);
void RenameChoiceList(const uint8_t* name, int16_t number);
void DeleteChoiceList(int16_t number);
void SaveStructureResource(Handle resource);

// --- The stream ---
OSErr LoadChoiceList(int16_t number, HierList* list, bool takeEditable);
struct GrowableBuffer;
// Reads chains until a marker 0; stops at the first error (a short stream, a
// marker other than 0 or 1, a text length past the record, nesting deeper
// than kChoiceListMaxDepth) with the whole items read so far. Read errors
// are kChoiceListReadError.
constexpr OSErr kChoiceListReadError = -1;
HierItem ReadChoiceListItems(GrowableBuffer* buffer, HierItem* lastItem, OSErr* error);
OSErr SaveChoiceList(int16_t number, HierList* list);
OSErr WriteChoiceListItems(GrowableBuffer* buffer, HierItem firstItem);

// Called by the editor and some form objects; does nothing.
void DoNothingChoiceListHook();

// --- Field-number lists ---
// The process that also sees invisible tables and fields (-1: none).
extern int16_t DistinguishedProcess;
// A handle of 16-bit field numbers behind a 16-bit slot 0; *count apart.
void BuildTableFieldNumberList(Handle tableDefinition, Handle* list, int16_t* count, bool customOrder);
// A handle of 8-byte entries: table (2), field count (2), field list (4).
void BuildStructureFieldLists(Handle* list, int16_t* count, bool customOrder);
void DisposeStructureFieldLists(Handle list, int16_t count);
bool HasNoVisibleFields(int16_t table);

// --- The dialogs over a list ---
struct DialogContext;
// Loads list number into the list (editable as stored) and shows it in the
// dialog's "MyEnumList".
void FillChoiceListDialogList(DialogContext* dialog, HierList* list, int16_t number);
// Stores the list in "MyEnumList" within an update, so that it redraws.
void StoreChoiceListInDialog(DialogContext* dialog, HierList* list);
// The event callback of both dialogs: Tab cancels, a double click on
// "MyEnumList" accepts.
void ChoiceListDialogKeyFilter(void* data, void* data2, const uint8_t* objectName, int16_t event, int16_t enterable);
// "GetEnumList": true with the chosen line's text (81 bytes) when the user
// accepted; false without the list or its form, or when cancelled. "bModify"
// of an editable list goes on in the editor, whose answer is the answer.
bool ChooseFromChoiceList(int16_t ignored, int16_t number, uint8_t* chosen);
// "ModifyEnumList": edits list number (-1 when it has no resource); true
// when the edited list was saved. name gets the selected line's text.
bool ModifyChoiceList(int16_t* number, uint8_t* name, int32_t unused1, int32_t unused2);

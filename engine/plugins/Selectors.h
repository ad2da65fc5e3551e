// The selector families of the callback entry (each in its own file of this
// folder) and what they share: moving a typed value between the engine and
// the block's value slots. Inner to the plug-in host; others include
// PluginCallback.h.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// The plug-in token-list header: "TOKN" as a number (read in the other byte
// order when the list was written in it), the version, "XTRN".
constexpr uint32_t kTokenListMark = 0x544F4B4E;
constexpr uint32_t kTokenListMarkSwapped = 0x4E4B4F54;
constexpr uint32_t kTokenListOrigin = 0x5854524E;
constexpr int32_t kTokenListHeader = 32;
constexpr int32_t kTokenListVersion = 1616;

struct EngineCallbackBlock;
struct TypedValue;

void HandleRecordSelector(int16_t selector, EngineCallbackBlock* block);
void HandleVariableSelector(int16_t selector, EngineCallbackBlock* block);
void HandleResourceSelector(int16_t selector, EngineCallbackBlock* block);
void HandleProcessSelector(int16_t selector, EngineCallbackBlock* block);
void HandleEngineDialogSelector(int16_t selector, EngineCallbackBlock* block);
void HandleEngineServiceSelector(int16_t selector, EngineCallbackBlock* block);
// Windows, external windows, the progress and print hooks, the web server,
// the tool bar, user and group names and memory handles.
void HandleWindowServiceSelector(int16_t selector, EngineCallbackBlock* block);
// 500 to 503: the change watches of plug-in areas and external windows.
void HandleWatchAndColumnSelector(int16_t selector, EngineCallbackBlock* block);
// 520, 522 and 526: report documents loaded, run and made; 527 and 530:
// the report column commands.
void HandleReportSelector(int16_t selector, EngineCallbackBlock* block);
// 249 and 250 of the engine-dialog family: the standard alert and confirmation.
void HandleAlertSelector(int16_t selector, EngineCallbackBlock* block);
// 48, 49 and 131: the field choosers and a field's choice list; 50 the
// field a text refers to, in the same numbering.
void HandleFieldChooserSelector(int16_t selector, EngineCallbackBlock* block);
// Tables and fields in the numbering a request asks for: with `long4` 911
// and a visible-table list, the list's tables and their titled fields in
// list order, titles for names; otherwise every table and field by name.
struct ListedName {
    int16_t number; // the structure's number
    uint8_t title[256];
};
bool UsesVisibleNumbering(const EngineCallbackBlock* block);
std::vector<ListedName> ListedTables(const EngineCallbackBlock* block);
std::vector<ListedName> ListedFields(const EngineCallbackBlock* block, int16_t table);
// A request's table (and field, when given) as the structure's numbers, 0
// when it names none; and the other way.
void ToStructureNumbers(const EngineCallbackBlock* block, int16_t* table, int16_t* field);
void ToRequestNumbers(const EngineCallbackBlock* block, int16_t* table, int16_t* field);
// 386 to 388: the changed project and form methods, and a method written
// to and read from a transfer file.
void HandleMethodTransferSelector(int16_t selector, EngineCallbackBlock* block);
// Form methods, found through the tables' form lists: the table, the 1-based
// entry of its list and the form's 'FOQZ' id, which also numbers the form
// method's text ('FOHE'). By name: the table's name, the engine's separator
// string and the form's name. False (and zeros) when none matches.
struct FormMethodPlace {
    int16_t table;
    int16_t entry;
    int16_t id;
};
bool FindFormMethodByName(const uint8_t* text, FormMethodPlace* place);
bool FindFormMethodById(int32_t id, FormMethodPlace* place);
// The form method's name (table, separator, form) in a 32-byte string;
// empty when it would not fit in 31 characters.
void FormMethodName(const FormMethodPlace& place, uint8_t* name);

// Puts a value of a field type into the block's slot of that type: alpha in
// `alphaValue`, real in `realValue`, date in `dateValue`, boolean and integer
// in `shortValue`, long and time in `longValue`, eight-byte in the value64
// area; text, picture and BLOB as `textLength` and `textHandle` (the value's
// own handle: it stays its owner's).
void ValueToBlock(const TypedValue& value, uint8_t type, EngineCallbackBlock* block);
// Makes a value of a field type from the block's slot. A text is copied into
// a handle of the engine's own and the caller's handle released; a picture
// or BLOB takes the caller's handle itself. False (with -108 in `result`)
// when the copy cannot be made.
bool BlockToValue(EngineCallbackBlock* block, uint8_t type, TypedValue* value);
// The value in the block's slot of kind `long1` (a value type) as text in
// `alphaValue`, formatted by the format `alphaValue` holds (empty: the
// default form).
void BlockValueToText(EngineCallbackBlock* block);
// Converts a tokenised-code handle (a plug-in token list or bare code) from
// the file byte order to the machine's, in place: 0; -109 no handle; -50 a
// list older than the header's version 1616, or a token of a kind neither
// layout knows (the handle then left as it came). The lock state is kept.
int16_t ConvertTokenListFromFile(Handle list);

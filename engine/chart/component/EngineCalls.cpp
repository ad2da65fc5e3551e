/*
 * Carries the chart component's requests to the engine. A wrapper takes a cleared block, fills in
 * the fields its request reads, sends the block with a selector number through CallHostBlock to
 * the plug-in callback, and reads the answer out of the same block. What a field such as long1 or
 * handle means therefore depends on the selector, and a field may carry an argument in and an
 * answer out. Larger helpers are built on the wrappers: the table and field walks, the formula and
 * value conversions, and RunChartDialog, which makes the dialog requests in the order they need.
 */
#include "engine/chart/component/EngineCalls.h"

#include "engine/chart/document/ChartPrinting.h"
#include "platform/toolbox/Printing.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/plugins/PluginCallback.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Hot-link answers and modes (kHotLinkExists is the form runtime's).
constexpr int16_t kHotLinkRelated = 12004;
// Sent in shortValue with selector 52, this turns the request into a question. HostPublishHotLink
// uses the same selector with 0 there.
constexpr int16_t kHotLinkExistsMode = 103;
// As a signed 16-bit number this is -1, the same answer HostFormatValue gives for a negative kind.
constexpr int16_t kUnknownValueKind = int16_t(0xFFFF);
constexpr int16_t kPrintRecordOption = 61;
constexpr int32_t kPrintRecordSize = 120;

// A request block, cleared.
struct Block : EngineCallbackBlock {
    // Fields a wrapper does not set reach the engine as zero, so wrappers set only what differs
    // from zero. Block adds no members of its own, so clearing the base part clears all of it.
    Block() { std::memset(static_cast<EngineCallbackBlock*>(this), 0, sizeof(EngineCallbackBlock)); }
};

// A length-prefixed name of at most `maximum` characters at 10.
void PutName(EngineCallbackBlock* block, const uint8_t* name, uint8_t maximum = 247) {
    // A null name is sent as an empty one, and a longer name is cut without notice: 250 characters
    // go out as 247 under the default limit. Bytes after the characters keep their zeros.
    const uint8_t n = name ? std::min(name[0], maximum) : 0;
    block->text[0] = n;
    if (n) std::memcpy(block->text + 1, name + 1, n);
}

// A length-prefixed string of at most `maximum` characters at 310.
void PutAlpha(EngineCallbackBlock* block, const uint8_t* text, uint8_t maximum) {
    // This writes the same area as PutZeroTerminated, so a request can carry a string or a
    // variable's name there, not both.
    const uint8_t n = text ? std::min<uint8_t>(text[0], maximum) : 0;
    block->alphaValue[0] = n;
    if (n) std::memcpy(block->alphaValue + 1, text + 1, n);
}

// A C string, zero-terminated, in the name area from 310.
void PutZeroTerminated(EngineCallbackBlock* block, const char* name) {
    uint8_t* area = block->NameArea();
    // One byte of the area is held back for the ending zero, so a long name is cut rather than
    // left unterminated.
    const size_t n = name ? std::min(std::strlen(name), kEngineNameAreaSize - 1) : 0;
    if (n) std::memcpy(area, name, n);
    area[n] = 0;
}

// A dialog request: the dialog or context at 272 and the variable at 310.
void PutVariable(EngineCallbackBlock* block, void* dialog, const char* name) {
    // The dialog takes up long1, so the dialog wrappers put their further arguments in long2,
    // long3, handle, longValue or the text area.
    block->long1.SetPointer(dialog);
    PutZeroTerminated(block, name);
}

// Writes up to maximum + 1 bytes, so the caller's buffer must have that room: 256 bytes under the
// default limit. A null name means the caller does not want it.
void TakeName(const EngineCallbackBlock* block, uint8_t* name, uint8_t maximum = 255) {
    if (!name) return;
    const uint8_t n = std::min(block->text[0], maximum);
    name[0] = n;
    std::memcpy(name + 1, block->text + 1, n);
}

// A handle of the characters of a length-prefixed string.
Handle TextHandle(const uint8_t* text) {
    // The handle holds the characters alone, without the length byte. A null or empty string gives
    // a handle of size 0, not a failure; 0 comes back only when the handle could not be made. The
    // caller disposes of it.
    const int32_t n = text ? text[0] : 0;
    Handle h = TbxNewHandle(n);
    if (h && n) std::memcpy(TbxDeref(h), text + 1, size_t(n));
    return h;
}

// Used after an allocation has failed. Should the library report no error all the same, memFullErr
// is given, so that a failure cannot be returned as noErr.
OSErr MemoryError() { return TbxMemError() != noErr ? TbxMemError() : OSErr(memFullErr); }

int16_t ResultOf(int16_t selector, EngineCallbackBlock* block) { return CallHostBlock(block, selector); }

// Formulas see the pending object methods of the form being shown first.
int16_t EvaluateInto(int16_t selector, Handle input, HostValue* value) {
    HostRunPendingObjectMethods();
    // The engine writes its result through a pointer to this local record, so the record must be
    // converted before the method returns. The input handle stays the caller's to dispose of.
    EngineValueRecord result;
    std::memset(&result, 0, sizeof result);
    Block block;
    block.handle.SetHandle(input);
    block.long1.SetPointer(&result);
    const int16_t error = ResultOf(selector, &block);
    if (value) {
        // A failed evaluation leaves kind -1, which HostFormatValue refuses, so a stale value
        // cannot be formatted by mistake.
        if (error == 0) ConvertHostValue(&result, value);
        else *value = HostValue{-1, {}, {}};
    }
    return error;
}

// Runs one round of the dialog and reports how it came back. With flagA set and flagB clear the
// result is finished but not cancelled, and RunChartDialog reads the values back; with flagB set
// it is both finished and cancelled.
void DialogRun(void* dialog, DialogEventCallback procedure, DialogRunResult* result) {
    Block block;
    block.long1.SetPointer(dialog);
    // Without a procedure long2 keeps the zero of the cleared block.
    if (procedure) block.long2.SetPointer(reinterpret_cast<void*>(procedure));
    ResultOf(203, &block);
    if (!result) return;
    // The copy below takes the characters without their ending zero, so this clearing is what
    // terminates the name.
    std::memset(result->object, 0, sizeof result->object);
    const uint8_t* area = block.NameArea();
    size_t n = 0;
    while (n < kEngineNameAreaSize - 1 && area[n]) ++n;
    std::memcpy(result->object, area, n);
    // The engine reports accepted at 8 and cancelled at 9: either ends the run.
    result->cancelled = block.flagB != 0;
    result->finished = block.flagA != 0 || block.flagB != 0;
}

} // namespace

// The callback takes selectors as negative numbers: 203 goes out as -203, while a number that is
// already negative, or 0, passes unchanged.
void ForwardToPluginCallback(int16_t selector, void* block) {
    PluginCallback(selector > 0 ? int16_t(-selector) : selector, block);
}

// The outcome is read from the block's result field after the callback returns. Wrappers that test
// it for success take 0 as success, but some hot-link requests answer with codes of their own.
int16_t CallHostBlock(EngineCallbackBlock* block, int16_t selector) {
    ForwardToPluginCallback(selector, block);
    return block->result;
}

// --- Values ---

double HostValue::Real() const {
    // The eight bytes are copied out rather than read through a cast pointer, because value is a
    // plain byte array. The kind is not checked here: the answer has meaning only for kind 1.
    double d;
    std::memcpy(&d, value, 8);
    return d;
}

int32_t HostValue::Long() const {
    // Takes the first four bytes, which is where ConvertHostValue stores a long (kind 9) and a
    // time (kind 11).
    int32_t v;
    std::memcpy(&v, value, 4);
    return v;
}

// Translates the engine's type codes into the component's kinds: a kEngineLong record becomes kind
// 9 with its four bytes at the start of value. Simple values are read from offset 2, just after
// the two-byte type. The target is cleared first, so bytes a kind does not use are zero.
void ConvertHostValue(const EngineValueRecord* engineValue, HostValue* value) {
    std::memset(value, 0, sizeof *value);
    const auto* bytes = reinterpret_cast<const uint8_t*>(engineValue);
    switch (engineValue->type) {
    case kEngineReal: value->kind = 1; std::memcpy(value->value, bytes + 2, 8); break;
    // The six bytes are two bytes followed by the text's handle, which is why HostFormatValue
    // reads the handle at value + 2. The characters are not copied, only the handle.
    case kEngineText: value->kind = 2; std::memcpy(value->value, bytes + 2, 6); break;
    case kEngineDate: value->kind = 4; std::memcpy(value->value, bytes + 2, 6); break;
    case kEngineBoolean: value->kind = 6; value->value[0] = bytes[2]; break;
    case kEngineLong: value->kind = 9; std::memcpy(value->value, bytes + 2, 4); break;
    // Only the handle is carried over, so the value shares the picture with the engine's record.
    case kEnginePicture: value->kind = 3; std::memcpy(value->value, bytes + kValueDataHandle, 4); break;
    case kEngineTime: value->kind = 11; std::memcpy(value->value, bytes + 2, 4); break;
    case kEngineAlpha:
    case kEngineStringVariable: {
        value->kind = 0;
        const uint8_t* s = bytes + kValueString;
        // The length is held to what the record can contain after its length byte, so a wrong
        // length cannot make the copy read past the record.
        const uint8_t n = std::min<uint8_t>(s[0], uint8_t(sizeof(EngineValueRecord) - kValueString - 1));
        value->string[0] = n;
        std::memcpy(value->string + 1, s + 1, n);
        break;
    }
    // A type without a case here becomes kind -1, the same mark a failed evaluation leaves.
    default: value->kind = -1; break;
    }
}

// --- Records, tables and fields ---

int16_t HostNextRecord(int16_t table) {
    Block block;
    block.tableNumber = table;
    return ResultOf(3, &block);
}

int16_t HostGotoSelectedRecord(int16_t table, int32_t position) {
    Block block;
    block.tableNumber = table;
    block.recordArg = position;
    block.flagA = 1;
    return ResultOf(5, &block);
}

int32_t HostRecordsInSelection(int16_t table) {
    // A failed request also answers 0, so a caller cannot tell it from an empty selection.
    Block block;
    block.tableNumber = table;
    return ResultOf(6, &block) == 0 ? block.long1.Get() : 0;
}

int16_t HostFirstRecord(int16_t table) {
    Block block;
    block.tableNumber = table;
    return ResultOf(8, &block);
}

int16_t HostCountTables() {
    Block block;
    // A failure counts as no tables, so WalkReadableTables simply does not loop.
    return ResultOf(9, &block) == 0 ? int16_t(block.long1.Get()) : int16_t(0);
}

int16_t HostCountFields(int16_t table) {
    Block block;
    block.tableNumber = table;
    // HostGetFieldInfo asks with the same marker. The two must agree, because WalkFieldsOfTypes
    // counts here and then asks there for the numbers 1 to count.
    block.long4 = kAlternateNumbering;
    return ResultOf(10, &block) == 0 ? int16_t(block.long1.Get()) : int16_t(0);
}

namespace {

// Walks the tables whose names can be read (and that the engine does not
// hide), with the table's number and name, until `each` answers true; the
// table it stopped at, or 0.
template <typename Each>
int16_t WalkReadableTables(Each each) {
    // The count covers hidden and unreadable tables too; those are passed over in the loop, so the
    // numbers handed to `each` can have gaps.
    const int16_t count = HostCountTables();
    for (int16_t table = 1; table <= count; table++) {
        uint8_t name[256] = {0};
        bool usable = false;
        if (HostGetTableName(table, name, &usable) != 0 || !usable) continue;
        // The answer is the table's own number, not its place among the readable ones. Numbers
        // start at 1, which leaves 0 free to mean that the walk ran to its end.
        if (each(table, name)) return table;
    }
    return 0;
}

// The field attribute the engine keeps from users.
constexpr int16_t kFieldNotShown = 0x100;

// The list is a run of type bytes ended by 0, so type 0 cannot be excluded through it. A null list
// excludes nothing beyond subtables.
bool TypeExcluded(const uint8_t* excluded, int16_t type) {
    if (type == 7) return true; // a subtable is no value to show
    for (; excluded && *excluded; excluded++)
        if (*excluded == type) return true;
    return false;
}

// The field counterpart of WalkReadableTables, with the same stopping rule. A field is handed to
// `each` only if its information can be read, its type is not excluded and the engine does not
// hide it.
template <typename Each>
int16_t WalkFieldsOfTypes(int16_t table, const uint8_t* excluded, Each each) {
    const int16_t count = HostCountFields(table);
    for (int16_t field = 1; field <= count; field++) {
        uint8_t name[256] = {0};
        int16_t type = 0, flags = 0;
        if (HostGetFieldInfo(table, field, &type, &flags, name) != 0 || TypeExcluded(excluded, type)) continue;
        if (flags & kFieldNotShown) continue;
        if (each(field, name)) return field;
    }
    return 0;
}

// Length-prefixed names have no ending zero, so the string is built from the length byte.
std::string NameText(const uint8_t* name) { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }

} // namespace

// Despite its name this finds a table: it answers the number of the readable table at the given
// position, counted from 1, or 0 when there is none. With tables 1 to 4 of which 2 is hidden,
// position 3 gives table 4, since seen reaches 3 there.
int16_t CountHostTables(int16_t position) {
    int16_t seen = 0;
    return position < 1 ? int16_t(0) : WalkReadableTables([&](int16_t, const uint8_t*) { return ++seen == position; });
}

// Turns a position in a filtered field list into the field's number, or 0. The excluded types must
// be those the list was built with, or the positions no longer match.
int16_t CountHostFieldsOfTypes(int16_t table, int16_t position, const uint8_t* excludedTypes) {
    int16_t seen = 0;
    if (position < 1 || table < 1) return 0;
    return WalkFieldsOfTypes(table, excludedTypes, [&](int16_t, const uint8_t*) { return ++seen == position; });
}

std::vector<std::string> HostReadableTableNames() {
    std::vector<std::string> names;
    // Answering false keeps the walk going to the end. The names come in the order CountHostTables
    // counts, so the name at index i belongs to position i + 1.
    WalkReadableTables([&](int16_t, const uint8_t* name) {
        names.push_back(NameText(name));
        return false;
    });
    return names;
}

std::vector<std::string> HostFieldNamesOfTypes(int16_t table, const uint8_t* excludedTypes) {
    std::vector<std::string> names;
    // A table number below 1 gives an empty list without asking the engine, as
    // CountHostFieldsOfTypes gives 0 for it.
    if (table < 1) return names;
    WalkFieldsOfTypes(table, excludedTypes, [&](int16_t, const uint8_t* name) {
        names.push_back(NameText(name));
        return false;
    });
    return names;
}

int16_t HostGetTableName(int16_t table, uint8_t* name, bool* usable) {
    Block block;
    block.tableNumber = table;
    block.long4 = kAlternateNumbering;
    const int16_t error = ResultOf(11, &block);
    TakeName(&block, name);
    // Only a 1 marks the table as not usable. A request that fails without touching long1 would
    // leave this true, so the error has to be tested as well, as WalkReadableTables does.
    if (usable) *usable = block.long1.Get() != 1;
    return error;
}

int16_t HostGetFieldTypeCode(int16_t table, int16_t field) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    // A failure is -1, which keeps it apart from a type code of 0. Unlike HostGetFieldInfo, this
    // request does not ask for the alternate numbering.
    return ResultOf(12, &block) == 0 ? int16_t(block.long1.Get()) : int16_t(-1);
}

int16_t HostGetFieldLength(int16_t table, int16_t field) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    ResultOf(12, &block);
    // The same selector as the type request; it reports the length in long2 and the type in long1.
    return int16_t(block.long2.Get());
}

int16_t HostGetFieldInfo(int16_t table, int16_t field, int16_t* type, int16_t* flags, uint8_t* name) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    block.long4 = kAlternateNumbering;
    const int16_t error = ResultOf(12, &block);
    if (type) *type = int16_t(block.long1.Get());
    // long4 works both ways: it carries the numbering marker in and the field's attribute bits
    // out, the ones WalkFieldsOfTypes tests with kFieldNotShown.
    if (flags) *flags = int16_t(block.long4);
    TakeName(&block, name);
    return error;
}

int16_t HostSortTable(int16_t table) {
    Block block;
    block.tableNumber = table;
    block.lineCount = 0;
    return ResultOf(13, &block);
}

int16_t HostQueryTable(int16_t table) {
    Block block;
    block.tableNumber = table;
    block.lineCount = 0;
    return ResultOf(14, &block);
}

Handle HostGetFieldHandle(int16_t table, int16_t field) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    // The handle is passed on as the engine gave it, not copied here.
    return ResultOf(17, &block) == 0 ? block.textHandle : 0;
}

int16_t HostGetFieldValue(int16_t table, int16_t field, HostFieldValue* value) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    const int16_t error = ResultOf(17, &block);
    // Cleared before the error is tested, so after a failure the caller finds zeros and the type,
    // not leftovers. On success only the members belonging to the field's type are filled in.
    std::memset(value, 0, sizeof *value);
    value->type = int16_t(block.long1.Get());
    if (error != 0) return error;
    switch (value->type) {
    case kFieldAlpha: std::memcpy(value->alpha, block.alphaValue, sizeof value->alpha); break;
    case kFieldReal: value->real = block.realValue; break;
    case kFieldText:
        value->textLength = block.textLength;
        // The handle is the engine's answer itself; nothing is duplicated for text, pictures or
        // blobs.
        value->handle = block.textHandle;
        break;
    case kFieldPicture:
    case kFieldBlob: value->handle = block.textHandle; break;
    case kFieldDate: std::memcpy(value->date, block.dateValue, sizeof value->date); break;
    // Any nonzero value becomes 1.
    case kFieldBoolean: value->shortValue = block.shortValue != 0; break;
    case kFieldInteger: value->shortValue = block.shortValue; break;
    case kFieldLong:
    case kFieldTime: value->longValue = block.longValue.Get(); break;
    default: break;
    }
    return error;
}

int16_t HostSetFieldValue(int16_t table, int16_t field, Handle data) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = field;
    block.textLength = 1;
    block.textHandle = data;
    // The engine draws the record's change in the port it was in.
    ChartGlobals* chart = ChartState();
    // Without globals or an engine port the request is sent in whatever port is current, and there
    // is nothing to restore afterwards.
    GrafPtr engine = chart ? chart->enginePort : nullptr;
    GrafPtr saved = nullptr;
    Handle clip = 0;
    if (engine) {
        TbxGetPort(&saved);
        TbxSetPort(engine);
        // The engine port's own clip is kept in a region, because the clip is next widened to the
        // whole port rectangle for the engine's drawing.
        clip = TbxNewRgn();
        if (clip) TbxGetClip(clip);
        TbxClipRect(&engine->portRect);
    }
    const int16_t error = ResultOf(18, &block);
    if (engine) {
        // The request may leave another port current, and the clip calls act on the current one,
        // so the engine's port is chosen again before its clip is put back.
        TbxSetPort(engine);
        if (clip) {
            TbxSetClip(clip);
            TbxDisposeRgn(clip);
        }
        // Last, because the clip had to be restored while the engine's port was current.
        TbxSetPort(saved);
    }
    return error;
}

int32_t HostGetSelectionPosition(int16_t table) {
    Block block;
    block.tableNumber = table;
    return ResultOf(51, &block) == 0 ? block.long1.Get() : 0;
}

int16_t HostChooseTableOrField(int16_t* table, int16_t* field, int32_t value272, int32_t value276) {
    Block block;
    // A table number above 0 fixes the table and asks for a field only (selector 48). Otherwise
    // selector 49 chooses both: with *table at 3 it stays 3, with *table at 0 it receives the
    // chosen table.
    const bool tableGiven = table && *table > 0;
    block.tableNumber = table ? *table : 0;
    block.long1.Set(value272);
    block.long2.Set(value276);
    const int16_t error = ResultOf(tableGiven ? 48 : 49, &block);
    if (field) *field = block.fieldNumber;
    if (!tableGiven && table) *table = block.tableNumber;
    return error;
}

bool HostHasVisibleTableList() {
    Block block;
    // Only the low byte holds the yes or no; the mask keeps the other bytes of the long from
    // counting.
    return ResultOf(301, &block) == 0 && (block.long1.Get() & 0xFF) != 0;
}

int16_t HostGetRealTableNumber(int16_t visibleTable) {
    Block block;
    block.tableNumber = visibleTable;
    // The real number comes back in the field that carried the visible one. The result is not
    // tested, so if the engine leaves the field alone the given number is returned unchanged.
    ResultOf(302, &block);
    return block.tableNumber;
}

int16_t HostGetRealFieldNumber(int16_t table, int16_t visibleField) {
    Block block;
    block.tableNumber = table;
    block.fieldNumber = visibleField;
    ResultOf(303, &block);
    return block.fieldNumber;
}

// --- Formulas, methods, values ---

int16_t HostExecuteFormulaText(const uint8_t* formula) {
    Handle text = TextHandle(formula);
    if (!text) return MemoryError();
    HostRunPendingObjectMethods();
    Block block;
    block.handle.SetHandle(text);
    // EvaluateInto puts the address of a result record here; zero tells that none is provided, as
    // the formula is run only for its effect.
    block.long1.Set(0);
    const int16_t error = ResultOf(30, &block);
    // The handle was made here and is freed whether or not the formula succeeded.
    TbxDisposeHandle(text);
    return error;
}

// The result can be of any kind ConvertHostValue makes, not just a real. If the text handle cannot
// be made, value is left untouched.
int16_t HostEvaluateFormulaReal(const uint8_t* formula, HostValue* value) {
    Handle text = TextHandle(formula);
    if (!text) return MemoryError();
    const int16_t error = EvaluateInto(31, text, value);
    TbxDisposeHandle(text);
    return error;
}

int16_t HostFormatValue(const HostValue* value, const uint8_t* format, int16_t formatNumber, Handle* text) {
    *text = 0;
    // The output handle is already 0 at this point, so on any error the caller has nothing to
    // free; on success the new handle is the caller's.
    if (value->kind < 0) return -1;
    const bool hasFormat = format && format[0];
    Block block;
    switch (value->kind) {
    case 0:
    case 2: {
        // Characters of the string or of the text's handle.
        uint8_t characters[256] = {0};
        if (value->kind == 0) {
            std::memcpy(characters, value->string, size_t(value->string[0]) + 1);
        } else {
            Handle h;
            // Skips the two bytes that come before the handle in a text value.
            std::memcpy(&h, value->value + 2, 4);
            const int32_t size = IsValidHandle(h) ? TbxGetHandleSize(h) : 0;
            // The characters must fit a length-prefixed string, so a text of 1000 characters is
            // formatted from its first 255.
            characters[0] = uint8_t(std::min<int32_t>(size, 255));
            if (characters[0]) std::memcpy(characters + 1, TbxDeref(h), characters[0]);
        }
        // Without a format the characters go back as they are and the engine is not asked at all.
        if (!hasFormat) {
            *text = TextHandle(characters);
            return *text ? int16_t(0) : MemoryError();
        }
        // The engine formats alphanumeric values: the value at 10, the
        // display format at 310.
        block.long1.Set(kEngineAlpha);
        // With a format both strings are held to 80 characters, so a text of 200 is cut to its
        // first 80 before formatting.
        PutName(&block, characters, 80);
        PutAlpha(&block, format, 80);
        break;
    }
    case 1: block.long1.Set(kEngineReal); block.realValue = value->Real(); break;
    case 4:
        block.long1.Set(kEngineDate);
        std::memcpy(block.dateValue, value->value, 6);
        // Dates and times can be formatted by number as well as by text: the number goes in long2,
        // and the format string is added after the switch.
        block.long2.Set(formatNumber);
        break;
    case 6:
        // A boolean is formatted as an integer of 0 or 1.
        block.long1.Set(kEngineInteger);
        block.shortValue = value->value[0] != 0;
        block.long2.Set(0);
        break;
    // ConvertHostValue does not produce this kind, so it arrives only in a value filled in
    // elsewhere. It holds a two-byte integer.
    case 8: {
        int16_t v;
        std::memcpy(&v, value->value, 2);
        block.long1.Set(kEngineInteger);
        block.shortValue = v;
        break;
    }
    case 9: block.long1.Set(kEngineLong); block.longValue.Set(value->Long()); break;
    case 11:
        block.long1.Set(kEngineTime);
        block.longValue.Set(value->Long());
        block.long2.Set(formatNumber);
        break;
    // Pictures (kind 3) end here too, as they have no text form.
    default: return kUnknownValueKind;
    }
    // Strings and texts already placed their format in their own case above.
    if (value->kind != 0 && value->kind != 2) PutAlpha(&block, format, 81);
    // The formatted text comes back in alphaValue, over the format that was sent there.
    const int16_t error = ResultOf(47, &block);
    if (error != 0) return error;
    *text = TextHandle(block.alphaValue);
    return *text ? int16_t(0) : MemoryError();
}

int16_t HostTokenizeText(const uint8_t* text, int16_t* first, int16_t* second) {
    Block block;
    PutName(&block, text);
    const int16_t error = ResultOf(50, &block);
    if (first) *first = block.tableNumber;
    if (second) *second = block.fieldNumber;
    return error;
}

int16_t HostRunPendingObjectMethods() {
    Block block;
    return ResultOf(65, &block);
}

Handle HostTokenizeFormula(Handle text) {
    Block block;
    block.handle.SetHandle(text);
    // The text goes in through handle and the tokens come out in long1. HostDetokenize uses the
    // two fields the other way round.
    return ResultOf(82, &block) == 0 ? block.long1.GetHandle() : 0;
}

// The tokens are not freed here, unlike the temporary text of HostEvaluateFormulaReal, so a caller
// can evaluate them repeatedly.
int16_t HostEvaluateTokensReal(Handle tokens, HostValue* value) { return EvaluateInto(84, tokens, value); }

Handle HostDetokenize(Handle code) {
    Block block;
    block.long1.SetHandle(code);
    return ResultOf(116, &block) == 0 ? block.handle.GetHandle() : 0;
}

int16_t HostFindMethodByName(const uint8_t* name) {
    Block block;
    PutName(&block, name);
    // 0 stands both for a failed request and for no method found.
    return ResultOf(117, &block) == 0 ? int16_t(block.long1.Get()) : int16_t(0);
}

int16_t HostCallMethod(int32_t method, Handle values, int16_t count) {
    Block block;
    block.long1.Set(method);
    block.handle.SetHandle(values);
    block.long2.Set(count);
    return ResultOf(118, &block);
}

OSErr NewHostValueArray(int16_t count, Handle* values) {
    *values = 0;
    if (count < 0) return paramErr;
    // One record more than count: a count of 3 gives records 0 to 3, where record 0 is marked
    // undefined below. GetHostValueAt uses the same numbering.
    Handle h = NewChartHandle((int32_t(count) + 1) * int32_t(sizeof(EngineValueRecord)));
    if (!h) return MemoryError();
    const int16_t marker = kEngineUndefined;
    std::memcpy(TbxDeref(h), &marker, 2);
    *values = h;
    return noErr;
}

EngineValueRecord* GetHostValueAt(Handle values, int16_t n) {
    // Record n must lie wholly inside the handle, so an array made for 3 values accepts 0 to 3 and
    // answers null for 4. The pointer goes into the handle's block and must be fetched again after
    // anything that may move or resize it.
    if (!IsValidHandle(values) || n < 0 ||
        (int32_t(n) + 1) * int32_t(sizeof(EngineValueRecord)) > TbxGetHandleSize(values))
        return nullptr;
    return reinterpret_cast<EngineValueRecord*>(TbxDeref(values) + int32_t(n) * int32_t(sizeof(EngineValueRecord)));
}

// --- Hot links ---

bool HostHotLinkExists(const uint8_t* name, int32_t kind) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    block.shortValue = kHotLinkExistsMode;
    // Yes is a code of its own here, so a result of 0 does not mean that the link exists.
    return ResultOf(52, &block) == kHotLinkExists;
}

int16_t HostPublishHotLink(const uint8_t* name, int32_t kind, int16_t table, int16_t field, Handle data,
                           const uint8_t* format, int16_t value280, int32_t value284) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    block.tableNumber = table;
    block.fieldNumber = field;
    block.handle.SetHandle(data);
    // Tells the engine whether the format string sent below is to be used; a null or empty format
    // gives 0.
    block.long2.Set(format && format[0] ? 1 : 0);
    block.long3.Set(value280);
    block.long4 = value284;
    block.shortValue = 0;
    PutAlpha(&block, format, 81);
    return ResultOf(52, &block);
}

int16_t HostDeleteHotLink(const uint8_t* name, int32_t kind) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    return ResultOf(53, &block);
}

int16_t HostNotifyHotLink(const uint8_t* name, int32_t kind) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    return ResultOf(54, &block);
}

int16_t HostGetHotLinkData(const uint8_t* name, int32_t kind, int32_t* value276, Handle* data) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    block.result = 0;
    const int16_t error = ResultOf(55, &block);
    if (value276) *value276 = block.long2.Get();
    // A negative value in the handle field marks that there is no data. The caller gets a 0 handle
    // and the result 1, whatever the engine's own error was.
    if (block.handle.Get() < 0) {
        if (data) *data = 0;
        return 1;
    }
    // The engine keeps its data (cached until the hot link changes): the
    // component works on a copy of its own.
    if (data) {
        *data = 0;
        // If the engine gives no valid handle, *data stays 0 and the engine's error is returned,
        // so the caller must test the handle as well as the result.
        const Handle kept = block.handle.GetHandle();
        if (kept && IsValidHandle(kept)) {
            const int32_t size = TbxGetHandleSize(kept);
            Handle copy = NewChartHandle(size);
            if (!copy) return memFullErr;
            if (size > 0) std::memcpy(TbxDeref(copy), TbxDeref(kept), size_t(size));
            *data = copy;
        }
    }
    return error;
}

// Selector 58 serves three wrappers that fill the block differently: this one gives a name,
// HostChooseHotLink leaves it empty, and HostChooseHotLinkFromList sends four asterisks as the
// kind together with a list.
int16_t HostSubscribeHotLink(const uint8_t* name, int32_t kind, int32_t area) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    block.long3.Set(area);
    block.long4 = 0;
    return ResultOf(58, &block);
}

int16_t HostChooseHotLink(int32_t kind, int16_t value276, int32_t area, uint8_t* name, int32_t* chosenKind) {
    Block block;
    block.long1.Set(kind);
    block.long2.Set(value276);
    block.long3.Set(area);
    ResultOf(58, &block);
    TakeName(&block, name, 31);
    if (chosenKind) *chosenKind = block.long1.Get();
    // An empty name means nothing was chosen and gives 1; 0 means success. The name is held to 31
    // characters, so the caller's buffer needs 32 bytes.
    return block.text[0] == 0 ? int16_t(1) : int16_t(0);
}

int16_t HostChooseHotLinkFromList(int32_t count, int32_t value280, Handle list) {
    Block block;
    block.long1.Set(int32_t(MakeFourCharCode("****")));
    block.long2.Set(count);
    block.long3.Set(value280);
    block.long4.SetHandle(list);
    return ResultOf(58, &block);
}

int16_t HostRegisterHotLinkArea(const uint8_t* name, int32_t kind, int32_t area, bool registering) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    block.long3.Set(area);
    // Registering and unregistering send the same fields and differ only in the selector.
    return ResultOf(registering ? 59 : 63, &block);
}

bool HostUpdateHotLink(const uint8_t* name, int32_t kind, const uint8_t* secondName, int32_t secondKind) {
    Block block;
    PutName(&block, name);
    block.long1.Set(kind);
    PutAlpha(&block, secondName, 81);
    block.long2.Set(secondKind);
    // True only for this one code; 0 and other results alike give false.
    return ResultOf(78, &block) == kHotLinkRelated;
}

// --- Processes, windows, files, printing, miscellany ---

int16_t HostGetEngineInfo() {
    Block block;
    const int16_t error = ResultOf(56, &block);
    if (ChartGlobals* chart = ChartState()) {
        // Only the low 16 bits of long2 are the version. For the flag below, a long1 of 0x20 gives
        // true and 0x1F gives false.
        chart->engineVersion = int16_t(block.long2.Get() & 0xFFFF);
        // Bits are counted from the top: bit 26 is value bit 5.
        chart->engineFindsFiles = (uint32_t(block.long1.Get()) >> (31 - 26)) & 1;
    }
    return error;
}

void HostSetExternalWindowTitle(const uint8_t* title, Handle area) {
    Block block;
    PutName(&block, title, 255);
    block.handle.SetHandle(area);
    ResultOf(66, &block);
}

int16_t HostGetDialogCurrentState() {
    Block block;
    ResultOf(80, &block);
    return int16_t(block.long1.Get());
}

int32_t HostGetWindowProcess(GrafPtr window) {
    Block block;
    // The window is sent in the handle field, as a pointer; the process number comes back in
    // long1.
    block.handle.SetPointer(window);
    return ResultOf(90, &block) == 0 ? block.long1.Get() : 0;
}

int32_t HostGetCurrentProcess() {
    Block block;
    return ResultOf(91, &block) == 0 ? block.long1.Get() : 0;
}

int16_t HostFindDocumentFile(const uint8_t* name, int16_t* file) {
    Block block;
    PutName(&block, name);
    const int16_t error = ResultOf(100, &block);
    if (file) *file = int16_t(block.handle.Get());
    return error;
}

int16_t HostOpenDocumentFile(const uint8_t* name, int32_t value266, int32_t value276, int32_t value280,
                             int32_t value284) {
    Block block;
    PutName(&block, name);
    block.handle.Set(value266);
    block.long2.Set(value276);
    block.long3.Set(value280);
    block.long4 = value284;
    return ResultOf(101, &block);
}

int16_t HostBeginPrintJob() {
    Block block;
    // On -1 the job can still go ahead if a print record can be had, so one is fetched as a test
    // and freed at once. When this answers -1 printing has not been opened, so HostEndPrintJob
    // belongs only after an answer of 0.
    if (ResultOf(104, &block) == -1) {
        Handle record = HostGetPrintRecord();
        const bool none = record == 0;
        DisposeChartHandle(record);
        if (none) return -1;
    }
    TbxPrOpen();
    return 0;
}

void HostEndPrintJob() {
    // The reverse of the start: the library's printing is closed before the engine is told that
    // the job is over.
    TbxPrClose();
    Block block;
    ResultOf(105, &block);
}

int16_t HostGetFilePath(uint8_t* path, int16_t* value) {
    Block block;
    const int16_t error = ResultOf(115, &block);
    TakeName(&block, path);
    if (value) *value = int16_t(block.long1.Get());
    return error;
}

int16_t HostFileExists(const uint8_t* name, int32_t value280, int32_t value284, bool* exists) {
    Block block;
    PutName(&block, name);
    block.long3.Set(value280);
    block.long4 = value284;
    const int16_t error = ResultOf(127, &block);
    if (exists) *exists = (block.long1.Get() & 0xFF) != 0;
    return error;
}

// The record is the caller's to dispose of in either case, a copy of the engine's or a new default
// one. It is 0 when memory runs out.
Handle HostGetPrintRecord() {
    Block block;
    ResultOf(130, &block);
    Handle engine = block.handle.GetHandle();
    if (engine && TbxIsValidHandle(engine) && TbxDeref(engine)) {
        Handle copy = NewChartHandle(kPrintRecordSize);
        // Copies no more than either handle holds: an engine record shorter than 120 bytes is
        // copied whole, a longer one is cut at 120.
        if (copy) CopyChartBytes(TbxDeref(engine), TbxDeref(copy), std::min(kPrintRecordSize, TbxGetHandleSize(engine)));
        return copy;
    }
    // The default record is made with the library's print-record option off.
    const intptr_t option = TbxSetOption(1, kPrintRecordOption, 0);
    Handle record = NewDefaultPrintRecord();
    // The earlier setting is put back even when no record could be made, because the result is
    // looked at only by the caller.
    TbxSetOption(1, kPrintRecordOption, option);
    return record;
}

bool HostIsToolBarShown() {
    Block block;
    // A result of -1 counts as no toolbar shown.
    if (ResultOf(178, &block) == -1) return false;
    return block.long1.Get() != 0;
}

void HostShowToolBar(bool shown) {
    Block block;
    block.long1.Set(shown ? 1 : 0);
    ResultOf(179, &block);
}

int32_t HostCheckStackSpace(int32_t wanted) {
    Block block;
    block.long1.Set(wanted);
    ResultOf(255, &block);
    return block.long2.Get();
}

void HostShowToolTip(const uint8_t* text, const Rect* screenRect) {
    Block block;
    PutAlpha(&block, text, 80);
    block.long1.SetPointer(screenRect);
    ResultOf(305, &block);
}

void HostShowAlertText(const uint8_t* text) {
    Block block;
    // The text's address is sent, so the full length-prefixed string is available and is not cut
    // as PutAlpha would cut it. It must stay in place until the request returns.
    block.long1.SetPointer(text);
    ResultOf(249, &block);
}

bool HostShowConfirmAlert(const uint8_t* text) {
    Block block;
    block.long1.SetPointer(text);
    ResultOf(250, &block);
    // Only 1 in the low byte is a yes; another answer counts as a refusal.
    return (block.long2.Get() & 0xFF) == 1;
}

// --- Dialogs ---

void* HostDialogBegin() {
    Block block;
    return ResultOf(200, &block) == 0 ? block.long1.GetPointer() : nullptr;
}

void* HostOpenDialog(const char* form, const uint8_t* title, const Rect* rect, int16_t value308, int16_t windowKind,
                     uint8_t flag, void* context) {
    Block block;
    // The title takes the area where a zero-terminated name usually goes, so the form's name is
    // placed in the text area, still as a C string with room kept for its zero.
    const size_t n = form ? std::min(std::strlen(form), sizeof block.text - 1) : 0;
    if (n) std::memcpy(block.text, form, n);
    block.text[n] = 0;
    PutAlpha(&block, title, 81);
    block.long2.SetPointer(rect);
    block.shortValue = value308;
    block.long3.Set(windowKind);
    block.flagA = flag;
    // The engine opens the form in the context it finds at 272; the context
    // also goes at 284, where the request names it.
    block.long1.SetPointer(context);
    block.long4.SetPointer(context);
    return ResultOf(201, &block) == 0 ? block.long1.GetPointer() : nullptr;
}

// For a context the engine has not taken over. RunChartDialog uses it when opening fails because
// no form has the given name.
void HostDisposeDialogContext(void* context) {
    Block block;
    block.long1.SetPointer(context);
    ResultOf(336, &block);
}

bool DialogFormExists(const char* form) {
    uint8_t name[256];
    const size_t n = form ? std::min<size_t>(std::strlen(form), 255) : 0;
    name[0] = uint8_t(n);
    std::memcpy(name + 1, form, n);
    if (!n) return false;
    // Asked without loading the form itself.
    TbxSetResLoad(false);
    // With loading off the handle may have no contents, so it serves only to show that the
    // resource exists.
    const Handle found = TbxGetNamedResource(MakeFourCharCode("FOQZ"), name);
    // Switched back on before returning, since the setting holds for later resource calls, which
    // would otherwise get handles without data.
    TbxSetResLoad(true);
    return found != 0;
}

void HostCloseDialog(void* dialog) {
    Block block;
    block.long1.SetPointer(dialog);
    ResultOf(202, &block);
}

void HostRunDialogModal(void* dialog, DialogRunResult* result) { DialogRun(dialog, nullptr, result); }

void HostRunDialogModalWithCallback(void* dialog, DialogEventCallback procedure, DialogRunResult* result) {
    DialogRun(dialog, procedure, result);
}

void HostSetDialogVariableState(void* dialog, const char* name, bool enabled) {
    Block block;
    PutVariable(&block, dialog, name);
    block.flagA = enabled ? 1 : 0;
    ResultOf(204, &block);
}

void HostSetDialogValue(void* dialog, const char* name, EngineValueRecord* value) {
    Block block;
    PutVariable(&block, dialog, name);
    block.handle.SetPointer(value);
    ResultOf(206, &block);
}

int32_t HostGetDialogNumber(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(207, &block);
    // The result is not tested: a variable the engine does not fill in reads as the 0 of the
    // cleared block.
    return block.longValue.Get();
}

void HostSetDialogNumber(void* dialog, const char* name, int32_t value) {
    Block block;
    PutVariable(&block, dialog, name);
    block.longValue.Set(value);
    ResultOf(208, &block);
}

double HostGetDialogReal(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(209, &block);
    return block.realValue;
}

void HostSetDialogReal(void* dialog, const char* name, double value) {
    Block block;
    PutVariable(&block, dialog, name);
    block.realValue = value;
    ResultOf(210, &block);
}

// The text can be 255 characters long, so the buffer must hold 256 bytes.
void HostGetDialogText(void* dialog, const char* name, uint8_t* text) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(211, &block);
    TakeName(&block, text);
}

void HostSetDialogText(void* dialog, const char* name, const uint8_t* text) {
    Block block;
    PutVariable(&block, dialog, name);
    // The variable's name is in the area at 310 and the text in the one at 10, so both fit in one
    // request.
    PutName(&block, text, 255);
    ResultOf(212, &block);
}

void HostSetDialogPictureFromResource(void* dialog, const char* name, int16_t pictureId) {
    Handle resource = TbxGetResource(MakeFourCharCode("PICT"), pictureId);
    if (!resource) return;
    // A copy of the picture, 6 bytes longer (the room the picture variable
    // keeps after the picture).
    Handle copy = resource;
    // Replaces the handle in copy with a new one holding the same bytes, so the resource itself is
    // neither resized nor given away. On failure the variable keeps its picture.
    if (TbxHandToHand(&copy) != noErr) return;
    TbxSetHandleSize(copy, TbxGetHandleSize(copy) + 6);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(copy);
        return;
    }
    Block block;
    PutVariable(&block, dialog, name);
    // The copy is not freed after the request, because the dialog's variable goes on using it.
    block.handle.SetHandle(copy);
    ResultOf(213, &block);
}

bool HostDialogNameEquals(const char* nameA, const char* nameB) {
    Block block;
    const size_t n = nameA ? std::min<size_t>(std::strlen(nameA), 255) : 0;
    // The two names travel in different forms: the first with a length byte in the text area, the
    // second zero-terminated at 310.
    block.text[0] = uint8_t(n);
    if (n) std::memcpy(block.text + 1, nameA, n);
    PutZeroTerminated(&block, nameB);
    ResultOf(214, &block);
    return block.flagA != 0;
}

void* HostEnterDialogContext(void* context) {
    Block block;
    block.long1.SetPointer(context);
    ResultOf(215, &block);
    // The answer must be kept and given to HostLeaveDialogContext, which uses it to bring back
    // what was current before.
    return block.long2.GetPointer();
}

void HostLeaveDialogContext(void* context, void* saved) {
    Block block;
    block.long1.SetPointer(context);
    block.long2.SetPointer(saved);
    ResultOf(216, &block);
}

void HostGetDialogTextArrayElement(void* dialog, const char* name, int32_t index, uint8_t* text) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(index);
    ResultOf(218, &block);
    TakeName(&block, text);
}

int32_t HostGetDialogLongArrayElement(void* dialog, const char* name, int32_t index) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(index);
    ResultOf(219, &block);
    return block.long3.Get();
}

void HostSetDialogAreaProc(void* dialog, const char* name, int16_t number, EngineAreaProcedure procedure) {
    // A procedure's address cannot travel through the dialog's number
    // variable: the engine keeps a registry of its area procedures, and the
    // variable picks one by number.
    SetEngineAreaProcedure(number, procedure);
    Block block;
    PutVariable(&block, dialog, name);
    // Only the number is sent, so the procedure has to be registered under it before this request,
    // as is done above.
    block.longValue.Set(number);
    ResultOf(221, &block);
}

void HostFillDialogArrayFromResource(void* dialog, const char* name, int16_t resourceId, uint32_t kind) {
    // The engine reads the list's resource type first and its number after.
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(int32_t(kind));
    block.long3.Set(resourceId);
    ResultOf(223, &block);
}

void HostFillDialogArrayWithTables(void* dialog, const char* name, int32_t value266, bool allTables) {
    Block block;
    PutVariable(&block, dialog, name);
    block.handle.Set(value266);
    // The marker that HostGetTableName sends too, so a list made this way follows the numbering of
    // the table walks. With allTables it stays 0.
    if (!allTables) block.long4 = kAlternateNumbering;
    ResultOf(224, &block);
}

void HostFillDialogArrayWithFields(void* dialog, const char* name, int16_t table, const uint8_t* types, bool allFields) {
    Block block;
    PutVariable(&block, dialog, name);
    block.tableNumber = table;
    // The type list is passed by address, so it must stay in place during the request.
    block.long2.SetPointer(types);
    if (!allFields) block.long4 = kAlternateNumbering;
    ResultOf(225, &block);
}

void HostLoadDialogVariables(void* dialog) {
    Block block;
    block.long1.SetPointer(dialog);
    ResultOf(226, &block);
}

void HostRedrawDialog(void* dialog) {
    Block block;
    block.long1.SetPointer(dialog);
    ResultOf(227, &block);
}

void HostClearDialogTextArray(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(228, &block);
}

void HostSetDialogTextArrayElement(void* dialog, const char* name, int32_t index, const uint8_t* text) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(index);
    PutName(&block, text, 255);
    ResultOf(229, &block);
}

void HostSetDialogDate(void* dialog, const char* name, const int16_t date[3]) {
    Block block;
    PutVariable(&block, dialog, name);
    std::memcpy(block.dateValue, date, sizeof block.dateValue);
    ResultOf(230, &block);
}

void HostGetDialogDate(void* dialog, const char* name, int16_t date[3]) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(231, &block);
    std::memcpy(date, block.dateValue, sizeof block.dateValue);
}

void HostSetDialogObjectsVisible(void* dialog, const char* name, bool visible) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(visible ? 1 : 0);
    ResultOf(232, &block);
}

// Sends the same fields as HostSetDialogObjectsVisible; only the selector differs.
void HostSetDialogNamedObjectsVisible(void* dialog, const char* name, bool visible) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(visible ? 1 : 0);
    ResultOf(337, &block);
}

void HostShowDialogPage(void* dialog, int16_t page) {
    Block block;
    block.long1.SetPointer(dialog);
    block.long2.Set(page);
    ResultOf(233, &block);
}

int16_t HostGetDialogPage(void* dialog) {
    Block block;
    block.long1.SetPointer(dialog);
    ResultOf(234, &block);
    return int16_t(block.long2.Get());
}

bool HostGetDialogPrintInfo(void* dialog, int32_t value276, int32_t value304, uint8_t* first, uint8_t* second) {
    Block block;
    block.long1.SetPointer(dialog);
    block.long2.Set(value276);
    block.longValue.Set(value304);
    ResultOf(237, &block);
    if (first) {
        // A zero-terminated name at 310, as a length-prefixed text.
        const uint8_t* area = block.NameArea();
        // At most 80 characters are taken, so both output buffers need 81 bytes.
        uint8_t n = 0;
        while (n < 80 && area[n]) ++n;
        first[0] = n;
        std::memcpy(first + 1, area, n);
    }
    TakeName(&block, second, 80);
    // long1 carried the dialog in; the answer is whether long1 and long4 hold the same value after
    // the request.
    return block.long1.Get() == block.long4;
}

void HostClearDialogLongArray(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(239, &block);
}

void HostSetDialogNumberArrayElement(void* dialog, const char* name, int32_t index, int32_t value) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(index);
    block.long3.Set(value);
    ResultOf(240, &block);
}

void HostFillDialogTextArrayFromText(void* dialog, const char* name, Handle text, int32_t value276) {
    Block block;
    PutVariable(&block, dialog, name);
    block.handle.SetHandle(text);
    block.long2.Set(value276);
    ResultOf(241, &block);
}

int32_t HostGetDialogArraySize(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(242, &block);
    return block.long2.Get();
}

void HostResizeDialogArray(void* dialog, const char* name, int16_t position, int16_t count) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(position);
    block.long3.Set(count);
    ResultOf(243, &block);
}

void HostInvalidateDialogObject(void* dialog, const char* name) {
    Block block;
    PutVariable(&block, dialog, name);
    ResultOf(244, &block);
}

bool HostEditFormula(uint8_t* formula, int16_t table) {
    Handle text = TextHandle(formula);
    if (!text) return false;
    // Locked so that the text stays in place while the engine edits it. There is no unlocking, as
    // the handle is freed at the end.
    TbxLockHandle(text);
    Block block;
    block.tableNumber = table;
    block.handle.SetHandle(text);
    ResultOf(248, &block);
    bool accepted = (block.long1.Get() & 0xFF) != 0;
    // The handle is tested again because it has been in the engine's hands. If it is gone the size
    // counts as 0, and an accepted edit then leaves an empty formula.
    const int32_t size = TbxIsValidHandle(text) ? TbxGetHandleSize(text) : 0;
    // 255 is the most a length byte can hold, so a text of 255 characters is stored and one of 256
    // is refused.
    if (accepted && size > 255) {
        // Formulas are kept as strings: a longer text would be cut in the
        // middle, so the edit is refused and the old text stays.
        accepted = false;
        TbxSysBeep(1);
    } else if (accepted) {
        formula[0] = uint8_t(size);
        if (size) std::memcpy(formula + 1, TbxDeref(text), size_t(size));
    }
    if (TbxIsValidHandle(text)) TbxDisposeHandle(text);
    return accepted;
}

void HostSetDialogObjectEnterable(void* dialog, const char* name, bool enterable) {
    Block block;
    PutVariable(&block, dialog, name);
    block.flagA = enterable ? 1 : 0;
    ResultOf(251, &block);
}

void HostSetDialogObjectProperty(void* dialog, const char* name, int16_t kind, double real, const int16_t* date) {
    Block block;
    PutVariable(&block, dialog, name);
    block.long2.Set(kind);
    // Kinds 1 and 4 are the real and date kinds of HostValue. For other kinds, or a null date,
    // only the kind itself is sent.
    if (kind == 1) block.realValue = real;
    if (kind == 4 && date) std::memcpy(block.dateValue, date, sizeof block.dateValue);
    ResultOf(252, &block);
}

// --- The dialog protocol ---

int16_t RunChartDialog(ChartDialog& dialog) {
    // The caller's port comes back however the dialog ends.
    struct KeptPort {
        GrafPtr port = nullptr;
        KeptPort() { TbxGetPort(&port); }
        ~KeptPort() {
            if (port) TbxSetPort(port);
        }
    } kept;
    void* context = HostDialogBegin();
    if (!context) return 20;
    // The variables are filled in the new context before the form opens, so they already have
    // their values when it does. The caller's context is current again before HostOpenDialog.
    void* saved = HostEnterDialogContext(context);
    dialog.Fill(context);
    HostLeaveDialogContext(context, saved);
    void* opened = HostOpenDialog(dialog.Form(), dialog.Title(), nullptr, 0, 1, 0, context);
    if (!opened) {
        // The engine keeps the context when it finds no form of the name
        // (it frees it when the form fails to open): it is not used further.
        if (!DialogFormExists(dialog.Form())) HostDisposeDialogContext(context);
        return 20;
    }
    // The first point at which the opened dialog can be changed; Fill had only the context to work
    // on.
    dialog.Opened(opened);
    DialogRunResult run{};
    do {
        // A round returns either because an object was used, and then Used handles it and the
        // dialog runs on, or because the user accepted or cancelled, which ends the loop without a
        // call to Used.
        HostRunDialogModalWithCallback(opened, dialog.Procedure(), &run);
        if (!run.finished) dialog.Used(opened, run.object);
    } while (!run.finished);
    // Must come before the dialog is closed, because the values are read from the open dialog.
    // After a cancel they are left unread, so the caller's data does not change through ReadBack.
    if (!run.cancelled) dialog.ReadBack(opened);
    HostCloseDialog(opened);
    // Cancelling gives 20, the same as a dialog that could not be opened; 0 means that the values
    // were accepted and read back.
    return run.cancelled ? int16_t(20) : int16_t(0);
}

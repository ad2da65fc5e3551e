// The lookup of a value in a related table's indexed field, and what the
// "Select Record" dialog works out without a window: column widths, the
// window's width and place, and the text and drawing of one line.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

// Does not check the field number; callers must first keep it between 1 and FieldCountOf.
uint8_t FieldTypeIn(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

// A field the list can show: not a picture, boolean, subtable or BLOB.
bool IsDisplayableType(uint8_t type) {
    return type != kFieldPicture && type != kFieldPictureLike && type != kFieldBoolean &&
           type != kFieldSubtableType && type != kFieldBlob;
}

// An alpha value that is nothing but the wildcard.
bool IsWildcardOnly(const TypedValue* value) {
    // The payload starts with its length byte, so "@" alone matches while "a@" has length 2 and
    // goes through the index search.
    return value->type == kFieldAlpha && value->payload[0] == 1 && value->payload[1] == '@';
}

// Puts the records of the field's index that match the value into the
// table's selection; an index that cannot be claimed empties it.
void SelectMatchingRecords(Handle definition, int16_t field, int16_t table, const TypedValue* value) {
    // The search call below is not given the value, so the bounds must be set before it runs.
    SetSearchBoundsFromValue(value);
    if (IsWildcardOnly(value)) {
        SelectAllRecords(table);
        return;
    }
    int16_t index = GetFieldIndexNumber(definition, field);
    // A number below 1 means there is no index to claim, and LockIndex is then not called. Once
    // the claim succeeds, UnlockIndex has to follow the search.
    if (index < 1 || !LockIndex(index)) {
        ResizeSelection(table, 0);
        return;
    }
    SearchIndexWholeRange(definition, field, table);
    UnlockIndex();
    ProcessRecord* process = IndexContext();
    Handle found = process ? process->foundRecords : 0;
    Handle added = process && process->inTransaction ? process->transactionRecords : 0;
    // The search leaves its results in the process record. Clearing both fields makes this
    // function the sole owner of the handles it took, which it disposes of at the end.
    if (process) process->foundRecords = process->transactionRecords = 0;
    if (found) {
        // Inside a transaction the selection number is shifted by 1024, so table 3 becomes 1027.
        // The process needs no null test here, since found is nonzero only when there was one.
        BitmapToSelection(found, process->inTransaction ? int16_t(1024 + table) : table);
        // Handle(-1) is a marker rather than a real handle, so it must be neither read nor
        // disposed of.
        if (added && added != Handle(-1)) AddTransactionRecordsToSelection(added, table);
    } else {
        // Memory failed: nothing was found.
        ResizeSelection(table, 0);
    }
    if (found) TbxDisposeHandle(found);
    if (added && added != Handle(-1)) TbxDisposeHandle(added);
}

} // namespace

// Gives the lowest-numbered field that can be shown, or 0 when there is none; field numbers start
// at 1.
int16_t FirstDisplayableField(Handle definition) {
    if (!definition) return 0;
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f)
        if (IsDisplayableType(FieldTypeIn(definition, f))) return f;
    return 0;
}

// Returns the number of the matching record, or -1 when the lookup is refused, finds nothing or
// ends without a choice. The related table's current record is unloaded before any check, so even
// a refused lookup leaves it unloaded.
int32_t RelateOneWithChoice(int16_t relatedField, int16_t relatedTable, int16_t firstField, const TypedValue* value) {
    UnloadCurrentRecord(relatedTable);
    Handle definition = GetTableDefinition(relatedTable);
    if (!definition || !value || relatedField < 1 || relatedField > FieldCountOf(definition)) return -1;
    uint16_t flags = FieldFlagsOf(definition, relatedField);
    if (!(flags & kFieldIndexed) || (flags & kFieldRebuildIndex)) return -1;
    // No conversion is attempted: an integer value is refused for a long field.
    if (value->type != FieldTypeIn(definition, relatedField)) return -1;
    SelectMatchingRecords(definition, relatedField, relatedTable, value);
    TableContext* context = GetTableContext(relatedTable);
    int32_t count = context ? context->count : 0;
    if (count <= 0) return -1;
    // Zero asks for the default field. If that also yields 0, or the given number is out of range,
    // the dialog is skipped and the first match is taken.
    int16_t shown = firstField == 0 ? FirstDisplayableField(definition) : firstField;
    if (count > 1 && shown > 0 && shown <= FieldCountOf(definition)) {
        // The closing 0 is the first column's width, which RunSelectRecordDialog fills in before
        // any line is drawn.
        SelectRecordLookup lookup{relatedTable, relatedField, shown, count, 0};
        return RunSelectRecordDialog(&lookup);
    }
    return GetSelectedRecordNumber(0, relatedTable);
}

// --- Geometry ---

int16_t SelectRecordCharWidth(int16_t fontSize) {
    // Small single-byte text uses a fixed width. Otherwise the current port's font is measured, so
    // the result depends on the port and not on fontSize.
    if (!gUtil.DoubleByteMode && fontSize <= 9) return 6;
    return TbxCharWidth('W');
}

// Estimates a width from the field's type, not from its data: at 6 per character a date takes 72,
// a text 480, and a type without its own case, such as a real, 60. An invalid field takes 0.
int16_t SelectRecordColumnWidth(Handle definition, int16_t field, int16_t charWidth) {
    if (!definition || field < 1 || field > FieldCountOf(definition)) return 0;
    int16_t units = 10;
    switch (FieldTypeIn(definition, field)) {
    case kFieldAlpha: {
        int16_t length = 0;
        // An alpha field's declared length is read from its descriptor, copied bytewise so that
        // alignment does not matter.
        std::memcpy(&length, FieldDescriptorOf(definition, field) + kFieldCreationValue, 2);
        units = length;
        break;
    }
    case kFieldText: units = 80; break;
    case kFieldDate: units = 12; break;
    case kFieldBoolean:
    case kFieldLong:
    case kFieldTime: units = 9; break;
    case kFieldInteger: units = 5; break;
    default: break;
    }
    // The product is formed in 32 bits, because a long alpha field could overflow 16; a negative
    // length ends up as 0.
    return int16_t(std::clamp<int32_t>(int32_t(units) * charWidth, 0, 32767));
}

int16_t SelectRecordWindowWidth(int16_t firstWidth, int16_t secondWidth) {
    // Columns of 54 and 54 sum to 214 and are raised to 240; 72 and 480 sum to 658 and are cut to
    // 600. A sum above 32767 gives 240, not 600.
    int32_t width = int32_t(firstWidth) + 10 + secondWidth + 96;
    if (width < 240 || width > 32767) width = 240;
    return int16_t(std::min<int32_t>(width, 600));
}

void PlaceSelectRecordWindow(const Rect* area, int16_t width, Rect* window) {
    constexpr int16_t kHeight = 260, kRoom = 280, kTitleBar = 20;
    // Centres the window across the area and puts a third of the spare height above it. For a 640
    // by 480 area at 0,0 and a width of 600, left is 20 and top is 200 / 3 + 20 = 86.
    int16_t left = int16_t(area->left + (area->right - area->left - width) / 2);
    int16_t top = int16_t(area->top + (area->bottom - area->top - kRoom) / 3 + 20);
    // In a low area the top is held at least 60 below the area's top: a height of 300 would give
    // 26 and is raised to 60.
    top = std::max<int16_t>(top, int16_t(area->top + kTitleBar + 40));
    *window = Rect{top, left, int16_t(top + kHeight), int16_t(left + width)};
}

// --- One line ---

void SelectRecordFieldText(Handle definition, Handle buffer, int16_t field, uint8_t* out) {
    // The result is a Pascal string. It is emptied first, so a refused field or a type without a
    // case yields no text.
    out[0] = 0;
    if (!definition || !buffer || field < 1 || field > FieldCountOf(definition)) return;
    TypedValue value{};
    GetFieldValue(definition, buffer, field, &value);
    switch (value.type) {
    case kFieldAlpha:
        std::memcpy(out, value.payload, size_t(std::min<uint8_t>(value.payload[0], 79)) + 1);
        // The copied length byte may exceed what was copied: a 200-character value brings over 79
        // characters, so its length is set again to 79.
        out[0] = std::min<uint8_t>(value.payload[0], 79);
        break;
    case kFieldText: {
        int16_t length = 0;
        Handle text = 0;
        std::memcpy(&length, value.payload, 2);
        std::memcpy(&text, value.payload + 2, sizeof text);
        // The payload holds a 2-byte length and then a handle. The stored length is limited by the
        // handle's real size, and a negative one becomes 0 on the next line.
        int32_t n = text ? std::min<int32_t>({length, TbxGetHandleSize(text), 79}) : 0;
        out[0] = uint8_t(std::max<int32_t>(n, 0));
        if (out[0]) std::memcpy(out + 1, TbxDeref(text), out[0]);
        break;
    }
    case kFieldReal: {
        double real = 0;
        std::memcpy(&real, value.payload, 8);
        NumberText number;
        RealToText(&real, &number);
        std::memcpy(out, number.text, size_t(number.text[0]) + 1);
        break;
    }
    case kFieldDate: {
        DateRecord date{};
        int16_t words[3];
        std::memcpy(words, value.payload, 6);
        date.day = words[0];
        date.month = words[1];
        date.year = words[2];
        DateToText(&date, out, 4);
        break;
    }
    case kFieldBoolean: BooleanToText(value.payload[0], out); break;
    case kFieldInteger:
    case kFieldLong: {
        int32_t number = 0;
        // An integer fills only two bytes of the payload; it is read as 16 bits and widened with
        // its sign.
        if (value.type == kFieldInteger) {
            int16_t word = 0;
            std::memcpy(&word, value.payload, 2);
            number = word;
        } else {
            std::memcpy(&number, value.payload, 4);
        }
        NumberText text;
        LongToNumberText(number, &text);
        std::memcpy(out, text.text, size_t(text.text[0]) + 1);
        break;
    }
    case kFieldTime: {
        int32_t seconds = 0;
        std::memcpy(&seconds, value.payload, 4);
        SecondsToTimeText(seconds, out, 1);
        break;
    }
    default: break;
    }
    // Cases break rather than return, so the value is released here once, after its text has been
    // copied out.
    DisposeValue(&value);
}

void DrawSelectRecordLine(const SelectRecordLookup* lookup, int32_t position, const Rect* line, Point pen,
                          bool highlighted) {
    Handle definition = GetTableDefinition(lookup->table);
    TableContext* context = GetTableContext(lookup->table);
    // Line positions count from 1 and the selection from 0. A line without a record is left
    // undrawn, highlight included.
    int32_t record = GetSelectedRecordNumber(position - 1, lookup->table);
    if (!definition || !context || record < 0) return;
    // Reading a line's record leaves the current record's state as it was
    // and takes no lock that outlives the drawing.
    const uint8_t readOnly = context->readOnly, absent = context->recordAbsent;
    const int32_t address = context->dataAddress, size = context->storedSize;
    // Must be asked before the load, since afterwards a lock the load took could not be told from
    // one already held.
    const bool wasLocked = GetLockingProcess(lookup->table, record) != 0;
    Handle buffer = 0;
    OSErr err = LoadRecordBuffer(definition, &buffer, record, lookup->table, 0, 0);
    if (!wasLocked && GetLockingProcess(lookup->table, record) == CurrentProcessNumber)
        UnlockRecord(record, lookup->table);
    // The context is looked up again, so restoring the saved fields does not rely on the earlier
    // pointer surviving the load.
    context = GetTableContext(lookup->table);
    context->readOnly = readOnly;
    context->recordAbsent = absent;
    context->dataAddress = address;
    context->storedSize = size;
    if (err == noErr && buffer) {
        uint8_t text[256];
        SelectRecordFieldText(definition, buffer, lookup->relatedField, text);
        TbxMoveTo(pen.h, pen.v);
        DrawPStringTruncated(text, lookup->firstWidth);
        if (lookup->shownField != lookup->relatedField) {
            SelectRecordFieldText(definition, buffer, lookup->shownField, text);
            // The second column starts 10 past the first and gets what is left of the line: with
            // pen 10, first width 72 and right edge 400 it starts at 92 with 308 of room. A line
            // too narrow gives 0, not a negative width.
            TbxMoveTo(int16_t(pen.h + lookup->firstWidth + 10), pen.v);
            DrawPStringTruncated(text, int16_t(std::max<int32_t>(line->right - pen.h - lookup->firstWidth - 10, 0)));
        }
    }
    // A buffer is freed even when the load reported an error. The highlight comes last so that it
    // is applied over the finished text.
    if (buffer) FreeRecordBuffer(definition, buffer);
    if (highlighted) HighlightRect(line, true, false);
}

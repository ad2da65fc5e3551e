// Reading a stored form of the older stream format ('FOQZ' data that does
// not start with 'FORM') into form object records, with its font table
// ('FON#'), the objects it takes over from an inherited form, and its size
// limits.
//
// The stream comes from a file, so nothing in it is trusted: every read is
// checked against the resource's size. An object cut short ends the reading
// with -39 and the form keeps what was read before it; groups nest at most
// 32 deep (a deeper group ends the page, as an unknown type does).

#include "engine/forms/model/EngineForms.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/FormLayouts.h"

#include "engine/services/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/web/HtmlForms.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kFormStreamVersion = 13;
// Also returned when the stored last page index is negative, so it covers a bad header as well as
// a bad version word.
constexpr OSErr kBadFormVersion = 9001;
constexpr OSErr kObjectCutShort = -39;
// Compared with the depth before a group is entered: groups opened at depths 0 to 31 are read, and
// one met at depth 32 ends the page.
constexpr int kMaximumGroupDepth = 32;
// Stored texts whose references are resolved: at most this many characters.
constexpr int kReferenceTextLimit = 40;
// The fixed parts of a stored field and active object; their text follows.
constexpr int32_t kFieldBody = 28, kActiveBody = 42;

// A cursor over the locked stream.
struct FormReader {
    // Points into the resource handle that ReadFormStream keeps locked, so pointers handed out by
    // Take stay good across the allocations made while objects are read.
    const uint8_t* data;
    int32_t size;
    int32_t at = 0;
    OSErr error = noErr; // a memory error: the whole form goes
    bool cut = false;    // the stream ended inside an object: reading stops
    bool pageEnded = false; // an unknown type or a group too deep: the rest of the page is not read
    int depth = 0;
    // Linked through groupLink with the area read last at the head. It holds links to objects of
    // the page, not ownership.
    Handle groupHead = 0; // the scrollable areas of the current top-level group

    // The sum is made in 64 bits: a picture size of 0x7FFFFFFF rounded up to even gives
    // 0x80000000, which would overflow a 32-bit position.
    bool Has(int64_t n) const { return n >= 0 && at + n <= size; }
    bool Stopped() const { return error != noErr || cut || pageEnded; }
    // Takes n bytes, or marks the stream cut.
    const uint8_t* Take(int64_t n) {
        // A failed take leaves the position where it was. A take of zero bytes succeeds, which is
        // how an empty text passes as present.
        if (!Has(n)) {
            cut = true;
            return nullptr;
        }
        const uint8_t* p = data + at;
        at += int32_t(n);
        return p;
    }
    // Leaves *out untouched when the stream ends here, so callers must test the result before
    // using the value.
    bool Word(int16_t* out) {
        const uint8_t* p = Take(2);
        if (p) std::memcpy(out, p, 2);
        return p != nullptr;
    }
};

// Copied bytewise because a stream offset need not be aligned for a direct 16-bit load. The bytes
// are taken in host order, without swapping.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A stored object carries no length of its own, so a type missing from this list cannot be stepped
// over; the caller has to give up the rest of the page.
bool IsStreamType(uint8_t type) {
    switch (type) {
    case kFieldObjectType:
    case kRectObjectType:
    case kRoundRectObjectType:
    case kOvalObjectType:
    case kTextObjectType:
    case kLineObjectType:
    case kActiveObjectType:
    case kPictureObjectType:
    case kSubformObjectType:
    case kGroupObjectType:
    case kGridObjectType:
    case kFramedTextObjectType: return true;
    default: return false;
    }
}

// The stored order is top, left, bottom, right. The corners are taken as they stand; ReadShape
// puts reversed ones in order afterwards for its non-grid types.
void ReadRect(const uint8_t* p, Rect* rect) {
    rect->top = Word(p);
    rect->left = Word(p + 2);
    rect->bottom = Word(p + 4);
    rect->right = Word(p + 6);
}

// A stored text of the form ':' id ',' index, resolved when the process
// does not keep references; false when the text stays as it is.
bool ResolveStoredReference(const uint8_t* text, int32_t length, uint8_t* resolved) {
    if (gForms.keepStringReferences || length <= 0 || text[0] != ':') return false;
    // A longer text is offered for resolution by its first 40 characters. If those come back
    // unchanged, the caller keeps the full original.
    resolved[0] = uint8_t(std::min(length, kReferenceTextLimit));
    std::memcpy(resolved + 1, text, resolved[0]);
    // ResolveStringReference works in place, so a copy from before the call is what tells whether
    // anything was replaced.
    uint8_t before[256];
    std::memcpy(before, resolved, size_t(resolved[0]) + 1);
    ResolveStringReference(resolved);
    // The length byte is part of the comparison, so a result of another length already differs at
    // the first byte.
    return std::memcmp(before, resolved, size_t(before[0]) + 1) != 0;
}

// A length-prefixed text of up to 255 characters at the end of a record,
// resolved in place; the record is resized to end with it.
bool ResolveRecordText(Handle object, size_t textOffset) {
    // This pointer is good only until the resize below, which may move the record; the final copy
    // therefore dereferences the handle again.
    uint8_t* text = reinterpret_cast<uint8_t*>(FormObjectOf(object)) + textOffset;
    uint8_t resolved[256];
    // A text that needs no replacement counts as success and leaves the record's size alone. False
    // is kept for a failed resize.
    if (!ResolveStoredReference(text + 1, text[0], resolved)) return true;
    // The new size is the text's offset, its length byte and its characters: with the text at
    // offset 100, a 5-character result gives 106 bytes.
    TbxSetHandleSize(object, int32_t(textOffset) + 1 + resolved[0]);
    if (TbxMemError() != noErr) return false;
    std::memcpy(TbxDeref(object) + textOffset, resolved, size_t(resolved[0]) + 1);
    return true;
}

// The optional help tip marker and the entry attributes of a field or an
// active object.
bool ReadEntryAttributes(FormReader& r, int16_t* helpTip, Handle* entryFilter) {
    // The word is either the entry flag itself or -2, which announces a help tip number and then
    // the flag. The words -2, 7, 0 give help tip 7 and no entry filter.
    int16_t flag;
    if (!r.Word(&flag)) return false;
    if (flag == -2) {
        if (!r.Word(helpTip) || !r.Word(&flag)) return false;
    }
    if (flag == 0) return true;
    // The extra byte is the filter's length, read along with the fixed part so that the size of
    // the text is known before it is taken.
    const uint8_t* fixed = r.Take(offsetof(EntryFilterRecord, filter) + 1);
    if (!fixed) return false;
    uint8_t filterLength = fixed[offsetof(EntryFilterRecord, filter)];
    // Steps back onto the length byte so that the next take covers it too. A filter of 3
    // characters then takes 4 bytes, and one of 4 takes 6, the last being padding.
    r.at -= 1;
    const uint8_t* filter = r.Take((filterLength + 2) & ~1);
    if (!filter) return false;
    // Made at the full size of the record and shrunk to the filter's real length once everything
    // is in place.
    Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    if (!h) {
        r.error = FormAllocationError();
        return false;
    }
    auto* record = TbxDerefAs<EntryFilterRecord>(h);
    std::memcpy(record, fixed, offsetof(EntryFilterRecord, filter));
    struct Bound {
        uint8_t type;
        uint8_t* value;
    };
    // Bounds of type 1 and 11 are stored as 10-byte extended reals and become doubles in the same
    // place: the 10 bytes are cleared and the first 8 rewritten. Bounds of other types stay as
    // stored.
    for (Bound range : {Bound{record->minimumType, record->minimum}, Bound{record->maximumType, record->maximum}}) {
        if (range.type != 1 && range.type != 11) continue;
        double value;
        MacExtendedToDouble(range.value, &value);
        std::memset(range.value, 0, 10);
        std::memcpy(range.value, &value, sizeof value);
    }
    std::memcpy(record->filter, filter, size_t(filterLength) + 1);
    TbxSetHandleSize(h, EntryFilterSize(filterLength));
    *entryFilter = h;
    return true;
}

// A length-prefixed text padded to an even length; nullptr when cut.
const uint8_t* TakePaddedString(FormReader& r) {
    // Looks at the length byte without consuming it, because the take below must start at that
    // byte. An empty text still takes 2 bytes, its length and one of padding.
    if (!r.Has(1)) {
        r.cut = true;
        return nullptr;
    }
    return r.Take((r.data[r.at] + 2) & ~1);
}

bool ReadShape(FormReader& r, Handle object, uint8_t type) {
    // The grid's 4 extra bytes are its row and column counts, which follow the colour words.
    const uint8_t* p = r.Take(type == kGridObjectType ? 38 : 34);
    if (!p) return false;
    // The grid shares the shape's fields up to the colours.
    auto* shape = FormObjectAs<ShapeObjectRecord>(object);
    Rect& rect = shape->header.rect;
    ReadRect(p, &rect);
    shape->penWidth = Word(p + 8);
    shape->penHeight = Word(p + 10);
    shape->fill = p[12];
    shape->pictureComment = p[13];
    std::memcpy(shape->fillPattern, p + 14, 8);
    std::memcpy(shape->framePattern, p + 22, 8);
    // Resolved into locals first because the grid record and the shape record hold their colours
    // in separate fields.
    int32_t fore, back;
    ResolveColorCodes(Word(p + 30), Word(p + 32), &fore, &back);
    if (type == kGridObjectType) {
        auto* grid = FormObjectAs<GridObjectRecord>(object);
        grid->foreColor = fore;
        grid->backColor = back;
        grid->rows = Word(p + 34);
        grid->columns = Word(p + 36);
        // The grid leaves here, so its rectangle is neither reordered nor widened by the steps
        // below.
        return true;
    }
    shape->foreColor = fore;
    shape->backColor = back;
    // For a line, fill records which diagonal it follows, and this must be worked out before the
    // swaps lose the direction. From top 10, left 0 to bottom 0, right 20 just one axis is
    // reversed, giving 1; with both or neither reversed it is 0.
    if (type == kLineObjectType) shape->fill = (rect.bottom < rect.top) != (rect.right < rect.left);
    if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
    if (rect.right < rect.left) std::swap(rect.left, rect.right);
    if (type == kLineObjectType) {
        // A vertical line would have an empty rectangle, so it gets the pen's width: left and
        // right both 50 with a pen of 2 end as 50 and 52. A horizontal line gets the pen's height
        // in the same way.
        if (rect.left == rect.right) rect.right = int16_t(rect.left + shape->penWidth);
        else if (rect.top == rect.bottom) rect.bottom = int16_t(rect.top + shape->penHeight);
    }
    return true;
}

bool ReadText(FormReader& r, Handle object) {
    const uint8_t* p = r.Take(30);
    if (!p) return false;
    // A negative length is treated like a stream that ends inside the object. An odd length is
    // followed by a padding byte, so 5 characters take 6 bytes.
    int16_t length = Word(p + 28);
    const uint8_t* bytes = length >= 0 ? r.Take((length + 1) & ~1) : nullptr;
    if (!bytes) {
        r.cut = true;
        return false;
    }
    uint8_t resolved[256];
    bool replaced = ResolveStoredReference(bytes, length, resolved);
    // A resolved reference replaces the whole stored text, and its length byte then gives the size
    // of the handle.
    int32_t kept = replaced ? resolved[0] : length;
    Handle text = TbxNewHandle(kept);
    if (!text) {
        r.error = FormAllocationError();
        return false;
    }
    std::memcpy(TbxDeref(text), replaced ? resolved + 1 : bytes, size_t(kept));
    // The record is dereferenced after the text's allocation, which may have moved it, and
    // receives the text handle once that has been filled.
    auto* record = FormObjectAs<TextObjectRecord>(object);
    ReadRect(p, &record->header.rect);
    std::memcpy(record->fillPattern, p + 8, 8);
    record->face = p[16];
    record->byte1 = p[17];
    record->font = Word(p + 18);
    record->size = Word(p + 20);
    record->justification = Word(p + 22);
    ResolveColorCodes(Word(p + 24), Word(p + 26), &record->foreColor, &record->backColor);
    record->text = text;
    record->textLength = int16_t(kept);
    return true;
}

bool ReadPicture(FormReader& r, Handle object) {
    const uint8_t* p = r.Take(12);
    if (!p) return false;
    int32_t size;
    std::memcpy(&size, p + 8, 4);
    // The size is widened before rounding up to even, so the largest 32-bit size cannot wrap to a
    // negative count.
    const uint8_t* bytes = size >= 0 ? r.Take((int64_t(size) + 1) & ~int64_t(1)) : nullptr;
    if (!bytes) {
        r.cut = true;
        return false;
    }
    // A stored size of zero is valid and leaves the object without a picture handle.
    Handle picture = 0;
    if (size > 0) {
        picture = TbxNewHandle(size);
        if (!picture) {
            r.error = FormAllocationError();
            return false;
        }
        std::memcpy(TbxDeref(picture), bytes, size_t(size));
    }
    auto* record = FormObjectAs<PictureObjectRecord>(object);
    ReadRect(p, &record->header.rect);
    record->picture = picture;
    // Pictures read in a web process get a number from the web context counter; in other
    // processes, or with no current process, the field keeps its initial value.
    ProcessRecord* process = CurrentProcessRecord();
    if (process && process->webRequest.IsWebProcess) record->webNumber = NextWebContextNumber();
    return true;
}

// A length-prefixed name stored in a slot of the stream, cut to the slot
// and to 31 characters.
void CopySlotName(const uint8_t* slot, int slotSize, uint8_t* name) {
    // The byte in front may claim more than its slot holds. A 16-byte slot gives at most 15
    // characters and an 18-byte slot at most 17, so a wrong length cannot pull in the bytes behind
    // the slot.
    name[0] = uint8_t(std::min<int>({slot[0], slotSize - 1, 31}));
    std::memcpy(name + 1, slot + 1, name[0]);
}

bool ReadSubform(FormReader& r, Handle object) {
    // The 48 bytes are 14 of rectangle and words, a 16-byte slot for the list form's name and an
    // 18-byte slot for the detail form's name.
    const uint8_t* p = r.Take(48);
    if (!p) return false;
    auto* record = FormObjectAs<SubformObjectRecord>(object);
    ReadRect(p, &record->header.rect);
    record->option = Word(p + 8);
    record->word1 = Word(p + 10);
    record->tableReference = Word(p + 12);
    CopySlotName(p + 14, 16, record->listFormName);
    CopySlotName(p + 30, 18, record->detailFormName);
    return true;
}

bool ReadField(FormReader& r, Handle* object) {
    const uint8_t* p = r.Take(kFieldBody);
    const uint8_t* format = p ? TakePaddedString(r) : nullptr;
    if (!format) return false;
    // Made at the size of its text when the stream held the length: then
    // only the memory result is left as the resize would leave it.
    if (TbxGetHandleSize(*object) != FieldRecordSize(format[0])) TbxSetHandleSize(*object, FieldRecordSize(format[0]));
    // Reached with or without a resize, so the memory result of either the creation or the resize
    // is what gets tested.
    if (TbxMemError() != noErr) {
        r.error = TbxMemError();
        return false;
    }
    auto* record = FormObjectAs<FieldObjectRecord>(*object);
    ReadRect(p, &record->header.rect);
    record->face = p[8];
    record->byte1 = p[9];
    record->font = Word(p + 10);
    record->size = Word(p + 12);
    record->field = Word(p + 14);
    record->optionA = p[16];
    record->table = p[17];
    record->eventDefault = p[18];
    record->justification = p[19];
    // Any nonzero stored byte becomes 255, so code reading the record meets just two values here.
    record->entry = p[20] ? 255 : 0;
    record->byte2 = p[21];
    ResolveColorCodes(Word(p + 22), Word(p + 24), &record->foreColor, &record->backColor);
    record->methodNumber = uint16_t(Word(p + 26));
    record->focusFrame = record->focusFlag2 = 1;
    // The sense is the reverse of the one for active objects: a nonzero eventDefault selects the
    // narrow mask here and the wide one in ReadActive.
    record->eventMask = record->eventDefault ? kNarrowObjectEventMask : kWideObjectEventMask;
    std::memcpy(record->format, format, size_t(format[0]) + 1);
    // The format must already be in the record, as it is resolved there in place, and this may
    // resize the record.
    if (!ResolveRecordText(*object, offsetof(FieldObjectRecord, format))) {
        r.error = TbxMemError();
        return false;
    }
    int16_t helpTip = 0;
    Handle entryFilter = 0;
    bool whole = ReadEntryAttributes(r, &helpTip, &entryFilter);
    // Fetched again because the resize for the format and the allocation of the entry filter may
    // have moved the record.
    record = FormObjectAs<FieldObjectRecord>(*object);
    record->helpTip = helpTip;
    record->entryFilter = entryFilter;
    return whole;
}

bool ReadActive(FormReader& r, Handle* object, bool insideGroup) {
    const uint8_t* p = r.Take(kActiveBody);
    const uint8_t* title = p ? TakePaddedString(r) : nullptr;
    if (!title) return false;
    if (TbxGetHandleSize(*object) != ActiveRecordSize(title[0])) TbxSetHandleSize(*object, ActiveRecordSize(title[0]));
    if (TbxMemError() != noErr) {
        r.error = TbxMemError();
        return false;
    }
    auto* record = FormObjectAs<ActiveObjectRecord>(*object);
    ReadRect(p, &record->header.rect);
    // Up to 11 characters, or a 5-byte compiled reference, copied as stored.
    record->variableName[0] = std::min<uint8_t>(p[8], 11);
    // The slot is 12 bytes long, from offset 8 to 19: the length byte and up to 11 bytes of name.
    std::memcpy(record->variableName + 1, p + 9, record->variableName[0]);
    record->font = Word(p + 20);
    record->face = p[22];
    record->byte3 = p[23];
    // A negative size marks an interprocess variable: -12 becomes size 12 with interprocess set.
    // The value is held in 32 bits so that -32768 can be negated, and is then capped at 32767.
    int32_t size = Word(p + 24);
    if (size < 0) {
        size = std::min(-size, 32767);
        record->interprocess = 1;
    }
    record->size = int16_t(size);
    record->optionA = p[26];
    record->justification = p[27];
    ResolveColorCodes(Word(p + 28), Word(p + 30), &record->foreColor, &record->backColor);
    // Kind 15 in the stream is turned into the enterable variable kind, so the kind tests below
    // need not know about it.
    record->kind = p[32] == 15 ? uint8_t(kEnterableVariableKind) : p[32];
    record->subKind = p[33];
    record->methodNumber = Word(p + 34);
    record->entry = p[36];
    record->eventDefault = p[37];
    record->optionBytes[0] = p[38];
    record->optionBytes[1] = p[39];
    record->option5 = Word(p + 40);
    std::memcpy(record->title, title, size_t(title[0]) + 1);
    if (record->kind == kEnterableVariableKind || record->kind == kPluginAreaKind)
        record->focusFrame = record->focusFlag2 = 1;
    // An area outside a group heads itself. Inside a group the mark is cleared again below, and
    // AlignScrollableAreas sets it on the head of the finished list.
    record->groupHead = 1;
    if (record->kind == kHierarchicalListKind && record->title[0] == 1 && record->title[1] == '!')
        record->bangFocus = record->focusFrame;
    // Here a nonzero eventDefault selects the wide mask, the opposite of ReadField.
    record->eventMask = record->eventDefault ? kWideObjectEventMask : kNarrowObjectEventMask;
    if (insideGroup && record->kind == kScrollableAreaKind) {
        record->groupLink = r.groupHead;
        record->groupHead = 0;
        // The area is linked before its title and entry attributes are finished, so a failure
        // after this point obliges ReadFormObjects to unlink it again.
        r.groupHead = *object;
    }
    if (!ResolveRecordText(*object, offsetof(ActiveObjectRecord, title))) {
        r.error = TbxMemError();
        return false;
    }
    int16_t helpTip = 0;
    Handle entryFilter = 0;
    bool whole = ReadEntryAttributes(r, &helpTip, &entryFilter);
    record = FormObjectAs<ActiveObjectRecord>(*object);
    record->helpTip = helpTip;
    record->entryFilter = entryFilter;
    return whole;
}

int16_t LineHeightOf(const ActiveObjectRecord* area) {
    // Measuring goes through the current port, whose font, size and face are saved and put back.
    // LoadFormByNumber selects the main window's port, when there is one, before reading starts.
    GrafPtr port;
    TbxGetPort(&port);
    int16_t font = port->txFont, size = port->txSize, face = port->txFace;
    TbxTextFont(area->font);
    TbxTextSize(area->size);
    TbxTextFace(area->face);
    FontInfo info;
    TbxGetFontInfo(&info);
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    return int16_t(info.ascent + info.descent + info.leading);
}

// The scrollable areas of a top-level group scroll together: they all get
// the row height and the height of the one with the tallest lines.
void AlignScrollableAreas(Handle head) {
    if (!head) return;
    // The head is the area read last, since new ones are linked in front. It is the one area of
    // the list that carries the mark.
    FormObjectAs<ActiveObjectRecord>(head)->groupHead = 1;
    int16_t rowHeight = 0, height = 0;
    for (Handle h = head; h; h = FormObjectAs<ActiveObjectRecord>(h)->groupLink) {
        const ActiveObjectRecord* area = FormObjectAs<ActiveObjectRecord>(h);
        int16_t lineHeight = LineHeightOf(area);
        // With line heights of 15 and 18 and area heights of 100 and 90, every area ends with rows
        // of 18 and a height of 90. On a tie the area nearer the head decides.
        if (lineHeight > rowHeight) {
            rowHeight = lineHeight;
            height = int16_t(area->header.rect.bottom - area->header.rect.top);
        }
    }
    for (Handle h = head; h; h = FormObjectAs<ActiveObjectRecord>(h)->groupLink) {
        ActiveObjectRecord* area = FormObjectAs<ActiveObjectRecord>(h);
        area->rowHeight = rowHeight;
        // A measured height of zero or less is not passed on; the areas then keep their own
        // bottoms and share just the row height.
        if (height > 0) area->header.rect.bottom = int16_t(area->header.rect.top + height);
    }
}

// Joins a whole chain at the end of another. chainLast must be the true end of the chain that
// starts at chainFirst; an empty chain, such as that of a group without members, changes nothing.
void Append(Handle* first, Handle* last, Handle chainFirst, Handle chainLast) {
    if (!chainFirst) return;
    if (*last) FormObjectOf(*last)->next = chainFirst;
    else *first = chainFirst;
    *last = chainLast;
}

void ReadFormObjects(Handle* first, Handle* last, bool insideGroup, FormReader& r);

bool ReadGroup(FormReader& r, Handle group, Handle* first, Handle* last) {
    const uint8_t* p = r.Take(8);
    if (!p) return false;
    ReadRect(p, &FormObjectOf(group)->rect);
    // Restarted for a top-level group but not for a nested one, so areas in inner groups join the
    // list of the outermost group.
    if (r.depth == 0) r.groupHead = 0;
    Handle membersFirst = 0, membersLast = 0;
    ++r.depth;
    ReadFormObjects(&membersFirst, &membersLast, true, r);
    --r.depth;
    // After a memory error the members belong to no chain yet and are disposed of here, while the
    // group itself is left to the caller. A cut stream or an ended page instead goes on, so that
    // the members already read are kept.
    if (r.error != noErr) {
        DisposeFormObject(membersFirst);
        return false;
    }
    // Waits for the outermost group to close, when the list holds the areas of its inner groups as
    // well.
    if (r.depth == 0) AlignScrollableAreas(r.groupHead);
    if (gForms.keepGroups) {
        FormObjectAs<GroupObjectRecord>(group)->members = membersFirst;
        Append(first, last, group, group);
    } else {
        // Frees the group's own record alone, because its members live on in the caller's chain in
        // the place the group would have had.
        TbxDisposeHandle(group);
        Append(first, last, membersFirst, membersLast);
    }
    return true;
}

void ReadFormObjects(Handle* first, Handle* last, bool insideGroup, FormReader& r) {
    while (!r.Stopped()) {
        const uint8_t* head = r.Take(2);
        // A zero type byte closes a page or a group; the second byte of the pair is skipped. A
        // stream that ends without this mark counts as cut.
        if (!head || head[0] == 0) return;
        uint8_t type = head[0];
        if (!IsStreamType(type) || (type == kGroupObjectType && r.depth >= kMaximumGroupDepth)) {
            // The flag is shared through the reader, so the loops of the enclosing groups stop as
            // well when this one returns.
            r.pageEnded = true;
            return;
        }
        // A field or an active object is made at the size of its text when
        // the stream holds the text's length, saving a resize.
        int32_t textAt = type == kFieldObjectType ? kFieldBody : type == kActiveObjectType ? kActiveBody : -1;
        // The look ahead does not mark the stream as cut. If too few bytes are left, an object of
        // default size is made and the reader for its type reports the end.
        Handle object = textAt >= 0 && r.Has(textAt + 1) ? NewFormObjectOfType(type, r.data[r.at + textAt])
                                                         : NewFormObjectOfType(type);
        if (!object) {
            r.error = FormAllocationError();
            return;
        }
        bool read = false;
        switch (type) {
        case kFieldObjectType: read = ReadField(r, &object); break;
        case kActiveObjectType: read = ReadActive(r, &object, insideGroup); break;
        case kTextObjectType:
        case kFramedTextObjectType: read = ReadText(r, object); break;
        case kPictureObjectType: read = ReadPicture(r, object); break;
        case kSubformObjectType: read = ReadSubform(r, object); break;
        case kGroupObjectType:
            if (!ReadGroup(r, object, first, last)) {
                // ReadGroup fails before it has put the group into a chain, so the record still
                // has to be freed here.
                DisposeFormObject(object);
                return;
            }
            // ReadGroup has already appended the group or its members, and the group's handle may
            // be freed by now, so it must not reach the append below.
            continue;
        default: read = ReadShape(r, object, type); break;
        }
        if (!read) {
            // A scrollable area cut short must not stay in the group's links.
            if (r.groupHead == object) r.groupHead = FormObjectAs<ActiveObjectRecord>(object)->groupLink;
            DisposeFormObject(object);
            return;
        }
        Append(first, last, object, object);
    }
}

// Every font number of the objects of a chain (kept groups included) that
// equals a stored number of the table becomes the local one.
void RenumberFonts(Handle first, Handle stop, const std::vector<std::pair<int16_t, int16_t>>& fonts) {
    // Stops at the first match so that a number is translated once. With pairs 3 to 5 and 5 to 9,
    // an object with font 3 ends with 5, not 9.
    auto local = [&](int16_t* font) {
        for (const auto& [stored, number] : fonts)
            if (*font == stored) {
                *font = number;
                return;
            }
    };
    for (Handle h = first; h;) {
        FormObjectRecord* record = FormObjectOf(h);
        switch (record->type) {
        case kFieldObjectType: local(&FormObjectAs<FieldObjectRecord>(h)->font); break;
        case kTextObjectType:
        case kFramedTextObjectType: local(&FormObjectAs<TextObjectRecord>(h)->font); break;
        case kActiveObjectType: local(&FormObjectAs<ActiveObjectRecord>(h)->font); break;
        case kGroupObjectType: RenumberFonts(FormObjectAs<GroupObjectRecord>(h)->members, 0, fonts); break;
        default: break;
        }
        // Tested after the object is handled, so the last one is included. A zero stop, used for
        // group members, runs to the end of the chain.
        if (h == stop) break;
        h = FormObjectOf(h)->next;
    }
}

void ApplyFontTable(Handle form, int16_t number) {
    Handle table = GetResource(MakeFourCharCode("FON#"), number, 1);
    // Without a table of the form's number, the stored font numbers stay in use as they are.
    if (!table) return;
    std::vector<std::pair<int16_t, int16_t>> fonts;
    {
        // Keeps the table in place while names are looked up and the list of pairs grows, as
        // either may allocate memory.
        HandleLock lock(table);
        const uint8_t* p = TbxDeref(table);
        int32_t size = TbxGetHandleSize(table);
        int16_t count = size >= 2 ? Word(p) : 0;
        int32_t at = 2;
        for (int16_t i = 0; i < count && at + 3 <= size; ++i) {
            uint8_t length = p[at + 2];
            // An entry running past the resource ends the table; the pairs gathered before it are
            // still applied.
            if (at + 3 + length > size) break;
            uint8_t name[256];
            name[0] = length;
            std::memcpy(name + 1, p + at + 3, length);
            int16_t local = 0;
            TbxGetFNum(name, &local);
            fonts.emplace_back(Word(p + at), local);
            // An entry is a 2-byte number, a length byte and the name, rounded up to even: a
            // 5-character name takes 8 bytes and a 6-character one takes 10.
            at += (length + 4) & ~1;
        }
    }
    ReleaseResource(table);
    FormRecord* f = FormObjectAs<FormRecord>(form);
    for (int32_t page = 0; page <= f->lastPage; ++page) {
        FormPageEntry entry = FormObjectAs<FormRecord>(form)->pages[page];
        RenumberFonts(entry.first, entry.last, fonts);
    }
}

// The version word: 13 in host order, or the version byte repeated (what
// the resource conversion of a file of the other order leaves).
bool IsKnownVersion(const uint8_t* p) {
    // The repeated byte reads as 0x0D0D in either byte order, so it needs a test of its own beside
    // the comparison with 13.
    return Word(p) == kFormStreamVersion || (p[0] == kFormStreamVersion && p[1] == kFormStreamVersion);
}

} // namespace

// Returns a form owned by the caller, or 0 with *error set. A cut stream gives both a form and
// -39, so a nonzero error alone does not mean there is no form.
Handle ReadFormStream(Handle resource, OSErr* error) {
    HandleLock lock(resource);
    FormReader r{TbxDeref(resource), TbxGetHandleSize(resource)};
    if (!r.Has(4) || !IsKnownVersion(r.data)) {
        *error = r.Has(4) ? kBadFormVersion : kObjectCutShort;
        return 0;
    }
    int16_t lastPage = Word(r.data + 2);
    // Skips the header, which is the version word followed by the index of the last page.
    r.at = 4;
    Handle form = lastPage >= 0 ? NewFormRecord() : 0;
    if (!form || !SetFormLastPage(form, lastPage)) {
        *error = lastPage < 0 ? kBadFormVersion : FormAllocationError();
        if (form) DisposeFormObject(form);
        return 0;
    }
    // Page 0 is not in the stream; TakeInheritedObjects may fill it later. The counter is 32 bits
    // wide so that a last page of 32767 cannot wrap it.
    for (int32_t page = 1; page <= lastPage && r.error == noErr && !r.cut; ++page) {
        Handle first = 0, last = 0;
        // Cleared for each page, so an unknown type costs the rest of its own page and does not
        // stop the pages after it. A cut stream or a memory error ends the loop.
        r.pageEnded = false;
        ReadFormObjects(&first, &last, false, r);
        // Stored even after an error, so that the objects read so far belong to the form and are
        // reached when it is disposed of or returned.
        FormObjectAs<FormRecord>(form)->pages[page] = FormPageEntry{first, last};
    }
    FormRecord* f = FormObjectAs<FormRecord>(form);
    f->header.next = lastPage >= 1 ? f->pages[1].first : 0;
    if (r.error != noErr) {
        DisposeFormObject(form);
        *error = r.error;
        return 0;
    }
    *error = r.cut ? kObjectCutShort : OSErr(noErr);
    return form;
}

namespace {

} // namespace

void TakeInheritedObjects(Handle form, FormLoadingChain& chain) {
    FormRecord* f = FormObjectAs<FormRecord>(form);
    int16_t table = f->inheritedTable;
    if (table < 1 || table > GetTableCount() || f->lastPage < 0) return;
    Handle definition = GetTableDefinition(table);
    int16_t number = FormListEntryId(TableFormList(definition), FindFormIndexByName(definition, f->inheritedName));
    // The chain holds the numbers of the forms being loaded. If form 5 inherits from 8 and 8 from
    // 5, the second request for 5 stops here instead of recursing without end.
    if (number == 0 || std::find(chain.begin(), chain.end(), number) != chain.end()) return;
    // The nested load reports its form through these same globals, so the outer values are saved
    // and put back around it.
    Handle savedForm = gForms.currentForm, savedLast = gForms.currentLastObject;
    // Passing the chain marks the load as nested, which skips the size computation. The last
    // argument makes the inherited form take over its own inherited objects first.
    LoadFormByNumber(number, &chain, true);
    Handle inherited = gForms.currentForm;
    gForms.currentForm = savedForm;
    gForms.currentLastObject = savedLast;
    if (!inherited) return;
    FormRecord* from = FormObjectAs<FormRecord>(inherited);
    if (from->lastPage >= 1) {
        Handle first = GetPageObjectList(inherited, 1);
        // When page 1 has no objects of its own, the end of page 0 closes the run.
        Handle last = from->pages[1].last ? from->pages[1].last : from->pages[0].last;
        // A page container heading the chain stays with the inherited form.
        Handle container = 0;
        if (first && FormObjectOf(first)->type == kFormRecordType) {
            container = first;
            first = first == last ? 0 : FormObjectOf(first)->next;
            FormObjectOf(container)->next = 0;
        }
        // The entries are emptied before the inherited form is disposed of below; otherwise the
        // objects that now move to the new form would be freed with it.
        from->pages[0] = FormPageEntry{container, container};
        from->pages[1] = FormPageEntry{0, 0};
        from->header.next = 0;
        if (first) {
            FormPageEntry& page0 = FormObjectAs<FormRecord>(form)->pages[0];
            Handle head = page0.first;
            if (head && FormObjectOf(head)->type == kFormRecordType) {
                // Inherited objects go in front of the form's own but behind its page container:
                // container, A, B with inherited X, Y becomes container, X, Y, A, B.
                FormObjectOf(last)->next = FormObjectOf(head)->next;
                FormObjectOf(head)->next = first;
                // The container was the sole entry, so the inherited run now ends the page.
                if (page0.last == head) page0.last = last;
            } else {
                FormObjectOf(last)->next = head;
                page0.first = first;
                if (!page0.last) page0.last = last;
            }
        }
    }
    DisposeFormObject(inherited);
}

void ComputeFormSize(Handle form) {
    Handle chain = GetPageObjectList(form, 1);
    int16_t right, bottom;
    GetObjectListExtent(chain, &right, &bottom);
    GetPageObjectList(form, 0);
    FormRecord* f = FormObjectAs<FormRecord>(form);
    // A width of zero or less is a margin stored as a negative number, and the width alone decides
    // for both directions. An extent of 300 and a width of -20 give 320, capped at 32767.
    if (f->width <= 0) {
        f->width = int16_t(std::min<int32_t>(right - f->width, 32767));
        f->height = int16_t(std::min<int32_t>(bottom - f->height, 32767));
    }
    // Without sizing the limits are a fixed 50 to 32767, and the size itself is not clamped to
    // them.
    if (!f->sizing) {
        f->minWidth = f->minHeight = 50;
        f->maxWidth = f->maxHeight = 32767;
        return;
    }
    // A fixed direction pins both limits to the size. Otherwise the maximum is raised to the
    // minimum first, since std::clamp needs them in order: size 300 with limits 400 and 200 ends
    // as 400 with both limits at 400.
    auto limit = [](uint8_t fixed, int16_t size, int16_t* minimum, int16_t* maximum) -> int16_t {
        if (fixed) {
            *minimum = *maximum = size;
            return size;
        }
        if (*maximum < *minimum) *maximum = *minimum;
        return std::clamp(size, *minimum, *maximum);
    };
    f->width = limit(f->fixedWidth, f->width, &f->minWidth, &f->maxWidth);
    f->height = limit(f->fixedHeight, f->height, &f->minHeight, &f->maxHeight);
}

namespace {
bool gEngineFormsLoading = false;
} // namespace

bool LoadingEngineForms() {
    ProcessRecord* process = CurrentProcessRecord();
    // Either the scoped flag or the current process's own context is enough; a missing process
    // counts as no engine context.
    return gEngineFormsLoading || (process && process->engineContext);
}

// Remembers the earlier value instead of assuming false, so that leaving a nested scope does not
// switch off the one around it.
EngineFormsLoading::EngineFormsLoading() : previous_(gEngineFormsLoading) { gEngineFormsLoading = true; }
EngineFormsLoading::~EngineFormsLoading() { gEngineFormsLoading = previous_; }

// The form comes back in gForms.currentForm and the error in gUtil.LastToolboxError. The return
// value is the resource's home file, which stays 0 unless a resource was found in the engine
// context.
int16_t LoadFormByNumber(int16_t number, FormLoadingChain* chain, bool takeInherited) {
    GrafPtr savedPort;
    TbxGetPort(&savedPort);
    if (WindowPtr main = MainWindow()) TbxSetPort(main);
    UseStructureResourceFile();
    Handle form = 0;
    OSErr error = noErr;
    int16_t homeFile = 0;
    if (number != 0) {
        const bool engineContext = LoadingEngineForms();
        const FourCharCode type = MakeFourCharCode("FOQZ");
        // The two contexts use separate resource calls, so the error query and the release further
        // down must follow the same choice.
        Handle resource = engineContext ? TbxGetResource(type, number) : GetResource(type, number, 1);
        error = engineContext ? TbxResError() : ResourceManagerError();
        if (resource) {
            error = noErr;
            if (engineContext) homeFile = TbxHomeResFile(resource);
            // Keeps the resource from being purged while the reading allocates memory for the
            // form's records.
            TbxHNoPurge(resource);
            const uint8_t* p = TbxDeref(resource);
            // The chunked format is recognised by its tag in either byte order; anything else goes
            // to the stream reader, which checks the version itself.
            if (TbxGetHandleSize(resource) >= 4 && (std::memcmp(p, "FORM", 4) == 0 || std::memcmp(p, "MROF", 4) == 0)) {
                uint8_t sizeObject[32] = {};
                form = ReadChunkedFormRecord(resource, sizeObject);
                error = gUtil.LastToolboxError;
            } else {
                form = ReadFormStream(resource, &error);
                // The font table shares the form's number and is applied here, before inherited
                // objects join, because those come from a form with its own table.
                if (form && !engineContext) ApplyFontTable(form, number);
            }
            if (engineContext) TbxReleaseResource(resource);
            else ReleaseResource(resource);
        } else if (error == noErr) {
            // The resource manager can find nothing and still report no error; -192 is the Toolbox
            // code for a resource that was not found.
            error = -192;
        }
    }
    TbxSetPort(savedPort);
    gUtil.LastToolboxError = error;
    bool topLevel = chain == nullptr;
    if (form && takeInherited) {
        FormLoadingChain own;
        FormLoadingChain& loading = chain ? *chain : own;
        // Added before the inherited form is looked up, so that a form naming itself as its parent
        // is refused too.
        loading.push_back(number);
        TakeInheritedObjects(form, loading);
    }
    // Comes after the inheritance so that the inherited objects count in the extent, and runs just
    // for the form that was asked for, not for its parents.
    if (form && topLevel) ComputeFormSize(form);
    // A form cut short is still put to use: it is bound and announced to the debugger like a whole
    // one.
    if (form && (error == noErr || error == kObjectCutShort)) {
        for (int32_t page = 0; page <= FormObjectAs<FormRecord>(form)->lastPage; ++page)
            BindCompiledObjectVariables(FormObjectAs<FormRecord>(form)->pages[page].first);
        DebuggerNoteFormLoaded(number, form);
    }
    // Set even when loading failed, so callers then find 0 here and not the form of an earlier
    // load.
    gForms.currentForm = form;
    gForms.currentLastObject = 0;
    if (form && FormObjectAs<FormRecord>(form)->lastPage >= 1) {
        gForms.currentLastObject = FormObjectAs<FormRecord>(form)->pages[1].last;
    }
    return homeFile;
}

// Chunked forms read straight into form object records, so that the form
// runtime opens every stored form through LoadFormByNumber: each object
// chunk is read into its layout class, turned into its record, appended to
// the page's chain and destroyed.
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/model/FormObjectDropTarget.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "engine/web/HtmlForms.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The longest text a resolved string reference may put in a title or a format. ResolvedText cuts
// to it; text that is not a reference passes uncut.
constexpr int kReferenceLimit = 40;

// The length byte is cut to the limit before the copy, so the destination needs limit + 1 bytes. A
// source of 35 characters with a limit of 31 gives length 31 and the first 31 characters; bytes
// after them are left as they were.
void CopyName(uint8_t* destination, const uint8_t* source, int limit) {
    destination[0] = uint8_t(std::min<int>(source[0], limit));
    CopyChunkBytes(destination + 1, source + 1, destination[0]);
}

// Copies the bounds as they stand, even reversed; shapes and grids put their rectangle in order
// afterwards. The record's type and chain link are left to others.
void TakeHeader(FormObjectRecord* r, const FormObject* o) {
    CopyName(r->name, o->name, 31);
    r->rect = o->bounds;
}
void TakeHeader(Handle record, const FormObject* o) {
    TakeHeader(FormObjectOf(record), o);
}

// A record made cleared at its final size and filled in place: no record
// built on the stack and copied, no clearing of more than the record holds
// (a field or variable record ends with its text, cut to its length).
template <typename T> T* NewRecord(Handle* out, int32_t size = int32_t(sizeof(T))) {
    *out = TbxNewHandleClear(size);
    // The pointer comes from a handle whose block may move when memory is allocated. Text,
    // variable and field objects therefore gather their look, text and entry parts before they
    // call this.
    return *out ? TbxDerefAs<T>(*out) : nullptr;
}

// The entry attributes a scroll bar needs (marked as a scroll bar's, made
// when the object has none) and the drop target of a draggable or
// droppable object, made before the record; Undo frees what was made when
// the record cannot be made, and the object keeps its own.
struct EntryParts {
    // What the record will hold: the object's own filter, the one made here, or 0 when there is
    // none or making it failed.
    Handle filter;
    // True only when the object had no filter of its own, so that Undo never frees a handle the
    // object still owns.
    bool madeFilter;
    FormObjectDropTarget* dropTarget;

    EntryParts(Handle own, bool scrollBar, bool draggable, bool droppable, bool dropsDoubleByteDigits)
        : filter(own), madeFilter(scrollBar && !own), dropTarget(nullptr) {
        if (madeFilter) filter = NewEntryFilterRecord();
        // The mark is set in the object's own filter too when it has one, as both use the same
        // handle; Undo does not take it back.
        if (scrollBar && filter) TbxDeref(filter)[7] = 1;
        if (dropsDoubleByteDigits && filter && InEngineDialogProcess() && gUtil.DoubleByteMode) {
            auto* e = TbxDerefAs<EntryFilterRecord>(filter);
            // The filter is a length byte and its text, and setting the length to 0 empties it.
            // Both the length of 6 and the six characters must match, so a longer filter that
            // begins alike is kept. Variables ask for this, fields do not.
            if (e->filter[0] == 6 && std::memcmp(e->filter + 1, "&\"0-9\"", 6) == 0) e->filter[0] = 0;
        }
        if (draggable || droppable) dropTarget = new FormObjectDropTarget(draggable, droppable);
    }
    void Undo() {
        if (madeFilter && filter) TbxDisposeHandle(filter);
        delete dropTarget;
    }
};

// The procedure is null without a look number, yet a border style still reaches the part: look 0
// with border 3 gives null and 3, look 0 with border 0 gives null and 0.
void LookPair(const FormObject* o, void** procedure, int32_t* part) {
    if (o->lookNumber == 0 && o->borderStyle == 0) {
        *procedure = nullptr;
        *part = 0;
        return;
    }
    *procedure = reinterpret_cast<void*>(o->lookNumber ? GetLookProc(o->lookNumber) : nullptr);
    *part = o->borderStyle;
}

// Swaps reversed edges, as an object may be stored from any corner: top 50, bottom 10 becomes top
// 10, bottom 50. The direction is lost, so a line must take it from the object's own bounds.
Rect Orderly(Rect r) {
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left > r.right) std::swap(r.left, r.right);
    return r;
}

// Each call in a web process draws a fresh number, so it is called once per picture record. Other
// processes get 0 and use up no number.
int32_t WebPictureNumber() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->webRequest.IsWebProcess ? NextWebContextNumber() : 0;
}

// The length is tested first, so the character of an empty text is never looked at.
bool IsReference(const uint8_t* text) {
    return text[0] != 0 && text[1] == ':';
}

// A ':' list ',' index text resolved to at most limit characters into
// work; any other text is used as it stands.
const uint8_t* ResolvedText(const uint8_t* text, int limit, uint8_t* work) {
    if (!IsReference(text)) return text;
    // The reference is resolved in a copy, because the call rewrites its buffer and the object's
    // text must stay. The work buffer needs 256 bytes for the longest text and must outlive the
    // result, which may point into it.
    std::memcpy(work, text, size_t(text[0]) + 1);
    ResolveStringReference(work);
    // The limit applies to the resolved text, not to the reference: a list entry of 60 characters
    // comes out as its first 40.
    work[0] = uint8_t(std::min<int>(work[0], limit));
    return work;
}

void FillShape(ShapeObjectRecord* r, const ShapeFormObject* o) {
    r->header.rect = Orderly(o->bounds);
    r->penWidth = o->penWidth;
    r->penHeight = o->penHeight;
    r->fill = o->fill;
    r->pictureComment = o->pictureComment;
    std::memcpy(r->fillPattern, o->fillPattern, 8);
    std::memcpy(r->framePattern, o->framePattern, 8);
    // A shape without a frame is marked by 1, 2, 3, 4 in the first half of its frame pattern. The
    // mark must follow the copy of the pattern, which would overwrite it.
    if (!o->frame) std::memcpy(r->framePattern, "\x01\x02\x03\x04", 4);
    r->foreColor = o->foreColor;
    r->backColor = o->backColor;
}

// The face, font and size of a text or active object: the style sheet's
// when it has one, the style combined.
void FontOf(int16_t styleSheet, int16_t font, int16_t size, int16_t style, int16_t* outFont, int16_t* outSize,
            uint8_t* face) {
    *outFont = font;
    *outSize = size;
    // Style bits add up: an object style of 1 with a sheet style of 2 gives face 3. A sheet can
    // add to the object's own style but not take from it; -1 means no sheet.
    int16_t combined = style;
    if (styleSheet != -1) {
        int16_t sheetStyle = 0;
        GetStyleSheetFont(styleSheet, outFont, outSize, &sheetStyle);
        combined = int16_t(combined | sheetStyle);
    }
    *face = uint8_t(combined);
}

// The font, size, face and look of a text or active object's record, taken
// before the record is made.
struct TextLook {
    int16_t font;
    int16_t size;
    uint8_t face;
    void* lookProc;
    int32_t lookPart;
};
template <typename O> TextLook TextLookOf(const O* o) {
    TextLook look;
    FontOf(o->styleSheet, o->font, o->size, o->style, &look.font, &look.size, &look.face);
    LookPair(o, &look.lookProc, &look.lookPart);
    return look;
}
template <typename R> void PutTextLook(R* r, const TextLook& look) {
    r->font = look.font;
    r->size = look.size;
    r->face = look.face;
    r->lookProc = look.lookProc;
    r->lookPart = look.lookPart;
}

} // namespace

Handle ShapeFormObject::MakeObjectRecord() {
    const uint8_t type = RecordType();
    Handle h;
    ShapeObjectRecord* r = NewRecord<ShapeObjectRecord>(&h);
    if (!r) return 0;
    r->header.type = type;
    TakeHeader(&r->header, this);
    FillShape(r, this);
    LookPair(this, &r->lookProc, &r->lookPart);
    if (type == kLineObjectType) {
        // For a line, fill holds the direction instead of a fill: 0 when it falls from left to
        // right, 1 when it rises. From left 50, top 20 to right 10, bottom 80 the tests give false
        // and true, hence 1. The object's bounds are used because the record's rectangle is
        // already in order.
        r->fill = (bounds.right >= bounds.left) != (bounds.bottom >= bounds.top);
        if (borderStyle == 0) {
            // An upright or level line has a rectangle with no area, so it is widened by the pen:
            // left and right at 30 with a pen of 2 give right 32. When both sides are zero only
            // the width grows.
            if (r->header.rect.right == r->header.rect.left)
                r->header.rect.right = int16_t(r->header.rect.right + penWidth);
            else if (r->header.rect.bottom == r->header.rect.top)
                r->header.rect.bottom = int16_t(r->header.rect.bottom + penHeight);
        }
    }
    return h;
}

Handle GridFormObject::MakeObjectRecord() {
    Handle h = NewGridObjectRecord();
    if (!h) return 0;
    TakeHeader(h, this);
    auto* r = FormObjectAs<GridObjectRecord>(h);
    // Replaces the rectangle TakeHeader copied, so the order of the two matters.
    r->header.rect = Orderly(bounds);
    r->penWidth = penWidth;
    r->penHeight = penHeight;
    r->fill = fill;
    r->pictureComment = pictureComment;
    std::memcpy(r->fillPattern, fillPattern, 8);
    std::memcpy(r->framePattern, framePattern, 8);
    if (!frame) std::memcpy(r->framePattern, "\x01\x02\x03\x04", 4);
    r->foreColor = foreColor;
    r->backColor = backColor;
    r->rows = rows;
    r->columns = columns;
    LookPair(this, &r->lookProc, &r->lookPart);
    return h;
}

Handle PictureFormObject::MakeObjectRecord() {
    Handle h = NewPictureObjectRecord();
    if (!h) return 0;
    TakeHeader(h, this);
    auto* r = FormObjectAs<PictureObjectRecord>(h);
    r->picture = picture;
    // The picture now belongs to the record. AppendObjectRecord destroys the object next, and the
    // cleared field leaves the handle with a single owner.
    picture = 0;
    r->transparent = transparent;
    r->displayMode = displayMode;
    r->webNumber = WebPictureNumber();
    return h;
}

Handle StaticPictureFormObject::MakeObjectRecord() {
    Handle h = TbxNewHandleClear(int32_t(sizeof(LibraryPictureObjectRecord)));
    if (!h) return 0;
    // This record is made as plain cleared memory, so its type has to be set by hand.
    FormObjectOf(h)->type = kLibraryPictureObjectType;
    TakeHeader(h, this);
    auto* r = FormObjectAs<LibraryPictureObjectRecord>(h);
    r->transparent = transparent;
    r->displayMode = displayMode;
    r->libraryNumber = libraryNumber;
    CopyName(r->pictureName, libraryName, 31);
    r->webNumber = WebPictureNumber();
    return h;
}

Handle GroupFormObject::MakeObjectRecord() {
    Handle h = NewGroupObjectRecord();
    if (!h) return 0;
    TakeHeader(h, this);
    auto* r = FormObjectAs<GroupObjectRecord>(h);
    // LookPair gives a 32-bit part while the group record keeps 16 bits, hence the local variable
    // in between.
    int32_t part;
    LookPair(this, &r->lookProc, &part);
    r->frameStyle = int16_t(part);
    return h;
}

Handle TextFormObject::MakeObjectRecord() {
    // Any type other than plain text becomes framed text; group boxes come through here as well.
    const uint8_t type = RecordType() == kTextObjectType ? kTextObjectType : kFramedTextObjectType;
    const TextLook look = TextLookOf(this);
    Handle t = text;
    int32_t length = t ? TbxGetHandleSize(t) : 0;
    // Only a text of 2 to 255 characters can be a reference here, since its length must fit the
    // length byte of the work buffer. The handle itself is rewritten, with no cut to
    // kReferenceLimit.
    if (t && length > 1 && length <= 255 && TbxDeref(t)[0] == ':' && !gForms.keepStringReferences) {
        uint8_t work[256];
        work[0] = uint8_t(length);
        std::memcpy(work + 1, TbxDeref(t), size_t(length));
        ResolveStringReference(work);
        TbxSetHandleSize(t, work[0]);
        // The length follows the new text only once the handle has its new size; otherwise the
        // record is made with the old length.
        if (TbxMemError() == noErr) {
            std::memcpy(TbxDeref(t), work + 1, work[0]);
            length = work[0];
        }
    }
    Handle h;
    TextObjectRecord* r = NewRecord<TextObjectRecord>(&h);
    // On this return the object still has its text, because the field is cleared only after the
    // record is filled.
    if (!r) return 0;
    r->header.type = type;
    TakeHeader(&r->header, this);
    std::memcpy(r->fillPattern, fillPattern, 8);
    PutTextLook(r, look);
    r->justification = justification;
    r->foreColor = foreColor;
    r->backColor = backColor;
    r->opaque = opaque;
    r->text = t;
    r->textLength = int16_t(length);
    text = 0; // the record owns it now
    return h;
}
Handle GroupBoxFormObject::MakeObjectRecord() {
    return TextFormObject::MakeObjectRecord();
}

Handle MultiFormObject::MakeObjectRecord() {
    // Must run before TakeHeader, since it changes the bottom edge that the record copies.
    FitToLines();
    Handle h = NewSubformObjectRecord();
    if (!h) return 0;
    TakeHeader(h, this);
    auto* r = FormObjectAs<SubformObjectRecord>(h);
    r->option = option;
    r->tableReference = tableReference;
    CopyName(r->listFormName, listFormName, 31);
    CopyName(r->detailFormName, detailFormName, 31);
    LookPair(this, &r->lookProc, &r->lookPart);
    return h;
}

// A negative reference is a table number, a positive one a field of the layout's own table: -3
// gives table 3, 5 gives the subtable held in the descriptor of field 5. The result is 0 for
// reference 0, without a layout table, or for a field past the table's last.
Handle MultiFormObject::GetSubformTable() const {
    if (tableReference == 0) return 0;
    if (tableReference < 0) return GetTableDefinition(int16_t(-tableReference));
    Handle table = layout ? layout->table : 0;
    if (!table || tableReference > FieldCountOf(table)) return 0;
    Handle subtable;
    // Copied byte by byte, so the handle may lie at any offset in the descriptor without being
    // aligned.
    std::memcpy(&subtable, FieldDescriptorOf(table, tableReference) + kFieldSubtable, sizeof subtable);
    return subtable;
}

// Sizes the area to the header and whole rows of the list form, or of the detail form when no list
// form is named. The bounds stay as they are when the option is off or the table or form cannot be
// found.
void MultiFormObject::FitToLines() {
    if (!fitToLines) return;
    Handle table = GetSubformTable();
    if (!table) return;
    const uint8_t* wanted = listFormName[0] ? listFormName : detailFormName;
    int16_t index = FindFormIndexByName(table, wanted);
    if (index == 0) return;
    Handle list = TableFormList(table);
    int32_t d = FormListEntryWord(list, index, kFormListHeaderMarkerOffset);
    int32_t e = FormListEntryWord(list, index, kFormListDetailMarkerOffset);
    int32_t h = bounds.bottom - bounds.top;
    // Raises a low area first. With d = 20 and e = 35, a height of 40 becomes max(40, 74, 35) =
    // 74. As the result is at least e, at least one row fits below.
    h = std::max({h, e - d + 59, e});
    // Rows are e - d high; the test also keeps the division from a zero divisor. With d = 20, e =
    // 35 and a height of 100, k is 80 / 15 = 5 and the height becomes 20 + 5 * 15 = 95.
    if (e > d) {
        int32_t k = (h - d) / (e - d);
        h = d + k * (e - d);
    }
    bounds.bottom = int16_t(bounds.top + h);
}

Handle VariableFormObject::MakeObjectRecord() {
    const TextLook look = TextLookOf(this);
    uint8_t work[256];
    const uint8_t* title = ResolvedText(displayFormat, kReferenceLimit, work);
    EntryParts parts(entryFilter, scrollBar, draggable, droppable, true);
    Handle h;
    // The record is sized by the resolved title, not the stored one; the copy of the title further
    // down relies on the same length byte.
    ActiveObjectRecord* r = NewRecord<ActiveObjectRecord>(&h, ActiveRecordSize(title[0]));
    if (!r) {
        parts.Undo();
        return 0;
    }
    r->header.type = kActiveObjectType;
    r->long1 = -1;
    TakeHeader(&r->header, this);
    std::memcpy(r->variableName, variableName, 32);
    PutTextLook(r, look);
    r->optionA = optionA;
    r->justification = uint8_t(justification);
    r->foreColor = foreColor;
    // The condition covers the whole test: a transparent object of kind 0 or 1 gets -2, while
    // other kinds keep their colour and show transparency through the flag alone.
    r->backColor = transparent && (activeKind == 0 || activeKind == 1) ? -2 : backColor;
    r->kind = uint8_t(activeKind);
    r->subKind = uint8_t(subKind);
    r->methodNumber = methodNumber;
    // Kinds other than 0 and 1 never keep an entry of 0: kind 6 with entry 0 gets 1, kind 0 with
    // entry 0 keeps 0.
    r->entry = entry == 0 && activeKind != 0 && activeKind != 1 ? 1 : entry;
    r->optionBytes[0] = option3;
    r->optionBytes[1] = option4;
    r->option5 = option5;
    r->entryFilter = parts.filter;
    r->dropTarget = parts.dropTarget;
    r->interprocess = interprocess;
    // Kinds 6 and 23 are always heads; the others are heads when they have a scroll bar.
    // FinishRecordGroup sets this anew for the scrollable areas of a group.
    r->groupHead = activeKind == 6 || activeKind == 23 ? 1 : scrollBar;
    r->helpTip = helpTip;
    r->helpTipList = helpTipList;
    r->helpTipIndex = helpTipIndex;
    r->eventMask = eventMask;
    r->defaultValues = defaultValues;
    r->transparent = transparent && !scrollBar;
    r->optionLong = optionLong;
    r->focusFrame = focusFrame;
    r->focusFlag2 = focusFlag2;
    // Comes after focusFrame was copied, to override it. The bangFocus line below reads the
    // object's value, which this does not change.
    if (subKind >= 12 && subKind <= 14) r->focusFrame = 0;
    if (activeKind == 21 || activeKind == 23) r->bangFocus = focusFrame;
    CopyChunkBytes(r->title, title, title[0] + 1);
    // The record owns them now.
    entryFilter = 0;
    defaultValues = 0;
    if (activeKind == 26) {
        // Asked of the finished record, so this step stays last. Without an own picture both focus
        // fields end as 0; with one, bangFocus takes the object's focusFrame.
        bool own = HasOwnPicture(h);
        // The record is looked up again after the call, as a pointer from before it would be stale
        // if the block had moved.
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->bangFocus = own ? focusFrame : 0;
        if (!own) a->focusFrame = 0;
    }
    return h;
}

Handle FieldFormObject::MakeObjectRecord() {
    // Made whole, as the creator makes it, and cut to end with the format.
    const TextLook look = TextLookOf(this);
    uint8_t work[256];
    const uint8_t* format = displayFormat;
    // A format that starts with ':' is resolved only for a field of type 6 or when the field's
    // table is not found. For other fields it is used as written.
    if (IsReference(displayFormat) && (GetFieldType() == 6 || !FieldTable()))
        format = ResolvedText(displayFormat, kReferenceLimit, work);
    EntryParts parts(entryFilter, scrollBar, draggable, droppable, false);
    Handle h;
    FieldObjectRecord* r = NewRecord<FieldObjectRecord>(&h, FieldRecordSize(format[0]));
    if (!r) {
        parts.Undo();
        return 0;
    }
    r->header.type = kFieldObjectType;
    TakeHeader(&r->header, this);
    PutTextLook(r, look);
    r->field = fieldNumber;
    r->optionA = optionA;
    r->table = uint8_t(tableNumber);
    r->justification = uint8_t(justification);
    r->entry = entry;
    r->foreColor = foreColor;
    // Unlike a variable, a transparent field gets -2 whatever else is set.
    r->backColor = transparent ? -2 : backColor;
    r->methodNumber = methodNumber;
    r->focusFrame = focusFrame;
    r->focusFlag2 = focusFlag2;
    r->entryFilter = parts.filter;
    r->dropTarget = parts.dropTarget;
    r->helpTip = helpTip;
    r->helpTipList = helpTipList;
    r->helpTipIndex = helpTipIndex;
    r->eventMask = eventMask;
    r->transparent = transparent && !scrollBar;
    r->optionLong = optionLong;
    CopyChunkBytes(r->format, format, format[0] + 1);
    entryFilter = 0; // the record owns it now
    return h;
}

// --- The record reader's steps ---

int32_t StartRecordPages(FormChunkReaderState* s, int16_t lastPage) {
    if (s->form) return 0; // one container per form; later counts are ignored
    Handle form = NewFormRecord();
    // Pages run from 0 to lastPage. A form whose page list cannot be made is disposed here, so
    // s->form is set only for a usable one.
    if (!form || !SetFormLastPage(form, lastPage)) {
        if (form) TbxDisposeHandle(form);
        return -36;
    }
    auto* f = FormObjectAs<FormRecord>(form);
    // The properties known so far are copied now; ReadChunkedFormRecordNoting copies the sizing
    // fields again at the end of the read, but not the event mask.
    f->eventMask = s->properties.flags;
    f->sizing = s->properties.sizing;
    f->fixedWidth = s->properties.fixedWidth;
    f->fixedHeight = s->properties.fixedHeight;
    s->form = form;
    s->recordLastPage = lastPage;
    s->pageIndex = 0;
    s->recordFirst = s->recordLast = 0;
    return 0;
}

void EndRecordPage(FormChunkReaderState* s) {
    if (s->form && s->pageIndex <= FormObjectAs<FormRecord>(s->form)->lastPage) {
        // AppendObjectRecord has already stored the page's first object, so only the end of the
        // chain is missing. An empty page gets 0.
        FormObjectAs<FormRecord>(s->form)->pages[s->pageIndex].last = s->recordLast;
        // After the last page the index is lastPage + 1, by which the end of the read tells that
        // all pages were closed.
        ++s->pageIndex;
    } else if (s->recordFirst) {
        DisposeFormObject(s->recordFirst);
    }
    s->recordFirst = s->recordLast = 0;
}

int32_t AppendObjectRecord(FormChunkReaderState* s, FormObject* object) {
    // Objects without a look take the form's. This must come before MakeObjectRecord, which reads
    // the look number and border; a negative border becomes 0 with it.
    if (s->properties.look != 0 && object->lookNumber == 0) {
        object->lookNumber = int16_t(s->properties.look);
        object->lookProc = GetLookProc(object->lookNumber);
        if (object->borderStyle < 0) object->borderStyle = 0;
    }
    if (object->name[0] == 0) object->GiveDefaultName();
    Handle record = object->MakeObjectRecord();
    // The object is gone from here on, whether or not its record was made, so the caller must not
    // touch it after this call.
    DiscardObject(s, object);
    if (!record) return -36;
    bool placed = s->form && s->pageIndex <= s->recordLastPage;
    if (!placed) {
        // Objects outside the declared pages have no page to go on.
        DisposeFormObject(record);
        return 0;
    }
    if (s->recordLast) {
        FormObjectOf(s->recordLast)->next = record;
    } else {
        s->recordFirst = record;
        // The page gets its first object at once, not when the page ends, so the form already
        // holds the chain if the read breaks off.
        FormObjectAs<FormRecord>(s->form)->pages[s->pageIndex].first = record;
    }
    s->recordLast = record;
    return 0;
}

void RenumberRecordFonts(FormChunkReaderState* s, const std::vector<FontNameEntry>& table) {
    if (!s->form) return;
    // Gives the local number of a stored font, or the number itself when the table lacks it. To be
    // run once per form: with 3 to 7 and 7 to 12 in the table, a second run would turn a 3 into
    // 12.
    auto local = [&](int16_t font) {
        for (const FontNameEntry& e : table)
            if (e.number == font) return e.local;
        return font;
    };
    auto* f = FormObjectAs<FormRecord>(s->form);
    for (int16_t p = 0; p <= f->lastPage; ++p) {
        for (Handle h = FormObjectAs<FormRecord>(s->form)->pages[p].first; h; h = FormObjectOf(h)->next) {
            switch (FormObjectOf(h)->type) {
            case kFieldObjectType: FormObjectAs<FieldObjectRecord>(h)->font = local(FormObjectAs<FieldObjectRecord>(h)->font); break;
            case kTextObjectType:
            case kFramedTextObjectType: FormObjectAs<TextObjectRecord>(h)->font = local(FormObjectAs<TextObjectRecord>(h)->font); break;
            case kActiveObjectType: FormObjectAs<ActiveObjectRecord>(h)->font = local(FormObjectAs<ActiveObjectRecord>(h)->font); break;
            default: break;
            }
        }
    }
}

void TakeRecordDefaults(FormChunkReaderState* s, ChunkReader* r) {
    // Default values belong to the object read just before them; after anything but an active
    // object the chunk is left unread.
    if (!s->recordLast || FormObjectOf(s->recordLast)->type != kActiveObjectType) return;
    Handle values = ReadDefaultValuesChunk(r);
    if (!values) return;
    auto* a = FormObjectAs<ActiveObjectRecord>(s->recordLast);
    // A second chunk for the same object replaces the first, whose handle is freed here.
    if (a->defaultValues) TbxDisposeHandle(a->defaultValues);
    a->defaultValues = values;
}

void TakeRecordMethod(FormChunkReaderState* s, ChunkReader* r) {
    if (!s->recordLast) return;
    uint8_t type = FormObjectOf(s->recordLast)->type;
    // Tested before the method is stored, so no method resource is added for an object that has no
    // field for its number.
    if (type != kActiveObjectType && type != kFieldObjectType) return;
    int16_t id = StoreMethodChunk(s, r);
    // With no id the record keeps the method number it was made with.
    if (id == 0) return;
    if (type == kActiveObjectType) FormObjectAs<ActiveObjectRecord>(s->recordLast)->methodNumber = id;
    else FormObjectAs<FieldObjectRecord>(s->recordLast)->methodNumber = id;
}

namespace {

// Leaves the area's font, size and face set in the current port; FinishRecordGroup saves the
// port's own and puts them back. Ascent 9, descent 3 and leading 1 give 13.
int16_t AreaLineHeight(const ActiveObjectRecord* area) {
    FontInfo info = {};
    TbxTextFont(area->font);
    TbxTextSize(int16_t(std::abs(area->size)));
    TbxTextFace(area->face);
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent + info.leading);
}

} // namespace

// The scrollable areas of a group scroll together: equal row height and
// height, the rightmost one moved to the end of the chain as the head.
void FinishRecordGroup(FormChunkReaderState* s, Handle) {
    Handle start = s->groupRecord;
    if (!start) return;
    GrafPtr port;
    TbxGetPort(&port);
    // Row heights can only be measured in a port; without one the group is left as it was read.
    if (!port) return;
    int16_t font = port->txFont, size = port->txSize, face = port->txFace;
    int16_t tallest = 0, tallestHeight = 0, rightmostEdge = INT16_MIN;
    Handle rightmost = 0, previous = 0;
    for (Handle h = start; h; h = FormObjectOf(h)->next) {
        if (FormObjectOf(h)->type != kActiveObjectType) continue;
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        if (a->kind != kScrollableAreaKind) continue;
        int16_t lineHeight = AreaLineHeight(a);
        // Looked up again because the font calls may move the record.
        a = FormObjectAs<ActiveObjectRecord>(h);
        // The height goes with the tallest row, not the greatest height: rows of 12, 15 and 15 in
        // areas 100, 80 and 120 high give row 15 and height 80, as the first of equals wins.
        if (lineHeight > tallest) {
            tallest = lineHeight;
            tallestHeight = int16_t(a->header.rect.bottom - a->header.rect.top);
        }
        if (a->header.rect.right > rightmostEdge) {
            rightmostEdge = a->header.rect.right;
            rightmost = h;
        }
        a->groupHead = 0;
        a->groupLink = previous;
        previous = h;
    }
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    if (!rightmost) return;
    if (rightmost != s->recordLast) {
        Handle before = 0;
        for (Handle h = s->recordFirst; h && h != rightmost; h = FormObjectOf(h)->next) before = h;
        // Not 0 here, as the rightmost area is not the last object; the chain and group starts may
        // therefore move on to it.
        Handle after = FormObjectOf(rightmost)->next;
        if (before) FormObjectOf(before)->next = after;
        if (s->recordFirst == rightmost) {
            s->recordFirst = after;
            // The page keeps its own copy of the first object, which must change together with
            // recordFirst.
            FormObjectAs<FormRecord>(s->form)->pages[s->pageIndex].first = after;
        }
        if (s->groupRecord == rightmost) s->groupRecord = after;
        FormObjectOf(s->recordLast)->next = rightmost;
        FormObjectOf(rightmost)->next = 0;
        s->recordLast = rightmost;
    }
    // Each area links to the area before it in the chain; other variables
    // keep their links (a drop-down list's is a handle it owns).
    Handle link = 0;
    // A second pass, since the move changed the order. Areas A, B, C with B rightmost now stand as
    // A, C, B, so C links to A and B to C.
    for (Handle h = s->groupRecord; h; h = FormObjectOf(h)->next) {
        if (FormObjectOf(h)->type != kActiveObjectType) continue;
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        if (a->kind != kScrollableAreaKind) continue;
        a->groupLink = link;
        if (tallestHeight > 0) {
            a->rowHeight = tallest;
            a->header.rect.bottom = int16_t(a->header.rect.top + tallestHeight);
        }
        link = h;
    }
    // Set last, after the first pass cleared every area's flag, so that the group has one head.
    FormObjectAs<ActiveObjectRecord>(rightmost)->groupHead = 1;
}

int32_t ReadLayoutChunk(ChunkReader* reader) {
    return ReadFormGroup(reader, true);
}

Handle ReadChunkedFormRecord(Handle resource, uint8_t* sizeObjectName) {
    return ReadChunkedFormRecordNoting(resource, sizeObjectName, nullptr);
}

Handle ReadChunkedFormRecordNoting(Handle resource, uint8_t* sizeObjectName, std::vector<int16_t>* methodIds) {
    // Emptied first, so that the name is valid on every failing return.
    sizeObjectName[0] = 0;
    FormChunkReaderState s = {};
    ObjectStorage storage;
    s.objectStorage = storage.bytes;
    s.methodIds = methodIds;
    s.recordMode = true;
    s.font = FontAttributes{0, 0, 0, 0, -1, 0};
    InitFormProperties(&s.properties);
    // The outer read's state is put back once the stream is done. No return may come between the
    // two, or the global would point at a dead local.
    FormChunkReaderState* saved = gLayouts.reading;
    gLayouts.reading = &s;
    // This error stands when no stream can be opened.
    int32_t status = -36;
    // The reader takes its bytes in place, with no handle looked up per
    // field: the handle is locked so that it stays where it is while the
    // read stores method resources.
    HandleLock lock(resource);
    const int32_t size = resource ? TbxGetHandleSize(resource) : 0;
    const uint8_t* bytes = size > 0 ? reinterpret_cast<const uint8_t*>(lock.Address()) : nullptr;
    if (ChunkStream* stream = OpenMemoryStream(bytes, bytes ? size : 0)) {
        status = ReadChunkFile(stream, FormRecordHandlers());
        OSErr closed = CloseStream(stream);
        // A failing close counts only after a read that went well; otherwise the read's own error
        // is kept.
        if (status == 0 || status == kChunkEnd) status = closed;
    }
    gLayouts.reading = saved;
    // A last page without its closing chunk (refused below) still owns what
    // was read of it, which goes with the form.
    if (s.recordFirst) FormObjectAs<FormRecord>(s.form)->pages[s.pageIndex].last = s.recordLast;
    // A filter read for an object that never followed has no other owner.
    if (s.pendingEntryFilter) TbxDisposeHandle(s.pendingEntryFilter);
    // Counted as a good end, but the page check below still applies to it.
    if (status == -2) status = 0;
    // Every page the form declares ends with its own chunk: a stream that
    // stops before the last one lost objects (a damaged length ends a group
    // early), and half a form is never shown as the whole (the layout
    // reader refuses it alike).
    if (status == 0 && s.form && s.pageIndex <= FormObjectAs<FormRecord>(s.form)->lastPage) status = kChunkMalformed;
    gUtil.LastToolboxError = int16_t(status);
    // A stream that read well but declared no form also gives 0, with LastToolboxError at 0.
    if (status != 0 || !s.form) {
        if (s.form) DisposeFormObject(s.form);
        return 0;
    }
    auto* f = FormObjectAs<FormRecord>(s.form);
    const FormProperties& p = s.properties;
    // The form's own link leads to the objects of page 1, not page 0; a form with page 0 alone has
    // none.
    f->header.next = f->lastPage >= 1 ? f->pages[1].first : 0;
    f->sizing = p.sizing;
    f->fixedWidth = p.fixedWidth;
    f->fixedHeight = p.fixedHeight;
    f->lookProc = reinterpret_cast<void*>(p.look > 0 ? GetLookProc(int16_t(p.look)) : nullptr);
    f->inheritedTable = p.inheritedTable;
    // This name is cut to 29 characters, the others here to 31.
    CopyName(f->inheritedName, p.inheritedName, 29);
    CopyName(f->header.name, p.name, 31);
    f->minWidth = p.minWidth;
    f->minHeight = p.minHeight;
    f->maxWidth = p.maxWidth;
    f->maxHeight = p.maxHeight;
    f->width = p.width;
    f->height = p.height;
    CopyName(sizeObjectName, p.sizeObject, 31);
    return s.form;
}

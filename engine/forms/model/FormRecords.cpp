/*
 * Builds the relocatable records a form is made of and keeps them linked into pages. Each
 * constructor goes through one template that allocates a cleared block and stamps its type, and
 * returns 0 when memory runs out. A new form has no pages, so SetFormLastPage has to make room
 * before AppendFormObject will accept an object. Page 0 holds objects shared with the other pages:
 * GetPageObjectList links its chain in front of one page at a time by rewriting a next field, and
 * the searches stop at each page's last object so that this link does not mislead them.
 */
#include "engine/forms/model/Forms.h"

#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

FormsState gForms;

void ResetFormsState() { gForms = FormsState{}; }

// Meant for use after a failed allocation: when the toolbox reports noErr, memFullErr is returned
// instead, so the caller cannot mistake the failure for success.
OSErr FormAllocationError() {
    OSErr error = TbxMemError();
    return error != noErr ? error : OSErr(memFullErr);
}

namespace {

// The size may differ from sizeof(T) for records with a variable tail. The block starts cleared,
// so callers set just the fields whose starting value is not zero.
template <typename T> Handle NewRecord(uint8_t type, int32_t size = int32_t(sizeof(T))) {
    Handle h = TbxNewHandleClear(size);
    if (!h) return 0;
    FormObjectAs<T>(h)->header.type = type;
    return h;
}

Handle NewShape(uint8_t type) { return NewRecord<ShapeObjectRecord>(type); }

Handle NewText(uint8_t type) {
    Handle h = NewRecord<TextObjectRecord>(type);
    if (h) FormObjectAs<TextObjectRecord>(h)->opaque = 1;
    return h;
}

// Every page's first and last object, 0 to the last page.
FormPageEntry* Pages(Handle form) { return FormObjectAs<FormRecord>(form)->pages; }

} // namespace

FormObjectRecord* FormObjectOfOther(Handle object) {
    return object ? TbxDerefAs<FormObjectRecord>(object) : nullptr;
}

Handle NewFormRecord() {
    Handle h = NewRecord<FormRecord>(kFormRecordType, kFormRecordBaseSize);
    if (!h) return 0;
    FormRecord* form = FormObjectAs<FormRecord>(h);
    // With lastPage at -1 every page number fails the range checks below, so the form counts as
    // having no pages, not even page 0.
    form->lastPage = -1;
    // Every form event but 11, 12, 14, 15, 17 and 24.
    form->eventMask = int32_t(~((1u << 11) | (1u << 12) | (1u << 14) | (1u << 15) | (1u << 17) | (1u << 24)));
    form->maxWidth = form->maxHeight = 32767;
    form->width = form->height = -1;
    return h;
}

namespace {

// Made at the size the display format asks: no block of the whole record
// to give back at once.
Handle NewFieldOfFormat(uint8_t formatLength) {
    Handle h = NewRecord<FieldObjectRecord>(kFieldObjectType, FieldRecordSize(formatLength));
    if (!h) return 0;
    FormObjectAs<FieldObjectRecord>(h)->optionLong = -2;
    return h;
}

Handle NewActiveOfSize(int32_t size) {
    Handle h = NewRecord<ActiveObjectRecord>(kActiveObjectType, size);
    if (!h) return 0;
    ActiveObjectRecord* r = FormObjectAs<ActiveObjectRecord>(h);
    r->long1 = -1;
    r->optionLong = -2;
    return h;
}

} // namespace

Handle NewFieldObjectRecord() { return NewFieldOfFormat(0); }

Handle NewShapeObjectRecord() { return NewShape(kRectObjectType); }
Handle NewRoundRectObjectRecord() { return NewShape(kRoundRectObjectType); }
Handle NewOvalObjectRecord() { return NewShape(kOvalObjectType); }
Handle NewLineObjectRecord() { return NewShape(kLineObjectType); }
Handle NewTextObjectRecord() { return NewText(kTextObjectType); }
Handle NewFramedTextObjectRecord() { return NewText(kFramedTextObjectType); }

Handle NewActiveObjectRecord() { return NewActiveOfSize(int32_t(sizeof(ActiveObjectRecord))); }

Handle NewPictureObjectRecord() { return NewRecord<PictureObjectRecord>(kPictureObjectType); }
Handle NewSubformObjectRecord() { return NewRecord<SubformObjectRecord>(kSubformObjectType); }
Handle NewGroupObjectRecord() { return NewRecord<GroupObjectRecord>(kGroupObjectType); }
Handle NewGridObjectRecord() { return NewRecord<GridObjectRecord>(kGridObjectType); }

// A type not listed gives 0, the same result as a failed allocation, so a caller cannot tell the
// two apart from the handle alone.
Handle NewFormObjectOfType(uint8_t type) {
    switch (type) {
    case kFieldObjectType: return NewFieldObjectRecord();
    case kRectObjectType: return NewShapeObjectRecord();
    case kRoundRectObjectType: return NewRoundRectObjectRecord();
    case kOvalObjectType: return NewOvalObjectRecord();
    case kTextObjectType: return NewTextObjectRecord();
    case kLineObjectType: return NewLineObjectRecord();
    case kActiveObjectType: return NewActiveObjectRecord();
    case kPictureObjectType: return NewPictureObjectRecord();
    case kSubformObjectType: return NewSubformObjectRecord();
    case kGroupObjectType: return NewGroupObjectRecord();
    case kGridObjectType: return NewGridObjectRecord();
    case kFramedTextObjectType: return NewFramedTextObjectRecord();
    default: return 0;
    }
}

// The text length changes the block size for fields and active objects; for other types it is
// ignored and the fixed-size record is made.
Handle NewFormObjectOfType(uint8_t type, uint8_t textLength) {
    switch (type) {
    case kFieldObjectType: return NewFieldOfFormat(textLength);
    case kActiveObjectType: return NewActiveOfSize(ActiveRecordSize(textLength));
    default: return NewFormObjectOfType(type);
    }
}

// Going from -1 to 2 clears entries 0, 1 and 2; going from 3 to 1 clears nothing and just cuts the
// block. Objects on pages cut off are not disposed here.
bool SetFormLastPage(Handle form, int16_t lastPage) {
    if (lastPage < 0) return false;
    int16_t old = FormObjectAs<FormRecord>(form)->lastPage;
    // The block is resized before lastPage changes, so after a failure the form still describes
    // the pages it had. Resizing can move the block, which is why the form is dereferenced again
    // afterwards.
    TbxSetHandleSize(form, FormRecordSize(lastPage));
    if (TbxMemError() != noErr) return false;
    // The 32-bit counter lets the loop end even when lastPage is 32767, where a 16-bit one could
    // not go past the limit.
    for (int32_t p = std::max<int32_t>(old + 1, 0); p <= lastPage; ++p)
        Pages(form)[p] = FormPageEntry{0, 0};
    FormObjectAs<FormRecord>(form)->lastPage = lastPage;
    return true;
}

// The object's own next is left alone, so it should arrive as 0, as it does in a new record. A
// page out of range leaves the form and the object unchanged.
void AppendFormObject(Handle form, int16_t page, Handle object) {
    FormRecord* f = FormObjectAs<FormRecord>(form);
    if (page < 0 || page > f->lastPage) return;
    FormPageEntry& entry = f->pages[page];
    if (entry.last) FormObjectOf(entry.last)->next = object;
    else entry.first = object;
    entry.last = object;
    // The form record's own next follows the first object of page 1, so a walk starting at the
    // form record continues into that page.
    if (page == 1) f->header.next = f->pages[1].first;
    NoteFormObjectsChanged();
}

// Returns page 0's objects followed by those of the page. With A, B on page 0 and C on page 2,
// asking for page 2 sets B's next to C and returns A; asking for page 0 sets it back to 0. The
// link lives in the objects themselves, so a later call for another page changes a list obtained
// earlier. A handle that is not a form is taken as a chain and returned as it is.
Handle GetPageObjectList(Handle formOrChain, int16_t page) {
    FormObjectRecord* record = FormObjectOf(formOrChain);
    if (!record || record->type != kFormRecordType) return formOrChain;
    FormRecord* form = FormObjectAs<FormRecord>(formOrChain);
    if (page < 0 || page > form->lastPage) return 0;
    FormPageEntry* pages = form->pages;
    if (page == 0) {
        if (pages[0].last) FormObjectOf(pages[0].last)->next = 0;
        return pages[0].first;
    }
    if (!pages[0].first) return pages[page].first;
    FormObjectOf(pages[0].last)->next = pages[page].first;
    return pages[0].first;
}

namespace {

// Calls visit on every object of a chain, or of every page 0 to last of a
// form; stops at the first object visit accepts.
template <typename Match> Handle FindInChainOrForm(Handle chainOrForm, Match match) {
    FormObjectRecord* record = FormObjectOf(chainOrForm);
    if (!record) return 0;
    // The stop handle ends the walk at a page's own last object. Without it, a page joined behind
    // page 0 would be visited as part of page 0 too.
    auto inChain = [&](Handle first, Handle stop) -> Handle {
        for (Handle h = first; h; h = FormObjectOf(h)->next) {
            if (match(FormObjectOf(h))) return h;
            if (h == stop) break;
        }
        return 0;
    };
    if (record->type != kFormRecordType) return inChain(chainOrForm, 0);
    FormRecord* form = FormObjectAs<FormRecord>(chainOrForm);
    for (int32_t p = 0; p <= form->lastPage; ++p)
        if (Handle found = inChain(form->pages[p].first, form->pages[p].last)) return found;
    return 0;
}

} // namespace

// Names are Pascal strings, a length byte and then the characters. Lengths and bytes must match
// exactly, and in a form the lowest page with a match wins.
Handle FindFormObjectByName(Handle chainOrForm, const uint8_t* name) {
    return FindInChainOrForm(chainOrForm, [&](const FormObjectRecord* r) {
        return r->name[0] == name[0] && std::memcmp(r->name + 1, name + 1, name[0]) == 0;
    });
}

Handle FindVariableObjectByName(Handle chainOrForm, const uint8_t* name) {
    return FindInChainOrForm(chainOrForm, [&](const FormObjectRecord* r) {
        return r->type == kActiveObjectType &&
               CompareVariableNames(reinterpret_cast<const ActiveObjectRecord*>(r)->variableName, name) == 0;
    });
}

// Both results start at 1, so an empty chain gives 1 by 1 rather than 0. A line's left or top may
// be its far end: one running from left 200 to right 50 counts as reaching 200.
void GetObjectListExtent(Handle chain, int16_t* right, int16_t* bottom) {
    int16_t r = 1, b = 1;
    for (Handle h = chain; h;) {
        const FormObjectRecord* o = FormObjectOf(h);
        const bool line = o->type == kLineObjectType;
        r = std::max({r, o->rect.right, line ? o->rect.left : r});
        b = std::max({b, o->rect.bottom, line ? o->rect.top : b});
        h = o->next;
    }
    *right = r;
    *bottom = b;
}

int16_t GetObjectListRight(Handle chain) {
    int16_t right, bottom;
    GetObjectListExtent(chain, &right, &bottom);
    return right;
}

int16_t GetObjectListBottom(Handle chain) {
    int16_t right, bottom;
    GetObjectListExtent(chain, &right, &bottom);
    return bottom;
}

void GetFormObjectRect(Handle object, Rect* out) { *out = FormObjectOf(object)->rect; }

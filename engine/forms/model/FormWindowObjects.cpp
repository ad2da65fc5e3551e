// The objects of a form in use seen through its window: invalidating them,
// moving a designated set, redrawing a part of the window offscreen, and the
// list and detail forms that subform areas name.
#include "engine/forms/model/Forms.h"

#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/RecordListState.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// A hidden object is parked this far to the right of its place.
constexpr int16_t kParkingOffset = 10000;

// Such a process gets no window invalidation from the functions below.
bool ServesWeb() {
    const ProcessRecord* p = CurrentProcessRecord();
    return p && p->webRequest.IsWebProcess;
}

// Where the object shows: a hidden object's parked rectangle brought back.
Rect ShownBounds(Handle object) {
    const FormObjectRecord* r = FormObjectOf(object);
    Rect bounds = r->rect;
    // A hidden object is stored with left and right 10000 lower than where it belongs: a stored
    // left of -9900 stands for 100. Top and bottom are not changed.
    if (r->hidden) {
        bounds.left = int16_t(bounds.left + kParkingOffset);
        bounds.right = int16_t(bounds.right + kParkingOffset);
    }
    return bounds;
}

// With place set, rect is the new rectangle itself. Otherwise its left and top are a shift, and
// its right and bottom are amounts by which the object grows.
struct SelectionMove {
    const FormState* state;
    Rect rect;
    bool place;
};

void MoveSelectedObject(Handle object, bool onCurrentPage, void* data) {
    const auto* work = static_cast<const SelectionMove*>(data);
    const bool shown = onCurrentPage && work->state->window;
    // Invalidated once here at the old place and again at the end at the new one; leaving out
    // either would keep stale pixels or fail to show the moved object.
    if (shown) InvalidateFormObjects(work->state, object);
    FormObjectRecord* r = FormObjectOf(object);
    Rect next;
    if (work->place) {
        next = work->rect;
    } else {
        next = ShownBounds(object);
        // The far edges take both the shift and the growth. An object from left 10 to right 110,
        // shifted by 5 and widened by 30, ends up from 15 to 145.
        next.left = int16_t(next.left + work->rect.left);
        next.top = int16_t(next.top + work->rect.top);
        next.right = int16_t(next.right + work->rect.left + work->rect.right);
        next.bottom = int16_t(next.bottom + work->rect.top + work->rect.bottom);
    }
    // The new rectangle was worked out in shown coordinates, so a hidden object has to be parked
    // again or it would be stored as if it were visible.
    if (r->hidden) {
        next.left = int16_t(next.left - kParkingOffset);
        next.right = int16_t(next.right - kParkingOffset);
    }
    r->rect = next;
    NoteFormObjectsChanged();
    if (shown) InvalidateFormObjects(work->state, object);
}

} // namespace

void InvalidateFormObjects(const FormState* state, Handle object) {
    if (!state || !state->window || !object || ServesWeb()) return;
    Rect r = ShownBounds(object);
    // Form coordinates become window coordinates by taking off the scroll: an object at top 250
    // with a vertical offset of 200 is invalidated at 50.
    TbxOffsetRect(&r, int16_t(-state->horizontalOffset), int16_t(-state->verticalOffset));
    InvalidateWindowRect(state->window, &r);
}

void InvalidateSelectedFormObjects(const FormState* state, const FormObjectSelection& selection, const Rect* rect,
                                   bool place) {
    if (!state || !rect) return;
    SelectionMove work{state, *rect, place};
    // The page passed on is at least 1, and it is 1 when the state has no window.
    const int16_t page = state->window ? std::max<int16_t>(state->currentPage, 1) : 1;
    VisitFormObjects(state->pageContainer, page, selection, MoveSelectedObject, &work);
    // A list form has its whole window invalidated as well, beyond the rectangles of the moved
    // objects.
    if (state->listForm && state->window && !ServesWeb()) InvalidateWindowRect(state->window, &state->window->portRect);
}

// Drops the state's own list cache when it is a list form that has one, and otherwise the shared
// user list cache. The slot is zeroed at the end, so a second call does not dispose of the same
// handle again.
void DropListLineValues(FormState* state) {
    Handle* slot = state && state->listForm && state->listLineCache ? &state->listLineCache
                                                                    : &gRecordLists.userListCache;
    if (!*slot) return;
    if (CurrentProcessRecord()) {
        RecordListState* lists = CurrentRecordListState();
        // The process's current cache is cleared first if it is this one, since it would otherwise
        // keep a handle to a disposed block.
        if (lists->CurrentCache == *slot) lists->CurrentCache = 0;
    }
    DisposeLineValueCaches(*slot);
    *slot = 0;
}

void DrawAreaOffscreen(const Rect* rect) {
    auto* state = static_cast<FormState*>(CurrentFormContext);
    ProcessRecord* process = CurrentProcessRecord();
    if (!rect || !state || !state->window || !process) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(state->window);
    // Both rectangles are narrowed to the area for the length of the drawing. Each way out below
    // this point has to put them back along with the port, or later drawing would stay confined to
    // this area.
    const Rect savedArea = state->formArea, savedDrawing = process->drawingRect;
    state->formArea = *rect;
    process->drawingRect = *rect;
    BeginPortOffscreenDrawing(rect);
    // Without a world of its own the area is left as it is.
    const bool buffered = GetOffscreenWorld() != nullptr;
    if (buffered) {
        Handle chain = state->pageObjects;
        // When the state holds no page list, one is joined from the container for this drawing.
        // The later call for page 0 cuts the link again, so page 0's chain ends at its own last
        // object.
        const bool joined = !chain && state->pageContainer;
        if (joined) chain = GetPageObjectList(state->pageContainer, std::max<int16_t>(state->currentPage, 1));
        DrawFormObjectsClipped(state->tableDefinition, state->record, chain, true, false, state, false);
        if (joined) GetPageObjectList(state->pageContainer, 0);
        EndOffscreenDrawing();
    } else {
        // The offscreen start must be matched in this case too, though nothing was drawn.
        EndPortOffscreenDrawing();
    }
    state->formArea = savedArea;
    process->drawingRect = savedDrawing;
    TbxSetPort(saved);
}

namespace {

// The position of the last form of the list with the name, 0 none (or an
// empty name).
int16_t LastFormNamed(Handle list, const uint8_t* name) {
    // The wanted name is cut to 31 characters, and so are the stored ones below, so longer names
    // that agree up to there compare as equal.
    uint8_t wanted[32];
    wanted[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(wanted + 1, name + 1, wanted[0]);
    if (!list || wanted[0] == 0) return 0;
    int16_t found = 0;
    // The loop runs on after a match, so with equal names at positions 2 and 5 the result is 5.
    for (int16_t entry = 1, count = FormListCount(list); entry <= count; ++entry) {
        uint8_t stored[33] = {};
        FormListEntryName(list, entry, stored);
        stored[0] = std::min<uint8_t>(stored[0], 31);
        if (CompareVariableNames(stored, wanted) == 0) found = entry;
    }
    return found;
}

} // namespace

// Walks the chain for subform areas and sets their tables' current output and input forms from the
// form names they hold. When several areas lead to the same table, the last one whose name is
// found decides.
void ResolveTableReferenceObjects(const int16_t* tableList, int16_t tableCount, Handle chain) {
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (FormObjectOf(h)->type != kSubformObjectType) continue;
        const auto* area = FormObjectAs<SubformObjectRecord>(h);
        int16_t table = 0;
        // A negative reference is the table number itself, so -7 means table 7. A positive one is
        // a position from 1 in the table list, so 2 takes tableList[1]. Zero or a position past
        // the count leaves 0, and the area is skipped.
        if (area->tableReference < 0) table = int16_t(-area->tableReference);
        else if (area->tableReference > 0 && tableList && area->tableReference <= tableCount)
            table = tableList[area->tableReference - 1];
        TableContext* context = table > 0 ? GetTableContext(table) : nullptr;
        if (!context) continue;
        Handle list = TableFormList(GetTableDefinition(table));
        uint8_t listName[32], detailName[32];
        // The names are copied out so that the lookups do not read through a pointer into the
        // object's movable block.
        std::memcpy(listName, area->listFormName, 32);
        std::memcpy(detailName, area->detailFormName, 32);
        // A name that is empty or not in the list leaves the context's form number as it was; the
        // two names are settled separately.
        if (int16_t found = LastFormNamed(list, listName)) context->outputFormNumber = found;
        if (int16_t found = LastFormNamed(list, detailName)) context->inputFormNumber = found;
    }
}

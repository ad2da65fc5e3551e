// The layout: pages of object lists, their list operations, iteration,
// entry order, unique names and the form's size.
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/looks/Looks.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps a form's objects in doubly linked lists, one per page, and does the editing, counting,
// naming, measuring and sorting on them. The list of the current page lives in the layout's own
// first and last; its slot in the page table is a copy that goes stale until StoreCurrentPage
// writes it back, so code that reads the table directly stores first. The link classes walk such a
// list and can flatten groups on the way. The picture of an inherited form is loaded on request,
// cached in the layout and then counted in page extents. The last part looks up choice lists by id
// or name in one packed table.
FormLayoutState gLayouts;

void ResetFormLayoutState() {
    gLayouts = FormLayoutState{};
}

// Clears the whole record first, so a field not set below is zero. A zero width matters:
// ComputeSize then measures the objects instead of using a fixed size.
void InitFormProperties(FormProperties* p) {
    std::memset(p, 0, sizeof *p);
    p->flags = kDefaultFormFlags;
    p->maxWidth = 0x7FFF;
    p->maxHeight = 0x7FFF;
    p->fixedWidth = 1;
    p->fixedHeight = 1;
}

namespace {

void DestroyList(FormObject* first) {
    while (first) {
        // The link is read before the delete, because the object's memory is gone afterwards.
        FormObject* next = first->next;
        delete first;
        first = next;
    }
}

bool NamesEqual(const uint8_t* a, const uint8_t* b) {
    return CompareVariableNames(a, b) == 0;
}

} // namespace

// Takes the objects along with the table, so a first or last that still points into one of its
// pages dangles after this call.
void FreePageTable(PageTable* table) {
    if (!table) return;
    for (FormPage& page : table->pages) DestroyList(page.first);
    delete table;
}

// --- Layout ---

FormLayout::FormLayout() {
    InitFormProperties(&properties);
}

FormLayout::~FormLayout() {
    // The list ends may have moved since the page was last stored. Without this the table would
    // free the list from an outdated head.
    StoreCurrentPage();
    if (pages) {
        FreePageTable(pages);
    } else {
        DestroyList(first);
    }
    pages = nullptr;
    first = last = nullptr;
    // The layout owns the picture that GetInheritedFormPicture cached. The form reference belongs
    // to the caller and is left alone.
    if (inheritedPicture) TbxDisposeHandle(inheritedPicture);
}

// This and SetFormReference each pass the table on to the reference, so the two may be called in
// either order. A null table here also clears the reference's table, while SetFormReference passes
// on only a table that is set.
void FormLayout::SetContext(Handle tableDefinition) {
    table = tableDefinition;
    if (reference) reference->table = tableDefinition;
}

void FormLayout::SetFormReference(FormReference* r) {
    reference = r;
    if (r && table) r->table = table;
}

// Deletes the objects the layout had. Slot 0 exists beside the numbered pages, so a lastPage of 1
// makes two slots, 0 and 1, and page 0 is current afterwards.
void FormLayout::MakePages(int32_t lastPage) {
    ClearPages();
    pages = new PageTable;
    pages->lastPage = lastPage;
    pages->pages.assign(size_t(lastPage) + 1, FormPage{nullptr, nullptr});
}

// Page -1 stands for the layout's own list, with or without a page table. The current page is
// answered from that list too, so callers see its latest state without storing it first. A page
// out of range gives null, which reads as an empty list.
FormObject* FormLayout::GetFormPage(int16_t page) const {
    if (page == -1 || (pages && page == currentPage)) return first;
    if (!pages || page < 0 || page > pages->lastPage) return nullptr;
    return pages->pages[size_t(page)].first;
}

void FormLayout::StoreCurrentPage() {
    if (pages && currentPage >= 0 && currentPage <= pages->lastPage)
        pages->pages[size_t(currentPage)] = FormPage{first, last};
}

// An invalid number leaves the current page as it was. The old page must be stored before first
// and last are overwritten, or changes to its list ends would be lost.
void FormLayout::SetCurrentPage(int16_t page) {
    if (!pages || page < 0 || page > pages->lastPage) return;
    StoreCurrentPage();
    currentPage = page;
    first = pages->pages[size_t(page)].first;
    last = pages->pages[size_t(page)].last;
}

void FormLayout::ClearPages() {
    StoreCurrentPage();
    if (pages) FreePageTable(pages);
    else DestroyList(first);
    pages = nullptr;
    first = last = nullptr;
    currentPage = 0;
}

// Links a run that is already chained from runFirst to runLast behind "after". Null puts it at the
// front and the pointer value -1 at the end. Inserting X, Y after A into A, B gives A, X, Y, B.
void FormLayout::InsertObjects(FormObject* runFirst, FormObject* runLast, FormObject* after) {
    if (!runFirst) return;
    if (after == reinterpret_cast<FormObject*>(-1)) after = last;
    // Taken before any link changes, since after->next is overwritten a few lines below.
    FormObject* following = after ? after->next : first;
    runFirst->previous = after;
    runLast->next = following;
    if (after) after->next = runFirst;
    else first = runFirst;
    if (following) following->previous = runLast;
    else last = runLast;
    // The walk has to stop at runLast by comparison, because its next link now leads on into the
    // old list. The objects become top-level ones, so their group is cleared; a layout they
    // already have is kept.
    for (FormObject* o = runFirst; o; o = o == runLast ? nullptr : o->next) {
        o->group = nullptr;
        if (!o->layout) o->layout = this;
    }
    StoreCurrentPage();
}

void FormLayout::InsertObject(FormObject* object, FormObject* after) {
    InsertObjects(object, object, after);
}

// Only unlinks; the object stays alive and belongs to the caller. The tests against first and last
// keep an object without neighbours that is not in this list from changing the list ends.
void FormLayout::RemoveObject(FormObject* object) {
    if (object->previous) object->previous->next = object->next;
    else if (first == object) first = object->next;
    if (object->next) object->next->previous = object->previous;
    else if (last == object) last = object->previous;
    object->next = object->previous = nullptr;
    StoreCurrentPage();
}

// Searches the top level of the current page only: members of groups and objects on other pages
// are not found.
FormObject* FormLayout::FindObject(const uint8_t* wanted) const {
    for (FormObject* o = first; o; o = o->next)
        if (ComparePStringsWildcard(o->name, wanted) == 0) return o;
    return nullptr;
}

namespace {

int32_t CountList(FormObject* first, bool markedOnly) {
    int32_t n = 0;
    // The link enters groups, so a group counts as well as its members: one with three plain
    // members adds 4. The mark is tested per element here, not by the link.
    for (FormElementLink link(first, false, true); link.Current(); link.Next())
        if (!markedOnly || link.Current()->mark) ++n;
    return n;
}

} // namespace

int32_t FormLayout::CountObjects(int16_t page) const {
    return CountList(GetFormPage(page), false);
}

int32_t FormLayout::CountAllObjects() const {
    if (!pages) return CountList(first, false);
    int32_t n = 0;
    // Needs no store beforehand, because CountObjects goes through GetFormPage, which uses the
    // live list for the current page.
    for (int16_t p = 0; p <= pages->lastPage; ++p) n += CountObjects(p);
    return n;
}

// Unlike CountList it stays on the top level, so a marked group counts once whatever its members'
// marks are.
int32_t FormLayout::CountMarkedObjects() const {
    int32_t n = 0;
    for (FormObject* o = first; o; o = o->next)
        if (o->mark) ++n;
    return n;
}

// Gives the object a name that no other object in this layout, or in otherList when one is passed,
// already has. The proposal loses its control characters and is cut to 31 characters; if it is
// free then, it is used as it is.
void FormLayout::MakeUniqueName(const uint8_t* proposed, FormObject* object, FormObject* otherList) {
    uint8_t candidate[64] = {};
    for (int i = 1; i <= proposed[0] && candidate[0] < 31; ++i)
        if (proposed[i] >= 32 && proposed[i] != 127) candidate[++candidate[0]] = proposed[i];
    auto taken = [&](const uint8_t* text) {
        auto inList = [&](FormObject* list) {
            // The object itself is skipped, so it can keep the name it already has.
            for (FormElementLink link(list, false, true); link.Current(); link.Next())
                if (link.Current() != object && NamesEqual(link.Current()->name, text)) return true;
            return false;
        };
        if (pages) {
            // The loop below reads the page table directly, so the current page's slot must be up
            // to date.
            StoreCurrentPage();
            for (const FormPage& page : pages->pages)
                if (inList(page.first)) return true;
        } else if (inList(first)) {
            return true;
        }
        return otherList && inList(otherList);
    };
    int32_t counter = 0;
    // Each round replaces the trailing digits with the next counter value, starting from 1. If
    // "Button7" is taken the next try is "Button1", then "Button2".
    while (taken(candidate)) {
        int stem = candidate[0];
        while (stem > 0 && candidate[stem] >= '0' && candidate[stem] <= '9') --stem;
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%d", ++counter);
        // Shortens the stem so that stem and number fit into 31 characters: with counter 10, a
        // stem of 31 letters keeps 29.
        stem = std::min(stem, 31 - n);
        std::memcpy(candidate + 1 + stem, digits, size_t(n));
        candidate[0] = uint8_t(stem + n);
    }
    object->SetName(candidate);
}

void FormLayout::GetPageExtent(int16_t page, int16_t* right, int16_t* bottom) {
    *right = *bottom = 0;
    // Both edges of each pair are compared, so an object whose left and right or top and bottom
    // are swapped is still measured in full. Negative coordinates never bring the result below 0.
    for (FormObject* o = GetFormPage(page); o; o = o->next) {
        *right = std::max({*right, o->bounds.left, o->bounds.right});
        *bottom = std::max({*bottom, o->bounds.top, o->bounds.bottom});
    }
    Rect frame;
    // Counts only if the inherited picture was loaded before; this call does not load it.
    if (GetInheritedFormFrame(&frame)) {
        *right = std::max(*right, frame.right);
        *bottom = std::max(*bottom, frame.bottom);
    }
}

// Picks one of three rules: the edges of a named object, a fixed size when p.width is positive, or
// the largest extent of the pages. In the first and last case the stored width and height are
// margins whose sign is dropped.
void FormLayout::ComputeSize() {
    StoreCurrentPage();
    const FormProperties& p = properties;
    if (p.sizeObject[0] != 0) {
        width = height = 0;
        // Stops at the first page that yields a size. With a named object ending at 200, 100 and
        // stored values of -20 and 10, the form becomes 220 by 110.
        for (int16_t page = 0; pages && page <= pages->lastPage && width == 0 && height == 0; ++page) {
            for (FormObject* o = GetFormPage(page); o; o = o->next) {
                if (ComparePStringsWildcard(o->name, p.sizeObject) != 0) continue;
                width = std::max(o->bounds.left, o->bounds.right);
                height = std::max(o->bounds.top, o->bounds.bottom);
                break;
            }
        }
        width = int16_t(width + std::abs(p.width));
        height = int16_t(height + std::abs(p.height));
    } else if (p.width > 0) {
        width = p.width;
        height = int16_t(std::abs(p.height));
    } else {
        width = height = 0;
        for (int16_t page = 0; pages && page <= pages->lastPage; ++page) {
            int16_t r, b;
            GetPageExtent(page, &r, &b);
            width = std::max(width, r);
            height = std::max(height, b);
        }
        width = int16_t(width + std::abs(p.width));
        height = int16_t(height + std::abs(p.height));
    }
}

bool FormLayout::GetInheritedFormFrame(Rect* out) {
    *out = Rect{0, 0, 0, 0};
    if (!inheritedPicture) return false;
    TbxGetPictureFrame(inheritedPicture, out);
    return true;
}

// Loads the picture once and keeps it; a failed load returns 0 and is tried again on the next
// call. The visited list ends circular inheritance: if form 10 inherits 20 and 20 inherits 10, the
// list starts as 10, 20, and a nested call given that list finds 10 in it and returns 0.
Handle FormLayout::GetInheritedFormPicture(std::vector<int16_t>* visited) {
    if (inheritedPicture) return inheritedPicture;
    if (properties.inheritedTable < 1) return 0;
    Handle definition = GetTableDefinition(properties.inheritedTable);
    if (!definition) return 0;
    uint8_t wanted[32];
    std::memcpy(wanted, properties.inheritedName, 30);
    // Only 30 bytes were copied, the length and 29 characters, so a larger length would reach past
    // what was copied.
    wanted[0] = std::min<uint8_t>(wanted[0], 29);
    int16_t index = FindFormIndexByName(definition, wanted);
    if (index == 0) return 0;
    int16_t inheritedId = FormListEntryId(TableFormList(definition), index);
    int16_t ownId = reference ? reference->formId : 0;
    std::vector<int16_t> own;
    if (!visited) {
        // On the outermost call there is no list yet, so a form naming itself is caught here.
        if (inheritedId == ownId) return 0;
        own = {ownId, inheritedId};
        visited = &own;
    } else {
        if (std::find(visited->begin(), visited->end(), inheritedId) != visited->end()) return 0;
        visited->push_back(inheritedId);
    }
    inheritedPicture = LoadFormLayout(definition, index, false, visited);
    return inheritedPicture;
}

// Keeps number, stored property and procedure in step. StoreForm writes lookNumber back into the
// properties, so setting the property alone would be undone on saving.
void FormLayout::SetLook(int16_t look) {
    lookNumber = look;
    properties.look = look;
    lookProc = look ? GetLookProc(look) : nullptr;
}

// Finds the form's entry by id in its table's list, whose indexes start at 1, and copies the name
// both to out and, cut to 31 characters, to the properties. On failure out is empty and the
// properties keep their old name.
bool FormLayout::TakeFormName(uint8_t* out) {
    out[0] = 0;
    if (!reference || !reference->table) return false;
    Handle list = TableFormList(reference->table);
    for (int16_t i = 1; list && i <= FormListCount(list); ++i) {
        if (FormListEntryId(list, i) != reference->formId) continue;
        FormListEntryName(list, i, out);
        properties.name[0] = std::min<uint8_t>(out[0], 31);
        std::memcpy(properties.name + 1, out + 1, properties.name[0]);
        return true;
    }
    return false;
}

// --- Entry order ---

bool IsEntryObject(const FormObject* o) {
    if (o->IsField()) {
        auto* a = static_cast<const ActiveFormObject*>(o);
        // A field without a filter record accepts entry; with one, its enterable value decides.
        return !a->entryFilter || TbxDerefAs<EntryFilterRecord>(a->entryFilter)->enterable != 0;
    }
    if (o->IsSubform()) return true;
    if (o->IsVariable()) {
        static const int32_t kKinds[] = {0, 2, 3, 4, 6, 11, 21, 23, 25, 26, 28, 29};
        int32_t kind = static_cast<const VariableFormObject*>(o)->activeKind;
        return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
    }
    if (o->IsGroup()) {
        // A group takes part as soon as one member does, and nested groups are searched the same
        // way.
        for (FormObject* m = static_cast<const GroupFormObject*>(o)->firstMember; m; m = m->next)
            if (IsEntryObject(m)) return true;
    }
    return false;
}

// Moves along one list level and treats a group as a single stop. Passing includeIt as false
// starts behind the object, and a null object gives null.
FormObject* NextEntryObject(FormObject* o, bool includeIt, bool markedOnly) {
    if (o && !includeIt) o = o->next;
    for (; o; o = o->next)
        if (IsEntryObject(o) && (!markedOnly || o->mark)) return o;
    return nullptr;
}

namespace {

// The list ends come in by reference, so the same code works on a page table slot and on the
// layout's own list. The object must really be in that list, as the ends are changed without a
// check.
void Unlink(FormObject*& first, FormObject*& last, FormObject* o) {
    if (o->previous) o->previous->next = o->next;
    else first = o->next;
    if (o->next) o->next->previous = o->previous;
    else last = o->previous;
    o->next = o->previous = nullptr;
}
void LinkAfter(FormObject*& first, FormObject*& last, FormObject* after, FormObject* o) {
    o->previous = after;
    o->next = after ? after->next : first;
    if (after) after->next = o;
    else first = o;
    if (o->next) o->next->previous = o;
    else last = o;
}

// Tops at most 4 apart count as one row, which is ordered by left edge. An object at left 50, top
// 100 is out of order before one at left 10, top 103; with the second top at 105 the tops decide
// and the pair stays.
bool OutOfOrder(const FormObject* a, const FormObject* b) {
    int32_t dy = b->bounds.top - a->bounds.top;
    if (dy >= -4 && dy <= 4) return a->bounds.left > b->bounds.left;
    return a->bounds.top > b->bounds.top;
}

void SortList(FormObject*& first, FormObject*& last, bool markedOnly) {
    // The row tolerance can make the order circular: with tops 0, 4, 8 and lefts 30, 20, 10, the
    // first belongs after the second, the second after the third and the third after the first.
    // The bound ends the passes in such a case.
    for (int guard = 0; guard < 100000; ++guard) {
        bool exchanged = false;
        FormObject* a = NextEntryObject(first, true, markedOnly);
        while (a) {
            FormObject* b = NextEntryObject(a, false, markedOnly);
            if (!b) break;
            if (OutOfOrder(a, b)) {
                // Exchange places: b goes where a was, a where b was.
                FormObject* beforeA = a->previous;
                FormObject* beforeB = b->previous;
                Unlink(first, last, b);
                LinkAfter(first, last, beforeA, b);
                // If b stood directly behind a, moving b in front has already put a in its place.
                if (beforeB != a) {
                    Unlink(first, last, a);
                    LinkAfter(first, last, beforeB, a);
                }
                exchanged = true;
                // b now stands first, so the pair is looked at once more, this time in order,
                // before the pass moves on.
                a = b;
            } else {
                // Pulls b up directly behind a, so entry objects end up together: field, text,
                // field becomes field, field, text.
                if (a->next != b) {
                    Unlink(first, last, b);
                    LinkAfter(first, last, a, b);
                }
                a = b;
            }
        }
        if (!exchanged) return;
    }
}

} // namespace

void FormLayout::SortEntryOrder(bool markedOnly) {
    // The form's setting to keep its order blocks only the full sort. A sort of marked objects
    // goes ahead, on the current page alone.
    if (!markedOnly && properties.keepEntryOrder) return;
    StoreCurrentPage();
    if (!pages) {
        SortList(first, last, markedOnly);
        return;
    }
    int16_t saved = currentPage;
    for (int16_t p = int16_t(pages->lastPage); p >= 0; --p) {
        if (markedOnly && p != currentPage) continue;
        FormPage& page = pages->pages[size_t(p)];
        SortList(page.first, page.last, markedOnly);
    }
    currentPage = saved;
    // The sort worked on the table's slots, so the layout's own list ends must be fetched again or
    // they would name the old first and last objects.
    first = pages->pages[size_t(saved)].first;
    last = pages->pages[size_t(saved)].last;
}

// --- Iteration ---

FormElementLink::FormElementLink(FormObject* start, bool markedOnly, bool enterGroups)
    : start_(start), current_(start), following_(nullptr), markedOnly_(markedOnly), enterGroups_(enterGroups) {
    if (markedOnly_) {
        while (current_ && !current_->mark) current_ = current_->next;
        // Restart returns here, so it also begins at the first marked object.
        start_ = current_;
    }
    // The successor is worked out ahead, so Next no longer reads the links of the object being
    // left.
    following_ = current_ ? Step(current_) : nullptr;
}

// Visits a group before its members and climbs back out after the last one: G with m1 and m2,
// followed by X, gives G, m1, m2, X.
FormObject* FormElementLink::Step(FormObject* x) const {
    if (!x) return nullptr;
    for (;;) {
        FormObject* next;
        bool climbedToTop = false;
        if (enterGroups_ && x->IsGroup() && (!markedOnly_ || x->mark) &&
            static_cast<GroupFormObject*>(x)->firstMember) {
            next = static_cast<GroupFormObject*>(x)->firstMember;
        } else {
            next = x->next;
            FormObject* y = x;
            while (!next && y->group) {
                y = y->group;
                next = y->next;
            }
            climbedToTop = y->group == nullptr;
        }
        // Marks are checked only on the top level, so the members of a marked group are returned
        // whether marked or not. An unmarked group is passed over with its members, because
        // entering it needs its mark.
        if (markedOnly_ && climbedToTop && next && !next->mark) {
            x = next;
            continue;
        }
        return next;
    }
}

FormObject* FormElementLink::Next() {
    current_ = following_;
    following_ = current_ ? Step(current_) : nullptr;
    return current_;
}

void FormElementLink::Restart() {
    current_ = start_;
    following_ = current_ ? Step(current_) : nullptr;
}

GroupMemberLink::GroupMemberLink(GroupFormObject* group)
    : FormElementLink(group->firstMember, false, true), group_(group) {
    // The base constructor ran its own Step, before group_ was set, and may have looked beyond the
    // group. The successor is therefore worked out again with the version below.
    following_ = current_ ? Step(current_) : nullptr;
}

// Climbing out of the group arrives at its next sibling, which is turned into the end of the walk:
// for G with m1 and m2 followed by X, it gives m1, m2 and stops.
FormObject* GroupMemberLink::Step(FormObject* from) const {
    FormObject* next = FormElementLink::Step(from);
    return next == group_->next ? nullptr : next;
}

FormObject* FirstFlaggedFormElement(FormObject* o) {
    while (o && !o->mark) o = o->next;
    return o;
}

// --- Choice lists and range values ---

namespace {

bool ChoiceListName(int16_t id, uint8_t* out) {
    out[0] = 0;
    DoNothingChoiceListHook();
    Handle table = ChoiceListTable();
    if (!table || id == -1) return false;
    int16_t count;
    std::memcpy(&count, TbxDeref(table), 2);
    int32_t size = TbxGetHandleSize(table);
    // The table is a 6-byte head starting with the count, then entries of 34 bytes: a 32-byte name
    // field with its length first, and a 2-byte id. The size check stops a count larger than the
    // handle holds; 74 bytes have room for two entries.
    for (int16_t i = 0; i < count && 6 + (i + 1) * 34 <= size; ++i) {
        const uint8_t* entry = TbxDeref(table) + 6 + i * 34;
        int16_t entryId;
        std::memcpy(&entryId, entry + 32, 2);
        if (entryId != id) continue;
        std::memcpy(out, entry, size_t(std::min<uint8_t>(entry[0], 31)) + 1);
        return true;
    }
    return false;
}

} // namespace

// The reverse of ChoiceListName over the same table. It returns 0 for an unknown name, so a caller
// cannot tell that from a list whose id is 0.
int16_t FindChoiceListId(const uint8_t* name) {
    DoNothingChoiceListHook();
    Handle table = ChoiceListTable();
    if (!table) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(table), 2);
    int32_t size = TbxGetHandleSize(table);
    for (int16_t i = 0; i < count && 6 + (i + 1) * 34 <= size; ++i) {
        const uint8_t* entry = TbxDeref(table) + 6 + i * 34;
        // Lengths must agree first, so a wildcard in a name cannot match a text of another length.
        if (entry[0] == name[0] && CompareTextWildcard(entry + 1, name + 1, entry[0], name[0]) == 0) {
            int16_t id;
            std::memcpy(&id, entry + 32, 2);
            return id;
        }
    }
    return 0;
}

bool ActiveFormObject::GetFirstListName(uint8_t* out) const {
    return ChoiceListName(GetFirstList(), out);
}
bool ActiveFormObject::GetSecondListName(uint8_t* out) const {
    return ChoiceListName(GetSecondList(), out);
}
bool ActiveFormObject::GetThirdListName(uint8_t* out) const {
    return ChoiceListName(GetThirdList(), out);
}

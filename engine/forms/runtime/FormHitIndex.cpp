#include "engine/forms/runtime/FormHitIndex.h"

#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// One form's page: what it was made from, and its reachable objects'
// rectangles and handles in chain order.
struct PageIndex {
    const FormState* form = nullptr;
    Handle container = 0;
    Handle first = 0;
    int16_t page = 0;
    uint32_t generation = 0;
    std::vector<Rect> rects;
    std::vector<Handle> objects;
};

// A few forms are in use at once (a form, its subform's form, a dialog);
// the least recently made index gives way to a new form's.
constexpr size_t kMostIndexedForms = 8;
std::vector<PageIndex> gIndexes;
uint32_t gGeneration = 1;
uint32_t gBuilds = 0;

bool Reachable(uint8_t type) {
    return type == kFieldObjectType || type == kActiveObjectType || type == kSubformObjectType;
}

void Build(PageIndex* index, const FormState* form) {
    ++gBuilds;
    index->form = form;
    index->container = form->pageContainer;
    index->first = form->pageObjects;
    index->page = form->currentPage;
    index->generation = gGeneration;
    index->rects.clear();
    index->objects.clear();
    for (Handle object = form->pageObjects; object;) {
        const FormObjectRecord* o = FormObjectOf(object);
        if (Reachable(o->type)) {
            index->rects.push_back(o->rect);
            index->objects.push_back(object);
        }
        object = o->next;
    }
}

bool Current(const PageIndex& index, const FormState* form) {
    return index.generation == gGeneration && index.container == form->pageContainer &&
           index.first == form->pageObjects && index.page == form->currentPage;
}

PageIndex& IndexOf(const FormState* form) {
    for (PageIndex& index : gIndexes)
        if (index.form == form) {
            if (!Current(index, form)) Build(&index, form);
            return index;
        }
    if (gIndexes.size() >= kMostIndexedForms) gIndexes.erase(gIndexes.begin());
    gIndexes.emplace_back();
    Build(&gIndexes.back(), form);
    return gIndexes.back();
}

bool SameRect(const Rect& a, const Rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

void NoteFormObjectsChanged() { ++gGeneration; }

Handle FindClickableObjectAt(Point p, FormEventContext* context) {
    const FormState* form = context->form;
    if (!form->pageObjects) return 0;
    PageIndex* index = &IndexOf(form);
    // The last holder in chain order wins: the walk starts from the end and
    // stops at the first clickable one. A candidate whose record no longer
    // has its kept rectangle shows a change no one noted: the index is made
    // again and the walk starts over (once).
    for (int pass = 0; pass < 2; ++pass) {
        const Rect* rects = index->rects.data();
        bool stale = false;
        for (size_t i = index->rects.size(); i-- > 0;) {
            const Rect& r = rects[i];
            if (p.v < r.top || p.v >= r.bottom || p.h < r.left || p.h >= r.right) continue;
            Handle object = index->objects[i];
            const FormObjectRecord* o = TbxIsValidHandle(object) ? FormObjectOf(object) : nullptr;
            if (!o || !SameRect(o->rect, r) || !Reachable(o->type)) {
                stale = true;
                break;
            }
            if (IsObjectClickable(object, context)) return object;
        }
        if (!stale) return 0;
        NoteFormObjectsChanged();
        index = &IndexOf(form);
    }
    return 0;
}

void ReleaseFormHitIndex(const FormState* form) {
    for (size_t i = 0; i < gIndexes.size(); ++i)
        if (gIndexes[i].form == form) {
            gIndexes.erase(gIndexes.begin() + std::ptrdiff_t(i));
            return;
        }
}

uint32_t FormHitIndexBuilds() { return gBuilds; }

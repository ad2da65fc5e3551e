#include "engine/forms/runtime/FormRuntime.h"

#include "engine/forms/model/Forms.h"

namespace {

constexpr uint8_t kDoubleClickEvent = 13;
constexpr uint8_t kClickEvent = 4;

bool HasBit(int32_t mask, uint8_t event) { return (uint32_t(mask) >> (event % 32)) & 1u; }

// The mask of an object that has one (field, active object, the form); 0
// for every other object and for none.
int32_t ObjectEventMask(Handle object) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return 0;
    // The header starts every record: one look at the handle serves all.
    switch (header->type) {
    case kFieldObjectType:
        return reinterpret_cast<const FieldObjectRecord*>(header)->eventMask;
    case kActiveObjectType:
        return reinterpret_cast<const ActiveObjectRecord*>(header)->eventMask;
    case kFormRecordType:
        return reinterpret_cast<const FormRecord*>(header)->eventMask;
    default:
        return 0;
    }
}

} // namespace

bool IsObjectEventEnabled(Handle object, uint8_t event) {
    if (event == 0 || event == 2) return true;
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return false;
    if (header->type != kFormRecordType) return true;
    int32_t mask = reinterpret_cast<const FormRecord*>(header)->eventMask;
    if (HasBit(mask, event)) return true;
    return event == kDoubleClickEvent && HasBit(mask, kClickEvent);
}

bool IsObjectEventInMask(Handle object, uint8_t event, uint8_t* runAs) {
    if (runAs) *runAs = event;
    if (event == 0 || event == 2) return true;
    int32_t mask = ObjectEventMask(object);
    if (HasBit(mask, event)) return true;
    if (event != kDoubleClickEvent) return false;
    // An owner that asked only for clicks hears a double click as a click.
    if (runAs) *runAs = kClickEvent;
    return HasBit(mask, kClickEvent);
}

bool IsAreaObject(Handle object) { return IsAreaRecord(FormObjectOf(object)); }

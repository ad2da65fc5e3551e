// The small trackers of clicks on variable-driven objects that the form
// runtime calls for booleans, list areas, toggles and look-drawn buttons.
#include "engine/forms/model/ArrayObjectParts.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"

#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

// Turns a mouse press on an object into a new value for its variable. Toggles and look buttons go
// through TrackInvertedPress, which polls until the button is released and reports whether the
// mouse was last seen inside; a value is stored only then. The popup click instead picks its
// element from where the press landed, without tracking.
bool TrackInvertedPress(const Rect& rect) {
    bool inside = true;
    TbxInvertRect(&rect);
    while (TbxStillDown()) {
        Point p{};
        TbxGetMouse(&p);
        TbxGlobalToLocal(&p);
        const bool now = TbxPtInRect(p, &rect) != 0;
        // Inverting twice restores the pixels, so inside also says whether the rectangle is
        // inverted now; flipping only on a crossing keeps the two in step.
        if (now != inside) {
            TbxInvertRect(&rect);
            inside = now;
        }
    }
    if (inside) TbxInvertRect(&rect);
    return inside;
}

int16_t FormatIndicatorValue(Handle object, const Rect* rect, int16_t state, bool queryMode) {
    int16_t next;
    // Query mode cycles -1, 1, 0 and back to -1; otherwise any nonzero state, -1 included, becomes
    // 0.
    if (queryMode) next = state < 0 ? 1 : state == 1 ? 0 : -1;
    else next = state ? 0 : 1;
    const uint8_t* choices = reinterpret_cast<const uint8_t*>("");
    if (object && FormObjectOf(object)->type == kFieldObjectType) choices = FormObjectAs<FieldObjectRecord>(object)->format;
    if (rect) DrawBooleanChoices(rect, next, choices);
    return next;
}

bool TrackPopupObjectClick(Handle object, const ToolboxEvent* event) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || !event) return false;
    TypedValue array{};
    if (!FetchArrayObjectValue(object, &array, nullptr)) return false;
    const int32_t count = ArraySize(&array);
    const Rect rect = ScrolledObjectRect(active);
    const int32_t width = rect.right - rect.left;
    if (count <= 0 || width <= 0 || !TbxPtInRect(event->where, &rect)) return false;
    // Multiplying before dividing keeps the fraction: 50 pixels into a width of 100 with 4
    // elements gives 1 + 200 / 100 = 3.
    const int16_t element = int16_t(1 + (event->where.h - rect.left) * count / width);
    if (element == ArrayCurrentElement(&array)) return false;
    SetArrayCurrentElement(&array, element);
    StoreArrayObjectVariable(ArrayObjectRecord(object), &array);
    return true;
}

bool ToggleObjectValueOnClick(Handle object, const ToolboxEvent* event) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active || !event) return false;
    if (!TrackInvertedPress(ScrolledObjectRect(active))) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    // Only exactly 1 turns to 0; any other number becomes 1.
    StoreNumericObjectValue(object, NumericObjectLong(&value) == 1 ? 0 : 1);
    return true;
}

bool TrackLookButtonClick(Handle object, const ToolboxEvent* event) {
    ActiveObjectRecord* active = ArrayObjectRecord(object);
    // The disabled test precedes tracking, so a disabled button never inverts.
    if (!active || !event || IsObjectVariableDisabled(object)) return false;
    if (!TrackInvertedPress(ScrolledObjectRect(active))) return false;
    StoreNumericObjectValue(object, 1);
    return true;
}

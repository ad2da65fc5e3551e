#include "engine/util/Placeholders.h"

#include "engine/forms/model/Forms.h"

#include "engine/lang/Interpreter.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/Processes.h"
#include "engine/lang/ProcessWindows.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "engine/app/EngineSettings.h"
#include "engine/app/MainWindow.h"
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealsNearlyEqual(const double* a, const double* b) { return std::fabs(*b - *a) <= ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealLessBeyondTolerance(const double* a, const double* b) { return *b - *a > ComparisonTolerance; }

// Placeholder until the small runtime helpers exist: the tolerance test.
bool RealGreaterBeyondTolerance(const double* a, const double* b) { return *a - *b > ComparisonTolerance; }

// Placeholder until the handle lists exist: each listed handle, then the list.
void DisposeHandleList(Handle list) {
    if (!list) return;
    int32_t n = TbxGetHandleSize(list) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle h;
        std::memcpy(&h, TbxDeref(list) + 4 * i, 4);
        if (h) TbxDisposeHandle(h);
    }
    TbxDisposeHandle(list);
}

// Placeholder until the window helpers exist: the slice check itself.
void YieldCallback() { SwitchIfSliceElapsed(); }

// The framework's shutdown (its header's plug-in names clash with the
// language's value names here).
void ShutdownFramework();

// Placeholder until the application's quit exists: the framework's
// shutdown, then the engine's.
void QuitApplication() {
    ShutdownFramework();
    TerminateEngine();
    std::exit(0);
}

// Placeholder until the utilities' key tests exist: the key map's shift bit.
bool ShiftKeyDown() {
    constexpr int kShiftKeyCode = 56;
    uint8_t keys[16];
    TbxGetKeys(keys);
    return keys[kShiftKeyCode >> 3] & (0x80 >> (kShiftKeyCode & 7));
}
// Placeholder until the window helpers exist: kinds 0 and 1 fill the main
// window bounds less a title bar of 20 and a border of 1, 3 centres.
int16_t AdjustRectForWindowFrame(Rect* rect) {
    Rect bounds = gMainWindow.bounds;
    int16_t kind;
    std::memcpy(&kind, CustomSettings() + kPlacementKindOffset, 2);
    if (kind == 2) return 20;
    if (kind == 3) {
        int16_t width = int16_t(rect->right - rect->left), height = int16_t(rect->bottom - rect->top);
        rect->left = int16_t(bounds.left + (bounds.right - bounds.left - width) / 2);
        rect->top = int16_t(bounds.top + (bounds.bottom - bounds.top - height) / 2);
        rect->right = int16_t(rect->left + width);
        rect->bottom = int16_t(rect->top + height);
        return 20;
    }
    *rect = Rect{int16_t(bounds.top + 20), int16_t(bounds.left + 1), int16_t(bounds.bottom - 1),
                 int16_t(bounds.right - 1)};
    return 20;
}

// Placeholder until the window helpers exist: the main screen is the only one.
bool IsTitleBarOnScreen(const Rect& strip) {
    Rect screen = TbxScreenBounds();
    return std::max(strip.top, screen.top) < std::min(strip.bottom, screen.bottom) &&
           std::max(strip.left, screen.left) < std::min(strip.right, screen.right);
}

// Placeholder until the memory helpers exist: the toolbox compacts by itself.
void CompactMemory() {}

// Placeholder until the tracking helpers exist: controls track through the toolbox's own routine.
void InstallTrackControlPatch() {}

namespace {

int32_t FreeHandle(Handle h) {
    if (!h) return 0;
    TbxDisposeHandle(h);
    return 1;
}

int32_t DisposeChain(Handle first, Handle stop);

// What a record owns by its type, then the record.
int32_t DisposeOneFormObject(Handle object) {
    int32_t freed = 0;
    FormObjectRecord* record = FormObjectOf(object);
    switch (record->type) {
    case kTextObjectType:
    case kFramedTextObjectType: {
        auto* text = FormObjectAs<TextObjectRecord>(object);
        freed += FreeHandle(text->text) + FreeHandle(text->storedText);
        break;
    }
    case kPictureObjectType: freed += FreeHandle(FormObjectAs<PictureObjectRecord>(object)->picture); break;
    case kFieldObjectType: freed += FreeHandle(FormObjectAs<FieldObjectRecord>(object)->entryFilter); break;
    case kActiveObjectType: {
        auto* active = FormObjectAs<ActiveObjectRecord>(object);
        freed += FreeHandle(active->entryFilter) + FreeHandle(active->defaultValues);
        if (active->kind == kDropDownListKind) freed += FreeHandle(active->groupLink);
        break;
    }
    case kGroupObjectType: freed += DisposeChain(FormObjectAs<GroupObjectRecord>(object)->members, 0); break;
    default: break;
    }
    return freed + FreeHandle(object);
}

int32_t DisposeChain(Handle first, Handle stop) {
    int32_t freed = 0;
    for (Handle h = first; h;) {
        Handle next = h == stop ? 0 : FormObjectOf(h)->next;
        freed += DisposeOneFormObject(h);
        h = next;
    }
    return freed;
}

} // namespace

// Placeholder until the form object helpers exist: frees by what each type owns.
int32_t DisposeFormObject(Handle chainOrForm) {
    FormObjectRecord* record = FormObjectOf(chainOrForm);
    if (!record) return 0;
    if (record->type != kFormRecordType) return DisposeChain(chainOrForm, 0);
    GetPageObjectList(chainOrForm, 0);
    int32_t freed = 0;
    for (int16_t page = FormObjectAs<FormRecord>(chainOrForm)->lastPage; page >= 0; --page) {
        FormPageEntry entry = FormObjectAs<FormRecord>(chainOrForm)->pages[page];
        freed += DisposeChain(entry.first, entry.last);
    }
    return freed + FreeHandle(chainOrForm);
}

// Placeholder until the engine's window layer exists: the kind is told to the registry and the window created as asked.
WindowPtr NewEngineWindow(const Rect* bounds, uint8_t, const uint8_t* title, bool visible, int16_t procID, int32_t kind,
                          WindowPtr behind, bool closeBox, int32_t refCon) {
    SetNextWindowKind(kind);
    return TbxNewCWindow(nullptr, bounds, title, visible, procID, behind, closeBox, refCon);
}

// Placeholder until the engine's window layer exists: every rectangle counts as on the screen.
void CenterRectOnScreen(Rect*) {}

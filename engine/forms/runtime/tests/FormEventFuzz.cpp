// Fuzz target for event records that reach a form from outside (the event
// queue, plug-in selectors): each 12 bytes of input are one event (a code
// from 0 to 127, modifiers, a message, a point whose horizontal value may
// be the synthetic -1001, -1000 or -999) dispatched to a loaded form of two
// fields on one page. Built into the unit tests and, with QZ_FUZZ and clang,
// as a libFuzzer program of its own.
//
// Beyond not crashing: after every event the pending page is -1 and the
// process's form context is the one it was; the form's record buffer is the
// resolved one; once the form is released no handle, window or control
// is left behind; and the same events from the same state end the same way.
#include "engine/forms/runtime/tests/FormEventFuzz.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/KeyboardSettings.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/Runtime.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/EventQueue.h"
#include "engine/lang/interp/Operators.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kEventBytes = 12;
constexpr size_t kMostEvents = 64;

struct Outcome {
    uint8_t endOfEntry, cancelled, closingAction, endedByKey;
    int entryIndex;
    std::string text;
    int32_t menuChoice;
    bool operator==(const Outcome&) const = default;
};

int16_t SyntheticH(uint8_t selector, int16_t random) {
    switch (selector % 4) {
    case 0: return -1001;
    case 1: return -1000;
    case 2: return -999;
    default: return random;
    }
}

ToolboxEvent DecodeEvent(const uint8_t* bytes) {
    ToolboxEvent event{};
    event.kind = int16_t(bytes[0] % 128);
    // The refresh pass opens an entry level at 31 that only its 32 closes:
    // the pair is the runtime's own, never sent from outside.
    if (event.kind == kFormBeginRefresh || event.kind == kFormEndRefresh) event.kind = kFormIdle;
    std::memcpy(&event.modifiers, bytes + 1, 2);
    uint32_t message;
    std::memcpy(&message, bytes + 3, 4);
    event.message = message;
    int16_t h, v;
    std::memcpy(&h, bytes + 8, 2);
    std::memcpy(&v, bytes + 10, 2);
    event.where = Point{v, SyntheticH(bytes[7], h)};
    return event;
}

// Runs the events on a fresh form; what it ended with.
Outcome RunEvents(const uint8_t* data, size_t count) {
    Rect bounds{40, 40, 240, 340};
    WindowPtr window =
        TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0, InFrontOfAll(), true, 0);
    FuzzCheck(window != nullptr, "the form's window opens");
    RegisterActiveFormWindow(window);
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 2);
    Handle fields[2];
    for (int i = 0; i < 2; ++i) {
        fields[i] = NewFieldObjectRecord();
        FormObjectOf(fields[i])->rect = Rect{int16_t(10 + 30 * i), 10, int16_t(30 + 30 * i), 150};
        FormObjectAs<FieldObjectRecord>(fields[i])->field = int16_t(1 + 2 * i);
    }
    // The page owns its objects: a close the events cause disposes them with it.
    for (Handle field : fields) AppendFormObject(pages, 1, field);
    FormState form{};
    InitEntryForm(&form, window, pages, GetPageObjectList(pages, 1));
    form.tableDefinition = GetTableDefinition(1);
    TbxSetPort(window);
    Rect textRect = FormObjectOf(fields[0])->rect;
    form.entryText = TbxTENew(&textRect, &textRect);

    SyncFormRecordBuffer(&form);
    const Handle record = form.record;
    void* context = CurrentFormContext;
    for (size_t i = 0; i < count; ++i) {
        ToolboxEvent event = DecodeEvent(data + i * kEventBytes);
        DispatchFormEvent(&form, &event);
        FuzzCheck(form.pendingPage == -1, "no page is left pending after an event");
        FuzzCheck(CurrentFormContext == context, "the form context comes back after an event");
        FuzzCheck(form.record == record, "the form keeps the resolved record buffer");
        FuzzCheck(form.entryObject == 0 || form.entryObject == fields[0] || form.entryObject == fields[1],
                  "the entry object is one of the page's objects");
    }

    Outcome outcome{form.endOfEntry, form.cancelled, form.closingAction, form.endedByKey,
                    form.entryObject == fields[0] ? 0 : form.entryObject == fields[1] ? 1 : -1, {},
                    form.menuChoice444};
    if (form.entryText) {
        const TERec* te = TbxDerefAs<TERec>(form.entryText);
        outcome.text.assign(reinterpret_cast<const char*>(TbxDeref(te->hText)), size_t(te->teLength));
        TbxTEDispose(form.entryText);
    }
    // An edit command keeps the text it changed for its undo.
    DisposeSavedEntryText(&form);
    FuzzCheck(TbxWindowControlList(window) == 0, "no control is left in the window");
    if (form.pageContainer) DisposeFormObject(form.pageContainer);
    UnregisterWindow(window);
    ResetUpdateRegions();
    TbxDisposeWindow(window);
    return outcome;
}

} // namespace

int FormEventFuzzInput(const uint8_t* data, size_t size) {
    size_t count = size / kEventBytes;
    if (count == 0 || count > kMostEvents) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    ResetKeyboardSettings();
    ResetFormRuntimeState();
    ResetFormEventState();
    ClearFormCallRequests();
    // The first run may fill caches that live on (fonts, text tables); the
    // second, from the same state, must end the same way and leave nothing.
    Outcome first = RunEvents(bytes.data(), count);
    ResetFormRuntimeState();
    ResetFormEventState();
    ClearFormCallRequests();
    WindowPtr firstWindow = TbxLMGetWindowList();
    int32_t live = TbxLiveHandleCount();
    Outcome second = RunEvents(bytes.data(), count);
    FuzzCheck(TbxLiveHandleCount() == live, "the released form leaves no handle behind");
    FuzzCheck(TbxLMGetWindowList() == firstWindow, "the released form leaves no window behind");
    FuzzCheck(first == second, "the same events from the same state end the same way");
    DisposeFuzzInput(&input);
    return first.endOfEntry || first.entryIndex != 0 || !first.text.empty() ? 1 : 0;
}

// --- Picture clicks ---
// Clicks on pictures whose values may be shorter than their 6-byte trailer:
// the input gives the picture's bytes, the click's timing (a single click,
// a double click answered in the transfer-mode palette, or a drag) and the
// pointer's moves. Nothing outside the picture is read or written (the
// sanitizers watch every access), a picture shorter than the trailer keeps
// every byte, and a longer one changes at most its last six.

PictureClickFuzzForm gPictureClickFuzzForm;

int PictureClickFuzzInput(const uint8_t* data, size_t size) {
    if (size < 3 || !gPictureClickFuzzForm.context) return 0;
    FormEventContext* context = gPictureClickFuzzForm.context;
    FormState* form = context->form;
    const uint8_t mode = data[0] % 3;
    const size_t length = std::min<size_t>(data[1] % 24, size - 2);
    const uint8_t* moves = data + 2 + length;
    const size_t moveCount = size - 2 - length;
    Handle picture = TbxNewHandle(int32_t(length));
    if (!picture) return 0;
    if (length) std::memcpy(TbxDeref(picture), data + 2, length);
    const std::vector<uint8_t> before(data + 2, data + 2 + length);

    Handle object = gPictureClickFuzzForm.object;
    const Rect rect = FormObjectOf(object)->rect;
    const Point start{int16_t(rect.top + 5), int16_t(rect.left + 5)};
    ToolboxEvent event{};
    event.kind = kMouseDown;
    event.where = start;
    event.when = 1000;
    context->event = &event;
    form->pictureClickTime = mode == 1 ? 995 : 0;
    EventQueueReset();
    if (mode == 1) {
        // The palette answers a click in one of its cells, or its close box.
        ToolboxEvent pick{};
        pick.kind = kMouseDown;
        const uint8_t cell = moveCount ? moves[0] : 0;
        pick.where = Point{int16_t(60 + 5 + (cell / 4 % 2) * 60), int16_t(100 + 5 + (cell % 4) * 75)};
        EventQueuePost(pick);
    } else if (mode == 2) {
        // A drag: the button held while the pointer walks the moves.
        Point global = start;
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        TbxSetPort(form->window);
        TbxLocalToGlobal(&global);
        TbxSetPort(port);
        EventQueueSetMouse(global);
        EventQueueSetButton(true);
        static PointerStep steps[33];
        const int count = int(std::min<size_t>(moveCount, 32));
        Point at = global;
        for (int i = 0; i < count; ++i) {
            at.h = int16_t(at.h + int8_t(moves[i]) % 9);
            at.v = int16_t(at.v + (int8_t(moves[i]) >> 3) % 5);
            steps[i] = PointerStep{1, at, true};
        }
        steps[count] = PointerStep{1, at, false};
        EventQueueScriptPointer(steps, count + 1);
    }
    const bool changed = ClickPictureField(start, &rect, picture, object, context);
    EventQueueSetButton(false);
    EventQueueReset();

    const uint8_t* after = reinterpret_cast<const uint8_t*>(TbxDeref(picture));
    const size_t kept = length < size_t(6) ? length : length - 6;
    if (TbxGetHandleSize(picture) != int32_t(length)) std::abort();
    if (kept && std::memcmp(after, before.data(), kept) != 0) std::abort();
    if (length < size_t(6) && changed) std::abort();
    TbxDisposeHandle(picture);
    return 1;
}

// The picture clicks on a form of their own: a window whose one object is a
// picture variable shown truncated, made for the input and released after it.
int PictureClickFuzzOnOwnForm(const uint8_t* data, size_t size) {
    Rect bounds{40, 40, 340, 440};
    WindowPtr window =
        TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1p"), true, 0, InFrontOfAll(), true, 0);
    FuzzCheck(window != nullptr, "the form's window opens");
    RegisterActiveFormWindow(window);
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 1);
    Handle object = NewActiveObjectRecord();
    auto* picture = FormObjectAs<ActiveObjectRecord>(object);
    picture->kind = kVariableKind;
    std::memcpy(picture->variableName, "\10vPicture", 9);
    picture->title[0] = 1;
    picture->title[1] = 3;
    picture->header.rect = Rect{20, 20, 120, 220};
    AppendFormObject(pages, 1, object);
    FormState form{};
    InitEntryForm(&form, window, pages, GetPageObjectList(pages, 1));
    form.entryObject = 0;
    form.tableDefinition = GetTableDefinition(1);
    FormEventContext context{};
    context.form = &form;
    TbxSetPort(window);
    // A double click needs an interval longer than the input's five ticks.
    const uint32_t doubleClick = gShell.doubleClickTime;
    gShell.doubleClickTime = 30;
    gPictureClickFuzzForm = PictureClickFuzzForm{&context, object};
    const int kept = PictureClickFuzzInput(data, size);
    gPictureClickFuzzForm = PictureClickFuzzForm{};
    gShell.doubleClickTime = doubleClick;
    DisposeFormObject(pages);
    UnregisterWindow(window);
    ResetUpdateRegions();
    TbxSetPort(nullptr);
    TbxDisposeWindow(window);
    return kept;
}

int FormEventFuzzProgramInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    return data[0] % 2 ? PictureClickFuzzOnOwnForm(data + 1, size - 1) : FormEventFuzzInput(data + 1, size - 1);
}

#ifdef QZ_FUZZ_MAIN
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/tests/ProcessFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitCacheArea(1 << 20);
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0}, {"City", kFieldAlpha, 0, 0}}}});
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        CreateWindowRegistry(10);
        return true;
    }();
    (void)ready;
    FormEventFuzzProgramInput(data, size);
    return 0;
}
#endif

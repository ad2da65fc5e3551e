// Typing into a form: 1,000 characters, in passes of as many as the
// process's event queue holds (one key-down and the characters queued behind
// it), typed into an entry with a digits-only filter, each through
// the keystroke method's step, the filter and the text; once without a
// keystroke method and once with one that passes every key. The peer types
// the same characters into the same text-edit record with TbxTEKey alone,
// the floor of any typing.
#include "bench/BenchHarness.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

namespace {

constexpr int kCharacters = 1000;
// What the process's event queue holds at once.
constexpr int kPass = 50;

uint8_t Digit(int i) { return uint8_t('0' + i % 10); }

// The keystroke method: an object method with event 17 whose code leaves
// every key as it came.
void NoCode(int16_t, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
}

// A one-field form in a registered front window, its entry filtered to
// digits.
struct TypingWorld {
    WindowPtr window = nullptr;
    Handle pages = NewFormRecord();
    Handle field = NewFieldObjectRecord();
    FormState form{};
    TypingWorld() {
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
        gDatabase.databaseOpened = 1;
        Rect bounds{40, 40, 240, 540};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0, InFrontOfAll(), true,
                              0);
        CreateWindowRegistry(10);
        RegisterActiveFormWindow(window);
        SetFormLastPage(pages, 1);
        FormObjectOf(field)->rect = Rect{10, 10, 30, 480};
        InitEntryForm(&form, window, pages, field);
        form.entryFormat = ParseEntryFilterText(reinterpret_cast<const uint8_t*>("\2&9"), nullptr);
        TbxSetPort(window);
        Rect text = FormObjectOf(field)->rect;
        form.entryText = TbxTENew(&text, &text);
    }
    ~TypingWorld() {
        TbxTEDispose(form.entryText);
        TbxDisposeHandle(form.entryFormat);
        DisposeFormObject(field);
        DisposeFormObject(pages);
        DisposeWindowRegistry();
        ResetUpdateRegions();
        TbxDisposeWindow(window);
        gDatabase.databaseOpened = 0;
        SetTestTables({});
    }
};

void TypeThroughForm(benchmark::State& state, bool withMethod) {
    MakeIdleTestProcesses(1);
    LoadFirstProcessState();
    {
        TypingWorld world;
        if (withMethod) {
            SetCompanionResourceHook(&NoCode);
            FormObjectAs<FieldObjectRecord>(world.field)->methodNumber = 5;
            FormObjectAs<FieldObjectRecord>(world.field)->eventMask = int32_t(1u << kMethodKeystroke);
        }
        RunInTestProcess(1, [&] {
            ProcessEntry* entry = ProcessEntryAt(CurrentProcessNumber);
            for (auto _ : state) {
                state.PauseTiming();
                TbxTESetText(nullptr, 0, world.form.entryText);
                state.ResumeTiming();
                // The process's queue holds kPass events: each pass types one
                // key-down and the characters queued behind it.
                for (int start = 0; start < kCharacters; start += kPass) {
                    state.PauseTiming();
                    for (int i = start + 1; i < start + kPass; ++i) {
                        ToolboxEvent queued{};
                        queued.kind = kKeyDown;
                        queued.message = Digit(i);
                        EnqueueProcessEvent(&entry->eventQueue, &entry->queuedEvents, &queued);
                    }
                    state.ResumeTiming();
                    ToolboxEvent first{};
                    first.kind = kFormKeyDown;
                    first.message = Digit(start);
                    DispatchFormEvent(&world.form, &first);
                }
                if (TbxDerefAs<TERec>(world.form.entryText)->teLength != kCharacters) {
                    state.SkipWithError("not every queued character was typed");
                    break;
                }
            }
            FlushProcessEvents();
        });
        SetCompanionResourceHook(nullptr);
    }
    ClearTestProcesses();
}

void TypeOurs(benchmark::State& state) { TypeThroughForm(state, false); }
void TypeOursWithMethod(benchmark::State& state) { TypeThroughForm(state, true); }

void TypeTextEdit(benchmark::State& state) {
    TypingWorld world;
    for (auto _ : state) {
        state.PauseTiming();
        TbxTESetText(nullptr, 0, world.form.entryText);
        state.ResumeTiming();
        for (int i = 0; i < kCharacters; ++i) TbxTEKey(int16_t(Digit(i)), world.form.entryText);
        benchmark::DoNotOptimize(TbxDerefAs<TERec>(world.form.entryText)->teLength);
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormTyping/1000 queued characters", "TbxTEKey", TypeOurs, TypeTextEdit)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("FormTyping/1000 queued characters with a keystroke method", "TbxTEKey", TypeOursWithMethod,
                  TypeTextEdit)
    .Unit(benchmark::kMillisecond);

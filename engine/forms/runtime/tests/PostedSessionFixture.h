// A user's session with an input form over a real database, played through
// the engine's event queue: at the form's first pass the test posts its
// clicks (each release through the pointer script) and keys, and from then
// on the runner's own loop takes them, in a language process of the real
// scheduler with the manual clock. What was stored is read back after the
// data file is opened again.
#pragma once

#include "engine/forms/runtime/tests/FormDataFileFixture.h"

#include "engine/core/ProcessEntry.h"
#include "platform/screen/EventQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The form drawn whole again from its state, as an update of its whole
// window draws it.
inline void RedrawWholeForm(FormState* form) {
    ToolboxEvent update{};
    update.kind = kFormUpdate;
    update.message = TbxWindowReference(form->window);
    Rect whole = form->window->portRect;
    TbxSetPort(form->window);
    TbxInvalRect(&whole);
    DispatchFormEvent(form, &update);
}

// The text being typed into the entered object (empty when none is).
inline std::string FormEntryText(const FormState* form) {
    if (!form->entryText) return {};
    const TERec* te = TbxDerefAs<TERec>(form->entryText);
    return std::string(reinterpret_cast<const char*>(TbxDeref(te->hText)), size_t(te->teLength));
}

class PostedFormSession : public FormDataFile {
protected:
    void SetUp() override {
        CreateWindowRegistry(10);
        FormDataFile::SetUp();
        EventQueueReset();
        EventQueueSetButton(false);
    }
    void TearDown() override {
        EventQueueSetButton(false);
        EventQueueReset();
        if (window) UnregisterWindow(window);
        FormDataFile::TearDown();
        DisposeWindowRegistry();
    }
    // The form at its first pass, before the events are posted.
    virtual void Arrange(FormState*) {}

    static Point Global(FormState* form, Point local) {
        TbxSetPort(form->window);
        TbxLocalToGlobal(&local);
        return local;
    }
    // A click at a point of the form's window: the mouse-down posted, the
    // release a tick later by script.
    static void PostClick(FormState* form, Point local) {
        const Point where = Global(form, local);
        EventQueueSetMouse(where);
        ToolboxEvent down{};
        down.kind = kMouseDown;
        down.where = where;
        EventQueuePost(down);
        static PointerStep release[1];
        release[0] = PointerStep{1, where, false};
        EventQueueScriptPointer(release, 1);
    }
    static void PostKeys(const std::string& text) {
        for (char c : text) {
            ToolboxEvent key{};
            key.kind = kKeyDown;
            key.message = uint8_t(c);
            EventQueuePost(key);
        }
    }
    // Runs the add-record form of table 1, the events posted at its first
    // pass; what the runner answered. `then`, when given, runs at the first
    // pass that finds every posted event handled (the form as the user sees
    // it then), and may post more.
    uint8_t Session(const std::function<void(FormState*)>& post,
                    const std::function<void(FormState*)>& then = {}) {
        return SessionOf([this] { return AddThroughForm(); }, post, then ? Steps{then} : Steps{});
    }
    using Steps = std::vector<std::function<void(FormState*)>>;
    // The form run by `work` in the session's process, the events posted at
    // its first pass; each of `steps` in turn runs at the next pass that
    // finds every posted event handled, in whichever form is running then.
    uint8_t SessionOf(const std::function<uint8_t()>& work, const std::function<void(FormState*)>& post,
                      const Steps& steps) {
        int passes = 0;
        size_t step = 0;
        WindowPtr adopted = nullptr;
        Play([&](FormState* form) {
            // A form's window is the session process's active front window:
            // the routing hands it the posted events.
            if (form->window != adopted) {
                adopted = form->window;
                TbxSelectWindow(form->window);
                if (!FindWindowRegistryIndex(form->window)) RegisterWindow(form->window, 0, kDocumentLayer);
                SetWindowOwnerProcess(form->window, GetCurrentProcessNumber());
                WindowRegistryEntry* entry = nullptr;
                if (FindWindowProcessEntry(form->window, &entry)) {
                    entry->active = 1;
                    entry->canActivate = 1;
                }
            }
            if (step < steps.size() && passes > 0 && EventQueueCount() == 0 &&
                ProcessEntryAt(CurrentProcessNumber)->queuedEvents == 0)
                steps[step++](form);
            if (++passes == 1) {
                Arrange(form);
                post(form);
            } else if (passes > 400) {
                ADD_FAILURE() << "the posted events did not end the form; queued: " << EventQueueCount();
                End(form, 1);
            }
        });
        uint8_t accepted = 9;
        TableContext** contexts = CurrentTableContexts;
        EXPECT_TRUE(InProcess([&] {
            accepted = work();
            // The window is the fixture's: the process's end must not close it.
            UnregisterWindow(window);
        }));
        // The scheduler's event poll leaves the main stack's table contexts
        // unset once the process has taken events; the fixture's close frees
        // the ones its open made.
        CurrentTableContexts = contexts;
        return accepted;
    }
    // Every record of table 1 as its two fields' texts joined by "/", after
    // the data file is opened again.
    std::vector<std::string> StoredRecords(int16_t first, int16_t second) {
        Reopen();
        std::vector<std::string> records;
        ForEachStoredRecord(
            [&](Handle record) { records.push_back(FieldTextOf(record, first) + "/" + FieldTextOf(record, second)); });
        return records;
    }
    static std::string FieldTextOf(Handle record, int16_t field) {
        TypedValue v{};
        GetFieldValue(GetTableDefinition(1), record, field, &v);
        std::string text(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
        DisposeValue(&v);
        return text;
    }
};

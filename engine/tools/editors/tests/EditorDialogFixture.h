// The editors' dialogs in a test process over a real data file: a scripted
// responder answers them as a user would (it changes variables, presses
// buttons, or posts clicks on list lines), and the radio and check icons a
// dialog loads go with the test.
#pragma once

#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessEvents.h"
#include "engine/commands/tests/RecordCommandFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class EditorUser : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        seen.push_back(dialog->name);
        return engine ? engine(dialog) : std::string();
    }
    void RunFileDialog(win32::FileDialogSession* session) override {
        if (file) file(session);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // A pop-up menu: the item chosen (0: the one under the mouse).
    int32_t ChooseListItem(int32_t, const std::vector<std::string>&, int32_t) override { return popUpChoice; }
    int32_t popUpChoice = 0;
    std::function<std::string(win32::EngineDialog*)> engine;
    std::function<void(win32::FileDialogSession*)> file;
    std::vector<std::string> seen;
};

// The elements of an array variable as the responder shows them.
inline std::vector<std::string> Elements(const std::string& joined) {
    std::vector<std::string> out(1);
    for (char c : joined) {
        if (c == '\r') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

inline bool Enabled(win32::EngineDialog* d, const char* name) { return !d->enabled.count(name) || d->enabled[name]; }
inline bool Shown(win32::EngineDialog* d, const char* name) {
    for (const auto& object : d->objects)
        if (object.first == name) return true;
    return false;
}

class EditorDialogTest : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        // Method text run once: the tokenizer's tables are in place.
        RunText("vSetUp:=1");
        InstallTrapPatches();
        win32::SetDialogResponder(&user);
    }
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        RemoveTrapPatches();
        // The radio buttons' icons are kept once loaded.
        InProcess([] { ReleaseCheckIcons(); });
        RecordCommandTest::TearDown();
    }
    // Posts the keys as typed (the dialog takes them once the responder sets
    // runOnEvents).
    static void PostKeys(const std::string& keys) {
        for (char c : keys) {
            ToolboxEvent key{};
            key.kind = kKeyDown;
            key.message = uint8_t(c);
            EventQueuePost(key);
        }
    }
    // Clicks line n of the hierarchical list shown in the object of the name
    // (posted as a user's press and release); the dialog takes the events.
    static std::string ClickListLine(win32::EngineDialog* d, const char* name, int16_t line) {
        WindowPtr window = TbxWindowFromReference(d->window);
        win32::RECT area{};
        for (const auto& [object, r] : d->objects)
            if (object == name) area = r;
        const Point origin = WindowOriginOnScreen(window);
        for (HierList* list = LiveHierLists; list; list = list->olderList) {
            const int32_t h = (list->contentRect.left + list->contentRect.right) / 2 + origin.h;
            const int32_t v = (list->contentRect.top + list->contentRect.bottom) / 2 + origin.v;
            if (h < area.left || h >= area.right || v < area.top || v >= area.bottom) continue;
            const Rect r = HierListLineRect(list, line);
            ToolboxEvent click{};
            click.where = Point{int16_t((r.top + r.bottom) / 2 + origin.v), int16_t(r.left + 40 + origin.h)};
            click.kind = kMouseDown;
            ClockAdvanceTicks(120);
            EventQueueSetMouse(click.where);
            EventQueuePost(click);
            click.kind = kMouseUp;
            click.modifiers = kButtonUp;
            EventQueuePost(click);
            d->runOnEvents = true;
            return "";
        }
        ADD_FAILURE() << "no list in " << name;
        return "bCancel";
    }

    EditorUser user;
};

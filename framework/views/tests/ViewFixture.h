// The views tests' fixture: a manual clock, an empty event queue and window
// list, the graphics looks, and window views that the fixture deletes at the
// end; with a pane that counts what happens to it.
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/View.h"
#include "framework/views/WindowView.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Picks one line (1-based; 0 none) of every pop-up menu and keeps the lines it was shown.
class MenuPicker : public win32::DialogResponder {
public:
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        shown.push_back(lines);
        return pick;
    }
    int32_t pick = 0;
    std::vector<std::vector<std::string>> shown;
};

// Counts draws, refreshes and keys, records presses (in its coordinates)
// and takes them when `accepts` is set.
class CountingPane : public Pane {
public:
    explicit CountingPane(View* superview = nullptr, const Shape* frame = nullptr, int* deleted = nullptr)
        : Pane(superview, frame), deleted(deleted) {}
    ~CountingPane() override {
        if (deleted) ++*deleted;
    }
    void DrawContent(GraphicsPort* port) override {
        ++draws;
        Pane::DrawContent(port);
    }
    void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) override {
        ++refreshes;
        Pane::RefreshRect(h, v, w, ht, drawNow);
    }
    bool HandleMouseDown(EventRecord* event) override {
        presses.push_back({event->x, event->y});
        return accepts;
    }
    int32_t HandleKeyDown(void*) override {
        ++keys;
        return keyAnswer;
    }
    bool CanResignTarget() override { return canResign; }
    void MouseEntered(EventRecord* event) override {
        entered.push_back({event->x, event->y});
        Pane::MouseEntered(event);
    }
    void MouseExited(EventRecord*) override { ++exits; }

    int* deleted;
    int draws = 0, refreshes = 0, keys = 0, exits = 0;
    int32_t keyAnswer = 1;
    bool accepts = false;
    bool canResign = true;
    std::vector<std::pair<int, int>> presses, entered;
};

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A shown, resizable, titled window view with its content at (50, 60).
    WindowView* OpenWindow(int32_t width, int32_t height);
    // Forgets a window view the test deleted itself.
    void Forget(WindowView* view);
    static EventRecord Press(int32_t h, int32_t v);
    static void ValidateWhole(WindowView* view);
    static bool UpdateRegionEmpty(WindowView* view);
    // The update region's box in client coordinates: left, top, right, bottom.
    static std::vector<int> UpdateBox(WindowView* view);

    std::vector<WindowView*> windows;
};

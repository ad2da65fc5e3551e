/*
 * Puts up modal dialogs, drawn with the toolbox, for alerts, files, folders, colours and print
 * settings. DrawnDialog holds the parts and the event loop: a derived constructor adds parts and
 * keeps their numbers, Run makes the window and the text fields, and clicks and keys come back
 * through virtual methods such as Pressed and Opened. Those call End, which sets the flags the
 * loop tests. PersonResponder builds one dialog for each request, runs it and hands the answer
 * back. Text is drawn and compared as Macintosh bytes, while names, titles and the field values
 * given and read are UTF-8.
 */
#include "platform/desktop/PersonDialogs.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Run calls it once the window is drawn and before the first wait for an event; null means nobody
// watches.
void (*gObserver)(WindowPtr) = nullptr;

// Releases are in the mask although the loop does nothing with them: one that no button press has
// taken is thus removed from the queue.
constexpr int16_t kInputMask = (1 << kMouseDown) | (1 << kMouseUp) | (1 << kKeyDown) | (1 << kAutoKey);
constexpr int16_t kRowHeight = 16;
// The longest pause between two typed letters of one type-ahead word, about a second at sixty
// ticks a second.
constexpr uint32_t kTypeAheadTicks = 60;

// Text as the toolbox draws it (Macintosh bytes) from UTF-8 (file names,
// titles) and back.
std::string MacOf(const std::string& utf8) {
    std::vector<uint8_t> mac = Utf8LinesToMacText(utf8);
    return std::string(mac.begin(), mac.end());
}
std::string Utf8Of(const std::string& mac) {
    return MacTextToUtf8Lines(reinterpret_cast<const uint8_t*>(mac.data()), mac.size());
}

// The point is the left end of the baseline, not a top corner. Longer text is cut at 255 bytes.
void DrawMac(const std::string& text, int16_t h, int16_t v) {
    TbxMoveTo(h, v);
    TbxDrawText(text.data(), 0, int16_t(std::min<size_t>(text.size(), 255)));
}

// Cuts at the same 255 bytes as DrawMac, so centred and right-aligned text is placed by the width
// that is really drawn.
int16_t WidthOf(const std::string& text) {
    return TbxTextWidth(text.data(), 0, int16_t(std::min<size_t>(text.size(), 255)));
}

// The right and bottom edges lie outside: a box at 80 with width 364 takes 80 to 443.
bool Inside(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Takes left before top, whereas Rect itself is laid out top, left, bottom, right.
Rect Box(int16_t left, int16_t top, int16_t width, int16_t height) {
    return Rect{top, left, int16_t(top + height), int16_t(left + width)};
}

// One row of a list: its text and its kind, shown at the right.
struct Row {
    std::string text; // Macintosh bytes
    std::string kind;
};

// A dialog's parts. Buttons press, fields take text (TextEdit), lists hold
// rows, pop-ups choose among items, radio buttons choose within a group.
struct Part {
    enum Kind { button, field, list, popUp, radio, label } kind;
    Part(Kind k, Rect b, std::string t) : kind(k), box(b), text(std::move(t)) {}
    Rect box;
    // Buttons and radio buttons keep UTF-8 here and are converted as they are drawn; fields and
    // labels are converted when they are added. Converting at both places would garble any
    // character beyond ASCII.
    std::string text; // the title, label or (Macintosh) text
    bool isDefault = false;
    // Stays 0 until Run has a window to make it in, and also when making it fails; each use
    // therefore tests it.
    TEHandle te = 0;
    std::vector<Row> rows;
    // The first row in view, and the chosen row or item counted from 0, with -1 for none.
    int32_t top = 0, selected = -1;
    std::vector<std::string> items;
    int16_t group = 0;
    bool on = false;
};

// A modal window of the platform's own: its parts, the focus (a field or a
// list), and the loop that runs it until it is answered.
class DrawnDialog {
public:
    // Works out the place only: centred across, with a third of the spare height above, and never
    // under the menu bar and title bar. A 340 high dialog on a 480 high screen starts at 46, if
    // the bars leave that free. The window itself waits for Run, so that derived constructors can
    // add their parts first.
    DrawnDialog(const std::string& title, int16_t width, int16_t height) : title_(MacOf(title)) {
        const Rect screen = TbxScreenBounds();
        int16_t left = int16_t(std::max<int32_t>(screen.left + 10, (screen.left + screen.right - width) / 2));
        int16_t top = int16_t(std::max<int32_t>(kMenuBarHeight + kTitleBarHeight + 10,
                                                (screen.top + screen.bottom - height) / 3));
        bounds_ = Rect{top, left, int16_t(top + height), int16_t(left + width)};
    }
    // The text records go before the window they were made in. The former port comes back last, so
    // that the current port is not left on a window that is gone.
    virtual ~DrawnDialog() {
        for (Part& p : parts_)
            if (p.te) TbxTEDispose(p.te);
        if (window_) TbxDisposeWindow(window_);
        if (saved_) TbxSetPort(saved_);
    }

    // Runs the dialog: true when it was accepted.
    bool Run() {
        // Remembers the caller's port for the destructor. An object is good for one run, as
        // nothing sets done_ back to false.
        TbxGetPort(&saved_);
        uint8_t title[256];
        // A toolbox string: a length byte, then at most 255 bytes, with no terminator.
        title[0] = uint8_t(std::min<size_t>(title_.size(), 255));
        std::memcpy(title + 1, title_.data(), title[0]);
        window_ = TbxNewWindow(nullptr, &bounds_, title, true, 0, InFrontOfAll(), false, 0);
        // Without a window the question counts as refused.
        if (!window_) return false;
        TbxSetPort(window_);
        // Font and size belong to the window's port, so they are set before the fields are made
        // and before any title is measured.
        TbxTextFont(0);
        TbxTextSize(12);
        for (Part& p : parts_)
            if (p.kind == Part::field) MakeField(p);
        // A constructor may already have chosen the focus, but at that time there was no text
        // record to activate, so it is done now. Otherwise the first field or list gets it.
        if (focus_ < 0) FocusNext();
        else if (At(focus_).te) TbxTEActivate(At(focus_).te);
        Draw();
        if (gObserver) gObserver(window_);
        uint32_t lastIdle = 0;
        while (!done_) {
            ToolboxEvent event{};
            // The platform's own wait: the dialog is modal for the whole
            // program, as the system's dialogs are.
            if (!trapbase::WaitNextEvent(kInputMask, &event, 15, 0)) {
                // With a manual clock and an empty queue nothing would ever arrive, and the loop
                // would spin for good. Leaving here keeps accepted_ false, so the dialog counts as
                // refused.
                if (ClockIsManual() && EventQueueCount() == 0) break;
                // Lets the focused field blink its caret about four times a second. The unsigned
                // difference stays right when the tick count wraps past its top.
                if (TbxTickCount() - lastIdle >= 15) {
                    lastIdle = TbxTickCount();
                    if (TEHandle te = FocusedField()) {
                        TbxSetPort(window_);
                        TbxTEIdle(te);
                    }
                }
                continue;
            }
            // Click turns global points into local ones by the current port, and drawing goes
            // there too, so it has to be this window before an event is handled.
            TbxSetPort(window_);
            if (event.kind == kMouseDown) Click(event);
            else if (event.kind == kKeyDown || event.kind == kAutoKey) Key(event);
        }
        return accepted_;
    }

protected:
    // The number returned is how the dialog knows the part from then on. Parts are never removed
    // or reordered, so numbers stay valid, whereas a reference from At may dangle once another
    // part is added.
    int AddPart(Part part) {
        parts_.push_back(std::move(part));
        return int(parts_.size()) - 1;
    }
    int AddButton(Rect box, const std::string& title, bool isDefault = false) {
        Part p{Part::button, box, title};
        p.isDefault = isDefault;
        return AddPart(p);
    }
    int AddField(Rect box, const std::string& utf8) { return AddPart(Part{Part::field, box, MacOf(utf8)}); }
    int AddList(Rect box) { return AddPart(Part{Part::list, box, ""}); }
    // The choice counts from 0. The items may still be empty, as in the folder pop-ups, which
    // Enter fills later.
    int AddPopUp(Rect box, std::vector<std::string> items, int32_t selected) {
        Part p{Part::popUp, box, ""};
        p.items = std::move(items);
        p.selected = selected;
        return AddPart(p);
    }
    // The caller makes sure that one button of the group starts on; Click keeps it so afterwards.
    int AddRadio(Rect box, const std::string& title, int16_t group, bool on) {
        Part p{Part::radio, box, title};
        p.group = group;
        p.on = on;
        return AddPart(p);
    }
    int AddLabel(Rect box, const std::string& text) { return AddPart(Part{Part::label, box, MacOf(text)}); }

    // Does not check the number, so the -1 that stands for a part not added must not get here.
    Part& At(int part) { return parts_[size_t(part)]; }

    // The text of a field (UTF-8) and setting it.
    std::string FieldText(int part) {
        // Before the window is up the answer is the starting text. After that it is what the
        // person has typed, read by the record's own length because the text in the handle has no
        // terminator.
        Part& p = At(part);
        if (!p.te) return Utf8Of(p.text);
        const TERec* r = TbxDerefAs<TERec>(p.te);
        Handle text = TbxTEGetText(p.te);
        return Utf8Of(std::string(reinterpret_cast<const char*>(TbxDeref(text)), size_t(r->teLength)));
    }
    // Leaves the whole text selected, so that the next key typed replaces it; 32767 stands for the
    // end whatever the length.
    void SetFieldText(int part, const std::string& utf8) {
        Part& p = At(part);
        p.text = MacOf(utf8);
        if (p.te) {
            TbxTESetText(p.text.data(), int32_t(p.text.size()), p.te);
            TbxTESetSelect(0, 32767, p.te);
        }
        if (window_) DrawPart(p, part);
    }
    // Text that is no number counts as 0 and trailing letters are dropped: "" gives 0, "12pt"
    // gives 12. Callers bring the result into their own range.
    int32_t FieldNumber(int part) { return std::atoi(FieldText(part).c_str()); }

    // Goes back to the top with the first row selected, or -1 when there are none. Selected is not
    // called, so filling a file list leaves the name field as it was.
    void SetRows(int part, std::vector<Row> rows) {
        Part& p = At(part);
        p.rows = std::move(rows);
        p.top = 0;
        p.selected = p.rows.empty() ? -1 : 0;
        if (window_) DrawPart(p, part);
    }
    // Brings any row number into range, which lets the key handling pass one beyond either end.
    // The list scrolls as little as it can: with 11 rows in view from row 0, row 12 moves the top
    // to 12 - 11 + 1 = 2. It draws without asking for a window, so it belongs to a running dialog.
    void Select(int part, int32_t row) {
        Part& p = At(part);
        if (p.rows.empty()) return;
        p.selected = std::clamp<int32_t>(row, 0, int32_t(p.rows.size()) - 1);
        const int32_t visible = VisibleRows(p);
        if (p.selected < p.top) p.top = p.selected;
        if (p.selected >= p.top + visible) p.top = p.selected - visible + 1;
        DrawPart(p, part);
        Selected(part);
    }
    // Works before Run as well: with no records and no window it just notes the number, and Run
    // activates the field later. The number changes before either part is drawn, as DrawPart reads
    // it.
    void Focus(int part) {
        if (focus_ == part) return;
        int old = focus_;
        focus_ = part;
        for (int n : {old, part}) {
            if (n < 0) continue;
            Part& p = At(n);
            if (p.te) (n == part ? TbxTEActivate : TbxTEDeactivate)(p.te);
            if (window_) DrawPart(p, n);
        }
    }

    // Draws the part again after a change of the dialog's own.
    void Redraw(int part) {
        if (window_) DrawPart(At(part), part);
    }

    // Sets the flags and returns; the window stays up until the handler that called this is
    // finished, so code after the call still has its parts.
    void End(bool accepted) {
        accepted_ = accepted;
        done_ = true;
    }
    WindowPtr Window() const { return window_; }

    // What a dialog does when a button or radio button is pressed, a pop-up
    // chooses, a list's selection moves, a list's row is opened (double
    // click or Return), Backspace is pressed in a list, or it is accepted
    // (Return, the default button): Accept answers whether the dialog ends.
    virtual void Pressed(int) {}
    virtual void Selected(int) {}
    virtual void Opened(int, int32_t) {}
    virtual void Backspace(int) {}
    virtual bool Accept() { return true; }
    // A part of the dialog's own (swatches): drawn, and told of clicks.
    virtual void DrawOwn() {}
    // Asked before the ordinary parts; true means the click is used up and no part sees it.
    virtual bool ClickOwn(Point) { return false; }

private:
    // Two pixels go to the frame: a list 178 high shows 176 / 16 = 11 rows. At least 1, so that
    // the page keys always move.
    static int32_t VisibleRows(const Part& p) { return std::max(1, (p.box.bottom - p.box.top - 2) / kRowHeight); }

    // The text area lies inside the drawn box, clear of its frame. The whole text starts selected,
    // and the record is left inactive until the field has the focus.
    void MakeField(Part& p) {
        Rect view{int16_t(p.box.top + 3), int16_t(p.box.left + 4), int16_t(p.box.bottom - 2), int16_t(p.box.right - 4)};
        p.te = TbxTENew(&view, &view);
        if (!p.te) return;
        TbxTESetText(p.text.data(), int32_t(p.text.size()), p.te);
        TbxTESetSelect(0, 32767, p.te);
        TbxTEDeactivate(p.te);
    }

    // 0 when a list or nothing has the focus, and then the loop has no caret to blink.
    TEHandle FocusedField() { return focus_ >= 0 && At(focus_).kind == Part::field ? At(focus_).te : 0; }

    // Goes round the parts and stops at the next field or list. Adding n * 2 keeps the sum from
    // going negative: with 5 parts, one step back from part 0 is (0 - 1 + 10) % 5 = 4. The last
    // step arrives at the starting part, so a dialog with a single field keeps its focus. With no
    // parts the loop body, and so the division by 0, is never reached.
    void FocusNext(bool backwards = false) {
        const int n = int(parts_.size());
        for (int step = 1; step <= n; ++step) {
            int candidate = ((focus_ < 0 ? (backwards ? 0 : -1) : focus_) + (backwards ? -step : step) + n * 2) % n;
            Part& p = At(candidate);
            if (p.kind == Part::field || p.kind == Part::list) {
                Focus(candidate);
                return;
            }
        }
    }

    // The background is painted first, then the parts over it, and the dialog's own drawing last.
    void Draw() {
        TbxSetPort(window_);
        Rect whole = window_->portRect;
        RGBColor face{0xDDDD, 0xDDDD, 0xDDDD}, black{0, 0, 0};
        TbxRGBForeColor(&face);
        TbxPaintRect(&whole);
        TbxRGBForeColor(&black);
        for (int n = 0; n < int(parts_.size()); ++n) DrawPart(At(n), n);
        DrawOwn();
    }

    // Every kind counts on a black foreground at the start and leaves one behind; a case that
    // paints in another colour has to set black again, or the next part is drawn in it.
    void DrawPart(Part& p, int n) {
        TbxSetPort(window_);
        RGBColor black{0, 0, 0}, grey{0x8000, 0x8000, 0x8000}, face{0xDDDD, 0xDDDD, 0xDDDD};
        Rect r = p.box;
        switch (p.kind) {
        case Part::button: {
            TbxRGBForeColor(&face);
            TbxPaintRect(&r);
            TbxRGBForeColor(&black);
            TbxEraseRoundRect(&r, 8, 8);
            TbxFrameRoundRect(&r, 8, 8);
            if (p.isDefault) {
                // The default button's outer ring starts 3 pixels out and its line is 2 thick,
                // which leaves a gap of one pixel to the button. The pen is put back at once
                // because later frames use it.
                Rect outer = r;
                TbxInsetRect(&outer, -3, -3);
                TbxPenSize(2, 2);
                TbxFrameRoundRect(&outer, 12, 12);
                TbxPenNormal();
            }
            std::string title = MacOf(p.text);
            // Centred across by the measured width. The baseline allows for letters about 10 high:
            // in a button 22 high it is 6 above the bottom.
            DrawMac(title, int16_t((r.left + r.right - WidthOf(title)) / 2), int16_t(r.bottom - (r.bottom - r.top - 10) / 2));
            break;
        }
        case Part::field:
            TbxEraseRect(&r);
            TbxFrameRect(&r);
            if (n == focus_) {
                Rect ring = r;
                TbxInsetRect(&ring, -2, -2);
                TbxFrameRect(&ring);
            }
            // The box was erased above, so the record has to draw its text again.
            if (p.te) TbxTEUpdate(&r, p.te);
            break;
        case Part::list: {
            TbxEraseRect(&r);
            TbxFrameRect(&r);
            const int32_t visible = VisibleRows(p);
            // Ends at the last row that fits or the last there is, whichever comes first.
            for (int32_t i = 0; i < visible && p.top + i < int32_t(p.rows.size()); ++i) {
                const Row& row = p.rows[size_t(p.top + i)];
                Rect line{int16_t(r.top + 1 + i * kRowHeight), int16_t(r.left + 1),
                          int16_t(r.top + 1 + (i + 1) * kRowHeight), int16_t(r.right - 1)};
                const int16_t baseline = int16_t(line.bottom - 4);
                DrawMac(row.text, int16_t(line.left + 4), baseline);
                TbxRGBForeColor(&grey);
                DrawMac(row.kind, int16_t(line.right - 4 - WidthOf(row.kind)), baseline);
                TbxRGBForeColor(&black);
                // Inverted after both texts are drawn, so that the name and the kind show reversed
                // together.
                if (p.top + i == p.selected) TbxInvertRect(&line);
            }
            if (n == focus_) {
                Rect ring = r;
                TbxInsetRect(&ring, -2, -2);
                TbxFrameRect(&ring);
            }
            break;
        }
        case Part::popUp: {
            TbxEraseRect(&r);
            TbxFrameRect(&r);
            // A pop-up with no items yet, or with a choice outside them, shows an empty box.
            if (p.selected >= 0 && p.selected < int32_t(p.items.size()))
                DrawMac(MacOf(p.items[size_t(p.selected)]), int16_t(r.left + 5), int16_t(r.bottom - 5));
            // The pop-up's triangle.
            for (int16_t i = 0; i < 5; ++i) {
                // Five lines, each shorter by a pixel at both ends: the first runs from right - 15
                // to right - 7, the last is the single point at right - 11.
                TbxMoveTo(int16_t(r.right - 15 + i), int16_t(r.top + 7 + i));
                TbxLineTo(int16_t(r.right - 7 - i), int16_t(r.top + 7 + i));
            }
            break;
        }
        case Part::radio: {
            TbxRGBForeColor(&face);
            TbxPaintRect(&r);
            TbxRGBForeColor(&black);
            Rect circle{int16_t(r.top + 2), r.left, int16_t(r.top + 14), int16_t(r.left + 12)};
            TbxEraseOval(&circle);
            TbxFrameOval(&circle);
            if (p.on) {
                TbxInsetRect(&circle, 3, 3);
                TbxPaintOval(&circle);
            }
            DrawMac(MacOf(p.text), int16_t(r.left + 18), int16_t(r.top + 12));
            break;
        }
        case Part::label:
            TbxRGBForeColor(&face);
            TbxPaintRect(&r);
            TbxRGBForeColor(&black);
            // Already Macintosh bytes, unlike the titles of buttons and radio buttons above.
            DrawMac(p.text, r.left, int16_t(r.top + 12));
            break;
        }
    }

    // A pop-up chooses with the menus a person points at.
    void PopUp(int n) {
        Part& p = At(n);
        // An empty toolbox string: just the length byte 0.
        static const uint8_t kTitle[] = {0};
        Handle menu = TbxNewMenu(-4000, kTitle);
        if (!menu) return;
        for (const std::string& item : p.items) {
            std::string mac = MacOf(item);
            uint8_t text[256];
            text[0] = uint8_t(std::min<size_t>(mac.size(), 255));
            std::memcpy(text + 1, mac.data(), text[0]);
            TbxAppendMenu(menu, text);
        }
        Point where{p.box.top, p.box.left};
        TbxLocalToGlobal(&where);
        // Menu items count from 1 and the part's choice from 0, so choice 2 goes in as item 3 and
        // comes back less one. The low 16 bits of the answer are the item, 0 when the menu was
        // left without choosing.
        int32_t chosen = TrackPopUpChoice(menu, where, int16_t(p.selected + 1));
        TbxDisposeMenu(menu);
        TbxSetPort(window_);
        if (chosen & 0xFFFF) {
            p.selected = int32_t(chosen & 0xFFFF) - 1;
            DrawPart(p, n);
            // Called even when the same item is chosen again. The menu is already disposed of, so
            // the handler is free to change the items.
            Pressed(n);
        }
    }

    void Click(const ToolboxEvent& event) {
        // A click ends the word being typed ahead.
        typed_.clear();
        Point local = event.where;
        TbxGlobalToLocal(&local);
        if (ClickOwn(local)) return;
        // The first part added that holds the point gets the click, and the search ends there.
        for (int n = 0; n < int(parts_.size()); ++n) {
            Part& p = At(n);
            if (!Inside(local, p.box)) continue;
            switch (p.kind) {
            case Part::button: {
                // Pressed where the press ends, as buttons are.
                Point end = local;
                ToolboxEvent up{};
                // If no release is taken, the end stays where the press was and the button counts
                // as pressed. Moving off the button before letting go leaves it unpressed.
                if (EventQueueTake(int16_t(1 << kMouseUp), &up, true)) {
                    end = up.where;
                    TbxGlobalToLocal(&end);
                }
                if (Inside(end, p.box)) Pressed(n);
                return;
            }
            case Part::field:
                Focus(n);
                // Shift extends the selection instead of starting a new one.
                if (p.te) TbxTEClick(local, (event.modifiers & kShiftKey) != 0, p.te);
                return;
            case Part::list: {
                Focus(n);
                // Takes off the frame's pixel: a click 34 below the box's top is on row 33 / 16 =
                // 2 of those in view. Below the last row the click gives the list the focus and no
                // more.
                const int32_t row = p.top + (local.v - p.box.top - 1) / kRowHeight;
                if (row < 0 || row >= int32_t(p.rows.size())) return;
                // A double click has to hit the same row of the same list within the double-click
                // time.
                const bool twice = row == lastClickRow_ && lastClickPart_ == n &&
                                   event.when - lastClickWhen_ < TbxGetDblTime();
                lastClickRow_ = row;
                lastClickPart_ = n;
                lastClickWhen_ = event.when;
                Select(n, row);
                if (twice) {
                    // Forgotten before the row is opened, because opening a folder puts other
                    // entries under the same row number. A quick third click then starts a new
                    // pair.
                    lastClickRow_ = -1;
                    Opened(n, row);
                }
                return;
            }
            case Part::popUp: PopUp(n); return;
            case Part::radio:
                // Turns the pressed button on and the rest of its group off, drawing just those
                // whose state changes.
                for (int m = 0; m < int(parts_.size()); ++m)
                    if (At(m).kind == Part::radio && At(m).group == p.group && At(m).on != (m == n)) {
                        At(m).on = m == n;
                        DrawPart(At(m), m);
                    }
                Pressed(n);
                return;
            case Part::label: return;
            }
        }
    }

    // The first button marked as default, or -1, in which case Return and Enter do nothing.
    int DefaultButton() {
        for (int n = 0; n < int(parts_.size()); ++n)
            if (At(n).kind == Part::button && At(n).isDefault) return n;
        return -1;
    }

    void Key(const ToolboxEvent& event) {
        const uint8_t c = uint8_t(event.message & 0xFF);
        // Escape and Command-period end the dialog here and do not go through Pressed, so anything
        // a Cancel button does besides must also be covered by whoever called Run.
        if (c == 27 || (c == '.' && (event.modifiers & kCommandKey))) {
            End(false);
            return;
        }
        if (c == 9) {
            FocusNext((event.modifiers & kShiftKey) != 0);
            return;
        }
        // Points into the list of parts; it holds because no part is added while the dialog runs.
        Part* focused = focus_ >= 0 ? &At(focus_) : nullptr;
        // Control characters, among them the arrows, end the word being typed ahead.
        if (c < 32 || c == 127) typed_.clear();
        if (c == 13 || c == 3) {
            // Return opens what the list has selected; Enter, and Return
            // elsewhere, press the default button.
            if (c == 13 && focused && focused->kind == Part::list && focused->selected >= 0) {
                Opened(focus_, focused->selected);
                return;
            }
            if (int button = DefaultButton(); button >= 0) Pressed(button);
            return;
        }
        if (!focused) return;
        // From here on a focused field gets the key, so Backspace and the arrows edit its text; in
        // a list they go to the cases below.
        if (focused->kind == Part::field && focused->te) {
            TbxTEKey(int16_t(c), focused->te);
            return;
        }
        if (focused->kind != Part::list) return;
        if (c == 8) {
            Backspace(focus_);
        } else if (c == 30 || c == 31) {
            Select(focus_, focused->selected + (c == 30 ? -1 : 1));
        } else if (c == 11 || c == 12) {
            // A page is as many rows as are in view. From row 3 in a list showing 11, page up asks
            // for row -8 and Select makes it 0.
            Select(focus_, focused->selected + (c == 11 ? -1 : 1) * VisibleRows(*focused));
        } else if (c >= 32) {
            // Type-ahead: the first row that begins with what was typed
            // lately, letters alike in either case.
            if (event.when - typedWhen_ > kTypeAheadTicks) typed_.clear();
            // The pause counts from the latest letter, not the first, so a long name can be typed
            // for as long as the letters keep coming.
            typedWhen_ = event.when;
            typed_ += char(std::tolower(c));
            for (int32_t i = 0; i < int32_t(focused->rows.size()); ++i) {
                // A row shorter than the typed word gives a shorter piece and so cannot match.
                // When no row matches, the selection stays.
                std::string start = focused->rows[size_t(i)].text.substr(0, typed_.size());
                for (char& ch : start) ch = char(std::tolower(uint8_t(ch)));
                if (start == typed_) {
                    Select(focus_, i);
                    break;
                }
            }
        }
    }

    std::string title_;
    Rect bounds_{};
    // Null until Run has made it; the methods that a constructor may call test it before they
    // draw.
    WindowPtr window_ = nullptr;
    GrafPtr saved_ = nullptr;
    std::vector<Part> parts_;
    int focus_ = -1;
    bool done_ = false, accepted_ = false;
    // The row, list and time of the last click on a row, kept to recognise a double click; -1
    // matches no row.
    int32_t lastClickRow_ = -1;
    int lastClickPart_ = -1;
    uint32_t lastClickWhen_ = 0;
    std::string typed_;
    uint32_t typedWhen_ = 0;
};

// A question with two answers (the file dialog's "replace?", a plain alert).
class QuestionDialog final : public DrawnDialog {
public:
    QuestionDialog(const std::string& title, const std::vector<std::string>& lines, const std::string& yes,
                   const std::string& no)
        : DrawnDialog(title, 380, int16_t(84 + 16 * int16_t(lines.size()))) {
        // Lines go 16 apart and the buttons 24 below them. Two lines put the buttons at 16 + 32 +
        // 24 = 72 and make the dialog 84 + 32 = 116 high, which leaves 22 under the buttons.
        int16_t v = 16;
        for (const std::string& line : lines) {
            AddLabel(Box(20, v, 340, 16), line);
            v = int16_t(v + 16);
        }
        const int16_t bottom = int16_t(v + 24);
        yes_ = AddButton(Box(280, bottom, 80, 22), yes, true);
        // An empty second answer makes a plain alert with one button.
        if (!no.empty()) no_ = AddButton(Box(180, bottom, 80, 22), no);
    }
    // Either button ends the dialog, and just the first counts as yes.
    void Pressed(int part) override { End(part == yes_); }

private:
    int yes_ = -1, no_ = -1;
};

// Lines of at most about 50 characters, broken at spaces and returns.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line, word;
    // A word carries its trailing space. It goes to a new line when the two together would pass 50
    // bytes; a word longer than that is not split and has a line to itself.
    auto flushWord = [&] {
        if (line.size() + word.size() > 50 && !line.empty()) {
            lines.push_back(line);
            line.clear();
        }
        line += word;
        word.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            // The line is pushed even when empty, so two returns in a row leave a blank line.
            flushWord();
            lines.push_back(line);
            line.clear();
        } else {
            word += c;
            if (c == ' ') flushWord();
        }
    }
    flushWord();
    // Text that ends in a return gets no extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The folder dialog and the file dialog share the walk through folders.
std::vector<std::string> Ancestors(const fs::path& folder) {
    // Outermost first: "/data/games/maps" gives "/", "/data", "/data/games", "/data/games/maps".
    // The folder itself is therefore the last item, which is what the dialogs select. The walk
    // ends at the root, or where a path is its own parent.
    std::vector<std::string> out;
    for (fs::path p = folder;; p = p.parent_path()) {
        out.insert(out.begin(), p.string());
        if (p == p.root_path() || p.parent_path() == p) break;
    }
    return out;
}

// Whether the name matches one of the patterns ("*.QZB;*.QZD", "*.*").
bool Matches(const std::string& name, const std::string& patterns) {
    // With no patterns every name matches.
    if (patterns.empty()) return true;
    size_t from = 0;
    while (from <= patterns.size()) {
        size_t end = patterns.find(';', from);
        // The last pattern has no semicolon after it and runs to the end; from then passes the
        // size, which ends the loop.
        if (end == std::string::npos) end = patterns.size();
        std::string pattern = patterns.substr(from, end - from);
        while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
        if (pattern == "*" || pattern == "*.*") return true;
        if (pattern.rfind("*.", 0) == 0) {
            // Keeps the dot, so "*.QZB" looks for names ending in ".qzb" in either case, and
            // "mapqzb" does not match. A pattern without "*." has to equal the name exactly, case
            // included.
            const std::string extension = pattern.substr(1);
            if (name.size() >= extension.size() &&
                std::equal(extension.rbegin(), extension.rend(), name.rbegin(),
                           [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
                return true;
        } else if (pattern == name) {
            return true;
        }
        from = end + 1;
    }
    return false;
}

struct Entry {
    std::string name;
    bool folder;
};

// The folder's entries a person sees: no hidden ones, folders first, each
// group in name order without regard to case.
std::vector<Entry> EntriesOf(const fs::path& folder, bool foldersOnly, const std::string& patterns) {
    std::vector<Entry> entries;
    std::error_code ec;
    // Errors go to ec and are not thrown: a folder that cannot be read gives an empty list, and a
    // failure on the way ends the walk with the entries found so far.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A variable of its own, because the loop goes on only while ec is clear. An entry whose
        // kind cannot be read counts as a file and the walk continues.
        std::error_code kindError;
        const bool isFolder = it->is_directory(kindError);
        if (foldersOnly && !isFolder) continue;
        // The patterns apply to files; folders are listed whatever the type, or a person could not
        // walk through them.
        if (!isFolder && !Matches(name, patterns)) continue;
        entries.push_back({name, isFolder});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

// Gives an absolute folder to begin in: the one asked for, or the current one when none is given
// or it is not a folder.
fs::path StartFolder(const std::string& given) {
    std::error_code ec;
    fs::path folder = given.empty() ? fs::current_path(ec) : fs::path(given);
    folder = fs::absolute(folder, ec).lexically_normal();
    // A trailing slash leaves the path with no last name: "/data/maps/" becomes "/data/maps". The
    // root has no last name either and has to stay as it is.
    if (folder.has_filename() == false && folder != folder.root_path()) folder = folder.parent_path();
    if (!fs::is_directory(folder, ec)) folder = fs::current_path(ec);
    return folder;
}

// Opening and saving files: the folder's entries, the folders above, the
// file types, the name.
class FileDialog final : public DrawnDialog {
public:
    explicit FileDialog(win32::FileDialogSession* session)
        : DrawnDialog(session->GetTitle().empty() ? (session->IsSaveDialog() ? "Save As" : "Open") : session->GetTitle(),
                      460, 340),
          session_(session) {
        folder_ = StartFolder(session->GetInitialFolder());
        AddLabel(Box(16, 14, 60, 16), "Folder:");
        folderPopUp_ = AddPopUp(Box(80, 10, 364, 20), {}, 0);
        list_ = AddList(Box(16, 40, 428, 178));
        AddLabel(Box(16, 232, 60, 16), "Name:");
        std::string name = session->GetFileName();
        // Keeps what follows the last slash of either kind. Without one the search gives npos, and
        // npos + 1 is 0, so the whole name is kept.
        name_ = AddField(Box(80, 228, 364, 22), name.substr(name.find_last_of("/\\") + 1));
        AddLabel(Box(16, 264, 60, 16), "Type:");
        std::vector<std::string> types;
        for (int32_t i = 1; i <= session->CountFilters(); ++i) types.push_back(session->GetFilterDescription(i));
        // The pop-up needs an item even when the session has no filters; Patterns then finds none
        // and every file is listed.
        if (types.empty()) types.push_back("All files");
        // The session counts filters from 1 and the pop-up from 0; the lower limit covers a
        // session with no filter selected.
        type_ = AddPopUp(Box(80, 260, 364, 20), types, std::max(0, session->GetSelectedFilter() - 1));
        // The caller's own buttons (the data file's New) at the left of the
        // dialog's row of buttons.
        for (int32_t id : session->GetTemplateButtons()) {
            const std::string label = session->GetControlText(id);
            if (label.empty()) continue;
            // Each button is 80 wide with a gap of 10: 16, 106 and so on. Those without a label
            // are skipped and leave no hole.
            const auto left = int16_t(16 + 90 * int(extraButtons_.size()));
            extraButtons_.push_back({AddButton(Box(left, 300, 80, 22), label), id});
        }
        cancel_ = AddButton(Box(264, 300, 80, 22), "Cancel");
        ok_ = AddButton(Box(364, 300, 80, 22), session->IsSaveDialog() ? "Save" : "Open", true);
        // Comes after the list and both pop-ups are added, since Enter fills the list and the
        // folder pop-up and reads the chosen type.
        Enter(folder_);
        // The list has the keys first when opening, the name when saving.
        if (session->IsSaveDialog()) Focus(name_);
        else Focus(list_);
    }

    void Pressed(int part) override {
        if (part == cancel_) {
            session_->PressControl(2);
            End(false);
        } else if (part == ok_) {
            Confirm();
        } else if (part == folderPopUp_) {
            // The path is copied out of the items before Enter replaces them.
            Enter(fs::path(At(folderPopUp_).items[size_t(At(folderPopUp_).selected)]));
        } else if (part == type_) {
            // Tells the session its filter, counted from 1, then lists the same folder again with
            // the new patterns.
            session_->ChooseFilter(At(type_).selected + 1);
            Enter(folder_);
        }
        for (const auto& [button, id] : extraButtons_) {
            if (part != button) continue;
            // The caller's hook decides: the New button closes the dialog.
            session_->PressControl(id);
            if (session_->IsClosed()) End(false);
        }
    }
    // While opening, moving onto a file puts its name in the field. Folders do not, and while
    // saving the name being typed is left alone.
    void Selected(int part) override {
        if (part != list_ || entries_.empty() || At(list_).selected < 0) return;
        const Entry& e = entries_[size_t(At(list_).selected)];
        if (!e.folder && !session_->IsSaveDialog()) SetFieldText(name_, e.name);
    }
    void Opened(int part, int32_t row) override {
        if (part != list_ || row < 0 || row >= int32_t(entries_.size())) return;
        // A copy, because Enter replaces the entries while the name is still in use.
        const Entry e = entries_[size_t(row)];
        if (e.folder) Enter(folder_ / e.name);
        else {
            SetFieldText(name_, e.name);
            Confirm();
        }
    }
    void Backspace(int part) override {
        // The root is its own parent, so Backspace stops there.
        if (part == list_ && folder_.has_parent_path() && folder_.parent_path() != folder_)
            Enter(folder_.parent_path());
    }

private:
    std::string Patterns() {
        const int32_t index = At(type_).selected + 1;
        // The index goes past the count when the pop-up holds just its stand-by item, and an empty
        // pattern lets every file through.
        return index <= session_->CountFilters() ? session_->GetFilterPattern(index) : "";
    }

    // A path that is not a folder leaves the dialog as it was. Entries and rows are filled in the
    // same order, so a row's number is also its entry's number; both have to change together.
    void Enter(const fs::path& folder) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) return;
        folder_ = folder.lexically_normal();
        Part& popUp = At(folderPopUp_);
        popUp.items = Ancestors(folder_);
        popUp.selected = int32_t(popUp.items.size()) - 1;
        entries_ = EntriesOf(folder_, false, Patterns());
        std::vector<Row> rows;
        for (const Entry& e : entries_) rows.push_back({MacOf(e.name), e.folder ? "Folder" : "File"});
        SetRows(list_, rows);
        Redraw(folderPopUp_);
    }

    void Confirm() {
        // The typed name comes first, then the selected row's. With neither, the dialog stays
        // open.
        std::string name = FieldText(name_);
        if (name.empty() && At(list_).selected >= 0 && !entries_.empty())
            name = entries_[size_t(At(list_).selected)].name;
        if (name.empty()) return;
        // A name that starts with a slash stands for itself; others are taken within the folder
        // shown.
        fs::path path = (name[0] == '/' || name[0] == '~') ? fs::path(name) : folder_ / name;
        std::error_code ec;
        // The name of a folder moves into it and clears the field, so the default button can be
        // used to walk down as well.
        if (fs::is_directory(path, ec)) {
            Enter(path);
            SetFieldText(name_, "");
            return;
        }
        // While opening, a file that is not there is not accepted and the dialog stays up for
        // another try.
        if (!session_->IsSaveDialog() && !fs::exists(path, ec)) return;
        if (session_->IsSaveDialog() && fs::exists(path, ec)) {
            // Asked in a second dialog with a loop of its own on top of this one. Any answer but
            // "Replace" goes back to this dialog with the name still in its field.
            QuestionDialog replace("Replace", {"\"" + path.filename().string() + "\" already exists.", "Do you want to replace it?"},
                                   "Replace", "Cancel");
            if (!replace.Run()) {
                TbxSetPort(Window());
                return;
            }
        }
        // The name is handed over before control 1 is pressed, so the session has the full path
        // when it is told to accept.
        session_->TypeFileName(path.string());
        session_->PressControl(1);
        End(true);
    }

    // Belongs to the caller and has to outlive the dialog.
    win32::FileDialogSession* session_;
    fs::path folder_;
    // In the order of the list's rows.
    std::vector<Entry> entries_;
    int folderPopUp_, list_, name_, type_, cancel_, ok_;
    // The caller's buttons: their parts and control ids.
    std::vector<std::pair<int, int32_t>> extraButtons_;
};

// Choosing a folder: its subfolders, the folders above.
class FolderDialog final : public DrawnDialog {
public:
    FolderDialog(const std::string& title, const std::string& start)
        : DrawnDialog(title.empty() ? "Choose a Folder" : title, 420, 300) {
        folder_ = StartFolder(start);
        AddLabel(Box(16, 14, 60, 16), "Folder:");
        folderPopUp_ = AddPopUp(Box(80, 10, 324, 20), {}, 0);
        list_ = AddList(Box(16, 40, 388, 194));
        cancel_ = AddButton(Box(224, 258, 80, 22), "Cancel");
        ok_ = AddButton(Box(324, 258, 80, 22), "Choose", true);
        Enter(folder_);
        Focus(list_);
    }
    std::string Chosen() const { return chosen_; }

    void Pressed(int part) override {
        if (part == cancel_) End(false);
        else if (part == ok_) {
            // Chooses the folder being shown, not the subfolder highlighted in the list; that one
            // has to be opened first.
            chosen_ = folder_.string();
            End(true);
        } else if (part == folderPopUp_) {
            Enter(fs::path(At(folderPopUp_).items[size_t(At(folderPopUp_).selected)]));
        }
    }
    // The new path is built before Enter clears the names it comes from.
    void Opened(int part, int32_t row) override {
        if (part == list_ && row >= 0 && row < int32_t(names_.size())) Enter(folder_ / names_[size_t(row)]);
    }
    void Backspace(int part) override {
        if (part == list_ && folder_.parent_path() != folder_) Enter(folder_.parent_path());
    }

private:
    void Enter(const fs::path& folder) {
        folder_ = folder.lexically_normal();
        Part& popUp = At(folderPopUp_);
        popUp.items = Ancestors(folder_);
        popUp.selected = int32_t(popUp.items.size()) - 1;
        names_.clear();
        std::vector<Row> rows;
        // Folders alone are listed, so each row's number is also its place in names_.
        for (const Entry& e : EntriesOf(folder_, true, "")) {
            names_.push_back(e.name);
            rows.push_back({MacOf(e.name), "Folder"});
        }
        SetRows(list_, rows);
        Redraw(folderPopUp_);
    }

    fs::path folder_;
    std::vector<std::string> names_;
    // Empty unless the dialog was accepted.
    std::string chosen_;
    int folderPopUp_, list_, cancel_, ok_;
};

// Choosing a colour: a grid of swatches and the red, green and blue values.
class ColorDialog final : public DrawnDialog {
public:
    explicit ColorDialog(win32::COLORREF start) : DrawnDialog("Color", 360, 250), color_(start) {
        AddLabel(Box(16, 180, 40, 16), "Red:");
        // A COLORREF has red in the lowest byte, then green, then blue: 0x0080FF is red 255, green
        // 128, blue 0.
        red_ = AddField(Box(50, 176, 44, 22), std::to_string(color_ & 0xFF));
        AddLabel(Box(104, 180, 44, 16), "Green:");
        green_ = AddField(Box(150, 176, 44, 22), std::to_string((color_ >> 8) & 0xFF));
        AddLabel(Box(204, 180, 40, 16), "Blue:");
        blue_ = AddField(Box(240, 176, 44, 22), std::to_string((color_ >> 16) & 0xFF));
        cancel_ = AddButton(Box(164, 214, 80, 22), "Cancel");
        ok_ = AddButton(Box(264, 214, 80, 22), "OK", true);
    }
    win32::COLORREF Chosen() const { return color_; }

    void Pressed(int part) override {
        if (part == cancel_) End(false);
        if (part == ok_) {
            // Typing in a field does not touch color_, so the numbers are read when OK is pressed.
            FromFields();
            End(true);
        }
    }

private:
    // Six rows of eight: greys, then hues at three strengths and two tints.
    static uint32_t Swatch(int row, int column) {
        static const uint8_t kHues[8][3] = {{255, 0, 0},   {255, 128, 0}, {255, 255, 0}, {0, 192, 0},
                                            {0, 192, 192}, {0, 0, 255},   {128, 0, 255}, {255, 0, 255}};
        if (row == 0) {
            // Eight greys from black to white: 0, 36, 72 and so on up to 255.
            const uint8_t v = uint8_t(column * 255 / 7);
            return uint32_t(v) | uint32_t(v) << 8 | uint32_t(v) << 16;
        }
        static const int kScale[5][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 128}, {4, 192}}; // share of the hue, of white
        const int share = kScale[row - 1][0], tint = kScale[row - 1][1];
        uint32_t colorRef = 0;
        for (int c = 0; c < 3; ++c) {
            // Rows 1 to 3 take one, two and three thirds of the hue: 255 gives 85, 170, 255. Rows
            // 4 and 5 move it towards white by 128 and 192 parts in 256: a 0 becomes 127 and 191,
            // so red turns into (255, 127, 127) and then (255, 191, 191).
            int v = row <= 3 ? kHues[column][c] * share / 3 : kHues[column][c] + (255 - kHues[column][c]) * tint / 256;
            colorRef |= uint32_t(std::clamp(v, 0, 255)) << (8 * c);
        }
        return colorRef;
    }
    static Rect SwatchBox(int row, int column) {
        // Swatches of 36 by 20 with 6 between them. The last row ends at 162, above the number
        // fields at 176; drawing and clicking share this one layout.
        return Box(int16_t(16 + column * 42), int16_t(12 + row * 26), 36, 20);
    }
    void FromFields() {
        // An empty field gives 0, and 300 gives 255.
        auto channel = [&](int part) { return uint32_t(std::clamp(FieldNumber(part), 0, 255)); };
        color_ = channel(red_) | channel(green_) << 8 | channel(blue_) << 16;
    }
    void DrawOwn() override {
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 8; ++column) {
                const uint32_t c = Swatch(row, column);
                // Toolbox colours have 16 bits to a channel. Times 257 repeats the byte, so 255
                // becomes 65535 and full strength stays full.
                RGBColor rgb{uint16_t((c & 0xFF) * 257), uint16_t(((c >> 8) & 0xFF) * 257), uint16_t(((c >> 16) & 0xFF) * 257)};
                Rect box = SwatchBox(row, column);
                TbxRGBForeColor(&rgb);
                TbxPaintRect(&box);
                RGBColor black{0, 0, 0};
                TbxRGBForeColor(&black);
                TbxFrameRect(&box);
                if (c == color_) {
                    Rect ring = box;
                    TbxInsetRect(&ring, -2, -2);
                    TbxFrameRect(&ring);
                }
            }
        Rect preview = Box(300, 176, 44, 22);
        RGBColor rgb{uint16_t((color_ & 0xFF) * 257), uint16_t(((color_ >> 8) & 0xFF) * 257),
                     uint16_t(((color_ >> 16) & 0xFF) * 257)};
        TbxRGBForeColor(&rgb);
        TbxPaintRect(&preview);
        RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
        TbxFrameRect(&preview);
    }
    bool ClickOwn(Point local) override {
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 8; ++column)
                if (Inside(local, SwatchBox(row, column))) {
                    color_ = Swatch(row, column);
                    // The fields have to follow the swatch, since OK reads the colour back from
                    // them and would otherwise return the old numbers.
                    SetFieldText(red_, std::to_string(color_ & 0xFF));
                    SetFieldText(green_, std::to_string((color_ >> 8) & 0xFF));
                    SetFieldText(blue_, std::to_string((color_ >> 16) & 0xFF));
                    DrawOwn();
                    return true;
                }
        return false;
    }

    win32::COLORREF color_;
    int red_, green_, blue_, cancel_, ok_;
};

// The page set-up and print dialogs.
class PrintDialog final : public DrawnDialog {
public:
    // One class for two forms. The parts of the form not built keep the number -1, so whatever
    // reads the parts has to branch on pageSetup first, as Store does.
    explicit PrintDialog(win32::PrintDialogChoices* choices)
        : DrawnDialog(choices->pageSetup ? "Page Setup" : "Print", 400, choices->pageSetup ? 250 : 230),
          choices_(choices) {
        if (choices->pageSetup) {
            AddLabel(Box(16, 16, 90, 16), "Paper:");
            paper_ = AddPopUp(Box(110, 12, 270, 20), {"Letter", "Legal", "A4", "A3"}, PaperIndex(choices->paperCode));
            AddLabel(Box(16, 46, 90, 16), "Orientation:");
            // Orientation 2 is landscape; any other value shows as portrait.
            portrait_ = AddRadio(Box(110, 44, 100, 16), "Portrait", 1, choices->orientation != 2);
            landscape_ = AddRadio(Box(220, 44, 110, 16), "Landscape", 1, choices->orientation == 2);
            AddLabel(Box(16, 76, 90, 16), "Scale (%):");
            scale_ = AddField(Box(110, 72, 60, 22), std::to_string(choices->scale));
            AddLabel(Box(16, 110, 90, 16), "Margins:");
            const char* names[4] = {"Left", "Top", "Right", "Bottom"};
            const win32::LONG values[4] = {choices->margins.left, choices->margins.top, choices->margins.right,
                                    choices->margins.bottom};
            for (int i = 0; i < 4; ++i) {
                // Two by two: the remainder picks the column, the quotient the row. Field 3, the
                // bottom margin, lands at 300, 136. The order left, top, right, bottom is the one
                // Store writes back in.
                AddLabel(Box(int16_t(110 + (i % 2) * 140), int16_t(110 + (i / 2) * 30), 50, 16), names[i]);
                margins_[i] = AddField(Box(int16_t(160 + (i % 2) * 140), int16_t(106 + (i / 2) * 30), 70, 22),
                                       std::to_string(values[i]));
            }
        } else {
            AddLabel(Box(16, 16, 90, 16), "Printer:");
            AddLabel(Box(110, 16, 270, 16), "PDF file");
            AddLabel(Box(16, 48, 90, 16), "Pages:");
            all_ = AddRadio(Box(110, 46, 60, 16), "All", 1, !choices->pageRange);
            range_ = AddRadio(Box(180, 46, 60, 16), "From", 1, choices->pageRange);
            from_ = AddField(Box(240, 42, 50, 22), std::to_string(choices->fromPage));
            AddLabel(Box(298, 48, 20, 16), "to");
            to_ = AddField(Box(320, 42, 50, 22), std::to_string(choices->toPage));
            AddLabel(Box(16, 84, 90, 16), "Copies:");
            copies_ = AddField(Box(110, 80, 50, 22), std::to_string(choices->copies));
        }
        const int16_t bottom = int16_t(choices->pageSetup ? 204 : 184);
        cancel_ = AddButton(Box(204, bottom, 80, 22), "Cancel");
        ok_ = AddButton(Box(304, bottom, 80, 22), choices->pageSetup ? "OK" : "Print", true);
    }

    void Pressed(int part) override {
        if (part == cancel_) End(false);
        if (part == ok_) {
            Store();
            End(true);
        }
    }

private:
    // In the order of the pop-up's names: Letter 1, Legal 5, A4 9, A3 8. A further paper needs an
    // entry in both lists, and the limits 4 and 3 below raised.
    static constexpr int16_t kPaperCodes[4] = {1, 5, 9, 8};
    static int32_t PaperIndex(int16_t code) {
        for (int32_t i = 0; i < 4; ++i)
            if (kPaperCodes[i] == code) return i;
        // A code not in the table shows as Letter, and pressing OK then stores Letter's code.
        return 0;
    }
    // Runs on OK alone, so a cancelled dialog leaves the caller's choices untouched.
    void Store() {
        win32::PrintDialogChoices& c = *choices_;
        if (c.pageSetup) {
            c.paperCode = kPaperCodes[std::clamp(At(paper_).selected, 0, 3)];
            c.orientation = At(landscape_).on ? 2 : 1;
            c.scale = int16_t(std::clamp(FieldNumber(scale_), 1, 400));
            win32::LONG* values[4] = {&c.margins.left, &c.margins.top, &c.margins.right, &c.margins.bottom};
            // A negative margin, or text that is no number, becomes 0.
            for (int i = 0; i < 4; ++i) *values[i] = std::max(0, FieldNumber(margins_[i]));
        } else {
            c.pageRange = At(range_).on;
            c.fromPage = std::clamp(FieldNumber(from_), c.minPage, c.maxPage);
            // The range starts at the page just stored, so it cannot run backwards: 5 to 2 becomes
            // 5 to 5. The clamps need minPage to be no greater than maxPage.
            c.toPage = std::clamp(FieldNumber(to_), c.fromPage, c.maxPage);
            c.copies = int16_t(std::clamp(FieldNumber(copies_), 1, 999));
        }
    }

    win32::PrintDialogChoices* choices_;
    int paper_ = -1, portrait_ = -1, landscape_ = -1, scale_ = -1, margins_[4] = {-1, -1, -1, -1};
    int all_ = -1, range_ = -1, from_ = -1, to_ = -1, copies_ = -1;
    int cancel_ = -1, ok_ = -1;
};

// Answers each request by running a dialog to its end before returning. It keeps nothing between
// calls; each dialog lives on the stack of its own call.
class PersonResponder final : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // A dialog of the engine's that has a window is answered in it; a
        // plain alert (no form to show it in) is asked here.
        if (dialog->window || dialog->name.empty()) return std::string();
        // The texts are joined with returns, which Lines turns into separate lines of the alert.
        std::string text;
        for (const auto& [name, value] : dialog->texts) {
            if (!text.empty()) text += "\r";
            text += value;
        }
        // These two names ask something and get a Cancel button; the others are shown with OK
        // alone.
        const bool question = dialog->name == "daccord" || dialog->name == "areyousur";
        if (text.empty() && dialog->name == "areyousur") text = "Are you sure?";
        QuestionDialog alert("", Lines(Utf8Of(text)), "OK", question ? "Cancel" : "");
        // Escape answers "bCancel" even for an alert that has no such button, and so does a window
        // that cannot be made.
        return alert.Run() ? "bOK" : "bCancel";
    }
    void RunFileDialog(win32::FileDialogSession* session) override {
        FileDialog dialog(session);
        // Covers the ways out that press no button, Escape among them, so the session is told of
        // the refusal.
        if (!dialog.Run()) session->PressControl(2);
    }
    bool ChooseFolder(const std::string& title, std::string* path) override {
        // The path handed in is where the walk begins; an empty one means the current folder.
        FolderDialog dialog(title, path ? *path : std::string());
        if (!dialog.Run()) return false;
        *path = dialog.Chosen();
        return true;
    }
    bool ChooseColor(win32::COLORREF* colour) override {
        ColorDialog dialog(*colour);
        // A refusal leaves the caller's colour as it was, whatever swatches were tried.
        if (!dialog.Run()) return false;
        *colour = dialog.Chosen();
        return true;
    }
    bool AnswerPrintDialog(win32::PrintDialogChoices* choices) override {
        PrintDialog dialog(choices);
        // The dialog has already written the choices when this is true.
        return dialog.Run();
    }
    // A list to choose from (a menu of a bar of the frame's own, a list
    // dialog): a pop-up menu at the pointer.
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t selected) override {
        // 0 also stands for nothing chosen, so an empty list answers as a dismissed menu does.
        if (lines.empty()) return 0;
        static const uint8_t kTitle[] = {0};
        Handle menu = TbxNewMenu(-4001, kTitle);
        if (!menu) return 0;
        for (const std::string& line : lines) {
            uint8_t text[256];
            text[0] = uint8_t(std::min<size_t>(line.size(), 255));
            std::memcpy(text + 1, line.data(), text[0]);
            TbxAppendMenu(menu, text);
        }
        Point where{};
        TbxGetMouse(&where);
        // Items count from 1; with nothing selected the menu opens on the first.
        const int32_t chosen = TrackPopUpChoice(menu, where, int16_t(std::max(selected, 1)));
        TbxDisposeMenu(menu);
        // The low half is the chosen line, counted from 1, or 0 when the menu was dismissed.
        return chosen & 0xFFFF;
    }
};

} // namespace

win32::DialogResponder* PersonDialogResponder() {
    // Made at the first call and kept to the program's end; callers share it and must not delete
    // it.
    static PersonResponder responder;
    return &responder;
}

// Holds for all later dialogs until set again; null stops the calls.
void SetPersonDialogObserver(void (*observer)(WindowPtr dialog)) { gObserver = observer; }

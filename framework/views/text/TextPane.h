// TextPane: the small editable text area inside the edit controls. A plain
// pane (no scrolling) over a styled TextEdit record, in the look's edit font
// scaled from points to pixels. It keeps no undo state: Undo puts back the
// value of the owning control's command. Tab, Return, Enter and the vertical
// arrows are left to the owner (answered 1).
//
// Most operations act only while the pane is its focus group's target and
// shown. The record's rectangles are the pane's frame in the window's
// coordinates.
#pragma once

#include "framework/views/Pane.h"
#include "platform/toolbox/TextEdit.h"

class CharFilter;
class KeyEvent;
class StringObject;

class TextPane : public Pane {
public:
    TextPane(View* superview, const Shape* frame = nullptr);
    ~TextPane() override;

    // Replaces the whole text (an undefined string empties it); the caret
    // goes to 0.
    void SetText(StringObject* string);
    void GetText(StringObject* string);
    // The whole text as the owner's value: through the filter when there is
    // one (a pattern filter shows its mask and reads back only the editable
    // positions).
    void SetValueText(StringObject* string);
    void GetValueText(StringObject* string);
    // Keys, clicks and the value go through the filter; the pane deletes it
    // only when owned.
    void SetFilter(CharFilter* newFilter, bool owned);
    CharFilter* GetFilter() const { return filter; }
    // The pane's own key handling, under the filter.
    int32_t HandleKeyPlain(KeyEvent* key);
    void GetSelection(int32_t* start, int32_t* end);
    int32_t GetSelectionStart();
    // Only while the pane is the target and shown.
    bool SetSelection(int32_t start, int32_t end);
    void SelectAll();
    bool IsModified() const { return modified != 0; }
    void SetModified(bool flag) { modified = flag; }
    // The owning control's command value as the text; not modified.
    void Revert();
    // 0 left, 1 centre, 2 right.
    void SetJustification(int32_t kind);
    void TrackClick(EventRecord* event);

    int32_t MoveTo(int32_t h, int32_t v, bool redraw) override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void UpdateWindowOrigin(bool parentScrolls) override;
    void DrawContent(GraphicsPort* port) override;
    // Drawn at once (now, while the target and shown): the rectangle, in
    // the pane's coordinates, erased in white, the text drawn over it and
    // the rectangle validated; otherwise left to the next update.
    void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) override;
    // A new text pane in the new superview with this one's frame and
    // settings (not its text).
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    // 0 handled, 1 left to the owner.
    int32_t HandleKeyDown(void* keyEvent) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    // The edit commands 1 to 7; others go to the owner.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void WindowTargetChanged(bool active) override;
    void Idle(bool flag) override;
    int32_t GetEditCommandFlags() override;
    bool AcceptsClipboardType(uint32_t type) override;

    TEHandle GetRecord() const { return record; }
    TERec* Record() const;

    TEHandle record = 0;
    uint8_t modified = 0;
    uint8_t anchor = 0;
    CharFilter* filter = nullptr;
    uint8_t ownsFilter = 0;

private:
    bool Guard() { return isTarget && IsVisible(); }
    void PlaceRectangles();
};

// Frees the world the text panes draw through.
void TermTextPaneModule();

// The look's edit font size in points as the pane's pixel size.
constexpr int16_t TextPaneFontSize(int16_t points) { return int16_t(int32_t((points + 0.5) * 4) / 3); }

// TextEditPane: the scrolled content of the TextEdit field. It owns a
// styled TextEdit record and does everything that touches it: typing and
// cursor keys, mouse selection, drawing through one offscreen world that
// every such pane shares, the seven edit commands and a one-level undo that
// alternates between undoing and redoing.
//
// The pane is the scrolled content of its field: the scroller's position
// and image size are the text's. The record's rectangles are in the
// window's coordinates (where the pointer is read while a click is
// tracked): the view rectangle is the pane's frame inset by one pixel, the
// destination rectangle the same with its bottom far below, moved up and
// left by the scroll position. So the record scrolls itself, and the pane
// draws without the origin shift a scroller gives its content. Its port
// is the window's while a call may draw, the shared world while the pane
// draws, and none otherwise (edits then only mark the pane for drawing).
//
// Its supervisor is the owning field (an EditField), told of every change
// through SetModified; messages the pane does not handle go up to it.
#pragma once

#include "framework/views/scrolling/Scroller.h"
#include "platform/toolbox/TextEdit.h"

class EditField;

// The longest text a TextEdit field holds.
constexpr int32_t kTextFieldLimit = 32700;

// The edit commands, as messages to the target.
enum : int32_t {
    kEditUndo = 1,
    kEditRedo = 2,
    kEditCut = 3,
    kEditCopy = 4,
    kEditPaste = 5,
    kEditClear = 6,
    kEditSelectAll = 7,
};

class TextEditPane : public Scroller {
public:
    // The owner is the field the pane tells of changes (may be none).
    TextEditPane(View* superview, EditField* owner, const Shape* frame = nullptr);
    ~TextEditPane() override;

    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    bool HandleContextMouseDown(EventRecord* event) override;
    // 0 when the key was handled, 1 when the owner may use it.
    int32_t HandleKeyDown(void* keyEvent) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    // The edit commands 1 to 7; others go to the owner.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void WindowTargetChanged(bool active) override;
    void Idle(bool flag) override;
    // Commands 1 to 7 as bits 0 to 6.
    int32_t GetEditCommandFlags() override;
    int32_t MoveTo(int32_t h, int32_t v, bool redraw) override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void UpdateWindowOrigin(bool parentScrolls) override;

    // Whether the pane takes clipboard data of the type: only text.
    virtual bool AcceptsClipboardType(uint32_t type);
    virtual bool CanUndo();
    // The height of the line met 5 pixels inside the view's top (up) or
    // bottom; 20 when there is none.
    virtual int32_t GetLineStep(bool up);
    int32_t GetVerticalLineStep(bool backwards) override { return GetLineStep(backwards); }
    // The scroller's position and image size, then the record follows.
    void ScrollTo(int32_t h, int32_t v, bool notify, bool arg) override;
    void SetImageSize(int32_t newWidth, int32_t newHeight, bool remember, bool notify) override;
    using Scroller::ScrollTo;
    void ScrollTo(int32_t h, int32_t v) { ScrollTo(h, v, true, false); }
    // Through the owning field when there is one, so its bars follow.
    virtual void ScrollBy(int32_t dh, int32_t dv);
    virtual void SetBackgroundColor(int32_t color);
    // Scrolls so the selection's start is inside the view.
    virtual void ShowSelection();
    // The undo bracket of a change: the outermost begin takes a snapshot
    // (the selection's styles with styleOnly, else the whole text and its
    // styles), a commit at the outermost end makes it the undo state.
    virtual bool BeginChange(bool styleOnly);
    virtual void EndChange(bool commit);
    virtual void ClearUndo();
    // Swaps the undo state in; called again it swaps it back out.
    virtual void Undo();
    virtual int32_t GetTextLength(bool whole);
    // The length the text keeps when the selection is replaced.
    virtual int32_t GetRemainingLength();
    // Re-wraps and sets the image size to the text's height.
    virtual void AdjustImageSize(bool refresh);

    TEHandle GetRecord() const { return record; }
    TERec* Record() const;
    EditField* GetOwner() const { return owner; }

    EditField* owner;
    TEHandle record = 0;
    uint8_t horizontalAnchor = 0;
    uint8_t verticalAnchor = 0;
    RGBColor background{0xFFFF, 0xFFFF, 0xFFFF};
    int16_t inactiveStart = 0, inactiveEnd = 0;
    uint8_t undoEnabled = 1;
    uint8_t styleOnly = 0;
    uint8_t undone = 0;
    int32_t nesting = 0;
    Handle undoText = 0, undoStyles = 0;
    Handle pendingText = 0, pendingStyles = 0;
    int32_t pendingStart = 0, pendingEnd = 0;
    int32_t undoStart = 0, undoEnd = 0;

private:
    void PlaceRectangles();
    void MoveRecord(int16_t dh, int16_t dv);
    void SetModifiedOwner();
    void Select(int32_t start, int32_t end);
    bool IsTargetAndShown() { return isTarget && IsVisible(); }
    int32_t HandleShiftVertical(bool up);
    void ReplaceStyles(int32_t start, int32_t end, Handle scrap);
    // The owner's bar of that axis, when it is shown.
    bool OwnerShowsBar(bool horizontal);
    // Scrolls while a click is tracked outside the view; true when it did.
    bool AutoScroll(Point mouse);
    friend bool TrackTextClick(TEHandle te);
};

// A COLORREF's bytes as 16-bit components (each byte × 257).
RGBColor ColorRefToRGB(int32_t color);

// Start-up and shutdown of the text fields: the shutdown frees the worlds
// the TextEdit panes and the text panes draw through.
void InitTextFieldModule();
void TermTextFieldModule();

// TextEditField: the editable text field over a styled TextEdit record, the
// text area of the text editor windows and of the window-less text engine
// offered to plug-ins. Its scrolled pane is the TextEditPane that owns the
// record, beside the scroll bars asked for; every change of text or style goes through the pane's undo
// bracket, so each can be undone once. The text holds at most 32700
// characters.
#pragma once

#include "framework/views/text/EditField.h"
#include "framework/views/text/TextEditPane.h"

class TextEditField : public EditField {
public:
    TextEditField(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame = nullptr);
    explicit TextEditField(View* superview = nullptr, const Shape* frame = nullptr)
        : TextEditField(superview, false, false, frame) {}
    ~TextEditField() override;

    // Past the limit (the whole text with replaceAll, else what is left
    // when the selection goes) beeps and answers false, changing nothing.
    bool InsertText(const void* text, int32_t length, bool replaceAll) override;
    Handle CopyTextHandle(bool whole) override;
    void DeleteSelection(bool selectAllFirst) override;
    int32_t GetTextLength(bool whole) override;
    void SetJustification(int32_t kind) override;
    void SetFontNumber(int16_t font) override;
    void SetFontSize(int16_t size) override;
    void SetBold(bool on) override { ApplyFaceChange(kFaceBold, on); }
    void SetItalic(bool on) override { ApplyFaceChange(kFaceItalic, on); }
    void SetUnderline(bool on) override { ApplyFaceChange(kFaceUnderline, on); }
    void SetOutline(bool on) override { ApplyFaceChange(kFaceOutline, on); }
    void SetShadow(bool on) override { ApplyFaceChange(kFaceShadow, on); }
    void SetCondensed(bool on) override { ApplyFaceChange(kFaceCondensed, on); }
    void SetExtended(bool on) override { ApplyFaceChange(kFaceExtended, on); }
    void SetPlain() override;
    void SetBackColor(int32_t color) override;
    void SetTextColor(int32_t color) override;
    void ApplyDefaultFont(int32_t role) override;
    bool GetFontName(StringObject* name) override;
    bool GetFace(uint8_t* face) override;
    // 8 when the record gives no size.
    bool GetFontSize(int16_t* size) override;
    bool GetTextColor(int32_t* color) override;
    void SetSelection(int32_t start, int32_t end) override;
    void GetSelection(int32_t* start, int32_t* end) override;
    void ShowSelection() override;
    // A negative start counts as 0; a pattern over 255 characters finds
    // nothing.
    int32_t FindText(int32_t start, StringObject* pattern, bool select) override;
    bool ReplaceText(int32_t start, int32_t length, StringObject* string) override;
    void EnableUndo() override { pane->undoEnabled = 1; }
    void DisableUndo() override { pane->undoEnabled = 0; }
    bool IsUndoEnabled() override { return pane->undoEnabled != 0; }
    void ClearUndo() override { pane->ClearUndo(); }
    void Redo() override { Undo(); }
    void Undo() override;
    bool CanUndo() override { return pane->CanUndo(); }
    // With wholeScrap the runs go over the whole text at once, else each
    // run from its start to the next run's; runs past the text are clamped.
    bool SetStyles(const void* data, int32_t size, bool wholeScrap) override;
    Handle GetStyleHandle() override;

    virtual bool AssignString(StringObject* string, bool replaceAll) { return SetTextFromString(string, replaceAll); }
    virtual bool GetFontNumber(int16_t* font);
    // Sets (on) or removes the face bit over the selection.
    virtual void ApplyFace(uint8_t bit, bool on);

    TextEditPane* GetPane() const { return pane; }
    TEHandle GetRecord() const { return pane->GetRecord(); }

    TextEditPane* pane = nullptr;

private:
    void ApplyFaceChange(uint8_t bit, bool on) {
        ApplyFace(bit, on);
        SetModified(true);
    }
    // Re-wraps, adjusts the image and, when shown, shows the selection.
    void Rewrap();
    void ShowWhenShown();
    // The common style of the selection for the asked attributes.
    bool Continuous(int16_t mode, TextStyle* style);
};

// RichEditField: the editable text field shown by the system's rich-text
// control ("RichEdit20A") as a child window of the pane's window. Every
// field operation becomes a message to that control; the control takes its
// keys directly, so the field passes on only Return and Enter (as character
// 13) and leaves Ctrl keys to its owner. Text crosses to the control in the
// ANSI set and comes back in the Macintosh set.
//
// Nothing in the engine makes one; owners that want a native rich-text area
// do. The library behind the control is loaded at start-up and freed at
// shutdown whether or not a field is ever made.
#pragma once

#include "framework/views/text/EditField.h"
#include "platform/win32/FrameWindows.h"

// Start-up: OLE, then the rich-text library (once). Shutdown frees it.
void LoadRichEditLibrary();
void FreeRichEditLibrary();
// Whether the library is loaded.
bool RichEditFieldLoaded();

class RichEditField : public EditField {
public:
    // The control sits at the pane's place in the pane's window, disabled
    // until the field becomes the target, with the scroll bars asked for.
    RichEditField(View* superview, const Shape* frame, bool verticalScroll, bool horizontalScroll);
    ~RichEditField() override;

    // --- Pane operations ---
    // Moves the control to the pane's frame and has its text laid out again.
    void DrawContent(GraphicsPort* port) override;
    void SetVisible(bool flag) override;
    bool BecomeTarget() override;
    bool ResignTarget(Pane* next) override;
    int32_t HandleKeyDown(void* keyEvent) override;
    bool HandleContextMouseDown(EventRecord* event) override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;

    // --- Field operations ---
    bool InsertText(const void* text, int32_t length, bool replaceAll) override;
    Handle CopyTextHandle(bool whole) override;
    void DeleteSelection(bool selectAllFirst) override;
    int32_t GetTextLength(bool whole) override;
    // 0 left, 1 centre, 2 right, 3 justified.
    void SetJustification(int32_t kind) override;
    void SetFontNumber(int16_t font) override;
    // In twips at the screen's horizontal pixels per inch.
    void SetFontSize(int16_t size) override;
    void SetBold(bool on) override;
    void SetItalic(bool on) override;
    void SetUnderline(bool on) override;
    void SetOutline(bool on) override;
    void SetShadow(bool on) override;
    void SetCondensed(bool) override {}
    void SetExtended(bool) override {}
    // A format that changes nothing; the field counts as modified.
    void SetPlain() override;
    void SetBackColor(int32_t) override {}
    void SetTextColor(int32_t color) override;
    bool GetFontName(StringObject* name) override;
    bool GetFace(uint8_t* face) override;
    bool GetFontSize(int16_t* size) override;
    bool GetTextColor(int32_t* color) override;
    void SetSelection(int32_t start, int32_t end) override;
    void GetSelection(int32_t* start, int32_t* end) override;
    void ShowSelection() override;
    // Searches downwards from start; with select the match is selected.
    int32_t FindText(int32_t start, StringObject* pattern, bool select) override;
    // A range given by its start is replaced and the selection held before
    // comes back, moved by what the replacement added or took before it.
    bool ReplaceText(int32_t start, int32_t length, StringObject* string) override;
    void EnableUndo() override {}
    void DisableUndo() override {}
    bool IsUndoEnabled() override { return false; }
    void ClearUndo() override;
    void Redo() override;
    void Undo() override;
    // Whether a change can be undone or redone.
    bool CanUndo() override;
    // Selects everything and sets the face "Modern".
    bool SetStyles(const void* data, int32_t size, bool wholeScrap) override;
    // Selects everything; the control's styles are not handed out.
    Handle GetStyleHandle() override;
    bool AssignString(StringObject* string, bool replaceAll) { return SetTextFromString(string, replaceAll); }

    win32::HWND GetControlWindow() const { return control; }

private:
    // The control's window procedure in front of the control's own.
    static win32::LRESULT FieldProcedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                         win32::LPARAM lParam);
    void SubclassWindow();
    win32::LRESULT Send(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
    // Sets the character format fields of the mask on the selection; with
    // modifies the field counts as modified.
    void SetCharacterFormat(uint32_t mask, uint32_t effects, bool modifies);
    // The selection's format (the mask says what is the same throughout).
    void GetCharacterFormat(void* format);
    void ReplaceSelection(const uint8_t* macText, int32_t length);

    win32::WNDPROC previousProcedure = nullptr;
    win32::HWND control = nullptr;
    win32::HWND parentWindow = nullptr;
};

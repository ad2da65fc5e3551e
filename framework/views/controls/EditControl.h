// EditControl: the single-line text box of an 'XEDT' description. It shows
// its command's value as text; while it is its focus group's target it holds
// a TextPane (inset 2 pixels) for the editing, with the control's entry
// filter lent to it. Leaving the control (Tab, a click elsewhere) or a
// Return or Enter the pane consumed commits the text: it goes into the
// command's value and the command id goes up the superviews, which accept
// or reject it. A rejection puts the old value back in the command, leaves
// the typed text in the box and keeps the focus there.
//
// 'XEDT' after the shared header and the title at 20: the filter kind at 54
// (16-bit: -1 to -4 the number filters, others none).
#pragma once

#include "framework/views/controls/CommandControls.h"

class CharFilter;
class DataObject;
class TextPane;

// The 16-bit field at offset of a loaded description; 0 when cut off.
int16_t DescriptionShort(const ControlDescription& description, size_t offset);
// The filter of a description's kind field at offset (none for other kinds).
CharFilter* NewDescribedFilter(const ControlDescription& description, size_t offset);
// A control's command gets a 255-character string value when its value is
// not a string: made from the old value, else from the fallback (may be
// none), installed without redraw.
void EnsureStringValue(CommandControl* control, DataObject* fallback);

class EditControl : public CommandControl {
public:
    // From 'XEDT' id of the file; without a description the control keeps
    // the place and size its view part gave it.
    EditControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId);
    ~EditControl() override;

    // Owned; lent to the text pane while there is one.
    void SetFilter(CharFilter* newFilter);
    CharFilter* GetFilter() const { return filter; }
    TextPane* GetTextPane() const { return textPane; }
    virtual void CreateTextPane();
    // Writes the pane's text into the command and offers it up: true when
    // there was nothing to commit or the superviews accepted it.
    bool Commit();

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    void SetVisible(bool flag) override;
    bool HandleMouseDown(EventRecord* event) override;
    int32_t HandleKeyDown(void* keyEvent) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    bool CanResignTarget() override { return Commit(); }
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void SetFocusMember(bool flag) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    int32_t GetEditCommandFlags() override;
    void EnsureValue() override;

    // The text pane resigns and goes.
    void DisposeSubviews();
    bool AcceptsDataType(uint32_t type);
    bool HasEditCommandState();

    TextPane* textPane = nullptr;
    CharFilter* filter = nullptr;

protected:
    void ShowValueInPane();
};

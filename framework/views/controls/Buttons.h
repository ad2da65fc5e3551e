// The clickable command controls: ButtonControl (push, auto-repeat, toggle
// and grouped tool-bar buttons, with an optional colour icon family),
// CheckControl with its kinds CheckBoxControl and RadioButtonControl, and
// MultiButtonControl, a button that opens a menu (fonts, colours, patterns
// or a menu resource). Each keeps its state in its command's value: 0 off,
// 1 on, 2 mixed, -100 while pressed.
//
// Descriptions (after the shared header and title at 20):
// - 'XBUT': icon id at 52 (16-bit), flags at 56: bit 7 auto-repeat, 6
//   toggles, 5 small font, 4 no frame, 3 the icon id names an 'XIC#' family
//   (four 16-bit 'cicn' ids: normal, on, mixed, disabled; 0 none);
// - 'XCHK': flags at 54: bit 7 three states;
// - 'XMBU': the menu kind at 56 ('FNTT', 'FONT', 'HCOL', 'HPAT', 'TEXT')
//   and, for 'TEXT', an 'XMNU' id at 60.
// A description cut short reads its missing fields as absent.
//
// Tracking loops run while the button stays down (TbxStillDown) and read
// the pointer in the control's coordinates, so a scripted pointer drives
// them step by step.
#pragma once

#include "framework/views/controls/CommandControls.h"

class ColorIcon;
class Menu;

// The pressed state of a control's value.
constexpr int32_t kPressedValue = -100;

class ButtonControl : public CommandControl {
public:
    // From 'XBUT' id of the file (a missing description: (0, 0), 60 × 20).
    ButtonControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId);
    // An owned icon (may be none) and an optional title, at (0, 0).
    ButtonControl(View* superview, GraphicsPort* port, ColorIcon* icon, StringObject* title, int32_t commandId);
    ~ButtonControl() override;

    void SetFlat(bool flag) { flat = flag; }
    void SetAutoRepeat(bool flag) { autoRepeat = flag; }
    bool GetAutoRepeat() const { return autoRepeat != 0; }
    bool IsSmallFont() const { return smallFont != 0; }
    void SetSmallFont(bool flag);
    void SetNext(ButtonControl* button) { next = button; }
    void SetPrevious(ButtonControl* button) { previous = button; }
    bool IsGrouped() const { return groupCommand != nullptr; }
    int32_t GetGroupCommandId() const;
    // Joins the group of the command found through the superviews; the
    // first button bound to a group without a value starts selected.
    void BindGroupCommand(int32_t id);

    // Each answers whether the click counts.
    virtual bool TrackMomentary();
    virtual bool TrackGroup();
    virtual bool TrackToggle();

    bool HandleMouseDown(EventRecord* event) override;
    void MouseEntered(EventRecord* event) override;
    void MouseExited(EventRecord* event) override;
    int32_t GetCursor() override { return 0; }
    void EnsureValue() override;
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;

    Command* groupCommand = nullptr;
    ButtonControl* previous = nullptr;
    ButtonControl* next = nullptr;
    ColorIcon* icon = nullptr;
    uint8_t ownsIcons = 0;
    uint8_t smallFont = 0;
    uint8_t autoRepeat = 0;
    uint8_t toggles = 0;
    uint8_t noFrame = 0;
    uint8_t highlighted = 0;
    uint8_t heldOn = 0;
    uint8_t flat = 0;
    ColorIcon* onIcon = nullptr;
    ColorIcon* mixedIcon = nullptr;
    ColorIcon* disabledIcon = nullptr;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;

private:
    void SetOwnValue(int32_t value);
    int32_t OwnValue();
    void RedrawNow();
    // Follows the pointer until the release; answers whether it was released
    // inside. With repeat, performs on the first pass inside and then once
    // the double-click time has passed.
    bool FollowPress(int32_t pressedValue, int32_t restingValue, bool repeat);
    ButtonControl* First();
    void DrawIconAndTitle(GraphicsPort* port, int32_t state);
};

class CheckControl : public CommandControl {
public:
    // From 'XCHK' id of the file (a missing description: (0, 0), 120 × 20).
    CheckControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId,
                 int32_t kind);
    virtual bool KeepsCheckedOnClick() = 0;
    bool HandleMouseDown(EventRecord* event) override;
    void EnsureValue() override;
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;

    uint8_t threeState = 0;
    // 12 radio button, 13 check box.
    int32_t elementKind = 13;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;
};

class CheckBoxControl : public CheckControl {
public:
    CheckBoxControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId)
        : CheckControl(superview, port, file, descriptionId, commandId, 13) {}
    bool KeepsCheckedOnClick() override { return false; }
};

class RadioButtonControl : public CheckControl {
public:
    RadioButtonControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                       int32_t commandId)
        : CheckControl(superview, port, file, descriptionId, commandId, 12) {}
    bool KeepsCheckedOnClick() override { return true; }
};

class MultiButtonControl : public CommandControl {
public:
    // From 'XMBU' id of the file; without one the control keeps the size
    // its view part gave it and has no menu.
    MultiButtonControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                       int32_t commandId);
    ~MultiButtonControl() override;
    // The tool bar's orientation: 0, 1 and 3 stretch the control to the
    // superview's width less 8, others keep the natural width.
    void SetOrientation(uint8_t newOrientation);
    // Where the menu pops up, on the screen: at the right edge for
    // orientations 0, 1 and 3, else below the control.
    void GetPopupPoint(int32_t* h, int32_t* v);
    bool HandleMouseDown(EventRecord* event) override;
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;
    int32_t GetClassCode() override;
    // The look is the menu's too.
    void SetAppearanceIndex(int16_t index) override;

    Menu* menu = nullptr;
    int16_t naturalWidth = 0;
    uint8_t ownsMenu = 0;
    uint8_t orientation = 255;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;
};

// Choosers: small buttons that show a sample of their command's value next
// to an optional icon and open a menu of choices when clicked. The colour
// chooser shows an RGB colour (or, for values of 2^24 and above, the named
// item of the command's data list numbered by the low 24 bits), the pattern
// picker a fill pattern of 'PAT#' 9000 (value n ≥ 2 is pattern n - 1; 1 is
// "no pattern", the text of 'STR ' 9016), the line chooser a line width
// (below 1: the text of its menu's item of value 0). An undefined value or
// an unbound chooser shows a stippled sample.
//
// All three read an 'XCCH' description (native order once loaded): the
// shared header, the 'cicn' icon id at 22 (0: none) and the line chooser's
// 'XMNU' id at 24. A missing description gives (0, 0) and 20 × 20.
//
// 'PAT#': a 16-bit count, then 8-byte patterns; only the patterns that lie
// wholly inside the resource are used, whatever the count says.
#pragma once

#include "framework/foundation/StringObject.h"
#include "framework/views/controls/CommandControls.h"

#include <vector>

class ColorIcon;
class ResourceMenu;
class Shape;

class ChooserControl : public CommandControl {
public:
    ChooserControl(View* superview, int32_t commandId);
    ChooserControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId);
    ~ChooserControl() override;

    // Draws the value's sample in the rectangle.
    virtual void DrawSample(GraphicsPort* port, const Shape& rect) = 0;

    bool CanBecomeTarget() override { return false; }
    // Shares the icon without owning it; copies the menu id.
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;

    ColorIcon* icon = nullptr;
    uint8_t ownsIcon = 0;
    int16_t menuId = 0;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override { DrawControl(port, 0); }
    // Whether the sample stands for no value (unbound or undefined).
    bool ShowsNoValue() const;
    // Text centred in the rectangle, in the choosers' small font.
    static void DrawSampleText(GraphicsPort* port, const Shape& rect, StringObject* text);
    // Pops the menu up at the chooser's bottom-left corner.
    void PopUp(class Menu* menu);
    // A colour or pattern panel for the chooser's command, small, popped up
    // and performing its choice through the chooser.
    void PopUpPanel(class Menu* menu);
};

class ColorChooserControl : public ChooserControl {
public:
    using ChooserControl::ChooserControl;
    void DrawSample(GraphicsPort* port, const Shape& rect) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
};

class PatternPickerControl : public ChooserControl {
public:
    PatternPickerControl(View* superview, int32_t commandId);
    PatternPickerControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                         int32_t commandId);
    void DrawSample(GraphicsPort* port, const Shape& rect) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    // Pattern n (from 1) of the copy; false when the copy does not hold it.
    bool GetPattern(int32_t n, uint8_t pattern[8]) const;

    // The copy of 'PAT#' 9000.
    std::vector<uint8_t> patterns;
};

class LineChooserControl : public ChooserControl {
public:
    LineChooserControl(View* superview, int32_t commandId);
    LineChooserControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                       int32_t commandId);
    ~LineChooserControl() override;
    void DrawSample(GraphicsPort* port, const Shape& rect) override;
    bool HandleMouseDown(EventRecord* event) override;
    // A choice of its own menu (argument below 100) is the new width, set
    // and performed; every other message goes up as usual.
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;

    ResourceMenu* menu = nullptr;
    uint8_t ownsMenu = 0;
    UnicodeString255 noneText;
};

// The patterns of 'PAT#' data: a 16-bit count, then 8-byte patterns. The
// number of whole patterns both the count and the bytes allow.
int32_t CountPatterns(const uint8_t* data, int32_t size);

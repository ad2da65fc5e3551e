// The help-tip state: one framework-wide flag that says whether the user has
// just acted (1) or the pointer has been left alone since the last tip went
// away (0). Framework start-up creates the single TipManager and keeps it in
// ViewsGlobals; the framework's event handling sets the flag on mouse and
// key events, and a control clears it when its tip goes away, so that the
// next control the pointer enters shows its tip without waiting.
//
// The framework draws no tip itself: ShowTip hands the text and the pane's
// screen rectangle to the engine through the host bridge, and the engine's
// shell shows it. The hover state machine that decides when a tip is due
// belongs to each command control (CommandControls.h).
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class Pane;
class PointShape;
class StringObject;

class TipManager : public RootObject {
public:
    void SetTipFlag(uint8_t flag) { tipFlag = flag; }
    uint8_t GetTipFlag() const { return tipFlag; }
    // The tip of the pane's rectangle in screen coordinates; with a point
    // (in the pane's coordinates) the tip is placed there.
    void ShowTip(StringObject* text, Pane* pane, const PointShape* point);

    uint8_t tipFlag = 0;
};

// The framework's tip manager; none before start-up.
TipManager* GetTipManager();

// The passive controls of tool bars and status bars: StaticTextControl
// shows its command's value as text in tab-separated columns,
// KeyLockIndicator lights while Caps Lock or Num Lock is on, IconControl
// shows the 'cicn' its command's value picks, and ProgressBarControl is the
// thermometer a tool bar shows in place of its items during a long
// operation. DelayedProgressReporter shows that thermometer only when the
// operation outlasts a delay.
//
// Descriptions (after the shared header; native order once loaded):
// - 'XTXT': columnWidth at 22 (16-bit);
// - 'XKLI': the lock kind is the header's command field (-900 Caps Lock,
//   -899 Num Lock), the title at 22 (a length byte and its characters);
// - 'XICO': the title at 22 (30 bytes), the pair count at 54 (16-bit) and
//   n pairs from 56 of a value and a 'cicn' id (16-bit each). Only pairs
//   lying wholly inside the resource are read, whatever the count says.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/views/controls/CommandControls.h"

class ColorIcon;
class DockBar;
class ShortArray;
class StringObject;

class StaticTextControl : public CommandControl {
public:
    // From 'XTXT' id of the file (a missing description: (0, 0), 60 × 20).
    StaticTextControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                      int32_t commandId);

    int16_t columnWidth = 0;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;
};

// The lock kinds an indicator watches.
enum : int32_t {
    kCapsLockKind = -900,
    kNumLockKind = -899,
};

class KeyLockIndicator : public CommandControl {
public:
    // From 'XKLI' id of the file (a missing description: (0, 0), 60 × 20).
    KeyLockIndicator(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                     int32_t commandId);
    // Whether the watched lock is on now (false for another kind).
    bool IsLit() const;
    // Redraws later when the lock changed since the last drawing; no tips.
    void Idle(bool busy) override;

    int32_t lockKind = 0;
    uint8_t lastLit = 0;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override { DrawControl(port, 0); }
};

class IconControl : public CommandControl {
public:
    // From 'XICO' id of the file (a missing description: (0, 0), 60 × 20).
    IconControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId, int32_t commandId);
    ~IconControl() override;

    // The 'cicn' id paired with the command's value; 0 when unbound,
    // without a value, or when no pair has that value.
    int16_t GetIconIdForValue();
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    // Shares the source's icon and pairs without owning them.
    void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) override;

    ShortArray* values = nullptr;
    ShortArray* iconIds = nullptr;
    ColorIcon* icon = nullptr;
    // The pairs are ours (a copy shares its source's), and so is the icon
    // (a copy shares it until a value picks another).
    uint8_t ownsIcons = 0;
    uint8_t ownsIcon = 0;
    ResourceFile* file = nullptr;

protected:
    // An empty control for Clone.
    explicit IconControl(View* superview);
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;
};

// The progress bar's well: its fill runs over this many pixels.
constexpr int32_t kProgressWellPixels = 158;

class ProgressBarControl : public CommandControl {
public:
    // Caption: item of 'STR#' listId of the file (none without a file).
    // The width fits the caption in standard font 1 beside the well; the
    // height is kept.
    ProgressBarControl(View* toolBar, GraphicsPort* port, ResourceFile* file, int16_t listId, int16_t item,
                       int32_t maximum);
    // Moves on by delta, redrawing only when at least one more pixel fills.
    void Advance(int32_t delta);
    // Fills the well.
    void Complete();

    int32_t current = 0;
    int32_t nextThreshold = 0;
    int32_t filled = 0;
    int32_t maximum = 0;

protected:
    void DrawControl(GraphicsPort* port, int32_t state) override;
    void DrawNeutral(GraphicsPort* port) override;

private:
    void RefreshWhenPlaced();
};

// Told of the work done as it goes.
class ProgressReporter : public RootObject {
public:
    // The work moved on by delta; the answer is whether to stop (never, for
    // the reporters here).
    virtual bool Report(int32_t delta) = 0;
};

// Shows the tool bar's progress bar once the work has lasted `delay` ticks,
// already filled by the work reported until then.
class DelayedProgressReporter : public ProgressReporter {
public:
    // Keeps the tool bar only when it is shown.
    DelayedProgressReporter(DockBar* toolBar, ResourceFile* file, int16_t listId, int16_t item, int32_t maximum,
                            uint32_t delay);
    // Hides the bar when it was shown.
    ~DelayedProgressReporter() override;
    bool Report(int32_t delta) override;

    DockBar* toolBar = nullptr;
    ResourceFile* file = nullptr;
    int16_t listId = 0;
    int16_t item = 0;
    int32_t maximum = 0;
    uint32_t startTime = 0;
    int32_t pending = 0;
    uint8_t started = 0;
};

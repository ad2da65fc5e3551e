// The button palettes of form windows in use for data entry: a column of
// icon buttons with record counters at the left of an entry form, one text
// button at the bottom of a selection list, two at the bottom of a form run
// as a dialog, two in a column at the left of a form that edits no record.
// A click on a palette button gives the form runtime a command:
//   1, 2 end the entry; 3 to 6 end it to move to another record (first,
//   last, previous, next); 7 ends it after the runtime's confirmation;
//   8, 9 show the next and the previous page.
#pragma once

#include "engine/util/memory/PersistentObject.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

struct FormState;
struct GrafPort;
class PointerArray;
class ButtonPalette;

// One button or counter of a palette, at a position in the palette's
// coordinates (the window's port with its origin at 0, 0).
class PaletteItem : public PersistentObject {
public:
    PaletteItem(ButtonPalette* owner, int16_t v, int16_t h) : palette(owner), position{v, h} {}
    virtual void Draw() = 0;
    // The command of a completed click, 0 for none.
    virtual int16_t TrackClick(Point) { return 0; }
    virtual void Offset(int16_t dh, int16_t dv) {
        position.h = int16_t(position.h + dh);
        position.v = int16_t(position.v + dv);
    }
    virtual bool HitTest(Point) { return false; }
    // Whether the item's look changed.
    virtual bool UpdateState(FormState*) { return false; }

    ButtonPalette* palette;
    Point position;
    uint8_t enabled = 0;
};

// A button drawn from three consecutive images: normal, pressed, disabled.
class PaletteIconButton : public PaletteItem {
public:
    PaletteIconButton(ButtonPalette* owner, int16_t v, int16_t h, int16_t image, uint8_t command);
    void Draw() override;
    int16_t TrackClick(Point point) override;
    bool HitTest(Point point) override;
    bool UpdateState(FormState* state) override;
    // The image's rectangle at the item's position.
    Rect Bounds() const;

    int16_t image;
    uint8_t command;
    Handle picture = 0;
};

// The current record's position (from 1) or the selection's record count.
class PaletteCounter : public PaletteItem {
public:
    PaletteCounter(ButtonPalette* owner, int16_t v, int16_t h, bool position);
    void Draw() override;
    bool UpdateState(FormState* state) override;
    // The number to show, -1 for none (a new record).
    int32_t Value(FormState* state) const;

    int16_t width = 70;
    int32_t lastShown = -42;
    uint8_t showsPosition;
};

// A push button drawn by the look, with a title from a string list.
class PaletteTextButton : public PaletteItem {
public:
    // A width of 0 fits the title: its width + 10, at least 80 below 70.
    PaletteTextButton(ButtonPalette* owner, int16_t v, int16_t h, int16_t width, int16_t height, uint8_t command,
                      int16_t listId, int16_t index);
    void Draw() override;
    int16_t TrackClick(Point point) override;
    bool HitTest(Point point) override;
    Rect Bounds() const;

    int16_t width;
    int16_t height;
    uint8_t command;
    uint8_t flag = 0;
    uint8_t title[64];
    uint8_t pressed = 0;
};

class ButtonPalette : public PersistentObject {
public:
    ButtonPalette();
    ~ButtonPalette() override;
    // Registers the palette in the window's form state, builds the items,
    // moves the port's origin right of the palette and below the top band.
    virtual void Attach(GrafPort* window);
    // After the window changed size.
    virtual void Relayout() {}
    // Builds the items; the width the palette takes at the window's left.
    virtual int16_t BuildItems() { return 0; }
    virtual void DrawBackground() {}

    // Every item's UpdateState with the window's port current; with redraw,
    // the palette's area is invalidated when one changed.
    void UpdateStates(bool redraw);
    int32_t CountItems();
    PaletteItem* ItemAt(int32_t index); // from 1
    void AddItem(PaletteItem* item);

    FormState* form = nullptr;
    PointerArray* items;
};

// A bar at the bottom with one text button.
class SelectionPalette : public ButtonPalette {
public:
    void Relayout() override;
    int16_t BuildItems() override;
    void DrawBackground() override;
};

// A bar at the bottom with two text buttons.
class DialogPalette : public ButtonPalette {
public:
    void Relayout() override;
    int16_t BuildItems() override;
    void DrawBackground() override;
};

// A column of two text buttons at the left.
class NoRecordPalette : public ButtonPalette {
public:
    int16_t BuildItems() override;
    void DrawBackground() override;
};

// The record-move buttons and counters at the left.
class EntryPalette : public ButtonPalette {
public:
    int16_t BuildItems() override;
    void DrawBackground() override;
};

constexpr int16_t kEntryPaletteWidth = 78;
constexpr int16_t kTopBandHeight = 66;
constexpr int16_t kPaletteBackgroundPicture = 651;
constexpr int16_t kSelectionPaletteTitles = 26;
constexpr int16_t kDialogPaletteTitles = 28;
constexpr int16_t kNoRecordAcceptTitles = 151;
constexpr int16_t kNoRecordCancelTitles = 32;

// --- What the form runtime calls with a form window ---
void CreateButtonPalette(GrafPort* window);
void ShowButtonPalette(GrafPort* window);
void ShowButtonPaletteForEntry(GrafPort* window);
void DrawFormButtonPalette(GrafPort* window);
// The command of the palette button clicked at the point (window
// coordinates), 0 for none; 0 without a palette or while the current
// process serves a web request.
int16_t TrackButtonPaletteClick(Point point, GrafPort* window);
void RelayoutButtonPalette(GrafPort* window);
void DisposeButtonPalette(GrafPort* window);
bool RejectPaletteClick();
void DoNothingPaletteHook();
// The look the text buttons are drawn and tracked by (look 3; tests hand
// their own).
struct LookMessage;
extern int32_t (*gPaletteLookProc)(LookMessage* message);
// The form state of an engine window: its registry entry's, or the default
// one of its process.
FormState* FormStateOfWindow(GrafPort* window);

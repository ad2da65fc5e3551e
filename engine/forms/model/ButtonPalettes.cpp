/*
 * Builds, lays out, draws and tracks the strip of buttons a form window shows at its left side or
 * along its bottom. CreateButtonPalette picks one of four palettes from the form's flags; Attach
 * then builds the items, shifts the window's origin, lays out and reads the enabled states.
 * Drawing and clicks both run inside AtPaletteOrigin, which sets a fixed origin and puts the old
 * one back. The form state is shared by all of this: it holds the palette, its width and its
 * rectangle, which drawing replaces for a moment. A click comes back as a command number, or 0.
 */
#include "engine/forms/model/ButtonPalettes.h"

#include "engine/services/EngineGlobals.h"
#include "engine/db/TableContext.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/PointerArray.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int32_t (*gPaletteLookProc)(LookMessage* message) = &AppearanceLook3;

namespace {

constexpr int16_t kSelectionBand = 36;
constexpr int16_t kDialogBand = 35;
constexpr int16_t kScrollBarHeight = 15;
// Images without a picture of their own are this square.
constexpr int16_t kDefaultImageSize = 24;

// The palette font and size (the engine's settings) in the face.
void UsePaletteFont(int16_t face) {
    // Changes the current port's font and leaves it changed; a title must be measured in the same
    // face it is drawn in.
    const EngineFontSettingsRecord* font = EngineFontSettings();
    TbxTextFont(font->font);
    TbxTextSize(font->size);
    TbxTextFace(face);
}

// The bottom of the form's area above a horizontal scroll bar.
int16_t BandBottom(const FormState* form, const GrafPort* port) {
    // Both flags must be set for the bar to count; a port bottom of 400 then gives 385.
    int16_t bottom = port->portRect.bottom;
    if (form->scrollBars && form->horizontalScrollBar) bottom = int16_t(bottom - kScrollBarHeight);
    return bottom;
}

void DrawDefaultTextLine(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    RGBColor saved;
    TbxGetForeColor(&saved);
    const RGBColor black{0, 0, 0};
    TbxRGBForeColor(&black);
    TbxPenNormal();
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
    TbxRGBForeColor(&saved);
}

void EraseInLookBackground(const Rect* rect) {
    RGBColor saved, background;
    TbxGetBackColor(&saved);
    GetLookBackgroundColor(&background);
    TbxRGBBackColor(&background);
    TbxEraseRect(rect);
    TbxRGBBackColor(&saved);
}

// Runs the palette's work with the window's port current and its origin at
// (0, 0) across and at the top band's height down, where the palette's own
// coordinates are pixels: the palette starts below the band. The old origin,
// as seen from that one, is handed to the work and put back after it.
template <typename Work> void AtPaletteOrigin(GrafPort* window, const FormState* form, Work work) {
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    const int16_t top = form->infoBand ? kTopBandHeight : 0;
    const Point origin{window->portRect.top, window->portRect.left};
    TbxSetOrigin(0, int16_t(-top));
    // A side palette of width 80 was attached with the origin at -80 across and -top down, so the
    // work gets -80 across and 0 down. Taking that away moves its rectangle from -80..0 to 0..80.
    work(Point{int16_t(origin.v + top), origin.h});
    TbxSetOrigin(origin.h, origin.v);
    TbxSetPort(saved);
}

} // namespace

// --- Items ---

PaletteIconButton::PaletteIconButton(ButtonPalette* owner, int16_t v, int16_t h, int16_t image, uint8_t command)
    : PaletteItem(owner, v, h), image(image), command(command) {
    enabled = 1;
}

// The position is the top left corner. The picture's frame gives the size, and a missing picture
// or an empty frame gives the default square.
Rect PaletteIconButton::Bounds() const {
    int16_t width = kDefaultImageSize, height = kDefaultImageSize;
    if (Handle picture = TbxGetPicture(image)) {
        Rect own;
        TbxGetPictureFrame(picture, &own);
        if (own.bottom > own.top && own.right > own.left)
            width = int16_t(own.right - own.left), height = int16_t(own.bottom - own.top);
    }
    return Rect{position.v, position.h, int16_t(position.v + height), int16_t(position.h + width)};
}

void PaletteIconButton::Draw() {
    const Rect bounds = Bounds();
    // A button has three images in a row: 686, for example, is the normal one, 687 is shown by
    // TrackClick while pressed, and 688 when disabled.
    PlotIconFromCache(&bounds, int16_t(image + (enabled ? 0 : 2)));
}

namespace {

// Whether the picture sets the pixel (h, v) of its frame: drawn once over
// white and once over black, a pixel the picture draws is the same in both,
// one it leaves shows the background.
bool PictureSetsPixel(Handle picture, int16_t h, int16_t v) {
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const Rect at{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
    GWorldPtr savedPort;
    GDHandle savedDevice;
    TbxGetGWorld(&savedPort, &savedDevice);
    // The unequal start values make the answer false when not even the first drawing world can be
    // made.
    uint32_t seen[2] = {0, 1};
    const RGBColor backgrounds[2] = {{65535, 65535, 65535}, {0, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        GWorldPtr world = nullptr;
        if (TbxNewGWorld(&world, 32, &at) != noErr || !world) break;
        TbxSetGWorld(world, 0);
        TbxRGBBackColor(&backgrounds[i]);
        TbxEraseRect(&at);
        TbxDrawPicture(picture, &at);
        // Only the 24 colour bits are compared; the top byte of a 32-bit pixel carries no colour.
        if (const Surface* pixels = TbxPortSurface(world)) seen[i] = pixels->At(h, v) & 0xFFFFFF;
        TbxSetGWorld(savedPort, savedDevice);
        TbxDisposeGWorld(world);
    }
    return seen[0] == seen[1];
}

} // namespace

// A click takes the button only on a pixel its image draws (the image's
// mask); an image without a picture is a whole square.
bool PaletteIconButton::HitTest(Point point) {
    // Command 0 belongs to an image that is drawn but takes no clicks, like the fourth in
    // EntryPalette.
    if (!command) return false;
    const Rect bounds = Bounds();
    if (!TbxPtInRect(point, &bounds)) return false;
    Handle image = TbxGetPicture(this->image);
    if (!image) return true;
    return PictureSetsPixel(image, int16_t(point.h - bounds.left), int16_t(point.v - bounds.top));
}

// Follows the mouse until the release and gives the command only if that falls inside the bounds,
// so dragging out cancels. Here the whole rectangle counts, not just the pixels HitTest asks for.
int16_t PaletteIconButton::TrackClick(Point point) {
    const Rect bounds = Bounds();
    bool inside = TbxPtInRect(point, &bounds);
    bool shownPressed = false;
    auto show = [&](bool pressed) {
        if (pressed == shownPressed) return;
        shownPressed = pressed;
        TbxEraseRect(&bounds);
        PlotIconFromCache(&bounds, int16_t(image + (pressed ? 1 : 0)));
    };
    show(inside);
    auto mouseInside = [&] {
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        return bool(TbxPtInRect(mouse, &bounds));
    };
    while (TbxStillDown()) show(inside = mouseInside());
    // The mouse is read once more after the release, since it may have moved since the last turn
    // of the loop.
    inside = mouseInside();
    show(false);
    return inside ? command : 0;
}

// Commands outside the cases keep the state they have. On page 1 of 3, command 8 is on and 9 is
// off. The result tells whether the state changed, which is what makes UpdateStates redraw.
bool PaletteIconButton::UpdateState(FormState* form) {
    bool on = enabled != 0;
    switch (command) {
    case 2:
    case 7: on = form->paletteEnables[0] != 0; break;
    case 3: on = form->paletteEnables[1] != 0; break;
    case 4: on = form->paletteEnables[2] != 0; break;
    case 5:
    case 6: on = form->paletteEnables[3] != 0; break;
    case 8: on = form->currentPage < form->lastPage; break;
    case 9: on = form->currentPage > 1; break;
    default: break;
    }
    const bool changed = on != (enabled != 0);
    enabled = on ? 1 : 0;
    return changed;
}

PaletteCounter::PaletteCounter(ButtonPalette* owner, int16_t v, int16_t h, bool position)
    : PaletteItem(owner, v, h), showsPosition(position ? 1 : 0) {}

// Positions count from 0 and are shown from 1, so position 4 shows 5. Record number -3 gives -1,
// which Draw leaves blank. Without a table context the position is 1 and the count 0.
int32_t PaletteCounter::Value(FormState* form) const {
    const TableContext* context = GetTableContext(int16_t(form->tableNumber));
    if (!showsPosition) return context ? context->count : 0;
    if (form->recordNumber == -3) return -1;
    return context ? context->position + 1 : 1;
}

void PaletteCounter::Draw() {
    FormState* form = palette->form;
    if (!form || form->countersHidden) return;
    UsePaletteFont(0);
    const int32_t value = Value(form);
    lastShown = value;
    if (value < 0) return;
    FontInfo info;
    TbxGetFontInfo(&info);
    // The position is about the lower left corner of the digits, and the clip keeps a long number
    // from running past the counter's width.
    const Rect box{int16_t(position.v - info.ascent - info.descent - 2), int16_t(position.h - 1),
                   int16_t(position.v + 1), int16_t(position.h + width)};
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    TbxClipRect(&box);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", int(value));
    uint8_t text[16] = {uint8_t(n)};
    std::memcpy(text + 1, digits, size_t(n));
    TbxMoveTo(position.h, int16_t(position.v - info.descent));
    TbxDrawString(text);
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
}

bool PaletteCounter::UpdateState(FormState* form) {
    // The count never asks for a redraw itself; it is drawn again when another item's change
    // invalidates the palette. The position keeps reporting a change until Draw has updated
    // lastShown.
    if (!showsPosition) return false;
    return Value(form) != lastShown;
}

PaletteTextButton::PaletteTextButton(ButtonPalette* owner, int16_t v, int16_t h, int16_t width, int16_t height,
                                     uint8_t command, int16_t listId, int16_t index)
    : PaletteItem(owner, v, h), width(width), height(height), command(command) {
    enabled = 1;
    uint8_t text[256] = {0};
    TbxGetIndString(text, listId, index);
    title[0] = std::min<uint8_t>(text[0], 63);
    std::memcpy(title + 1, text + 1, title[0]);
    // Width 0 asks for a width from the title, measured in the bold face it is drawn in: a title
    // of 60 gives 80, one of 100 gives 110.
    if (this->width == 0) {
        UsePaletteFont(1);
        const int16_t titleWidth = TbxStringWidth(title);
        this->width = titleWidth < 70 ? int16_t(80) : int16_t(titleWidth + 10);
    }
}

Rect PaletteTextButton::Bounds() const {
    return Rect{position.v, position.h, int16_t(position.v + height), int16_t(position.h + width)};
}

namespace {
// Builds the message for drawing and tracking alike, so both work with the same rectangle, title
// and flags; the procedure's answer returns through out. Command 2 is marked as the default
// button.
void SendTextButtonMessage(PaletteTextButton* button, int16_t message, LookMessage* out) {
    LookMessage m{};
    m.message = message;
    m.part = kLookPushButtonPart;
    m.variant = 1;
    m.rect = button->Bounds();
    m.flags = uint8_t((button->enabled ? kLookEnabled : 0) | (button->command == 2 ? kLookDefault : 0));
    m.title = button->title;
    m.foreColorCode = kLookTextColor;
    m.backColorCode = kLookBackgroundColor;
    UsePaletteFont(1);
    gPaletteLookProc(&m);
    *out = m;
}
} // namespace

void PaletteTextButton::Draw() {
    LookMessage m;
    SendTextButtonMessage(this, kLookDrawPart, &m);
}

// The point is not used: the look procedure does the tracking and its answer decides. The pressed
// field is set only for the length of that call.
int16_t PaletteTextButton::TrackClick(Point) {
    LookMessage m;
    pressed = 1;
    SendTextButtonMessage(this, kLookTrackPart, &m);
    pressed = 0;
    return m.answer ? command : 0;
}

bool PaletteTextButton::HitTest(Point point) {
    if (!command) return false;
    const Rect bounds = Bounds();
    return TbxPtInRect(point, &bounds);
}

// --- Palettes ---

ButtonPalette::ButtonPalette() : items(new PointerArray(4, 1, 0)) {}

ButtonPalette::~ButtonPalette() { delete items; }

int32_t ButtonPalette::CountItems() { return items->GetCount(); }

// Palette items are counted from 1, the array underneath from 0. There is no range check here, so
// index must lie between 1 and CountItems().
PaletteItem* ButtonPalette::ItemAt(int32_t index) { return static_cast<PaletteItem*>(*items->ItemAt(index - 1)); }

void ButtonPalette::AddItem(PaletteItem* item) {
    PersistentObject* object = item;
    items->Append(&object);
}

// The order matters: BuildItems gives the width, the origin is shifted by it, and Relayout can
// then place items that exist. The window keeps the shifted origin; only the current port is put
// back.
void ButtonPalette::Attach(GrafPort* window) {
    form = static_cast<FormState*>(GetWindowFormContext(window));
    if (!form) return;
    form->palette = this;
    form->buttonPalette = 1;
    const int16_t width = BuildItems();
    form->paletteWidth = width;
    const int16_t top = form->infoBand ? kTopBandHeight : 0;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxSetOrigin(int16_t(-width), int16_t(-top));
    // A side palette lies left of the form's zero: width 80 gives -80 to 0. A palette of width 0
    // gets its rectangle in Relayout instead.
    if (width) form->paletteRect = Rect{0, int16_t(-width), window->portRect.bottom, 0};
    Relayout();
    UpdateStates(false);
    TbxSetPort(saved);
}

void ButtonPalette::UpdateStates(bool redraw) {
    if (!form || !form->window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(form->window);
    bool changed = false;
    // The calls are not short-circuited: each item must refresh its own state, even after another
    // has changed.
    for (int32_t i = 1; i <= CountItems(); ++i) changed |= ItemAt(i)->UpdateState(form);
    if (changed && redraw) {
        const Rect area{0, int16_t(-form->paletteWidth), form->window->portRect.bottom, 0};
        TbxInvalRect(form->paletteWidth ? &area : &form->paletteRect);
    }
    TbxSetPort(saved);
}

// The button stands at 0, 0 until Relayout moves it. Returning 0 means no room is taken at the
// left.
int16_t SelectionPalette::BuildItems() {
    AddItem(new PaletteTextButton(this, 0, 0, 0, 20, 2, kSelectionPaletteTitles, 4));
    return 0;
}

void SelectionPalette::Relayout() {
    GrafPort* port = form->window;
    const int16_t bottom = BandBottom(form, port);
    auto* button = static_cast<PaletteTextButton*>(ItemAt(1));
    // With a port bottom of 400 the band runs from 364 to 400 and the button starts at 373; with a
    // scroll bar the band is 349 to 385 and the button starts at 357.
    const int16_t top = int16_t(port->portRect.bottom - (form->scrollBars && form->horizontalScrollBar ? 43 : 27));
    const int16_t left = int16_t(port->portRect.right - button->width - 26);
    // Moved by the difference to the wanted place, so laying out again does not shift the button
    // further.
    button->Offset(int16_t(left - button->position.h), int16_t(top - button->position.v));
    form->paletteRect = Rect{int16_t(bottom - kSelectionBand), port->portRect.left, bottom, port->portRect.right};
    // Taking the smaller value keeps a repeated layout from removing the band a second time.
    form->formArea.bottom = std::min<int16_t>(form->formArea.bottom, int16_t(bottom - kSelectionBand));
}

namespace {

// Whether the window's list object (the object its entry goes to) is a
// variable object of a kind other than the plain variables 0 and 1: such a
// list draws its own edge, so the band gets no line above it.
bool ListObjectOfAnotherKind(const FormState* form) {
    const Handle object = form->entryObject;
    if (!object || FormObjectOf(object)->type != kActiveObjectType) return false;
    const uint8_t kind = FormObjectAs<ActiveObjectRecord>(object)->kind;
    return kind != kEnterableVariableKind && kind != kVariableKind;
}

} // namespace

void SelectionPalette::DrawBackground() {
    const Rect band = form->paletteRect;
    TbxEraseRect(&band);
    if (!ListObjectOfAnotherKind(form)) DrawDefaultTextLine(band.left, band.top, band.right, band.top);
}

int16_t DialogPalette::BuildItems() {
    AddItem(new PaletteTextButton(this, 0, 0, 80, 20, 2, kDialogPaletteTitles, 1));
    AddItem(new PaletteTextButton(this, 0, 0, 80, 20, 1, kDialogPaletteTitles, 2));
    return 0;
}

void DialogPalette::Relayout() {
    GrafPort* port = form->window;
    const int16_t bottom = BandBottom(form, port);
    const int16_t top = int16_t(port->portRect.bottom - (form->scrollBars && form->horizontalScrollBar ? 46 : 30));
    for (int32_t i = 1; i <= CountItems(); ++i) {
        auto* button = static_cast<PaletteTextButton*>(ItemAt(i));
        // For a right edge of 500, command 2 runs from 394 to 474 and the other button from 304 to
        // 384, which leaves a gap of 10.
        const int16_t left = int16_t(port->portRect.right - (button->command == 2 ? 106 : 196));
        button->Offset(int16_t(left - button->position.h), int16_t(top - button->position.v));
    }
    form->paletteRect = Rect{int16_t(bottom - kDialogBand), port->portRect.left, bottom, port->portRect.right};
}

void DialogPalette::DrawBackground() { TbxEraseRect(&form->paletteRect); }

// Both titles are measured in the face they are drawn in, and the wider one sets both buttons. At
// 50 the buttons are 90 wide and start at 10, and the palette is 110, leaving 10 at the right.
int16_t NoRecordPalette::BuildItems() {
    uint8_t accept[256] = {0}, cancel[256] = {0};
    TbxGetIndString(accept, kNoRecordAcceptTitles, 1);
    TbxGetIndString(cancel, kNoRecordCancelTitles, 2);
    UsePaletteFont(1);
    const int16_t w = std::max(TbxStringWidth(accept), TbxStringWidth(cancel));
    AddItem(new PaletteTextButton(this, 10, 10, int16_t(w + 40), 20, 2, kNoRecordAcceptTitles, 1));
    AddItem(new PaletteTextButton(this, 40, 10, int16_t(w + 40), 20, 1, kNoRecordCancelTitles, 2));
    return int16_t(w + 60);
}

void NoRecordPalette::DrawBackground() {
    const Rect area = form->paletteRect;
    TbxEraseRect(&area);
    const int16_t x = int16_t(area.left + form->paletteWidth - 1);
    DrawDefaultTextLine(x, area.top, x, area.bottom);
}

int16_t EntryPalette::BuildItems() {
    static const struct {
        int16_t v, h, image;
        uint8_t command;
    } kButtons[] = {{3, 3, 686, 3},   {82, 54, 689, 4},   {21, 38, 665, 6},   {33, 22, 692, 0},
                    {56, 13, 668, 5}, {151, 38, 671, 8},  {151, 11, 674, 9},  {200, 24, 683, 2},
                    {235, 24, 680, 1}, {272, 24, 677, 7}};
    // The counters go in between the fifth and the sixth button. Items are drawn and hit-tested in
    // this order, and the first hit wins.
    for (int i = 0; i < 5; ++i)
        AddItem(new PaletteIconButton(this, kButtons[i].v, kButtons[i].h, kButtons[i].image, kButtons[i].command));
    AddItem(new PaletteCounter(this, 122, 32, true));
    AddItem(new PaletteCounter(this, 134, 32, false));
    for (int i = 5; i < 10; ++i)
        AddItem(new PaletteIconButton(this, kButtons[i].v, kButtons[i].h, kButtons[i].image, kButtons[i].command));
    return kEntryPaletteWidth;
}

void EntryPalette::DrawBackground() {
    const Rect area = form->paletteRect;
    EraseInLookBackground(&area);
    // Without the background picture this frame serves only to place the line at the right; with
    // it the line follows the picture's own width.
    Rect frame{int16_t(area.top - 1), int16_t(area.left - 1), int16_t(area.bottom - 1),
               int16_t(area.left + kEntryPaletteWidth - 1)};
    if (Handle picture = TbxGetPicture(kPaletteBackgroundPicture)) {
        Rect own;
        TbxGetPictureFrame(picture, &own);
        frame = Rect{int16_t(area.top - 1), int16_t(area.left - 1), int16_t(area.top - 1 + own.bottom - own.top),
                     int16_t(area.left - 1 + own.right - own.left)};
        TbxDrawPicture(picture, &frame);
    }
    const int16_t x = int16_t(frame.right - 1);
    DrawDefaultTextLine(x, area.top, x, area.bottom);
}

// --- Entries ---

FormState* FormStateOfWindow(GrafPort* window) {
    if (auto* form = static_cast<FormState*>(GetWindowFormContext(window))) return form;
    return static_cast<FormState*>(GetProcessFormContext(GetWindowProcess(window)));
}

namespace {
FormState* PaletteForm(GrafPort* window) {
    auto* form = window ? static_cast<FormState*>(GetWindowFormContext(window)) : nullptr;
    return form && form->palette ? form : nullptr;
}
} // namespace

void CreateButtonPalette(GrafPort* window) {
    auto* form = window ? static_cast<FormState*>(GetWindowFormContext(window)) : nullptr;
    if (!form) return;
    // A window keeps one palette.
    DisposeButtonPalette(window);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    form->paletteWidth = 0;
    ButtonPalette* palette;
    // The order of the tests decides when a form has several of these flags set; a form with none
    // of them gets the entry palette.
    if (form->selectionList) palette = new SelectionPalette;
    else if (form->dialogForm) palette = new DialogPalette;
    else if (form->noRecordForm) palette = new NoRecordPalette;
    else palette = new EntryPalette;
    palette->Attach(window);
    // Taken off here and not in DialogPalette::Relayout, so later layouts do not shrink the form
    // area again.
    if (form->dialogForm) form->formArea.bottom = int16_t(form->formArea.bottom - kDialogBand);
    TbxSetPort(saved);
}

void ShowButtonPalette(GrafPort* window) {
    FormState* form = PaletteForm(window);
    if (!form || form->selectionList || form->dialogForm) return;
    form->palette->UpdateStates(true);
}

void ShowButtonPaletteForEntry(GrafPort* window) { ShowButtonPalette(window); }

void DrawFormButtonPalette(GrafPort* window) {
    FormState* form = PaletteForm(window);
    if (!form) return;
    ButtonPalette* palette = form->palette;
    AtPaletteOrigin(window, form, [&](Point origin) {
        Rect area = form->paletteRect;
        // Read before the rectangle is moved: a side palette ends at 0 and is drawn offscreen
        // first, while a band reaches to the right of 0 and is drawn directly.
        const bool offscreen = area.right <= 0;
        TbxOffsetRect(&area, int16_t(-origin.h), int16_t(-origin.v));
        Rect visible;
        // Leaves only the work, so AtPaletteOrigin still puts the origin and the port back.
        if (!TbxSectRect(&area, &window->portRect, &visible)) return;
        const Rect& drawing = CurrentProcessRecord()->drawingRect;
        if (drawing.right > drawing.left && drawing.bottom > drawing.top && !TbxSectRect(&visible, &drawing, &visible))
            return;
        // The palette draws in the coordinates it was built in: the palette
        // rectangle moved to the zero origin.
        const Rect kept = form->paletteRect;
        // DrawBackground reads this field, so it must hold the moved rectangle until the drawing
        // ends, and the kept one has to be put back afterwards.
        form->paletteRect = area;
        Handle savedClip = TbxNewRgn();
        TbxGetClip(savedClip);
        TbxClipRect(&area);
        if (offscreen) BeginPortOffscreenDrawing(&area);
        RGBColor fore, back;
        TbxGetForeColor(&fore);
        TbxGetBackColor(&back);
        palette->DrawBackground();
        for (int32_t i = 1; i <= palette->CountItems(); ++i) palette->ItemAt(i)->Draw();
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
        if (offscreen) EndOffscreenDrawing();
        TbxSetClip(savedClip);
        TbxDisposeRgn(savedClip);
        form->paletteRect = kept;
    });
}

int16_t TrackButtonPaletteClick(Point point, GrafPort* window) {
    FormState* form = PaletteForm(window);
    if (!form || !form->buttonPalette) return 0;
    if (ProcessRecord* process = CurrentProcessRecord(); process && process->webRequest.IsWebProcess) return 0;
    ButtonPalette* palette = form->palette;
    int16_t command = 0;
    AtPaletteOrigin(window, form, [&](Point origin) {
        Rect area = form->paletteRect;
        TbxOffsetRect(&area, int16_t(-origin.h), int16_t(-origin.v));
        Handle savedClip = TbxNewRgn();
        TbxGetClip(savedClip);
        TbxClipRect(&area);
        // The click is moved by the same amount as the rectangle, so it meets the items in the
        // coordinates they were drawn in.
        const Point local{int16_t(point.v - origin.v), int16_t(point.h - origin.h)};
        for (int32_t i = 1; i <= palette->CountItems(); ++i) {
            PaletteItem* item = palette->ItemAt(i);
            // Disabled and missed items are passed over; the first enabled item that is hit ends
            // the search, even if its tracking gives 0.
            if (!item->enabled || !item->HitTest(local)) continue;
            command = item->TrackClick(local);
            break;
        }
        TbxSetClip(savedClip);
        TbxDisposeRgn(savedClip);
    });
    return command;
}

void RelayoutButtonPalette(GrafPort* window) {
    if (FormState* form = PaletteForm(window)) form->palette->Relayout();
}

void DisposeButtonPalette(GrafPort* window) {
    FormState* form = PaletteForm(window);
    if (!form) return;
    // Deleting and clearing belong together: with the pointer null, PaletteForm finds nothing for
    // this window, and later draws and clicks return early.
    delete form->palette;
    form->palette = nullptr;
    form->buttonPalette = 0;
    form->paletteWidth = 0;
}

bool RejectPaletteClick() { return false; }

void DoNothingPaletteHook() {}

/*
 * Draws small buttons that show a command's current value and pop up a menu to change it. The base
 * class reads geometry, icon and menu id from a description resource, and its DrawControl lays out
 * the button and leaves the sample to each subclass's DrawSample. A click reaches HandleMouseDown,
 * which opens a panel built for that click (colour, pattern) or the stored resource menu (line). A
 * line choice comes back through HandleMessage, which stores it in the command and reports the
 * command's id to the superview. Clones borrow the icon and line menu, so the chooser that owns
 * these must outlive them.
 */
#include "framework/views/controls/Choosers.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/PanelMenus.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/Command.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr ResType kChooserType = MakeFourCharCode("XCCH");
constexpr ResType kPatternListType = MakeFourCharCode("PAT#");
constexpr int16_t kPatternListId = 9000;
constexpr int16_t kNoPatternTextId = 9016;
constexpr int32_t kNamedColorBase = 1 << 24;
// A line menu's tags at and above this are not widths.
constexpr int32_t kFirstNonWidth = 100;

constexpr int32_t kElementButton = 9;
constexpr int32_t kElementSunkenFrame = 17;
constexpr int32_t kSampleColor = 10;
constexpr int32_t kBackgroundColor = 0;
constexpr int32_t kSolidPattern = 6;

// The application's resource file, else the file the description came from.
ResourceFile* ApplicationFile(ResourceFile* fallback) {
    ResourceFile* file = GetAppResourceFile();
    return file ? file : fallback;
}

} // namespace

// The smaller of the stored count and what the bytes can hold wins: 20 bytes with a count of 5
// give (20 - 2) / 8 = 2. A negative count gives 0.
int32_t CountPatterns(const uint8_t* data, int32_t size) {
    if (!data || size < 2) return 0;
    int16_t count;
    std::memcpy(&count, data, 2);
    return std::clamp<int32_t>(count, 0, (size - 2) / 8);
}

// --- The shared chooser ---

ChooserControl::ChooserControl(View* superview, int32_t commandId) : CommandControl(superview, commandId) {
    SetSize(20, 20, false);
}

ChooserControl::ChooserControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                               int32_t commandId)
    : CommandControl(superview, commandId) {
    ControlDescription d;
    if (!ReadControlDescription(file, kChooserType, descriptionId, &d)) {
        MoveTo(0, 0, false);
        SetSize(20, 20, false);
        return;
    }
    // An id passed by the caller wins; the description's id is used only when the caller gave 0.
    if (!commandId && d.commandId) BindCommand(d.commandId);
    int32_t w = d.width, h = d.height;
    icon = LoadControlIcon(port, file, DescriptionField16(d, 22));
    if (icon) {
        ownsIcon = 1;
        // The icon always overrides the described height, but the width only when that is 0. A 16
        // × 16 icon with width 0 gives a chooser 38 wide and 20 high.
        h = icon->height + 4;
        if (w == 0) w = 2 * icon->width + 6;
    }
    menuId = DescriptionField16(d, 24);
    MoveTo(d.x, d.y, false);
    SetSize(std::max(w, 0), std::max(h, 0), false);
}

ChooserControl::~ChooserControl() {
    if (ownsIcon) delete icon;
}

void ChooserControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    CommandControl::CopyFrom(newSuperview, source, port);
    auto* other = static_cast<ChooserControl*>(source);
    // The old icon must go while ownsIcon still speaks for it; the flag is then cleared because
    // the new pointer belongs to another chooser.
    if (ownsIcon) delete icon;
    icon = other->icon;
    ownsIcon = 0;
    menuId = other->menuId;
}

// A false result also tells the DrawSample methods that command is non-null, so they test this
// first and then use command unchecked.
bool ChooserControl::ShowsNoValue() const { return !command || command->IsValueUndefined(); }

void ChooserControl::DrawSampleText(GraphicsPort* port, const Shape& rect, StringObject* text) {
    port->SetStandardFont(5);
    port->SetTextColor(kSampleColor);
    port->DrawTextInRectShape(text, 1, 1, rect, true);
}

void ChooserControl::DrawControl(GraphicsPort* port, int32_t) {
    port->DrawStandardElement(kElementButton, 0, 0, 0, width, height, nullptr, 0);
    if (command && icon) {
        icon->MoveTo(2, 2);
        port->DrawColorIcon(icon, commandEnabled ? 0 : 2);
        // With a 16-wide icon in a 38 × 20 chooser the sample starts at x = 21 and is 14 × 14,
        // leaving 3 pixels at the right. The frame is drawn after the sample so that it stays on
        // top of its edges.
        RectShape sample(icon->width + 5, 3, width - 3 - (icon->width + 5), height - 6);
        DrawSample(port, sample);
        port->DrawStandardElement(kElementSunkenFrame, 0, sample.x, sample.y, sample.width, sample.height, nullptr,
                                  0);
        return;
    }
    DrawSample(port, RectShape(3, 3, width - 6, height - 6));
}

void ChooserControl::PopUp(Menu* menu) {
    int32_t h = 0, v = 0;
    GetScreenLocation(&h, &v);
    menu->TrackPopup(h, v + height);
}

void ChooserControl::PopUpPanel(Menu* menu) {
    // The menu finds the command and performs the choice through the chooser.
    menu->ownerView = this;
    menu->SetSmall(true);
    PopUp(menu);
}

// --- Colour ---

void ColorChooserControl::DrawSample(GraphicsPort* port, const Shape& rect) {
    if (ShowsNoValue()) return port->PaintRectShapeStippled(rect);
    // Taken as unsigned, a negative value also counts as 2^24 or above: -1 asks for item 0xFFFFFF.
    uint32_t value = uint32_t(command->GetValueLong());
    DataObject* data = command->GetData();
    if (value >= uint32_t(kNamedColorBase) && data && data->IsArray()) {
        auto* list = static_cast<DynamicArray*>(data);
        int32_t item = int32_t(value & 0xFFFFFF);
        // Items count from 1. A number outside the list falls through, and its low 24 bits are
        // painted as an RGB colour instead.
        if (item >= 1 && item <= list->GetCount()) {
            UnicodeString255 name;
            list->GetText(&name, nullptr, item);
            return DrawSampleText(port, rect, &name);
        }
    }
    port->SetFillRGB(value & 0xFFFFFF);
    port->PaintRectShape(rect);
}

// The click counts as handled even when nothing opens. The menu is a local, so it exists only
// until this call returns.
bool ColorChooserControl::HandleMouseDown(EventRecord*) {
    if (!command || !commandEnabled) return true;
    ColorMenu menu(static_cast<Menu*>(nullptr), command->GetId());
    PopUpPanel(&menu);
    return true;
}

Pane* ColorChooserControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new ColorChooserControl(newSuperview, 0);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

// --- Pattern ---

PatternPickerControl::PatternPickerControl(View* superview, int32_t commandId) : ChooserControl(superview, commandId) {}

PatternPickerControl::PatternPickerControl(View* superview, GraphicsPort* port, ResourceFile* file,
                                           int16_t descriptionId, int32_t commandId)
    : ChooserControl(superview, port, file, descriptionId, commandId) {
    ResourceFile* source = ApplicationFile(file);
    if (!source) return;
    Handle resource = source->GetResource(kPatternListType, kPatternListId, nullptr);
    if (!resource) return;
    int32_t size = source->GetResourceSize(resource);
    auto* data = static_cast<const uint8_t*>(source->LockResource(resource));
    // The bytes are copied so that the resource can be released at once. If it can't be loaded,
    // patterns stays empty and GetPattern fails for every n.
    if (data && size > 0) patterns.assign(data, data + size);
    source->UnlockResource(resource);
    source->ReleaseResource(resource);
}

// Pattern n starts at byte 2 + 8 × (n - 1), so pattern 3 starts at byte 18. On false the output
// array is left untouched.
bool PatternPickerControl::GetPattern(int32_t n, uint8_t pattern[8]) const {
    if (n < 1 || n > CountPatterns(patterns.data(), int32_t(patterns.size()))) return false;
    std::memcpy(pattern, patterns.data() + 2 + 8 * size_t(n - 1), 8);
    return true;
}

void PatternPickerControl::DrawSample(GraphicsPort* port, const Shape& rect) {
    if (ShowsNoValue()) return port->PaintRectShapeStippled(rect);
    int32_t value = command->GetValueLong();
    if (value == 1) {
        UnicodeString255 none;
        if (ResourceFile* file = ApplicationFile(nullptr)) file->GetIndexedString(&none, kNoPatternTextId, 0);
        return DrawSampleText(port, rect, &none);
    }
    port->SetBackColor(kBackgroundColor);
    port->EraseRectShape(rect);
    uint8_t bits[8];
    // Value 1 is taken by "no pattern", so value 5 draws pattern 4. A value with no pattern behind
    // it, such as 0, shows just the erased background and the frame.
    if (GetPattern(value - 1, bits)) {
        port->SetFillColor(kSampleColor);
        port->SetFillPatternBits(bits);
        port->PaintRectShape(rect);
        // The fill pattern stays set in the port, so it goes back to solid before anything else is
        // filled.
        port->SetFillPattern(kSolidPattern);
    }
    port->SetPenColor(kSampleColor);
    port->SetPenWidth(1);
    port->FrameRectShape(rect);
}

bool PatternPickerControl::HandleMouseDown(EventRecord*) {
    if (!command || !commandEnabled) return true;
    PatternMenu menu(static_cast<Menu*>(nullptr), command->GetId());
    PopUpPanel(&menu);
    return true;
}

Pane* PatternPickerControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new PatternPickerControl(newSuperview, 0);
    copy->CopyFrom(newSuperview, this, port);
    copy->patterns = patterns;
    return copy;
}

// --- Line ---

LineChooserControl::LineChooserControl(View* superview, int32_t commandId) : ChooserControl(superview, commandId) {}

LineChooserControl::LineChooserControl(View* superview, GraphicsPort* port, ResourceFile* file, int16_t descriptionId,
                                       int32_t commandId)
    : ChooserControl(superview, port, file, descriptionId, commandId) {
    // menuId was read by the base constructor; without a description it is 0 and no menu is made,
    // so clicks do nothing.
    if (file && menuId) {
        menu = new ResourceMenu(static_cast<Pane*>(this), file, menuId, port);
        ownsMenu = 1;
    }
    // An undefined width becomes 1 here, so the chooser starts with a thin line rather than a
    // stippled sample.
    if (command && command->IsValueUndefined()) command->SetLongValue(nullptr, 1, false);
    if (!menu) return;
    // Looks for the first real item tagged 0, whose text, cut to 40 characters, stands for widths
    // below 1.
    for (MenuItem* item : menu->items) {
        if (item->IsSeparator() || item->tag != 0) continue;
        item->GetText(&noneText);
        if (noneText.GetLength() > 40) noneText.SetLength(40);
        break;
    }
}

LineChooserControl::~LineChooserControl() {
    if (ownsMenu) delete menu;
}

void LineChooserControl::CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port) {
    ChooserControl::CopyFrom(newSuperview, source, port);
    auto* other = static_cast<LineChooserControl*>(source);
    // Deletes its own menu before borrowing the other's; with ownsMenu at 0 the destructor leaves
    // the shared one alone.
    if (ownsMenu) delete menu;
    menu = other->menu;
    ownsMenu = 0;
    noneText.CopyFrom(&other->noneText);
}

Pane* LineChooserControl::Clone(View* newSuperview, GraphicsPort* port) {
    auto* copy = new LineChooserControl(newSuperview, 0);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void LineChooserControl::DrawSample(GraphicsPort* port, const Shape& rect) {
    if (ShowsNoValue()) return port->PaintRectShapeStippled(rect);
    int32_t value = command->GetValueLong();
    if (value < 1) return DrawSampleText(port, rect, &noneText);
    int32_t middle = rect.y + rect.height / 2;
    port->SetPenColor(kSampleColor);
    // The line is kept 2 pixels thinner than the sample but at least 1 thick: in a sample 14 high,
    // width 20 is drawn as 12. The upper limit keeps the cast to 16 bits from overflowing.
    port->SetPenWidth(int16_t(std::clamp(std::min(value, rect.height - 2), 1, 32767)));
    port->DrawLine(rect.x, middle, rect.x + rect.width - 1, middle);
    port->SetPenWidth(1);
}

bool LineChooserControl::HandleMouseDown(EventRecord*) {
    if (!command || !commandEnabled || !menu || !menu->GetCommand()) return true;
    // The item of the current width (else the last) is marked as the menu's choice.
    int32_t value = command->GetValueLong();
    MenuItem* marked = menu->items.empty() ? nullptr : menu->items.back();
    for (MenuItem* item : menu->items)
        if (!item->IsSeparator() && item->tag == value) {
            marked = item;
            break;
        }
    // The menu's command takes the id of the marked item's command, not the width. If it leads a
    // radio group, a changed id sets that member to 1 and the others to 0.
    if (marked && marked->command) menu->GetCommand()->SetLongValue(nullptr, marked->command->GetId(), false);
    PopUp(menu);
    return true;
}

bool LineChooserControl::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    // The menu sends its choices through its owner, this chooser.
    if (sender == this && menu && argument < kFirstNonWidth && command) {
        // Passing this as sender makes the command skip this chooser when it tells its observers,
        // so the Refresh below is what redraws the sample.
        command->SetLongValue(this, int32_t(argument), false);
        Refresh(true);
        // The superview hears of the choice even when the same width was picked again and
        // SetLongValue changed nothing.
        if (superview) superview->HandleMessage(this, command->GetId(), 0);
        return true;
    }
    return ChooserControl::HandleMessage(sender, code, argument);
}

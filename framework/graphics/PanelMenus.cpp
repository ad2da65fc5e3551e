/*
 * Puts a grid of cells into a Win32 menu as a single owner-drawn item. Build makes the item,
 * registers it at position 0 and loads the resource bytes; Measure gives the panel's size, Draw
 * paints it, Track turns a pointer position into a 1-based cell number, and ChooseItem stores the
 * choice in the command and sends it. The colour menu must be measured before it is drawn or
 * tracked, because Measure sets the row height that places its named entries. ReleaseMenuHandle
 * undoes what Build set up.
 */
#include "framework/graphics/PanelMenus.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/Collection.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"

#include <cstring>

namespace {

constexpr uint32_t kPaletteType = 0x706C7474; // 'pltt'
constexpr uint32_t kPatternListType = 0x50415423; // 'PAT#'
constexpr int16_t kPanelResourceId = 9000;

std::vector<uint8_t> LoadAppResource(uint32_t type) {
    ResourceFile* file = GetAppResourceFile();
    if (!file) return {};
    // The bytes are read out before the resource is released, so the panel holds no handle while
    // it is shown.
    Handle resource = file->GetResource(type, kPanelResourceId, nullptr);
    std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
    if (resource) file->ReleaseResource(resource);
    return bytes;
}

// Reads a 16-bit number in host order, at an offset that need not be aligned. There is no bounds
// check here: the caller must have made sure that two bytes exist at the offset.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    uint16_t value;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

} // namespace

PanelMenu::~PanelMenu() {
    // Inside this destructor the virtual call reaches PanelMenu's own version, whatever the
    // derived class is.
    if (menuHandle) ReleaseMenuHandle();
}

void PanelMenu::Build(GraphicsPort*, bool asPopup, bool) {
    // A second call while the handle exists does nothing; otherwise the panel item would be
    // replaced without being deleted and the entry registered twice.
    if (menuHandle) return;
    panelItem = new PanelItem(this);
    menuHandle = asPopup ? win32::CreatePopupMenu() : win32::CreateMenu();
    if (!asPopup && command) command->AddMenu(this);
    win32::MENUITEMINFOA info{};
    info.cbSize = 48;
    // The zeroed fState, taken through MIIM_STATE, makes the item enabled and unchecked. The mask
    // has no MIIM_ID, so the item is given no command id here; dwItemData leads back to the panel
    // item.
    info.fMask = win32::MIIM_STATE | win32::MIIM_TYPE | win32::MIIM_DATA;
    info.fType = win32::MFT_OWNERDRAW;
    info.dwItemData = reinterpret_cast<uintptr_t>(panelItem);
    win32::InsertMenuItemA(menuHandle, 0, win32::TRUE, &info);
    // The pointer is not lost: the constructor files the object in the registry, and
    // UnregisterMenu deletes it in ReleaseMenuHandle.
    new MenuCommandId(this, 0);
    LoadResource();
}

void PanelMenu::ReleaseMenuHandle() {
    ReleaseResource();
    UnregisterMenu(this);
    GraphicsGlobals& g = GetGraphicsGlobals();
    // The globals are compared and cleared before the panel item is deleted, so that neither is
    // left pointing at freed memory.
    if (g.openPanel == panelItem) g.openPanel = nullptr;
    // The hovered panel is chosen after the menu closed; it stays known
    // until then only through its cell.
    if (g.hoveredPanel == panelItem && panelItem) g.hoveredPanel = nullptr;
    delete panelItem;
    panelItem = nullptr;
    Menu::ReleaseMenuHandle();
}

void ColorMenu::LoadResource() { resource = LoadAppResource(kPaletteType); }

uint32_t ColorMenu::EntryColor(int32_t entry) {
    // A 16-byte header comes first, then 16 bytes per entry, so entry 2 starts at offset 32.
    size_t at = 16 + size_t(entry - 1) * 16;
    if (entry < 1 || at + 6 > resource.size()) return 0;
    // Each component is a 16-bit word of which the high byte is kept, red lowest as in a COLORREF:
    // the words 0xFF00, 0x8000 and 0 give 0x0080FF.
    return uint32_t(Word(resource, at) >> 8) | uint32_t(Word(resource, at + 2) >> 8) << 8 |
           uint32_t(Word(resource, at + 4) >> 8) << 16;
}

namespace {

// The named colours a colour menu's command carries as its data list.
Collection* NamesOf(Command* command) {
    DataObject* data = command ? command->GetData() : nullptr;
    return data && data->IsArray() ? static_cast<Collection*>(data) : nullptr;
}

} // namespace

int32_t ColorMenu::NamedCount() {
    Collection* names = NamesOf(command);
    return names ? names->GetCount() : 0;
}

// Sixteen cells need seventeen gaps, one on each outer side: at normal size 16 * 8 + 17 * 2 = 162
// wide and 162 + 32 = 194 high. Named entries add one gap and their rows.
void ColorMenu::Measure(GraphicsPort* port, int32_t* width, int32_t* height) {
    int32_t c = CellSize(), g = Gap();
    *width = 16 * c + 17 * g;
    *height = *width + SwatchHeight();
    if (int32_t named = NamedCount()) {
        port->SetStandardFont(small ? 1 : 0);
        // GetItemRect and Track rely on this height; while it is 0, Track finds no named entry.
        namedRowHeight = int16_t(port->GetFontHeight() + 2);
        *height += g + named * namedRowHeight;
    }
}

void ColorMenu::FrameCell(GraphicsPort* port, int32_t cell, int32_t penWidth) {
    int32_t left, top, h, g = Gap();
    GetItemRect(cell, &left, &top, &h);
    port->SetPenColor(10);
    port->SetPenWidth(int16_t(penWidth));
    // The frame takes in the gap on each side of the colour: at normal size cell 1 is framed from
    // 0,0 with a side of 12, around the 8 pixels painted from 2,2.
    port->FrameRect(left, top, CellSize() + 2 * g, h + 2 * g);
    port->SetPenWidth(1);
}

void ColorMenu::DrawNamedEntry(GraphicsPort* port, int32_t entry, bool highlighted) {
    Collection* names = NamesOf(command);
    if (!names) return;
    int32_t left, top, h;
    GetItemRect(256 + entry, &left, &top, &h);
    UnicodeString255 name;
    names->GetText(&name, nullptr, entry);
    port->SetFillColor(highlighted ? 34 : 33);
    port->SetTextColor(highlighted ? 32 : 25);
    port->PaintRect(left, top, 16 * CellSize() + 15 * Gap(), h);
    port->SetStandardFont(small ? 1 : 0);
    // The row is two pixels higher than the font, which leaves one pixel above the text and one
    // below.
    port->MoveTo(left + 2, top + 1 + port->GetFontAscent(), true);
    port->DrawString(&name);
}

void ColorMenu::Draw(GraphicsPort* port, int32_t width, int32_t height) {
    DrawFrame(port, width, height);
    if (resource.empty()) return;
    int32_t c = CellSize(), g = Gap();
    uint32_t current = uint32_t(command ? command->GetValueLong() : 0);
    int32_t framed = 0;
    for (int32_t i = 1; i <= 256; ++i) {
        int32_t left, top, h;
        GetItemRect(i, &left, &top, &h);
        port->SetFillRGB(EntryColor(i));
        port->PaintRect(left + g, top + g, c, c);
        // If the palette repeats a colour, only its first entry is framed. A value that stands for
        // a named entry has 0xFF in its top byte, which EntryColor does not produce, so it frames
        // no cell.
        if (!framed && EntryColor(i) == current) framed = i;
    }
    if (framed) FrameCell(port, framed, 1);
    port->SetFillRGB(current & 0xFFFFFF);
    port->PaintRect(g, 16 * c + 17 * g, 8 * c + 7 * g, SwatchHeight());
    for (int32_t k = 1; k <= NamedCount(); ++k) DrawNamedEntry(port, k, false);
}

// For a cell, left and top are the corner of its frame, and the colour begins one gap further in.
// At normal size position 18 is column 1 of row 1, at 10,10.
void ColorMenu::GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) {
    int32_t c = CellSize(), g = Gap();
    if (position <= 256) {
        *left = ((position - 1) % 16) * (c + g);
        *top = ((position - 1) / 16) * (c + g);
        *height = c;
        return;
    }
    // Positions from 257 on are the named entries, numbered from 1 and placed below the swatch. At
    // normal size the first has its top at 32 + 128 + 36 = 196.
    int32_t k = position - 256;
    *left = g;
    *top = SwatchHeight() + (k - 1) * namedRowHeight + 16 * c + 18 * g;
    *height = namedRowHeight;
}

int32_t ColorMenu::Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                         int32_t*) {
    if (resource.empty()) return 0;
    int32_t c = CellSize(), g = Gap(), cell = 0;
    if (x >= 0 && y >= 0 && x < width && y < height) {
        int32_t column = (x - g) / (c + g), row = (y - g) / (c + g);
        // The tests against g are needed because division rounds toward zero: at x = 1 and normal
        // size, (1 - 2) / 10 would pass for column 0.
        if (x >= g && y >= g && column < 16 && row < 16) {
            cell = row * 16 + column + 1;
        } else if (namedRowHeight > 0) {
            int32_t namedTop = SwatchHeight() + 16 * c + 18 * g;
            // Checked before dividing for the same reason: a point just above the first named row
            // would otherwise count as row 1.
            int32_t k = y >= namedTop ? (y - namedTop) / namedRowHeight + 1 : 0;
            if (k >= 1 && k <= NamedCount()) cell = 256 + k;
        }
    }
    // An unchanged cell must not be drawn again, since a second frame would remove the first.
    if (cell == previous) return cell;
    // Exclusive or: framing a cell a second time takes its frame away again.
    int16_t mode = port->SetPenMode(2);
    // The width must equal the one used to draw the frame below, or parts of the old frame would
    // remain.
    if (previous > 0 && previous <= 256) FrameCell(port, previous, g);
    if (previous > 256) DrawNamedEntry(port, previous - 256, false);
    if (cell > 0 && cell <= 256) {
        FrameCell(port, cell, g);
        port->SetFillRGB(EntryColor(cell));
        port->PaintRect(g, 16 * c + 17 * g, 8 * c + 7 * g, SwatchHeight());
    }
    if (cell > 256) DrawNamedEntry(port, cell - 256, true);
    port->SetPenMode(mode);
    return cell;
}

void ColorMenu::ChooseItem(int32_t position) {
    if (!command || position < 1) return;
    // A named entry is stored as its number under a top byte of 0xFF: position 258 becomes
    // 0xFF000002. Palette colours have 0 there, so the two kinds cannot be confused.
    int32_t value = position <= 256 ? int32_t(EntryColor(position)) : int32_t(uint32_t(position - 256) | 0xFF000000u);
    if (value == command->GetValueLong()) return;
    command->SetLongValue(nullptr, value, true);
    // Sent after the value is stored, so that a handler asking the command finds the new choice.
    SendCommand(command->GetId(), 0);
}

void PatternMenu::LoadResource() { resource = LoadAppResource(kPatternListType); }

void PatternMenu::Measure(GraphicsPort*, int32_t* width, int32_t* height) {
    *width = 7 * Gap() + 6 * CellWidth();
    *height = 7 * Gap() + 6 * CellHeight();
}

void PatternMenu::Draw(GraphicsPort* port, int32_t width, int32_t height) {
    port->SetBackColor(0);
    port->SetFillColor(10);
    port->EraseRect(0, 0, width, height);
    if (resource.size() < 2) return;
    int32_t w = CellWidth(), h = CellHeight(), g = Gap();
    uint16_t count = Word(resource, 0);
    int32_t current = command ? command->GetValueLong() : 0;
    // The 36 cells show at most 35 patterns, since cell i takes pattern i - 1. After the count
    // word each pattern has 8 bytes: cell 2 reads from offset 2, cell 3 from offset 10.
    for (int32_t i = 1; i <= 36; ++i) {
        int32_t x = g + ((i - 1) % 6) * (w + g), y = g + ((i - 1) / 6) * (h + g);
        port->EraseRect(x, y, w, h);
        size_t at = 2 + size_t(i - 2) * 8;
        // Cell 1 stands for "no pattern" and shows an icon, which ports
        // cannot draw yet.
        if (i > 1 && i - 1 <= count && at + 8 <= resource.size()) {
            port->SetFillPatternBits(resource.data() + at);
            port->PaintRect(x, y, w, h);
            port->SetFillPattern(0);
        }
        port->SetPenColor(10);
        port->FrameRect(x, y, w, h);
        if (i == current) {
            // At normal size the mark lies one pixel outside the cell's own frame; in a small
            // menu, where the gap is a single pixel, it covers that frame.
            int32_t grow = small ? 0 : 1;
            port->SetPenColor(11);
            port->FrameRect(x - grow, y - grow, w + 2 * grow, h + 2 * grow);
        }
    }
}

// Works out the cell by division alone and draws nothing. At normal size the steps are 26 and 18
// pixels, so x = 27, y = 1 gives cell 2.
int32_t PatternMenu::Track(GraphicsPort*, int32_t width, int32_t height, int32_t x, int32_t y, int32_t, int32_t*) {
    if (resource.empty() || x <= 0 || y <= 0 || x >= width || y >= height) return 0;
    int32_t cell = ((x - 1) / (CellWidth() + Gap())) + ((y - 1) / (CellHeight() + Gap())) * 6 + 1;
    // A point on the bottom edge can fall into a seventh row: at normal size y = 109 gives (109 -
    // 1) / 18 = 6.
    return cell <= 36 ? cell : 0;
}

void PatternMenu::GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) {
    *left = ((position - 1) % 6) * 26 + 1;
    *top = ((position - 1) / 6) * 18 + 1;
    *height = 18;
}

void PatternMenu::ChooseItem(int32_t position) {
    if (!command || position < 1 || position == command->GetValueLong()) return;
    // The cell number itself is the stored value, which Draw compares with its own count to mark
    // the current cell.
    command->SetLongValue(nullptr, position, true);
    SendCommand(command->GetId(), 0);
}

// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/CommandControls.h"
#include "platform/win32/SystemInfo.h"

// Placeholder until the object editor dialog exists: it keeps its reference.
ObjectEditorDialog::ObjectEditorDialog(RootObject*, FieldReference* reference)
    : reference_(reference) {}

// Placeholder until the object editor dialog exists: every run is cancelled.
bool ObjectEditorDialog::RunModal(int32_t) {
    return true;
}

namespace {

// Colours every look shares: white, the grey ramp, black and six pure colours.
int32_t SharedColor(int32_t index) {
    static const uint32_t kColors[17] = {0xFFFFFF, 0xE6E6E6, 0xCCCCCC, 0xB3B3B3, 0x999999, 0x808080,
                                         0x686868, 0x4D4D4D, 0x343434, 0x1A1A1A, 0x000000, 0x0000FF,
                                         0x00FF00, 0xFF0000, 0x00FFFF, 0xFF0FFF, 0xFFFF00};
    return index >= 0 && index <= 16 ? int32_t(kColors[index]) : -1;
}

bool SharedFont(int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic) {
    const char* face;
    int16_t points;
    bool heavy = false;
    switch (role) {
    case 0:
    case 2: face = "Arial", points = 10, heavy = true; break;
    case 1:
    case 4:
    case 5: face = "MS Sans Serif", points = 8; break;
    case 6: face = "Times New Roman", points = 10; break;
    default: return false;
    }
    if (name) name->SetFromAnsiText(face);
    if (size) *size = points;
    if (bold) *bold = heavy;
    if (italic) *italic = 0;
    return true;
}

} // namespace

// Placeholder until the looks are built: no colour.
int32_t Appearance::GetColor(int32_t) { return -1; }
// Placeholder until the looks are built: the shared fonts.
bool Appearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic) {
    return SharedFont(role, name, size, bold, italic);
}
// Placeholder until the looks are built: no metric.
int32_t Appearance::GetMetric(int32_t) { return 0; }
// Placeholder until the looks are built: the port draws the framed box.
bool Appearance::DrawElement(GraphicsPort*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, StringObject*,
                             int32_t) {
    return false;
}

// Placeholder until the looks are built: the shared colours, 18 and 21 its own.
int32_t MacAppearance::GetColor(int32_t index) {
    return index == 18 ? 0xDDDDDD : index == 21 ? 0x666666 : SharedColor(index);
}
// Placeholder until the looks are built: 16 for the scroll bar metrics.
int32_t MacAppearance::GetMetric(int32_t index) {
    return index == 1 || index == 2 || index == 3 || index == 5 || index == 6 ? 16 : 0;
}

// Placeholder until the looks are built: the standard table, the system above it.
int32_t WindowsAppearance::GetColor(int32_t index) {
    if (index >= 0 && index <= 16) return SharedColor(index);
    if (index == 18) return int32_t(win32::GetSysColor(15));
    if (index == 21) return int32_t(win32::GetSysColor(16));
    return -1;
}
// Placeholder until the system fonts are read: "MS Sans Serif" 8 points.
bool WindowsAppearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size, uint8_t* bold,
                                uint8_t* italic) {
    if (role == 6) return SharedFont(role, name, size, bold, italic);
    if (role < 0 || role > 5) return false;
    return SharedFont(1, name, size, bold, italic);
}
// Placeholder until the looks are built: one pixel, scroll bars 16.
int32_t WindowsAppearance::GetMetric(int32_t index) {
    if (index == 0) return 1;
    return index >= 1 && index <= 3 ? 16 : index == 5 || index == 6 ? 16 : 0;
}

// Placeholder until the looks are built: the shared colours, 18 and 21 its own.
int32_t PaletteAppearance::GetColor(int32_t index) {
    return index == 18 ? 0xDDDDDD : index == 21 ? 0x888888 : SharedColor(index);
}
// Placeholder until the looks are built: the third look's scroll bar metrics.
int32_t PaletteAppearance::GetMetric(int32_t index) {
    return index >= 1 && index <= 3 ? 16 : index == 5 ? 24 : index == 6 ? 22 : 0;
}

// Placeholder until text fields are built: nothing to start.
void InitTextFieldModule() {}

// Placeholder until text fields are built: no shared text record to dispose of.
void TermTextFieldModule() {}

// Placeholder until rich-edit fields are built: no library to load.
void LoadRichEditLibrary() {}

// Placeholder until rich-edit fields are built: no library to free.
void FreeRichEditLibrary() {}

// Placeholder until the window procedures are built: the GWL_WNDPROC value.
win32::WNDPROC SetWindowProcedure(win32::HWND window, win32::WNDPROC procedure) {
    return reinterpret_cast<win32::WNDPROC>(
        win32::SetWindowLongA(window, win32::GWL_WNDPROC, reinterpret_cast<win32::LONG_PTR>(procedure)));
}

// Placeholder until palettes are needed: no palette device, so no palette.
win32::HPALETTE CreateStandardPalette() { return nullptr; }

// Placeholder until printing exists: no device mode, so no context.
win32::HDC Printer::GetDC() {
    return nullptr;
}

// Placeholder until printing exists: remembers the port and says whether it changed.
bool Printer::SetMeasuringPort(GraphicsPort* port) {
    bool changed = port && measuringPort_ != port;
    measuringPort_ = port;
    return changed;
}

// Placeholder until the font list exists: searches the enumerated records.
win32::LOGFONTA* FindFontNameRecord(const char* faceName) {
    return FindFontRecord(faceName);
}

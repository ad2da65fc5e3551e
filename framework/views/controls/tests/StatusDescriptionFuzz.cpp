// Fuzz target for the status controls' and choosers' own description
// fields: the input is cut (four length bytes first) into an 'XTXT', an
// 'XKLI', an 'XICO' and an 'XCCH' (each id 1, beside a valid 'cicn' 3), and
// what remains is the application's 'PAT#' 9000. Each kind is built from
// them and drawn in every value that reaches the pairs and patterns.
// Whatever the bytes, a field the description does not hold reads as
// absent, counts ask for no more entries than the data holds, drawing reads
// nothing outside, and once the controls are gone no handle is left behind.
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/View.h"
#include "framework/views/controls/Choosers.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/StatusControls.h"
#include "framework/views/tests/FuzzWorld.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition, const char* message) { FuzzCheck("status description fuzz", condition, message); }

int16_t ShortAt(const uint8_t* data, size_t at) {
    int16_t value;
    std::memcpy(&value, data + at, 2);
    return value;
}

// A view that answers one command, so the controls are bound and draw
// their values.
class FuzzHost : public View {
public:
    FuzzHost() : command(1) { SetSize(300, 100, false); }
    Command* FindCommand(int32_t id) override { return id == 1 || id == -900 ? &command : nullptr; }
    Command command;
};

FuzzWorld& TheWorld() {
    static FuzzWorld world;
    if (!world.file) {
        Rect bounds{40, 40, 200, 400};
        world.Open("StatusFuzz", &bounds);
        std::vector<uint8_t> icon = MakeIconBytes(8, 8, [](int, int) { return 1; }, {0xFF0000});
        world.file->AddResource(MakeFourCharCode("cicn"), 3, nullptr, icon.data(), int32_t(icon.size()));
        // The port and the looks keep what their first text and elements
        // need for good: draw some now, so that the handle count measures
        // the controls alone.
        UnicodeString255 sample("Warm");
        for (int32_t font : {1, 2, 5}) {
            world.port->SetStandardFont(font);
            world.port->DrawString(&sample);
        }
        for (int32_t element : {0, 2, 9, 11, 14, 17, 31})
            world.port->DrawStandardElement(element, 0, 0, 0, 40, 20, &sample, 0);
    }
    return world;
}

// Damaged headers may ask for panes of any size; drawing is checked within
// the window's.
void KeepDrawable(Pane* pane) {
    pane->SetSize(std::clamp(pane->width, 0, 360), std::clamp(pane->height, 0, 160), false);
}

// Draws the control in each value.
void DrawValues(CommandControl* control, Command* command, std::initializer_list<int32_t> values,
                GraphicsPort* port) {
    KeepDrawable(control);
    for (int32_t value : values) {
        command->SetLongValue(nullptr, value, false);
        control->valueDirty = 1;
        control->DrawContent(port);
    }
}

} // namespace

int StatusDescriptionFuzzInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    FuzzWorld& world = TheWorld();
    Check(world.file->IsOpen(), "the resource file did not open");
    const uint8_t* body = data + 4;
    size_t rest = size - 4;
    size_t cuts[5] = {0};
    for (int i = 0; i < 4; ++i) cuts[i + 1] = cuts[i] + std::min<size_t>(data[i], rest - cuts[i]);
    const uint8_t* text = body;
    size_t textSize = cuts[1];
    const uint8_t* lock = body + cuts[1];
    size_t lockSize = cuts[2] - cuts[1];
    const uint8_t* icon = body + cuts[2];
    size_t iconSize = cuts[3] - cuts[2];
    const uint8_t* chooser = body + cuts[3];
    size_t chooserSize = cuts[4] - cuts[3];
    const uint8_t* patterns = body + cuts[4];
    size_t patternSize = rest - cuts[4];
    world.Replace(MakeFourCharCode("XTXT"), 1, text, textSize);
    world.Replace(MakeFourCharCode("XKLI"), 1, lock, lockSize);
    world.Replace(MakeFourCharCode("XICO"), 1, icon, iconSize);
    world.Replace(MakeFourCharCode("XCCH"), 1, chooser, chooserSize);
    world.Replace(MakeFourCharCode("PAT#"), 9000, patterns, patternSize);
    ToolboxResourceFile* savedApp = GetFoundationGlobals().appResourceFile;
    GetFoundationGlobals().appResourceFile = world.file;
    int32_t handles = TbxLiveHandleCount();
    int32_t answer = 0;
    {
        FuzzHost host;
        Command* command = &host.command;
        auto* status = new StaticTextControl(&host, world.port, world.file, 1, 1);
        if (textSize < 24) Check(status->columnWidth == 0, "a column width read past the data");
        UnicodeString255 value("a\tb\tc");
        command->SetStringValue(nullptr, &value, false);
        KeepDrawable(status);
        status->DrawContent(world.port);

        auto* indicator = new KeyLockIndicator(&host, world.port, world.file, 1, 0);
        if (lockSize < 20) Check(indicator->lockKind == 0, "a lock kind read from a cut header");
        if (indicator->GetTitle()) {
            Check(lockSize > 22 && indicator->GetTitle()->GetLength() <= int32_t(lockSize) - 23,
                  "a lock title runs past the data");
        }
        KeepDrawable(indicator);
        indicator->DrawContent(world.port);

        auto* pictures = new IconControl(&host, world.port, world.file, 1, 1);
        int32_t pairs = pictures->values->GetCount();
        int32_t stored = iconSize >= 56 ? std::max<int32_t>(ShortAt(icon, 54), 0) : 0;
        int32_t whole = iconSize >= 56 ? int32_t((iconSize - 56) / 4) : 0;
        Check(pairs == std::min(stored, whole), "the pairs are not those the data holds");
        Check(pictures->iconIds->GetCount() == pairs, "values and icons differ in number");
        for (int32_t i = 1; i <= pairs; ++i)
            Check(pictures->values->GetShort(i) == ShortAt(icon, 56 + 4 * size_t(i - 1)) &&
                      pictures->iconIds->GetShort(i) == ShortAt(icon, 58 + 4 * size_t(i - 1)),
                  "a pair reads back different");
        Check(pictures->width > 0 && pictures->height > 0, "an icon control without a size");
        DrawValues(pictures, command,
                   {0, pairs ? pictures->values->GetShort(1) : 1, pairs ? pictures->values->GetShort(pairs) : 2},
                   world.port);
        answer = pictures->icon != nullptr;

        auto* colour = new ColorChooserControl(&host, world.port, world.file, 1, 1);
        if (chooserSize < 24) Check(colour->icon == nullptr, "an icon id read past the data");
        if (chooserSize < 26) Check(colour->menuId == 0, "a menu id read past the data");
        DrawValues(colour, command, {255, 1 << 24, -1}, world.port);
        auto* picker = new PatternPickerControl(&host, world.port, world.file, 1, 1);
        int32_t count = CountPatterns(picker->patterns.data(), int32_t(picker->patterns.size()));
        int32_t held = patternSize >= 2 ? int32_t((patternSize - 2) / 8) : 0;
        Check(count == (patternSize >= 2 ? std::clamp<int32_t>(ShortAt(patterns, 0), 0, held) : 0),
              "the patterns are not those the data holds");
        uint8_t bits[8];
        Check(!picker->GetPattern(count + 1, bits) && !picker->GetPattern(0, bits), "a pattern past the list");
        DrawValues(picker, command, {1, 2, count, count + 1, count + 2, 40000}, world.port);
        auto* line = new LineChooserControl(&host, world.port, world.file, 1, 1);
        DrawValues(line, command, {0, 1, 4, 1000}, world.port);
        // The host deletes its subviews.
    }
    GetFoundationGlobals().appResourceFile = savedApp;
    Check(TbxLiveHandleCount() == handles, "a handle was left behind");
    return answer;
}

void StatusDescriptionFuzzDone() {
    TheWorld().Close();
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StatusDescriptionFuzzInput(data, size);
    return 0;
}
#endif

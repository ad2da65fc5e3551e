// Fuzz target for the button kinds' own description fields: the input is
// cut (three length bytes first) into an 'XBUT', an 'XIC#', an 'XCHK' and an 'XMBU' (each of 'XBUT',
// 'XCHK', 'XMBU' id 1, 'XIC#' id 2, with a valid 'cicn' 3 beside them), and
// each kind is built from them and drawn. Whatever the bytes, a field the
// description does not hold reads as absent (no flag, no icon, no menu),
// the controls have a size, and drawing them reads nothing outside.
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/tests/IconBytes.h"
#include "framework/views/View.h"
#include "framework/views/controls/Buttons.h"
#include "framework/views/tests/FuzzWorld.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition, const char* message) { FuzzCheck("button description fuzz", condition, message); }

FuzzWorld& TheWorld() {
    static FuzzWorld world;
    if (!world.file) {
        Rect bounds{40, 40, 140, 240};
        world.Open("ButtonFuzz", &bounds);
        std::vector<uint8_t> icon = MakeIconBytes(8, 8, [](int, int) { return 1; }, {0xFF0000});
        world.file->AddResource(MakeFourCharCode("cicn"), 3, nullptr, icon.data(), int32_t(icon.size()));
    }
    return world;
}

void Draw(CommandControl* control, GraphicsPort* port) {
    Check(control->width > 0 && control->height > 0, "a control without a size");
    control->DrawContent(port);
}

} // namespace

int ButtonDescriptionFuzzInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    FuzzWorld& world = TheWorld();
    Check(world.file->IsOpen(), "the resource file did not open");
    // The first three bytes are the lengths of the first three descriptions
    // (as far as the rest holds them); the fourth takes what remains.
    const uint8_t* body = data + 3;
    size_t rest = size - 3;
    size_t a = std::min<size_t>(data[0], rest);
    size_t b = a + std::min<size_t>(data[1], rest - a);
    size_t c = b + std::min<size_t>(data[2], rest - b);
    world.Replace(MakeFourCharCode("XBUT"), 1, body, a);
    world.Replace(MakeFourCharCode("XIC#"), 2, body + a, b - a);
    world.Replace(MakeFourCharCode("XCHK"), 1, body + b, c - b);
    world.Replace(MakeFourCharCode("XMBU"), 1, body + c, rest - c);

    View host;
    host.SetSize(200, 100, false);
    auto* button = new ButtonControl(&host, world.port, world.file, 1, 0);
    if (a < 57) Check(!button->toggles && !button->autoRepeat && !button->noFrame, "flags read past the data");
    if (a < 54) Check(button->icon == nullptr, "an icon id read past the data");
    Check(!button->icon || button->icon->HasData(), "an icon without data");
    Draw(button, world.port);
    auto* check = new CheckBoxControl(&host, world.port, world.file, 1, 0);
    if (c - b < 55) Check(!check->threeState, "the three-state flag read past the data");
    Draw(check, world.port);
    auto* multi = new MultiButtonControl(&host, world.port, world.file, 1, 0);
    if (rest - c < 60) Check(multi->menu == nullptr, "a menu kind read past the data");
    Draw(multi, world.port);
    // The host deletes its subviews.
    return button->icon != nullptr;
}

void ButtonDescriptionFuzzDone() {
    TheWorld().Close();
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ButtonDescriptionFuzzInput(data, size);
    return 0;
}
#endif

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
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "button description fuzz: %s\n", message);
    std::abort();
}

struct FuzzWorld {
    std::string path;
    ToolboxResourceFile* file = nullptr;
    WindowPtr window = nullptr;
    GraphicsPort* port = nullptr;
};

FuzzWorld& TheWorld() {
    static FuzzWorld world;
    if (!world.file) {
        const char* folder = std::getenv("TMPDIR");
        world.path = std::string(folder && *folder ? folder : "/tmp") + "/ButtonFuzz" + std::to_string(getpid()) +
                     ".RSR";
        world.file = new ToolboxResourceFile(world.path.c_str(), true);
        std::vector<uint8_t> icon = MakeIconBytes(8, 8, [](int, int) { return 1; }, {0xFF0000});
        world.file->AddResource(MakeFourCharCode("cicn"), 3, nullptr, icon.data(), int32_t(icon.size()));
        Rect bounds{40, 40, 140, 240};
        world.window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Fuzz"), false, 0,
                                    InFrontOfAll(), false, 0);
        world.port = new GraphicsPort(TbxGetPortHDC(world.window));
    }
    return world;
}

void Replace(ToolboxResourceFile* file, ResType type, int16_t id, const uint8_t* data, size_t size) {
    file->RemoveResourceById(type, id);
    file->AddResource(type, id, nullptr, data, int32_t(size));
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
    Replace(world.file, MakeFourCharCode("XBUT"), 1, body, a);
    Replace(world.file, MakeFourCharCode("XIC#"), 2, body + a, b - a);
    Replace(world.file, MakeFourCharCode("XCHK"), 1, body + b, c - b);
    Replace(world.file, MakeFourCharCode("XMBU"), 1, body + c, rest - c);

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
    FuzzWorld& world = TheWorld();
    delete world.port;
    world.port = nullptr;
    if (world.window) TbxDisposeWindow(world.window);
    world.window = nullptr;
    delete world.file;
    world.file = nullptr;
    std::remove(world.path.c_str());
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ButtonDescriptionFuzzInput(data, size);
    return 0;
}
#endif

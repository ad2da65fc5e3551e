// Fuzz target for the bar readers: the first byte chooses the resource
// ('XBAR' for a toolbar and a bottom bar, else 'XMBA' for a button menu
// bar), the rest is stored as that resource (id 1, with a button, a check
// box and a multi-button description 1 and 2 beside it) and the bars are
// built from it. A resource too short for its fixed part builds an empty
// bar; an accepted one reads back its fields and makes no more items than
// its bytes hold; every bar goes with its host and leaves nothing behind.
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/View.h"
#include "framework/views/toolbars/Toolbars.h"
#include "framework/views/tests/FuzzWorld.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool condition, const char* message) { FuzzCheck("toolbar fuzz", condition, message); }

FuzzWorld& TheWorld() {
    static FuzzWorld world;
    if (!world.file) {
        Rect bounds{40, 40, 240, 440};
        world.Open("ToolbarFuzz", &bounds);
        std::vector<uint8_t> description(60, 0);
        int32_t size = 24;
        std::memcpy(description.data() + 12, &size, 4);
        std::memcpy(description.data() + 16, &size, 4);
        for (ResType type : {MakeFourCharCode("XBUT"), MakeFourCharCode("XCHK"), MakeFourCharCode("XMBU")})
            for (int16_t id : {1, 2})
                world.file->AddResource(type, id, nullptr, description.data(),
                                        int32_t(description.size()));
    }
    return world;
}

int32_t Read32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

} // namespace

// Answers the number of item entries read (-1 when the resource was refused).
int ToolbarFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzWorld& world = TheWorld();
    Check(world.file->IsOpen(), "the resource file did not open");
    bool menuBar = data[0] & 1;
    ResType type = MakeFourCharCode(menuBar ? "XMBA" : "XBAR");
    const uint8_t* body = data + 1;
    size_t rest = size - 1;
    world.Replace(type, 1, body, rest);
    size_t fixed = menuBar ? 108 : 44;

    ToolbarDescription read;
    bool accepted = ReadToolbarDescription(world.file, type, 1, &read);
    Check(accepted == (rest >= fixed), "a bar resource accepted or refused against its size");
    if (accepted) {
        Check(read.area == body[0] && read.flags == body[1], "area or flags read back changed");
        Check(read.h == Read32(body + 2) && read.v == Read32(body + 6), "the place read back changed");
        Check(read.items.size() <= (rest - fixed) / 6, "more items than the bytes hold");
        for (size_t n = 0; n < read.items.size(); ++n)
            Check(std::memcmp(&read.items[n].type, body + fixed + 6 * n, 4) == 0, "an item type read back changed");
    } else {
        Check(read.items.empty() && read.area == 0, "a refused resource left fields behind");
    }

    View host;
    host.SetSize(400, 200, false);
    ToolBarControl* bar = menuBar ? new ButtonMenuBar(&host, world.port, world.file, 1, world.file)
                                  : new ToolBarControl(&host, world.port, world.file, 1);
    if (!accepted) Check(bar->CountSubviews() == 0 && bar->width == 0, "a refused bar has items or a size");
    // Items are no more than the entries, plus the grip and overflow button.
    Check(bar->CountSubviews() <= int32_t(read.items.size()) + 2, "more subviews than entries");
    bar->SetArea(body[0] % 5 == 0 && rest ? kDockFloating : kDockTop);
    bar->SetSize(0, 0, false);
    bar->LayoutItems();
    if (!menuBar) {
        auto* bottom = new DockBar(&host, world.port, world.file, 1);
        Check(bottom->leftItems.size() + bottom->rightItems.size() <= read.items.size(), "bottom bar items");
        Check(bottom->height > 0, "a bottom bar without a height");
    }
    // The host deletes the bars and their items.
    return accepted ? int(read.items.size()) : -1;
}

void ToolbarFuzzDone() {
    TheWorld().Close();
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ToolbarFuzzInput(data, size);
    return 0;
}
#endif

// Fuzz target for the 'cicn' reader: the bytes are taken as icon data in
// host order. A refused icon keeps no data, handle or bitmap; an accepted
// one has the box of its pixel map and draws in every mode, plain and
// scaled, reading nothing outside its data. The toolbox layer's record
// agrees with the reader and plots, plain and scaled, into a world.
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/tests/Canvas.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Worlds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "cicn reader fuzz: %s\n", message);
    std::abort();
}

void PlotToolboxIcon(const uint8_t* data, size_t size) {
    ColorIconLayout layout;
    bool sound = ReadColorIconLayout(data, int32_t(size), &layout);
    CIconHandle icon = NewCIconFromData(data, int32_t(size));
    Check((icon != 0) == sound, "the toolbox record and the reader disagree");
    if (!icon) return;
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, 48, 48};
    if (TbxNewGWorld(&world, 32, &bounds) == noErr && world) {
        GWorldPtr savedPort;
        GDHandle savedDevice;
        TbxGetGWorld(&savedPort, &savedDevice);
        TbxSetGWorld(world, 0);
        Rect own{2, 2, int16_t(2 + layout.height), int16_t(2 + layout.width)};
        TbxPlotCIcon(&own, icon);
        Rect scaled{1, 3, 40, 20};
        TbxPlotCIcon(&scaled, icon);
        TbxSetGWorld(savedPort, savedDevice);
        TbxDisposeGWorld(world);
    }
    TbxDisposeCIcon(icon);
}

} // namespace

int ColorIconFuzzInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // The screen's device record is made once, on first use, and kept.
    GWorldPtr current;
    GDHandle device;
    TbxGetGWorld(&current, &device);
    int32_t handles = TbxLiveHandleCount();
    int accepted = 0;
    {
        Canvas canvas(48, 48);
        int32_t objects = win32::GdiLiveObjectCount();
        {
            ColorIcon icon;
            ColorIconLayout layout;
            bool sound = ReadColorIconLayout(data, int32_t(size), &layout);
            Check(icon.SetData(data, int32_t(size)) == sound, "the reader and the icon disagree");
            if (!sound) {
                Check(!icon.HasData() && icon.width == 0 && icon.height == 0, "a refused icon kept something");
                Check(TbxLiveHandleCount() == handles, "a refused icon left a handle");
            } else {
                accepted = 1;
                Check(icon.width == layout.width && icon.height == layout.height, "the box is not the pixel map's");
                GraphicsPort port(canvas.dc);
                for (int32_t mode = 0; mode < 4; ++mode)
                    port.DrawColorIcon(&icon, mode);
                port.PushScale(1.5, 0.5);
                port.DrawColorIcon(&icon, 0);
                port.PopScale();
                icon.MoveTo(3, 3);
                ColorIcon copy(icon);
                Check(copy.HasData() && copy.iconData != icon.iconData, "a copy shares the data");
                port.DrawColorIcon(&copy, 2);
            }
        }
        Check(win32::GdiLiveObjectCount() == objects, "an icon left a GDI object");
    }
    PlotToolboxIcon(data, size);
    Check(TbxLiveHandleCount() == handles, "an icon left a handle");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ColorIconFuzzInput(data, size);
    return 0;
}
#endif

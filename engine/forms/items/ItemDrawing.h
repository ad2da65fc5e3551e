// Small savers the item kinds put around their drawing: the clip region,
// the port's colours and the port itself come back when the saver goes.
#pragma once

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

class ItemClipSaver {
public:
    ItemClipSaver() {
        region = TbxNewRgn();
        if (region) TbxGetClip(region);
    }
    ~ItemClipSaver() {
        if (!region) return;
        TbxSetClip(region);
        TbxDisposeRgn(region);
    }
    ItemClipSaver(const ItemClipSaver&) = delete;
    ItemClipSaver& operator=(const ItemClipSaver&) = delete;

private:
    Handle region = 0;
};

class ItemColorSaver {
public:
    ItemColorSaver() {
        TbxGetPort(&port);
        if (port) TbxGetPortColors(port, &fore, &back);
    }
    ~ItemColorSaver() {
        if (!port) return;
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
    }
    ItemColorSaver(const ItemColorSaver&) = delete;
    ItemColorSaver& operator=(const ItemColorSaver&) = delete;

private:
    GrafPtr port = nullptr;
    RGBColor fore{}, back{};
};

constexpr RGBColor kItemBlack{0, 0, 0};
constexpr RGBColor kItemWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kItemDarkGrey{0x4000, 0x4000, 0x4000};
constexpr RGBColor kItemLightGrey{0xC000, 0xC000, 0xC000};

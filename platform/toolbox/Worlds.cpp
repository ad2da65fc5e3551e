#include "platform/toolbox/Worlds.h"

void TbxGetGWorld(GWorldPtr* port, GDHandle* device) {
    if (port) TbxGetPort(port);
    if (device) *device = TbxGetMainDevice();
}

void TbxSetGWorld(GWorldPtr port, GDHandle) {
    if (port) TbxSetPort(port);
}

PixMapHandle TbxGetGWorldPixMap(GWorldPtr world) {
    return world ? world->portPixMap : 0;
}

Boolean TbxLockPixels(PixMapHandle pixels) {
    return pixels != 0;
}

void TbxUnlockPixels(PixMapHandle) {}

GDHandle TbxGetMaxDevice(const Rect*) {
    return TbxGetMainDevice();
}

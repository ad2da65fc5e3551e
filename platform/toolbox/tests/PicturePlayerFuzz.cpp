// Fuzz target for the picture player: any bytes as a picture handle, played
// into a port at the frame's size and at another. A picture reads nothing
// outside its handle (the sanitizers watch), and leaves no handle or region
// behind and the pen where it was.
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "picture player fuzz: %s\n", message);
    std::abort();
}

} // namespace

// 1 when the input had a picture's header, else 0.
int PicturePlayerFuzzInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    GrafPtr port;
    TbxGetPort(&port);
    WindowPtr own = nullptr;
    if (!port || !TbxPortSurface(port)) {
        Rect bounds{40, 40, 140, 200};
        own = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Fuzz"), true, 0,
                           InFrontOfAll(), false, 0);
        TbxSetPort(own);
    }
    int32_t handles = TbxLiveHandleCount();
    Handle h = TbxNewHandle(int32_t(size));
    if (!h) return 0;
    if (size) std::memcpy(TbxDeref(h), data, size);
    TbxMoveTo(3, 4);
    Rect at{0, 0, 100, 160}, small{5, 5, 17, 11};
    TbxDrawPicture(h, &at);
    TbxDrawPicture(h, &small);
    Point pen;
    TbxGetPen(&pen);
    Check(pen.h == 3 && pen.v == 4, "the pen moved");
    TbxDisposeHandle(h);
    Check(TbxLiveHandleCount() == handles, "a handle or region was left behind");
    if (own) TbxDisposeWindow(own);
    return size >= 12;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PicturePlayerFuzzInput(data, size);
    return 0;
}
#endif

// The pictures subsystem's fuzz targets, each answering 1 when it accepted
// the input and 0 when it refused it, and ending the program (FuzzCheck)
// when an invariant fails:
//
// FuzzGifWbmpRoundTrip: a picture drawn from the bytes (a frame of 1 to 512
// pixels a side, then opcodes chosen by the bytes, raw opcode bytes after
// them when the first byte asks) goes through both writers: there is no GIF,
// or one that the tests' own LZW reader turns back into the world's palette
// indexes; there is a WBMP of exactly its header and rows; nothing is left
// allocated.
#include "engine/tools/pictures/tests/PictureFuzz.h"

#include "engine/tools/pictures/PictureWriters.h"
#include "engine/tools/pictures/tests/PictureTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <string>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool More() const { return at < size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    int16_t Coordinate(int32_t side) { return int16_t(int32_t(U8() | U8() << 8) % (side + 8) - 4); }
};

} // namespace

Bytes GifWbmpFuzzPicture(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t mode = in.U8();
    const int16_t width = int16_t(1 + (in.U8() | in.U8() << 8) % 512);
    const int16_t height = int16_t(1 + (in.U8() | in.U8() << 8) % 512);
    PictBuilder picture(width, height);
    for (int32_t ops = 0; in.More() && ops < 64; ++ops) {
        const uint8_t op = in.U8();
        switch (op % 8) {
        case 0: picture.Fore(uint16_t(in.U8() * 257), uint16_t(in.U8() * 257), uint16_t(in.U8() * 257)); break;
        case 1: picture.PaintRect(in.Coordinate(width), in.Coordinate(height), in.Coordinate(width), in.Coordinate(height)); break;
        case 2: picture.FrameRect(in.Coordinate(width), in.Coordinate(height), in.Coordinate(width), in.Coordinate(height)); break;
        case 3: picture.PaintOval(in.Coordinate(width), in.Coordinate(height), in.Coordinate(width), in.Coordinate(height)); break;
        case 4: picture.Line(in.Coordinate(width), in.Coordinate(height), in.Coordinate(width), in.Coordinate(height)); break;
        case 5: picture.PenSize(int16_t(in.U8() % 9), int16_t(in.U8() % 9)); break;
        case 6: {
            std::string text;
            for (int32_t n = in.U8() % 12; n > 0; --n)
                text.push_back(char(in.U8()));
            picture.TextSize(int16_t(6 + in.U8() % 30)).Text(in.Coordinate(width), in.Coordinate(height), text);
            break;
        }
        default: ops = 64; break; // the rest may be raw opcodes
        }
    }
    Bytes bytes = picture.Finish();
    if (mode & 1) {
        // The player meets whatever follows: raw bytes before the end opcode.
        bytes.insert(bytes.end() - 2, data + in.at, data + size);
        if (bytes.size() & 1) bytes.insert(bytes.end() - 2, 0);
    }
    return bytes;
}

int FuzzGifWbmpRoundTrip(const uint8_t* data, size_t size) {
    const int32_t handlesBefore = TbxLiveHandleCount();
    GrafPtr port;
    TbxGetPort(&port);
    Bytes bytes = GifWbmpFuzzPicture(data, size);
    Handle picture = TbxNewHandle(int32_t(bytes.size()));
    if (!picture) return 0;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(TbxDeref(picture)));
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const int32_t width = frame.right - frame.left, height = frame.bottom - frame.top;

    int accepted = 0;
    if (Handle gif = ConvertPictureToGif(picture)) {
        GifReading r = ReadGif(gif);
        FuzzCheck(r.ok, "the GIF reads back");
        FuzzCheck(r.width == width && r.height == height, "the GIF has the picture's size");
        DrawnPicture drawn = DrawPicture(picture);
        FuzzCheck(r.pixels == drawn.indexes, "the GIF's pixels are the world's");
        TbxDisposeHandle(gif);
        accepted = 1;
    }
    if (Handle wbmp = WriteWbmp(picture)) {
        const int32_t w = std::min(width, 255), h = std::min(height, 255);
        const int32_t header = 2 + (w < 128 ? 1 : 2) + (h < 128 ? 1 : 2);
        FuzzCheck(TbxGetHandleSize(wbmp) == header + h * ((w + 7) / 8), "the WBMP holds its header and rows");
        TbxDisposeHandle(wbmp);
    }
    TbxDisposeHandle(picture);
    GrafPtr after;
    TbxGetPort(&after);
    FuzzCheck(after == port, "the port is put back");
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "nothing is left allocated");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Drawing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GrafPort port{};
    static const bool ready = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        port.portRect = Rect{0, 0, 10, 10};
        AttachPortSurface(&port, 10, 10);
        TbxSetPort(&port);
        return true;
    }();
    (void)ready;
    FuzzGifWbmpRoundTrip(data, size);
    return 0;
}
#endif

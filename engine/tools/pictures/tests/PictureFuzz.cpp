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

// What stays once a picture with a text was first drawn (the toolbox's
// tables and fonts) and the GIF encoder's tables are loaded before any
// count of live handles.
static void LoadDrawingCaches() {
    Handle warm = PictBuilder(4, 4).Fore(0, 0, 0xFFFF).PaintRect(0, 0, 2, 2).TextSize(9).Text(0, 3, "a").Make();
    DrawPicture(warm);
    TbxDisposeHandle(ConvertPictureToGif(warm));
    TbxDisposeHandle(warm);
}

int FuzzGifWbmpRoundTrip(const uint8_t* data, size_t size) {
    LoadDrawingCaches();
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


// FuzzPictureIndex: a damaged index 'PIC#' 128 (and a 'PIWZ' beside it) in
// the open structure, searched by number and name, then stored into: no
// lookup walks past the entries the index's bytes hold (the input's handle
// is poisoned past its data), an empty picture changes no resource, and a
// new entry leaves an index of exactly 2 + 34 × count bytes; once the
// picture's resources are removed again, nothing is left allocated.
#include "engine/services/PictureCaches.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"

namespace {

constexpr FourCharCode kIndexType = MakeFourCharCode("PIC#");
constexpr FourCharCode kPictType = MakeFourCharCode("PICT");
constexpr FourCharCode kSettingsType = MakeFourCharCode("PIWZ");

Handle CopyOf(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Handle h = TbxNewHandle(int32_t(size));
    if (h && size) std::copy(data, data + size, reinterpret_cast<uint8_t*>(TbxDeref(h)));
    return h;
}

// Takes the resource out of the structure and frees its data.
void RemoveStored(FourCharCode type, int16_t id) {
    if (Handle h = GetResource(type, id, 1)) {
        RemoveResource(h);
        TbxDisposeHandle(h);
    }
}

void RemovePictureResources(int16_t id) {
    RemoveStored(kIndexType, 128);
    RemoveStored(kPictType, id);
    RemoveStored(kSettingsType, id);
    gUtil.PictureIndex = 0;
}

} // namespace

int FuzzPictureIndex(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t mode = data[0];
    const int16_t id = int16_t(1 + data[1] % 8);
    const size_t indexSize = std::min<size_t>(size - 4, size_t(data[2] | data[3] << 8));
    const uint8_t* indexBytes = data + 4;
    const uint8_t* settingsBytes = indexBytes + indexSize;
    const size_t settingsSize = size - 4 - indexSize;
    // A first store gives the structure file the room map it keeps from
    // then on: it is made before any count of live handles.
    static const bool stored = [] {
        const Bytes warm = PictBuilder(4, 4).Fore(0, 0, 0).PaintRect(0, 0, 2, 2).Finish();
        Handle value = TbxNewHandle(int32_t(warm.size()) + 6);
        if (!value) return false;
        std::copy(warm.begin(), warm.end(), reinterpret_cast<uint8_t*>(TbxDeref(value)));
        const uint8_t name[] = {4, 'w', 'a', 'r', 'm'};
        EditPictureLibrary(value, 1, name, true);
        TbxDisposeHandle(value);
        RemovePictureResources(1);
        return true;
    }();
    (void)stored;
    RemovePictureResources(id);
    const int32_t handlesBefore = TbxLiveHandleCount();

    // The lookups, on the input's own bytes. (The resource manager reads
    // an entry whose data is empty from its file again: none is added.)
    FuzzInput index{0, 0, 0};
    if (indexSize > 0) {
        index = NewFuzzInput(indexBytes, indexSize);
        if (!index.handle) return 0;
        AddResource(index.handle, kIndexType, 128);
    }
    LoadPictureIndex();
    const int32_t entries = PictureIndexEntries(gUtil.PictureIndex);
    FuzzCheck(entries >= 0 && (indexSize < 2 || entries <= int32_t((indexSize - 2) / 34)),
              "the entries lie inside the index");
    uint8_t name[32] = {0};
    if (entries > 0) {
        std::copy(indexBytes + 2, indexBytes + 2 + 32, name);
        name[0] = std::min<uint8_t>(name[0], 31);
    } else {
        name[0] = 2, name[1] = 'x', name[2] = '@';
    }
    GetLibraryPicture(int16_t(id + 100), name);
    FindPictureIdByName(name);
    FindPictureName(id, name + 0);
    // The store works on a copy the resource manager may resize.
    if (index.handle) {
        RemoveResource(index.handle);
        DisposeFuzzInput(&index);
    }
    gUtil.PictureIndex = 0;
    if (Handle copy = CopyOf(indexBytes, indexSize)) AddResource(copy, kIndexType, 128);
    if (Handle settings = CopyOf(settingsBytes, settingsSize)) AddResource(settings, kSettingsType, id);

    const bool empty = mode & 1;
    const Bytes picture = PictBuilder(4, 4).Fore(0, 0, 0).PaintRect(0, 0, 2, 2).Finish();
    Handle value = TbxNewHandle(int32_t(empty ? 0 : picture.size()) + 6);
    if (!value) return 0;
    if (!empty) std::copy(picture.begin(), picture.end(), reinterpret_cast<uint8_t*>(TbxDeref(value)));
    const uint64_t changes = ResourceChangeCount();
    const int32_t result = EditPictureLibrary(value, id, name, true);
    TbxDisposeHandle(value);
    if (empty) FuzzCheck(result == -1 && ResourceChangeCount() == changes, "a refused store changes no resource");
    if (result >= 0) {
        Handle stored = GetResource(kIndexType, 128, 1);
        int16_t count = -1;
        if (stored && TbxGetHandleSize(stored) >= 2) std::copy_n(TbxDeref(stored), 2, reinterpret_cast<uint8_t*>(&count));
        FuzzCheck(count == result + 1 && TbxGetHandleSize(stored) == 2 + 34 * count, "the index holds its entries");
    }
    RemovePictureResources(id);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "nothing is left allocated");
    return result >= 0 || entries > 0 ? 1 : 0;
}


// FuzzSelectionInfo: a damaged 'sinf' item (the input, its handle poisoned
// past its data) pasted with a small picture: an item whose counts or
// lengths run past its bytes reads as a rectangle, an unknown code pastes
// nothing, any pasted selection lies at (0, 0) with the picture's size, and
// nothing is left allocated.
#include "engine/tools/pictures/editor/PaintTools.h"
#include "platform/toolbox/Resources.h"

int FuzzSelectionInfo(const uint8_t* data, size_t size) {
    // The outline patterns and what playing a picture loads stay once
    // loaded: a first paste loads them.
    LoadDrawingCaches();
    Handle picture = PictBuilder(6, 5).Fore(0, 0, 0).PaintRect(1, 1, 4, 4).Make();
    delete MakePastedSelection(picture, nullptr, 0, nullptr);
    const int32_t handlesBefore = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    const uint8_t* bytes = input.handle ? reinterpret_cast<const uint8_t*>(TbxDeref(input.handle)) : nullptr;
    const int32_t length = int32_t(size);
    const SelectionInfo info = ReadSelectionInfo(bytes, length);
    if (info.kind == SelectionInfo::Polygon)
        FuzzCheck(info.points.size() >= 6 && 10 + 4 * int64_t(info.points.size()) <= length,
                  "the polygon's points lie inside the item");
    if (info.kind == SelectionInfo::Region)
        FuzzCheck(!info.region.empty() && 8 + int64_t(info.region.size()) <= length,
                  "the region's bytes lie inside the item");
    int16_t tool = 0;
    PaintTool* pasted = MakePastedSelection(picture, bytes, length, &tool);
    if (info.kind == SelectionInfo::Unknown) FuzzCheck(pasted == nullptr, "an unknown shape pastes nothing");
    const int accepted = pasted ? 1 : 0;
    if (pasted) {
        FuzzCheck(tool >= 11 && tool <= 13, "a selection tool is chosen");
        FuzzCheck(pasted->bounds.x == 0 && pasted->bounds.y == 0 && pasted->bounds.width == 6 &&
                      pasted->bounds.height == 5,
                  "the selection is the picture at the origin");
        delete pasted;
    }
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "nothing is left allocated");
    TbxDisposeHandle(picture);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/db/DatabaseOpen.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"

#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GrafPort port{};
    static const bool ready = [] {
        // What the program keeps for its whole run is no input's leak (its
        // handles are tokens, which the leak checker cannot follow).
        __lsan::ScopedDisabler kept;
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        port.portRect = Rect{0, 0, 10, 10};
        AttachPortSurface(&port, 10, 10);
        TbxSetPort(&port);
#if defined(QZ_FUZZ_TARGET_INDEX) || defined(QZ_FUZZ_TARGET_SELECTION)
        // The engine's own file (pictures, patterns, byte orders), and a
        // structure of our own to store into.
        TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        if (Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId))
            ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps));
        InitResourceManager();
        static std::string path = "/tmp/qz_picture_fuzz_" + std::to_string(::getpid()) + ".QZB";
        StructureResourceRef = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        std::atexit([] { std::remove(path.c_str()); });
#endif
        return true;
    }();
    (void)ready;
#if defined(QZ_FUZZ_TARGET_INDEX)
    // A store remakes the structure file's room map, which the file keeps
    // by a handle token the leak checker cannot follow: the driver counts
    // the live handles itself.
    __lsan::ScopedDisabler stores;
    FuzzPictureIndex(data, size);
#elif defined(QZ_FUZZ_TARGET_SELECTION)
    FuzzSelectionInfo(data, size);
#else
    FuzzGifWbmpRoundTrip(data, size);
#endif
    return 0;
}
#endif

// Fuzz target for the readers of PICT data: the opcode scanner over data in
// memory, and the stream form of a PICT picture and of QuickTime picture data
// (StreamPicture), plain and inside a 'VVAL' record. The first byte picks the
// reader. A refused stream leaves the
// picture holding what it held and no handle behind; an accepted one writes
// back to the same bytes.
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/Stream.h"
#include "framework/graphics/Pictures.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "PICT reader fuzz: %s\n", message);
    std::abort();
}

// Every scan ends, inside the data, at a position holding the opcode found.
int ScannerInput(const uint8_t* data, size_t size) {
    static const uint16_t kWanted[] = {0x8200, 0x8201, 0x00A1};
    bool any = PictDataContainsQuickTimeImage(data, int32_t(size));
    PictDataContainsEngineComment(data, int32_t(size));
    MemoryStream stream(data, int32_t(size));
    PictOpcodeScanner scanner(&stream, false);
    if (scanner.Open() != 0) return 0;
    bool found = scanner.FindAnyOpcode(kWanted, 2);
    Check(found == any, "the two ways of asking for an image disagree");
    stream.SetPosition(0);
    int32_t found_at = 0, count = 0;
    while ((found_at = scanner.FindOpcode(0x00A1)) >= 0 && count < 100000) {
        Check(size_t(found_at) + 2 <= size, "an opcode was found outside the data");
        Check(data[found_at] == 0x00 && data[found_at + 1] == 0xA1, "the position holds another opcode");
        ++count;
    }
    scanner.Close();
    return found || count > 0;
}

// The picture's bytes as it keeps them.
bool HoldsBytes(Picture* picture, const uint8_t* bytes, int32_t n) {
    if (picture->GetDataSize() != n) return false;
    const uint8_t* held = picture->GetKind() == kStreamPictureKind ? QtLockHandle(picture->GetHandle())
                                                                   : TbxDeref(picture->GetHandle());
    bool same = std::memcmp(held, bytes, size_t(n)) == 0;
    if (picture->GetKind() == kStreamPictureKind) QtUnlockHandle(picture->GetHandle());
    return same;
}

// The picture holds a handle of its own before the read.
template <typename Kind> int StreamInput(const uint8_t* data, size_t size, bool tagged) {
    int32_t handlesBefore = TbxLiveHandleCount();
    int accepted = 0;
    {
        static const uint8_t kPrior[12] = {0, 12, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0xFF};
        MemoryStream stream(data, int32_t(size));
        stream.SetByteOrder(kMsbFirst, -3);
        stream.OpenForReading();
        DataObject* value = nullptr;
        Picture* picture = nullptr;
        int32_t error;
        if (tagged) {
            value = stream.ReadTypedValue();
            error = value ? 0 : 1;
            if (value && value->GetTypeCode() != kPictureType) {
                delete value;
                value = nullptr;
            }
        } else {
            picture = new Kind(kPrior, 12);
            error = picture->ReadFromStream(&stream, 0);
            if (error != 0) Check(HoldsBytes(picture, kPrior, 12), "a refused stream changed the picture");
            value = picture;
        }
        stream.Close();
        // A placeholder reads and writes nothing: only PICT and QuickTime
        // pictures come back.
        int32_t kind = value ? static_cast<Picture*>(value)->GetKind() : 0;
        if (error == 0 && (kind == kPictKind || kind == kStreamPictureKind)) {
            accepted = 1;
            auto* read = static_cast<Picture*>(value);
            Handle written = 0;
            {
                HandleStream out(&written);
                out.SetByteOrder(kMsbFirst, -3);
                out.OpenForWriting();
                Check(read->WriteToStream(&out, tagged ? kTaggedValue : 0) == 0, "a read picture does not write");
                out.CloseAfterWriting(true);
            }
            int32_t n = TbxGetHandleSize(written);
            if (read->HasData())
                Check(size_t(n) <= size && std::memcmp(TbxDeref(written), data, size_t(n)) == 0,
                      "a picture writes back other bytes");
            TbxDisposeHandle(written);
        }
        delete value;
    }
    Check(TbxLiveHandleCount() == handlesBefore, "a handle was left behind");
    return accepted;
}

} // namespace

int PictReaderFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 4) {
    case 0: return ScannerInput(data + 1, size - 1);
    case 1: return StreamInput<PictPicture>(data + 1, size - 1, false);
    case 2: return StreamInput<PictPicture>(data + 1, size - 1, true);
    default: return StreamInput<StreamPicture>(data + 1, size - 1, false);
    }
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictReaderFuzzInput(data, size);
    return 0;
}
#endif

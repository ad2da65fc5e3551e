// Fuzz target for the metafile readers. The first byte picks the reader: the
// enhanced-metafile bits (taken, header read, played onto a small bitmap,
// turned into Windows-metafile bits and back) or Windows-metafile bits
// (taken, and turned into an enhanced metafile). A refused input leaves no
// object behind; an accepted one gives back the same bytes, and playing it
// leaves the target context's objects as they were and no object made.
#include "platform/win32/Metafiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win32;

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "metafile fuzz: %s\n", message);
    std::abort();
}

// Plays the metafile onto a 32 × 24 bitmap (and twice the size) and checks
// that the context comes back as it was.
void PlayChecked(HENHMETAFILE metafile) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 32, 24);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
    COLORREF text = GetTextColor(dc);
    int before = GdiLiveObjectCount();
    for (RECT rect : {RECT{0, 0, 32, 24}, RECT{-3, 2, 61, 50}})
        PlayEnhMetaFile(dc, metafile, &rect);
    Check(GdiLiveObjectCount() == before, "playing left objects behind");
    Check(GetCurrentObject(dc, OBJ_PEN) == pen && GetCurrentObject(dc, OBJ_BRUSH) == brush &&
              GetTextColor(dc) == text,
          "playing changed the context");
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

int EnhancedInput(const uint8_t* data, size_t size) {
    int before = GdiLiveObjectCount();
    HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(size), data);
    if (!metafile) {
        Check(GdiLiveObjectCount() == before, "a refused metafile left an object");
        return 0;
    }
    std::vector<uint8_t> back(GetEnhMetaFileBits(metafile, 0, nullptr));
    Check(back.size() == size, "a metafile answers another size");
    Check(GetEnhMetaFileBits(metafile, UINT(back.size()), back.data()) == size &&
              std::memcmp(back.data(), data, size) == 0,
          "a metafile gives back other bytes");
    ENHMETAHEADER header;
    Check(GetEnhMetaFileHeader(metafile, sizeof header, &header) == sizeof header,
          "no header for a metafile");
    PlayChecked(metafile);
    METAFILEPICT picture{MM_ANISOTROPIC, 1000, 800, nullptr};
    UINT wmfSize = GetWinMetaFileBits(metafile, 0, nullptr, MM_ANISOTROPIC, nullptr);
    if (wmfSize) {
        std::vector<uint8_t> wmf(wmfSize);
        Check(GetWinMetaFileBits(metafile, wmfSize, wmf.data(), MM_ANISOTROPIC, nullptr) == wmfSize,
              "Windows-metafile bits answer another size");
        HENHMETAFILE again = SetWinMetaFileBits(wmfSize, wmf.data(), nullptr, &picture);
        Check(again != nullptr, "written Windows-metafile bits do not read");
        DeleteEnhMetaFile(again);
    }
    DeleteEnhMetaFile(metafile);
    Check(GdiLiveObjectCount() == before, "an accepted metafile left an object");
    return 1;
}

int WindowsInput(const uint8_t* data, size_t size) {
    int before = GdiLiveObjectCount();
    HMETAFILE wmf = SetMetaFileBitsEx(UINT(size), data);
    METAFILEPICT picture{MM_ANISOTROPIC, 2000, 1500, nullptr};
    HENHMETAFILE metafile = SetWinMetaFileBits(UINT(size), data, nullptr, &picture);
    if (!wmf) {
        Check(metafile == nullptr, "bits refused as a Windows metafile converted");
        Check(GdiLiveObjectCount() == before, "a refused Windows metafile left an object");
        return 0;
    }
    std::vector<uint8_t> back(size);
    Check(GetMetaFileBitsEx(wmf, UINT(size), back.data()) == size &&
              std::memcmp(back.data(), data, size) == 0,
          "a Windows metafile gives back other bytes");
    DeleteMetaFile(wmf);
    if (metafile) {
        PlayChecked(metafile);
        DeleteEnhMetaFile(metafile);
    }
    Check(GdiLiveObjectCount() == before, "an accepted Windows metafile left an object");
    return 1;
}

} // namespace

int MetafileFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    return data[0] % 2 ? WindowsInput(data + 1, size - 1) : EnhancedInput(data + 1, size - 1);
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetafileFuzzInput(data, size);
    return 0;
}
#endif

#include "platform/toolbox/Catalog.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Paths.h"

#include <cstring>
#include <string>

namespace {

// The characters of the Macintosh set from 128 on.
constexpr uint16_t kMacHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

struct Tables {
    uint8_t macToWin[256];
    uint8_t winToMac[256];
    Tables() {
        for (int b = 0; b < 256; ++b) macToWin[b] = winToMac[b] = b < 128 ? uint8_t(b) : '?';
        for (int mac = 128; mac < 256; ++mac)
            for (int win = 128; win < 256; ++win)
                if (win32::AnsiByteToUnicode(uint8_t(win)) == kMacHigh[mac - 128]) {
                    macToWin[mac] = uint8_t(win);
                    winToMac[win] = uint8_t(mac);
                }
    }
};

const Tables& Conversion() {
    static const Tables tables;
    return tables;
}

std::string FolderPath(int32_t dirID) {
    FSSpec location{kToolboxVolume, dirID, {0}};
    return TbxFSpPath(&location);
}

} // namespace

OSErr TbxPBGetCatInfo(CInfoPBRec* pb) {
    pb->ioResult = noErr;
    if (pb->ioFDirIndex != -1) return pb->ioResult = paramErr;
    std::string path = FolderPath(pb->ioDrDirID);
    if (path.empty()) return pb->ioResult = dirNFErr;
    std::string name = "/";
    pb->ioDrParID = 1;
    if (path != "/") {
        FSSpec location;
        if (TbxPathToFSSpec(path.c_str(), &location) != noErr) return pb->ioResult = dirNFErr;
        pb->ioDrParID = location.parID;
        name.assign(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    }
    if (pb->ioNamePtr) {
        pb->ioNamePtr[0] = uint8_t(name.size() > 255 ? 255 : name.size());
        std::memcpy(pb->ioNamePtr + 1, name.data(), pb->ioNamePtr[0]);
    }
    return noErr;
}

OSErr TbxGetFullPath(int16_t vRefNum, int32_t dirID, const uint8_t* name, int16_t* length, Handle* path) {
    *length = 0;
    *path = 0;
    if (vRefNum != 0 && vRefNum != kToolboxVolume) return nsvErr;
    FSSpec location{kToolboxVolume, dirID, {0}};
    if (name) std::memcpy(location.name, name, size_t(name[0]) + 1);
    std::string utf8 = TbxFSpPath(&location);
    if (utf8.empty()) return dirNFErr;
    std::string text = win32::AnsiFromUtf8(utf8);
    if (text.size() > 32767) return paramErr;
    *path = TbxNewHandle(int32_t(text.size()));
    if (!*path) return memFullErr;
    std::memcpy(TbxDeref(*path), text.data(), text.size());
    *length = int16_t(text.size());
    return noErr;
}

void TbxTextMacToWin(uint8_t* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) text[i] = Conversion().macToWin[text[i]];
}

void TbxTextWinToMac(uint8_t* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) text[i] = Conversion().winToMac[text[i]];
}

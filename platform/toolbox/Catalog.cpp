/*
 * Answers catalogue questions by turning a folder id and name into an FSSpec, then into a POSIX
 * path, and asking the file system or the path layer about it. Failures come back as toolbox error
 * codes. The text conversions stand apart: they run each byte through two lookup tables that are
 * built once and shared.
 */
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Resources.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Paths.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

// The toolbox's own conversion reads Macintosh byte 0xDB as the euro sign,
// the newer reading of that byte, so that it pairs with ANSI 0x80.
char16_t ToolboxMacChar(uint8_t byte) { return byte == 0xDB ? char16_t(0x20AC) : MacRomanToUnicode(byte); }

// Both tables come from one comparison of the upper halves through Unicode: a Macintosh byte and
// an ANSI byte that mean the same character point at each other. Bytes below 128 map to
// themselves, and upper bytes without a partner keep the '?' set first.
struct Tables {
    uint8_t macToWin[256];
    uint8_t winToMac[256];
    Tables() {
        for (int b = 0; b < 256; ++b) macToWin[b] = winToMac[b] = b < 128 ? uint8_t(b) : '?';
        for (int mac = 128; mac < 256; ++mac)
            for (int win = 128; win < 256; ++win)
                if (win32::AnsiByteToUnicode(uint8_t(win)) == ToolboxMacChar(uint8_t(mac))) {
                    macToWin[mac] = uint8_t(win);
                    winToMac[win] = uint8_t(mac);
                }
    }
};

const Tables& Conversion() {
    // Built on the first conversion and kept for the life of the program.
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
    pb->ioFlAttrib = 0;
    // Here ioNamePtr is input; for index -1 it is output. Index 0 with a null or empty name falls
    // through to paramErr.
    if (pb->ioFDirIndex == 0 && pb->ioNamePtr && pb->ioNamePtr[0]) {
        FSSpec location;
        OSErr err = TbxFSMakeFSSpec(pb->ioVRefNum, pb->ioDrDirID, pb->ioNamePtr, &location);
        if (err != noErr) return pb->ioResult = err;
        struct stat st;
        if (stat(TbxFSpPath(&location).c_str(), &st) != 0) return pb->ioResult = fnfErr;
        pb->ioDrParID = location.parID;
        pb->ioFlAttrib = S_ISDIR(st.st_mode) ? 0x10 : 0;
        // Bit 2: the file's resource fork is open.
        if (!S_ISDIR(st.st_mode) && TbxIsResForkOpen(TbxFSpPath(&location))) pb->ioFlAttrib |= 0x04;
        return noErr;
    }
    if (pb->ioFDirIndex != -1) return pb->ioResult = paramErr;
    std::string path = FolderPath(pb->ioDrDirID);
    if (path.empty()) return pb->ioResult = dirNFErr;
    std::string name = "/";
    // The root has no parent to look up, so it keeps the name "/" and parent id 1 set here.
    pb->ioDrParID = 1;
    if (path != "/") {
        FSSpec location;
        if (TbxPathToFSSpec(path.c_str(), &location) != noErr) return pb->ioResult = dirNFErr;
        pb->ioDrParID = location.parID;
        name.assign(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    }
    if (pb->ioNamePtr) {
        // The length byte holds at most 255, so a longer name is cut and the caller's buffer needs
        // up to 256 bytes.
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
    // The length goes out as a signed 16-bit value, so a longer path is refused before anything is
    // allocated.
    if (text.size() > 32767) return paramErr;
    *path = TbxNewHandle(int32_t(text.size()));
    if (!*path) return memFullErr;
    std::memcpy(TbxDeref(*path), text.data(), text.size());
    *length = int16_t(text.size());
    return noErr;
}

void TbxTextMacToWin(uint8_t* text, int32_t length) {
    // The byte is an unsigned index into 256 entries, so no value can fall outside the table. A
    // length of zero or less changes nothing.
    for (int32_t i = 0; i < length; ++i) text[i] = Conversion().macToWin[text[i]];
}

void TbxTextWinToMac(uint8_t* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) text[i] = Conversion().winToMac[text[i]];
}

void TbxPStringToCString(const uint8_t* string, char* text) {
    std::memmove(text, string + 1, string[0]);
    text[string[0]] = 0;
}

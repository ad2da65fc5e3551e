// Names, paths and the write test of files.
#include "engine/db/FileLocations.h"

#include "engine/util/UtilState.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

void ReplaceFileExtension(uint8_t* name, const char* extension) {
    int length = name[0];
    // The extension starts after a "." among the last four characters.
    for (int i = length; i >= 1 && i > length - 4; --i) {
        if (name[i] == '.') {
            length = i - 1;
            break;
        }
    }
    int extensionLength = int(std::strlen(extension));
    length = std::min(length, 255 - 1 - extensionLength);
    name[length + 1] = '.';
    std::memcpy(name + length + 2, extension, size_t(extensionLength));
    name[0] = uint8_t(length + 1 + extensionLength);
}

void GetFullPathOfFileSpec(const FSSpec* location, char* buffer, int32_t size) {
    if (size <= 0) return;
    buffer[0] = 0;
    int16_t length = 0;
    Handle path = 0;
    // File locations keep their names in the Windows set already.
    if (TbxGetFullPath(location->vRefNum, location->parID, location->name, &length, &path) !=
            noErr ||
        !path)
        return;
    int32_t n = std::min<int32_t>(length, size - 1);
    std::memcpy(buffer, TbxDeref(path), size_t(n));
    buffer[n] = 0;
    TbxDisposeHandle(path);
    TbxTextWinToMac(reinterpret_cast<uint8_t*>(buffer), n);
}

OSErr FileSpecFromPath(const char* path, FSSpec* location) {
    location->name[0] = 0;
    std::string text(path, std::min<size_t>(std::strlen(path), 4000));
    TbxTextMacToWin(reinterpret_cast<uint8_t*>(text.data()), int32_t(text.size()));
    OSErr err = TbxPathToFSSpec(text.c_str(), location);
    if (err != noErr && err != fnfErr) location->name[0] = 0;
    return err;
}

/*
 * Shows the open and save dialogs and turns the chosen path into an SFReply. Both calls clear the
 * reply, build a filter from the offered type, fill a dialog record and let FillReply translate
 * the path. A cancelled dialog or a path that cannot be translated leaves good at 0. They differ
 * in the file type reported: opening reads it from the chosen file, saving reports the offered
 * type.
 */
#include "platform/toolbox/StandardFile.h"

#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string TextOf(const uint8_t* text) {
    return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

// The extension and description the shell's table gives a type: 40-byte
// entries (type, three letters, description) ended by type 0.
bool TypeEntry(FourCharCode type, std::string* extension, std::string* description) {
    constexpr int32_t kEntrySize = 40;
    const Handle map = TbxFileTypeMap();
    if (!map || !TbxIsValidHandle(map)) return false;
    const int32_t size = TbxGetHandleSize(map);
    const uint8_t* entries = reinterpret_cast<const uint8_t*>(TbxDeref(map));
    // An entry is read only if all 40 bytes fit, so a table without its ending zero type still
    // stops at the handle's size.
    for (int32_t at = 0; at + kEntrySize <= size; at += kEntrySize) {
        uint32_t own;
        std::memcpy(&own, entries + at, 4);
        if (own == 0) break;
        if (own != type) continue;
        extension->clear();
        for (int i = 0; i < 3 && entries[at + 4 + i]; ++i) extension->push_back(char(std::toupper(entries[at + 4 + i])));
        const char* text = reinterpret_cast<const char*>(entries + at + 7);
        *description = std::string(text, strnlen(text, 33));
        // An entry without an extension counts as no match, though description has been
        // overwritten by then; OfferedTypes clears it before use.
        return !extension->empty();
    }
    return false;
}

// The one type offered, with its filter pair; every file when none is.
struct Offer {
    FourCharCode type = 0;
    std::string extension;
    std::string filters;
};

Offer OfferedTypes() {
    Offer offer;
    const TbxFileDialogTypes types = TbxGetFileDialogTypes();
    std::string description = "All files";
    std::string pattern = "*.*";
    if (types.count >= 1) {
        offer.type = types.type;
        if (TypeEntry(types.type, &offer.extension, &description)) pattern = "*." + offer.extension;
        else {
            // A type without an entry: its four characters name it.
            description.clear();
            // Takes the high byte first, so 0x54455854 reads "TEXT".
            for (int shift = 24; shift >= 0; shift -= 8) description.push_back(char(types.type >> shift));
        }
    }
    // The dialog expects pairs of zero-terminated strings closed by an extra zero, as in "All
    // files", "*.*" and an empty string. The zeros are added as one-character strings because
    // appending a "\0" literal would add nothing.
    offer.filters = description + std::string(1, '\0') + pattern + std::string(1, '\0') + std::string(1, '\0');
    return offer;
}

// The reply from a chosen full path: its folder's working directory and its
// own name.
void FillReply(const char* path, SFReply* reply) {
    FSSpec location{};
    const OSErr err = TbxPathToFSSpec(path, &location);
    // fnfErr is accepted because a save normally names a file that does not exist yet; its
    // location is still used.
    if (err != noErr && err != fnfErr) return;
    int16_t folder = 0;
    if (TbxGetFolderVolumeRef(location.vRefNum, location.parID, &folder) != noErr || location.name[0] == 0) return;
    reply->vRefNum = folder;
    std::memcpy(reply->fName, location.name, size_t(location.name[0]) + 1);
    // Set last, so good means that folder and name are both filled in.
    reply->good = 1;
}

// The record only points into offer, file, title and folder, so the caller must keep them alive
// until the dialog returns. Passing temporaries would leave dangling pointers.
win32::OPENFILENAMEA Record(const Offer& offer, char* file, uint32_t size, const std::string& title,
                            const std::string& folder, uint32_t flags) {
    win32::OPENFILENAMEA record{};
    record.lStructSize = win32::kOpenFileRecordSize;
    record.lpstrFilter = offer.filters.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file;
    record.nMaxFile = size;
    record.lpstrTitle = title.empty() ? nullptr : title.c_str();
    record.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    record.lpstrDefExt = offer.extension.empty() ? nullptr : offer.extension.c_str();
    record.Flags = flags;
    return record;
}

} // namespace

void TbxSFGetFile(Point, const uint8_t* prompt, SFReply* reply) {
    *reply = SFReply{};
    const Offer offer = OfferedTypes();
    char file[1024] = {};
    const std::string title = TextOf(prompt);
    const std::string folder = win32::AnsiFromUtf8(TbxAbsolutePath("."));
    win32::OPENFILENAMEA record =
        Record(offer, file, sizeof file, title, folder,
               win32::OFN_HIDEREADONLY | win32::OFN_PATHMUSTEXIST | win32::OFN_FILEMUSTEXIST);
    if (!win32::GetOpenFileNameA(&record)) return;
    FillReply(file, reply);
    if (!reply->good) return;
    FSSpec location{};
    FInfo info{};
    // If the file's information cannot be read, fType stays 0 and the reply is still good.
    if (TbxPathToFSSpec(file, &location) == noErr && TbxFSpGetFInfo(&location, &info) == noErr)
        reply->fType = info.fdType;
}

void TbxSFPutFile(Point, const uint8_t* prompt, const uint8_t* origName, SFReply* reply) {
    *reply = SFReply{};
    const Offer offer = OfferedTypes();
    char file[1024] = {};
    const std::string proposed = TextOf(origName);
    // Copies at most 1023 bytes into the zeroed buffer, so the proposed name stays terminated.
    std::memcpy(file, proposed.data(), std::min(proposed.size(), sizeof file - 1));
    const std::string title = TextOf(prompt);
    const std::string folder = win32::AnsiFromUtf8(TbxAbsolutePath("."));
    win32::OPENFILENAMEA record =
        Record(offer, file, sizeof file, title, folder,
               win32::OFN_HIDEREADONLY | win32::OFN_PATHMUSTEXIST | win32::OFN_OVERWRITEPROMPT);
    if (!win32::GetSaveFileNameA(&record)) return;
    std::string path = file;
    // A name typed without an extension is given the offered type's.
    const size_t slash = path.find_last_of("/\\");
    // The search starts after the last separator so that a dot in a folder name does not count:
    // "/a.b/Map" has no extension and becomes "/a.b/Map.TXT" when TXT is offered.
    const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos && !offer.extension.empty()) path += "." + offer.extension;
    FillReply(path.c_str(), reply);
    // Comes from the offer, as the file may not exist yet; it is 0 when no type was offered.
    if (reply->good) reply->fType = offer.type;
}

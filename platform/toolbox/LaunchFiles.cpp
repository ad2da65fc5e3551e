/*
 * Holds two independent lists of paths for the life of the process. Launch entries are addressed
 * by an index from 1 and keep their place when marked done, so indexes stay valid until the list
 * is replaced. Open requests form a first-in, first-out queue whose entries are removed as they
 * are taken.
 */
#include "platform/toolbox/LaunchFiles.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"

#include <cstring>

namespace {
struct LaunchEntry {
    std::string path;
    bool done;
};
std::vector<LaunchEntry>& List() {
    static std::vector<LaunchEntry> list;
    return list;
}
} // namespace

void TbxSetLaunchFiles(const std::vector<std::string>& paths) {
    List().clear();
    for (const std::string& p : paths)
        List().push_back({p, false});
}

int16_t TbxListCount() {
    return int16_t(List().size());
}

OSErr TbxGetIndItemName(int16_t index, int16_t* folderRef, uint8_t* name) {
    if (index < 1 || index > TbxListCount()) return paramErr;
    FSSpec location;
    OSErr err = TbxPathToFSSpec(List()[size_t(index - 1)].path.c_str(), &location);
    // A file that does not exist still gets its folder and name reported; other lookup errors end
    // the call.
    if (err != noErr && err != fnfErr) return err;
    err = TbxGetFolderVolumeRef(location.vRefNum, location.parID, folderRef);
    if (err != noErr) return err;
    // Copies the length byte and the characters, so the buffer needs up to 256 bytes.
    std::memcpy(name, location.name, size_t(location.name[0]) + 1);
    return noErr;
}

void TbxListStep(int16_t index) {
    if (index >= 1 && index <= TbxListCount()) List()[size_t(index - 1)].done = true;
}

bool TbxListItemDone(int16_t index) {
    return index >= 1 && index <= TbxListCount() && List()[size_t(index - 1)].done;
}

namespace {
std::vector<std::string>& OpenRequests() {
    static std::vector<std::string> requests;
    return requests;
}
} // namespace

void TbxPostOpenDocument(const std::string& path) {
    // Queued before the event is posted, so whoever handles the event finds the path waiting.
    OpenRequests().push_back(path);
    TbxPostEvent(kHighLevelEvent, 0x61657674 /* 'aevt' */);
}

bool TbxTakeOpenDocument(std::string* path) {
    std::vector<std::string>& requests = OpenRequests();
    if (requests.empty()) return false;
    // A null path still removes the oldest request.
    if (path) *path = requests.front();
    requests.erase(requests.begin());
    return true;
}

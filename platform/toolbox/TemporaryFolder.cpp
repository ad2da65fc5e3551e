/*
 * Finds the system's temporary folder, makes private folders and removes them again, translating
 * between the toolbox's folder ids and system paths. Both translations go through a made-up item
 * named "x" inside the folder, since the file calls used here describe an item in a folder. The
 * usual path is to get the temporary folder, create a private one under its id, and later delete
 * that by the id the creation returned.
 */
#include "platform/toolbox/TemporaryFolder.h"

#include "platform/toolbox/Files.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The path of a folder id, through a location named in it.
bool PathOfFolder(int16_t vRefNum, int32_t dirID, std::string& path) {
    FSSpec probe;
    static const uint8_t kName[] = "\x01x";
    // fnfErr is as good as success: the item need not exist, only its folder.
    OSErr err = TbxFSMakeFSSpec(vRefNum, dirID, kName, &probe);
    if (err != noErr && err != fnfErr) return false;
    path = TbxFSpPath(&probe);
    if (path.size() < 2) return false;
    // Cuts the "/x" off again: "/tmp/x" becomes "/tmp", while "/x" becomes empty and so stands for
    // the root.
    path.resize(path.size() - 2);
    if (path.empty()) path = "/";
    return true;
}

// The id of an existing folder path, through a location named in it.
OSErr IdOfFolder(const std::string& folder, int32_t* dirID) {
    FSSpec probe;
    std::string inside = folder + (folder.size() && folder.back() == '/' ? "x" : "/x");
    OSErr err = TbxPathToFSSpec(inside.c_str(), &probe);
    if (err != noErr && err != fnfErr) return err;
    *dirID = probe.parID;
    return noErr;
}

} // namespace

OSErr TbxGetTemporaryFolder(int16_t* vRefNum, int32_t* dirID) {
    std::string folder = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR")) {
        struct stat st;
        if (*tmp && stat(tmp, &st) == 0 && S_ISDIR(st.st_mode)) folder = tmp;
    }
    *vRefNum = kToolboxVolume;
    return IdOfFolder(folder, dirID);
}

OSErr TbxCreatePrivateFolder(int16_t vRefNum, int32_t parentID, int32_t* dirID) {
    std::string parent;
    if (!PathOfFolder(vRefNum, parentID, parent)) return dirNFErr;
    std::string pattern = parent + (parent.back() == '/' ? "" : "/") + "qz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // mkdtemp makes the folder with mode 0700 under a name no one else holds.
    if (!mkdtemp(name.data())) return ioErr;
    return IdOfFolder(name.data(), dirID);
}

OSErr TbxDeleteFolderAndFiles(int16_t vRefNum, int32_t dirID) {
    std::string folder;
    // The root is refused before anything is unlinked.
    if (!PathOfFolder(vRefNum, dirID, folder) || folder == "/") return dirNFErr;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            std::string path = folder + "/" + entry->d_name;
            struct stat st;
            // lstat looks at a symbolic link itself, so a link to a folder is unlinked and its
            // target left alone. "." and ".." are skipped as folders.
            if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
        }
        closedir(d);
    }
    // rmdir fails while a folder inside remains, so fBsyErr can come back after the plain files
    // are already gone.
    return rmdir(folder.c_str()) == 0 ? OSErr(noErr) : OSErr(fBsyErr);
}

#include "platform/toolbox/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace {

struct OpenFile {
    int fd;
    int64_t mark;
};

struct FileState {
    std::map<int16_t, OpenFile> open;
    int16_t next = 1;
};

FileState& F() {
    static FileState state;
    return state;
}

OpenFile* Find(int16_t refNum) {
    auto found = F().open.find(refNum);
    return found == F().open.end() ? nullptr : &found->second;
}

} // namespace

OSErr TbxFSOpenPath(const char* path, int16_t* refNum) {
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fnfErr;
    int16_t ref = F().next++;
    F().open[ref] = {fd, 0};
    *refNum = ref;
    return noErr;
}

OSErr TbxFSClose(int16_t refNum) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    ::close(f->fd);
    F().open.erase(refNum);
    return noErr;
}

OSErr TbxGetEOF(int16_t refNum, int32_t* length) {
    OpenFile* f = Find(refNum);
    struct stat st;
    if (!f) return rfNumErr;
    if (::fstat(f->fd, &st) != 0) return ioErr;
    *length = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    return noErr;
}

OSErr TbxSetEOF(int16_t refNum, int32_t length) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    if (length < 0) return paramErr;
    if (::ftruncate(f->fd, length) != 0) return wrPermErr;
    if (f->mark > length) f->mark = length;
    return noErr;
}

OSErr TbxGetFPos(int16_t refNum, int32_t* position) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    *position = int32_t(f->mark);
    return noErr;
}

OSErr TbxSetFPos(int16_t refNum, int16_t mode, int32_t offset) {
    OpenFile* f = Find(refNum);
    if (!f) return rfNumErr;
    int32_t length = 0;
    TbxGetEOF(refNum, &length);
    int64_t base = mode == fsFromStart ? 0 : mode == fsFromLEOF ? length : f->mark;
    int64_t target = mode == fsAtMark ? f->mark : base + offset;
    if (target < 0) return posErr;
    if (target > length) {
        f->mark = length;
        return eofErr;
    }
    f->mark = target;
    return noErr;
}

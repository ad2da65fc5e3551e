// The resource manager's open files and the resources they hold.
//
// Each open file is read whole into memory when it is opened (its image) and
// parsed into a list of resources kept in canonical order (type as an
// unsigned number, then signed id), which is also the order of the indexed
// calls. A resource's file-order data is a span of the image until
// TbxWriteResource takes a newer copy; its handle, once a lookup has made
// one, is in host order. An update writes the canonical file from these
// pieces and takes the new bytes as the file's image.
#include "platform/toolbox/Resources.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/ResourceFork.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct ResFile;

// One resource of an open file: its map record, and where its data is.
struct Resource : ForkResource {
    // Back pointer to the owning file. ResourceState holds the files through unique_ptr, so this
    // address survives other files being opened or closed.
    ResFile* file = nullptr;
    // Offset and size describe the span in the file's image and are out of use while `taken` is
    // set; DiskData and DiskSize choose between the two sources.
    uint32_t offset = 0; // file-order data in the file's image
    uint32_t size = 0;
    bool taken = false; // the data was taken by TbxWriteResource and is in `takenData`
    std::vector<uint8_t> takenData;
    Handle handle = 0; // 0 until a lookup makes one, and after release or detach
    bool filled =
        false; // the handle has held the resource's data (not made empty by SetResLoad(0))
};

// One open file.
struct ResFile {
    // Positive once the file is open, since 0 stands for no current file.
    int16_t ref = 0;
    std::string path; // resolved, so that updates replace the real file
    // Device and inode identify the file on disk, so opening it again under another path finds
    // this entry. They change when an update renames a new file into place, and UpdateFile reads
    // them again.
    dev_t device = 0;
    ino_t inode = 0;
    bool writable = false;
    ForkHeader header;
    std::vector<uint8_t> image;
    std::vector<std::unique_ptr<Resource>> resources; // canonical order
    // Converts the data of types the manager doesn't know itself; null leaves such data in file
    // order.
    ResourceFlipProc flip = nullptr;
    bool dirty = false; // the file must be written at the next update
};

// All state of the resource manager, in one place so that tests can reset it.
struct ResourceState {
    std::vector<std::unique_ptr<ResFile>> files; // opening order: the most recent last
    int16_t current = 0;                         // 0: no current file
    int16_t lastRef = 0;
    // The result of the latest call, read through TbxResError. Calls that succeed must store noErr
    // too, or an older error would still show.
    OSErr error = noErr;
    bool load = true;
    // Holds an entry for each resource whose handle is non-zero. The pointers don't own anything,
    // so an entry has to go before its resource is destroyed.
    std::unordered_map<Handle, Resource*> byHandle;
};

// The state is built on the first call and handed out by reference, so callers change the one
// shared copy.
ResourceState& S() {
    static ResourceState state;
    return state;
}

void SetError(OSErr err) {
    S().error = err;
}

constexpr ResType kStringListType = MakeFourCharCode("STR#");
constexpr ResType kStringType = MakeFourCharCode("STR ");
constexpr ResType kPictureType = MakeFourCharCode("PICT");
constexpr int16_t kFirstUniqueId = 128;
constexpr int kUniqueDraws = 64;

std::string NormalizePath(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

ResFile* FindFile(int16_t ref) {
    for (auto& f : S().files)
        if (f->ref == ref) return f.get();
    return nullptr;
}

// Position in opening order; the number of open files when the file isn't among them.
size_t FileIndex(const ResFile* file) {
    auto& files = S().files;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].get() == file) return i;
    return files.size();
}

// The files a lookup searches: the current one, then (plain lookups) every
// file opened before it, most recent first.
std::vector<ResFile*> SearchList(bool currentOnly) {
    std::vector<ResFile*> list;
    ResFile* current = FindFile(S().current);
    if (!current) return list;
    if (currentOnly) {
        list.push_back(current);
        return list;
    }
    // The count starts one past the current file because the test lowers it before the body runs.
    // With files A, B, C open and B current, i starts at 2 and the list becomes B, A; C, opened
    // later, is left out.
    for (size_t i = FileIndex(current) + 1; i-- > 0;)
        list.push_back(S().files[i].get());
    return list;
}

bool CanonicalLess(const Resource& r, ResType type, int16_t id) {
    return r.type != type ? r.type < type : r.id < id;
}

using ResourceList = std::vector<std::unique_ptr<Resource>>;

// Binary search for the first resource not below (type, id), which is also where a new one
// belongs. It depends on the list being in canonical order, so nothing may change a type or id
// while the resource is in the list.
ResourceList::iterator LowerBound(ResFile* file, ResType type, int16_t id) {
    return std::lower_bound(
        file->resources.begin(), file->resources.end(), std::make_pair(type, id),
        [](const std::unique_ptr<Resource>& r, const std::pair<ResType, int16_t>& key) {
            return CanonicalLess(*r, key.first, key.second);
        });
}

Resource* FindResource(ResFile* file, ResType type, int16_t id) {
    auto it = LowerBound(file, type, id);
    if (it == file->resources.end() || (*it)->type != type || (*it)->id != id) return nullptr;
    return it->get();
}

// The resources of one type in a file, as [first, last).
std::pair<size_t, size_t> TypeRange(ResFile* file, ResType type) {
    // INT16_MIN is the lowest signed id, so this lands on the first resource of the type. For a
    // type with ids -3, 5 and 128 after two resources of lower types, the result is {2, 5}; a type
    // that isn't there gives an empty range.
    size_t first = size_t(LowerBound(file, type, INT16_MIN) - file->resources.begin());
    size_t last = first;
    while (last < file->resources.size() && file->resources[last]->type == type)
        ++last;
    return {first, last};
}

// Doesn't look for duplicates: callers check with FindResource that the type and id are free.
void InsertSorted(ResFile* file, std::unique_ptr<Resource> r) {
    auto it = LowerBound(file, r->type, r->id);
    file->resources.insert(it, std::move(r));
}

// Takes the resource out of its file's list and passes ownership to the caller. The object itself
// doesn't move, so byHandle entries pointing to it stay right for as long as the caller keeps it.
// The search goes by address and not by id.
std::unique_ptr<Resource> Extract(Resource* r) {
    ResourceList& list = r->file->resources;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == r) {
            std::unique_ptr<Resource> owned = std::move(*it);
            list.erase(it);
            return owned;
        }
    }
    return nullptr;
}

// The resource a handle belongs to, or null; never touches the handle itself.
Resource* ByHandle(Handle h) {
    if (h == 0) return nullptr;
    auto it = S().byHandle.find(h);
    return it == S().byHandle.end() ? nullptr : it->second;
}

// The pointer is into the image or `takenData`, so it lasts only until TakeForFile or UpdateFile
// replaces that buffer.
const uint8_t* DiskData(const Resource* r) {
    return r->taken ? r->takenData.data() : r->file->image.data() + r->offset;
}

uint32_t DiskSize(const Resource* r) {
    return r->taken ? uint32_t(r->takenData.size()) : r->size;
}

bool IsChanged(const Resource* r) {
    return (r->attributes & resChanged) != 0;
}

// The manager converts the standard types; any other type goes to the file's routine.
void Convert(const Resource* r, int16_t direction, uint8_t* data, uint32_t size) {
    // Direction 1 turns file order into host order, as Fill does; 0 turns host order back into
    // file order, as TakeForFile does. The data is changed where it stands.
    if (ConvertStandardResource(direction, r->type, int32_t(size), data)) return;
    if (r->file->flip) r->file->flip(direction, r->type, int32_t(size), data);
}

// The handle leaves the manager: no longer known, no longer marked.
void Unregister(Resource* r) {
    if (r->handle == 0) return;
    S().byHandle.erase(r->handle);
    if (TbxIsValidHandle(r->handle))
        TbxHSetState(r->handle, uint8_t(TbxHGetState(r->handle) & ~kHandleResourceBit));
    r->handle = 0;
}

// Fills the handle with the data from the file, in host order.
bool Fill(Resource* r) {
    Handle h = r->handle;
    uint32_t size = DiskSize(r);
    uint8_t state = TbxHGetState(h);
    // The lock bit is cleared for the resize, and the whole saved state, lock included, is put
    // back below whether or not the resize worked.
    TbxHSetState(h, uint8_t(state & ~kHandleLockedBit));
    TbxSetHandleSize(h, int32_t(size));
    bool ok = TbxMemError() == noErr;
    if (ok && size > 0) {
        // Taken after the resize, since changing the size can move the block.
        Ptr p = TbxDeref(h);
        std::memcpy(p, DiskData(r), size);
        Convert(r, 1, p, size);
    }
    TbxHSetState(h, state);
    if (!ok) SetError(memFullErr);
    // Once set, this stays set while the handle lasts: a later refill that fails doesn't undo the
    // fact that the data was once there.
    r->filled = r->filled || ok;
    return ok;
}

// An empty handle means "not loaded" only for an unchanged resource that has data in the file.
// Once a resource is marked changed, an empty handle is its new contents, and reloading would
// bring the old data back.
bool NeedsLoad(const Resource* r) {
    return !IsChanged(r) && DiskSize(r) > 0 && TbxGetHandleSize(r->handle) == 0;
}

// The resource's handle for a lookup: made (empty unless loading) when it has
// none, filled when loading and it was unloaded or purged. 0 when memory fails.
Handle Materialize(Resource* r, bool load) {
    if (r->handle && !TbxIsValidHandle(r->handle)) {
        // The caller disposed of it behind the manager's back.
        S().byHandle.erase(r->handle);
        r->handle = 0;
    }
    if (r->handle == 0) {
        Handle h = TbxNewEmptyHandle();
        if (h == 0) {
            SetError(memFullErr);
            return 0;
        }
        // Registered before any filling, so if Fill fails the lookup answers 0 but the empty
        // handle stays with the resource and the next lookup tries again with it.
        r->handle = h;
        r->filled = false;
        S().byHandle[h] = r;
        uint8_t state = kHandleResourceBit;
        // The purgeable and locked attributes reach the handle only here, when it is made;
        // TbxSetResAttrs changes the record alone.
        if (r->attributes & resPurgeable) state |= kHandlePurgeableBit;
        if (r->attributes & resLocked) state |= kHandleLockedBit;
        TbxHSetState(h, state);
    }
    if (load && NeedsLoad(r) && !Fill(r)) return 0;
    SetError(noErr);
    return r->handle;
}

// Marks a resource changed. A handle made empty by SetResLoad(0) is filled
// first, so that the update never writes an empty handle over the data.
OSErr MarkChanged(Resource* r) {
    if (r->handle && TbxIsValidHandle(r->handle)) {
        // `filled` tells the two kinds of empty handle apart: one never loaded gets its data now,
        // while one the caller shrank to nothing is left empty and is written that way. If loading
        // fails, the resource isn't marked.
        if (!r->filled && DiskSize(r) > 0 && !Fill(r)) return memFullErr;
        // A purge before the update would lose the edit, as the file still holds the old data.
        TbxHNoPurge(r->handle);
    }
    r->attributes |= resChanged;
    r->file->dirty = true;
    return noErr;
}

// Copies a changed resource's data for the file, in file order. A resource
// whose handle the caller disposed of keeps the data it had.
void TakeForFile(Resource* r) {
    r->attributes = uint8_t(r->attributes & ~resChanged);
    Handle h = r->handle;
    if (!h || !TbxIsValidHandle(h)) return;
    int32_t size = TbxGetHandleSize(h);
    // An empty handle isn't dereferenced; the null pointer with length 0 below then gives empty
    // data, which counts as taken.
    Ptr p = size > 0 ? TbxDeref(h) : nullptr;
    r->takenData.assign(p, p + (p ? size : 0));
    r->taken = true;
    if (!r->takenData.empty()) Convert(r, 0, r->takenData.data(), uint32_t(r->takenData.size()));
    r->file->dirty = true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal before any byte was written is no failure, so the write is tried again. A short
        // write moves `done` on and the loop sends the rest; a result of 0 counts as failure so
        // that the loop can't spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Replaces the file's contents: a temporary file beside it renamed over it,
// or, when no temporary file can be made there, the file rewritten in place.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    struct stat st {};
    // The file keeps its permission bits across the replacement, because mkstemp creates its file
    // for the owner alone. 0644 serves when there is no file to copy them from.
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // In the same directory, so that the rename stays within one file system. mkstemp needs the
    // six X at the end and writes the chosen name over them.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd >= 0) {
        bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
        // Closes in any case, even after a failed write, and a failing close counts as a failed
        // write. The rename happens only when all of it worked; otherwise the old file stays as it
        // was.
        ok = (::close(fd) == 0) && ok;
        if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
        ::unlink(temp.c_str());
        return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    return (::close(fd) == 0) && ok;
}

// Takes the data of changed resources, builds a canonical image, replaces the file and then points
// every resource at the new image. `dirty` is cleared only at the very end, so after a failure the
// next update tries again. Handles aren't touched, so callers can keep using theirs.
OSErr UpdateFile(ResFile* file) {
    for (auto& r : file->resources)
        if (IsChanged(r.get())) {
            if (!file->writable) return wrPermErr;
            TakeForFile(r.get());
        }
    // TakeForFile sets `dirty` as well, so this returns only when nothing was changed, added,
    // removed or renamed since the last write.
    if (!file->dirty) return noErr;
    if (!file->writable) return wrPermErr;

    // The sources point into the old image and into `takenData`, so both must stay as they are
    // until WriteResourceFork has built the new image.
    std::vector<ForkSource> sources;
    sources.reserve(file->resources.size());
    // Every changed resource was taken above, so no changed bit reaches the file.
    for (auto& r : file->resources)
        sources.push_back({r.get(), DiskData(r.get()), DiskSize(r.get())});
    std::vector<uint8_t> image;
    OSErr err = WriteResourceFork(file->header, sources, &image);
    if (err != noErr) return err;
    if (!ReplaceFile(file->path, image)) return ioErr;

    // The new image is canonical, so its entries come in the list's order.
    ForkHeader header;
    std::vector<ForkEntry> entries;
    // Reading the image back gives the new offsets. The entries are matched to the resources by
    // position alone, which is why the counts must agree and the list must be in canonical order.
    if (ReadResourceFork(image.data(), image.size(), &header, &entries) != noErr ||
        entries.size() != file->resources.size())
        return ioErr;
    file->image = std::move(image);
    for (size_t i = 0; i < entries.size(); ++i) {
        Resource* r = file->resources[i].get();
        r->offset = entries[i].offset;
        r->size = entries[i].size;
        // The data now lies in the new image, so the separate copy can go and its memory is given
        // back.
        r->taken = false;
        r->takenData.clear();
        r->takenData.shrink_to_fit();
    }
    struct stat st {};
    // The rename gave the path a new inode. Without this, opening the same file again would miss
    // the match in OpenResFileAt and load it a second time.
    if (::stat(file->path.c_str(), &st) == 0) {
        file->device = st.st_dev;
        file->inode = st.st_ino;
    }
    file->dirty = false;
    return noErr;
}

// Disposes of the handles but leaves the resources in the list; the caller drops those. A handle
// the caller already disposed of is only forgotten.
void DisposeAll(ResFile* file) {
    for (auto& r : file->resources) {
        if (r->handle == 0) continue;
        S().byHandle.erase(r->handle);
        if (TbxIsValidHandle(r->handle)) TbxDisposeHandle(r->handle);
        r->handle = 0;
    }
}

// Counts up from the last reference and goes from 32767 back to 1, so a closed file's number isn't
// handed out again at once. From a fresh state the first files get 1, 3 and 4. Answers -1 when no
// number is free.
int16_t NewRef() {
    ResourceState& s = S();
    for (int i = 0; i < INT16_MAX; ++i) {
        s.lastRef = int16_t(s.lastRef >= INT16_MAX ? 1 : s.lastRef + 1);
        // 2 stays the system file's reference, which callers never close.
        if (s.lastRef == 2) continue;
        if (!FindFile(s.lastRef)) return s.lastRef;
    }
    return -1;
}

bool ReadWholeFile(int fd, std::vector<uint8_t>* bytes) {
    struct stat st {};
    // Larger files are refused because offsets and sizes in the layout are 32-bit.
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > UINT32_MAX) return false;
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // If the read ends early, the image is cut to the bytes that came, leaving no zero bytes at
    // the end that the file didn't supply.
    bytes->resize(done);
    return true;
}

// Case-blind comparison of a stored name with a length-prefixed one.
bool SameName(const Resource* r, ConstStr255Param name) {
    // name[0] is the length byte, so names of different length are told apart at once. A null name
    // and a resource without a name match nothing.
    if (!name || !r->hasName || r->name.size() != name[0]) return false;
    for (size_t i = 0; i < r->name.size(); ++i) {
        uint8_t a = uint8_t(r->name[i]), b = name[i + 1];
        // Folds only the ASCII letters, 'a' (97) to 'A' (65); accented characters must match
        // exactly.
        if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
        if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
        if (a != b) return false;
    }
    return true;
}

// An empty name takes the resource's name away. The pointer must not be null; callers test it
// first.
void SetName(Resource* r, ConstStr255Param name) {
    r->hasName = name[0] > 0;
    r->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The first file in the search list that has the type and id wins, so a file opened later hides
// the same resource in earlier ones. If that resource can't be loaded the answer is 0, and the
// search doesn't go on to older files.
Handle GetResourceIn(bool currentOnly, ResType type, int16_t id) {
    for (ResFile* f : SearchList(currentOnly))
        if (Resource* r = FindResource(f, type, id)) return Materialize(r, S().load);
    SetError(resNotFound);
    return 0;
}

Handle GetNamedIn(bool currentOnly, ResType type, ConstStr255Param name) {
    for (ResFile* f : SearchList(currentOnly)) {
        auto [first, last] = TypeRange(f, type);
        for (size_t i = first; i < last; ++i)
            if (SameName(f->resources[i].get(), name))
                return Materialize(f->resources[i].get(), S().load);
    }
    SetError(resNotFound);
    return 0;
}

Handle GetIndIn(bool currentOnly, ResType type, int16_t index) {
    if (index >= 1) {
        // Counts down through the files. For index 5 with three resources of the type in the first
        // file, `left` is 2 in the next one, whose second resource is the answer. The same
        // resource id in two files counts twice, as it does in CountIn.
        size_t left = size_t(index);
        for (ResFile* f : SearchList(currentOnly)) {
            auto [first, last] = TypeRange(f, type);
            if (left <= last - first)
                return Materialize(f->resources[first + left - 1].get(), S().load);
            left -= last - first;
        }
    }
    SetError(resNotFound);
    return 0;
}

int16_t CountIn(bool currentOnly, ResType type) {
    size_t count = 0;
    for (ResFile* f : SearchList(currentOnly)) {
        auto [first, last] = TypeRange(f, type);
        count += last - first;
    }
    SetError(noErr);
    // Held at 32767, since a larger count would turn negative in the 16-bit result.
    return int16_t(std::min<size_t>(count, INT16_MAX));
}

// The distinct types of the searched files, in search order.
std::vector<ResType> TypesIn(bool currentOnly) {
    std::vector<ResType> types;
    for (ResFile* f : SearchList(currentOnly))
        for (auto& r : f->resources)
            if (std::find(types.begin(), types.end(), r->type) == types.end())
                types.push_back(r->type);
    return types;
}

void GetIndTypeIn(bool currentOnly, ResType* type, int16_t index) {
    std::vector<ResType> types = TypesIn(currentOnly);
    bool found = index >= 1 && size_t(index) <= types.size();
    // An index out of range stores 0 as well as setting resNotFound.
    if (type) *type = found ? types[size_t(index) - 1] : 0;
    SetError(found ? OSErr(noErr) : OSErr(resNotFound));
}

int16_t UniqueIn(bool currentOnly, ResType type) {
    std::vector<bool> used(32768, false);
    std::vector<ResFile*> files;
    if (currentOnly) {
        files = SearchList(true);
    } else {
        // Looks at every open file, even those opened after the current one that a lookup would
        // skip, so the new id clashes with none of them.
        for (auto& f : S().files)
            files.push_back(f.get());
    }
    for (ResFile* f : files) {
        auto [first, last] = TypeRange(f, type);
        for (size_t i = first; i < last; ++i)
            if (f->resources[i]->id >= 0) used[size_t(f->resources[i]->id)] = true;
    }
    constexpr int kRange = 32768 - kFirstUniqueId;
    int candidate = kFirstUniqueId;
    for (int draw = 0; draw < kUniqueDraws; ++draw) {
        // Brings the draw into 128 to 32767. A random value of 40000 leaves 7360 after division by
        // 32640 and so gives id 7488.
        candidate = kFirstUniqueId + int(uint16_t(TbxRandom())) % kRange;
        if (!used[size_t(candidate)]) {
            SetError(noErr);
            return int16_t(candidate);
        }
    }
    // Nearly full: the next free id after the last draw, wrapping once round.
    for (int step = 1; step < kRange; ++step) {
        int id = kFirstUniqueId + (candidate - kFirstUniqueId + step) % kRange;
        if (!used[size_t(id)]) {
            SetError(noErr);
            return int16_t(id);
        }
    }
    SetError(addResFailed);
    return 0;
}

} // namespace

// --- Files ---

void TbxCreateResFile(const char* path) {
    std::string p = NormalizePath(path);
    if (p.empty()) return SetError(fnfErr);
    // O_EXCL makes the call fail when the file exists, so its contents are never overwritten; that
    // case answers dupFNErr.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return SetError(errno == EEXIST   ? OSErr(dupFNErr)
                        : errno == ENOENT ? OSErr(fnfErr)
                                          : OSErr(ioErr));
    std::vector<uint8_t> image;
    WriteResourceFork(ForkHeader{}, {}, &image);
    bool ok = WriteAll(fd, image);
    ok = (::close(fd) == 0) && ok;
    // The file was made by this call, so a half-written one is removed again.
    if (!ok) ::unlink(p.c_str());
    SetError(ok ? OSErr(noErr) : OSErr(ioErr));
}

void TbxFSpCreateResFile(const FSSpec* location, FourCharCode creator, FourCharCode fileType,
                         int16_t) {
    std::string file = TbxFSpPath(location);
    if (file.empty() || location->name[0] == 0) return SetError(dirNFErr);
    // The resources go in a file of their own beside the named one, under the name
    // TbxResourceForkPath gives; TbxFSpOpenResFile derives the same name.
    std::string fork = TbxResourceForkPath(file);
    TbxCreateResFile(fork.c_str());
    if (TbxResError() != noErr) return;
    FSSpec forkLocation;
    if (TbxPathToFSSpec(fork.c_str(), &forkLocation) == noErr) {
        FInfo info{fileType, creator, 0};
        TbxFSpSetFInfo(&forkLocation, &info); // optional, as on volumes without it
    }
    // The file exists by now, so trouble with its type and creator isn't reported.
    SetError(noErr);
}

namespace {

// Opens a resource file; permission as TbxFSpOpenResFile.
int16_t OpenResFileAt(const char* path, int8_t permission) {
    ResourceState& s = S();
    std::string p = NormalizePath(path);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) {
        SetError(fnfErr);
        return -1;
    }
    // A file that is already open becomes the current one and keeps its reference and its write
    // access, whatever permission is asked for now. Loading it twice would give two lists whose
    // updates overwrite each other.
    for (auto& f : s.files) {
        if (f->device == st.st_dev && f->inode == st.st_ino) {
            s.current = f->ref;
            SetError(noErr);
            return f->ref;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        SetError(mapReadErr);
        return -1;
    }
    // fsRdPerm never tries to write. fsCurPerm tries and falls back to read-only below; any other
    // permission fails with permErr when the file can't be opened for writing.
    bool writable = permission != fsRdPerm;
    int fd = writable ? ::open(p.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0 && writable && permission != fsCurPerm) {
        SetError(permErr);
        return -1;
    }
    if (fd < 0) {
        writable = false;
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        SetError(ioErr);
        return -1;
    }
    auto file = std::make_unique<ResFile>();
    bool read = ReadWholeFile(fd, &file->image);
    ::close(fd);
    if (!read) {
        SetError(mapReadErr);
        return -1;
    }
    std::vector<ForkEntry> entries;
    OSErr err = ReadResourceFork(file->image.data(), file->image.size(), &file->header, &entries);
    if (err != noErr) {
        SetError(err);
        return -1;
    }
    char resolved[PATH_MAX];
    file->path = ::realpath(p.c_str(), resolved) ? std::string(resolved) : p;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->writable = writable;
    // Given only after the file has parsed, so a refused file uses up no reference.
    file->ref = NewRef();
    if (file->ref < 0) {
        SetError(ioErr);
        return -1;
    }
    file->resources.reserve(entries.size());
    // The reader answers in canonical order, so appending keeps the list sorted without a search.
    for (ForkEntry& e : entries) {
        auto r = std::make_unique<Resource>();
        r->offset = e.offset;
        r->size = e.size;
        static_cast<ForkResource&>(*r) = std::move(e);
        // In memory this bit means an edit not yet taken for the file, and a freshly read resource
        // has none. Left set, it would stop NeedsLoad from ever loading the data.
        r->attributes = uint8_t(r->attributes & ~resChanged);
        r->file = file.get();
        file->resources.push_back(std::move(r));
    }
    // Copied first, because the next line gives the file away.
    int16_t ref = file->ref;
    s.files.push_back(std::move(file));
    s.current = ref;
    SetError(noErr);
    return ref;
}

} // namespace

int16_t TbxOpenResFile(const char* path) { return OpenResFileAt(path, fsCurPerm); }

// Swaps a short extension for .RSR or appends .RSR when there is none. "dir/Level.dat" becomes
// "dir/Level.RSR"; "Level.data" has more than three letters after the dot and becomes
// "Level.data.RSR". A path that already ends in RSR or QZR, in either case, comes back unchanged.
std::string TbxResourceForkPath(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // The dot must lie in the last part of the path, so that "my.dir/file" isn't cut at the
    // directory's dot.
    bool hasExtension = dot != std::string::npos && dot >= nameStart && path.size() - dot <= 4;
    if (hasExtension) {
        std::string extension = path.substr(dot + 1);
        for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (extension == "RSR" || extension == "QZR") return path;
    }
    return (hasExtension ? path.substr(0, dot) : path) + ".RSR";
}

int16_t TbxFSpOpenResFile(const FSSpec* location, int8_t permission) {
    std::string path = TbxFSpPath(location);
    if (path.empty()) {
        SetError(dirNFErr);
        return -1;
    }
    return OpenResFileAt(TbxResourceForkPath(path).c_str(), permission);
}

// The file is closed even when the update fails; the update's error is then the result. The
// resources' handles are disposed of, so a caller who wants to keep one must detach it first.
void TbxCloseResFile(int16_t refNum) {
    ResourceState& s = S();
    ResFile* file = FindFile(refNum);
    if (!file) return SetError(resFNotFound);
    OSErr err = file->writable ? UpdateFile(file) : OSErr(noErr);
    DisposeAll(file);
    size_t index = FileIndex(file);
    // Only closing the current file moves the current one, to the file opened just before it. With
    // A, B, C open and B current, closing B makes A current; closing the first file while it is
    // current leaves none.
    if (s.current == refNum) s.current = index > 0 ? s.files[index - 1]->ref : 0;
    s.files.erase(s.files.begin() + std::ptrdiff_t(index));
    SetError(err);
}

void trapbase::UpdateResFile(int16_t refNum) {
    ResFile* file = FindFile(refNum);
    SetError(file ? UpdateFile(file) : OSErr(resFNotFound));
}

bool TbxIsResForkOpen(const std::string& path) {
    struct stat st;
    // Takes the path of the main file, not of the resource file. Comparing device and inode also
    // matches a link or another spelling of the path.
    if (::stat(TbxResourceForkPath(path).c_str(), &st) != 0) return false;
    for (auto& f : S().files)
        if (f->device == st.st_dev && f->inode == st.st_ino) return true;
    return false;
}

void TbxUpdateResFile(int16_t refNum) {
    // Calls whatever routine is found under kTrapUpdateResFile. TbxCloseResFile uses UpdateFile
    // directly and doesn't pass through here.
    TrapRoutineOf<decltype(&trapbase::UpdateResFile)>(kTrapUpdateResFile)(refNum);
}

int16_t TbxCurResFile() {
    // One look-up of the state: string list reads ask this at every item.
    ResourceState& state = S();
    state.error = noErr;
    return state.current;
}

void TbxUseResFile(int16_t refNum) {
    // 0 is allowed and leaves no current file, after which the lookups search nothing.
    if (refNum != 0 && !FindFile(refNum)) return SetError(resFNotFound);
    S().current = refNum;
    SetError(noErr);
}

int16_t TbxHomeResFile(Handle resource) {
    Resource* r = ByHandle(resource);
    SetError(r ? OSErr(noErr) : OSErr(resNotFound));
    return r ? r->file->ref : -1;
}

void TbxSetResFileFlipProc(int16_t refNum, ResourceFlipProc proc) {
    ResFile* file = FindFile(refNum);
    if (!file) return SetError(resFNotFound);
    // Data already loaded isn't converted again, so the routine has to be set before the first
    // lookup that loads one of the file's own types. It must also stay set until the last update,
    // which uses it to convert back.
    file->flip = proc;
    SetError(noErr);
}

ResourceFlipProc TbxGetResFileFlipProc(int16_t refNum) {
    ResFile* file = FindFile(refNum);
    SetError(file ? OSErr(noErr) : OSErr(resFNotFound));
    return file ? file->flip : nullptr;
}

// --- Lookups ---

Handle TbxGetResource(ResType type, int16_t id) {
    return GetResourceIn(false, type, id);
}
Handle TbxGet1Resource(ResType type, int16_t id) {
    return GetResourceIn(true, type, id);
}
Handle TbxGetNamedResource(ResType type, ConstStr255Param name) {
    return GetNamedIn(false, type, name);
}
Handle TbxGet1NamedResource(ResType type, ConstStr255Param name) {
    return GetNamedIn(true, type, name);
}
Handle TbxGetIndResource(ResType type, int16_t index) {
    return GetIndIn(false, type, index);
}
Handle TbxGet1IndResource(ResType type, int16_t index) {
    return GetIndIn(true, type, index);
}
Handle TbxGetPicture(int16_t id) {
    return GetResourceIn(false, kPictureType, id);
}
int16_t TbxCountResources(ResType type) {
    return CountIn(false, type);
}
int16_t TbxCount1Resources(ResType type) {
    return CountIn(true, type);
}

int16_t TbxCountTypes() {
    SetError(noErr);
    return int16_t(TypesIn(false).size());
}

int16_t TbxCount1Types() {
    SetError(noErr);
    return int16_t(TypesIn(true).size());
}

void TbxGetIndType(ResType* type, int16_t index) {
    GetIndTypeIn(false, type, index);
}
void TbxGet1IndType(ResType* type, int16_t index) {
    GetIndTypeIn(true, type, index);
}

void TbxGetIndString(StringPtr text, int16_t listId, int16_t index) {
    // Emptied first, so every early return below leaves an empty string. An index outside the list
    // isn't an error: Materialize has already set noErr.
    if (text) text[0] = 0;
    Resource* list = nullptr;
    for (ResFile* f : SearchList(false))
        if ((list = FindResource(f, kStringListType, listId))) break;
    if (!list) return SetError(resNotFound);
    // Loads the list even when TbxSetResLoad has turned loading off, as the text is needed now.
    Handle h = Materialize(list, true);
    if (h == 0 || !text) return;
    const uint8_t* p = TbxDeref(h);
    int64_t size = TbxGetHandleSize(h);
    if (size < 2 || index < 1) return;
    int16_t count;
    std::memcpy(&count, p, 2); // host order once loaded
    if (index > count) return;
    int64_t at = 2;
    // Steps over the strings before the wanted one, each a length byte and its characters. In a
    // 7-byte list holding "ab" and "c", index 2 moves `at` from 2 to 5, where the length is 1 and
    // the string ends exactly at 7.
    for (int16_t i = 1; i < index && at < size; ++i)
        at += 1 + p[at];
    // A string that would run past the end of the handle is not copied, even in part.
    if (at >= size || at + 1 + p[at] > size) return;
    std::memcpy(text, p + at, size_t(1 + p[at]));
}

Handle TbxGetString(int16_t id) {
    return GetResourceIn(false, kStringType, id);
}

// --- Information ---

void TbxGetResInfo(Handle resource, int16_t* id, ResType* type, StringPtr name) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (id) *id = r->id;
    if (type) *type = r->type;
    if (name) {
        name[0] = uint8_t(r->name.size());
        // The caller's buffer needs room for the length byte and up to 255 characters.
        std::memcpy(name + 1, r->name.data(), r->name.size());
    }
    SetError(noErr);
}

void TbxSetResInfo(Handle resource, int16_t id, ConstStr255Param name) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (r->attributes & resProtected) return SetError(resAttrErr);
    if (!r->file->writable) return SetError(wrPermErr);
    // All refusals come before the first change, so a failed call leaves the resource as it was.
    // The id test comes first because the resource would otherwise find itself.
    if (id != r->id && FindResource(r->file, r->type, id)) return SetError(addResFailed);
    // A null name keeps the present one; an empty string removes it.
    if (name) SetName(r, name);
    if (id != r->id) {
        // The list is sorted by id, so the resource leaves it before its id changes and goes back
        // in at its new place. Its address stays the same, and with it the handle's entry in
        // byHandle.
        std::unique_ptr<Resource> owned = Extract(r);
        owned->id = id;
        InsertSorted(r->file, std::move(owned));
    }
    r->file->dirty = true;
    SetError(noErr);
}

int16_t TbxGetResAttrs(Handle resource) {
    Resource* r = ByHandle(resource);
    SetError(r ? OSErr(noErr) : OSErr(resNotFound));
    return r ? int16_t(r->attributes) : 0;
}

void TbxSetResAttrs(Handle resource, int16_t attrs) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (!r->file->writable) return SetError(wrPermErr);
    // The changed bit isn't stored directly: MarkChanged sets it, after making sure that an empty
    // handle has its data.
    r->attributes = uint8_t(attrs & ~resChanged);
    r->file->dirty = true;
    SetError((attrs & resChanged) ? MarkChanged(r) : OSErr(noErr));
}

int32_t TbxSizeResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) {
        SetError(resNotFound);
        return -1;
    }
    SetError(noErr);
    int32_t inMemory = TbxIsValidHandle(r->handle) ? TbxGetHandleSize(r->handle) : 0;
    // A loaded or changed resource answers with the size of its handle, so one edited down to
    // nothing gives 0. For one not loaded or purged, the size in the file is given instead.
    return IsChanged(r) || inMemory > 0 ? inMemory : int32_t(DiskSize(r));
}

// --- Changes ---

void TbxAddResource(Handle data, ResType type, int16_t id, ConstStr255Param name) {
    ResFile* file = FindFile(S().current);
    // Adds to the current file only. A handle that already belongs to a resource is refused, since
    // byHandle can hold just one resource for it; a resource with that handle must be detached
    // first.
    if (data == 0 || !TbxIsValidHandle(data) || ByHandle(data) || !file || !file->writable ||
        FindResource(file, type, id))
        return SetError(addResFailed);
    auto r = std::make_unique<Resource>();
    r->file = file;
    r->type = type;
    r->id = id;
    // Marked changed from the start, as the data exists only in the handle until TakeForFile
    // copies it.
    r->attributes = resChanged;
    if (name) SetName(r.get(), name);
    r->handle = data;
    // Keeps MarkChanged from filling the caller's handle over with file data.
    r->filled = true;
    S().byHandle[data] = r.get();
    // The handle now belongs to the manager and must not be purged, because no copy of its data
    // exists elsewhere yet.
    TbxHSetState(data, uint8_t((TbxHGetState(data) | kHandleResourceBit) & ~kHandlePurgeableBit));
    InsertSorted(file, std::move(r));
    file->dirty = true;
    SetError(noErr);
}

void TbxRmveResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r || (r->attributes & resProtected) || !r->file->writable) return SetError(rmvResFailed);
    Unregister(r);
    // Read before Extract, whose unused result destroys the resource at once.
    ResFile* file = r->file;
    Extract(r); // destroys it
    file->dirty = true;
    SetError(noErr);
}

void TbxChangedResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (r->attributes & resProtected) return SetError(resAttrErr);
    if (!r->file->writable) return SetError(wrPermErr);
    SetError(MarkChanged(r));
}

// Copies the data into memory only; the file on disk changes at the next update or close. Edits
// made to the handle afterwards need another TbxChangedResource to be saved.
void TbxWriteResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (IsChanged(r)) {
        if (!r->file->writable) return SetError(wrPermErr);
        TakeForFile(r);
    }
    SetError(noErr);
}

int16_t TbxUniqueID(ResType type) {
    return UniqueIn(false, type);
}
int16_t TbxUnique1ID(ResType type) {
    return UniqueIn(true, type);
}

OSErr TbxResError() {
    return S().error;
}

// --- Loading ---

void TbxSetResLoad(Boolean load) {
    S().load = load != 0;
    SetError(noErr);
}

void TbxLoadResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    Materialize(r, true);
}

void TbxReleaseResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    // Refused because disposing of the handle would lose an edit that hasn't been copied yet.
    // After TbxWriteResource the bit is clear and the release goes through.
    if (IsChanged(r)) return SetError(resAttrErr);
    // Kept here because Unregister sets the resource's own copy to 0. The resource stays in its
    // file, and the next lookup makes a new handle for it.
    Handle h = r->handle;
    Unregister(r);
    if (TbxIsValidHandle(h)) TbxDisposeHandle(h);
    SetError(noErr);
}

void TbxDetachResource(Handle resource) {
    Resource* r = ByHandle(resource);
    if (!r) return SetError(resNotFound);
    if (IsChanged(r)) return SetError(resAttrErr);
    // The handle and its data pass to the caller, who has to dispose of them. A later lookup of
    // the resource makes a separate handle.
    Unregister(r);
    SetError(noErr);
}

int16_t TbxCountOpenResFiles() { return int16_t(S().files.size()); }

void TbxResetResources() {
    ResourceState& s = S();
    // Nothing is written, so unsaved changes are dropped. The handles go first, while the lists
    // naming them still exist; the assignment then frees the files and puts loading, references
    // and the error back to their starting values.
    for (auto& f : s.files)
        DisposeAll(f.get());
    s = ResourceState{};
}

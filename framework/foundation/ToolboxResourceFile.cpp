/*
 * Serves one resource file by forwarding to toolbox calls that work on a global current file and a
 * global loading switch. Most operations therefore build a CurrentFile guard, and often a
 * NoLoading guard, whose destructors put those globals back. Many lookups meet in Get, GetIndexed
 * and Count, where searchAll_ chooses between all open files and the current one. Calls that
 * replace, remove or release resources first drop the inherited string cache where it may be
 * concerned. BeginUse and EndUse keep the file current across several calls and have to be paired.
 */
#include "framework/foundation/ToolboxResourceFile.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Makes a file current for one operation and the previous one current again
// when it ends, on every path.
class CurrentFile {
public:
    // The initializer reads the current file before the body changes it; the other order would
    // save refNum itself. A result wanted from TbxResError has to be read while the guard lives,
    // as a return expression is.
    explicit CurrentFile(int16_t refNum) : previous_(TbxCurResFile()) { TbxUseResFile(refNum); }
    ~CurrentFile() { TbxUseResFile(previous_); }
    CurrentFile(const CurrentFile&) = delete;
    CurrentFile& operator=(const CurrentFile&) = delete;

private:
    int16_t previous_;
};

// Automatic loading off for a lookup whose data is not needed.
class NoLoading {
public:
    NoLoading() { TbxSetResLoad(0); }
    // Turns loading on whatever it was before, so a second guard inside the scope of a first would
    // end the first one's effect early.
    ~NoLoading() { TbxSetResLoad(1); }
    NoLoading(const NoLoading&) = delete;
    NoLoading& operator=(const NoLoading&) = delete;
};

void SetName(StringObject* string, const uint8_t* pascal) {
    string->SetFromAnsiPascal(pascal);
}

// Both callers pass 256 bytes, room for the length byte and the 255 characters it can count.
// Zeroing the length first gives a null name an empty result.
void NameOf(StringObject* name, uint8_t* pascal) {
    pascal[0] = 0;
    if (name) name->GetPascal(pascal, 255, kMacKind);
}

} // namespace

ToolboxResourceFile::ToolboxResourceFile(int16_t referenceNumber) : refNum_(referenceNumber) {}

// A failed Open is not reported from here; refNum_ then stays -1 and IsOpen answers false.
ToolboxResourceFile::ToolboxResourceFile(const char* path, bool create) {
    Open(path, create);
}

ToolboxResourceFile::ToolboxResourceFile(DiskFile* file, bool create) {
    Open(file->AnsiName().c_str(), create);
}

// The update comes before the close because it needs a reference number that is still valid.
ToolboxResourceFile::~ToolboxResourceFile() {
    DropStringCache();
    if (owns_ && refNum_ != -1) {
        Update();
        TbxCloseResFile(refNum_);
    }
}

// Builds the name in a local buffer, then tries to open it. "report.doc" has 10 characters; the
// dot is found 4 from the end, the length drops to 6, and ".RSR" makes it "report.RSR".
bool ToolboxResourceFile::Open(const char* path, bool create) {
    int16_t previous = TbxCurResFile();
    char name[256];
    size_t length = std::strlen(path);
    if (length > 255) length = 255;
    std::memcpy(name, path, length);
    // A path separator ends the search, so a dot in a folder name is not taken for an extension:
    // in "a.b/c" the scan meets "c", then "/", and stops.
    for (size_t back = 1; back <= 4 && back <= length; ++back) {
        char c = name[length - back];
        if (c == '\\' || c == '/') break;
        if (c == '.') {
            length -= back;
            break;
        }
    }
    // 251 + 4 is 255, which leaves the last of the 256 bytes for the zero. A longer name gets no
    // suffix and is tried as it stands.
    if (length <= 251) {
        std::memcpy(name + length, ".RSR", 4);
        length += 4;
    }
    name[length] = 0;
    int16_t ref = TbxOpenResFile(name);
    // Creation is tried after a failed open, so a file that opens is not created again.
    if (ref == -1 && create) {
        TbxCreateResFile(name);
        ref = TbxOpenResFile(name);
    }
    if (ref != -1) {
        TbxSetResFileFlipProc(ref, FlipResourceData);
        refNum_ = ref;
        owns_ = 1;
    }
    // Opening a resource file makes it current, so the earlier one is put back whether or not the
    // open succeeded.
    TbxUseResFile(previous);
    return ref != -1;
}

// The cache and the pending changes belong to the old number, so both are dealt with before
// refNum_ changes. The new file is wrapped without ownership. Passing the number already held
// returns early and leaves owns_ as it was.
void ToolboxResourceFile::SetFileRef(int16_t referenceNumber) {
    if (referenceNumber == refNum_) return;
    DropStringCache();
    Update();
    if (owns_ && refNum_ != -1) TbxCloseResFile(refNum_);
    refNum_ = referenceNumber;
    owns_ = 0;
}

// The caller must already have made this file current, since the TbxGet1 calls look in the current
// file alone.
Handle ToolboxResourceFile::Get(ResType type, int16_t id) {
    return searchAll_ ? TbxGetResource(type, id) : TbxGet1Resource(type, id);
}

Handle ToolboxResourceFile::GetIndexed(ResType type, int16_t index) {
    return searchAll_ ? TbxGetIndResource(type, index) : TbxGet1IndResource(type, index);
}

int16_t ToolboxResourceFile::Count(ResType type) {
    return searchAll_ ? TbxCountResources(type) : TbxCount1Resources(type);
}

// Answers the id used, or -1 on failure. An id of -1 asks for a free one; with another id, a
// resource of that type and id in this file is replaced.
int16_t ToolboxResourceFile::AddResource(ResType type, int16_t id, StringObject* name,
                                         const void* data, int32_t size) {
    if (refNum_ == -1 || size < 0) return -1;
    if (type == kResTypeStrList) DropStringCache();
    CurrentFile use(refNum_);
    if (id == -1) {
        id = searchAll_ ? TbxUniqueID(type) : TbxUnique1ID(type);
        if (TbxResError() != noErr) return -1;
    } else {
        Handle existing = 0;
        {
            NoLoading off;
            existing = TbxGet1Resource(type, id);
        }
        if (existing) {
            // The handle is disposed after the removal has succeeded; until then the file still
            // refers to it.
            TbxRmveResource(existing);
            if (TbxResError() != noErr) return -1;
            TbxDisposeHandle(existing);
        }
    }
    Handle h = TbxNewHandle(size);
    if (!h) return -1;
    // With null data the block still gets its size, but nothing is copied into it.
    if (data && size > 0) TbxBlockMove(data, TbxDeref(h), size);
    uint8_t pascal[256];
    NameOf(name, pascal);
    TbxAddResource(h, type, id, pascal);
    // Once added, the block belongs to the resource file. It is disposed here only because the add
    // failed and nothing else holds it.
    if (TbxResError() != noErr) {
        TbxDisposeHandle(h);
        return -1;
    }
    return id;
}

// The cache is told first, while the handle is still valid; after a successful removal the
// caller's handle is gone.
bool ToolboxResourceFile::RemoveResource(Handle resource) {
    if (refNum_ == -1 || !resource) return false;
    ForgetStringCache(resource);
    CurrentFile use(refNum_);
    TbxRmveResource(resource);
    if (TbxResError() != noErr) return false;
    TbxDisposeHandle(resource);
    return true;
}

bool ToolboxResourceFile::RemoveResourceById(ResType type, int16_t id) {
    if (refNum_ == -1) return false;
    if (type == kResTypeStrList) DropStringCache();
    CurrentFile use(refNum_);
    Handle h = 0;
    {
        NoLoading off;
        h = Get(type, id);
    }
    if (!h) return false;
    TbxRmveResource(h);
    if (TbxResError() != noErr) return false;
    TbxDisposeHandle(h);
    return true;
}

Handle ToolboxResourceFile::GetNamedResource(ResType type, const uint8_t* name, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    return searchAll_ ? TbxGetNamedResource(type, name) : TbxGet1NamedResource(type, name);
}

// Pictures go through TbxGetPicture whatever searchAll_ says; other types follow it.
Handle ToolboxResourceFile::GetResource(ResType type, int16_t id, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    if (type == kResTypePict) return TbxGetPicture(id);
    return Get(type, id);
}

int16_t ToolboxResourceFile::GetResourceId(Handle resource) {
    if (!resource) return -1;
    int16_t id = -1;
    TbxGetResInfo(resource, &id, nullptr, nullptr);
    return TbxResError() == noErr ? id : -1;
}

// Indexes start at 1, as in the loops over Count below.
int16_t ToolboxResourceFile::GetIdByIndex(ResType type, int16_t index) {
    if (refNum_ == -1) return -1;
    CurrentFile use(refNum_);
    NoLoading off;
    Handle h = GetIndexed(type, index);
    if (!h) return -1;
    int16_t id = -1;
    TbxGetResInfo(h, &id, nullptr, nullptr);
    return id;
}

int16_t ToolboxResourceFile::GetIdByName(ResType type, const uint8_t* name) {
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    NoLoading off;
    Handle h = searchAll_ ? TbxGetNamedResource(type, name) : TbxGet1NamedResource(type, name);
    if (!h) return -1;
    int16_t id = -1;
    TbxGetResInfo(h, &id, nullptr, nullptr);
    return id;
}

// The array is new and passes to the caller. A closed file gives an empty array, not null.
LongArray* ToolboxResourceFile::GetTypes() {
    auto* types = new LongArray;
    if (refNum_ == -1) return types;
    CurrentFile use(refNum_);
    int16_t count = searchAll_ ? TbxCountTypes() : TbxCount1Types();
    for (int16_t i = 1; i <= count; ++i) {
        ResType type = 0;
        if (searchAll_)
            TbxGetIndType(&type, i);
        else
            TbxGet1IndType(&type, i);
        types->AppendLong(int32_t(type), false);
    }
    return types;
}

int16_t ToolboxResourceFile::UniqueId(ResType type) {
    if (refNum_ == -1) return -1;
    CurrentFile use(refNum_);
    return TbxUniqueID(type);
}

// A failed lookup still appends an empty name, so position i here matches position i of
// GetResourceIds, which appends -1 in that case.
ObjectArray* ToolboxResourceFile::GetResourceNames(ResType type) {
    auto* names = new ObjectArray;
    if (refNum_ == -1) return names;
    CurrentFile use(refNum_);
    NoLoading off;
    int16_t count = Count(type);
    for (int16_t i = 1; i <= count; ++i) {
        Handle h = GetIndexed(type, i);
        uint8_t pascal[256] = {0};
        if (h) TbxGetResInfo(h, nullptr, nullptr, pascal);
        auto* name = new UnicodeString255;
        name->SetFromPascal(pascal);
        names->AppendObject(name, false);
    }
    return names;
}

ShortArray* ToolboxResourceFile::GetResourceIds(ResType type) {
    auto* ids = new ShortArray;
    if (refNum_ == -1) return ids;
    CurrentFile use(refNum_);
    NoLoading off;
    int16_t count = Count(type);
    for (int16_t i = 1; i <= count; ++i) {
        int16_t id = -1;
        if (Handle h = GetIndexed(type, i)) TbxGetResInfo(h, &id, nullptr, nullptr);
        ids->AppendShort(id, false);
    }
    return ids;
}

void ToolboxResourceFile::ReleaseResourceById(ResType type, int16_t id) {
    if (refNum_ == -1) return;
    CurrentFile use(refNum_);
    Handle h = 0;
    {
        // With loading off, a resource not yet in memory is not read merely to be released.
        NoLoading off;
        h = Get(type, id);
    }
    if (h) ReleaseResource(h);
}

void ToolboxResourceFile::ReleaseResource(Handle resource) {
    if (!resource) return;
    ForgetStringCache(resource);
    // A changed resource stays loaded so its change is not lost.
    if (TbxGetResAttrs(resource) & resChanged) return;
    TbxReleaseResource(resource);
}

int32_t ToolboxResourceFile::Update() {
    if (refNum_ == -1) return 401;
    TbxUpdateResFile(refNum_);
    return TbxResError();
}

Handle ToolboxResourceFile::GetIndexedResource(ResType type, int16_t index, uint8_t* isRecord) {
    if (isRecord) *isRecord = 0;
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    return GetIndexed(type, index);
}

// Emptying the name first means that a closed file or an unknown id leaves an empty name, not the
// previous text.
void ToolboxResourceFile::GetResourceName(StringObject* name, ResType type, int16_t id) {
    name->SetEmpty(false);
    if (refNum_ == -1) return;
    CurrentFile use(refNum_);
    NoLoading off;
    Handle h = Get(type, id);
    if (!h) return;
    uint8_t pascal[256] = {0};
    TbxGetResInfo(h, nullptr, nullptr, pascal);
    SetName(name, pascal);
}

// No file is made current, because the handle itself identifies the resource.
void ToolboxResourceFile::GetResourceNameOf(StringObject* name, Handle resource) {
    name->SetEmpty(false);
    if (refNum_ == -1 || !resource) return;
    uint8_t pascal[256] = {0};
    TbxGetResInfo(resource, nullptr, nullptr, pascal);
    if (TbxResError() == noErr) SetName(name, pascal);
}

int16_t ToolboxResourceFile::CountResources(ResType type) {
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    NoLoading off;
    return Count(type);
}

void* ToolboxResourceFile::LockResource(Handle resource) {
    if (!resource) return nullptr;
    // A handle of size 0 with a home file may come from a lookup made with loading off, so its
    // data is loaded before the address is taken. Locking keeps the block from moving while the
    // pointer is in use, until UnlockResource.
    if (TbxGetHandleSize(resource) == 0 && TbxHomeResFile(resource) != -1)
        TbxLoadResource(resource);
    TbxLockHandle(resource);
    return TbxDeref(resource);
}

void ToolboxResourceFile::UnlockResource(Handle resource) {
    if (resource) TbxUnlockHandle(resource);
}

int32_t ToolboxResourceFile::GetResourceSize(Handle resource) {
    return resource ? TbxGetHandleSize(resource) : 0;
}

bool ToolboxResourceFile::SetResourceSize(Handle resource, int32_t size) {
    if (!resource || size < 0) return false;
    TbxSetHandleSize(resource, size);
    TbxChangedResource(resource);
    // Resizing can fail for lack of memory, so success is judged by asking the size again.
    return TbxGetHandleSize(resource) >= size;
}

// After detaching, the block no longer belongs to the resource file and is handed to the handle
// manager. The answer is 0 if the toolbox refuses.
Handle ToolboxResourceFile::DetachResource(Handle resource) {
    if (!resource) return 0;
    ForgetStringCache(resource);
    TbxDetachResource(resource);
    if (TbxResError() != noErr) return 0;
    return GetHandleManager()->FromToolboxHandle(resource, 1);
}

bool ToolboxResourceFile::WriteResource(Handle resource) {
    if (!resource) return false;
    // The resource manager writes only resources marked as changed, so the mark has to come before
    // the write.
    TbxChangedResource(resource);
    if (TbxResError() != noErr) return false;
    TbxWriteResource(resource);
    return TbxResError() == noErr;
}

int32_t ToolboxResourceFile::GetSizeOnDisk(ResType type, int16_t id) {
    if (refNum_ == -1) return 0;
    CurrentFile use(refNum_);
    NoLoading off;
    Handle h = Get(type, id);
    if (!h) return 0;
    int32_t size = TbxSizeResource(h);
    return size < 0 ? 0 : size;
}

bool ToolboxResourceFile::RemoveAllOfType(ResType type) {
    if (refNum_ == -1) return false;
    if (type == kResTypeStrList) DropStringCache();
    CurrentFile use(refNum_);
    NoLoading off;
    for (;;) {
        // Index 1 is asked for each time because a removal moves the rest down; counting upward
        // would skip every second resource. This looks in this file alone, whatever searchAll_
        // says. A failure part way leaves the earlier ones removed.
        Handle h = TbxGet1IndResource(type, 1);
        if (!h) return true;
        TbxRmveResource(h);
        if (TbxResError() != noErr) return false;
        TbxDisposeHandle(h);
    }
}

bool ToolboxResourceFile::SetResourceName(ResType type, int16_t id, StringObject* name) {
    if (refNum_ == -1) return false;
    CurrentFile use(refNum_);
    Handle h = TbxGetResource(type, id);
    if (!h) return false;
    uint8_t pascal[256];
    NameOf(name, pascal);
    TbxSetResInfo(h, id, pascal);
    return TbxResError() == noErr;
}

bool ToolboxResourceFile::HasResource(ResType type, int16_t id) {
    if (refNum_ == -1) return false;
    CurrentFile use(refNum_);
    NoLoading off;
    return Get(type, id) != 0;
}

// The earlier file goes on a stack, so pairs can nest and unwind in reverse order.
void ToolboxResourceFile::BeginUse() {
    if (refNum_ == -1) return;
    previous_.Push(TbxCurResFile());
    TbxUseResFile(refNum_);
}

void ToolboxResourceFile::EndUse() {
    // An empty stack is left alone, which matches a BeginUse that did nothing because the file was
    // closed.
    if (previous_.GetCount() > 0) TbxUseResFile(previous_.Pop());
}

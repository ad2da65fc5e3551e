/*
 * Shares a named block of bytes between processes through a Windows file mapping, with a named
 * mutex around the data accesses. Create and Open return an object even on failure, and the flag
 * they fill in tells the outcome. The creator writes size and mode into the header once; later
 * accesses read them from there to check bounds and write permission. Reads, writes and 32-bit
 * operations follow one path: lock, check the view and range, move the bytes, unlock. Creation and
 * destruction also maintain a registry list of names, which the functions at the end enumerate and
 * free.
 */
#include "framework/foundation/SharedMemorySegment.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/FoundationGlobals.h"
#include "platform/win32/Registry.h"
#include "platform/win32/SharedMemory.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\QZ\\SharedMemory 6.7";
// Buffers for a name are one byte longer for the terminator; the mutex name needs three more for
// "_mx".
constexpr int32_t kMaxNameLength = 252;
// Milliseconds, as WaitForSingleObject expects.
constexpr win32::DWORD kLockTimeout = 5000;

enum { kGet, kSet, kAdd };

// Failure is ignored: the segment works without its entry and is merely not listed.
void AddRegistryName(const char* name) {
    win32::HKEY key;
    if (win32::RegCreateKeyExA(win32::HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0,
                               win32::KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return;
    // The value's name carries the information; its data is just the terminator of an empty
    // string.
    static const win32::BYTE empty[1] = {0};
    win32::RegSetValueExA(key, name, 0, win32::REG_SZ, empty, 1);
    win32::RegCloseKey(key);
}

void RemoveRegistryName(const char* name) {
    win32::HKEY key;
    if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, kRegistryKey, 0, win32::KEY_ALL_ACCESS,
                             &key) != 0)
        return;
    win32::RegDeleteValueA(key, name);
    win32::RegCloseKey(key);
}

// Fixes the byte order whatever the host's: 300 is written as 44, 1, 0, 0. HeaderWord is the
// inverse.
void PutLittleEndian(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

} // namespace

SharedMemorySegment::SharedMemorySegment() = default;

// text must have room for kMaxNameLength + 1 bytes. The length is checked before the conversion,
// and name_ keeps the given name even when it is refused.
bool SharedMemorySegment::TakeName(StringObject* name, char* text) {
    name_.CopyFrom(name);
    if (name_.GetLength() == 0 || name_.GetLength() > kMaxNameLength) return false;
    name_.GetCString(text, kMaxNameLength + 1, kAnsiKind);
    return win32::IsValidObjectName(text);
}

bool SharedMemorySegment::MakeMutex(const char* name) {
    char mutexName[kMaxNameLength + 4];
    std::snprintf(mutexName, sizeof mutexName, "%s_mx", name);
    mutex_ = win32::CreateMutexA(nullptr, 0, mutexName);
    // CreateMutexA also succeeds for an existing mutex and reports that only through the last
    // error, which must therefore be read before another system call. The handle is then exchanged
    // for one from OpenMutexA, so creator and openers share the same mutex.
    if (mutex_ != nullptr && win32::GetLastError() == win32::ERROR_ALREADY_EXISTS) {
        win32::CloseHandle(mutex_);
        mutex_ = win32::OpenMutexA(win32::MUTEX_ALL_ACCESS, 0, mutexName);
    }
    return mutex_ != nullptr;
}

// The caller owns the returned object whether or not created is set. On an early return its unset
// handles stay null, which the destructor and the access methods check for.
SharedMemorySegment* SharedMemorySegment::Create(StringObject* name, int32_t size, int32_t mode,
                                                 bool* created) {
    auto* segment = new SharedMemorySegment;
    *created = false;
    char text[kMaxNameLength + 1];
    if (!segment->TakeName(name, text) || size < 0) return segment;

    // Adding 15 covers the 8 header bytes plus 7 for rounding up: a size of 10 gives 25, cut to
    // 24, the multiple of 8 that holds 18 bytes.
    auto mappingSize = win32::DWORD((uint32_t(size) + 15) & ~7u);
    segment->mapping_ = win32::CreateFileMappingA(win32::INVALID_HANDLE_VALUE, nullptr,
                                                  win32::PAGE_READWRITE, 0, mappingSize, text);
    if (segment->mapping_ != nullptr && win32::GetLastError() == win32::ERROR_ALREADY_EXISTS) {
        // Another instance owns that name: it is not taken over.
        win32::CloseHandle(segment->mapping_);
        // Reset so that the destructor does not close the same handle again.
        segment->mapping_ = nullptr;
    }
    if (segment->mapping_ == nullptr) return segment;
    segment->view_ = static_cast<uint8_t*>(
        win32::MapViewOfFile(segment->mapping_, win32::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (segment->view_ != nullptr) {
        // The header holds the requested size, not the rounded one, so accesses stop at the data
        // the creator asked for.
        PutLittleEndian(segment->view_, uint32_t(size));
        PutLittleEndian(segment->view_ + 4, uint32_t(mode));
        win32::FlushViewOfFile(segment->view_, 0);
    }
    if (segment->MakeMutex(text)) {
        // Set only once the mapping and mutex exist. An object that failed earlier is no owner, so
        // destroying it leaves the registry entry of the instance holding that name alone.
        segment->owner_ = 1;
        *created = true;
        AddRegistryName(text);
    }
    return segment;
}

SharedMemorySegment* SharedMemorySegment::CreateFromHandle(StringObject* name, Handle handle,
                                                           int32_t mode, bool* created) {
    *created = false;
    if (handle == 0) return new SharedMemorySegment;
    HandleManager* manager = GetHandleManager();
    int32_t size = manager->GetHandleSize(handle);
    SharedMemorySegment* segment = Create(name, size, mode, created);
    // The handle is locked and copied only into a segment that was really made; an existing one of
    // that name is not touched.
    if (*created) {
        segment->Write(manager->LockHandle(handle), size, 0);
        manager->UnlockHandle(handle);
    }
    return segment;
}

SharedMemorySegment* SharedMemorySegment::Open(StringObject* name, bool* opened) {
    auto* segment = new SharedMemorySegment;
    *opened = false;
    char text[kMaxNameLength + 1];
    if (!segment->TakeName(name, text)) return segment;
    segment->mapping_ = win32::OpenFileMappingA(win32::FILE_MAP_ALL_ACCESS, 0, text);
    if (segment->mapping_ == nullptr) {
        // Fetched at once, since a later system call could replace the error code.
        win32::DWORD error = win32::GetLastError();
        // The segment is gone: its entry in the list is stale.
        if (error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND)
            RemoveRegistryName(text);
        return segment;
    }
    if (!segment->MakeMutex(text)) return segment;
    segment->view_ = static_cast<uint8_t*>(
        win32::MapViewOfFile(segment->mapping_, win32::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    // The mode can be read only through a view, so the segment is mapped first and then, in mode
    // 1, mapped again read-only. A direct store through GetDataAddress would then fault instead of
    // changing the owner's data.
    if (segment->view_ != nullptr && segment->HeaderWord(4) == 1) {
        win32::UnmapViewOfFile(segment->view_);
        segment->view_ = static_cast<uint8_t*>(
            win32::MapViewOfFile(segment->mapping_, win32::FILE_MAP_READ, 0, 0, 0));
    }
    *opened = true;
    return segment;
}

SharedMemorySegment::~SharedMemorySegment() {
    if (view_ != nullptr) win32::UnmapViewOfFile(view_);
    if (mapping_ != nullptr) win32::CloseHandle(mapping_);
    if (mutex_ != nullptr) win32::CloseHandle(mutex_);
    // Only the creator removes the name. Other instances may still hold the mapping open, and
    // Windows keeps it until their last handle and view are gone.
    if (owner_) {
        char text[kMaxNameLength + 1];
        name_.GetCString(text, sizeof text, kAnsiKind);
        RemoveRegistryName(text);
    }
}

// Needs a mapped view; callers check view_ first. Each byte is widened to unsigned before
// shifting, so a high top byte does not run into a sign bit.
uint32_t SharedMemorySegment::HeaderWord(int32_t offset) const {
    const uint8_t* at = view_ + offset;
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool SharedMemorySegment::Lock() {
    if (mutex_ == nullptr) return false;
    win32::DWORD result = win32::WaitForSingleObject(mutex_, kLockTimeout);
    // An abandoned wait also grants ownership of the mutex, so it counts as success and must be
    // followed by Unlock.
    return result == win32::WAIT_OBJECT_0 || result == win32::WAIT_ABANDONED;
}

// Call it only after Lock has answered true, and on the same thread, because Windows lets only the
// owning thread release a mutex.
void SharedMemorySegment::Unlock() { win32::ReleaseMutex(mutex_); }

// The owner test comes first, so the mode word binds only the instances that opened the segment.
bool SharedMemorySegment::IsWritable() const { return owner_ != 0 || HeaderWord(4) == 0; }

int32_t SharedMemorySegment::Write(const void* address, int32_t count, int32_t offset) {
    if (!Lock()) return 0;
    int32_t written = 0;
    if (view_ != nullptr) {
        auto n = int32_t(HeaderWord(0));
        // An offset outside the data moves nothing (a count cut to n - offset
        // would be negative past the end).
        if (offset >= 0 && offset < n && count > 0 && IsWritable()) {
            // With 10 data bytes, offset 6 and count 8, only 10 - 6 = 4 bytes are moved.
            written = count > n - offset ? n - offset : count;
            MoveBytes(address, view_ + 8 + offset, written);
            win32::FlushViewOfFile(view_ + 8 + offset, win32::SIZE_T(written));
        }
    }
    Unlock();
    return written;
}

int32_t SharedMemorySegment::Read(void* address, int32_t count, int32_t offset) {
    if (!Lock()) return 0;
    int32_t read = 0;
    if (view_ != nullptr) {
        auto n = int32_t(HeaderWord(0));
        if (offset >= 0 && offset < n && count > 0) {
            read = count > n - offset ? n - offset : count;
            MoveBytes(view_ + 8 + offset, address, read);
        }
    }
    Unlock();
    return read;
}

// Reading and updating happen under one lock, so concurrent AddLong calls do not lose increments.
// When writing is not permitted, the old value is still returned and nothing changes.
int32_t SharedMemorySegment::LongAccess(int32_t offset, int32_t value, int operation) {
    if (!Lock()) return 0;
    int32_t old = 0;
    // Rounds up in 64 bits so that an offset near the 32-bit limit cannot overflow: 5 becomes 8.
    // All four bytes must fit, so with 10 data bytes position 4 is accepted and 8 is not.
    int64_t at = (int64_t(offset) + 3) & ~int64_t(3);
    if (view_ != nullptr && at >= 0 && at + 4 <= int64_t(HeaderWord(0))) {
        uint8_t* address = view_ + 8 + at;
        std::memcpy(&old, address, 4);
        if (operation != kGet && IsWritable()) {
            // Adds as unsigned, so a sum past the 32-bit range wraps around instead of being
            // undefined signed overflow.
            int32_t updated = operation == kSet ? value : int32_t(uint32_t(old) + uint32_t(value));
            std::memcpy(address, &updated, 4);
            win32::FlushViewOfFile(view_, 0);
        }
    }
    Unlock();
    return old;
}

int32_t SharedMemorySegment::GetLong(int32_t offset) { return LongAccess(offset, 0, kGet); }
int32_t SharedMemorySegment::SetLong(int32_t value, int32_t offset) {
    return LongAccess(offset, value, kSet);
}
int32_t SharedMemorySegment::AddLong(int32_t value, int32_t offset) {
    return LongAccess(offset, value, kAdd);
}

// Reads the header without the mutex; the data methods write from offset 8 on, so the two words
// keep what Create put there.
int32_t SharedMemorySegment::GetSize(int32_t* mode) {
    if (mode != nullptr) *mode = 0;
    if (view_ == nullptr || mutex_ == nullptr) return 0;
    if (mode != nullptr) *mode = int32_t(HeaderWord(4));
    return int32_t(HeaderWord(0));
}

void SharedMemorySegment::Flush() {
    if (view_ != nullptr) win32::FlushViewOfFile(view_, 0);
}

// --- The list of segments ---

// The array is preceded by its count, in a slot of its own.
AnsiHandleString** ListSharedMemorySegments(int32_t* count) {
    *count = 0;
    win32::HKEY key;
    if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, kRegistryKey, 0, win32::KEY_READ, &key) != 0)
        return nullptr;
    int32_t n = 0;
    char name[257];
    // The first pass only counts, so that the array can be allocated in one piece; n ends as the
    // number of entries read.
    for (;; ++n) {
        win32::DWORD nameSize = sizeof name;
        if (win32::RegEnumValueA(key, win32::DWORD(n), name, &nameSize, nullptr, nullptr, nullptr,
                                 nullptr) != 0)
            break;
    }
    AnsiHandleString** names = nullptr;
    if (n > 0) {
        auto* block = new (std::nothrow) AnsiHandleString*[size_t(n) + 1];
        if (block != nullptr) {
            block[0] = reinterpret_cast<AnsiHandleString*>(intptr_t(n));
            names = block + 1;
            for (int32_t i = 0; i < n; ++i) {
                // RegEnumValueA overwrites the size with the length of the name found, so it is
                // set anew for each call.
                win32::DWORD nameSize = sizeof name;
                names[i] = new AnsiHandleString;
                // If an entry has vanished since the count, its string stays as constructed, and
                // the array still has n elements to delete.
                if (win32::RegEnumValueA(key, win32::DWORD(i), name, &nameSize, nullptr, nullptr,
                                         nullptr, nullptr) == 0)
                    names[i]->SetFromAnsiText(name);
            }
            *count = n;
        }
    }
    win32::RegCloseKey(key);
    return names;
}

// Accepts only an array from ListSharedMemorySegments, or null. It finds the count in the slot
// before the first name, and the allocation starts there too, so names - 1 is what must be freed.
void DestroySegmentNameArray(AnsiHandleString** names) {
    if (names == nullptr) return;
    auto n = int32_t(reinterpret_cast<intptr_t>(names[-1]));
    for (int32_t i = 0; i < n; ++i) delete names[i];
    delete[] (names - 1);
}

// Shared memory segments: a named block of data that engine instances of one
// user exchange. One instance creates (owns) a segment; others open it by
// name, read it and, when the owner allows, write it.
//
// A segment is a named memory mapping guarded by a named mutex (the segment
// name followed by "_mx"); every data access holds the mutex, waiting at
// most 5 seconds for it, and does nothing (answering 0) when it cannot be
// had. A holder that ended without releasing it leaves the mutex to the next
// waiter.
//
// The mapping holds a header of two little-endian 32-bit words, then the
// data:
//   offset 0  data size n
//   offset 4  mode: 0 every instance may write; 1 only the owner writes
//   offset 8  the n bytes of data
// and is made n + 8 bytes long rounded up to a multiple of 8.
//
// Names: at most 252 characters of letters, digits, "_", "-" and "."; any
// other name neither creates nor opens. The objects are owner-only and live
// under the engine's own namespace. The names of existing segments are
// listed as values of the key "SOFTWARE\QZ\SharedMemory 6.7" of the user's
// registry: the owner adds its name on creation and removes it on closing.
#pragma once

#include "framework/foundation/StringObject.h"
#include "platform/win32/Types.h"

// The segment keeps its name in a string of its own (GetName): as a string
// itself, its GetLong and SetLong would collide with the value operations.
class SharedMemorySegment : public RootObject {
public:
    // Makes a new segment of size bytes (created: false when the name is in
    // use or invalid, or the system objects cannot be made).
    static SharedMemorySegment* Create(StringObject* name, int32_t size, int32_t mode,
                                       bool* created);
    // The same, holding the whole data of the handle; nothing is made
    // without a handle.
    static SharedMemorySegment* CreateFromHandle(StringObject* name, Handle handle, int32_t mode,
                                                 bool* created);
    // Opens an existing segment; a name whose segment is gone loses its
    // registry entry.
    static SharedMemorySegment* Open(StringObject* name, bool* opened);

    ~SharedMemorySegment() override;

    // Each answers the bytes moved: 0 for an offset outside the data, and
    // the count cut to the end of the data otherwise.
    int32_t Write(const void* address, int32_t count, int32_t offset);
    int32_t Read(void* address, int32_t count, int32_t offset);
    // A 32-bit value at the offset raised to a multiple of 4; each answers
    // the value that was there (0, and nothing changes, outside the data).
    int32_t GetLong(int32_t offset);
    int32_t SetLong(int32_t value, int32_t offset);
    int32_t AddLong(int32_t value, int32_t offset);
    // The data size, and the mode through mode when given; 0 and 0 when
    // the segment is not mapped.
    int32_t GetSize(int32_t* mode);
    uint8_t* GetDataAddress() { return view_ ? view_ + 8 : nullptr; }
    void Flush();
    bool IsOwner() const { return owner_ != 0; }
    AnsiHandleString* GetName() { return &name_; }

private:
    SharedMemorySegment();
    // The name as a system object name; false when it is not acceptable.
    bool TakeName(StringObject* name, char* text);
    bool MakeMutex(const char* name);
    bool Lock();
    void Unlock();
    bool IsWritable() const;
    uint32_t HeaderWord(int32_t offset) const;
    int32_t LongAccess(int32_t offset, int32_t value, int operation);

    AnsiHandleString name_;
    int32_t owner_ = 0;
    win32::HANDLE mapping_ = nullptr;
    win32::HANDLE mutex_ = nullptr;
    uint8_t* view_ = nullptr;
};

// The names of the segments listed in the registry: a new array of count
// new strings, destroyed with DestroySegmentNameArray; null and 0 when there
// is none.
AnsiHandleString** ListSharedMemorySegments(int32_t* count);
void DestroySegmentNameArray(AnsiHandleString** names);

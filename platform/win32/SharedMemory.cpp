/*
 * Builds the Win32 mapping and mutex calls on shared memory objects that begin with a header page.
 * Creating goes through CreateOrOpen, which tries CreateNew and falls back to OpenExisting; the
 * open calls use OpenExisting directly. Either way the result is a SharedObject that Enter turns
 * into a handle, and later calls get back to it through ObjectOf. The creator's lifetime lock
 * links the processes: CreatorAlive probes it to tell a live object from one left behind. Views
 * are recorded apart from handles, by address, because they are released and flushed by address
 * alone.
 */
#include "platform/win32/SharedMemory.h"

#include "platform/screen/TickClock.h"
#include "platform/win32/Handles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>

namespace win32 {

namespace {

// Every shared object starts with one page of our own: a magic word, a ready
// flag set once the creator has initialised the object, and the lifetime lock,
// a robust mutex the creator holds for as long as its handle is open (so that
// the end of the creator, even by a crash, is seen by the next opener). A
// mapping's bytes follow the page; a mutex object holds its mutex in the page.
constexpr size_t kHeaderBytes = 4096;
constexpr uint32_t kMagic = 0x515A4F42; // "QZOB"
// Also a multiple of 4096, so the header page plus a view's offset stays on a page boundary, as
// mmap requires.
constexpr size_t kViewGranularity = 65536;

// This layout is read by each process that opens the object, so running instances must agree on
// it.
struct SharedHeader {
    uint32_t magic;
    std::atomic<uint32_t> ready;
    uint64_t dataBytes;
    pthread_mutex_t lifetime;
    pthread_mutex_t mutex; // mutex objects only
};
// Mapping data starts at kHeaderBytes, so a larger header would overlap it.
static_assert(sizeof(SharedHeader) <= kHeaderBytes);

// Selects the letter in the system name, which lets a mapping and a mutex share one caller's name.
enum class Space { Mapping, Mutex };

// An open mapping or mutex: its descriptor, its header mapped in, and, for
// the creator, the name to remove when the handle closes.
struct SharedObject : KernelObject {
    explicit SharedObject(KernelObjectKind k) : KernelObject(k) {}
    // The name goes first, while the lifetime lock is still held: were the lock let go earlier,
    // others would find the name taken but its creator gone. The lock lies in the header page, so
    // it must be released before the page is unmapped.
    ~SharedObject() override {
        if (creator && !systemName.empty()) shm_unlink(systemName.c_str());
        if (header && creator) pthread_mutex_unlock(&header->lifetime);
        if (header) munmap(header, kHeaderBytes);
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    SharedHeader* header = nullptr;
    bool creator = false;
    // Set by the caller that opens the handle and checked in MapViewOfFile; it belongs to this
    // handle, not to the shared object.
    bool readOnly = false;
    // Empty for an unnamed object, which has no name to remove.
    std::string systemName;
};

// The views mapped by this process: address -> length.
struct SharedMemoryState {
    // Keyed by the address mmap returned. The ordering matters: FlushViewOfFile searches for the
    // view around an address.
    std::map<uintptr_t, size_t> views;
};

SharedMemoryState& State() {
    static SharedMemoryState state;
    return state;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// Each process must compute the same hash for the same name, or openers would look for a different
// object.
uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// "/qzengine.<uid>.<m|x>.<name>", a long name cut and completed by its hash so
// that it fits the system's name limit.
std::string SystemName(Space space, const char* name) {
    std::string prefix =
        "/qzengine." + std::to_string(geteuid()) + (space == Space::Mapping ? ".m." : ".x.");
    std::string full = prefix + name;
    // With user id 1000 the prefix takes 17 characters, so names up to 238 stay whole. A longer
    // one becomes 17 + 200 + 1 + 16 = 234 characters. The hash covers the whole name, so names
    // that share their first 200 characters still differ, and "~" is not valid in a caller's name,
    // so a cut name cannot equal a whole one.
    if (full.size() <= 255) return full;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    return prefix + std::string(name).substr(0, 200) + "~" + hash;
}

bool InitMutex(pthread_mutex_t* m, int type) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Robust: when a holder ends without unlocking, the next locker gets EOWNERDEAD instead of
    // waiting forever.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, type);
    bool ok = pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Whether the object's creator still holds it. An object whose creator ended
// loses its name here.
bool CreatorAlive(SharedHeader* h, const std::string& systemName) {
    // Fresh shared memory reads as zero, so ready stays 0 until the creator has filled in the
    // rest. The acquire load pairs with the release store in CreateNew and makes the magic word
    // and the locks visible here.
    for (int spin = 0; h->ready.load(std::memory_order_acquire) == 0; ++spin) {
        if (spin > 100000) return true; // being made right now
        sched_yield();
    }
    if (h->magic != kMagic) return false;
    int r = pthread_mutex_trylock(&h->lifetime);
    if (r == EBUSY || r == EDEADLK) return true; // held elsewhere, or by this process
    // EOWNERDEAD also hands over the lock. Unlocking it without this call would leave the mutex
    // permanently unusable.
    if (r == EOWNERDEAD) pthread_mutex_consistent(&h->lifetime);
    if (r == 0 || r == EOWNERDEAD) {
        pthread_mutex_unlock(&h->lifetime);
        // A lock obtained with 0 was let go by a closing handle, which removes the name itself;
        // after a crash nobody else does.
        if (r == EOWNERDEAD) shm_unlink(systemName.c_str());
    }
    return false;
}

// Mapped writable even for read-only use, because taking a lock writes to the page.
SharedHeader* MapHeader(int fd) {
    void* p = mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<SharedHeader*>(p);
}

// Opens an existing object by name; null with 2 when it is missing or its
// creator has gone.
SharedObject* OpenExisting(KernelObjectKind kind, const std::string& systemName) {
    int fd = shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return nullptr;
    }
    struct stat st;
    // The size is checked before mapping: an object created but not yet sized is shorter than the
    // header, and touching a page past its end would fault.
    SharedHeader* h =
        fstat(fd, &st) == 0 && size_t(st.st_size) >= kHeaderBytes ? MapHeader(fd) : nullptr;
    if (!h || !CreatorAlive(h, systemName)) {
        if (h) munmap(h, kHeaderBytes);
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // creator stays false, so closing this handle leaves the name and the lifetime lock alone.
    auto* object = new SharedObject(kind);
    object->fd = fd;
    object->header = h;
    object->systemName = systemName;
    return object;
}

// Makes a new object of dataBytes after the header. Answers null with errno
// EEXIST when the name is taken.
SharedObject* CreateNew(KernelObjectKind kind, const std::string& systemName, uint64_t dataBytes) {
    // O_EXCL lets just one process win a name; the others get EEXIST. An unnamed object is a
    // memfd, which no name can reach.
    int fd = systemName.empty()
                 ? memfd_create("qzengine", MFD_CLOEXEC)
                 : shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // Sets the mode whatever the process's umask took away at creation.
    fchmod(fd, 0600);
    SharedHeader* h = nullptr;
    // Growing the object fills it with zeros, which gives both the cleared data and a ready flag
    // of 0.
    if (ftruncate(fd, off_t(kHeaderBytes + dataBytes)) != 0 || !(h = MapHeader(fd)) ||
        !InitMutex(&h->lifetime, PTHREAD_MUTEX_ERRORCHECK) ||
        (kind == KernelObjectKind::Mutex && !InitMutex(&h->mutex, PTHREAD_MUTEX_RECURSIVE))) {
        // The pthread calls return their error and need not set errno, so a failure there can
        // leave it at 0; ENOMEM then stands in.
        int error = errno ? errno : ENOMEM;
        if (h) munmap(h, kHeaderBytes);
        if (!systemName.empty()) shm_unlink(systemName.c_str());
        close(fd);
        // EEXIST is kept for a taken name, since CreateOrOpen answers it by opening the existing
        // object.
        errno = error == EEXIST ? ENOMEM : error;
        return nullptr;
    }
    h->magic = kMagic;
    h->dataBytes = dataBytes;
    // The lock must be held before ready is published, or an opener could take it and judge the
    // creator gone.
    pthread_mutex_lock(&h->lifetime);
    h->ready.store(1, std::memory_order_release);
    auto* object = new SharedObject(kind);
    object->fd = fd;
    object->header = h;
    object->creator = true;
    object->systemName = systemName;
    return object;
}

// Create-or-open, shared by mappings and mutexes. *isNew tells which.
SharedObject* CreateOrOpen(KernelObjectKind kind, Space space, LPCSTR name, uint64_t dataBytes,
                           bool* isNew) {
    *isNew = false;
    // Null asks for an unnamed object, but an empty string is an invalid name.
    if (name && !IsValidObjectName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string systemName = name ? SystemName(space, name) : std::string();
    // Between a failed create and a failed open the name may be freed or taken again, hence
    // several rounds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Cleared so that CreateNew can tell a real errno from a stale one.
        errno = 0;
        if (SharedObject* made = CreateNew(kind, systemName, dataBytes)) {
            *isNew = true;
            return made;
        }
        if (errno != EEXIST) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
        // An existing object keeps its own size; dataBytes is ignored here.
        if (SharedObject* existing = OpenExisting(kind, systemName)) return existing;
        // The old object's creator had gone: its name is free again.
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

SharedObject* ObjectOf(HANDLE handle, KernelObjectKind kind) {
    return static_cast<SharedObject*>(LookupKernelHandle(handle, kind));
}

// The error is set last so that it tells new from existing. The open calls pass true to report
// success with 0.
HANDLE Enter(SharedObject* object, bool isNew) {
    HANDLE h = NewKernelHandle(object);
    if (h) SetLastError(isNew ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

} // namespace

bool IsValidObjectName(LPCSTR name) {
    if (!name) return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > 255) return false;
    // No slash is accepted, so a name cannot leave the engine's prefix.
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name) {
    // High 1 and low 0 make 4294967296 bytes.
    uint64_t bytes = (uint64_t(sizeHigh) << 32) | sizeLow;
    if (file != INVALID_HANDLE_VALUE || bytes == 0 ||
        (protect != PAGE_READWRITE && protect != PAGE_READONLY))
        return Fail(ERROR_INVALID_PARAMETER);
    bool isNew = false;
    SharedObject* object =
        CreateOrOpen(KernelObjectKind::Mapping, Space::Mapping, name, bytes, &isNew);
    if (!object) return nullptr;
    object->readOnly = protect == PAGE_READONLY;
    return Enter(object, isNew);
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
    if (!IsValidObjectName(name)) return Fail(ERROR_INVALID_NAME);
    SharedObject* object =
        OpenExisting(KernelObjectKind::Mapping, SystemName(Space::Mapping, name));
    if (!object) return nullptr;
    // FILE_MAP_ALL_ACCESS contains the write bit, so it opens for writing; FILE_MAP_READ alone
    // does not.
    object->readOnly = !(access & FILE_MAP_WRITE);
    return Enter(object, true);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
    SharedObject* object = ObjectOf(mapping, KernelObjectKind::Mapping);
    if (!object) return nullptr;
    uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
    uint64_t size = object->header->dataBytes;
    bool write = (access & FILE_MAP_WRITE) != 0;
    if ((write && object->readOnly)) return Fail(ERROR_ACCESS_DENIED);
    // The offset is tested first so that size - offset cannot wrap. With 100000 bytes and offset
    // 65536, 34464 remain: asking for 0 maps those, asking for 40000 fails.
    if (offset % kViewGranularity != 0 || offset >= size || (bytes && bytes > size - offset))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t length = bytes ? bytes : size_t(size - offset);
    // The header page is skipped: offset 65536 becomes 69632 in the object. The view outlives the
    // handle, as closing a descriptor does not unmap it.
    void* p = mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                   object->fd, off_t(kHeaderBytes + offset));
    if (p == MAP_FAILED) return Fail(ErrorFromErrno(errno));
    State().views[reinterpret_cast<uintptr_t>(p)] = length;
    return p;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    auto& views = State().views;
    auto it = views.find(reinterpret_cast<uintptr_t>(address));
    if (it == views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    munmap(reinterpret_cast<void*>(it->first), it->second);
    views.erase(it);
    return 1;
}

BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes) {
    auto& views = State().views;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    // upper_bound finds the first view starting after the address, so only the one before it can
    // contain the address. For a view at 0x10000 of 0x5000 bytes, 0x12000 with 0x3000 bytes just
    // fits.
    auto it = views.upper_bound(a);
    if (it == views.begin() || a >= std::prev(it)->first + std::prev(it)->second ||
        (bytes && a + bytes > std::prev(it)->first + std::prev(it)->second)) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    return 1;
}

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name) {
    bool isNew = false;
    SharedObject* object = CreateOrOpen(KernelObjectKind::Mutex, Space::Mutex, name, 0, &isNew);
    if (!object) return nullptr;
    // An existing mutex is not taken even when initialOwner is set; the caller sees
    // ERROR_ALREADY_EXISTS and has to wait for it.
    if (isNew && initialOwner) pthread_mutex_lock(&object->header->mutex);
    return Enter(object, isNew);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!IsValidObjectName(name)) return Fail(ERROR_INVALID_NAME);
    SharedObject* object = OpenExisting(KernelObjectKind::Mutex, SystemName(Space::Mutex, name));
    return object ? Enter(object, true) : nullptr;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    SharedObject* object = ObjectOf(handle, KernelObjectKind::Mutex);
    if (!object) return WAIT_FAILED;
    pthread_mutex_t* m = &object->header->mutex;
    // A free mutex is taken without consulting any clock; a held one with a zero time-out stays
    // EBUSY and becomes WAIT_TIMEOUT.
    int r = pthread_mutex_trylock(m);
    if (r == EBUSY && milliseconds != 0) {
        if (ClockIsManual() && milliseconds != INFINITE) {
            ClockAdvanceMilliseconds(milliseconds);
        } else if (milliseconds == INFINITE) {
            r = pthread_mutex_lock(m);
        } else {
            timespec deadline;
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += milliseconds / 1000;
            deadline.tv_nsec += long(milliseconds % 1000) * 1000000;
            // The nanoseconds must stay below one second. From 10 s 700000000 ns, 1500 ms gives 11
            // s 1200000000 ns, carried to 12 s 200000000 ns.
            if (deadline.tv_nsec >= 1000000000) {
                deadline.tv_nsec -= 1000000000;
                ++deadline.tv_sec;
            }
            r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
        }
    }
    switch (r) {
    case 0:
        return WAIT_OBJECT_0;
    case EOWNERDEAD:
        // The caller now holds the mutex; without this step its next unlock would make the mutex
        // unusable for everyone.
        pthread_mutex_consistent(m);
        return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
        return WAIT_TIMEOUT;
    default:
        SetLastError(ErrorFromErrno(r));
        return WAIT_FAILED;
    }
}

BOOL ReleaseMutex(HANDLE handle) {
    SharedObject* object = ObjectOf(handle, KernelObjectKind::Mutex);
    if (!object) return 0;
    // The unlock fails for a thread that does not hold the mutex. A holder that took it several
    // times must release it as often.
    if (pthread_mutex_unlock(&object->header->mutex) != 0) {
        SetLastError(ERROR_NOT_OWNER);
        return 0;
    }
    return 1;
}

} // namespace win32

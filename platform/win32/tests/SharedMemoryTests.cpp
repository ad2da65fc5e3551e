/*
 * Exercises named file mappings and named mutexes, first inside one process and then between a
 * parent and a forked child. Objects meant to exist take their names from Name, and the child
 * finds them again by that same string. Mapping tests learn how the child fared from its exit
 * code, while the mutex test uses pipes to fix who holds the lock at which moment. The error code
 * is read straight after the call it belongs to, because a later call may replace it.
 */
#include "platform/screen/TickClock.h"
#include "platform/win32/Handles.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/tests/ChildProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace win32;

namespace {

// Names unique to this test process, so parallel runs never meet.
std::string Name(const char* base) {
    // Has to run before a fork: the child has another process id and would build another name, so
    // the tests compute the string in the parent and let the child use it.
    return std::string(base) + "-" + std::to_string(getpid());
}

TEST(SharedMemory, NamesOutsideTheSafeSetAreRefused) {
    // Covers the empty name, both kinds of slash, a space, punctuation and a byte outside ASCII. A
    // slash matters because the name becomes part of a file name under /dev/shm.
    for (const char* bad : {"", "a/b", "x y", "..\\x", "semi;colon", "caf\xE9"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, bad),
                  nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(CreateMutexA(nullptr, 0, bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, 0, bad), nullptr);
    }
    EXPECT_TRUE(IsValidObjectName("Segment_1.data-2"));
    // The letters are acceptable in themselves, so the length of 256 is what gets this name
    // refused.
    EXPECT_FALSE(IsValidObjectName(std::string(256, 'a').c_str()));
}

TEST(SharedMemory, MappingsAreOwnerOnlySharedAndLiveWithTheirCreator) {
    std::string name = Name("seg");
    // The baseline for the last check: each handle and view made below has to be given back for
    // the count to match.
    int before = CountKernelHandles();
    HANDLE made =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    ASSERT_NE(made, nullptr);
    // Creating returns a handle for a new name and for an existing one alike, so the error code is
    // what tells the two apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    struct stat st;
    // The user id is part of the system name. User 1000 in process 42 gets
    // /dev/shm/qzengine.1000.m.seg-42.
    std::string system = "/dev/shm/qzengine." + std::to_string(geteuid()) + ".m." + name;
    ASSERT_EQ(stat(system.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HANDLE again =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A length of 0 maps the whole object, here 16 bytes.
    auto* a = static_cast<uint8_t*>(MapViewOfFile(made, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* b = static_cast<uint8_t*>(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a[15], 0);
    // Six bytes, so the terminator is copied too and the other view can be read as a string.
    std::memcpy(a, "hello", 6);
    EXPECT_STREQ(reinterpret_cast<char*>(b), "hello");
    EXPECT_TRUE(FlushViewOfFile(a + 2, 4));
    // 2 + 4000 runs past the 16 bytes of the mapping, though it would still fit in a 4096-byte
    // page: the limit is the mapping's size, not the page's.
    EXPECT_FALSE(FlushViewOfFile(a + 2, 4000));
    EXPECT_EQ(MapViewOfFile(made, FILE_MAP_READ, 0, 0, 17), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(UnmapViewOfFile(b));
    EXPECT_FALSE(UnmapViewOfFile(b));
    // The second handle goes first, so that the next close is the creator's.
    CloseHandle(again);
    // Closing the creating handle removes the name; the open view still works.
    CloseHandle(made);
    EXPECT_STREQ(reinterpret_cast<char*>(a), "hello");
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, 0, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    UnmapViewOfFile(a);
    EXPECT_EQ(CountKernelHandles(), before);
}

TEST(SharedMemory, ReadOnlyMappingRefusesWritableViews) {
    std::string name = Name("ro");
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 8, name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

TEST(SharedMemory, TwoProcessesExchangeDataThroughOneMapping) {
    std::string name = Name("exchange");
    HANDLE h =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str());
    ASSERT_NE(h, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "ping");
    int status = InChild([&] {
        HANDLE other = OpenFileMappingA(FILE_MAP_ALL_ACCESS, 0, name.c_str());
        // Different exit codes show which step failed in the child.
        if (!other) return 1;
        auto* v = static_cast<char*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!v || std::strcmp(v, "ping") != 0) return 2;
        // The answer goes into the second half of the 64 bytes and leaves "ping" at the start
        // intact.
        std::strcpy(v + 32, "pong");
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(view + 32, "pong");
    UnmapViewOfFile(view);
    CloseHandle(h);
}

TEST(SharedMemory, AMappingWhoseCreatorEndedIsGone) {
    std::string name = Name("orphan");
    EXPECT_EQ(InChild([&] {
                  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8,
                                            name.c_str())
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, 0, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The name is free again: success rather than ERROR_ALREADY_EXISTS shows that this is a new
    // mapping.
    HANDLE h =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
}

TEST(SharedMemory, MutexOfAHolderThatEndedIsTakenAsAbandoned) {
    std::string name = Name("lock");
    HANDLE mutex = CreateMutexA(nullptr, 0, name.c_str());
    ASSERT_NE(mutex, nullptr);
    // One pipe reports that the child holds the mutex; the other keeps the child alive until the
    // parent has tried to take it.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        HANDLE m = OpenMutexA(MUTEX_ALL_ACCESS, 0, name.c_str());
        char c = m && WaitForSingleObject(m, 5000) == WAIT_OBJECT_0 ? 'y' : 'n';
        // Blocks in the read while holding the mutex, until the parent writes its byte.
        if (write(fromChild[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(3);
        _exit(0); // ends holding the mutex
    }
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // Held by a live process: the manual clock makes the wait time out at once.
    ClockUseManual(0);
    uint64_t before = ClockMilliseconds();
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_TIMEOUT);
    EXPECT_EQ(ClockMilliseconds() - before, 5000u);
    ClockUseReal();
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    // The child must have ended before the next wait, or that wait would find the mutex still
    // held.
    waitpid(pid, &status, 0);
    // An abandoned mutex is still handed to the waiter. With the recursive wait below it is held
    // twice, hence the two releases.
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursive for its holder
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // sound again
    EXPECT_TRUE(ReleaseMutex(mutex));
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
    HANDLE second = CreateMutexA(nullptr, 0, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(second);
    CloseHandle(mutex);
    EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, 0, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
}

} // namespace

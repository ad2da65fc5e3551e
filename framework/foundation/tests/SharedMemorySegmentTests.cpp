// Shared memory segments between engine instances (other instances are
// forked children).
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/SharedMemorySegment.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Registry.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/tests/ChildProcess.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Gives each test its own configuration folder through QZ_CONFIG_DIR and a segment name built from
// the process id, so runs side by side do not meet in the same registry entries or segments.
// TearDown puts the variable back, or unsets it if it was not there, and returns to the real clock
// for tests that switched to the manual one.
class Segments : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("QZ_CONFIG_DIR");
        hadOld_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("QZ_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        name_.SetFromAnsiText(("segment-" + std::to_string(getpid())).c_str());
    }
    void TearDown() override {
        if (hadOld_) setenv("QZ_CONFIG_DIR", saved_.c_str(), 1);
        else unsetenv("QZ_CONFIG_DIR");
        win32::ResetRegistry();
        ClockUseReal();
    }
    std::unique_ptr<SharedMemorySegment> Create(int32_t size, int32_t mode, bool expected = true) {
        // Starts as the opposite of the expected answer, so a Create that left the flag untouched
        // would fail the check. The segment object comes back even when creation fails, and the
        // tests go on to use it.
        bool created = !expected;
        std::unique_ptr<SharedMemorySegment> s(SharedMemorySegment::Create(&name_, size, mode, &created));
        EXPECT_EQ(created, expected);
        return s;
    }
    std::unique_ptr<SharedMemorySegment> Open(bool expected = true) {
        bool opened = !expected;
        std::unique_ptr<SharedMemorySegment> s(SharedMemorySegment::Open(&name_, &opened));
        EXPECT_EQ(opened, expected);
        return s;
    }
    int32_t ListedCount() {
        int32_t count;
        // The caller owns the listed names, so they are destroyed at once and only the count is
        // kept.
        DestroySegmentNameArray(ListSharedMemorySegments(&count));
        return count;
    }

    TempFolder folder_;
    std::string saved_;
    bool hadOld_ = false;
    AnsiString255 name_;
};

// An 8-byte header and 1 byte of data make 9 bytes, yet a view of 16 can be mapped and one of 17
// cannot. GetSize still answers the 1 that was asked for, not the rounded size.
TEST_F(Segments, SizeOneIsMappedWithSixteenBytes) {
    auto segment = Create(1, 0);
    char text[64];
    name_.GetCString(text, sizeof text, kAnsiKind);
    win32::HANDLE mapping = win32::OpenFileMappingA(win32::FILE_MAP_READ, 0, text);
    ASSERT_NE(mapping, nullptr);
    void* view = win32::MapViewOfFile(mapping, win32::FILE_MAP_READ, 0, 0, 16);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(win32::MapViewOfFile(mapping, win32::FILE_MAP_READ, 0, 0, 17), nullptr);
    win32::UnmapViewOfFile(view);
    win32::CloseHandle(mapping);
    int32_t mode = -1;
    EXPECT_EQ(segment->GetSize(&mode), 1);
    EXPECT_EQ(mode, 0);
    // The header lies directly in front of the data. Its first word holds 1 and its second 0, the
    // same numbers GetSize has just reported.
    const uint8_t* header = segment->GetDataAddress() - 8;
    EXPECT_EQ(std::memcmp(header, "\x01\0\0\0\0\0\0\0", 8), 0); // little-endian words
}

TEST_F(Segments, ListedWhileTheOwnerLivesAndNotTakenOver) {
    {
        auto owner = Create(8, 0);
        EXPECT_TRUE(owner->IsOwner());
        EXPECT_EQ(ListedCount(), 1);
        // The name is taken, so this object is no owner and its writes answer 0. Destroying it
        // must leave the real owner's entry in the list.
        auto second = Create(8, 0, false);
        EXPECT_FALSE(second->IsOwner());
        EXPECT_EQ(second->Write("x", 1, 0), 0);
        second.reset();
        EXPECT_EQ(ListedCount(), 1);
        int32_t count;
        AnsiHandleString** names = ListSharedMemorySegments(&count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(names[0]->CompareString(&name_, 1), 0);
        DestroySegmentNameArray(names);
    }
    // The owner went out of scope with the block, and its entry went with it.
    EXPECT_EQ(ListedCount(), 0);
}

TEST_F(Segments, OpeningAGoneSegmentRemovesItsStaleEntry) {
    // Makes an entry by hand with no segment behind it, as an owner that died without cleaning up
    // would leave. Listing still counts it; the failed Open below is what removes it.
    win32::HKEY key;
    ASSERT_EQ(win32::RegCreateKeyExA(win32::HKEY_CURRENT_USER, "SOFTWARE\\QZ\\SharedMemory 6.7", 0,
                                     nullptr, 0, win32::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    char text[64];
    name_.GetCString(text, sizeof text, kAnsiKind);
    win32::RegSetValueExA(key, text, 0, win32::REG_SZ, reinterpret_cast<const uint8_t*>(""), 1);
    win32::RegCloseKey(key);
    EXPECT_EQ(ListedCount(), 1);
    auto segment = Open(false);
    EXPECT_EQ(segment->Read(text, 4, 0), 0);
    EXPECT_EQ(ListedCount(), 0);
}

TEST_F(Segments, ReadsAndWritesStayInsideTheData) {
    auto owner = Create(120, 0);
    uint8_t pattern[120];
    for (int i = 0; i < 120; ++i) pattern[i] = uint8_t(i);
    EXPECT_EQ(owner->Write(pattern, 120, 0), 120);
    uint8_t buffer[100];
    std::memset(buffer, 0xEE, sizeof buffer);
    // Offset 90 leaves 30 of the 120 bytes, so the read is cut to 30 and buffer[30] keeps its 0xEE
    // filler.
    EXPECT_EQ(owner->Read(buffer, 100, 90), 30);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[30], 0xEE);
    // 120 is the first offset past the data. Refused reads must also leave the buffer alone, which
    // the check of buffer[0] after the loop shows.
    for (int32_t offset : {120, 500, -1}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(owner->Read(buffer, 4, offset), 0);
        EXPECT_EQ(owner->Write(buffer, 4, offset), 0);
    }
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(owner->GetDataAddress()[119], 119); // nothing touched
    // Offset 5 is rounded up to 8, where the pattern holds 08 09 0A 0B, read as 0x0B0A0908.
    // SetLong and AddLong both answer the value from before the change.
    EXPECT_EQ(owner->SetLong(0x11223344, 5), 0x0B0A0908); // at offset 8
    EXPECT_EQ(owner->GetLong(8), 0x11223344);
    EXPECT_EQ(owner->AddLong(1, 8), 0x11223344);
    EXPECT_EQ(owner->GetLong(8), 0x11223345);
    // Four bytes from 118 would end at 122, past the 120 bytes of data, so the answer is 0.
    EXPECT_EQ(owner->GetLong(118), 0);
}

TEST_F(Segments, OnlyTheOwnerWritesInModeOne) {
    auto owner = Create(16, 1);
    auto opener = Open();
    EXPECT_EQ(opener->Write("abcd", 4, 0), 0);
    EXPECT_EQ(opener->SetLong(7, 0), 0);
    EXPECT_EQ(owner->Write("abcd", 4, 0), 4);
    char text[5] = {};
    EXPECT_EQ(opener->Read(text, 4, 0), 4);
    EXPECT_STREQ(text, "abcd");
}

TEST_F(Segments, TwoProcessesExchangeDataThroughOneSegment) {
    auto owner = Create(64, 0);
    // The lambda runs in the forked child and its result comes back as the status. The 15 bytes
    // are the 14 letters and spaces plus the closing null, stored at offsets 10 to 24, clear of
    // the long at offset 0 that AddLong raises to 5.
    int status = InChild([this] {
        bool opened = false;
        SharedMemorySegment* segment = SharedMemorySegment::Open(&name_, &opened);
        int written = opened ? segment->Write("from the child", 15, 10) : -1;
        segment->AddLong(5, 0);
        return written == 15 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    char text[15];
    EXPECT_EQ(owner->Read(text, 15, 10), 15);
    EXPECT_STREQ(text, "from the child");
    EXPECT_EQ(owner->GetLong(0), 5);
    // The whole data through the handle manager, as an opener.
    Handle handle = GetHandleManager()->NewHandleFromSegment(name_);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(GetHandleManager()->GetLastError(), 0);
    EXPECT_EQ(GetHandleManager()->GetHandleSize(handle), 64);
    GetHandleManager()->DisposeHandle(handle);
    // The owner is still alive, so its entry must outlast the opener behind NewHandleFromSegment.
    EXPECT_EQ(ListedCount(), 1);
}

TEST_F(Segments, ALockWhoseHolderDiedIsTaken) {
    auto owner = Create(8, 0);
    char text[80];
    name_.GetCString(text, sizeof text, kAnsiKind);
    // The lock of a segment is a mutex named after it with _mx added. The child takes it and ends
    // without releasing it, and the owner's next write must then get the lock instead of waiting
    // for a dead process.
    std::string mutexName = std::string(text) + "_mx";
    int status = InChild([&] {
        win32::HANDLE mutex = win32::OpenMutexA(win32::MUTEX_ALL_ACCESS, 0, mutexName.c_str());
        return mutex && win32::WaitForSingleObject(mutex, 0) == win32::WAIT_OBJECT_0 ? 0 : 1;
    });
    // Unless the child really held the lock, the write below would prove nothing, so the test
    // stops here.
    ASSERT_EQ(status, 0);
    ClockUseManual(); // a lock that cannot be had would end at once
    EXPECT_EQ(owner->Write("ab", 2, 0), 2);
}

TEST_F(Segments, UnsafeNamesAndMissingSegments) {
    for (const char* bad : {"a/b", "a\\b", "name with space", ""}) {
        name_.SetFromAnsiText(bad);
        Create(8, 0, false);
    }
    // A name of 253 letters is refused too; with the _mx of the lock it would come to 256. None of
    // the refused names may leave an entry in the list.
    name_.SetFromAnsiText(std::string(253, 'a').c_str());
    Create(8, 0, false);
    EXPECT_EQ(ListedCount(), 0);
    name_.SetFromAnsiText("never-made");
    EXPECT_EQ(GetHandleManager()->NewHandleFromSegment(name_), 0u);
    EXPECT_EQ(GetHandleManager()->GetLastError(), kSegmentNotRead);
    // Starts as true, so the false below must come from CreateFromHandle turning down the 0
    // handle.
    bool created = true;
    std::unique_ptr<SharedMemorySegment> none(
        SharedMemorySegment::CreateFromHandle(&name_, 0, 0, &created));
    EXPECT_FALSE(created);
}

} // namespace

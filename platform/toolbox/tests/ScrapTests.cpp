/*
 * Checks that scrap puts are passed on to a conversion callback and that types not yet held are
 * read through it. The fixture resets the scrap and startup state, then installs the callback by
 * opening the port resources with a filled-in record. The callback logs each request in a shared
 * global, and the test compares that log with an exact sequence to prove which calls reached it.
 */
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Startup.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A shell conversion that keeps what is put and answers reads of 'styl'.
struct FakeShell {
    std::vector<std::string> calls;
};
FakeShell gShell;

int32_t FakeConversion(int16_t operation, uint32_t, Handle data, FourCharCode type, const void* bytes,
                       int32_t length) {
    // Unpacks the code from its top byte down, so 0x54455854 is logged as "TEXT".
    char code[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    gShell.calls.push_back(std::to_string(operation) + " " + code + " " + std::to_string(length));
    if (operation == kClipboardPut) return bytes || length == 0 ? 0 : -1;
    if (operation != kClipboardRead || type != 0x7374796C) return noTypeErr; // 'styl'
    // The handle arrives empty, so it must grow before three bytes are copied in.
    TbxSetHandleSize(data, 3);
    std::memcpy(TbxDeref(data), "abc", 3);
    return 3;
}

struct Scrap : ::testing::Test {
    void SetUp() override {
        TbxResetScrap();
        TbxResetStartup();
        gShell = FakeShell{};
        PortInitRecord record{};
        record.size = sizeof record;
        record.clipboardCallback = reinterpret_cast<void*>(&FakeConversion);
        TbxOpenPortResources(&record);
    }
    void TearDown() override {
        TbxResetStartup();
        TbxResetScrap();
    }
};

TEST_F(Scrap, PutsGoToTheShellAndMissingTypesAreReadFromIt) {
    EXPECT_EQ(TbxPutScrap(2, 0x54455854, "hi"), noErr); // 'TEXT'
    int16_t count = TbxInfoScrap();
    EXPECT_EQ(TbxGetScrap(0, 0x54455854, nullptr), 2); // held: the shell is not asked
    Handle into = TbxNewHandle(0);
    EXPECT_EQ(TbxGetScrap(into, 0x7374796C, nullptr), 3);
    EXPECT_EQ(std::memcmp(TbxDeref(into), "abc", 3), 0);
    EXPECT_EQ(TbxGetScrap(0, 0x7374796C, nullptr), 3); // now held
    EXPECT_EQ(TbxGetScrap(0, 0x50494354, nullptr), noTypeErr); // 'PICT': the shell has none
    EXPECT_EQ(TbxInfoScrap(), count);                           // reading is no change
    TbxDisposeHandle(into);
    // The held TEXT query and the second styl query left no entry.
    EXPECT_EQ(gShell.calls, (std::vector<std::string>{"1 TEXT 2", "0 styl 0", "0 PICT 0"}));
}

} // namespace

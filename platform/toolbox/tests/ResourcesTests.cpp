/*
 * Drives the toolbox resource calls against real files in a scratch folder and checks results,
 * error codes and the stored bytes. The fixture resets the toolbox's global state around each test
 * and supplies helpers that create a file, make it current and add resources to it. A typical test
 * adds resources, updates or closes the file, reopens it and compares what comes back. Lookups and
 * adds depend on which file is current, so the order of opens and closes matters. Some tests
 * bypass the toolbox and read or rewrite the fork bytes directly, to check the layout, byte order
 * conversion and the refusal of damaged files.
 */
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceFork.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// TEST and OTHR have no built-in byte order conversion, so their bytes pass through as given
// unless a flip routine steps in; STR# is a standard type that the toolbox converts itself.
constexpr ResType kTest = MakeFourCharCode("TEST");
constexpr ResType kOther = MakeFourCharCode("OTHR");
constexpr ResType kStrList = MakeFourCharCode("STR#");

// A length-prefixed copy of a C string.
struct PStr {
    uint8_t bytes[256];
    explicit PStr(const char* text) {
        // The length is cut to one byte and also bounds the copy, so a long text cannot overrun
        // the array: 300 characters give a length of 44 and the first 44 characters.
        bytes[0] = uint8_t(std::strlen(text));
        std::memcpy(bytes + 1, text, bytes[0]);
    }
    // Lets a temporary PStr be passed straight to a call; the pointer is good until the end of
    // that full expression, so it must not be kept.
    operator const uint8_t*() const { return bytes; }
};

std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

Handle MakeHandle(const Bytes& data) {
    Handle h = TbxNewHandle(int32_t(data.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(TbxDeref(h), data.data(), data.size());
    return h;
}

Bytes Contents(Handle h) {
    Ptr p = TbxDeref(h);
    // A null block, as an emptied handle may have, counts as no bytes instead of being read.
    return p ? Bytes(p, p + TbxGetHandleSize(h)) : Bytes{};
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
    // comparison.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    // Truncating keeps the tail of a longer earlier file from surviving; the stream is flushed and
    // closed on return, so the toolbox can open the file at once.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads the high byte first whatever the machine's order. There is no range check: at + 1 must lie
// inside the vector.
uint16_t Big16(const Bytes& b, size_t at) {
    return uint16_t((b[at] << 8) | b[at + 1]);
}
uint32_t Big32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}
// Overwrites in place and does not grow the vector, so the buffer must already have its full size.
void PutBig16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// The high half goes first: 0x00010000 is stored as 00 01 00 00.
void PutBig32(Bytes& b, size_t at, uint32_t v) {
    PutBig16(b, at, uint16_t(v >> 16));
    PutBig16(b, at + 2, uint16_t(v));
}

// Reads two loaded bytes in the machine's own order, which is how a test sees whether a field was
// converted. The copy avoids an unaligned read at odd offsets.
int16_t HostShort(Handle h, size_t at) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}

// Every test starts with no open file and a scratch folder of its own.
class ResourceFiles : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // The open files, the current file and the load flag are process-wide, so whatever an
        // earlier test left must go first.
        TbxResetResources();
        char pattern[] = "/tmp/qzres.XXXXXX";
        // mkdtemp writes the unique name into the pattern, so it has to be a writable array and
        // dir can be set from it only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Several tests end with files still open, so the toolbox is reset before the folder under
        // them is removed.
        TbxResetResources();
        fs::remove_all(dir);
    }

    std::string PathOf(const char* name) const { return (dir / name).string(); }

    // A new, open, current file.
    int16_t NewFile(const char* name) {
        TbxCreateResFile(PathOf(name).c_str());
        EXPECT_EQ(TbxResError(), noErr);
        int16_t ref = TbxOpenResFile(PathOf(name).c_str());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns one. Callers get the reference even after a failure.
        EXPECT_GT(ref, 0);
        return ref;
    }

    // Adds to the current file, so call it after NewFile or TbxUseResFile has chosen one. After a
    // successful add the handle belongs to the resource and must not be disposed by the test
    // unless it is removed or detached first.
    Handle Add(ResType type, int16_t id, const Bytes& data, const char* name = "") {
        Handle h = MakeHandle(data);
        TbxAddResource(h, type, id, PStr(name));
        EXPECT_EQ(TbxResError(), noErr);
        return h;
    }
};

TEST_F(ResourceFiles, NewFileIsTheEmptyLayout) {
    TbxCreateResFile(PathOf("a.rsr").c_str());
    ASSERT_EQ(TbxResError(), noErr);
    Bytes expected(288, 0);
    // The same 16-byte header stands at the start of the file and again at the start of the map:
    // data at 256, map at 256, data length 0, map length 30. With no data, both sections begin at
    // the same offset.
    for (size_t at : {size_t(0), size_t(256)}) {
        PutBig32(expected, at, 256);
        PutBig32(expected, at + 4, 256);
        PutBig32(expected, at + 8, 0);
        PutBig32(expected, at + 12, 30);
    }
    // Offsets here are 256 plus a place in the map: at 24 the type list offset (28), at 26 the
    // name list offset (30), and at 28 the number of types minus one, so 0xFFFF means none.
    PutBig16(expected, 280, 28);
    PutBig16(expected, 282, 30);
    PutBig16(expected, 284, 0xFFFF);
    EXPECT_EQ(ReadFile(PathOf("a.rsr")), expected);

    // An existing file is left alone.
    WriteFile(PathOf("b.rsr"), Bytes{1, 2, 3});
    TbxCreateResFile(PathOf("b.rsr").c_str());
    EXPECT_EQ(TbxResError(), dupFNErr);
    EXPECT_EQ(ReadFile(PathOf("b.rsr")), (Bytes{1, 2, 3}));

    int16_t ref = TbxOpenResFile(PathOf("a.rsr").c_str());
    ASSERT_GT(ref, 0);
    EXPECT_EQ(TbxCurResFile(), ref);
    EXPECT_EQ(TbxCount1Types(), 0);
    // Nothing changed: closing leaves the bytes as they were.
    TbxCloseResFile(ref);
    EXPECT_EQ(TbxResError(), noErr);
    EXPECT_EQ(ReadFile(PathOf("a.rsr")), expected);
}

TEST_F(ResourceFiles, OpeningFindsTheFileUnderAnyPath) {
    int16_t ref = NewFile("a.rsr");
    // Same file, but with backslashes and a "." step in the path. The second open must return the
    // existing reference, since two copies of one map could overwrite each other's changes.
    std::string backslashed = dir.string() + "\\.\\a.rsr";
    EXPECT_EQ(TbxOpenResFile(backslashed.c_str()), ref);
    EXPECT_EQ(TbxResError(), noErr);

    // A failed open reports -1 and must leave the current file as it was.
    EXPECT_EQ(TbxOpenResFile(PathOf("missing.rsr").c_str()), -1);
    EXPECT_EQ(TbxResError(), fnfErr);
    EXPECT_EQ(TbxCurResFile(), ref);
    // Creating a file does not create its parent folders; a missing one is reported as file not
    // found.
    TbxCreateResFile((dir / "no" / "such" / "folder.rsr").c_str());
    EXPECT_EQ(TbxResError(), fnfErr);
}

TEST_F(ResourceFiles, EveryResourceSurvivesUpdateCloseAndReopen) {
    struct Case {
        ResType type;
        int16_t id;
        const char* name;
        int16_t attrs;
        Bytes data;
    };
    // The rows cover the edges: a negative id, the largest id, empty data, empty names, locked and
    // purgeable together, and a type code with bytes outside plain ASCII. In that code the hex
    // escape ends after A9 because z is not a hex digit.
    const std::vector<Case> cases = {
        {kTest, 128, "first", 0, {1, 2, 3, 4, 5}},
        {kTest, -5, "", resPreload, {}},
        {kTest, 32767, "a longer name with spaces", resPurgeable, Bytes(1000, 0xAB)},
        {kOther, 0, "zero", resLocked | resPurgeable, {9}},
        {MakeFourCharCode("\xA9zz\x01"), 1, "", 0, {0, 0, 0}},
    };
    int16_t ref = NewFile("a.rsr");
    for (const Case& c : cases) {
        Handle h = Add(c.type, c.id, c.data, c.name);
        EXPECT_EQ(TbxHGetState(h) & kHandleResourceBit, kHandleResourceBit);
        EXPECT_EQ(TbxHomeResFile(h), ref);
        // resChanged goes in with the wanted bits, but the check after reopening expects c.attrs
        // alone: the mark describes the copy in memory and must not come back from the file.
        TbxSetResAttrs(h, int16_t(c.attrs | resChanged));
        EXPECT_EQ(TbxResError(), noErr);
    }
    TbxUpdateResFile(ref);
    ASSERT_EQ(TbxResError(), noErr);
    TbxCloseResFile(ref);
    ASSERT_EQ(TbxResError(), noErr);

    ref = TbxOpenResFile(PathOf("a.rsr").c_str());
    ASSERT_GT(ref, 0);
    EXPECT_EQ(TbxCount1Types(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h = TbxGet1Resource(c.type, c.id);
        ASSERT_NE(h, 0u);
        int16_t id = 0;
        ResType type = 0;
        // Room for the length byte and the longest name, 255 characters.
        uint8_t name[256];
        TbxGetResInfo(h, &id, &type, name);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Text(name), c.name);
        EXPECT_EQ(TbxGetResAttrs(h), c.attrs);
        EXPECT_EQ(Contents(h), c.data);
        EXPECT_EQ(TbxSizeResource(h), int32_t(c.data.size()));
        // The stored attributes must also reach the handle itself: a locked resource comes back as
        // a locked block, a purgeable one as a purgeable block.
        EXPECT_EQ((TbxHGetState(h) & kHandleLockedBit) != 0, (c.attrs & resLocked) != 0);
        EXPECT_EQ((TbxHGetState(h) & kHandlePurgeableBit) != 0, (c.attrs & resPurgeable) != 0);
        if (c.name[0]) {
            EXPECT_EQ(TbxGet1NamedResource(c.type, PStr(c.name)), h);
        }
    }
    // Names compare without regard to case; the indexed order is by id.
    EXPECT_EQ(TbxGet1NamedResource(kTest, PStr("FIRST")), TbxGet1Resource(kTest, 128));
    // Indexes count from 1 and ids sort as signed numbers, so -5 is first, 128 second and 32767
    // third; index 4 is past the end.
    EXPECT_EQ(TbxGet1IndResource(kTest, 1), TbxGet1Resource(kTest, -5));
    EXPECT_EQ(TbxGet1IndResource(kTest, 3), TbxGet1Resource(kTest, 32767));
    EXPECT_EQ(TbxGet1IndResource(kTest, 4), 0u);
    EXPECT_EQ(TbxResError(), resNotFound);

    // The file is canonical: read and written back it gives the same bytes.
    Bytes file = ReadFile(PathOf("a.rsr"));
    ForkHeader header;
    std::vector<ForkEntry> entries;
    ASSERT_EQ(ReadResourceFork(file.data(), file.size(), &header, &entries), noErr);
    // The sources hold pointers into entries and file, so both must stay alive and unresized until
    // the fork is written.
    std::vector<ForkSource> sources;
    for (const ForkEntry& e : entries)
        sources.push_back({&e, file.data() + e.offset, e.size});
    Bytes again;
    ASSERT_EQ(WriteResourceFork(header, sources, &again), noErr);
    EXPECT_EQ(again, file);
    // One entry in the folder means that the update and close left no temporary file beside a.rsr.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ResourceFiles, RemovedAndRenamedResourcesAfterReopen) {
    int16_t ref = NewFile("a.rsr");
    Handle keep = Add(kTest, 1, {1}, "keep");
    Handle drop = Add(kTest, 2, {2}, "drop");
    Handle move = Add(kTest, 3, {3}, "move");
    TbxUpdateResFile(ref);

    // A refused add leaves the handle an ordinary one, still owned by the caller, which is why it
    // is disposed here.
    Handle taken = MakeHandle({4});
    TbxAddResource(taken, kTest, 1, PStr("again"));
    EXPECT_EQ(TbxResError(), addResFailed); // the id is taken
    EXPECT_EQ(TbxHGetState(taken) & kHandleResourceBit, 0);
    TbxDisposeHandle(taken);
    // Renumbering obeys the same rule as adding: id 1 is held by keep, so the resource stays at 3
    // until the next call moves it to 30.
    TbxSetResInfo(move, 1, nullptr);
    EXPECT_EQ(TbxResError(), addResFailed);
    TbxSetResInfo(move, 30, PStr("moved"));
    EXPECT_EQ(TbxResError(), noErr);
    TbxRmveResource(drop);
    EXPECT_EQ(TbxResError(), noErr);
    EXPECT_EQ(TbxHGetState(drop) & kHandleResourceBit, 0);
    EXPECT_EQ(TbxHomeResFile(drop), -1);
    EXPECT_EQ(Contents(drop), (Bytes{2})); // the caller's now
    TbxDisposeHandle(drop);
    // Protection takes effect at once: the resource can be neither marked changed nor removed from
    // here on.
    TbxSetResAttrs(keep, resProtected);
    TbxChangedResource(keep);
    EXPECT_EQ(TbxResError(), resAttrErr);
    TbxRmveResource(keep);
    EXPECT_EQ(TbxResError(), rmvResFailed);
    // The new id and name, the removal and the new attribute reach the file through this close; no
    // resource was marked changed for them.
    TbxCloseResFile(ref);
    ASSERT_EQ(TbxResError(), noErr);

    TbxOpenResFile(PathOf("a.rsr").c_str());
    // Ids 1 and 30 remain of the three.
    EXPECT_EQ(TbxCount1Resources(kTest), 2);
    EXPECT_EQ(TbxGet1Resource(kTest, 2), 0u);
    uint8_t name[256];
    int16_t id = 0;
    TbxGetResInfo(TbxGet1NamedResource(kTest, PStr("moved")), &id, nullptr, name);
    EXPECT_EQ(id, 30);
    EXPECT_EQ(TbxGetResAttrs(TbxGet1Resource(kTest, 1)), resProtected);
}

TEST_F(ResourceFiles, PlainLookupsSearchEarlierFilesAndOneLookupsOnlyTheCurrent) {
    // Each NewFile makes its file current, so the adds that follow land in that file. Id 1 and the
    // name "shared" are in both a and c, to show which copy wins.
    int16_t a = NewFile("a.rsr");
    Add(kTest, 1, {0xA1}, "shared");
    Add(kOther, 7, {0xA7});
    int16_t b = NewFile("b.rsr");
    Add(kTest, 2, {0xB2});
    int16_t c = NewFile("c.rsr");
    Add(kTest, 1, {0xC1}, "shared");
    Add(kTest, 3, {0xC3});

    // From b: b, then a; c was opened later and is never searched.
    TbxUseResFile(b);
    struct Lookup {
        int16_t id;
        int16_t plainHome; // -1: not found
        int16_t oneHome;
    };
    // Id 1 is found in a by the plain call but not by the One call; id 3 exists only in c, which b
    // cannot see; id 7 exists in a, but under the other type, so it is not found.
    for (const Lookup& l :
         {Lookup{1, a, -1}, Lookup{2, b, b}, Lookup{3, -1, -1}, Lookup{7, -1, -1}}) {
        SCOPED_TRACE(l.id);
        Handle plain = TbxGetResource(kTest, l.id);
        EXPECT_EQ(plain ? TbxHomeResFile(plain) : -1, l.plainHome);
        Handle one = TbxGet1Resource(kTest, l.id);
        EXPECT_EQ(one ? TbxHomeResFile(one) : -1, l.oneHome);
    }
    // Id 2 in b and id 1 in a.
    EXPECT_EQ(TbxCountResources(kTest), 2);
    EXPECT_EQ(TbxCount1Resources(kTest), 1);
    EXPECT_EQ(TbxCountTypes(), 2);
    EXPECT_EQ(TbxCount1Types(), 1);
    ResType type = 0;
    // The current file's types come first: TEST from b, then OTHR, which a adds. Sorted by code
    // across files, OTHR would have been first.
    TbxGetIndType(&type, 2);
    EXPECT_EQ(type, kOther);
    TbxGet1IndType(&type, 2);
    EXPECT_EQ(TbxResError(), resNotFound);
    // Indexes run through the current file before going on to the earlier one.
    EXPECT_EQ(TbxHomeResFile(TbxGetIndResource(kTest, 1)), b);
    EXPECT_EQ(TbxHomeResFile(TbxGetIndResource(kTest, 2)), a);
    EXPECT_EQ(TbxHomeResFile(TbxGetNamedResource(kTest, PStr("shared"))), a);
    EXPECT_EQ(TbxGet1NamedResource(kTest, PStr("shared")), 0u);

    // From c the most recent file answers first.
    TbxUseResFile(c);
    EXPECT_EQ(Contents(TbxGetResource(kTest, 1)), (Bytes{0xC1}));
    EXPECT_EQ(TbxHomeResFile(TbxGetNamedResource(kTest, PStr("shared"))), c);
    // Ids 1 and 3 in c, 2 in b and 1 in a: the count includes the hidden duplicate of id 1.
    EXPECT_EQ(TbxCountResources(kTest), 4);
    EXPECT_EQ(TbxResError(), noErr);

    // An unknown file leaves the current one; 0 means none; closing the
    // current file makes the one opened before it current.
    TbxUseResFile(99);
    EXPECT_EQ(TbxResError(), resFNotFound);
    EXPECT_EQ(TbxCurResFile(), c);
    TbxCloseResFile(c);
    EXPECT_EQ(TbxCurResFile(), b);
    TbxUseResFile(0);
    // With no current file there is nowhere to start, so even resources in files still open are
    // not found.
    EXPECT_EQ(TbxGetResource(kTest, 1), 0u);
    EXPECT_EQ(TbxCountResources(kTest), 0);
}

TEST_F(ResourceFiles, ResLoadOffGivesEmptyHandlesThatLoadResourceFills) {
    int16_t ref = NewFile("a.rsr");
    Add(kTest, 1, {1, 2, 3, 4, 5, 6});
    TbxCloseResFile(ref);
    TbxOpenResFile(PathOf("a.rsr").c_str());

    // The load flag is global, so it is turned back on straight after the lookup, ahead of the
    // ASSERT that could leave the test early.
    TbxSetResLoad(0);
    Handle h = TbxGetResource(kTest, 1);
    TbxSetResLoad(1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TbxGetHandleSize(h), 0);
    EXPECT_EQ(TbxHGetState(h) & kHandleResourceBit, kHandleResourceBit);
    // The size comes from the stored resource, not the handle, so it is 6 while the handle still
    // holds 0 bytes.
    EXPECT_EQ(TbxSizeResource(h), 6);
    TbxLoadResource(h);
    EXPECT_EQ(TbxResError(), noErr);
    EXPECT_EQ(Contents(h), (Bytes{1, 2, 3, 4, 5, 6}));
    // Filling works on the existing handle, so copies of it held elsewhere stay good.
    EXPECT_EQ(TbxGetResource(kTest, 1), h);

    // A purged resource is filled again by the next lookup.
    TbxEmptyHandle(h);
    EXPECT_EQ(TbxGetResource(kTest, 1), h);
    EXPECT_EQ(Contents(h), (Bytes{1, 2, 3, 4, 5, 6}));
    // Marking an unloaded resource changed loads it first, so the update
    // cannot write the empty handle over the data.
    Add(kTest, 2, {7, 8, 9});
    // Updating first clears the changed mark, without which the release would be refused. After
    // the release, the lookup with loading off has to make a new, empty handle.
    TbxUpdateResFile(TbxCurResFile());
    TbxReleaseResource(TbxGetResource(kTest, 2));
    TbxSetResLoad(0);
    Handle unloaded = TbxGetResource(kTest, 2);
    TbxSetResLoad(1);
    ASSERT_EQ(TbxGetHandleSize(unloaded), 0);
    TbxChangedResource(unloaded);
    EXPECT_EQ(Contents(unloaded), (Bytes{7, 8, 9}));
    TbxCloseResFile(TbxCurResFile());
    TbxOpenResFile(PathOf("a.rsr").c_str());
    EXPECT_EQ(Contents(TbxGetResource(kTest, 2)), (Bytes{7, 8, 9}));
}

TEST_F(ResourceFiles, ChangedResourceStaysLoadedAfterRelease) {
    int16_t ref = NewFile("a.rsr");
    Add(kTest, 1, {1, 2});
    Add(kTest, 2, {3, 4});
    TbxUpdateResFile(ref);

    Handle unchanged = TbxGetResource(kTest, 1);
    // Releasing disposes the handle, so the old value is dead and the next lookup loads a new one
    // from the file.
    TbxReleaseResource(unchanged);
    EXPECT_EQ(TbxResError(), noErr);
    EXPECT_FALSE(TbxIsValidHandle(unchanged));
    Handle fresh = TbxGetResource(kTest, 1);
    EXPECT_EQ(Contents(fresh), (Bytes{1, 2}));

    Handle changed = TbxGetResource(kTest, 2);
    // Resized before the pointer is taken, so byte 2 exists and the pointer belongs to the
    // enlarged block.
    TbxSetHandleSize(changed, 3);
    TbxDeref(changed)[2] = 5;
    TbxChangedResource(changed);
    EXPECT_EQ(TbxGetResAttrs(changed) & resChanged, resChanged);
    // Release and detach are both refused while the change is unwritten, since either would lose
    // it. The handle keeps its three bytes and its home file.
    TbxReleaseResource(changed);
    EXPECT_EQ(TbxResError(), resAttrErr);
    EXPECT_EQ(Contents(changed), (Bytes{3, 4, 5}));
    TbxDetachResource(changed);
    EXPECT_EQ(TbxResError(), resAttrErr);
    EXPECT_EQ(TbxHomeResFile(changed), ref);

    // Written, it is no longer changed and may go; the update keeps the data.
    TbxWriteResource(changed);
    EXPECT_EQ(TbxGetResAttrs(changed) & resChanged, 0);
    TbxReleaseResource(changed);
    EXPECT_EQ(TbxResError(), noErr);
    TbxCloseResFile(ref);
    TbxOpenResFile(PathOf("a.rsr").c_str());
    EXPECT_EQ(Contents(TbxGetResource(kTest, 2)), (Bytes{3, 4, 5}));
}

TEST_F(ResourceFiles, DetachedHandleBelongsToTheCaller) {
    int16_t ref = NewFile("a.rsr");
    Add(kTest, 1, {7, 8});
    // The new resource must be written first, because a changed one cannot be detached.
    TbxUpdateResFile(ref);
    Handle h = TbxGetResource(kTest, 1);
    TbxDetachResource(h);
    EXPECT_EQ(TbxResError(), noErr);
    EXPECT_EQ(TbxHGetState(h) & kHandleResourceBit, 0);
    EXPECT_EQ(TbxHomeResFile(h), -1);
    // The file no longer knows h, so the lookup loads a second, separate handle.
    Handle again = TbxGetResource(kTest, 1);
    EXPECT_NE(again, h);
    // Closing disposes the handles the file still owns: again goes, while h stays valid and the
    // test has to dispose it.
    TbxCloseResFile(ref);
    EXPECT_TRUE(TbxIsValidHandle(h));
    EXPECT_FALSE(TbxIsValidHandle(again));
    EXPECT_EQ(Contents(h), (Bytes{7, 8}));
    TbxDisposeHandle(h);
}

// Records what the file's conversion routine is asked, and swaps the first
// 16-bit word of the types it knows.
struct FlipCall {
    int16_t direction;
    ResType type;
    int32_t size;
};
// Global because the flip routine is a plain function with no context argument. Tests clear it
// before they count calls.
std::vector<FlipCall> gFlipCalls;

uint8_t RecordingFlip(int16_t direction, ResType type, int32_t size, void* data) {
    gFlipCalls.push_back({direction, type, size});
    // Returns 0 for data it leaves alone. The size check comes before the swap, which needs two
    // bytes.
    if (type != kTest || size < 2) return 0;
    auto* p = static_cast<uint8_t*>(data);
    std::swap(p[0], p[1]);
    return 1;
}

TEST_F(ResourceFiles, FlipRoutineConvertsCustomTypesOnLoadAndWrite) {
    gFlipCalls.clear();
    int16_t ref = NewFile("a.rsr");
    TbxSetResFileFlipProc(ref, RecordingFlip);
    Add(kTest, 1, {0x34, 0x12, 0xEE}); // host order: 0x1234 on this machine
    Add(kOther, 1, {0x34, 0x12});      // unknown to the routine: left as it is
    Add(kStrList, 1, {1, 0, 1, 'x'});  // standard: the routine is never asked
    // Writing is what calls the routine, so this close makes the recorded calls: one for OTHR and
    // one for TEST, with direction 0 for memory to file.
    TbxCloseResFile(ref);
    ASSERT_EQ(gFlipCalls.size(), 2u);
    for (const FlipCall& call : gFlipCalls)
        EXPECT_EQ(call.direction, 0);
    EXPECT_EQ(gFlipCalls[0].type, kOther); // canonical order: 'OTHR' before 'TEST'
    EXPECT_EQ(gFlipCalls[1].type, kTest);
    EXPECT_EQ(gFlipCalls[1].size, 3);

    Bytes file = ReadFile(PathOf("a.rsr"));
    ForkHeader header;
    std::vector<ForkEntry> entries;
    ASSERT_EQ(ReadResourceFork(file.data(), file.size(), &header, &entries), noErr);
    ASSERT_EQ(entries.size(), 3u);
    // Entries are in type order OTHR, STR#, TEST. OTHR keeps its bytes 34 12, which read as
    // 0x3412; TEST was swapped to 12 34 and reads as 0x1234.
    EXPECT_EQ(Big16(file, entries[0].offset), 0x3412);
    EXPECT_EQ(Big16(file, entries[2].offset), 0x1234);

    gFlipCalls.clear();
    ref = TbxOpenResFile(PathOf("a.rsr").c_str());
    // Set before the first lookup, because conversion happens when a resource is loaded, with
    // direction 1.
    TbxSetResFileFlipProc(ref, RecordingFlip);
    Handle h = TbxGetResource(kTest, 1);
    ASSERT_EQ(gFlipCalls.size(), 1u);
    EXPECT_EQ(gFlipCalls[0].direction, 1);
    EXPECT_EQ(Contents(h), (Bytes{0x34, 0x12, 0xEE}));
    EXPECT_EQ(Contents(TbxGetResource(kOther, 1)), (Bytes{0x34, 0x12}));
    // The write converts a copy: memory stays in host order.
    TbxChangedResource(h);
    TbxWriteResource(h);
    EXPECT_EQ(gFlipCalls.back().direction, 0);
    EXPECT_EQ(Contents(h), (Bytes{0x34, 0x12, 0xEE}));
}

TEST_F(ResourceFiles, StandardTypesReadInHostOrderWithNoRoutine) {
    int16_t ref = NewFile("a.rsr");
    // What each type looks like in the file, and the 16-bit fields (offsets)
    // that must read in host order once loaded; every other byte stays.
    Bytes cicn(82 + 2 * 2 + 2 * 2 + 8 + 2 * 8 + 4, 0);
    // The parts of this image lie end to end: mask rows at 82, image rows at 86, the colour
    // table's 8-byte head at 90, its two 8-byte entries at 98 and 106, and pixel rows at 114. The
    // later positions follow from row bytes times height, so a loader that reads these fields
    // wrongly misses the colour table.
    PutBig16(cicn, 4, 0x8002); // pixel map row bytes, with its flag bit
    PutBig16(cicn, 10, 2);     // pixel map bottom
    PutBig16(cicn, 54, 2);     // mask row bytes
    PutBig16(cicn, 60, 2);     // mask bottom: 2 rows of 2 bytes
    PutBig16(cicn, 68, 2);     // image row bytes
    PutBig16(cicn, 74, 2);     // image bottom
    for (size_t i = 82; i < 90; ++i)
        cicn[i] = 0x5A;          // mask and image rows
    PutBig16(cicn, 96, 1);       // colour table count - 1: two entries
    PutBig16(cicn, 98, 0x0102);  // first entry's value
    PutBig16(cicn, 112, 0xFFFF); // second entry's blue
    cicn[114] = 0x77;            // pixel rows
    // A 16-byte head and two 16-byte entries. Offsets 16 and 46 are the first word of the first
    // entry and the last word of the second, which shows that the conversion covers the full
    // range.
    Bytes pltt(16 + 2 * 16, 0);
    PutBig16(pltt, 0, 2);
    PutBig16(pltt, 16, 0xFF00);
    PutBig16(pltt, 46, 0x1234);
    // The first five words are converted; the four bytes after them must stay as stored.
    Bytes pict = {0, 40, 0, 1, 0, 2, 0, 3, 0, 4, 0x00, 0x11, 0x02, 0xFF};
    // The leading 00 00 00 07 is one 32-bit number. Swapped whole it becomes 07 00 00 00, hence
    // the expected words 7 at offset 0 and 0 at offset 2; two separate 16-bit swaps would give 0
    // and then 7.
    Bytes clut = {0, 0, 0, 7, 0x80, 0, 0, 1, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0, 0, 1, 0};
    struct Case {
        ResType type;
        Bytes file;
        // Byte offset and the value HostShort should read there. The unconverted third acur entry,
        // 03 EA, therefore appears as 0xEA03 on a low-byte-first machine.
        std::vector<std::pair<size_t, int16_t>> fields;
    };
    const std::vector<Case> cases = {
        {kStrList, {0, 2, 1, 'a', 2, 'b', 'c'}, {{0, 2}}},
        {MakeFourCharCode("PAT#"), {0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, {{0, 1}}},
        {MakeFourCharCode("PICT"), pict, {{0, 40}, {2, 1}, {4, 2}, {6, 3}, {8, 4}}},
        {MakeFourCharCode("pltt"), pltt, {{0, 2}, {16, int16_t(0xFF00)}, {46, 0x1234}}},
        {MakeFourCharCode("cicn"),
         cicn,
         {{4, int16_t(0x8002)}, {10, 2}, {60, 2}, {96, 1}, {98, 0x0102}, {112, -1}}},
        {MakeFourCharCode("clut"),
         clut,
         {{0, 7}, {2, 0}, {4, int16_t(0x8000)}, {6, 1}, {10, 0x1234}, {16, 1}, {18, -1}, {22, 0x0100}}},
        // Two frames announced, three present: the third entry stays as stored.
        {MakeFourCharCode("acur"),
         {0, 2, 0, 0, 0x03, 0xE8, 0, 0, 0x03, 0xE9, 0, 0, 0x03, 0xEA, 0, 0},
         {{0, 2}, {4, 1000}, {8, 1001}, {12, int16_t(0xEA03)}}},
    };
    // The file bytes go in through an unconverted type, then become the standard one.
    for (size_t i = 0; i < cases.size(); ++i)
        Add(kTest, int16_t(i), cases[i].file);
    TbxCloseResFile(ref);
    Bytes image = ReadFile(PathOf("a.rsr"));
    ForkHeader header;
    std::vector<ForkEntry> entries;
    ASSERT_EQ(ReadResourceFork(image.data(), image.size(), &header, &entries), noErr);
    // Sized up front because the sources keep pointers to its elements, which growth would move.
    std::vector<ForkResource> records(entries.size());
    std::vector<ForkSource> sources;
    // Entry i matches case i because the resources were added under one type with ids counting up
    // from 0, and entries are ordered by id. Id 1 can be shared afterwards, since the types
    // differ.
    for (size_t i = 0; i < entries.size(); ++i) {
        records[i].type = cases[i].type;
        records[i].id = 1;
        sources.push_back({&records[i], image.data() + entries[i].offset, entries[i].size});
    }
    Bytes retyped;
    ASSERT_EQ(WriteResourceFork(header, sources, &retyped), noErr);
    WriteFile(PathOf("a.rsr"), retyped);

    ref = TbxOpenResFile(PathOf("a.rsr").c_str());
    ASSERT_GT(ref, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.type));
        Handle h = TbxGetResource(c.type, 1);
        ASSERT_NE(h, 0u);
        // Starts from the file bytes and overlays the listed fields in host order, so the full
        // comparison also catches a byte changed by mistake.
        Bytes expected = c.file;
        for (auto [at, value] : c.fields)
            std::memcpy(expected.data() + at, &value, 2);
        Bytes loaded = Contents(h);
        for (auto [at, value] : c.fields)
            EXPECT_EQ(HostShort(h, at), value) << at;
        // Bytes outside converted fields are untouched (checked where the
        // field list names every non-zero 16-bit word).
        if (c.type != MakeFourCharCode("cicn")) {
            EXPECT_EQ(loaded, expected);
        } else {
            for (size_t i = 82; i < 90; ++i)
                EXPECT_EQ(loaded[i], 0x5A);
            EXPECT_EQ(loaded[114], 0x77);
        }
        // Written back, the file holds the original bytes again.
        TbxChangedResource(h);
    }
    TbxCloseResFile(ref);
    // Load and write conversions must be exact opposites, including for the acur entry that
    // neither of them touches.
    EXPECT_EQ(ReadFile(PathOf("a.rsr")), retyped);

    // 'STR#' items by number.
    TbxOpenResFile(PathOf("a.rsr").c_str());
    uint8_t text[256];
    struct Item {
        int16_t list, index;
        const char* text;
    };
    // Two real items, then index 3 past the end, index 0 below the first, and list 2, which does
    // not exist; the last three must give an empty string.
    for (const Item& item :
         {Item{1, 1, "a"}, Item{1, 2, "bc"}, Item{1, 3, ""}, Item{1, 0, ""}, Item{2, 1, ""}}) {
        // Filled with 0x55 so that an untouched buffer reads as an 85-character string and cannot
        // pass for an empty one.
        std::memset(text, 0x55, sizeof text);
        TbxGetIndString(text, item.list, item.index);
        EXPECT_EQ(Text(text), item.text) << item.list << "," << item.index;
    }
    // Left by the last item, whose list is missing.
    EXPECT_EQ(TbxResError(), resNotFound);

    // 'STR ' by id, searched like any plain lookup.
    Add(MakeFourCharCode("STR "), 9, {2, 'h', 'i'});
    EXPECT_EQ(Contents(TbxGetString(9)), (Bytes{2, 'h', 'i'}));
    EXPECT_EQ(TbxGetString(10), 0u);
    EXPECT_EQ(TbxResError(), resNotFound);
}

TEST_F(ResourceFiles, UniqueIdIsReproducibleAndBounded) {
    int16_t full = NewFile("full.rsr");
    Add(kTest, 500, {1});
    // The same seed must give the same ids. Nothing is added between the two runs, so the set of
    // free ids is the same too.
    TbxSetRandomSeed(12345);
    std::vector<int16_t> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(TbxUniqueID(kTest));
    TbxSetRandomSeed(12345);
    for (int16_t id : first) {
        EXPECT_EQ(TbxUniqueID(kTest), id);
        EXPECT_GE(id, 128);
        EXPECT_NE(id, 500);
    }

    // Every id in use in one file: the plain form finds none, the "1" form
    // asked from another file still does.
    for (int id = 128; id <= 32767; ++id) {
        if (id == 500) continue;
        TbxAddResource(MakeHandle({}), kOther, int16_t(id), nullptr);
        ASSERT_EQ(TbxResError(), noErr);
    }
    TbxAddResource(MakeHandle({}), kOther, 500, nullptr);
    // 0 is the failure value; ids that are handed out start at 128.
    EXPECT_EQ(TbxUniqueID(kOther), 0);
    EXPECT_EQ(TbxResError(), addResFailed);
    // With a single id free, the search has one possible answer, so a random pick that gave up
    // after some tries would be caught. Removal returns the handle to the caller, who disposes it.
    Handle freed = TbxGet1Resource(kOther, 20000);
    TbxRmveResource(freed);
    TbxDisposeHandle(freed);
    EXPECT_EQ(TbxUniqueID(kOther), 20000);
    // The new file is current and empty, so the One form, which ignores full.rsr, finds an id
    // easily.
    NewFile("other.rsr");
    EXPECT_GE(TbxUnique1ID(kOther), 128);
    EXPECT_EQ(TbxResError(), noErr);
    (void)full;
}

TEST_F(ResourceFiles, ReadOnlyFileRefusesChanges) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    int16_t ref = NewFile("a.rsr");
    Add(kTest, 1, {1});
    TbxCloseResFile(ref);
    // Leaves the owner read access alone, so the open still succeeds but as a file that cannot be
    // written.
    fs::permissions(PathOf("a.rsr"), fs::perms::owner_read);
    ref = TbxOpenResFile(PathOf("a.rsr").c_str());
    ASSERT_GT(ref, 0);
    Handle h = TbxGetResource(kTest, 1);
    // The refusal comes when the change is marked, not later when the file is closed.
    TbxChangedResource(h);
    EXPECT_EQ(TbxResError(), wrPermErr);
    Handle refused = MakeHandle({2});
    TbxAddResource(refused, kTest, 2, nullptr);
    EXPECT_EQ(TbxResError(), addResFailed);
    TbxDisposeHandle(refused);
}

// Damaged files, each made from a valid one by one fault.
TEST_F(ResourceFiles, ResourceForkIsTheCompanionFile) {
    struct Case {
        const char* path;
        const char* fork;
    } cases[] = {{"/d/Base.QZB", "/d/Base.RSR"},       {"/d/Data.longext", "/d/Data.longext.RSR"},
                 {"/d/Plain", "/d/Plain.RSR"},         {"/d.x/Plain", "/d.x/Plain.RSR"},
                 {"/d/Base.QZR", "/d/Base.QZR"},       {"/d/own.rsr", "/d/own.rsr"}};
    // A short extension such as .QZB is replaced by .RSR, while a long one or none has .RSR
    // appended. A dot in a folder name does not count as an extension, and .QZR and .rsr paths are
    // returned unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(TbxResourceForkPath(c.path), c.fork) << c.path;

    // Base.QZB itself is not created in this test: opening through the spec depends on the
    // companion Base.RSR alone.
    FSSpec location;
    TbxPathToFSSpec(PathOf("Base.QZB").c_str(), &location);
    EXPECT_EQ(TbxFSpOpenResFile(&location, fsCurPerm), -1); // no fork yet
    EXPECT_EQ(TbxResError(), fnfErr);
    int16_t ref = NewFile("Base.RSR");
    Add(kTest, 1, {1});
    TbxCloseResFile(ref);
    // Read only on request, whoever runs the test.
    ref = TbxFSpOpenResFile(&location, fsRdPerm);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Contents(TbxGetResource(kTest, 1)), Bytes{1});
    Handle refused = MakeHandle({2});
    TbxAddResource(refused, kTest, 2, nullptr);
    EXPECT_EQ(TbxResError(), addResFailed);
    TbxDisposeHandle(refused);
    TbxCloseResFile(ref);
    // The same location opened for writing accepts the add that was just refused.
    ref = TbxFSpOpenResFile(&location, fsRdWrPerm);
    ASSERT_GT(ref, 0);
    Add(kTest, 2, {2});
    TbxCloseResFile(ref);
    // A spec that names the fork directly opens the same file, and id 2 shows that the previous
    // session was written.
    TbxPathToFSSpec(PathOf("Base.RSR").c_str(), &location);
    ASSERT_GT(TbxFSpOpenResFile(&location, fsCurPerm), 0);
    EXPECT_EQ(Contents(TbxGetResource(kTest, 2)), Bytes{2});
}

TEST_F(ResourceFiles, DamagedFilesAreRefused) {
    int16_t ref = NewFile("good.rsr");
    Add(kTest, 1, {1, 2, 3, 4}, "one");
    Add(kTest, 2, {5, 6}, "two");
    Add(kOther, 3, {7});
    TbxCloseResFile(ref);
    const Bytes good = ReadFile(PathOf("good.rsr"));
    // The fault positions are computed from the valid file: the map offset is at byte 4, and the
    // list offsets are at 24 and 26 in the map. Type entries are 8 bytes after a 2-byte count,
    // with the reference list offset at 6, so the second type's is at 2 + 8 + 6.
    const uint32_t map = Big32(good, 4);
    const uint32_t typeList = map + Big16(good, map + 24);
    const uint32_t nameList = map + Big16(good, map + 26);
    const uint32_t firstRefs = typeList + Big16(good, typeList + 2 + 8 + 6); // 'TEST' is second
    struct Damage {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and receive the offsets as
        // arguments.
        void (*apply)(Bytes&, uint32_t map, uint32_t typeList, uint32_t nameList, uint32_t refs);
    };
    // Reference entries are 12 bytes: id at 0, name offset at 2, a 3-byte data offset at 5. Byte
    // 256 begins the data section, so writing there alters the first length. In the huge offset
    // case, 0xFFFFFFF0 plus the map length wraps round in 32 bits, so a range check using such a
    // sum would accept it.
    const std::vector<Damage> damages = {
        {"empty", [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) { b.clear(); }},
        {"short header", [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) { b.resize(10); }},
        {"truncated map",
         [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) { b.erase(b.end() - 8, b.end()); }},
        {"data past the end", [](Bytes& b, uint32_t, uint32_t, uint32_t,
                                 uint32_t) { PutBig32(b, 8, uint32_t(b.size())); }},
        {"map offset huge",
         [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) { PutBig32(b, 4, 0xFFFFFFF0); }},
        {"map inside data",
         [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) {
             // Puts the map at 256, where the data section starts, with a believable length of 40,
             // so that the overlap is the thing to detect.
             PutBig32(b, 4, 256);
             PutBig32(b, 12, 40);
         }},
        {"type list outside map", [](Bytes& b, uint32_t map, uint32_t, uint32_t,
                                     uint32_t) { PutBig16(b, map + 24, 0xFFF0); }},
        {"too many types", [](Bytes& b, uint32_t, uint32_t typeList, uint32_t,
                              uint32_t) { PutBig16(b, typeList, 0x00FF); }},
        {"reference list outside map", [](Bytes& b, uint32_t, uint32_t typeList, uint32_t,
                                          uint32_t) { PutBig16(b, typeList + 2 + 6, 0x7FF0); }},
        {"reference lists overlap",
         [](Bytes& b, uint32_t, uint32_t typeList, uint32_t, uint32_t) {
             // Gives TEST the list offset of OTHR, so two types claim the same reference entries.
             PutBig16(b, typeList + 2 + 8 + 6, Big16(b, typeList + 2 + 6));
         }},
        {"data entry past its section", [](Bytes& b, uint32_t, uint32_t, uint32_t,
                                           uint32_t refs) { PutBig16(b, refs + 6, 0x7000); }},
        {"data length past its section",
         [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t) { PutBig32(b, 256, 0x10000); }},
        {"two resources share data",
         [](Bytes& b, uint32_t, uint32_t, uint32_t, uint32_t refs) {
             // Copies the 3-byte data offset of the first TEST entry over that of the second, so
             // both point at one data block.
             std::memcpy(b.data() + refs + 12 + 5, b.data() + refs + 5, 3);
         }},
        {"name past the map", [](Bytes& b, uint32_t, uint32_t, uint32_t nameList,
                                 uint32_t refs) { b[nameList + Big16(b, refs + 2)] = 200; }},
        {"same type twice",
         [](Bytes& b, uint32_t, uint32_t typeList, uint32_t, uint32_t) {
             // Writes the second type's code over the first's, which leaves two TEST entries.
             PutBig32(b, typeList + 2, Big32(b, typeList + 2 + 8));
         }},
        {"same id twice", [](Bytes& b, uint32_t, uint32_t, uint32_t,
                             uint32_t refs) { PutBig16(b, refs + 12, Big16(b, refs)); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Starts again from the good bytes, so faults do not pile up from one round to the next.
        Bytes bad = good;
        d.apply(bad, map, typeList, nameList, firstRefs);
        WriteFile(PathOf("bad.rsr"), bad);
        EXPECT_EQ(TbxOpenResFile(PathOf("bad.rsr").c_str()), -1);
        EXPECT_EQ(TbxResError(), mapReadErr);
        // good.rsr was closed earlier, so no file is current, and a refused open must not change
        // that.
        EXPECT_EQ(TbxCurResFile(), 0);
    }
    // The undamaged file still opens, which shows that the refusals came from the faults and not
    // from the common starting bytes.
    EXPECT_GT(TbxOpenResFile(PathOf("good.rsr").c_str()), 0);
}

} // namespace

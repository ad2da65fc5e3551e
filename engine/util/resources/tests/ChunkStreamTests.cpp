/*
 * Tests reading and writing of nested FORM, LIST, CAT and PROP chunks over handle, file and
 * read-only memory streams. The handlers in kHandlers record what a walk meets in the shared
 * `seen` and `sawSwap`. Read runs one input through the three kinds of stream, compares their
 * records and leaves the last one for the calling test to check. Inputs are spelled out with Le,
 * Be and Cat, so lengths can be added up by hand. A stream is closed before its handle is disposed
 * or its file removed.
 */
#include "engine/util/resources/ChunkStreams.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr FourCharCode kData = MakeFourCharCode("DATA"), kLabel = MakeFourCharCode("ETI4");

// Least significant byte first: Le(16) gives 10 00 00 00 in hex. The tests read this order without
// swapping, so Le(kChunkForm) puts the letters "MROF" in the file.
Bytes Le(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// Most significant byte first, which also turns a four-character code back into its letters in
// reading order; Form relies on this to print "ETI4" and "DATA".
Bytes Be(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Handle ToHandle(const Bytes& b) {
    Handle h = TbxNewHandle(int32_t(b.size()));
    // data() of an empty vector may be null, which memcpy does not accept even for zero bytes.
    if (!b.empty()) std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}
Bytes FromHandle(Handle h) {
    return Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

// What the handlers saw: "FORM ETI4 [DATA abc]" style entries.
std::vector<std::string> seen;
// Set by Form alone, so it stays 0 when a walk reaches no FORM; with several FORMs the last one
// decides.
uint8_t sawSwap = 0;

// Reads the form's chunks through a sub-reader until kChunkEnd or an error, and returns 0 or that
// error. The entry is pushed either way, so a form that breaks off still shows as far as it was
// read: just "FORM ETI4" when its first chunk header is refused.
int32_t Form(ChunkReader* reader) {
    sawSwap = reader->swap;
    std::string entry =
        "FORM " + std::string(reinterpret_cast<const char*>(Be(reader->groupType).data()), 4);
    ChunkReader sub;
    int32_t status = OpenChunkReader(reader, &sub);
    while (status == 0) {
        int32_t id = ReadChunkHeader(&sub);
        // Ids and statuses share one return value. Codes made of ASCII letters have the top bit
        // clear and are positive as int32_t, so a negative value is taken as a status.
        if (id < 0) {
            status = id == kChunkEnd ? 0 : id;
            break;
        }
        std::string data(size_t(sub.length), '\0');
        status = ReadChunkData(&sub, data.data(), sub.length);
        entry += " [" + std::string(reinterpret_cast<const char*>(Be(uint32_t(id)).data()), 4) +
                 " " + data + "]";
    }
    CloseChunkReader(&sub);
    seen.push_back(entry);
    return status;
}
int32_t Prop(ChunkReader*) {
    seen.push_back("PROP");
    return 0;
}
// Declared early because kHandlers names it, while its body passes kHandlers on to WalkChunks.
int32_t Group(ChunkReader* reader);
const ChunkHandlers kHandlers = {Group, Prop, Form, Group};
int32_t Group(ChunkReader* reader) {
    // One function serves two handler slots, so the id tells CAT from LIST. The name is recorded
    // before the contents are walked and therefore shows even when they turn out malformed.
    seen.push_back(FourCharCode(reader->id) == kChunkCat ? "CAT" : "LIST");
    return WalkChunks(reader, &kHandlers);
}

// A file holding the bytes, open for reading and writing.
ChunkStream* FileStreamOf(const Bytes& bytes, std::string* path) {
    // mkstemp writes the unique name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qzchunk.XXXXXX";
    int fd = mkstemp(pattern);
    close(fd);
    *path = pattern;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before TbxFSOpenPath opens it.
    std::ofstream(*path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    int16_t refNum = 0;
    EXPECT_EQ(TbxFSOpenPath(path->c_str(), &refNum), 0);
    return OpenFileStream(refNum);
}

// Reads over a memory stream, then over a file stream, which must see the same.
int32_t Read(const Bytes& file) {
    // Handlers append to the shared `seen`, so it is emptied before each pass; otherwise entries
    // of the previous pass would be compared too.
    seen.clear();
    sawSwap = 0;
    Handle h = ToHandle(file);
    ChunkStream* s = OpenHandleStream(h, 0);
    int32_t status = ReadChunkFile(s, &kHandlers);
    CloseStream(s);
    TbxDisposeHandle(h);
    std::vector<std::string> memorySeen = seen;
    uint8_t memorySwap = sawSwap;
    seen.clear();
    std::string path;
    s = FileStreamOf(file, &path);
    EXPECT_EQ(ReadChunkFile(s, &kHandlers), status) << "file stream";
    EXPECT_EQ(seen, memorySeen) << "file stream";
    EXPECT_EQ(sawSwap, memorySwap) << "file stream";
    EXPECT_EQ(CloseStream(s), 0);
    std::filesystem::remove(path);
    // And over the bytes themselves, read only.
    seen.clear();
    sawSwap = 0;
    s = OpenMemoryStream(file.data(), int32_t(file.size()));
    EXPECT_EQ(ReadChunkFile(s, &kHandlers), status) << "bytes stream";
    EXPECT_EQ(seen, memorySeen) << "bytes stream";
    EXPECT_EQ(sawSwap, memorySwap) << "bytes stream";
    EXPECT_EQ(WriteStreamBytes(s, "x", 1), wrPermErr);
    EXPECT_EQ(CloseStream(s), 0);
    return status;
}

// A 'FORM' of type ETI4 holding one 'DATA' chunk "abc", in this engine's order.
const Bytes kForm = Cat({{'M', 'R', 'O', 'F'},
                         Le(16),
                         {'4', 'I', 'T', 'E'},
                         {'A', 'T', 'A', 'D'},
                         Le(3),
                         {'a', 'b', 'c', 0}});

// The lengths are unknown when the writers are opened, yet the result must equal kForm. The form's
// length must therefore be filled in later as 16: 4 for the type, 8 for the data header, 3 for
// "abc" and 1 pad byte, which the data chunk's own length of 3 leaves out.
TEST(ChunkStreams, WritesAFormWithAnOpenLength) {
    Handle h = TbxNewHandle(0);
    ChunkStream* s = OpenHandleStream(h, 0);
    ChunkWriter top, form;
    ASSERT_EQ(OpenChunkWriter(s, &top, kOpenChunkLength), 0);
    ASSERT_EQ(BeginGroupChunk(&top, kChunkForm, kOpenChunkLength, kLabel, &form), 0);
    ASSERT_EQ(WriteWholeChunk(&form, kData, 3, "abc"), 0);
    ASSERT_EQ(EndGroupChunk(&form), 0);
    EXPECT_EQ(BeginChunk(&top, kChunkForm, 0), kChunkMisuse) << "a second top-level chunk";
    // The handle is compared only after the close, because writing can leave spare room at its end
    // that CloseStream cuts off.
    EXPECT_EQ(CloseStream(s), 0);
    EXPECT_EQ(FromHandle(h), kForm);

    EXPECT_EQ(Read(kForm), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"FORM ETI4 [DATA abc]"}));
    EXPECT_EQ(sawSwap, 0);
    TbxDisposeHandle(h);

    // The same through a file stream.
    std::string path;
    s = FileStreamOf({}, &path);
    ASSERT_EQ(OpenChunkWriter(s, &top, kOpenChunkLength), 0);
    ASSERT_EQ(BeginGroupChunk(&top, kChunkForm, kOpenChunkLength, kLabel, &form), 0);
    ASSERT_EQ(WriteWholeChunk(&form, kData, 3, "abc"), 0);
    ASSERT_EQ(EndGroupChunk(&form), 0);
    EXPECT_EQ(CloseStream(s), 0);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kForm);
    std::filesystem::remove(path);
}

TEST(ChunkStreams, WriterMisuseWritesNothing) {
    Handle h = TbxNewHandle(0);
    ChunkStream* s = OpenHandleStream(h, 0);
    ChunkWriter top, form;
    // A limit of 7 cannot hold even the 8-byte chunk header. With the limit of 40 below, a FORM of
    // length 40 is refused because its header brings it to 48.
    EXPECT_EQ(OpenChunkWriter(s, &top, 7), kChunkMisuse);
    ASSERT_EQ(OpenChunkWriter(s, &top, 40), 0);
    EXPECT_EQ(BeginChunk(&top, kData, 4), kChunkMisuse) << "a top-level data chunk";
    EXPECT_EQ(BeginChunk(&top, kChunkForm, 40), kChunkMisuse) << "past the limit";
    EXPECT_EQ(WriteWholeChunk(&top, kChunkForm, kOpenChunkLength, ""), kChunkMisuse);
    // The refused calls above must not leave even a header behind.
    EXPECT_EQ(s->logicalEnd, 0);
    // Length 12 is 4 for the type and 8 for one chunk header, so only an empty data chunk fits; a
    // single data byte would need 8 + 1 + 1 = 10 bytes where 8 are left.
    ASSERT_EQ(BeginGroupChunk(&top, kChunkForm, 12, kLabel, &form), 0);
    EXPECT_EQ(WriteWholeChunk(&form, kData, 1, "x"), kChunkMisuse)
        << "8 + 1 + pad would pass the chunk's end";
    EXPECT_EQ(WriteWholeChunk(&form, 0, 0, ""), kChunkMisuse);
    ASSERT_EQ(BeginChunk(&form, kData, 0), 0);
    EXPECT_EQ(WriteChunkData(&form, "x", 1), kChunkMisuse) << "beyond the declared length";
    EXPECT_EQ(CloseGroupChunkWriter(&form), kChunkMisuse) << "a chunk is still open";
    ASSERT_EQ(EndChunk(&form), 0);
    ASSERT_EQ(EndGroupChunk(&form), 0);
    ASSERT_EQ(BeginGroupChunk(&top, kChunkForm, kOpenChunkLength, kLabel, &form), kChunkMisuse);
    ChunkWriter again;
    ASSERT_EQ(OpenChunkWriter(s, &again, kOpenChunkLength), 0);
    // Length 16 leaves 12 bytes after the type, enough for 8 + 2, so the failure at EndChunk comes
    // only from the two bytes that were not written.
    ASSERT_EQ(BeginGroupChunk(&again, kChunkForm, 16, kLabel, &form), 0);
    ASSERT_EQ(BeginChunk(&form, kData, 2), 0);
    EXPECT_EQ(EndChunk(&form), kChunkMisuse) << "fewer bytes than declared";
    CloseStream(s);
    TbxDisposeHandle(h);
}

// Swapping applies to ids, lengths and the group type, so the handlers see the same values as for
// kForm. Data is handed over as stored: "abc" is not reversed.
TEST(ChunkStreams, OtherByteOrderReadsWithTheSameCalls) {
    Bytes other = Cat({{'F', 'O', 'R', 'M'},
                       Be(16),
                       {'E', 'T', 'I', '4'},
                       {'D', 'A', 'T', 'A'},
                       Be(3),
                       {'a', 'b', 'c', 0}});
    EXPECT_EQ(Read(other), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"FORM ETI4 [DATA abc]"}));
    EXPECT_EQ(sawSwap, 1);
}

TEST(ChunkStreams, NotChunkFilesAndMalformedNesting) {
    // The smallest form, 12 bytes in all: its length of 4 counts only the type, so it is recorded
    // as "FORM ETI4" without brackets.
    Bytes form = Cat({Le(kChunkForm), Le(4), Le(kLabel)});
    // Pairs the final status with what the handlers saw before the walk stopped. The first two
    // inputs do not start with a whole group header and give kNotChunkFile; the later failures
    // start with one and give kChunkMalformed. In the last case the form's 16 bytes leave 4 after
    // its type and the data header, while the data chunk claims 9.
    struct Case {
        const char* what;
        Bytes file;
        int32_t status;
        std::vector<std::string> seen;
    } cases[] = {
        {"5 bytes", {'M', 'R', 'O', 'F', 0}, kNotChunkFile, {}},
        {"a top-level data chunk", Cat({Le(kData), Le(0)}), kNotChunkFile, {}},
        {"a chunk longer than the file",
         Cat({Le(kChunkForm), Le(40), Le(kLabel)}),
         kChunkMalformed,
         {}},
        {"PROP in a CAT",
         Cat({Le(kChunkCat), Le(16), Le(kLabel), Le(kChunkProp), Le(4), Le(kLabel)}),
         kChunkMalformed,
         {"CAT"}},
        {"PROP after a FORM in a LIST",
         Cat({Le(kChunkList), Le(28), Le(kLabel), form, Le(kChunkProp), Le(4), Le(kLabel)}),
         kChunkMalformed,
         {"LIST", "FORM ETI4"}},
        {"PROP first in a LIST",
         Cat({Le(kChunkList), Le(28), Le(kLabel), Le(kChunkProp), Le(4), Le(kLabel), form}),
         0,
         {"LIST", "PROP", "FORM ETI4"}},
        {"a data chunk in a LIST",
         Cat({Le(kChunkList), Le(14), Le(kLabel), Le(kData), Le(2), {1, 2}}),
         kChunkMalformed,
         {"LIST"}},
        {"a nested chunk past its parent",
         Cat({Le(kChunkForm), Le(16), Le(kLabel), Le(kData), Le(9), {1, 2, 3, 4}}),
         kChunkMalformed,
         {"FORM ETI4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.file), c.status) << c.what;
        EXPECT_EQ(seen, c.seen) << c.what;
    }
}

// The form in `levels` nested 'LIST's.
Bytes NestedInLists(int levels) {
    Bytes file;
    file.reserve(size_t(levels) * 12 + kForm.size());
    // A list's length covers its type, the lists inside it and the form. With two levels and the
    // 24-byte form, the outer length is 4 + 12 + 24 = 40 and the inner 4 + 0 + 24 = 28, in a file
    // of 48 bytes.
    for (int level = 0; level < levels; ++level)
        for (const Bytes& field : {Le(kChunkList),
                                   Le(uint32_t(4 + 12 * (levels - 1 - level) + kForm.size())),
                                   Le(kLabel)})
            file.insert(file.end(), field.begin(), field.end());
    file.insert(file.end(), kForm.begin(), kForm.end());
    return file;
}

TEST(ChunkStreams, NestingIsLimited) {
    // The form's contents sit one level inside it.
    EXPECT_EQ(Read(NestedInLists(kMaxChunkNesting - 1)), 0);
    EXPECT_EQ(seen.back(), "FORM ETI4 [DATA abc]");
    // One more list puts the form's contents past the limit, and the read reports this instead of
    // quietly skipping the deep part.
    EXPECT_EQ(Read(NestedInLists(kMaxChunkNesting)), kChunkMalformed);
    // Deep enough to exhaust the stack if the walk followed it.
    EXPECT_EQ(Read(NestedInLists(200000)), kChunkMalformed);
}

TEST(ChunkStreams, PStringsKeepChunksEven) {
    // "abc" takes 1 + 3 = 4 bytes, already even. "wxyz" takes 1 + 4 = 5 and the zero after it as a
    // pad, so `read` goes from 4 to 10. The 9 is the one byte left over, which makes a request for
    // two bytes come up short.
    Bytes data = {3, 'a', 'b', 'c', 4, 'w', 'x', 'y', 'z', 0, 9};
    Bytes file = Cat({Le(kChunkForm), Le(4 + 8 + 12), Le(kLabel), Le(kData), Le(11), data, {0}});
    Handle h = ToHandle(file);
    ChunkStream* s = OpenHandleStream(h, 0);
    ChunkReader top, sub;
    ASSERT_EQ(OpenChunkFileReader(s, &top, &kHandlers), 0);
    ASSERT_EQ(ReadChunkHeader(&top), int32_t(kChunkForm));
    ASSERT_EQ(OpenChunkReader(&top, &sub), 0);
    ASSERT_EQ(ReadChunkHeader(&sub), int32_t(kData));
    uint8_t text[257];
    ASSERT_EQ(ReadChunkPString(&sub, text), 0);
    EXPECT_EQ(sub.read, 4);
    ASSERT_EQ(ReadChunkPString(&sub, text), 0);
    EXPECT_EQ(sub.read, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), 4), "wxyz");
    EXPECT_EQ(ReadChunkData(&sub, text, 2), kChunkShort);
    EXPECT_EQ(ReadChunkData(&sub, text, -1), kChunkMisuse);
    EXPECT_EQ(ReadChunkHeader(&sub), kChunkEnd) << "the rest and the pad are skipped";
    CloseChunkReader(&sub);
    EXPECT_EQ(ReadChunkHeader(&top), kChunkEnd);
    CloseStream(s);
    TbxDisposeHandle(h);
}

// Memory streams take headers, skips and strings in place: every cut of a
// file, and every declared length of its chunks, must read as the stream
// calls read it.
TEST(ChunkStreams, CutFilesReadTheSameOverEveryStream) {
    const Bytes whole = Cat({Le(kChunkForm), Le(4 + 12 + 12), Le(kLabel), Le(kData), Le(3), {'a', 'b', 'c', 0},
                             Le(kData), Le(4), {'w', 'x', 'y', 'z'}});
    int32_t wholeStatus = Read(whole);
    EXPECT_EQ(wholeStatus, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"FORM ETI4 [DATA abc] [DATA wxyz]"}));
    // Cuts keep 1 to 35 of the 36 bytes. No status is expected here, since only the agreement of
    // the streams counts.
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        Bytes file(whole.begin(), whole.begin() + long(cut));
        Read(file); // compares the three streams
    }
    // The first data chunk declared shorter or longer than it is.
    for (uint8_t length = 0; length < 20; ++length) {
        Bytes file = whole;
        // Byte 16 is the low byte of the first data length, after the form's header (8), its type
        // (4) and the data id (4). Sixteen bytes follow the length field, so 0 to 16 stay inside
        // the form and 17 to 19 run past its end.
        file[16] = length;
        Read(file);
    }
}

// A string over a memory stream is copied in one piece; cut anywhere, it
// must give what the byte-by-byte read of a handle stream gives.
TEST(ChunkStreams, CutStringsReadTheSameFromMemoryAndHandles) {
    const Bytes data = {3, 'a', 'b', 'c', 4, 'w', 'x', 'y', 'z', 0};
    struct Result {
        std::vector<int32_t> statuses;
        std::vector<int32_t> reads;
        Bytes text;
    };
    auto readStrings = [](ChunkStream* s) {
        Result result;
        ChunkReader top, sub;
        // EXPECT_EQ is needed here: a failing ASSERT_EQ returns without a value, which a lambda
        // returning Result does not allow.
        EXPECT_EQ(OpenChunkFileReader(s, &top, &kHandlers), 0);
        EXPECT_EQ(ReadChunkHeader(&top), int32_t(kChunkForm));
        EXPECT_EQ(OpenChunkReader(&top, &sub), 0);
        EXPECT_EQ(ReadChunkHeader(&sub), int32_t(kData));
        for (int i = 0; i < 3; ++i) {
            // Zeroed so that bytes a failed read leaves alone compare equal between the two
            // streams.
            uint8_t text[257] = {};
            result.statuses.push_back(ReadChunkPString(&sub, text));
            result.reads.push_back(sub.read);
            // Six bytes hold the length, the four letters of "wxyz" and one byte beyond, where a
            // stray write would show.
            result.text.insert(result.text.end(), text, text + 6);
        }
        CloseChunkReader(&sub);
        return result;
    };
    for (uint32_t length = 0; length <= data.size(); ++length) {
        Bytes body(data.begin(), data.begin() + long(length));
        // The pad byte counts in the FORM's length but not in the DATA's: for length 3 the body
        // has 4 bytes, FORM says 16 and DATA says 3.
        if (length & 1) body.push_back(0);
        Bytes file = Cat({Le(kChunkForm), Le(uint32_t(4 + 8 + body.size())), Le(kLabel), Le(kData), Le(length), body});
        Handle h = ToHandle(file);
        ChunkStream* s = OpenHandleStream(h, 0);
        Result fromHandle = readStrings(s);
        CloseStream(s);
        TbxDisposeHandle(h);
        s = OpenMemoryStream(file.data(), int32_t(file.size()));
        Result fromMemory = readStrings(s);
        CloseStream(s);
        EXPECT_EQ(fromMemory.statuses, fromHandle.statuses) << "length " << length;
        EXPECT_EQ(fromMemory.reads, fromHandle.reads) << "length " << length;
        EXPECT_EQ(fromMemory.text, fromHandle.text) << "length " << length;
    }
}

// The stream starts at offset 2 of the handle, so its position 0 is the byte 1. A move outside the
// stream stops at the nearer end and still reports an error: 5 from the start stops at 3 with -39,
// and 5 back from there stops at 0 with -40.
TEST(ChunkStreams, MemoryStreamPositions) {
    Handle h = ToHandle({9, 9, 1, 2, 3});
    ChunkStream* s = OpenHandleStream(h, 2);
    EXPECT_EQ(StreamLengthOrError(s), 3);
    EXPECT_EQ(SetStreamPosition(s, 5, 1), -39);
    EXPECT_EQ(s->position, 3);
    EXPECT_EQ(SetStreamPosition(s, -5, 3), -40);
    EXPECT_EQ(s->position, 0);
    ASSERT_EQ(SetStreamPosition(s, -1, 2), 0);
    // Written at position 2, "xy" replaces the 3 and adds one byte, so the stream is 4 long. The
    // handle grows by 4000 bytes more than needed, and the close trims it to 2 + 4 = 6.
    EXPECT_EQ(WriteStreamBytes(s, "xy", 2), 0);
    EXPECT_EQ(TbxGetHandleSize(h), 2 + 4 + 4000);
    uint8_t out[4];
    ASSERT_EQ(SetStreamPosition(s, 0, 1), 0);
    // Nine bytes are asked for but only the 4 present are copied, which is why `out` needs no more
    // room.
    EXPECT_EQ(ReadStreamBytes(s, out, 9), 4);
    EXPECT_EQ(CloseStream(s), 0);
    EXPECT_EQ(FromHandle(h), (Bytes{9, 9, 1, 2, 'x', 'y'}));
    TbxDisposeHandle(h);
}

} // namespace

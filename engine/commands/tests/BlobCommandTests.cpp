// The BLOB commands through method text: numbers, texts, variables and
// lists written into BLOBs at offsets and read back, byte ranges edited,
// compression reported, and whole documents moved in and out.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/interp/ValueAccess.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class BlobCommands : public CommandHarness {
protected:
    // The bytes of a BLOB or picture variable.
    std::string Data(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        if (!h) return "";
        return std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    }
    void SetBlob(const std::string& name, const std::string& bytes) { ReplaceVariable(name, testvalues::Blob(bytes)); }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    // A variable's value serialised (byte order 1: most significant first
    // with the tag), the form two equal values share.
    std::string Serialised(const std::string& name, uint8_t swap = 0, bool tagged = false) {
        TypedValue value = Variable(name);
        std::string bytes;
        InProcess([&] {
            GrowableBuffer buffer;
            InitBuffer(&buffer, swap, 0);
            if (tagged) AppendLongToBuffer(&buffer, int32_t(MakeFourCharCode("BLVR")));
            WriteValueToBuffer(&buffer, &value);
            bytes.assign(reinterpret_cast<char*>(TbxDeref(buffer.handle)), size_t(buffer.length));
            FreeBuffer(&buffer);
        });
        return bytes;
    }
    TempFolder folder;
};

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// The byte orders of the number commands: 1 most significant byte first,
// anything else this machine's order; reals as 10-byte extended (1),
// reversed doubles (2) or doubles.
TEST_F(BlobCommands, NumbersInEachByteOrder) {
    struct Case {
        std::string command;
        std::string value;
        int order;
        std::string bytes;
    } cases[] = {
        {"IntegerToBlob", "258", 1, Bytes({1, 2})},
        {"IntegerToBlob", "258", 0, Bytes({2, 1})},
        {"IntegerToBlob", "258", 2, Bytes({2, 1})},
        {"IntegerToBlob", "-2", 1, Bytes({0xFF, 0xFE})},
        {"LongToBlob", "16909060", 1, Bytes({1, 2, 3, 4})},
        {"LongToBlob", "16909060", 0, Bytes({4, 3, 2, 1})},
        {"LongToBlob", "16909060", 7, Bytes({4, 3, 2, 1})},
        {"RealToBlob", "1", 2, Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"RealToBlob", "1", 0, Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"RealToBlob", "1", 1, Bytes({0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SetBlob("vB", "old");
        RunText(c.command + "(" + c.value + ";vB;" + std::to_string(c.order) + ")");
        EXPECT_EQ(lastError, 0) << c.command;
        EXPECT_EQ(Ok(), 1) << c.command;
        EXPECT_EQ(Data("vB"), c.bytes) << c.command << " " << c.order;
        // And back, with the offset moving past the bytes.
        std::string back = c.command == "IntegerToBlob" ? "BlobToInteger" : c.command == "LongToBlob" ? "BlobToLong" : "BlobToReal";
        ReplaceVariable("vAt", testvalues::Real(0));
        RunText("vN:=" + back + "(vB;" + std::to_string(c.order) + ";vAt)");
        EXPECT_EQ(Number("vN"), std::stod(c.value)) << back << " " << c.order;
        EXPECT_EQ(Number("vAt"), double(c.bytes.size()));
    }
}

// The put step: an offset beyond the end fills the gap with zeros and moves
// the offset variable past the bytes; the star appends; neither replaces.
TEST_F(BlobCommands, PuttingAtOffsetsAppendingAndReplacing) {
    SetBlob("vB", "abcd");
    ReplaceVariable("vAt", testvalues::Real(10));
    RunText("LongToBlob(16909060;vB;1;vAt)");
    EXPECT_EQ(Data("vB"), "abcd" + std::string(6, '\0') + Bytes({1, 2, 3, 4}));
    EXPECT_EQ(Number("vAt"), 14);
    ReplaceVariable("vAt", testvalues::Real(1));
    RunText("LongToBlob(16909060;vB;1;vAt)");
    EXPECT_EQ(Data("vB").substr(0, 6), "a" + Bytes({1, 2, 3, 4}) + std::string(1, '\0'));
    EXPECT_EQ(Data("vB").size(), 14u) << "overwritten in place";
    RunText("IntegerToBlob(1;vB;1;*)");
    EXPECT_EQ(Data("vB").size(), 16u);
    RunText("IntegerToBlob(1;vB;*)");
    EXPECT_EQ(Data("vB").size(), 18u) << "the star in place of the byte order";
    RunText("LongToBlob(1;vB)");
    EXPECT_EQ(Data("vB"), Bytes({1, 0, 0, 0}));
    // A negative offset fails: message 105 with -111, the BLOB as it was.
    ReplaceVariable("vAt", testvalues::Real(-1));
    RunText("LongToBlob(1;vB;0;vAt)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Data("vB"), Bytes({1, 0, 0, 0}));
    EXPECT_EQ(Number("vAt"), -1);
    // Reading past the end reports and leaves the offset alone.
    ReplaceVariable("vAt", testvalues::Real(2));
    RunText("vN:=BlobToLong(vB;0;vAt)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Number("vN"), 0);
    EXPECT_EQ(Number("vAt"), 2);
}

// The text formats: zero-terminated, a length byte (255 at most), a 16-bit
// length most significant first, and the bare characters.
TEST_F(BlobCommands, TextFormatsBothWays) {
    const std::string longText(300, 'x');
    struct Case {
        int format;
        std::string text, bytes;
    } cases[] = {
        {0, "abc", std::string("abc") + '\0'},
        {1, "abc", "\x03" "abc"},
        {1, longText, "\xFF" + longText.substr(0, 255)},
        {2, "abc", Bytes({0, 3}) + "abc"},
        {3, "abc", "abc"},
    };
    for (const Case& c : cases) {
        ReplaceVariable("vT", testvalues::Text(c.text));
        RunText("TextToBlob(vT;vB;" + std::to_string(c.format) + ")");
        EXPECT_EQ(Data("vB"), c.bytes) << c.format;
        ReplaceVariable("vAt", testvalues::Real(0));
        RunText("vR:=BlobToText(vB;" + std::to_string(c.format) + ";vAt)");
        EXPECT_EQ(Text("vR"), c.format == 1 ? c.text.substr(0, 255) : c.text) << c.format;
        EXPECT_EQ(Number("vAt"), double(c.bytes.size())) << c.format;
    }
    // Format 0 stops at the first zero byte and moves past it.
    SetBlob("vB", std::string("ab\0cd", 5));
    ReplaceVariable("vAt", testvalues::Real(0));
    RunText("vR:=BlobToText(vB;0;vAt)");
    EXPECT_EQ(Text("vR"), "ab");
    EXPECT_EQ(Number("vAt"), 3);
    RunText("vR:=BlobToText(vB;0;vAt)");
    EXPECT_EQ(Text("vR"), "cd");
    EXPECT_EQ(Number("vAt"), 5);
    // Format 3 with a length; a 16-bit prefix of 32768 or more is a length,
    // cut to what the BLOB holds.
    ReplaceVariable("vAt", testvalues::Real(1));
    RunText("vR:=BlobToText(vB;3;vAt;1)");
    EXPECT_EQ(Text("vR"), "b");
    SetBlob("vB", Bytes({0x80, 0x00}) + "xyz");
    ReplaceVariable("vAt", testvalues::Real(0));
    RunText("vR:=BlobToText(vB;2;vAt)");
    EXPECT_EQ(Text("vR"), "xyz");
    EXPECT_EQ(Number("vAt"), 5);
    // An offset outside the BLOB gives an empty text and OK 0.
    ReplaceVariable("vAt", testvalues::Real(9));
    RunText("vR:=BlobToText(vB;0;vAt)");
    EXPECT_EQ(Text("vR"), "");
    EXPECT_EQ(Ok(), 0);
}

// A serialised variable of each kind comes back the same, also when it was
// written in the other byte order; a BLOB holding no tag reads nothing.
TEST_F(BlobCommands, VariablesRoundTripInEitherByteOrder) {
    RunText("DeclareTextArray(aT;2)");
    RunText("aT{1}:=\"one\"");
    RunText("aT{2}:=\"two\"");
    RunText("DeclareLongArray(aL;3)");
    RunText("aL{3}:=-7");
    ReplaceVariable("vReal", testvalues::Real(2.5));
    ReplaceVariable("vText", testvalues::Text("some text"));
    ReplaceVariable("vString", testvalues::String("a string", 20));
    ReplaceVariable("vDate", testvalues::Date(3, 4, 2001));
    ReplaceVariable("vBool", testvalues::Bool(true));
    ReplaceVariable("vTime", testvalues::Time(3600));
    ReplaceVariable("vBlob", testvalues::Blob(std::string("\0\1\2", 3)));
    for (const std::string name : {"vReal", "vText", "vString", "vDate", "vBool", "vTime", "vBlob", "aT", "aL"}) {
        RunText("VariableToBlob(" + name + ";vB)");
        ASSERT_EQ(Ok(), 1) << name;
        RunText("BlobToVariable(vB;vBack)");
        EXPECT_EQ(Ok(), 1) << name;
        EXPECT_EQ(Serialised("vBack"), Serialised(name)) << name;
        // The other byte order: the tag and the value written swapped.
        const std::string swapped = Serialised(name, 1, true);
        EXPECT_EQ(swapped.substr(0, 4), "BLVR") << "most significant byte first";
        SetBlob("vB", "xx" + swapped);
        ReplaceVariable("vAt", testvalues::Real(2));
        ReplaceVariable("vBack", testvalues::Real(0));
        RunText("BlobToVariable(vB;vBack;vAt)");
        EXPECT_EQ(Ok(), 1) << name;
        EXPECT_EQ(Serialised("vBack"), Serialised(name)) << name << " swapped";
        EXPECT_EQ(Number("vAt"), double(2 + swapped.size()));
    }
    // Written at the star and at an offset: the BLOB keeps what it held.
    SetBlob("vB", "head");
    RunText("VariableToBlob(vReal;vB;*)");
    EXPECT_EQ(Data("vB").substr(0, 4), "head");
    ReplaceVariable("vAt", testvalues::Real(4));
    RunText("BlobToVariable(vB;vBack;vAt)");
    EXPECT_EQ(Number("vBack"), 2.5);
    SetBlob("vB", "no tag here");
    ReplaceVariable("vBack", testvalues::Real(9));
    RunText("BlobToVariable(vB;vBack)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Number("vBack"), 9);
}

// Inserting beyond the end fills the gap and the run with the filler;
// copying and deleting keep to the BLOB's bytes.
TEST_F(BlobCommands, ByteRanges) {
    SetBlob("vB", "abc");
    RunText("InsertBlobBytes(vB;5;2;42)");
    EXPECT_EQ(Data("vB"), "abc****");
    RunText("InsertBlobBytes(vB;1;2)");
    EXPECT_EQ(Data("vB"), std::string("a\0\0bc****", 9));
    RunText("InsertBlobBytes(vB;1;0;1)");
    EXPECT_EQ(Data("vB").size(), 9u) << "a count of 0 does nothing";
    RunText("DeleteBlobBytes(vB;1;2)");
    EXPECT_EQ(Data("vB"), "abc****");
    RunText("DeleteBlobBytes(vB;5;100)");
    EXPECT_EQ(Data("vB"), "abc**");
    SetBlob("vT", "");
    RunText("CopyBlobBytes(vB;vT;1;3;2)");
    EXPECT_EQ(Data("vT"), std::string("\0\0\0bc", 5));
    RunText("CopyBlobBytes(vB;vT;4;0;2)");
    EXPECT_EQ(Data("vT"), std::string("\0\0\0bc", 5)) << "the source holds no 6 bytes";
}

// An uncompressed BLOB reports method 0 and its size twice; a small one is
// not compressed; a large one compresses and expands back.
TEST_F(BlobCommands, CompressionAndItsProperties) {
    SetBlob("vB", std::string(100, 'a'));
    RunText("GetBlobProperties(vB;vMethod;vExpanded;vStored)");
    EXPECT_EQ(Number("vMethod"), 0);
    EXPECT_EQ(Number("vExpanded"), 100);
    EXPECT_EQ(Number("vStored"), 100);
    RunText("CompressBlobData(vB)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Data("vB"), std::string(100, 'a'));
    std::string large;
    for (int i = 0; i < 4000; ++i) large += "line " + std::to_string(i % 10) + "\r";
    SetBlob("vB", large);
    for (int method : {1, 2}) {
        RunText("CompressBlobData(vB;" + std::to_string(method) + ")");
        EXPECT_EQ(Ok(), 1) << method;
        RunText("GetBlobProperties(vB;vMethod;vExpanded;vStored)");
        EXPECT_EQ(Number("vMethod"), method);
        EXPECT_EQ(Number("vExpanded"), double(large.size()));
        EXPECT_LT(Number("vStored"), double(large.size()));
        RunText("ExpandBlobData(vB)");
        EXPECT_EQ(Ok(), 1);
        EXPECT_EQ(Data("vB"), large);
    }
}

// A document into a BLOB and back: a missing document is created with the
// engine's creator and the type "BLOB"; a read-only one can still be read.
TEST_F(BlobCommands, DocumentsInAndOut) {
    const std::string path = folder / "data.bin";
    SetBlob("vB", std::string("\0\1binary", 8));
    RunText("BlobToDocument(\"" + path + "\";vB)");
    EXPECT_EQ(Ok(), 1);
    FSSpec location{};
    ASSERT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
    FInfo info{};
    ASSERT_EQ(TbxFSpGetFInfo(&location, &info), noErr);
    EXPECT_EQ(info.fdCreator, MakeFourCharCode("QZ06"));
    EXPECT_EQ(info.fdType, MakeFourCharCode("BLOB"));
    SetBlob("vR", "");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    RunText("DocumentToBlob(\"" + path + "\";vR)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vR"), std::string("\0\1binary", 8));
    RunText("DocumentToBlob(\"" + (folder / "missing") + "\";vR)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Data("vR"), std::string("\0\1binary", 8));
    RunText("DocumentToBlob(\"\";vR)");
    EXPECT_EQ(Ok(), 0);
}

} // namespace

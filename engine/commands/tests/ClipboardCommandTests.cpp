// The clipboard commands through method text: sizes and data by type,
// appending beside or over what is held, pictures without their trailer,
// and texts within the length a method may have.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"

#include <string>
#include <vector>

namespace {

constexpr FourCharCode kText = MakeFourCharCode("TEXT");
constexpr FourCharCode kPicture = MakeFourCharCode("PICT");

class ClipboardCommands : public CommandHarness {
protected:
    void SetUp() override {
        TbxResetScrap();
        CommandHarness::SetUp();
    }
    void TearDown() override {
        CommandHarness::TearDown();
        TbxResetScrap();
    }
    static void Put(FourCharCode type, const std::string& bytes) { TbxPutScrap(int32_t(bytes.size()), type, bytes.data()); }
    // The clipboard's data of a type; "<none>" when it holds none.
    static std::string Held(FourCharCode type) {
        Handle h = TbxNewHandle(0);
        int32_t length = TbxGetScrap(h, type, nullptr);
        std::string bytes = length < 0 ? "<none>" : std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length));
        TbxDisposeHandle(h);
        return bytes;
    }
    // The bytes of a BLOB or picture variable.
    std::string Data(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        if (!h) return "";
        return std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    }
    void SetPicture(const std::string& name, const std::string& bytes) {
        TypedValue v{};
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        interp::SetDataValue(&v, vt::Picture, int32_t(bytes.size()), h);
        ReplaceVariable(name, v);
    }
};

// The type is the text's first four characters; a shorter text names no
// type and gives 0 whatever the clipboard holds.
TEST_F(ClipboardCommands, SizesAndDataByType) {
    Put(MakeFourCharCode("TEX "), "abc");
    Put(kText, "hello");
    Put(MakeFourCharCode("ZERO"), "");
    struct Case {
        std::string type;
        double size;
        int16_t ok;
        std::string data;
    } cases[] = {
        {"TEXT", 5, 1, "hello"},
        {"TEXTURE", 5, 1, "hello"},
        {"TEX ", 3, 1, "abc"},
        {"TEX", 0, 0, ""},
        {"", 0, 0, ""},
        {"ZERO", 0, 1, ""},
        {"NONE", -102, 0, ""},
    };
    for (const Case& c : cases) {
        ReplaceVariable("vType", testvalues::Text(c.type));
        RunText("vSize:=GetClipboardDataSize(vType)");
        EXPECT_EQ(lastError, 0) << c.type;
        EXPECT_EQ(Number("vSize"), c.size) << c.type;
        ReplaceVariable("vBlob", testvalues::Blob("old"));
        RunText("GetClipboardData(vType;vBlob)");
        EXPECT_EQ(Ok(), c.ok) << c.type;
        EXPECT_EQ(Data("vBlob"), c.data) << c.type;
    }
    RunText("ClearClipboardContents");
    EXPECT_EQ(Held(kText), "<none>");
}

// Appending a type the clipboard holds replaces everything on it; a type
// it does not hold goes beside what is there.
TEST_F(ClipboardCommands, AppendingReplacesOrAddsBeside) {
    ReplaceVariable("vBlob", testvalues::Blob("new text"));
    Put(kText, "old");
    Put(kPicture, "picture");
    RunText("AppendClipboardData(\"TEXT\";vBlob)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Held(kText), "new text");
    EXPECT_EQ(Held(kPicture), "<none>") << "the whole clipboard was emptied first";
    TbxZeroScrap();
    Put(kPicture, "picture");
    RunText("AppendClipboardData(\"TEXT\";vBlob)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Held(kText), "new text");
    EXPECT_EQ(Held(kPicture), "picture") << "added beside the picture";
    RunText("AppendClipboardData(\"TE\";vBlob)");
    EXPECT_EQ(Ok(), 0);
}

// A picture goes on without its 6-byte trailer and comes back with six
// zero bytes; one of fewer than 7 bytes is not put.
TEST_F(ClipboardCommands, PicturesDropAndRegainTheirTrailer) {
    struct Case {
        std::string picture;
        int16_t ok;
        std::string held;
    } cases[] = {
        {"PICTDATA123456", 1, "PICTDATA"},
        {"X123456", 1, "X"},
        {"123456", 0, "kept"},
        {"", 0, "kept"},
    };
    for (const Case& c : cases) {
        TbxZeroScrap();
        Put(kPicture, "kept");
        SetPicture("vPicture", c.picture);
        RunText("PutPictureOnClipboard(vPicture)");
        EXPECT_EQ(lastError, 0) << c.picture;
        EXPECT_EQ(Ok(), c.ok) << c.picture;
        EXPECT_EQ(Held(kPicture), c.held) << c.picture;
    }
    TbxZeroScrap();
    Put(kPicture, "DATA");
    RunText("GetPictureFromClipboard(vPicture)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vPicture"), std::string("DATA") + std::string(6, '\0'));
    TbxZeroScrap();
    RunText("GetPictureFromClipboard(vPicture)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Data("vPicture"), "") << "an empty picture when there is none";
}

// Texts go on as 'TEXT' alone; a method gets 1 to 32000 bytes, and
// nothing (with OK 0) for more or for none.
TEST_F(ClipboardCommands, TextsWithinTheMethodLimit) {
    Put(kPicture, "picture");
    RunText("PutTextOnClipboard(\"Hello\")");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Held(kText), "Hello");
    EXPECT_EQ(Held(kPicture), "<none>");
    struct Case {
        size_t length;
        int16_t ok;
    } cases[] = {{1, 1}, {32000, 1}, {32001, 0}, {40000, 0}, {0, 0}};
    for (const Case& c : cases) {
        TbxZeroScrap();
        Put(kText, std::string(c.length, 'q'));
        RunText("vText:=GetTextFromClipboard");
        EXPECT_EQ(Ok(), c.ok) << c.length;
        EXPECT_EQ(testvalues::TextOf(Variable("vText")), c.ok ? std::string(c.length, 'q') : "") << c.length;
    }
    TbxZeroScrap();
    RunText("vText:=GetTextFromClipboard");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(testvalues::TextOf(Variable("vText")), "");
}

} // namespace

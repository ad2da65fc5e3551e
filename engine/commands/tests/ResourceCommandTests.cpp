// The resource file and resource commands through method text: the
// application's stack of resource files, resources read and written in the
// top file or in one file, string lists, names and attributes.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/commands/tests/PictureServices.h"
#include "engine/core/interp/ValueAccess.h"
#include "framework/graphics/Picture.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class ResourceCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        StartPictureServices();
        saved = TbxCurResFile();
        gDatabase.databaseOpened = 1;
        NewResourceFileStack();
    }
    void TearDown() override {
        CloseResourceFileStack();
        gDatabase.databaseOpened = 0;
        TbxUseResFile(saved);
        EndPictureServices();
        // The document dialog's type table, built by the icon command.
        DisposeExtensionTable();
        CommandHarness::TearDown();
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    // Opens a file of the folder through 497; its reference (a time value).
    int16_t Open(const std::string& name) {
        RunText("vRef:=OpenApplicationResourceFile(\"" + (folder / name) + "\")");
        return Reference();
    }
    int16_t Create(const std::string& name) {
        RunText("vRef:=CreateApplicationResourceFile(\"" + (folder / name) + "\")");
        return Reference();
    }
    int16_t Reference() {
        TypedValue v = Variable("vRef");
        return v.type == vt::Time ? int16_t(interp::Get<int32_t>(&v, vt::Payload)) : int16_t(-1);
    }
    // The data of a resource of one file, "<none>" when it has none.
    static std::string DataIn(int16_t file, FourCharCode type, int16_t id) {
        const int16_t current = TbxCurResFile();
        TbxUseResFile(file);
        Handle h = TbxGet1Resource(type, id);
        TbxUseResFile(current);
        if (!h) return "<none>";
        return std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    }
    TempFolder folder;
    int16_t saved = 0;
};

constexpr FourCharCode kText = MakeFourCharCode("TEXT");

// Opening a file twice gives one entry and the same reference; creating over
// a file replaces it; closing writes the changes.
TEST_F(ResourceCommands, TheStackOfFiles) {
    const int16_t made = Create("One.RSR");
    ASSERT_GT(made, 0);
    EXPECT_EQ(Ok(), 1);
    RunText("SetTextResource(500;\"kept\")");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Open("One.RSR"), made) << "the same file, the same reference";
    RunText("CloseApplicationResourceFile(vRef)");
    const int16_t again = Open("One.RSR");
    ASSERT_GT(again, 0);
    EXPECT_EQ(DataIn(again, kText, 500), "kept") << "written when closed";
    RunText("CloseApplicationResourceFile(vRef)");
    const int16_t replaced = Create("One.RSR");
    ASSERT_GT(replaced, 0);
    EXPECT_EQ(DataIn(replaced, kText, 500), "<none>") << "made anew";

}

// A file open before the application opened it is written at its close but
// stays open.
TEST_F(ResourceCommands, AFileOpenBeforeStaysOpen) {
    const std::string path = folder / "Shared.RSR";
    TbxCreateResFile(path.c_str());
    const int16_t before = TbxOpenResFile(path.c_str());
    ASSERT_GT(before, 0);
    EXPECT_EQ(Open("Shared.RSR"), before);
    RunText("SetTextResource(7;\"changed\";vRef)");
    RunText("CloseApplicationResourceFile(vRef)");
    EXPECT_EQ(DataIn(before, kText, 7), "changed") << "still open";
    TbxCloseResFile(before);
    const int16_t reopened = TbxOpenResFile(path.c_str());
    EXPECT_EQ(DataIn(reopened, kText, 7), "changed") << "and written";
    TbxCloseResFile(reopened);
}

// With a file parameter a command works in that file only; without it, in
// the top file, searching the chain below when it reads.
TEST_F(ResourceCommands, TheFileACommandWorksIn) {
    const int16_t lower = Create("Lower.RSR");
    RunText("vLower:=vRef");
    const int16_t upper = Create("Upper.RSR");
    ASSERT_GT(lower, 0);
    ASSERT_GT(upper, 0);
    RunText("SetTextResource(1;\"in lower\";vLower)");
    RunText("SetTextResource(2;\"in upper\")");
    EXPECT_EQ(DataIn(lower, kText, 1), "in lower");
    EXPECT_EQ(DataIn(upper, kText, 1), "<none>");
    EXPECT_EQ(DataIn(upper, kText, 2), "in upper");
    RunText("vT:=GetTextResource(1)");
    EXPECT_EQ(Text("vT"), "in lower") << "the chain below the top";
    RunText("vT:=GetTextResource(2;vLower)");
    EXPECT_EQ(Text("vT"), "") << "that file alone";
    EXPECT_EQ(Ok(), 0);
    RunText("SetStringResource(3;\"a string\")");
    RunText("vS:=GetStringResource(3)");
    EXPECT_EQ(Text("vS"), "a string");
    // A string list of the lower file: writing it from the top makes a new
    // list in the top file.
    RunText("DeclareTextArray(aItems;3)");
    RunText("aItems{1}:=\"one\"");
    RunText("aItems{2}:=\"two\"");
    RunText("aItems{3}:=\"three\"");
    RunText("ArrayToStringList(aItems;900;vLower)");
    EXPECT_EQ(Ok(), 1);
    RunText("aItems{1}:=\"uno\"");
    RunText("ArrayToStringList(aItems;900)");
    RunText("vS:=GetStringListItem(900;1;vLower)");
    EXPECT_EQ(Text("vS"), "one");
    RunText("vS:=GetStringListItem(900;1)");
    EXPECT_EQ(Text("vS"), "uno");
    for (int item : {0, 4}) {
        RunText("vS:=GetStringListItem(900;" + std::to_string(item) + ")");
        EXPECT_EQ(Text("vS"), "") << item;
        EXPECT_EQ(Ok(), 0) << item;
    }
    RunText("StringListToArray(900;aBack;vLower)");
    RunText("vN:=GetArraySize(aBack)");
    EXPECT_EQ(Number("vN"), 3);
    // Types and lists of the top file.
    RunText("GetResourceTypes(aTypes;vRef)");
    RunText("vN:=GetArraySize(aTypes)");
    EXPECT_EQ(Number("vN"), 3) << "TEXT, STR and STR#";
    RunText("GetResourceList(\"TEXT\";aIds;aNames;vLower)");
    RunText("vN:=aIds{1}");
    EXPECT_EQ(Number("vN"), 1);
}

// Inside an engine dialog or a plug-in's call the file that is current stays
// so: a command without a file parameter reads from it and the chain below,
// not from the top of the stack.
TEST_F(ResourceCommands, InsideAnEngineDialogTheCurrentFileStays) {
    ASSERT_GT(Create("Upper.RSR"), 0);
    RunText("SetTextResource(5;\"in upper\")");
    struct {
        const char* inside;
        uint8_t ProcessRecord::*flag;
        std::string read;
    } cases[] = {{"nothing", nullptr, "in upper"},
                 {"an engine dialog", &ProcessRecord::inDialog, ""},
                 {"a plug-in's call", &ProcessRecord::engineContext, ""}};
    for (const auto& c : cases) {
        if (c.flag) InProcess([&] { CurrentProcessRecord()->*c.flag = 1; });
        RunText("vT:=GetTextResource(5)");
        if (c.flag) InProcess([&] { CurrentProcessRecord()->*c.flag = 0; });
        EXPECT_EQ(Text("vT"), c.read) << c.inside;
    }
}

// 40,000 elements write 32,000 strings.
TEST_F(ResourceCommands, LongArraysAreCut) {
    ASSERT_GT(Create("Long.RSR"), 0);
    RunText("DeclareTextArray(aMany;40000)");
    RunText("aMany{32000}:=\"last\"");
    RunText("ArrayToStringList(aMany;901)");
    EXPECT_EQ(Ok(), 1);
    RunText("StringListToArray(901;aBack)");
    RunText("vN:=GetArraySize(aBack)");
    EXPECT_EQ(Number("vN"), 32000);
    RunText("vS:=GetStringListItem(901;32000)");
    EXPECT_EQ(Text("vS"), "last");
}

// Data, names and attributes by type and id; a type of three characters
// names nothing.
TEST_F(ResourceCommands, DataNamesAndAttributes) {
    const int16_t file = Create("Data.RSR");
    ASSERT_GT(file, 0);
    TypedValue blob = testvalues::Blob(std::string("\0\1\2\3", 4));
    ReplaceVariable("vB", blob);
    RunText("SetResourceFromBlob(\"DATA\";128;vB)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(DataIn(file, MakeFourCharCode("DATA"), 128), std::string("\0\1\2\3", 4));
    ReplaceVariable("vR", testvalues::Blob(""));
    RunText("GetResourceData(\"DATA\";128;vR)");
    EXPECT_EQ(Ok(), 1);
    TypedValue read = Variable("vR");
    Handle h = interp::DataHandleOf(&read);
    ASSERT_NE(h, Handle(0));
    EXPECT_EQ(TbxGetHandleSize(h), 4);
    RunText("GetResourceData(\"DAT\";128;vR)");
    EXPECT_EQ(Ok(), 0);
    RunText("SetResourceFromBlob(\"DAT\";129;vB)");
    EXPECT_EQ(DataIn(file, MakeFourCharCode("DAT "), 129), "<none>");
    RunText("WriteResourceName(\"DATA\";128;\"Named\")");
    RunText("vS:=ReadResourceName(\"DATA\";128)");
    EXPECT_EQ(Text("vS"), "Named");
    RunText("WriteResourceAttributes(\"DATA\";128;32)");
    RunText("vN:=ReadResourceAttributes(\"DATA\";128)");
    EXPECT_EQ(Number("vN"), 32);
    RunText("vS:=ReadResourceName(\"DATA\";999)");
    EXPECT_EQ(Text("vS"), "");
    EXPECT_EQ(Ok(), 0);
    RunText("DeleteResource(\"DATA\";128)");
    EXPECT_EQ(DataIn(file, MakeFourCharCode("DATA"), 128), "<none>");
}

// The picture of a colour icon and of a document's icon, each drawn for a
// reviewer (screenshots/color-icon.png, screenshots/file-icon.png).
TEST_F(ResourceCommands, IconsAsPictures) {
    auto save = [&](const std::string& variable, const std::string& name, int size) {
        TypedValue v = Variable(variable);
        Handle h = interp::DataHandleOf(&v);
        ASSERT_NE(h, Handle(0)) << variable;
        ASSERT_GT(TbxGetHandleSize(h), 16) << variable;
        RunText("GetPictureProperties(" + variable + ";vW;vH;v1;v2;v3)");
        EXPECT_EQ(Number("vW"), size) << variable;
        EXPECT_EQ(Number("vH"), size) << variable;
        std::string data(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        EXPECT_EQ(data.substr(data.size() - 6), std::string(6, '\0')) << variable;
        InProcess([&] { EXPECT_TRUE(SavePictureScreenshot(h, name)) << variable; });
    };
    // The engine's generic document icon, a colour icon of its own file.
    RunText("GetColorIconAsPicture(1600;vIcon)");
    EXPECT_EQ(Ok(), 1);
    save("vIcon", "color-icon", 32);
    RunText("GetColorIconAsPicture(31999;vNone)");
    EXPECT_EQ(Ok(), 0);
    // A document's icon, at the size asked; none for a missing document.
    folder.Write("document.txt", "text");
    RunText("GetFileIconPicture(\"" + (folder / "document.txt") + "\";vFile;48)");
    save("vFile", "file-icon", 48);
    RunText("GetFileIconPicture(\"" + (folder / "document.txt") + "\";vSmall;16)");
    RunText("GetPictureProperties(vSmall;vW;vH;v1;v2;v3)");
    EXPECT_EQ(Number("vW"), 16);
    ReplaceVariable("vMissing", testvalues::Real(0));
    RunText("GetFileIconPicture(\"" + (folder / "missing.txt") + "\";vMissing)");
    TypedValue missing = Variable("vMissing");
    Handle none = interp::DataHandleOf(&missing);
    EXPECT_TRUE(missing.type != vt::Picture || !none || TbxGetHandleSize(none) == 0) << "no icon for a missing file";
}

} // namespace

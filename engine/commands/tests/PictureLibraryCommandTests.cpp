// The picture library commands through method text, over a structure whose
// "PIC#" 128 index names three pictures: the list in index order, pictures
// by number and by name (compared on its first 30 characters), and removal
// keeping the other entries in order; pictures a resource module holds are
// neither replaced nor removed.
#include "engine/commands/tests/StructureCommandFixture.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>

namespace {

// Builds a small picture library as resources in a structure file, then drives the library
// commands over it and checks OK, the listed arrays and the picture bytes. The fixture stores an
// index and the picture data apart, joined by picture number, so the tests look at both sides
// after a change. Most steps go through method text; the tests on loaded pictures and on modules
// also call the library's handle functions or swap the global module set directly.
constexpr FourCharCode kIndexType = MakeFourCharCode("PIC#");
constexpr FourCharCode kPictureType = MakeFourCharCode("PICT");

class PictureLibraryCommands : public StructureCommandTest {
protected:
    void SetUp() override {
        StructureCommandTest::SetUp();
        const std::pair<std::string, int16_t> entries[] = {
            {"First", 10}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 11}, {"Last", 12}};
        // The index is a 2-byte count and then 34-byte entries: a length byte, the name from byte
        // 1 and the number at byte 32. For three entries that is 2 + 34 * 3 = 104 bytes, with the
        // third starting at 70. The cleared handle leaves the unused name bytes zero.
        Handle index = TbxNewHandleClear(2 + 34 * 3);
        const int16_t count = 3;
        std::memcpy(TbxDeref(index), &count, 2);
        for (int i = 0; i < 3; ++i) {
            uint8_t* entry = TbxDeref(index) + 2 + 34 * i;
            entry[0] = uint8_t(entries[i].first.size());
            std::memcpy(entry + 1, entries[i].first.data(), entries[i].first.size());
            std::memcpy(entry + 32, &entries[i].second, 2);
            // Stored data has no trailer: picture 10 is the 6 bytes "pict10", and
            // GetPictureFromLibrary gives 12 bytes, the last six zero.
            const std::string data = "pict" + std::to_string(entries[i].second);
            Handle picture = TbxNewHandle(int32_t(data.size()));
            std::memcpy(TbxDeref(picture), data.data(), data.size());
            AddResource(picture, kPictureType, entries[i].second);
        }
        AddResource(index, kIndexType, 128);
        UpdateResourceFile(structure);
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    // The raw bytes of a picture variable, trailer included; a variable without a data handle
    // gives an empty string.
    std::string Data(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
    }
};

TEST_F(PictureLibraryCommands, ListGetAndDelete) {
    RunText("GetPictureLibraryList(aNumbers;aNames)");
    RunText("vN:=GetArraySize(aNumbers)");
    EXPECT_EQ(Number("vN"), 3);
    RunText("vX:=aNumbers{2}");
    EXPECT_EQ(Number("vX"), 11);
    RunText("vX:=aNames{3}");
    EXPECT_EQ(Text("vX"), "Last");
    RunText("GetPictureFromLibrary(10;vP)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vP"), "pict10" + std::string(6, '\0'));
    RunText("GetPictureFromLibrary(\"last\";vP)");
    EXPECT_EQ(Data("vP"), "pict12" + std::string(6, '\0')) << "names compare as variable names do";
    // The stored name is exactly 30 characters long, so the text after it must be ignored for the
    // lookup to succeed.
    RunText("GetPictureFromLibrary(\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 and more\";vP)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vP"), "pict11" + std::string(6, '\0')) << "the first 30 characters";
    RunText("GetPictureFromLibrary(\"Nothing\";vP)");
    EXPECT_EQ(Ok(), 0);
    // The last entry goes; the others stay in order.
    RunText("DeleteLibraryPicture(\"Last\")");
    EXPECT_EQ(Ok(), 1);
    RunText("GetPictureLibraryList(aNumbers;aNames)");
    RunText("vN:=GetArraySize(aNumbers)");
    EXPECT_EQ(Number("vN"), 2);
    RunText("vX:=aNames{1}");
    EXPECT_EQ(Text("vX"), "First");
    RunText("vX:=aNumbers{2}");
    EXPECT_EQ(Number("vX"), 11);
    // Asking by number checks the removal from a second side, after the list has shown that the
    // index entry is gone.
    RunText("GetPictureFromLibrary(12;vP)");
    EXPECT_EQ(Ok(), 0) << "its picture went with it";
    RunText("DeleteLibraryPicture(12)");
    EXPECT_EQ(Ok(), 0);
}

TEST_F(PictureLibraryCommands, SetAddsAnEntryOrReplacesOne) {
    RunText("GetPictureFromLibrary(10;vP)");
    RunText("SetPictureInLibrary(vP;20;\"New\")");
    EXPECT_EQ(Ok(), 1);
    RunText("GetPictureLibraryList(aNumbers;aNames)");
    RunText("vN:=GetArraySize(aNumbers)");
    EXPECT_EQ(Number("vN"), 4);
    RunText("vX:=aNumbers{4}");
    EXPECT_EQ(Number("vX"), 20);
    RunText("vX:=aNames{4}");
    EXPECT_EQ(Text("vX"), "New");
    RunText("GetPictureFromLibrary(\"new\";vQ)");
    // vP already carries six zero bytes. Had they been stored with the picture, reading it back
    // would give 18 bytes instead of 12.
    EXPECT_EQ(Data("vQ"), "pict10" + std::string(6, '\0')) << "stored without the value's trailer";
    RunText("SetPictureInLibrary(vP;-1;\"Negative\")");
    EXPECT_EQ(Ok(), 0);
    // The refused call must leave the index alone too, so the count is still the 4 reached by
    // adding picture 20.
    RunText("GetPictureLibraryList(aNumbers;aNames)");
    RunText("vN:=GetArraySize(aNumbers)");
    EXPECT_EQ(Number("vN"), 4);
}

// The library keeps the pictures forms show: removing one in use leaves the
// form's handle alive until the form lets go, removing one kept but unused
// frees it, and neither is found again.
TEST_F(PictureLibraryCommands, RemovingPicturesTheLibraryKeepsLoaded) {
    const Handle shown = GetLibraryPictureHandle(11, nullptr);
    ASSERT_NE(shown, Handle(0));
    const Handle kept = GetLibraryPictureHandle(12, nullptr);
    ASSERT_NE(kept, Handle(0));
    // Picture 12 is now loaded but unused, while 11 is still held by this test; the two removals
    // below meet these two states. kept must not be used after 12 is removed.
    ReleaseLibraryPictureHandle(12, kept);
    RunText("DeleteLibraryPicture(11)");
    EXPECT_EQ(Ok(), 1);
    RunText("DeleteLibraryPicture(12)");
    EXPECT_EQ(Ok(), 1);
    ASSERT_TRUE(TbxIsValidHandle(shown));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(shown)), 6), "pict11");
    // This gives up the last use of the removed picture, so shown is checked before it and not
    // touched afterwards. Only then is 11 looked up again, to show that the release did not bring
    // it back.
    ReleaseLibraryPictureHandle(11, shown);
    EXPECT_EQ(GetLibraryPictureHandle(12, nullptr), Handle(0));
    EXPECT_EQ(GetLibraryPictureHandle(11, nullptr), Handle(0));
}

TEST_F(PictureLibraryCommands, ModulePicturesStayAsTheModuleHoldsThem) {
    // Picture 10 is held and protected, 11 held and available; 12 is the
    // structure's own.
    ResourceModuleSet modules;
    auto* module = new ResourceModule;
    AddModuleTypeEntry(module, kPictureType, 10, 2);
    AddModuleTypeEntry(module, kPictureType, 11, 1);
    modules.modules.AddValue(module);
    // Puts the test's module set in place for the length of the test. The member initializer saves
    // the old pointer before the constructor body overwrites it, and the destructor restores it
    // even when an ASSERT returns early. Being declared after modules, it is destroyed first, so
    // the global never points at a destroyed set.
    struct Installed {
        ResourceModuleSet* saved = gResourceModules;
        explicit Installed(ResourceModuleSet* set) { gResourceModules = set; }
        ~Installed() { gResourceModules = saved; }
    } installed(&modules);

    // Picture 12 is the source because its bytes differ from those of 10 and 11, so a replacement
    // can be told from the old data.
    RunText("GetPictureFromLibrary(12;vNew)");
    ASSERT_EQ(Ok(), 1);
    RunText("SetPictureInLibrary(vNew;10;\"Replaced\")");
    EXPECT_EQ(Ok(), 0) << "a protected picture is not replaced";
    RunText("GetPictureFromLibrary(10;vP)");
    EXPECT_EQ(Data("vP"), "pict10" + std::string(6, '\0'));
    RunText("SetPictureInLibrary(vNew;11;\"Replaced\")");
    EXPECT_EQ(Ok(), 1) << "an available one is";
    // Finding it under the new name shows that the index entry was renamed along with the data.
    RunText("GetPictureFromLibrary(\"Replaced\";vP)");
    EXPECT_EQ(Data("vP"), "pict12" + std::string(6, '\0'));

    // Removal only of what no module holds, available or not.
    for (const char* held : {"DeleteLibraryPicture(10)", "DeleteLibraryPicture(11)"}) {
        RunText(held);
        EXPECT_EQ(Ok(), 0) << held;
    }
    RunText("GetPictureLibraryList(aNumbers;aNames)");
    RunText("vN:=GetArraySize(aNumbers)");
    // Still three: replacing 11 reused its entry, and the refused removals took nothing out.
    EXPECT_EQ(Number("vN"), 3);
    RunText("GetPictureFromLibrary(10;vP)");
    EXPECT_EQ(Ok(), 1) << "the held picture is still there";
    // The same command succeeds for a picture without a module entry, so the refusals above come
    // from the entries and not from a module set being installed.
    RunText("DeleteLibraryPicture(12)");
    EXPECT_EQ(Ok(), 1);
}

} // namespace

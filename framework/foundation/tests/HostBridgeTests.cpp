// The host bridge's convention, application information and services, and
// its process and window requests, against the engine double.
#include "EngineDouble.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/Collection.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/EngineResourceFile.h"
#include "framework/foundation/FieldReference.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/FrameworkStartup.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/LanguageNames.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ClipboardTypeList.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/WindowView.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <memory>
#include <vector>
#include <set>

namespace {

// s is used without a null check, so callers pass an existing object. The ANSI copy goes through a
// local buffer, which lets the tests compare with plain literals.
std::string Text(StringObject* s) {
    char buffer[512];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

std::string Text(StringObject& s) {
    return Text(&s);
}

// --- The convention ---

TEST_F(BridgeTest, OnlyTheListedSelectorsGoOutPositive) {
    // These ten selectors go out as they are, while the others in the tested range go out negated.
    // Selector 184 therefore arrives as 184, but 9 arrives as -9. A selector added to the positive
    // group must be added here too.
    const std::set<int16_t> positive = {180, 184, 254, 410, 500, 501, 502, 503, 524, 525};
    // The range runs a little past the largest listed selector, 525, so an unlisted selector that
    // turns positive fails here, and the message shows its number.
    for (int16_t selector = 1; selector <= 530; ++selector)
        EXPECT_EQ(HostBridge::IsSentPositive(selector), positive.count(selector) == 1) << selector;

    // As the operations send them.
    const int16_t rect[4] = {1, 2, 3, 4};
    uint8_t record[kRegionRecordSize];
    bridge->CountTables(false);
    bridge->GetEventCallbackData();
    bridge->GetPictureAsEnhMetafile(0);
    bridge->MakeDropTarget(0, 1);
    bridge->GetDropEntries(1);
    bridge->ConvertRegionA(rect, 0, 0, 0, record);
    bridge->GetCurrentProcess();
    // The list follows the order of the calls above: CountTables is -9, GetEventCallbackData 184,
    // GetPictureAsEnhMetafile 254, the two drop calls 524 and 525, ConvertRegionA 180 and
    // GetCurrentProcess -91. Moving a call means moving its entry.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-9, 184, 254, 524, 525, 180, -91}));
}

// The empty result depends on the operation: 0, false or a null pointer for many, but -1 for
// GetFieldType and ParseFieldName, and true for MapTableField, which then leaves the numbers as
// they are.
TEST_F(BridgeTest, WithoutHandlersEveryOperationAnswersItsEmptyResult) {
    engine.RemoveAll();
    // The text starts filled, so the check after GetTableName can tell a cleared text from one
    // that was left alone.
    UnicodeString255 text("before");
    // Both numbers start at values other than 0, so ParseFieldName passes only if it resets them
    // when it fails.
    int16_t table = 3, field = 4;
    const uint8_t a[] = "abc";
    // A braced list is evaluated from top to bottom, so the bridge calls run while the vector is
    // being built. By the time MapTableField gets table and field, ParseFieldName has already set
    // them to 0. Reordering the entries changes what later calls receive.
    const std::vector<std::pair<const char*, bool>> empty = {
        {"CountTables", bridge->CountTables(false) == 0},
        {"CountFields", bridge->CountFields(1, false) == 0},
        {"GetFieldType", bridge->GetFieldType(1, 1, false) == -1},
        {"GetFieldAttribute", bridge->GetFieldAttribute(1, 1, false) == 0},
        {"CountSelectedRecords", bridge->CountSelectedRecords(1) == 0},
        {"GetSelectedRecordPosition", bridge->GetSelectedRecordPosition(1) == 0},
        {"CreateValueForField", bridge->CreateValueForField(1, 1, false) == nullptr},
        {"CreateValueForVariable", bridge->CreateValueForVariable(&text, 10) == nullptr},
        {"ParseFieldName",
         bridge->ParseFieldName(&text, &table, &field, false) == -1 && table == 0 && field == 0},
        {"GetCurrentProcess", bridge->GetCurrentProcess() == 0},
        {"GetProcessLink", bridge->GetProcessLink() == 0},
        {"GetStackSpace", bridge->GetStackSpace(5) == 0},
        {"NewProcess", bridge->NewProcess(nullptr, &text, 4096, false) == 0},
        {"GetCurrentUser", bridge->GetCurrentUser() == 0},
        {"GetCurrentLookIndex", bridge->GetCurrentLookIndex() == 0},
        {"GetAppInstance", bridge->GetAppInstance() == nullptr},
        {"GetPathFolder", bridge->GetPathFolder() == nullptr},
        {"AskConfirmation", !bridge->AskConfirmation(&text)},
        {"OpenEngineResourceFile", bridge->OpenEngineResourceFile() == nullptr},
        {"GetWindowFlag1", bridge->GetWindowFlag1(nullptr) == 0},
        {"GetWindowProcess", bridge->GetWindowProcess(nullptr) == 0},
        {"EditPicture", bridge->EditPicture(0, 0, &text) == 0},
        {"CompareTexts", bridge->CompareTexts(a, 3, a, 3) == 0},
        {"GetPictureAsEnhMetafile", bridge->GetPictureAsEnhMetafile(1) == nullptr},
        {"GetEventCallbackData", bridge->GetEventCallbackData() == nullptr},
        {"GetDropEntries", bridge->GetDropEntries(1) == 0},
        {"Request100", !bridge->Request100(&text, 0)},
        {"MapTableField (no alternate numbering)", bridge->MapTableField(&table, &field)},
    };
    // The calls have all been made by now. The loop just reports them, by name, so one wrong
    // answer does not hide the others.
    for (auto& [name, answered] : empty)
        EXPECT_TRUE(answered) << name;
    bridge->GetTableName(&text, 1, false);
    EXPECT_EQ(Text(text), "");
    // The caller owns the returned string and deletes it. An object comes back even when the
    // engine gives no name, and its text is then empty.
    std::unique_ptr<StringObject> user(bridge->GetCurrentUserName());
    EXPECT_EQ(Text(user.get()), "");

    // A bridge made over an engine that answers nothing.
    bridge->RefreshApplicationInfo();
    // After a refresh without answers both resource file objects still exist and can be asked, but
    // neither is open. Callers test IsOpen here, not the pointer.
    EXPECT_FALSE(bridge->IsCompiledApplication());
    EXPECT_FALSE(bridge->GetAppResourceFile()->IsOpen());
    EXPECT_FALSE(bridge->GetServedResourceFile()->IsOpen());
}

// --- Application information ---

TEST_F(BridgeTest, ApplicationInformationSetsFlagsNamesAndPublishesTheResourceFile) {
    TestResourceFile file;
    // The order matters: the first string is the text for false and the second the text for true,
    // as the GetBooleanText checks below show.
    file.AddStrings(9003, {"Nein", "Ja"});
    engine.flags = (1u << 27) | (1u << 26) | (1u << 30);
    engine.version = 6070;
    engine.structureName = "Orders.QZB";
    engine.dataName = "Orders.QZD";
    engine.resourceFile = file.Ref();
    // Any address will do as an entry. It is there to make the dialog list non-empty before the
    // refresh, so that the count of 0 afterwards proves something.
    uintptr_t open = 1;
    static_cast<PointerList*>(bridge->GetFormDialogs())->AddLast(&open);
    // The values set on the engine double reach the bridge through this call, so it has to come
    // after all of them and before the first check.
    bridge->RefreshApplicationInfo();

    EXPECT_TRUE(bridge->IsCompiledApplication());
    EXPECT_TRUE(bridge->UsesProgramFolder());
    EXPECT_EQ(bridge->GetEngineVersion(), 6070);
    EXPECT_EQ(Text(bridge->GetStructureName()), "Orders.QZB");
    EXPECT_EQ(Text(bridge->GetDataName()), "Orders.QZD");
    ASSERT_NE(bridge->GetAppResourceFile(), nullptr);
    EXPECT_EQ(bridge->GetAppResourceFile()->GetFileRef(), file.Ref());
    // The free function and the bridge's method give the same object, not two wrappers around one
    // file reference.
    EXPECT_EQ(GetAppResourceFile(), bridge->GetAppResourceFile());
    EXPECT_EQ(bridge->GetFormDialogs()->GetCount(), 0) << "a new empty list with each reading";

    // The system environment reads its boolean texts from the published file.
    UnicodeString255 word;
    GetSystemEnvironment()->GetBooleanText(&word, true);
    EXPECT_EQ(Text(word), "Ja");
    GetSystemEnvironment()->GetBooleanText(&word, false);
    EXPECT_EQ(Text(word), "Nein");

    // Not owned: the file stays open when the bridge goes.
    DisposeHostBridge();
    // Disposing of the bridge also withdraws the published pointer, so code that asks for the
    // application file later gets null and not a dangling object.
    EXPECT_EQ(GetAppResourceFile(), nullptr);
    // The current resource file is state shared by the whole process. It is saved here and put
    // back at the end, so that later tests do not find this file selected.
    int16_t previous = TbxCurResFile();
    // Selecting the file without an error and then finding its string list shows that the
    // reference is still valid after the bridge has gone.
    TbxUseResFile(file.Ref());
    EXPECT_EQ(TbxResError(), 0);
    EXPECT_NE(TbxGet1Resource(MakeFourCharCode("STR#"), 9003), 0u);
    TbxUseResFile(previous);
}

TEST_F(BridgeTest, FrameworkStartUpLoadsTheFileTypesOfTheApplicationResourceFile) {
    TestResourceFile file;
    // The map is a 2-byte count followed by 14 bytes for one entry. The type is at offset 2, the
    // second code at 6 and the extension at 10, and the last two bytes stay zero. The numbers are
    // copied in the byte order of the machine.
    std::vector<uint8_t> map(2 + 14);
    uint16_t count = 1;
    const uint32_t type = 0x51555A44, second = 0x51555A50, extension = 0x717A6420; // "qzd "
    std::memcpy(map.data(), &count, 2);
    std::memcpy(map.data() + 2, &type, 4);
    std::memcpy(map.data() + 6, &second, 4);
    std::memcpy(map.data() + 10, &extension, 4);
    file.Add("FMAP", 128, map);
    engine.resourceFile = file.Ref();
    // Remembered before start-up, so the clean-up at the end disposes of the collation only if it
    // did not exist beforehand.
    bool hadCollation = GetCollation() != nullptr;

    // Start-up gets the engine's entry point and sets up the host bridge by itself. The checks
    // that follow therefore go through GetHostBridge() and not through the fixture's pointer.
    InitFramework(EngineDouble::Entry);
    EXPECT_EQ(engine.Count(kSelApplicationInfo), 1);
    EXPECT_EQ(GetHostBridge()->GetAppResourceFile()->GetFileRef(), file.Ref());
    // The stored extension "qzd " comes back in upper case without its trailing blank, and with
    // its first character in the lowest byte: Q is 0x51, Z is 0x5A and D is 0x44, which gives
    // 0x445A51.
    EXPECT_EQ(GetSystemEnvironment()->GetExtensionForType(type), 0x445A51u); // QZD

    // Back to the test environment's singletons: what start-up made beyond
    // them goes (the environment keeps the heap).
    ShutdownMenus();
    ShutdownGraphics();
    // These two objects are deleted while the globals still point to them, so the reset has to
    // come after.
    delete GetGraphicsGlobals().clipboardTypeList;
    delete GetGraphicsGlobals().cursorManager;
    ResetGraphicsGlobals();
    ResetViewsGlobals();
    DisposeHostBridge();
    // The environment is replaced by a fresh one, so the file type loaded from this test's map
    // does not reach the tests that follow.
    DisposeSystemEnvironment();
    InitSystemEnvironment();
    if (!hadCollation) DisposeCollation();
}

TEST_F(BridgeTest, LanguageNamesComeFromTheApplicationResourceFile) {
    TestResourceFile file;
    // The resource is a 2-byte count, then for each name a 4-byte key, a length byte and the
    // characters, with no padding between entries. English takes 4 + 1 + 7 = 12 bytes and German
    // 11, so the whole resource has 25.
    std::vector<uint8_t> names(2);
    uint16_t count = 2;
    std::memcpy(names.data(), &count, 2);
    for (auto [key, name] : {std::pair<int32_t, std::string>{1033, "English"}, {1031, "German"}}) {
        uint8_t k[4];
        std::memcpy(k, &key, 4);
        names.insert(names.end(), k, k + 4);
        names.push_back(uint8_t(name.size()));
        names.insert(names.end(), name.begin(), name.end());
    }
    // The old text shows that a failed lookup clears the output and does not leave the previous
    // name in it.
    UnicodeString255 name("stale");
    EXPECT_FALSE(FindLanguageName(1031, &name)) << "a closed application file has none";
    EXPECT_EQ(Text(name), "");

    engine.resourceFile = file.Ref();
    bridge->RefreshApplicationInfo();
    EXPECT_FALSE(FindLanguageName(1031, &name)) << "the file has no 'XDLN' 128 yet";

    file.Add("XDLN", 128, names);
    bridge->RefreshApplicationInfo(); // a new file: looked up again
    EXPECT_TRUE(FindLanguageName(1031, &name));
    EXPECT_EQ(Text(name), "German");
    // The key 1036 is not in the resource. The lookup fails and must also remove "German", which
    // the successful lookup left in the variable.
    EXPECT_FALSE(FindLanguageName(1036, &name));
    EXPECT_EQ(Text(name), "");

    LongArray keys;
    ObjectArray list;
    // Keys and names come in the order of the resource, not sorted: 1033 stays ahead of 1031.
    // Positions in both lists start at 1, and a key and its name share the same position.
    LoadLanguageList(&keys, &list);
    ASSERT_EQ(keys.GetCount(), 2);
    EXPECT_EQ(keys.GetLong(1), 1033);
    EXPECT_EQ(keys.GetLong(2), 1031);
    EXPECT_EQ(Text(list.GetItem(1)), "English");
    // The key list may be null when just the names are wanted. Names are appended to what the list
    // already holds, so the second load brings 2 to 4. A caller that wants a fresh list has to
    // pass an empty one.
    LoadLanguageList(nullptr, &list);
    EXPECT_EQ(list.GetCount(), 4);
}

// --- Paths ---

TEST_F(BridgeTest, ApplicationFolderIsThePathCutAfterItsLastSeparator) {
    // The cases cover a path with a file name, a bare file name, a path that already ends in a
    // separator, and backslashes. A bare "file.QZB" has nothing to cut after, so its folder is
    // empty, while "/data/orders/" comes back unchanged.
    struct Case {
        bool programFolder;
        const char* path;
        const char* folder;
    } cases[] = {
        {true, "/apps/base/file.QZB", "/apps/base/"},
        {true, "file.QZB", ""},
        {false, "/data/orders/", "/data/orders/"},
        {false, "C:\\Apps\\Base\\file.QZB", "C:\\Apps\\Base\\"},
    };
    for (const Case& c : cases) {
        // Bit 26 decides which request the bridge makes: with it set the module path is asked for,
        // without it the structure folder.
        engine.flags = c.programFolder ? 1u << 26 : 0;
        bridge->RefreshApplicationInfo();
        // The refresh makes engine calls of its own. Clearing the record here leaves just those of
        // GetApplicationFolder to be counted.
        engine.Forget();
        // Both selectors answer with the same path, so the folder text alone could not show which
        // was used. The count below settles that.
        engine.On(kSelModulePath, [&](EngineCallbackBlock& b) { PutPascal(b.text, c.path); });
        engine.On(kSelStructureFolder, [&](EngineCallbackBlock& b) { PutPascal(b.text, c.path); });
        UnicodeString255 folder;
        bridge->GetApplicationFolder(&folder);
        EXPECT_EQ(Text(folder), c.folder) << c.path;
        EXPECT_EQ(engine.Count(c.programFolder ? kSelModulePath : kSelStructureFolder), 1);
        UnicodeString255 path(c.path);
        // An empty expected folder is the same as having no separator, so the folder column also
        // serves as the expected answer here.
        EXPECT_EQ(HostBridge::HasFolderSeparator(&path), *c.folder != 0) << c.path;
    }
}

TEST_F(BridgeTest, PathFolderIsWrittenByTheEngineIntoTheBridgesBuffer) {
    // The bridge passes the address of its buffer in long3 and the size, 260, in long4, and the
    // engine writes a zero-terminated string there. The assertions come before the copy and leave
    // the handler on failure, so nothing is written through a pointer from an unexpected request.
    engine.On(kSelPathOfFileSpec, [](EngineCallbackBlock& b) {
        ASSERT_EQ(b.long2.Get(), int32_t(MakeFourCharCode("PATH")));
        ASSERT_EQ(b.long4, 260);
        std::strcpy(static_cast<char*>(b.long3.GetPointer()), "/tmp");
    });
    // The caller owns the returned folder.
    std::unique_ptr<FolderSpec> folder(bridge->GetPathFolder());
    ASSERT_NE(folder, nullptr);
    UnicodeString255 path;
    folder->GetFullPath(&path);
    // Searching backwards from position 0 tests whether the path starts with "/tmp". What follows,
    // such as a trailing separator, is left open.
    EXPECT_EQ(Text(path).rfind("/tmp", 0), 0u) << Text(path);
}

// --- Alerts ---

TEST_F(BridgeTest, AlertsShowTheMessageTheEngineIsPointedTo) {
    std::string shown;
    // One handler serves both alert selectors. The engine gets a pointer to a length-prefixed
    // string in long1 and not a copy in the block, and the 1 written to long2 is what
    // AskConfirmation reports as true.
    auto show = [&](EngineCallbackBlock& b) {
        shown = GetPascal(static_cast<const uint8_t*>(b.long1.GetPointer()));
        b.long2.Set(1);
    };
    engine.On(kSelShowAlert, show);
    engine.On(kSelAskConfirmation, show);
    UnicodeString255 text("Delete the record?");
    EXPECT_TRUE(bridge->AskConfirmation(&text));
    EXPECT_EQ(shown, "Delete the record?");

    TestResourceFile file;
    file.AddStrings(500, {"First", "", "Third"});
    ToolboxResourceFile resources(file.Ref());
    // Forget clears the recorded calls but keeps the handlers, which is why the last alert below
    // still reaches show.
    engine.Forget();
    bridge->ShowAlertFromResource(&resources, 500, 4); // past the end
    bridge->ShowAlertFromResource(&resources, 500, 2); // an empty item
    EXPECT_FALSE(bridge->AskConfirmationFromResource(&resources, 500, 9));
    // Without a text to show, the bridge does not call the engine at all, and a confirmation
    // counts as refused. String numbers start at 1, so 2 is the empty item, and 4 and 9 lie past
    // the end.
    EXPECT_TRUE(engine.calls.empty());
    bridge->ShowAlertFromResource(&resources, 500, 3);
    EXPECT_EQ(engine.Count(kSelShowAlert), 1);
    EXPECT_EQ(shown, "Third");
}

// --- Resource files, user, texts ---

TEST_F(BridgeTest, EngineResourceFileIsWrappedWhileOpenAndCloseAlwaysTellsTheEngine) {
    // Nothing has been opened yet, and still the request goes out with flagA 0. In this selector
    // flagA 1 means open and 0 means close.
    bridge->CloseEngineResourceFile();
    ASSERT_EQ(engine.Count(kSelEngineResourceFile), 1);
    EXPECT_EQ(engine.Last(kSelEngineResourceFile).in.flagA, 0);

    TestResourceFile file;
    int16_t answer = 0;
    // The handler reads answer by reference, so changing the variable later changes the engine's
    // reply without a new registration. A reference of 0 makes the bridge return null and not a
    // wrapper.
    engine.On(kSelEngineResourceFile, [&](EngineCallbackBlock& b) {
        if (b.flagA == 1) b.long1.Set(answer);
    });
    EXPECT_EQ(bridge->OpenEngineResourceFile(), nullptr) << "the engine has none";
    answer = file.Ref();
    ToolboxResourceFile* opened = bridge->OpenEngineResourceFile();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(engine.Last(kSelEngineResourceFile).in.flagA, 1);
    EXPECT_EQ(opened->GetFileRef(), file.Ref());
    bridge->CloseEngineResourceFile();
    EXPECT_EQ(engine.Last(kSelEngineResourceFile).in.flagA, 0);
}

TEST_F(BridgeTest, UserAndLookComeFromTheEngine) {
    int32_t user = 0;
    // The 1 for an unset user comes from the engine, as this handler imitates. The bridge passes
    // the number on and adds no default of its own here.
    engine.On(kSelCurrentUser, [&](EngineCallbackBlock& b) { b.long1.Set(user == 0 ? 1 : user); });
    engine.On(kSelCurrentUserName, [](EngineCallbackBlock& b) { PutPascal(b.text, "Designer"); });
    engine.On(kSelCurrentLook, [](EngineCallbackBlock& b) { b.long1.Set(3); });
    EXPECT_EQ(bridge->GetCurrentUser(), 1) << "no user set";
    user = 7;
    EXPECT_EQ(bridge->GetCurrentUser(), 7);
    std::unique_ptr<StringObject> name(bridge->GetCurrentUserName());
    EXPECT_EQ(Text(name.get()), "Designer");
    EXPECT_EQ(name->GetCapacity(), 255);
    EXPECT_EQ(bridge->GetCurrentLookIndex(), 3);
    EXPECT_EQ(HostBridge::GetWildcardCharacter(), u'@');
}

TEST_F(BridgeTest, TextComparisonPutsTheWildcardTextInThePatternPlace) {
    // The engine's answers 0, 1 and 2 stand for equal, 1 and -1. When the first text holds the
    // wildcard, the two texts change places and the sign has to be turned back: "ab@" against
    // "abd" with the answer 1 gives -1, whereas "abc" against "abd" gives 1.
    struct Case {
        const char* first;
        const char* second;
        int32_t engineAnswer;
        int32_t result;
    } cases[] = {
        {"abc", "abd", 0, 0}, {"abc", "abd", 1, 1},  {"abc", "abd", 2, -1},
        {"ab@", "abd", 0, 0}, {"ab@", "abd", 1, -1}, {"ab@", "abd", 2, 1},
    };
    for (const Case& c : cases) {
        engine.On(kSelCompareTexts, [&](EngineCallbackBlock& b) {
            // The subject is in long2 with its length in long4, and the pattern in long3 with its
            // length in the real field. long2 also carries the answer back, so both texts are
            // copied out before it is overwritten.
            std::string subject(static_cast<const char*>(b.long2.GetPointer()), size_t(b.long4));
            std::string pattern(static_cast<const char*>(b.long3.GetPointer()),
                                size_t(b.GetRealAsLong()));
            bool swapped = std::strchr(c.first, '@') != nullptr;
            EXPECT_EQ(pattern, swapped ? c.first : c.second);
            EXPECT_EQ(subject, swapped ? c.second : c.first);
            b.long2.Set(c.engineAnswer);
        });
        EXPECT_EQ(bridge->CompareTexts(reinterpret_cast<const uint8_t*>(c.first), 3,
                                       reinterpret_cast<const uint8_t*>(c.second), 3),
                  c.result)
            << c.first << " " << c.engineAnswer;
    }
}

TEST_F(BridgeTest, FormulaEditorHandleIsDisposedOnEveryPath) {
    int32_t accepted = 0;
    Handle tokens = 0;
    // The formula travels as the bare characters of a handle, without a terminator, so its length
    // is the handle's size. long1 holds the table number on the way in and the accepted state on
    // the way out.
    engine.On(kSelEditFormula, [&](EngineCallbackBlock& b) {
        EXPECT_EQ(b.long1.Get(), 4) << "the table";
        Handle h = b.handle.GetHandle();
        EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))),
                  "[Orders]Total*2");
        if (accepted) {
            // The handle is resized to the new length first and dereferenced again for the copy,
            // because resizing may move its block.
            TbxSetHandleSize(h, 3);
            std::memcpy(TbxDeref(h), "1+1", 3);
        }
        b.long1.Set(accepted);
    });
    // An accepted formula is tokenized for the same table. The 8-byte handle made here goes to the
    // bridge, which has to give it back through the dispose request below, or the live handle
    // count would end one too high.
    engine.On(kSelTokenize, [&](EngineCallbackBlock& b) {
        EXPECT_EQ(b.long1.Get(), 4) << "tokenized for the table";
        tokens = TbxNewHandle(8);
        b.long1.SetHandle(tokens);
    });
    engine.On(kSelDisposeTokens,
              [](EngineCallbackBlock& b) { TbxDisposeHandle(b.handle.GetHandle()); });
    // Outcome 0 is a cancelled editor, 1 an accepted formula and 2 an engine with no formula
    // editor. In 0 and 2 the caller's text must stay as it was and nothing is tokenized.
    for (int outcome = 0; outcome < 3; ++outcome) {
        if (outcome == 2) engine.Remove(kSelEditFormula);
        accepted = outcome == 1;
        UnicodeString255 formula("[Orders]Total*2");
        // Counted after the formula string exists, so the comparison covers just the handles that
        // EditFormula itself makes.
        int32_t live = TbxLiveHandleCount();
        EXPECT_EQ(bridge->EditFormula(&formula, 4), accepted);
        EXPECT_EQ(TbxLiveHandleCount(), live) << "outcome " << outcome;
        EXPECT_EQ(Text(formula), accepted ? "1+1" : "[Orders]Total*2");
        EXPECT_EQ(engine.Count(kSelTokenize), accepted ? 1 : 0);
        engine.Forget();
    }
}

TEST_F(BridgeTest, UrlGoesToTheEngineInAHandleThatIsDisposedAfterwards) {
    std::string url;
    engine.On(kSelOpenUrl, [&](EngineCallbackBlock& b) {
        Handle h = b.handle.GetHandle();
        // The characters are copied during the call, since the bridge disposes of the handle as
        // soon as the engine returns.
        url.assign(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    });
    UnicodeString255 text("http://localhost:8080/");
    int32_t live = TbxLiveHandleCount();
    bridge->OpenUrl(&text);
    EXPECT_EQ(url, "http://localhost:8080/");
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

TEST_F(BridgeTest, ObjectEditorRunsCancelledUntilTheDialogExists) {
    FieldReference reference(int16_t(1), int16_t(1), false);
    EXPECT_FALSE(bridge->RunObjectEditor(&reference));
}

// --- Processes and windows ---

TEST_F(BridgeTest, ProcessZeroStandsForTheCurrentProcess) {
    engine.On(kSelCurrentProcess, [](EngineCallbackBlock& b) { b.long1.Set(12); });
    engine.On(kSelResumeProcess, [](EngineCallbackBlock&) {});
    engine.On(kSelDelayProcess, [](EngineCallbackBlock&) {});
    engine.On(kSelPauseProcess, [](EngineCallbackBlock&) {});
    bridge->ResumeProcess(0);
    // Process 0 is replaced before sending: the bridge first asks for the current process (-91)
    // and then resumes the 12 it was given (-88).
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-91, -88}));
    EXPECT_EQ(engine.Last(kSelResumeProcess).in.long1.Get(), 12);
    // The arguments change places on the way: the delay of 30 goes out in long2 and the process in
    // long1.
    bridge->DelayProcess(30, 0);
    EXPECT_EQ(engine.Last(kSelDelayProcess).in.long1.Get(), 12);
    EXPECT_EQ(engine.Last(kSelDelayProcess).in.long2.Get(), 30);
    engine.Forget();
    bridge->DelayProcess(30, 5);
    bridge->ResumeProcess(6);
    // With an explicit process number the extra question is left out, so no -91 appears.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-89, -88}));
    EXPECT_EQ(engine.Last(kSelResumeProcess).in.long1.Get(), 6);
}

TEST_F(BridgeTest, YieldTimeYieldsOnceBelowOneAndOtherwiseOffersThatManySwitches) {
    engine.On(kSelYield, [](EngineCallbackBlock&) {});
    engine.On(kSelYieldIfElapsed, [](EngineCallbackBlock&) {});
    // Counts of 0 and -5 give a single unconditional yield, -122. From 1 upwards the conditional
    // yield, -93, is sent as often as the count says, so 3 sends it three times.
    const std::vector<std::pair<int32_t, std::vector<int16_t>>> cases = {
        {0, {-122}}, {-5, {-122}}, {1, {-93}}, {3, {-93, -93, -93}}};
    for (auto& [count, sent] : cases) {
        engine.Forget();
        bridge->YieldTime(count);
        EXPECT_EQ(engine.Sent(), sent) << count;
    }
}

// This routine is not run here. It supplies an address to recognise in the request.
void WorkerRoutine() {}

TEST_F(BridgeTest, NewProcessSendsTheRoutineTheNegatedStackSizeAndTheName) {
    engine.On(kSelNewProcess, [](EngineCallbackBlock& b) { b.long1.Set(9); });
    UnicodeString255 name("Worker");
    EXPECT_EQ(bridge->NewProcess(WorkerRoutine, &name, 65536, true), 9);
    const EngineCallbackBlock& in = engine.Last(kSelNewProcess).in;
    EXPECT_EQ(in.handle.GetPointer(), reinterpret_cast<void*>(WorkerRoutine));
    // The stack size goes out negated, 65536 as -65536. Code that reads the block on the other
    // side has to expect the minus sign.
    EXPECT_EQ(in.long3.Get(), -65536);
    // The last argument, when true, puts "$" in front of the name that is sent. The second call
    // below, with false, sends "Worker" unchanged.
    EXPECT_EQ(GetPascal(in.alphaValue), "$Worker");
    bridge->NewProcess(WorkerRoutine, &name, 65536, false);
    EXPECT_EQ(GetPascal(engine.Last(kSelNewProcess).in.alphaValue), "Worker");
}

TEST_F(BridgeTest, PrinterIsAcquiredAsTheHolderAnswers) {
    const int32_t current = 4;
    engine.On(kSelCurrentProcess, [&](EngineCallbackBlock& b) { b.long1.Set(current); });
    // The result says whether this call obtained the printer, and isCurrent whether the current
    // process, 4, held it already. Holder 4 therefore gives false and true with or without
    // waiting. Holder 2 gives true after a wait, but false without one.
    struct Case {
        bool wait;
        int32_t holder; // the engine's answer at "272"
        bool result;
        bool isCurrent;
    } cases[] = {
        {true, 0, true, false},   // waited; nobody held it before
        {true, 2, true, false},   // waited; another process held it
        {true, 4, false, true},   // the current process held it already
        {false, 0, true, false},  // free: taken
        {false, 2, false, false}, // held by another process
        {false, 4, false, true},  // held by the current process
    };
    for (const Case& c : cases) {
        engine.On(kSelAcquirePrinter, [&](EngineCallbackBlock& b) { b.long1.Set(c.holder); });
        engine.On(kSelTakeFreePrinter, [&](EngineCallbackBlock& b) { b.long1.Set(c.holder); });
        engine.Forget();
        // The flag starts as the opposite of the expected value, so a path that forgets to write
        // it fails.
        bool isCurrent = !c.isCurrent;
        EXPECT_EQ(bridge->AcquirePrinter(c.wait, &isCurrent), c.result) << c.wait << c.holder;
        EXPECT_EQ(isCurrent, c.isCurrent) << c.wait << c.holder;
        EXPECT_EQ(engine.Count(c.wait ? kSelAcquirePrinter : kSelTakeFreePrinter), 1);
    }
}

// The window operations take a window view and hand the engine its toolbox
// window.
TEST_F(BridgeTest, WindowFlagsOfAnUnknownWindowAreZero) {
    WindowView known(static_cast<WindowOwner*>(nullptr), 4, false, false, false);
    WindowView unknown(static_cast<WindowOwner*>(nullptr), 4, false, false, false);
    ASSERT_NE(known.GetWindow(), nullptr);
    // Builds a handler that answers for the known window and reports -1 for any other. value is
    // captured by copy because the parameter is gone by the time the handler runs, while the
    // window is reached by reference and must outlive the calls.
    auto flag = [&](uint8_t value) {
        return [&, value](EngineCallbackBlock& b) {
            if (b.handle.GetPointer() != known.GetWindow())
                b.result = -1;
            else
                b.flagA = value;
        };
    };
    engine.On(kSelWindowFlag1, flag(5));
    engine.On(kSelWindowFlag2, flag(6));
    EXPECT_EQ(bridge->GetWindowFlag1(&known), 5);
    EXPECT_EQ(bridge->GetWindowFlag2(&known), 6);
    EXPECT_EQ(bridge->GetWindowFlag1(&unknown), 0);
    EXPECT_EQ(bridge->GetWindowFlag2(&unknown), 0);

    // A request without a window means the front window, and the handler fills one in. The
    // argument of GetFrontWindowProcess arrives in long2, so true leads to 3 and false to 2.
    engine.On(kSelWindowProcess, [&](EngineCallbackBlock& b) {
        if (!b.handle.GetPointer()) b.handle.SetPointer(known.GetWindow());
        b.long1.Set(b.long2.Get() == 1 ? 3 : 2);
    });
    EXPECT_EQ(bridge->GetFrontWindowProcess(true), 3);
    EXPECT_EQ(bridge->GetFrontWindowProcess(false), 2);
    // The recorded block shows the request as it was sent. The handler put a window into its own
    // block, yet the record still holds null.
    EXPECT_EQ(engine.Last(kSelWindowProcess).in.handle.GetPointer(), nullptr);

    // Each view operation names the view's window; a null view names none.
    engine.On(kSelSetWindowOwner, [](EngineCallbackBlock&) {});
    engine.On(kSelActivateProcessWindow, [](EngineCallbackBlock&) {});
    engine.On(kSelSetWindowActivatable, [](EngineCallbackBlock&) {});
    bridge->SetWindowOwnerProcess(&known, 7);
    EXPECT_EQ(engine.Last(kSelSetWindowOwner).in.handle.GetPointer(), known.GetWindow());
    EXPECT_EQ(engine.Last(kSelSetWindowOwner).in.long1.Get(), 7);
    EXPECT_EQ(bridge->GetWindowProcess(&unknown), 2);
    EXPECT_EQ(engine.Last(kSelWindowProcess).in.handle.GetPointer(), unknown.GetWindow());
    bridge->ActivateProcessWindow(&known);
    EXPECT_EQ(engine.Last(kSelActivateProcessWindow).in.handle.GetPointer(), known.GetWindow());
    bridge->SetWindowActivatable(&unknown, true);
    EXPECT_EQ(engine.Last(kSelSetWindowActivatable).in.handle.GetPointer(), unknown.GetWindow());
    EXPECT_EQ(engine.Last(kSelSetWindowActivatable).in.flagA, 1);
    bridge->SetWindowOwnerProcess(nullptr, 7);
    EXPECT_EQ(engine.Last(kSelSetWindowOwner).in.handle.GetPointer(), nullptr);
}

TEST_F(BridgeTest, VariableNamesAreSentBareWithTheirInterprocessFlag) {
    engine.On(kSelSendVariableName, [](EngineCallbackBlock&) {});
    // The prefix decides the scope: "<>Total" gives 2 and is sent as "Total" with flag 1, plain
    // "Total" gives 1 with flag 0, and "$local" gives 0 and is not sent at all.
    struct Case {
        const char* name;
        int32_t scope;
        bool sent;
        int32_t flag;
    } cases[] = {{"<>Total", 2, true, 1}, {"Total", 1, true, 0}, {"$local", 0, false, 0}};
    for (const Case& c : cases) {
        engine.Forget();
        UnicodeString255 name(c.name);
        EXPECT_EQ(bridge->SendVariableName(&name, 10), c.scope);
        // An assertion and not an expectation, because the checks below read the last recorded
        // call and need one to be there.
        ASSERT_EQ(engine.Count(kSelSendVariableName), c.sent ? 1 : 0) << c.name;
        if (c.sent) {
            EXPECT_EQ(GetPascal(engine.Last(kSelSendVariableName).in.text), "Total");
            EXPECT_EQ(engine.Last(kSelSendVariableName).in.long1.Get(), c.flag);
        }
    }
}

} // namespace

namespace {

TEST_F(BridgeTest, TipsAndTheEditMenuCarryTheirTextsAndPlaces) {
    engine.On(kSelShowToolTip, [](EngineCallbackBlock& b) {
        auto* rect = static_cast<const int16_t*>(b.long1.GetPointer());
        EXPECT_EQ(rect[2], 30) << "the screen rectangle is the bridge caller's";
    });
    engine.On(kSelSetEditMenu, [](EngineCallbackBlock&) {});
    const int16_t rect[4] = {10, 20, 30, 40};
    const int32_t point[2] = {25, 35};
    UnicodeString255 tip("Saves the record");
    bridge->ShowToolTip(&tip, rect, point);
    const EngineCallbackBlock& at = engine.Last(kSelShowToolTip).in;
    EXPECT_EQ(GetPascal(at.alphaValue), "Saves the record");
    // The code 'WHER' in long2 tells the engine that long3 and long4 hold a point. Without a point
    // long2 is 0, as the next call shows.
    EXPECT_EQ(at.long2.Get(), int32_t(MakeFourCharCode("WHER")));
    EXPECT_EQ(at.long3.Get(), 25);
    EXPECT_EQ(at.long4, 35);
    bridge->ShowToolTip(&tip, rect, nullptr);
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long2.Get(), 0);

    // The pane form: the pane's rectangle on the screen, and the point moved
    // there from the pane's corner.
    WindowView window(static_cast<WindowOwner*>(nullptr), 4, false, false, false);
    // Moving the window away from the screen's origin makes pane and screen coordinates differ, so
    // a missing conversion would show.
    window.MoveTo(100, 50, false);
    RectShape frame(10, 20, 60, 30);
    Pane* pane = new Pane(&window, &frame);
    int32_t h, v;
    // The expected places are derived from the pane's reported position and not written as fixed
    // numbers, so they do not depend on the window's frame.
    pane->GetScreenLocation(&h, &v);
    // This replaces the first handler, whose check for 30 belongs to the bridge call's rectangle.
    // The rectangle is in the order top, left, bottom, right, so the pane's height of 30 is added
    // to v and its width of 60 to h.
    engine.On(kSelShowToolTip, [&](EngineCallbackBlock& b) {
        auto* placed = static_cast<const int16_t*>(b.long1.GetPointer());
        EXPECT_EQ(std::vector<int16_t>(placed, placed + 4),
                  (std::vector<int16_t>{int16_t(v), int16_t(h), int16_t(v + 30), int16_t(h + 60)}));
    });
    PointShape where(5, 7);
    pane->ShowToolTip(&tip, &where);
    // The point (5, 7) is relative to the pane's corner and is sent as h + 5 and v + 7.
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long3.Get(), h + 5);
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long4, v + 7);
    pane->ShowToolTip(&tip, nullptr);
    EXPECT_EQ(engine.Last(kSelShowToolTip).in.long2.Get(), 0);
    // Two tips came from the bridge and two from the pane, so a pane tip makes exactly one
    // request.
    EXPECT_EQ(engine.Count(kSelShowToolTip), 4);

    UnicodeString255 undo("Undo Typing"), unused("x");
    // The state value passes through unchanged. The first text travels in the block's text field
    // and the second in alphaValue, so swapping them would show up in the checks below.
    bridge->SetEditMenuState(0x7D, &undo, &unused);
    const EngineCallbackBlock& menu = engine.Last(kSelSetEditMenu).in;
    EXPECT_EQ(menu.long1.Get(), 0x7D);
    EXPECT_EQ(GetPascal(menu.text), "Undo Typing");
    EXPECT_EQ(GetPascal(menu.alphaValue), "x");
}

} // namespace

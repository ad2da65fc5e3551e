// The runners over a real database: a structure and data file made by the
// application builder, opened as the engine opens one, with the forms of its
// table in a resource file beside it. Records entered, cancelled and deleted
// through the form are looked for in the data file after it is opened again.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRunnerFixture.h"

#include "engine/app/Alerts.h"
#include "engine/app/DocumentDialogs.h"
#include "engine/app/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/model/RecordListState.h"
#include "engine/tools/admin/Placeholders.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "tools/appbuild/AppBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int16_t kNoSuchProcess = 999;
constexpr int16_t kInputId = 20, kOutputId = 21;
constexpr uint16_t kEnterable = 0x400, kModifiable = 0x800;

const char kDescription[] = "structure Base\n"
                            "table People\n"
                            "field Name alpha 20\n"
                            "field Age long\n";

std::string NameOf(Handle definition, Handle record) {
    TypedValue v{};
    GetFieldValue(definition, record, 1, &v);
    std::string name(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
    DisposeValue(&v);
    return name;
}

class FormDataFile : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StartTestScheduler();
        ASSERT_TRUE(InitCacheArea(4 << 20));
        AppDescription app;
        std::string error;
        ASSERT_TRUE(ParseDescription(kDescription, "fixture", &app, &error)) << error;
        ASSERT_TRUE(BuildApplication(app, "fixture", PathOf("app"), &error)) << error;
        location = LocationOf("app/Base.QZB");
        uint8_t none[1] = {0};
        ShowAlert(none);
        Open();
        // The forms: "Input" (the name field over a box) and "Output".
        forms = CreateResourceFileByPath(PathOf("Forms.RSR").c_str(), MakeFourCharCode("QZST"),
                                         MakeFourCharCode("QZ  "));
        ASSERT_GT(forms, 0);
        StoreForm(kInputId, InputFormBytes());
        StoreForm(kOutputId, OutputFormBytes());
        window = NewRunnerWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        gFormRunner = FormRunnerState{};
        // The open sets the structure's offscreen drawing mode, and the list
        // draws through a world it keeps: both go back to how later tests
        // expect them.
        ResetOffscreenDrawing();
        if (window) {
            ReleasePendingUpdateRegion(window);
            TbxDisposeWindow(window);
        }
        TbxSetPort(nullptr);
        Close();
        if (forms > 0) CloseResourceFile(forms);
        ResetProgressState();
        ClearTestProcesses();
        gScheduler.EngineProcessNumbers[0] = 0;
        ResetErrorReporting();
        DisposeExtensionTable();
        ResetCacheDirectory();
        FreeCacheArea();
        ResourceFixture::TearDown();
    }
    // Opens the database and gives its table the form list and the flags
    // data entry needs (the builder makes fields neither enterable nor
    // modifiable).
    void Open() {
        // The cache flush process is one no process answers to: records are
        // written from the test's processes.
        gScheduler.EngineProcessNumbers[0] = kNoSuchProcess;
        ASSERT_EQ(OpenDatabase(&location), 0);
        Handle definition = GetTableDefinition(1);
        ASSERT_NE(definition, Handle(0));
        for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
            const uint16_t flags = uint16_t(FieldFlagsOf(definition, f) | kEnterable | kModifiable);
            std::memcpy(FieldDescriptorOf(definition, f) + kFieldFlags, &flags, 2);
        }
        list = NewInputOutputFormList(kInputId, kOutputId);
        // The output form's lines: a header to 15, lines of 30 holding the
        // field (20 to 40), no footer.
        uint8_t* output = TbxDeref(list) + kFormListHeaderSize + kFormListEntrySize;
        const int16_t markers[3] = {15, 45, 45};
        std::memcpy(output + kFormListHeaderMarkerOffset, &markers[0], 2);
        std::memcpy(output + kFormListDetailMarkerOffset, &markers[1], 2);
        std::memcpy(output + kFormListBreakMarkerOffset, &markers[2], 2);
        std::memcpy(&storedList, TbxDeref(definition) + kDefinitionTFQZHandle, 4);
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
        // The unique index is built by the indexing process, which the
        // open starts; here the test's process builds it.
        if (IndexJobsWaiting()) {
            ASSERT_TRUE(InProcess([] { RunIndexJobs(); }));
        }
    }
    void Close() {
        if (Handle definition = GetTableCount() > 0 ? GetTableDefinition(1) : 0)
            std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &storedList, 4);
        if (list) TbxDisposeHandle(list);
        list = storedList = 0;
        ResetBusyCursor();
        FreeTestTableContexts();
        ResetDatabaseOpen();
        ResetRollbackJournal();
        ResetFlushState();
        ResetDataFileState();
        ResetStructureState();
        ResetIndexJobs();
        ResetIndexBuilding();
        ResetRecordLocks();
        ResetStructureResources();
        gPendingDataFile.present = 0;
    }
    void Reopen() {
        Close();
        Open();
    }
    void StoreForm(int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        const int16_t saved = CurrentResourceFile();
        UseResourceFile(forms);
        AddResource(h, MakeFourCharCode("FOQZ"), id);
        UpdateResourceFile(forms);
        UseResourceFile(saved);
    }
    // Runs the work in a language process of the open database, its window
    // the form window; false when it did not finish.
    bool InProcess(const std::function<void()>& work) {
        bool done = false;
        LaunchTestProcess(
            [&] {
                TbxSetPort(window);
                CurrentProcessRecord()->currentLanguageWindow = window;
                work();
                FlushCacheNow();
                CurrentProcessRecord()->currentLanguageWindow = nullptr;
                // No process keeps the test's window as its port.
                TbxSetPort(nullptr);
                done = true;
            },
            "form", 1, 200000);
        const bool finished = RunStepsUntil([&] { return done; }, 2000);
        TbxSetPort(nullptr);
        return finished;
    }
    // The user of the running form, called at each pass of its loop.
    void Play(std::function<void(FormState*)> user) {
        User() = std::move(user);
        gFormRunner.loopHook = [](FormState* form) {
            if (form) User()(form);
        };
    }
    static std::function<void(FormState*)>& User() {
        static std::function<void(FormState*)> user;
        return user;
    }
    // Types the text into the entered object, as the key handler does.
    static void Type(FormState* form, const std::string& text) {
        ASSERT_NE(form->entryText, Handle(0)) << "an object is entered";
        TbxTESetText(text.data(), int32_t(text.size()), form->entryText);
        SetObjectEdited(form->entryObject, true);
    }
    static void End(FormState* form, uint8_t action) {
        form->endOfEntry = 1;
        form->closingAction = action;
        form->cancelled = action == 1 || action == 7;
    }
    // Adds a record through the input form as the add-record command does.
    uint8_t AddThroughForm() {
        LoadCurrentRecord(-3, 1, 0, 0);
        const uint8_t accepted = RunFormInWindow(GetTableDefinition(1), nullptr, -3, 1, 1, 0, 1);
        UnloadCurrentRecord(1);
        return accepted;
    }
    // Adds a record through the input form, the user typing the name and
    // ending the form with the closing action; what the runner answered.
    uint8_t AddTyping(const std::string& name, uint8_t action) {
        Play([name, action](FormState* form) {
            Type(form, name);
            End(form, action);
        });
        uint8_t accepted = 9;
        EXPECT_TRUE(InProcess([&] { accepted = AddThroughForm(); }));
        return accepted;
    }
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        EXPECT_TRUE(InProcess([&] {
            SelectAllRecords(1);
            const int32_t count = GetTableContext(1)->count;
            for (int32_t i = 0; i < count; ++i) {
                LoadCurrentRecord(GetSelectedRecordNumber(i, 1), 1, 0, 0);
                const TableContext* context = GetTableContext(1);
                if (context->loaded) names.push_back(NameOf(GetTableDefinition(1), context->recordBuffer));
                UnloadCurrentRecord(1);
            }
        }));
        return names;
    }

    FSSpec location{};
    int16_t forms = 0;
    Handle list = 0, storedList = 0;
    WindowPtr window = nullptr;
};

TEST_F(FormDataFile, AnAcceptedRecordIsReadBackAfterTheDataFileIsOpenedAgain) {
    EXPECT_EQ(AddTyping("Grace", 2), 1);
    Reopen();
    EXPECT_EQ(CountRecordsInTable(1), 1);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Grace"});
}

TEST_F(FormDataFile, ACancelledRecordStoresNothing) {
    EXPECT_EQ(AddTyping("Nobody", 1), 0);
    Reopen();
    EXPECT_EQ(CountRecordsInTable(1), 0);
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(FormDataFile, DeletingTheShownRecordRemovesItFromTheDataFile) {
    for (const char* name : {"Ada", "Alan"}) ASSERT_EQ(AddTyping(name, 2), 1);
    ASSERT_EQ(CountRecordsInTable(1), 2);
    bool deleted = false;
    int32_t left = -1, remaining = -1;
    uint8_t bitmapSelection = 0;
    Play([](FormState* form) { End(form, 7); });
    ASSERT_TRUE(InProcess([&] {
        // The first record of a selection of both, shown to be deleted.
        SelectAllRecords(1);
        TableContext* context = GetTableContext(1);
        context->position = 0;
        const int32_t record = GetSelectedRecordNumber(0, 1);
        LoadCurrentRecord(record, 1, 1, 0);
        RunFormInWindow(GetTableDefinition(1), context, record, 1, 1, 0, 1);
        deleted = FormDeletedRecordFlag();
        left = GetTableContext(1)->count;
        remaining = GetSelectedRecordNumber(0, 1);
        bitmapSelection = GetTableContext(1)->bitmapForm;
        UnloadCurrentRecord(1);
    }));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(left, 1) << "the record left the selection";
    EXPECT_EQ(remaining, 1) << "the other record is the one left";
    EXPECT_EQ(bitmapSelection, 1) << "every record selected: a record bitmap";
    Reopen();
    EXPECT_EQ(CountRecordsInTable(1), 1);
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Alan"});
}

TEST_F(FormDataFile, ARefusedSaveKeepsTheFormOpen) {
    // Creating records of the table is kept to group 3, which the user is
    // not in: the save is refused and the form goes on; the user cancels.
    auto setCreateGroup = [](int16_t group) {
        const int32_t at = kPropertiesHeaderSize + kCreateAccessGroup;
        ASSERT_GE(TbxGetHandleSize(gStructure.properties), at + 2);
        std::memcpy(TbxDeref(gStructure.properties) + at, &group, 2);
    };
    setCreateGroup(3);
    NoUsersAndGroups = 0;
    CurrentUserAllRights = 0;
    int passes = 0;
    int16_t errorSeen = 0;
    Play([&](FormState* form) {
        if (++passes == 1) {
            Type(form, "Grace");
            End(form, 2);
        } else {
            errorSeen = LastError;
            End(form, 1);
        }
    });
    uint8_t accepted = 9;
    ASSERT_TRUE(InProcess([&] { accepted = AddThroughForm(); }));
    NoUsersAndGroups = 1;
    CurrentUserAllRights = 1;
    setCreateGroup(0);
    EXPECT_EQ(passes, 2) << "the form went on after the refused save";
    EXPECT_EQ(errorSeen, -9991);
    EXPECT_EQ(accepted, 0);
    Reopen();
    EXPECT_EQ(CountRecordsInTable(1), 0);
}

TEST_F(FormDataFile, TheListFormShowsTheSelectionWithTwoHighlightedLinesAndIsSavedAsAScreenshot) {
    for (const char* name : {"Ada", "Alan", "Grace"}) ASSERT_EQ(AddTyping(name, 2), 1);
    uint8_t listShown = 0;
    bool saved = false;
    uint32_t lines[3] = {};
    Play([&](FormState* form) {
        listShown = form->listForm;
        // The load clears the highlights: the user picks the first and the
        // third line.
        HighlightRecord(GetSelectedRecordNumber(0, 1), 1);
        HighlightRecord(GetSelectedRecordNumber(2, 1), 1);
        ToolboxEvent update{};
        update.kind = kFormUpdate;
        update.message = TbxWindowReference(form->window);
        TbxSetPort(form->window);
        Rect whole = form->window->portRect;
        TbxInvalRect(&whole);
        DispatchFormEvent(form, &update);
        const Surface& s = *TbxPortSurface(form->window);
        // Lines of 30 below a header of 15, sampled right of the field.
        for (int i = 0; i < 3; ++i) lines[i] = s.At(300, 15 + 30 * i + 15);
        const std::string dir = QZ_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        saved = SavePortPng(form->window, dir + "/list-form.png");
        End(form, 2);
    });
    ASSERT_TRUE(InProcess([&] {
        SelectAllRecords(1);
        EnsureHighlightBitmaps(1);
        RunSelectionForm(1, 1, 0, 1);
        FreeHighlightBitmaps(1);
    }));
    EXPECT_EQ(listShown, 1);
    EXPECT_TRUE(saved);
    // The second line shows the form's own background; the first and the
    // third the highlight.
    EXPECT_NE(lines[0], lines[1]) << "the first line is highlighted";
    EXPECT_EQ(lines[0], lines[2]) << "the third line is highlighted";
}

} // namespace

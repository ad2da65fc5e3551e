// The runners' fixture over a real database: a structure and data file made
// by the application builder, opened as the engine opens one, with the forms
// of its table in a resource file beside it; InProcess runs work in a
// language process of the real scheduler.
#pragma once

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRunnerFixture.h"

#include "engine/services/Alerts.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/services/Progress.h"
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
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/International.h"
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


inline constexpr int16_t kNoSuchProcess = 999;
inline constexpr int16_t kDataFileInputId = 20, kDataFileOutputId = 21;
inline constexpr uint16_t kDataFileEnterable = 0x400, kDataFileModifiable = 0x800;

inline constexpr char kDataFileDescription[] = "structure Base\n"
                            "table People\n"
                            "field Name alpha 20\n"
                            "field Age long\n";

inline std::string NameOf(Handle definition, Handle record) {
    TypedValue v{};
    GetFieldValue(definition, record, 1, &v);
    std::string name(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
    DisposeValue(&v);
    return name;
}

class FormDataFile : public ResourceFixture {
protected:
    // The application the test builds; a session may describe its own.
    virtual const char* Description() const { return kDataFileDescription; }
    virtual std::vector<uint8_t> InputForm() const { return InputFormBytes(); }
    void SetUp() override {
        ResourceFixture::SetUp();
        // As the program starts: names in method text are compared under
        // the collation, which the builder's tokenizer needs.
        LoadInternationalTables();
        StartTestScheduler();
        ASSERT_TRUE(InitCacheArea(4 << 20));
        AppDescription app;
        std::string error;
        ASSERT_TRUE(ParseDescription(Description(), "fixture", &app, &error)) << error;
        ASSERT_TRUE(BuildApplication(app, "fixture", PathOf("app"), &error)) << error;
        location = LocationOf("app/" + app.name + ".QZB");
        uint8_t none[1] = {0};
        ShowAlert(none);
        Open();
        // The forms: "Input" (the name field over a box) and "Output".
        forms = CreateResourceFileByPath(PathOf("Forms.RSR").c_str(), MakeFourCharCode("QZST"),
                                         MakeFourCharCode("QZ  "));
        ASSERT_GT(forms, 0);
        StoreForm(kDataFileInputId, InputForm());
        StoreForm(kDataFileOutputId, OutputFormBytes());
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
        ResetCommandNameIndex();
        GetInternationalTables() = InternationalTables{};
        TbxResetInternationalSettings();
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
            const uint16_t flags = uint16_t(FieldFlagsOf(definition, f) | kDataFileEnterable | kDataFileModifiable);
            std::memcpy(FieldDescriptorOf(definition, f) + kFieldFlags, &flags, 2);
        }
        list = NewInputOutputFormList(kDataFileInputId, kDataFileOutputId);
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
        ResetDatabaseState();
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
    // Calls back with each record of table 1, all of them selected and each
    // loaded in turn by a process of the database.
    void ForEachStoredRecord(const std::function<void(Handle record)>& each) {
        EXPECT_TRUE(InProcess([&] {
            SelectAllRecords(1);
            const int32_t count = GetTableContext(1)->count;
            for (int32_t i = 0; i < count; ++i) {
                LoadCurrentRecord(GetSelectedRecordNumber(i, 1), 1, 0, 0);
                const TableContext* context = GetTableContext(1);
                if (context->loaded) each(context->recordBuffer);
                UnloadCurrentRecord(1);
            }
        }));
    }
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        ForEachStoredRecord([&](Handle record) { names.push_back(NameOf(GetTableDefinition(1), record)); });
        return names;
    }

    FSSpec location{};
    int16_t forms = 0;
    Handle list = 0, storedList = 0;
    WindowPtr window = nullptr;
};

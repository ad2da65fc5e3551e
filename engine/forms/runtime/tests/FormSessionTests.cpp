// A user's session with a two-field input form run by RunFormInWindow: the
// user clicks into the first field, types, tabs to the second, types and
// ends the form by key or by a click; every event goes through the
// dispatcher to the real click, key and entry handlers, and what the form
// stored is read back from the table afterwards.
#include "engine/forms/runtime/tests/FormRunnerFixture.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/forms/runtime/tests/PostedSessionFixture.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/TextEdit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

namespace {

constexpr int16_t kEntryFormId = 12;
constexpr uint16_t kEnterable = 0x400, kModifiable = 0x800;

class FormSession : public FormRunnerTest {
protected:
    void SetUp() override {
        FormRunnerTest::SetUp();
        // "Entry": Name above City; the second field is placed below the
        // first once the form is loaded.
        Entry(1, "Entry", kEntryFormId);
        StoreForm(kEntryFormId, FormStream::Form(1)
                                    .Field(1, 0, 0, "").NoAttributes()
                                    .Field(3, 0, 0, "").NoAttributes()
                                    .End()
                                    .bytes);
        Handle definition = GetTableDefinition(1);
        for (int16_t field = 1; field <= 3; ++field) {
            const uint16_t flags = kEnterable | kModifiable;
            std::memcpy(FieldDescriptorOf(definition, field) + kFieldFlags, &flags, 2);
        }
        NewRecordBuffer(definition, &record, 0);
        TableContext* context = GetTableContext(1);
        context->recordBuffer = record;
        context->recordNumber = -3;
        context->loaded = 1;
        EventQueueReset();
        EventQueueSetButton(false);
        // The form's window is the process's active front window.
        CreateWindowRegistry(10);
        RegisterActiveFormWindow(window);
    }
    void TearDown() override {
        TableContext* context = GetTableContext(1);
        if (context->recordBuffer == record) {
            context->recordBuffer = 0;
            context->loaded = 0;
            FreeRecordBuffer(GetTableDefinition(1), record);
        }
        context->recordNumber = -1;
        User() = nullptr;
        gFormRunner.loopHook = nullptr;
        EventQueueReset();
        DisposeWindowRegistry();
        FormRunnerTest::TearDown();
    }
    // A form the session did not end is cancelled at the next pass (the
    // test then fails on what was stored).
    static void Stop(FormState* form) {
        ADD_FAILURE() << "the session did not end the form";
        End(form, 1);
    }
    // The form's first pass lays out its two fields one under the other.
    static void PlaceFields(FormState* form) {
        Handle name = form->pageObjects;
        Handle city = name ? FormObjectOf(name)->next : 0;
        ASSERT_NE(city, Handle(0));
        FormObjectOf(name)->rect = Rect{20, 20, 40, 200};
        FormObjectOf(city)->rect = Rect{50, 20, 70, 200};
        for (Handle object : {name, city}) FormObjectAs<FieldObjectRecord>(object)->focusFlag2 = 1;
    }
    static void Send(FormState* form, ToolboxEvent event) {
        event.when = TbxTickCount();
        DispatchFormEvent(form, &event);
    }
    // A mouse-down at a point of the form's window.
    static void ClickAt(FormState* form, Point local) {
        TbxSetPort(form->window);
        TbxLocalToGlobal(&local);
        ToolboxEvent down{};
        down.kind = kFormMouseDown;
        down.where = local;
        Send(form, down);
    }
    static void Type(FormState* form, const std::string& text) {
        for (char c : text) {
            ToolboxEvent key{};
            key.kind = kFormKeyDown;
            key.message = uint8_t(c);
            Send(form, key);
        }
    }
    // A field of the form's record as the entry stored it.
    static std::string FieldText(const FormState* form, int16_t field) {
        TypedValue v{};
        GetFieldValue(form->tableDefinition, form->record, field, &v);
        std::string text(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
        DisposeValue(&v);
        return text;
    }
    uint8_t Run() { return RunFormInWindow(GetTableDefinition(1), GetTableContext(1), -3, 1, 1, 0, 1); }

    Handle record = 0;
};

TEST_F(FormSession, TypingTwoFieldsAndTheAcceptKeyStoresTheRecord) {
    std::string typedName, typedCity, storedName, storedCity;
    bool saved = false;
    int inked = 0, blank = 0, nameInked = 0;
    bool played = false;
    Play([&](FormState* form) {
        if (std::exchange(played, true)) return Stop(form);
        PlaceFields(form);
        // The empty second field's pixels, before anything is typed.
        const Surface& before = *TbxPortSurface(form->window);
        for (int y = 52; y < 68; ++y)
            for (int x = 22; x < 120; ++x) blank += before.At(x, y) != 0xFFFFFFu;
        ClickAt(form, Point{30, 40});
        Type(form, "Smith");
        typedName = FormEntryText(form);
        Type(form, "\t");
        Type(form, "Lyon");
        typedCity = FormEntryText(form);
        // The form just before accepting, the typed texts drawn.
        RedrawWholeForm(form);
        const Surface& after = *TbxPortSurface(form->window);
        for (int y = 52; y < 68; ++y)
            for (int x = 22; x < 120; ++x) inked += after.At(x, y) != 0xFFFFFFu;
        // The first field, left by the Tab, still shows what was typed.
        for (int y = 22; y < 38; ++y)
            for (int x = 22; x < 120; ++x) nameInked += after.At(x, y) != 0xFFFFFFu;
        const std::string dir = QZ_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        saved = SavePortPng(form->window, dir + "/entry-session.png");
        Type(form, "\3");
        storedName = FieldText(form, 1);
        storedCity = FieldText(form, 3);
    });
    EXPECT_EQ(Run(), 1) << "the form ended accepted";
    EXPECT_EQ(typedName, "Smith");
    EXPECT_EQ(typedCity, "Lyon");
    EXPECT_TRUE(saved);
    EXPECT_GT(inked, blank) << "the typed city shows where the field was empty";
    EXPECT_GT(nameInked, 20) << "the name stays drawn after the entry left its field";
    EXPECT_EQ(storedName, "Smith");
    EXPECT_EQ(storedCity, "Lyon");
}

TEST_F(FormSession, TheCancelKeyStoresNothing) {
    std::string storedCity = "?";
    bool played = false;
    Play([&](FormState* form) {
        if (std::exchange(played, true)) return Stop(form);
        PlaceFields(form);
        Type(form, "Smith\tLyon");
        Type(form, "\x1b");
        storedCity = FieldText(form, 3);
    });
    EXPECT_EQ(Run(), 0) << "the form ended cancelled";
    EXPECT_EQ(storedCity, "") << "the typed city was dropped, not stored";
}

// The same session over a real database, its events posted to the engine's
// event queue (see PostedSessionFixture.h).
constexpr char kSessionDescription[] = "structure Base\n"
                                       "table People\n"
                                       "field Name alpha 20\n"
                                       "field Age long\n"
                                       "field City alpha 20\n";

class PostedSession : public PostedFormSession {
protected:
    const char* Description() const override { return kSessionDescription; }
    // Name and City (placed at the form's first pass) over a cancel button
    // (90, 20) to (110, 120).
    std::vector<uint8_t> InputForm() const override {
        return FormStream::Form(1)
            .Field(1, 0, 0, "").NoAttributes()
            .Field(3, 0, 0, "").NoAttributes()
            .Active("bCancel", kButtonKind, 12, "Cancel", 0, 3, 90, 110)
            .End()
            .bytes;
    }
    void Arrange(FormState* form) override {
        Handle name = form->pageObjects;
        Handle city = name ? FormObjectOf(name)->next : 0;
        Handle cancel = city ? FormObjectOf(city)->next : 0;
        ASSERT_NE(cancel, Handle(0));
        FormObjectOf(name)->rect = Rect{20, 20, 40, 200};
        FormObjectOf(city)->rect = Rect{50, 20, 70, 200};
        FormObjectAs<ActiveObjectRecord>(cancel)->optionBytes[0] = 1; // the cancel action
    }
    std::vector<std::string> StoredPeople() { return StoredRecords(1, 3); }
};

TEST_F(PostedSession, AClickTypingTabAndTheAcceptKeyStoreARecordThatReadsBack) {
    EXPECT_EQ(Session([](FormState* form) {
                  PostClick(form, Point{30, 40});
                  PostKeys("Smith\tLyon\3");
              }),
              1);
    EXPECT_EQ(StoredPeople(), std::vector<std::string>{"Smith/Lyon"});
}

TEST_F(PostedSession, TheCancelKeyOrTheCancelButtonStoresNothing) {
    const std::pair<const char*, std::function<void(FormState*)>> endings[] = {
        {"the cancel key", [](FormState*) { PostKeys("\x1b"); }},
        {"the cancel button", [](FormState* form) { PostClick(form, Point{100, 40}); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Session([&](FormState* form) {
                      PostClick(form, Point{30, 40});
                      PostKeys("Smith\tLyon");
                      end(form);
                  }),
                  0);
    }
    EXPECT_TRUE(StoredPeople().empty());
}

TEST_F(PostedSession, AClickInTheSecondFieldMovesTheEntryThere) {
    // City clicked first: what is typed goes there, Name stays empty.
    EXPECT_EQ(Session([](FormState* form) {
                  PostClick(form, Point{60, 40});
                  PostKeys("Lyon\3");
              }),
              1);
    EXPECT_EQ(StoredPeople(), std::vector<std::string>{"/Lyon"});
}

// The entry checks of a session: what the user sees (the alerts, through a
// recording responder) and what is stored. Name (unique) above Score (a
// real) above Code, each with the attributes a test gives it.
constexpr char kChecksDescription[] = "structure Base\n"
                                      "table People\n"
                                      "field Name alpha 20 indexed unique\n"
                                      "field Score real\n"
                                      "field Code alpha 10\n";

class PostedChecks : public PostedFormSession {
protected:
    const char* Description() const override { return kChecksDescription; }
    std::vector<uint8_t> InputForm() const override {
        return FormStream::Form(1)
            .Field(1, 0, 0, "").NoAttributes()
            .Field(2, 0, 0, "").NoAttributes()
            .Field(3, 0, 0, "").NoAttributes()
            .End()
            .bytes;
    }
    static constexpr Point kName{30, 40}, kScore{60, 40}, kCode{90, 40};
    // The attributes of field 1 to 3 (the form's objects in that order).
    std::function<void(int16_t field, EntryFilterRecord*)> attributes;
    Handle objects[3] = {};
    void Arrange(FormState* form) override {
        Handle object = form->pageObjects;
        for (int16_t i = 0; i < 3; ++i, object = object ? FormObjectOf(object)->next : 0) {
            ASSERT_NE(object, Handle(0));
            objects[i] = object;
            FormObjectOf(object)->rect = Rect{int16_t(20 + 30 * i), 20, int16_t(40 + 30 * i), 200};
            if (!attributes) continue;
            Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
            auto* e = TbxDerefAs<EntryFilterRecord>(h);
            e->list1 = e->list2 = e->list3 = -1;
            e->minimumType = e->maximumType = 5;
            e->enterable = 1;
            attributes(int16_t(i + 1), e);
            FormObjectAs<FieldObjectRecord>(object)->entryFilter = h;
        }
    }
    static std::string Message(int16_t list, int16_t item, const std::string& insert = "") {
        uint8_t text[256], out[256];
        GetIndexedString(text, list, item);
        if (insert.empty()) return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
        uint8_t value[256] = {uint8_t(insert.size())};
        std::memcpy(value + 1, insert.data(), insert.size());
        InsertAtCaret(out, text, value);
        return std::string(reinterpret_cast<const char*>(out + 1), out[0]);
    }
    // The stored records as "Name/Score/Code", after the data file is
    // opened again.
    std::vector<std::string> Stored() {
        Reopen();
        std::vector<std::string> records;
        ForEachStoredRecord([&](Handle record) {
            TypedValue v{};
            GetFieldValue(GetTableDefinition(1), record, 2, &v);
            double score = 0;
            std::memcpy(&score, v.payload, 8);
            DisposeValue(&v);
            char number[32];
            std::snprintf(number, sizeof number, "%g", score);
            records.push_back(FieldTextOf(record, 1) + "/" + number + "/" + FieldTextOf(record, 3));
        });
        return records;
    }
    // Set once the application is built: the builder's file dialog takes
    // its proposed name with no one to answer.
    void SetUp() override {
        PostedFormSession::SetUp();
        user = std::make_unique<ScriptedResponder>();
    }
    void TearDown() override {
        user.reset();
        PostedFormSession::TearDown();
    }
    std::unique_ptr<ScriptedResponder> user;
};

TEST_F(PostedChecks, AScoreOverTheMaximumIsRefusedAndStaysToBeCorrected) {
    attributes = [](int16_t field, EntryFilterRecord* e) {
        if (field != 2) return;
        e->maximumType = 1;
        const double hundred = 100;
        std::memcpy(e->maximum, &hundred, 8);
    };
    bool stayed = false;
    std::string left;
    EXPECT_EQ(Session(
                  [](FormState* form) {
                      PostClick(form, kScore);
                      PostKeys("250\t");
                  },
                  [&](FormState* form) {
                      stayed = form->entryObject == objects[1];
                      left = FormEntryText(form);
                      PostKeys("\b\b\b25\3");
                  }),
              1);
    ASSERT_EQ(user->shown.size(), 1u);
    EXPECT_EQ(user->shown[0].texts["mess0"], Message(kEntryListMessages, 2, "100"));
    EXPECT_TRUE(stayed) << "the entry stays in the refused field";
    EXPECT_NE(left.find("250"), std::string::npos) << left;
    EXPECT_EQ(Stored(), std::vector<std::string>{"/25/"});
}

TEST_F(PostedChecks, AnEmptyMandatoryFieldKeepsTheFormOpenWithWhatWasTyped) {
    attributes = [](int16_t field, EntryFilterRecord* e) { e->byte5 = field == 1; };
    std::string code;
    double score = 0;
    EXPECT_EQ(Session(
                  [](FormState* form) {
                      PostClick(form, kScore);
                      PostKeys("7\t12\3");
                  },
                  [&](FormState* form) {
                      TypedValue v{};
                      GetFieldValue(form->tableDefinition, form->record, 2, &v);
                      std::memcpy(&score, v.payload, 8);
                      DisposeValue(&v);
                      GetFieldValue(form->tableDefinition, form->record, 3, &v);
                      code.assign(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
                      DisposeValue(&v);
                      PostKeys("\x1b");
                  }),
              0);
    ASSERT_EQ(user->shown.size(), 1u) << "one alert";
    EXPECT_NE(user->shown[0].texts["mess0"].find("Name"), std::string::npos) << user->shown[0].texts["mess0"];
    EXPECT_EQ(code, "12");
    EXPECT_EQ(score, 7);
    EXPECT_TRUE(Stored().empty());
}

TEST_F(PostedChecks, ADigitsFilterDropsTypedLetters) {
    attributes = [](int16_t field, EntryFilterRecord* e) {
        if (field != 3) return;
        const char filter[] = "&9###";
        e->filter[0] = uint8_t(sizeof filter - 1);
        std::memcpy(e->filter + 1, filter, sizeof filter - 1);
    };
    EXPECT_EQ(Session([](FormState* form) {
                  // At the start of the field, where the filter's first
                  // place is.
                  PostClick(form, Point{kCode.v, 21});
                  PostKeys("4x2Y!7\3");
              }),
              1);
    EXPECT_TRUE(user->shown.empty());
    EXPECT_EQ(Stored(), std::vector<std::string>{"/0/427"});
}

TEST_F(PostedChecks, AnotherRecordsUniqueValueIsRefusedWithTheTextSelected) {
    ASSERT_EQ(Session([](FormState* form) {
                  PostClick(form, kName);
                  PostKeys("Smith\3");
              }),
              1);
    bool stayed = false;
    int16_t selStart = -1, selEnd = -1;
    EXPECT_EQ(Session(
                  [](FormState* form) {
                      PostClick(form, kName);
                      PostKeys("Smith\t");
                  },
                  [&](FormState* form) {
                      stayed = form->entryObject == objects[0];
                      if (form->entryText) {
                          selStart = TbxDerefAs<TERec>(form->entryText)->selStart;
                          selEnd = TbxDerefAs<TERec>(form->entryText)->selEnd;
                      }
                      PostKeys("\x1b");
                  }),
              0);
    ASSERT_EQ(user->shown.size(), 1u);
    EXPECT_EQ(user->shown[0].texts["mess0"], Message(kUniqueMessages, 4, "Name"));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(selStart, 0);
    EXPECT_EQ(selEnd, 5) << "the refused text is selected";
    EXPECT_EQ(Stored(), std::vector<std::string>{"Smith/0/"});
}

// The modify-selection command's list of three people: a click on the
// second line, posted as a user's, reaches the list and highlights that
// line alone; the cancel key leaves the list.
class PostedList : public PostedFormSession {
protected:
    const char* Description() const override { return kSessionDescription; }
    // The program takes its double-click time from the system at start-up.
    void SetUp() override {
        PostedFormSession::SetUp();
        savedDoubleClick = gShell.doubleClickTime;
        gShell.doubleClickTime = TbxGetDblTime();
        // Method text reads the command names and syntax graphs of the
        // engine's file, which the engine's own conversion brings to host
        // order.
        const int16_t saved = TbxCurResFile();
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        LoadTextTables();
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        TbxUseResFile(saved);
    }
    void TearDown() override {
        gShell.doubleClickTime = savedDoubleClick;
        if (engineFile > 0) TbxCloseResFile(engineFile);
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        PostedFormSession::TearDown();
        // The tables as they are without the engine's file, and the
        // international record they read.
        LoadTextTables();
        TbxResetInternationalSettings();
    }
    // Runs one line of method text in the running process, as a line of a
    // method: tokenized against the structure and the engine's command
    // names, then interpreted. The last error it left.
    int16_t RunLine(const std::string& line) const {
        const int16_t saved = TbxCurResFile();
        TbxUseResFile(engineFile);
        Handle definition = GetTableDefinition(1);
        Handle code = TbxNewHandleClear(kNewCodeSize);
        Handle text = TbxNewHandle(int32_t(line.size()));
        std::memcpy(TbxDeref(text), line.data(), line.size());
        TokenizeFormula(definition, code, text, int32_t(line.size()), 0);
        TbxDisposeHandle(text);
        LastError = 0;
        TypedValue ignored{};
        ExecuteMethod(definition, nullptr, nullptr, code, 1, &ignored, 0, 1, 0, 0, 0, -1, 0, nullptr);
        DisposeValue(&ignored);
        TbxDisposeHandle(code);
        const int16_t error = LastError;
        LastError = 0;
        TbxUseResFile(saved);
        return error;
    }
    // The list's lines are 30 high below a header of 15: the second line's
    // middle.
    static constexpr Point kSecondLine{60, 60};
    uint32_t savedDoubleClick = 0;
    int16_t engineFile = 0;
};

TEST_F(PostedList, AClickOnTheSecondLineHighlightsItAlone) {
    for (const char* name : {"Ada", "Alan", "Grace"}) ASSERT_EQ(AddTyping(name, 2), 1);
    uint8_t listShown = 0;
    bool highlighted[3] = {};
    SessionOf(
        [] {
            SelectAllRecords(1);
            EnsureHighlightBitmaps(1);
            RunSelectionForm(1, 1, 0, 1);
            FreeHighlightBitmaps(1);
            return uint8_t(1);
        },
        [&](FormState* form) {
            listShown = form->listForm;
            PostClick(form, kSecondLine);
        },
        {[&](FormState*) {
            for (int32_t i = 0; i < 3; ++i) highlighted[i] = IsRecordHighlighted(GetSelectedRecordNumber(i, 1), 1);
            PostKeys("\x1b");
        }});
    EXPECT_EQ(listShown, 1);
    EXPECT_FALSE(highlighted[0]);
    EXPECT_TRUE(highlighted[1]);
    EXPECT_FALSE(highlighted[2]);
}

// The modify-selection command run from method text over the three people:
// a double click on the second line opens that person in the input form,
// where the name is retyped and the form ended by the accept or the cancel
// key; the list then takes the events again and the cancel key leaves it.
TEST_F(PostedList, ADoubleClickedLineOpensItsRecordAndOnlyAnAcceptedChangeIsStored) {
    for (const char* name : {"Ada", "Alan", "Grace"}) ASSERT_EQ(AddTyping(name, 2), 1);
    struct Case {
        const char* ending;
        const char* key;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"cancelled", "\x1b", {"Ada/", "Alan/", "Grace/"}},
        {"accepted", "\3", {"Ada/", "Turing/", "Grace/"}},
    };
    // Name in the input form, the caret put after its text.
    constexpr Point kNameEnd{30, 110};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        int16_t errors = -1;
        bool opened = false, listBack = false, saved = false;
        int32_t openedRecord = -1;
        std::string openedName;
        int nameInked = 0, boxInked = 0;
        SessionOf(
            [&] {
                errors = RunLine("SelectEveryRecord([People])");
                errors |= RunLine("EditSelection([People])");
                FreeHighlightBitmaps(1);
                return uint8_t(1);
            },
            [](FormState* form) {
                PostClick(form, kSecondLine);
                PostClick(form, kSecondLine);
            },
            {[&](FormState* list) {
                 const FormState* input = list->subformState;
                 opened = input && input->formLoaded && !input->listForm;
                 if (!opened) return PostKeys("\x1b");
                 openedRecord = input->recordNumber;
                 openedName = FieldTextOf(input->record, 1);
                 // What the user sees: the input form in the list's window,
                 // the record's name in its field and the form's box.
                 RedrawWholeForm(list);
                 const Surface& shown = *TbxPortSurface(list->window);
                 for (int y = 22; y < 38; ++y)
                     for (int x = 22; x < 118; ++x) nameInked += shown.At(x, y) != 0xFFFFFFu;
                 for (int y = 100; y < 190; ++y) boxInked += shown.At(20, y) != 0xFFFFFFu;
                 const std::string dir = QZ_SCREENSHOT_DIR;
                 std::filesystem::create_directories(dir);
                 saved = SavePortPng(list->window, dir + "/list-opened-line.png");
                 PostClick(list, kNameEnd);
                 PostKeys(std::string("\b\b\b\bTuring") + c.key);
             },
             [&](FormState* list) {
                 listBack = !list->subformAreaEntered && !list->endOfEntry;
                 PostKeys("\x1b");
             }});
        EXPECT_EQ(errors, 0);
        ASSERT_TRUE(opened) << "the double click opened the line in the input form";
        EXPECT_EQ(openedName, "Alan");
        EXPECT_EQ(openedRecord, 1);
        EXPECT_TRUE(saved);
        EXPECT_GT(nameInked, 20) << "the opened record's name shows";
        EXPECT_GT(boxInked, 80) << "the input form's box shows";
        EXPECT_TRUE(listBack) << "the list runs on once its line's form has ended";
        EXPECT_EQ(StoredRecords(1, 3), c.stored);
    }
}

} // namespace

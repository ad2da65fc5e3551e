// A user's session with a two-field input form run by RunFormInWindow: the
// user clicks into the first field, types, tabs to the second, types and
// ends the form by key or by a click; every event goes through the
// dispatcher to the real click, key and entry handlers, and what the form
// stored is read back from the table afterwards.
#include "engine/forms/runtime/tests/FormRunnerFixture.h"
#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/forms/runtime/tests/PostedSessionFixture.h"

#include "engine/app/Alerts.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/TextEdit.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    static std::string EntryText(const FormState* form) {
        if (!form->entryText) return {};
        const TERec* te = TbxDerefAs<TERec>(form->entryText);
        return std::string(reinterpret_cast<const char*>(TbxDeref(te->hText)), size_t(te->teLength));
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
        typedName = EntryText(form);
        Type(form, "\t");
        Type(form, "Lyon");
        typedCity = EntryText(form);
        // The form just before accepting, the typed texts drawn.
        ToolboxEvent update{};
        update.kind = kFormUpdate;
        update.message = TbxWindowReference(form->window);
        Rect whole = form->window->portRect;
        TbxSetPort(form->window);
        TbxInvalRect(&whole);
        DispatchFormEvent(form, &update);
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

} // namespace

// The runners over a real database: a structure and data file made by the
// application builder, opened as the engine opens one, with the forms of its
// table in a resource file beside it. Records entered, cancelled and deleted
// through the form are looked for in the data file after it is opened again.
#include "engine/forms/runtime/tests/FormDataFileFixture.h"
#include "engine/db/Users.h"

#include <gtest/gtest.h>

namespace {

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
    UseTestPasswordSystem(true);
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
    UseTestPasswordSystem(false);
    setCreateGroup(0);
    EXPECT_EQ(passes, 2) << "the form went on after the refused save";
    EXPECT_EQ(errorSeen, -9991);
    EXPECT_EQ(accepted, 0);
    Reopen();
    EXPECT_EQ(CountRecordsInTable(1), 0);
}

// The command key with the first flush-shortcut character writes the
// changed cache blocks out; the character alone writes nothing.
TEST_F(FormDataFile, TheFlushShortcutWritesTheChangedBlocksAndTheBareCharacterDoesNot) {
    gFormRuntime.flushShortcutsRead = false;
    uint8_t shortcut[256] = {0};
    GetIndexedString(shortcut, 150, 1);
    ASSERT_GT(shortcut[0], 0) << "the engine's shortcut characters";
    int passes = 0;
    int16_t changedBefore = -1, changedAfterBare = -1, changedAfterCommand = -1;
    Play([&](FormState* form) {
        if (++passes == 1) {
            Type(form, "Ada");
            End(form, 2);
            return;
        }
        // The record of the first form is saved and not yet written.
        changedBefore = gFlush.changedBlocks;
        ToolboxEvent key{};
        key.kind = kFormKeyDown;
        key.message = shortcut[1];
        DispatchFormEvent(form, &key);
        changedAfterBare = gFlush.changedBlocks;
        key.modifiers = kCommandKey;
        DispatchFormEvent(form, &key);
        changedAfterCommand = gFlush.changedBlocks;
        End(form, 1);
    });
    ASSERT_TRUE(InProcess([&] {
        AddThroughForm();
        AddThroughForm();
    }));
    EXPECT_EQ(passes, 2);
    EXPECT_GT(changedBefore, 0);
    EXPECT_EQ(changedAfterBare, changedBefore) << "a key like any other";
    EXPECT_EQ(changedAfterCommand, 0) << "flushed";
    Reopen();
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"Ada"});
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

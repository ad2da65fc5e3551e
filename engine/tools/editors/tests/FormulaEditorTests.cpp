// The formula editor ("Calc Editor") through EditFormula and plug-in
// selector 248, answered by a scripted responder; its routine list's
// command filter; and formula documents.
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/editors/FormulaEditor.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Windows.h"
#include "engine/tools/editors/tests/EditorDialogFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the formula editor against a scripted user and checks what it shows and what it returns. A
// test sets user.engine to a function that is called each time a dialog asks for an answer: it
// reads or changes the dialog's variables and returns the name of the object to press. Edit turns
// a text into a formula, opens the editor and turns the accepted formula back into text. Most
// scripts count the asks to choose their next step, and what they note is compared after the
// editor has closed. The routine list, formula documents and watch list expressions are tested by
// direct calls in the same engine process.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class FormulaEditorTest : public EditorDialogTest {
protected:
    // The chosen list kind is a global that outlives an editor, so it is set back to 2 before each
    // test. Otherwise a test that picks another kind would change what the next one sees.
    void SetUp() override {
        EditorDialogTest::SetUp();
        FormulaEditorListKind = 2;
    }
    // The single table is number 1, the default table of Edit, so formulas can name fields such as
    // [Orders]amount.
    std::vector<TestTable> Tables() override {
        return {{"Orders", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"amount", kFieldReal, 0, 0}}}};
    }
    // Runs the editor on a formula made from the text (none: an empty one)
    // in the kind; the accepted formula's text, or "<cancelled>".
    std::string Edit(const char* text, int32_t kind, int16_t table = 1) {
        std::string out;
        InProcess([&] {
            Handle formula = 0;
            if (text)
                TokenizeFormulaText(table > 0 ? GetTableDefinition(table) : 0,
                                    reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)), &formula);
            // The editor gets the address of the handle, so only the handle as it stands after the
            // call is converted and released.
            if (!EditFormula(table, &formula, kind)) {
                out = "<cancelled>";
            } else {
                Handle chars = 0;
                int32_t length = 0;
                FormulaTokensToText(table > 0 ? GetTableDefinition(table) : 0, formula, &chars, &length);
                // No text handle counts as an empty formula, which keeps it apart from a cancelled
                // editor.
                out = chars ? std::string(reinterpret_cast<const char*>(TbxDeref(chars)), size_t(length)) : "";
                if (chars) TbxDisposeHandle(chars);
            }
            // The formula belongs to this function whether the editor was accepted or cancelled.
            if (formula) TbxDisposeHandle(formula);
        });
        return out;
    }
};

} // namespace

TEST_F(FormulaEditorTest, EachKindShowsItsTitleAndAnEmptyFormulaNoMessage) {
    // Each row gives a kind, the one title it shows and the number of entries in its list pop-up.
    // Kind 4 offers a single entry and is run without a table.
    const struct {
        int32_t kind;
        const char* title;
        size_t listKinds;
    } cases[] = {{0, "TitleQuery", 3}, {1, "TitleApply", 3}, {3, kFormulaTitleGeneric, 3}, {4, kFormulaTitleGeneric, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        int asks = 0;
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "Calc Editor") return "";
            ++asks;
            EXPECT_EQ(d->texts["vFormula"], "");
            EXPECT_EQ(d->texts["vMessage"], "");
            // Tests the three titles against each kind, so a title left visible for the wrong kind
            // fails as well as a missing one.
            for (const char* title : {"TitleQuery", "TitleApply", kFormulaTitleGeneric})
                EXPECT_EQ(Shown(d, title), std::string(title) == c.title) << title;
            EXPECT_EQ(Elements(d->texts["tListKind"]).size(), c.listKinds);
            return "bCancel";
        };
        EXPECT_EQ(Edit(nullptr, c.kind, c.kind == 4 ? 0 : 1), "<cancelled>");
        // The expectations inside the responder would pass unnoticed if the editor never opened.
        // One ask proves that it did, and that cancelling ended it.
        EXPECT_EQ(asks, 1);
    }
}

TEST_F(FormulaEditorTest, AnUnbalancedParenthesisShowsItsMessageUntilItIsClosed) {
    uint8_t open[256];
    // The message is fetched from the engine's own strings, so the test does not depend on its
    // wording.
    InProcess([&] { GetIndexedString(open, 872, 4); });
    std::vector<std::string> messages;
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Calc Editor") return "";
        // The message is noted before the answer is given, so entry n shows the effect of answer n
        // - 1, and entry 0 is the untouched editor.
        messages.push_back(d->texts["vMessage"]);
        switch (asks++) {
        case 0: d->texts["vFormula"] = "([Orders]amount+2"; return "d3";
        case 1:
            SaveDialogScreenshot(*d);
            // The parenthesis is closed and then an operator button is pressed, since the press is
            // what gets the new text checked.
            d->texts["vFormula"] = "([Orders]amount+2)*2";
            return "d0";
        // The text is set again before OK, so the operator inserted by the previous step is not
        // part of the accepted formula.
        case 2: d->texts["vFormula"] = "([Orders]amount+2)*2"; return "bOK";
        default: return "bCancel";
        }
    };
    EXPECT_EQ(Edit(nullptr, 3), "([Orders]amount+2)*2");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "");
    EXPECT_EQ(messages[1], Text(open)) << "an operator inserted, the formula checked";
    EXPECT_EQ(messages[2], "");
}

TEST_F(FormulaEditorTest, TheMessageIsUpdatedKeyByKey) {
    std::vector<std::string> messages;
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Calc Editor") return "";
        messages.push_back(d->texts["vMessage"]);
        switch (asks++) {
        case 0: d->texts["vFormula"] = "(1+2"; return "d0";
        // Answers with the formula field itself and not a button, ahead of the typing in the next
        // step.
        case 1: return "vFormula";
        case 2: {
            // The caret at the end, then a digit and the closing parenthesis.
            d->selections["vFormula"] = {5, 5};
            PostKeys("3)");
            d->runOnEvents = true;
            return "";
        }
        default: return "bCancel";
        }
    };
    Edit(nullptr, 3);
    // The fourth entry is the first one taken after the keys, so the checks below need at least
    // four.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_NE(messages[1], "") << "(1+2+ is not closed";
    EXPECT_EQ(messages[3], "") << "closed by the keys typed";
}

TEST_F(FormulaEditorTest, AnOperatorButtonInsertsItsTextAndTheChosenListKindHoldsForTheNextEditor) {
    std::vector<int32_t> kinds;
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Calc Editor") return "";
        kinds.push_back(d->numbers["tListKind"]);
        switch (asks++) {
        // The choice is set before the pop-up is named as the answer, because the responder
        // returns popUpChoice when the menu opens.
        case 0: user.popUpChoice = 1; return "tListKind";
        case 1: d->texts["vFormula"] = "1"; return "d0";
        case 2: return "bOK";
        default: return "bCancel";
        }
    };
    EXPECT_EQ(Edit(nullptr, 3), "1+");
    // Sends the second editor straight to the default case, which cancels. The first editor left
    // three entries in kinds, so kinds[3] is the second editor's opening state.
    asks = 3;
    EXPECT_EQ(Edit("2", 3), "<cancelled>");
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], 2) << "the engine starts with list kind 2";
    EXPECT_EQ(kinds[3], 1) << "the next editor opens with the kind chosen";
}

TEST_F(FormulaEditorTest, SelectorTwoFortyEightEditsATextEndToEnd) {
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Calc Editor") return "";
        EXPECT_EQ(d->texts["vFormula"], "[Orders]id+1");
        d->texts["vFormula"] = "[Orders]id*3";
        return "bOK";
    };
    InProcess([] {
        EngineCallbackBlock block{};
        const char* text = "[Orders]id+1";
        // The handle is exactly as long as the text, with no closing zero, so its size is the
        // text's length.
        Handle h = TbxNewHandle(int32_t(std::strlen(text)));
        std::memcpy(TbxDeref(h), text, std::strlen(text));
        block.handle.SetHandle(h);
        block.tableNumber = 1;
        HandleEngineDialogSelector(248, &block);
        EXPECT_EQ(block.long1.Get(), 1);
        // The edited text comes back in the handle that was passed in, which therefore remains the
        // test's to release.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), "[Orders]id*3");
        TbxDisposeHandle(h);
    });
}

TEST_F(FormulaEditorTest, TheRoutineListOffersOnlyTheCommandsTheFilterAllows) {
    InProcess([] {
        Handle filter = TbxGetResource(MakeFourCharCode("EnCm"), 128);
        ASSERT_NE(filter, 0u);
        // The filter holds one byte per command number, and a nonzero byte allows the command.
        // Numbers outside the resource count as not allowed, so the byte is never read beyond its
        // end.
        auto allowed = [&](int16_t command) {
            return command >= 0 && command < TbxGetHandleSize(filter) && TbxDeref(filter)[command] != 0;
        };
        HierList list;
        InitHierList(&list, 0, 255);
        FillRoutineList(&list, false, 3);
        int commands = 0;
        for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->next) {
            // The upper 16 bits of objectRef tell what a line stands for: 2 is a command and 1 a
            // theme. Other lines are not counted.
            if (HierItemPtr(item)->objectRef >> 16 != 2) continue;
            ++commands;
            EXPECT_TRUE(allowed(HierItemPtr(item)->number)) << HierItemPtr(item)->number;
        }
        int expected = 0;
        // Counts the commands the filter would admit, leaving out 69, as an upper limit for the
        // list. The lower limit of 50 below keeps a nearly empty list from passing.
        for (int16_t n = 1; n < TbxGetHandleSize(filter); ++n) expected += allowed(n) && n != 69 ? 1 : 0;
        EXPECT_GT(commands, 50);
        EXPECT_LE(commands, expected);
        // The same list is filled again by theme. The loop after it finds only themes at the top
        // level, so no command line of the first filling may remain there.
        FillRoutineList(&list, true, 3);
        EXPECT_NE(list.firstItem, 0u) << "the themes holding an allowed command";
        for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->next)
            EXPECT_EQ(HierItemPtr(item)->objectRef >> 16, 1);
        DisposeHierList(&list);
    });
}

TEST_F(FormulaEditorTest, AFormulaDocumentIsItsBigEndianLengthAndItsText) {
    // The length word is two bytes, high byte first, and signed: 0x80 0x00 is -32768 and is
    // refused. A length of 0 is a valid empty formula, while a single byte cannot hold the word at
    // all.
    const struct {
        std::vector<uint8_t> bytes;
        bool accepted;
        int32_t length;
    } cases[] = {
        {{0, 3, 'a', '+', 'b'}, true, 3},
        {{0, 0}, true, 0},
        {{0, 4, 'a', '+', 'b'}, false, 0}, // shorter than its length word
        {{0x80, 0}, false, 0},             // a negative length
        {{0}, false, 0},
    };
    for (const auto& c : cases) {
        int32_t length = -1;
        EXPECT_EQ(ParseFormulaDocument(c.bytes.data(), int32_t(c.bytes.size()), &length), c.accepted);
        // The length is compared only for accepted documents; after a refusal its value is left
        // open.
        if (c.accepted) {
            EXPECT_EQ(length, c.length);
        }
    }
    // The process number in the folder name keeps test runs going on at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qz_formula_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InProcess([&] {
        FSSpec file{};
        const std::string path = (folder / "Total.QZF").string();
        const OSErr located = TbxPathToFSSpec(path.c_str(), &file);
        // The file does not exist yet, so fnfErr is as good as noErr here: the file specification
        // is only needed for creating it.
        ASSERT_TRUE(located == noErr || located == fnfErr) << located;
        const uint8_t bytes[] = {0, 5, '1', '+', '2', '*', '3'};
        ASSERT_EQ(WriteFormulaDocument(&file, MakeFourCharCode("TFRM"), bytes, 7), noErr);
        const uint8_t longer[] = {0, 1, 'x', 'y', 'z', 'w'};
        // Only the first 3 of the 6 bytes are passed: the length word 1 and the x.
        ASSERT_EQ(WriteFormulaDocument(&file, MakeFourCharCode("TFRM"), longer, 3), noErr) << "replaced";
        Handle text = 0;
        ASSERT_EQ(ReadFormulaDocument(&file, &text), noErr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text))), "x");
        TbxDisposeHandle(text);
    });
    // The first document was 7 bytes long. A size of 3 shows that replacing it left nothing of the
    // old text behind.
    EXPECT_EQ(std::filesystem::file_size(folder / "Total.QZF"), 3u);
    std::filesystem::remove_all(folder);
}

// A watch list's expression asked for first: the editor shows the text, and
// only what the person accepts there becomes a row; it asks even in a
// process that serves the web, whose flag comes back afterwards.
TEST_F(FormulaEditorTest, AWatchListExpressionAskedForFirstIsAddedOnlyWhenAccepted) {
    std::vector<std::string> shown;
    // Starts as 1, so the 0 expected at the end can only come from the responder having looked
    // while the editor was open.
    uint8_t webDuring = 1;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Calc Editor") return "";
        shown.push_back(d->texts["vFormula"]);
        webDuring = CurrentProcessRecord()->webRequest.IsWebProcess;
        // The first ask is cancelled and the second accepted with another formula, which covers
        // both outcomes with the same call.
        if (shown.size() == 1) return "bCancel";
        d->texts["vFormula"] = "3*5";
        return "bOK";
    };
    InProcess([&] {
        Rect frame{40, 40, 340, 440};
        WindowPtr window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1W"), false, 0,
                                        InFrontOfAll(), false, 0);
        auto* dialog = new ItemDialog();
        dialog->OpenInWindow(window);
        auto* pane = new ExplorerListPane(kPaneWatchList);
        Rect bounds{4, 4, 290, 390};
        const uint8_t empty[1] = {0};
        ASSERT_GE(pane->Init(dialog, &bounds, true, empty, nullptr, -1), 0);
        ProcessRecord* process = CurrentProcessRecord();
        process->webRequest.IsWebProcess = 1;
        const uint8_t sum[] = "1+1";
        EXPECT_EQ(AddExplorerExpression(pane, sum, 3, true), -1) << "cancelled: no row";
        // The return value alone would not show a row added by mistake, so the list is asked for a
        // first child as well.
        EXPECT_EQ(ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild), -1);
        const int32_t row = AddExplorerExpression(pane, sum, 3, true);
        ASSERT_GE(row, 0);
        uint8_t name[256], value[256];
        ListItemData data{};
        // On the way in the lengths give the room in the two buffers. Afterwards text2Length is
        // the length of the value, which the comparison uses.
        data.textLength = data.text2Length = 255;
        data.text = name;
        data.text2 = value;
        ASSERT_TRUE(ListObjectGetItemData(pane->listObject, row, &data));
        // The accepted 3*5 gives 15, where the text passed in, 1+1, would give 2.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(value), size_t(data.text2Length)), "15")
            << "the accepted formula, not the text given";
        EXPECT_EQ(process->webRequest.IsWebProcess, 1);
        // The flag was set by this test, so it is cleared again once its return has been checked.
        process->webRequest.IsWebProcess = 0;
        delete dialog;
        TbxDisposeWindow(window);
    });
    // Both editors opened with the text passed in.
    EXPECT_EQ(shown, (std::vector<std::string>{"1+1", "1+1"}));
    EXPECT_EQ(webDuring, 0);
}

/*
 * Exercises the engine's error reporting end to end: the runtime error dialog, the general error
 * dialog, the damage register, the memory failure path and the compiler messages. A scripted
 * responder stands in for the user; it copies each dialog as it is asked for and returns the next
 * queued button name. The tests then compare the copied texts, form names, selections and button
 * states with strings read from the engine's resource file. They also follow the global LastError,
 * which has to be cleared between runtime errors because a code already in it suppresses the next
 * dialog. The fixture sets up one interactive process, a properties handle and a private damage
 * file, and puts the global state back afterwards.
 */
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/Deletion.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Errors.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The data file whose ".QZR" receives the damage registers.
std::string DamagePath() {
    // The process id in the name keeps test runs going on at the same time from sharing one damage
    // file.
    return (std::filesystem::temp_directory_path() / ("qz_error_damage_" + std::to_string(getpid()) + ".QZD")).string();
}

// Answers each engine dialog with the next scripted object and keeps what
// it was shown.
class Script final : public win32::DialogResponder {
public:
    // Consumed from the front, one per engine dialog. Assigning a new list drops any answers a
    // previous step left over.
    std::deque<std::string> answers;
    std::vector<win32::EngineDialog> shown;
    // The dialog is copied before the answer is chosen, so texts and button states stay readable
    // after the engine has closed it. When the queue has run out the answer is an empty string;
    // the tests rely on this for dialogs that nobody accepts.
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(*dialog);
        if (answers.empty()) return std::string();
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// The engine returns a length-prefixed string: s[0] holds the length and the text starts at s + 1.
// The buffer's 256 bytes fit the longest such string, one length byte and 255 characters.
std::string Item(int16_t list, int16_t item) {
    uint8_t s[256];
    GetIndexedString(s, list, item);
    return std::string(reinterpret_cast<char*>(s + 1), s[0]);
}

// Makes a length-prefixed string in one of four static buffers used in turn, so up to four results
// can be alive in one call; the fifth call overwrites the first. The length is a single byte, so
// text must stay within 255 characters, and no terminator is written.
const uint8_t* P(const char* text) {
    static uint8_t buffers[4][256];
    static int next = 0;
    uint8_t* s = buffers[next++ & 3];
    s[0] = uint8_t(std::strlen(text));
    std::memcpy(s + 1, text, s[0]);
    return s;
}

// Gives each test an engine resource file, one current interactive process and a script for its
// dialogs. The order of SetUp matters: the resource file is opened first, then made current once
// the test process exists, and the process record is configured last.
class ErrorReporting : public ::testing::Test {
protected:
    // Stays at -1 until the file has been opened, and TearDown closes only a positive number.
    int16_t file = -1;
    // True only when this fixture loaded the layout descriptions itself, so TearDown leaves alone
    // a set that was already loaded.
    bool ownDescriptions = false;
    Script script;
    ProcessRecord* process = nullptr;
    // A zeroed 16-byte block passed as the code of the failing statement. The fixture owns it and
    // frees it in TearDown.
    Handle code = 0;
    // A database's properties without a design group: the design tools are
    // everyone's.
    Handle properties = 0;
    void SetUp() override {
        // Zero-filled, so the design group number that one test writes at offset 48 starts out as
        // 0.
        properties = TbxNewHandleClear(64);
        gStructure.properties = properties;
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        // Set straight after opening, before the fixture fetches any resource, so that what is
        // read from the file goes through the flip procedure.
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        // The error dialogs' forms are read through the engine's layout descriptions.
        ownDescriptions = !gUtil.byteSwap;
        if (ownDescriptions) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        // The dialogs' variable names compare with the engine's tables.
        LoadInternationalTables();
        ResetErrorReporting();
        UseDamageRegisterFileForTests(DamagePath().c_str());
        MakeIdleTestProcesses(1);
        // The process's own current resource file is the engine's.
        TbxUseResFile(file);
        process = CurrentProcessRecord();
        process->interactive = 1;
        win32::SetDialogResponder(&script);
        code = TbxNewHandleClear(16);
    }
    // The responder is unhooked first because it points into this fixture object. The line text is
    // freed while the process record that holds its handle still exists, that is, before
    // ClearTestProcesses.
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        if (process->lineTextHandle) TbxDisposeHandle(process->lineTextHandle);
        ClearTestProcesses();
        ResetErrorReporting();
        UseDamageRegisterFileForTests(nullptr);
        // Cleared only if the global still holds this fixture's handle, which is about to be
        // disposed; a handle put there by someone else is kept.
        if (gStructure.properties == properties) gStructure.properties = 0;
        TbxDisposeHandle(properties);
        ResetUtilState();
        TbxDisposeHandle(code);
        if (file > 0) TbxCloseResFile(file);
        if (ownDescriptions) DisposeByteSwapDescriptions();
    }
    // Needs at least one dialog to have been shown, since back() on an empty vector is undefined.
    const win32::EngineDialog& Last() { return script.shown.back(); }
    // A button the dialog has no entry for counts as enabled; only an entry holding false makes it
    // disabled.
    bool Enabled(const char* name) {
        auto found = Last().enabled.find(name);
        return found == Last().enabled.end() || found->second;
    }
};

// Aborting leaves the code in LastError, and that leftover 12 is what makes the following call
// with 20 return without a dialog.
TEST_F(ErrorReporting, TheFirstErrorOfAStatementStands) {
    script.answers = {"bAbort"};
    EXPECT_EQ(ShowRuntimeErrorDialog(12, 0, code, 0, nullptr, 0), 12);
    EXPECT_EQ(LastError, 12);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(Last().name, "s_mess");
    EXPECT_EQ(Last().texts.at("mess0"), Item(kInterpreterErrorTexts, 12));
    ShowRuntimeErrorDialog(20, 0, code, 0, nullptr, 0);
    EXPECT_EQ(LastError, 12);
    EXPECT_EQ(script.shown.size(), 1u) << "the second error is not shown";

    // An engine error stands too, kept as 1000 + n once it meets the dialog.
    LastError = -108;
    // Here the earlier code is negative: -108 has the magnitude 108 and becomes 1000 + 108 = 1108,
    // while the new code 5 is dropped without a dialog.
    ShowRuntimeErrorDialog(5, 0, code, 0, nullptr, 0);
    EXPECT_EQ(LastError, 1108);
    EXPECT_EQ(script.shown.size(), 1u);
}

TEST_F(ErrorReporting, DivertedErrorsShowNothingAndKeepTheCode) {
    // With the error method active the code goes to both LastError and the process's
    // DivertedErrorCode, and no dialog is asked for.
    process->ErrorMethodActive = 1;
    ShowRuntimeErrorDialog(12, 0, code, 0, nullptr, 0);
    EXPECT_EQ(LastError, 12);
    EXPECT_EQ(process->DivertedErrorCode, 12);
    LastError = 0;
    // Of the two numbers it is the second, -43, that is recorded; the 3 appears in neither place.
    ReportError(3, -43);
    EXPECT_EQ(LastError, -43);
    EXPECT_EQ(process->DivertedErrorCode, -43);
    EXPECT_TRUE(script.shown.empty());

    // A silent process records the error with its line for the debugger.
    process->ErrorMethodActive = 0;
    // ErrorMethodActive was switched off first, so it is the silent flag alone that keeps the
    // dialog away here. The line text created on this path belongs to the process record and is
    // freed in TearDown.
    process->silent = 1;
    LastError = 0;
    ShowRuntimeErrorDialog(21, 0, code, 0, nullptr, 0);
    EXPECT_EQ(LastError, 21);
    EXPECT_NE(process->lineTextHandle, 0u);
    EXPECT_TRUE(script.shown.empty());
}

TEST_F(ErrorReporting, TheRuntimeDialogsButtons) {
    // One button answer with the LastError and EditRequested it should leave behind.
    struct Case {
        const char* answer;
        int16_t lastError;
        uint8_t editRequested;
    };
    // Continue and trace clear the error, so the call returns 0. Edit keeps 46 and raises
    // EditRequested as well.
    for (Case c : {Case{"bContinue", 0, 0}, Case{"bTrace", 0, 0}, Case{"bEdit", 46, 1}, Case{"", 46, 0}}) {
        // Both globals are reset on each pass: a 46 left by an earlier answer would suppress the
        // next dialog, and an old EditRequested would look like a new one.
        LastError = 0;
        EditRequested = 0;
        script.answers = {c.answer};
        EXPECT_EQ(ShowRuntimeErrorDialog(46, 0, code, 0, nullptr, 0), c.lastError) << c.answer;
        EXPECT_EQ(LastError, c.lastError) << c.answer;
        EXPECT_EQ(EditRequested, c.editRequested) << c.answer;
    }
    // Reads the dialog of the last pass, as a baseline with nothing restricted; the blocks below
    // switch on one restriction at a time.
    EXPECT_TRUE(Enabled("bContinue") && Enabled("bTrace") && Enabled("bEdit"));

    LastError = 0;
    // Inside a nested evaluation editing is withdrawn while tracing stays possible. The counter is
    // global, so it goes back to 0 before the next case.
    EvaluationNesting = 1;
    ShowRuntimeErrorDialog(46, 0, code, 0, nullptr, 0);
    EXPECT_FALSE(Enabled("bEdit"));
    EXPECT_TRUE(Enabled("bTrace"));
    EvaluationNesting = 0;

    // A user outside the design group may go on, not trace or edit.
    const int32_t designGroup = 5;
    // Written with memcpy as a 4-byte number at offset 48 of the properties block. Until now that
    // place held 0, which left the design tools open to everyone.
    std::memcpy(TbxDeref(properties) + 48, &designGroup, 4);
    UseTestPasswordSystem(true, 2);
    LastError = 0;
    ShowRuntimeErrorDialog(46, 0, code, 0, nullptr, 0);
    EXPECT_TRUE(Enabled("bContinue"));
    EXPECT_FALSE(Enabled("bTrace") || Enabled("bEdit"));
    UseTestPasswordSystem(false);

    LastError = 0;
    // A process that must not yield loses all three buttons, continue included. The password
    // system was switched off just before, so the flag is the only cause.
    process->noYield = 1;
    ShowRuntimeErrorDialog(46, 0, code, 0, nullptr, 0);
    EXPECT_FALSE(Enabled("bContinue") || Enabled("bTrace") || Enabled("bEdit"));
}

TEST_F(ErrorReporting, TheRuntimeDialogsMessage) {
    SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}}}});
    // The second argument is the table number, which the message turns into the name People. No
    // answer is queued, so the error stays, stored as 1000 + 10502 = 11502.
    ShowRuntimeErrorDialog(-10502, 1, code, 0, nullptr, 0);
    EXPECT_EQ(Last().texts.at("mess0"), "A record of table People is damaged.");
    EXPECT_EQ(LastError, 11502);
    // Takes the test table away again so that it does not outlive this test.
    SetTestTables({});

    LastError = 0;
    // Two parameter kinds, passed with their count. The message is put together from frame text 3,
    // the name of kind 1, frame text 5 between the names, the name of kind 4 and frame text 4 at
    // the end.
    const uint8_t kinds[2] = {1, 4};
    ShowRuntimeErrorDialog(59, 0, code, 0, kinds, 2);
    EXPECT_EQ(Last().texts.at("mess0"), Item(kParameterKindFrame, 3) + Item(kParameterKindNames, 1) +
                                            Item(kParameterKindFrame, 5) + Item(kParameterKindNames, 4) +
                                            Item(kParameterKindFrame, 4));
}

// The failing line with the characters from the error on selected, at least one.
TEST_F(ErrorReporting, TheFailingLineIsSelectedFromTheError) {
    // Exactly seven bytes with no terminator, so the dialog has to take the text's length from the
    // size of the handle.
    Handle line = TbxNewHandle(7);
    std::memcpy(TbxDeref(line), "abc def", 7);
    // Position 3 selects 3 to 7 and position 0 the whole line. Position 7 lies behind the last
    // character, so the start is pulled back to 6 to leave one character selected.
    for (auto [position, selection] : {std::make_pair(3, std::make_pair(3, 7)), std::make_pair(7, std::make_pair(6, 7)),
                                       std::make_pair(0, std::make_pair(0, 7))}) {
        DialogContext* dialog = OpenDialogForm("s_mess", nullptr, 1, 5, 0, nullptr, 0);
        // Has to come between opening and running the dialog, because the script copies the
        // contents when the dialog runs. The same line handle serves all passes and is disposed by
        // the test, so filling the dialog does not take it over.
        FillRuntimeErrorDialog(dialog, line, position);
        uint8_t ending[256], accepted;
        RunDialogModal(dialog, ending, &accepted);
        CloseDialogForm(dialog);
        EXPECT_EQ(Last().texts.at("mess1"), "abc def");
        EXPECT_EQ(Last().selections.at("mess1"), selection) << position;
    }
    TbxDisposeHandle(line);
}

// Each code's explanation, by its absolute value; a code without one shows
// the first item. The code follows " : err# ".
TEST_F(ErrorReporting, TheGeneralDialogExplainsTheCode) {
    // An error code and the number of the explanation it should select.
    struct Case {
        int16_t code;
        int16_t item;
    };
    // The sign does not matter for the lookup: 9999 and -9999 both give 15. Neighbouring codes may
    // share a text, as -44 and -46 share 10. The codes -10500 and -10504 give 34 and 38, while
    // 10505, one past them, falls back to item 1.
    Case cases[] = {{-33, 2},     {-34, 3},     {-39, 6},     {-43, 9},    {-44, 10},   {-46, 10},  {-47, 12},
                    {-49, 12},    {-108, 23},   {-128, 24},   {17, 21},    {4100, 25},  {8151, 28}, {-9938, 59},
                    {-9948, 58},  {-9955, 55},  {-9991, 31},  {-9996, 17}, {-9999, 15}, {9999, 15}, {-10500, 34},
                    {-10504, 38}, {-5000, 1},   {0, 1},       {-41, 1},    {10505, 1}};
    for (Case c : cases) {
        ShowErrorDialog(P("message"), P("detail"), nullptr, c.code);
        // The lookup ignores the sign but the printed number keeps it, so -43 ends in " : err#
        // -43".
        EXPECT_EQ(Last().texts.at("Mess2"), Item(kErrorExplanations, c.item) + " : err# " + std::to_string(c.code))
            << c.code;
    }
    // Guards the fallback cases: if item 1 were empty, they would pass without showing that any
    // explanation was found.
    EXPECT_EQ(Item(kErrorExplanations, 1).empty(), false);
    EXPECT_EQ(Last().texts.at("Mess0"), "message");
    EXPECT_EQ(Last().texts.at("Mess1"), "detail");
}

TEST_F(ErrorReporting, TheGeneralDialogsFormAndAnswer) {
    // An error code and action text with the name of the form that should be opened.
    struct Case {
        int16_t code;
        const char* action;
        const char* form;
    };
    // Two choices combine. A given action text such as "act" leads to ErrorRuntime and a null one
    // to ErrorAction; a code of magnitude 9999, whatever its sign, selects the variant ending in
    // 1.
    for (Case c : {Case{-43, "act", "ErrorRuntime"}, Case{-43, "", "ErrorAction"}, Case{9999, "act", "ErrorRuntime1"},
                   Case{-9999, nullptr, "ErrorAction1"}}) {
        ShowErrorDialog(P("m"), nullptr, c.action ? P(c.action) : nullptr, c.code);
        EXPECT_EQ(Last().name, c.form) << c.code;
    }
    // 100 characters go in and 80 come out: the dialog's message is cut, not refused.
    std::string longText(100, 'x');
    script.answers = {"bOK"};
    EXPECT_TRUE(ShowErrorDialog(P(longText.c_str()), nullptr, nullptr, -43));
    EXPECT_EQ(Last().texts.at("Mess0").size(), 80u);
    // Only bOK makes the function return true in this test; bAdd closes the 9999 variant with
    // false.
    script.answers = {"bAdd"};
    EXPECT_FALSE(ShowErrorDialog(P("m"), nullptr, nullptr, -9999));
    EXPECT_FALSE(ShowErrorDialog(P("m"), nullptr, nullptr, -43)) << "no answer cancels";
    // By now the dialogs above have left a block of 10000 bytes allocated as the memory reserve.
    ASSERT_NE(gErrors.MemoryReserve, 0u);
    EXPECT_EQ(TbxGetHandleSize(gErrors.MemoryReserve), 10000);

    size_t shown = script.shown.size();
    // A web process and a silent one each get false at once, with no dialog. The first flag is
    // cleared before the second is set so that each is tested alone.
    process->webRequest.IsWebProcess = 1;
    EXPECT_FALSE(ShowErrorDialog(P("m"), nullptr, nullptr, -43));
    process->webRequest.IsWebProcess = 0;
    process->silent = 1;
    EXPECT_FALSE(ShowErrorDialog(P("m"), nullptr, nullptr, -43));
    EXPECT_EQ(script.shown.size(), shown);
}

TEST_F(ErrorReporting, DatabaseErrorsEnterTheDamage) {
    // The number the index register is expected to receive: it comes from the process, not from an
    // argument of the report.
    process->indexNumber = 7;
    // A code and which of the two registers, if either, should receive an entry.
    struct Case {
        int16_t code;
        bool index, record;
    };
    // -10501 and -10504 damage an index, while -10500, -10502, -10503 and -39 damage the record;
    // -43 enters nothing.
    for (Case c : {Case{-10501, true, false}, Case{-10504, true, false}, Case{-10500, false, true},
                   Case{-10502, false, true}, Case{-10503, false, true}, Case{-39, false, true},
                   Case{-43, false, false}}) {
        // Naming the file again makes each pass start with empty registers, as the exact lists
        // below require. LastError is not cleared, since a database error replaces the earlier
        // code, unlike a runtime error.
        UseDamageRegisterFileForTests(DamagePath().c_str());
        ReportDatabaseError(22, c.code, 2, 40);
        EXPECT_EQ(LastError, c.code);
        std::vector<int32_t> indexes, records;
        int32_t count = 0;
        ReadDamageRegister(MakeFourCharCode("RegI"), 1, &indexes, &count);
        ReadDamageRegister(MakeFourCharCode("RegR"), 2, &records, &count);
        EXPECT_EQ(indexes, c.index ? std::vector<int32_t>{7} : std::vector<int32_t>{}) << c.code;
        EXPECT_EQ(records, c.record ? std::vector<int32_t>{40} : std::vector<int32_t>{}) << c.code;
    }
    // A positive 9999 is stored as -9999.
    ReportDatabaseError(22, 9999, 2, -1);
    EXPECT_EQ(LastError, -9999);
    EXPECT_EQ(Last().texts.at("Mess0"), Item(kErrorMessages, 22));
    // With alternative messages on, the same message number 22 is taken from item 78. Only the
    // first ten characters are compared.
    gErrors.alternativeMessages = 1;
    ReportDatabaseError(22, -43, 2, -1);
    EXPECT_EQ(Last().texts.at("Mess0").substr(0, 10), Item(kErrorMessages, 78).substr(0, 10));

    // The memory report stores 10001 and not the -108 it was given.
    ReportMemoryError(5, -108);
    EXPECT_EQ(LastError, 10001);

    // Accepting the repair deletes the damaged record.
    gErrors.alternativeMessages = 0;
    script.answers = {"bOK"};
    ReportRecordError(22, -10502, 2, 41);
    int16_t table = 0;
    int32_t record = 0;
    LastDeletedDamagedRecord(&table, &record);
    EXPECT_EQ(table, 2);
    EXPECT_EQ(record, 41);
    EXPECT_EQ(Last().texts.at("Mess3"), Item(kDamageTexts, 5));
    // The single bOK was used up by the previous call, so this dialog gets an empty answer. The
    // reported table must fall to 0 and not keep the earlier 2.
    ReportRecordError(22, -10502, 2, 42);
    LastDeletedDamagedRecord(&table, &record);
    EXPECT_EQ(table, 0) << "cancelled: nothing deleted";

    // With messages off nothing is shown, and the code is kept.
    size_t shown = script.shown.size();
    gErrors.ErrorMessagesOn = 0;
    ReportErrorWithName(3, -48, P("file"));
    EXPECT_EQ(LastError, -48);
    EXPECT_EQ(script.shown.size(), shown);
}

TEST_F(ErrorReporting, AMemoryFailureIsReportedWithItsMessage) {
    // The messages were read once; then memory runs out, which purges what
    // may be purged, and stays short while the failure is reported.
    std::string expected = Item(kErrorMessages, 53);
    std::string explanation = Item(kErrorExplanations, 23) + " : err# -108";
    ASSERT_FALSE(expected.empty());
    // From here large requests fail, as the 100000-byte one confirms by returning 0. The report
    // that follows must still find its texts.
    TbxFailAllocationsAbove(1000);
    EXPECT_EQ(TbxNewHandle(100000), 0u);
    ReportMemoryError(53, -108);
    // Lifted before the checks, so that an ASSERT ending the test early cannot leave the limit in
    // force for later tests.
    TbxClearAllocationFailures();
    EXPECT_EQ(LastError, 10001);
    ASSERT_FALSE(script.shown.empty());
    EXPECT_EQ(Last().texts.at("Mess0"), expected);
    EXPECT_EQ(Last().texts.at("Mess2"), explanation);
}

TEST_F(ErrorReporting, CompilerMessages) {
    // The code is stored as -20000 minus the message number, so 3 becomes -20003.
    ShowCompilerMessage(3, nullptr, 0);
    EXPECT_EQ(LastError, -20003);
    EXPECT_EQ(Last().name, "MessageComp");
    EXPECT_EQ(Last().texts.at("mess1"), Item(kCompilerMessages, 3));
    // The dialog still appears, with the third argument written out as decimal text, even though
    // LastError is left as it was.
    ShowCompilerMessage(-2, P("text"), 77);
    EXPECT_EQ(LastError, -20003) << "a negative code is not recorded";
    EXPECT_EQ(Last().texts.at("mess2"), "77");
    size_t shown = script.shown.size();
    // A web process gets no dialog, yet the code is still recorded, and -20004 replaces the
    // earlier -20003.
    process->webRequest.IsWebProcess = 1;
    ShowCompilerMessage(4, nullptr, 0);
    EXPECT_EQ(LastError, -20004);
    EXPECT_EQ(script.shown.size(), shown);
}

} // namespace

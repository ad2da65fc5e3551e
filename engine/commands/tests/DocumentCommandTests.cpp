// The document and folder commands through the dispatcher, against a
// temporary structure folder, and the file-name and folder helpers under
// them.
#include "engine/commands/tests/DocumentCommandFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/app/tests/EventLogCapture.h"
#include "engine/core/Arrays.h"
#include "engine/commands/Channels.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Files.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Reads the text after a leading length byte. The count comes from that byte and not from a
// terminator, so a name of length 0 gives an empty string.
std::string P(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Writes the length byte and then the text, with no terminator. The length is one byte, so s may
// hold at most 255 bytes, and out needs room for one byte more than s.
void SetP(uint8_t* out, const std::string& s) {
    out[0] = uint8_t(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}

class DocumentCommands : public DocumentCommandFixture {};

// One table over the commands that name documents and folders: each case
// runs one command and then compares OK, the error and every file that
// exists in the structure folder and the current directory.
TEST_F(DocumentCommands, PathTable) {
    // With 256 characters this is one more than a length byte can count. The rows that use it
    // expect -37, as the error or, for function 476, as the result.
    const std::string longName(256, 'n');
    // The explicit length of 8 keeps the zero byte and what follows it; built from the literal
    // alone, the string would end at "doc".
    const std::string zeroName("doc\0.txt", 8);
    struct Case {
        // A negative number marks a command run as a function: the loop turns -476 into 476 for
        // RunFunction, which negates it again for the dispatcher.
        int16_t command;
        std::vector<std::string> texts; // text parameters ("@x": variable x)
        int16_t ok;                     // -1: the command leaves OK
        int16_t error;
        std::vector<std::string> after; // besides the fixture's own files
        int32_t result = 0;             // for functions: the long result
    };
    // What each case starts from: ResetFolders makes "sub" and the loop writes "sub/doc.txt" into
    // it. A row that expects just this says that its command left the files alone.
    const std::vector<std::string> base = {"sub/", "sub/doc.txt"};
    // Appends without sorting, since the comparison sorts the expected names itself.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    // The rows don't depend on one another, because the folders and the parameters are made anew
    // for each. Several repeat a path with "\\" and "/" to show that both separators are taken. To
    // add a row for a command that leaves something open, extend the closing steps in the loop
    // too.
    std::vector<Case> cases = {
        // Listings.
        {473, {"sub", "@list"}, 1, 0, base},
        {474, {"sub\\", "@list"}, 1, 0, base},
        {473, {"missing", "@list"}, 0, -43, base},
        {474, {longName, "@list"}, 0, -37, base},
        // Folder creation.
        {475, {"made"}, 1, 0, with({"made/"})},
        {475, {"sub\\inner\\"}, 1, 0, with({"sub/inner/"})},
        {475, {"sub"}, 0, -48, base},
        {475, {"missing/inner"}, 0, -120, base},
        {475, {zeroName}, 0, -37, base},
        // Path tests.
        {-476, {"sub\\doc.txt"}, -1, 0, base, 1},
        {-476, {"sub/doc.txt"}, -1, 0, base, 1},
        {-476, {"SUB/DOC.TXT"}, -1, 0, base, 1},
        {-476, {"sub"}, -1, 0, base, 0},
        {-476, {"missing.txt"}, -1, 0, base, -43},
        {-476, {longName}, -1, 0, base, -37},
        // Properties and length.
        {477, {"sub\\doc.txt", "@a", "@b", "@c", "@d", "@e", "@f"}, 1, 0, base},
        {477, {"sub", "@a", "@b", "@c", "@d", "@e", "@f"}, 0, -43, base},
        {477, {"missing.txt", "@a", "@b", "@c", "@d", "@e", "@f"}, 0, -43, base},
        {-479, {"sub/doc.txt"}, 1, 0, base},
        {-479, {"sub"}, 0, -43, base},
        {-479, {zeroName}, 0, -37, base},
        // Renaming by type, copies, moves, folder deletion.
        {530, {"sub/doc.txt", "TEXT"}, -1, 0, {"sub/", "sub/doc.TXT"}},
        {530, {"missing.txt", "TEXT"}, -1, -43, base},
        {541, {"sub\\doc.txt", "copy.txt"}, 1, 0, with({"copy.txt"})},
        {541, {"sub\\doc.txt", "sub/doc.txt"}, 0, -43, base},
        {541, {"sub", "copy.txt"}, 0, -43, base},
        {541, {"missing.txt", "copy.txt"}, 0, -43, base},
        {541, {"sub/doc.txt", longName}, 0, -37, base},
        {540, {"sub\\doc.txt", "moved.txt"}, 1, 0, {"sub/", "moved.txt"}},
        {540, {"missing.txt", "moved.txt"}, 0, -43, base},
        {540, {"sub/doc.txt", "missing/moved.txt"}, 0, -43, base},
        {693, {"sub"}, 0, -47, base},
        {693, {"missing"}, 0, -43, base},
        {693, {"sub/doc.txt"}, 0, -43, base},
        // Documents by reference (each closed after the case).
        {-264, {"sub\\doc.txt"}, 1, 0, base},
        {-265, {"sub/doc.txt"}, 1, 0, base},
        {-264, {zeroName}, 0, -37, base},
        {-266, {"sub/new.txt"}, 1, 0, with({"sub/new.txt"})},
        {-266, {longName}, 0, -37, base},
        {159, {"sub\\doc.txt"}, 1, 0, {"sub/"}},
        {159, {"sub"}, 0, -43, base},
        {159, {"missing.txt"}, 0, -43, base},
        // The channel (closed after the case), maps, variable documents, sounds.
        {77, {"#13", "sub\\doc.txt"}, 1, 0, base},
        {77, {"#10", "sub/doc.txt"}, 1, 0, base},
        {77, {"#12", "sub/chan.txt"}, 1, 0, with({"sub/chan.txt"})},
        {77, {"#12", longName}, 0, -37, base},
        {205, {"missing.map"}, 0, -43, base},
        {205, {zeroName}, 0, -37, base},
        {75, {"sub/vars.var", "@a"}, 1, 0, with({"sub/vars.var"})},
        {75, {longName, "@a"}, 0, -37, base},
        {74, {zeroName, "@a"}, 0, -37, base},
        {290, {"missing.wav"}, -1, 0, base},
    };
    // The renaming row for command 530 needs this entry: type "TEXT" gives the extension "TXT", so
    // "sub/doc.txt" becomes "sub/doc.TXT". One call serves the whole loop, as the fixture disposes
    // of the table in TearDown.
    AddExtensionForFileType(MakeFourCharCode("TEXT"), "TXT", "Text");
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " " + (c.texts.empty() ? "" : c.texts[0].substr(0, 20)));
        // Earlier rows rename, move and delete, so the folders are rebuilt before each command;
        // otherwise a row would see the files its predecessor left.
        ResetFolders();
        structure_.Write("sub/doc.txt", "hello");
        ClearItems();
        for (const std::string& t : c.texts) {
            // The first character picks the kind of parameter: "@list" adds the variable "list",
            // "#13" adds the long 13, and other text is passed as it is.
            if (!t.empty() && t[0] == '@') AddVariable(t.substr(1));
            else if (!t.empty() && t[0] == '#') AddValue(testvalues::Long(std::stoi(t.substr(1))));
            else AddValue(testvalues::Text(t));
        }
        // OK starts at -1, which is neither success nor failure, so a command that doesn't touch
        // OK can be told from one that sets it to 0 or 1.
        InProcess([] { CurrentProcessRecord()->ok = -1; });
        if (c.command < 0) RunFunction(int16_t(-c.command));
        else Run(c.command);
        if (c.ok >= 0) EXPECT_EQ(Ok(), c.ok);
        else EXPECT_EQ(Ok(), -1);
        EXPECT_EQ(lastError, c.error);
        // The result is compared for this function alone. It reports a missing path through its
        // result, -43, while the error stays 0; 1 stands for a document and 0 for a folder.
        if (c.command == -476) {
            EXPECT_EQ(testvalues::LongOf(result), c.result);
        }
        // What the case opened is closed before the folders are compared.
        int32_t reference = c.command <= -264 && c.command >= -266 ? testvalues::LongOf(result) : 0;
        // OK and the error have been compared by now, so the closing commands may change them.
        // They also replace the parameters, which the case no longer needs.
        if (reference > 0) {
            ClearItems();
            AddValue(testvalues::Long(reference));
            Run(267);
        }
        if (c.command == 77) {
            ClearItems();
            AddValue(testvalues::Long(11));
            Run(77);
        }
        // Tree gives sorted names, while the rows list them in reading order: "sub/",
        // "sub/doc.txt", "copy.txt" has to become "copy.txt", "sub/", "sub/doc.txt" before the two
        // can match.
        EXPECT_EQ(Tree(structure_.path()), Sorted(c.after));
        // Relative names must resolve against the structure folder. A command that used the
        // process's current directory instead would leave its file here.
        EXPECT_TRUE(Tree(current_.path()).empty());
    }
}

TEST_F(DocumentCommands, ListingsGiveNamesInOrder) {
    // The files are written in the reverse of the expected order, so the listing can't pass by
    // repeating the order of creation.
    structure_.Write("sub/b.txt", "b");
    structure_.Write("sub/A.txt", "a");
    mkdir((structure_ / "sub/inner").c_str(), 0777);
    ClearItems();
    AddValue(testvalues::Text("sub"));
    AddVariable("list");
    Run(474);
    EXPECT_EQ(TextArray("list"), (std::vector<std::string>{"A.txt", "b.txt"}));
    // Runs with the same parameters as 474 did, so the array that held two document names must now
    // hold the one folder name.
    Run(473);
    EXPECT_EQ(TextArray("list"), (std::vector<std::string>{"inner"}));
    // A folder of folders listed for documents: nothing, and no failure.
    ClearItems();
    AddValue(testvalues::Text("sub/inner"));
    AddVariable("list");
    Run(474);
    EXPECT_EQ(Ok(), 1);
    EXPECT_TRUE(TextArray("list").empty());
}

// Passes the lock and both dates in one call of command 478. The checks need all of them to take
// effect, so the dates can't be lost to the file becoming read-only.
TEST_F(DocumentCommands, PropertiesSetDatesBeforeTheLock) {
    structure_.Write("doc.txt", "12345");
    ClearItems();
    AddValue(testvalues::Text("doc.txt"));
    AddValue(testvalues::Bool(true));
    AddValue(testvalues::Bool(false));
    AddValue(testvalues::Date(2, 3, 2001));
    // The time is in seconds: 3600 + 120 + 5 is 01:02:05, which the checks below read back as hour
    // 1, minute 2, second 5.
    AddValue(testvalues::Time(3600 + 120 + 5));
    AddValue(testvalues::Date(4, 5, 2002));
    AddValue(testvalues::Time(7200));
    Run(478);
    EXPECT_EQ(lastError, 0);
    struct stat st;
    ASSERT_EQ(stat((structure_ / "doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0200, 0u); // locked last
    // The access time has to follow the modification time, compared to the whole second.
    EXPECT_EQ(st.st_atim.tv_sec, st.st_mtim.tv_sec);
    uint8_t path[256], locked = 0, hidden = 0;
    SetP(path, structure_ / "doc.txt");
    DateTimeRecord created{}, modified{};
    ASSERT_EQ(GetDocumentDates(path, &created, &modified), noErr);
    EXPECT_EQ(created.year, 2001);
    EXPECT_EQ(created.month, 3);
    EXPECT_EQ(created.hour, 1);
    EXPECT_EQ(created.minute, 2);
    EXPECT_EQ(created.second, 5);
    EXPECT_EQ(modified.year, 2002);
    EXPECT_EQ(modified.hour, 2);
    ASSERT_EQ(GetDocumentFlags(path, &locked, &hidden), noErr);
    EXPECT_EQ(locked, 1);
    // Setting a bit already set changes nothing; hiding keeps the name.
    EXPECT_EQ(SetDocumentReadOnly(path, true), noErr);
    // The lock is taken off before the document is hidden, so the flags read next must differ, 0
    // and 1, which shows that one doesn't carry the other along.
    EXPECT_EQ(SetDocumentReadOnly(path, false), noErr);
    EXPECT_EQ(SetDocumentHidden(path, true), noErr);
    ASSERT_EQ(GetDocumentFlags(path, &locked, &hidden), noErr);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(hidden, 1);
    double size = 0;
    // The path is the one used before hiding. Reading 5 bytes through it shows that it still names
    // the same document.
    EXPECT_EQ(GetDocumentSize(path, &size), noErr);
    EXPECT_EQ(size, 5);
}

TEST_F(DocumentCommands, PositionsAndSizesOfOpenDocuments) {
    structure_.Write("doc.txt", "0123456789");
    // The references these commands accept are those the document commands opened.
    ClearItems();
    AddValue(testvalues::Text("doc.txt"));
    RunFunction(264);
    int16_t ref = int16_t(testvalues::LongOf(result));
    ASSERT_GT(ref, 0);
    // Asks function 481 for the position. It replaces the parameters and the shared result, so a
    // caller must add its own parameters again afterwards.
    auto position = [&] {
        ClearItems();
        AddValue(testvalues::Long(ref));
        RunFunction(481);
        return testvalues::LongOf(result);
    };
    // The rows are one sequence over a 10-byte document, each starting where the last ended. Mode
    // 1 counts from the start: 4. Mode 3 counts from the current position: 4 - 2 = 2, then 2 - 5
    // stops at 0. Mode 2 counts from the end: 10 - 3 = 7. Mode 9 moves nothing, so 7 stays.
    // Finally -20 from the start stops at 0 again.
    struct {
        int32_t offset, mode, expected;
    } moves[] = {{4, 1, 4}, {-2, 3, 2}, {-5, 3, 0}, {-3, 2, 7}, {1, 9, 7}, {-20, 1, 0}};
    for (auto m : moves) {
        ClearItems();
        AddValue(testvalues::Long(ref));
        AddValue(testvalues::Long(m.offset));
        AddValue(testvalues::Long(m.mode));
        Run(482);
        EXPECT_EQ(position(), m.expected) << m.offset << " " << m.mode;
    }
    ClearItems();
    AddValue(testvalues::Long(ref));
    AddValue(testvalues::Real(4));
    Run(480);
    EXPECT_EQ(Ok(), 1);
    ClearItems();
    // Here the reference is passed as a time and elsewhere as a long; the commands take both. The
    // size comes back as a real.
    AddValue(testvalues::Time(ref));
    RunFunction(479);
    EXPECT_EQ(testvalues::RealOf(result), 4);
    ClearItems();
    AddValue(testvalues::Time(ref));
    Run(267);
    // Closed, the reference is refused: no position, no size.
    ClearItems();
    AddValue(testvalues::Long(ref));
    RunFunction(481);
    EXPECT_EQ(testvalues::LongOf(result), -1);
    ClearItems();
    AddValue(testvalues::Long(ref));
    AddValue(testvalues::Real(2));
    Run(480);
    EXPECT_EQ(Ok(), 0);
    EXPECT_NE(lastError, 0);
    // Four bytes are left from the first change of size. Had the refused call taken effect, the
    // document would hold "01".
    EXPECT_EQ(structure_.Read("doc.txt"), "0123");
}

TEST_F(DocumentCommands, TypesFromNamesAndExtensions) {
    AddExtensionForFileType(MakeFourCharCode("HTML"), "HTM", "Page");
    // An extension in the table gives its type whatever the case; one that isn't there gives
    // itself in capitals, "data" as "DATA". The last dot counts, so "a.b.jpg" gives "JPG", and a
    // dot in a folder's name, as in "folder.x\\name", doesn't count.
    struct {
        const char* name;
        const char* type;
    } cases[] = {{"page.htm", "HTML"}, {"PAGE.HTM", "HTML"}, {"a.data", "DATA"}, {"folder.x\\name", ""},
                 {"plain", ""},        {"a.b.jpg", "JPG"}};
    for (auto c : cases) {
        ClearItems();
        AddValue(testvalues::Text(c.name));
        RunFunction(528);
        EXPECT_EQ(testvalues::TextOf(result), c.type) << c.name;
    }
}

// The document dialogs put the document they resolve in "DOCUMENT" when
// asked: a given name as resolved, a file chosen in the dialog as its path.
TEST_F(DocumentCommands, DialogsSetTheDocumentVariable) {
    // Plays the user: types the path into the file dialog and presses control 1. The folder and
    // colour choosers answer false.
    struct Chooser final : win32::DialogResponder {
        std::string path;
        void RunFileDialog(win32::FileDialogSession* session) override {
            session->TypeFileName(path);
            session->PressControl(1);
        }
        bool ChooseFolder(const std::string&, std::string*) override { return false; }
        bool ChooseColor(win32::COLORREF*) override { return false; }
    } user;
    user.path = structure_ / "chosen.txt";
    structure_.Write("chosen.txt", "x");
    // The responder is global and user lives on this test's stack, so the previous one must be put
    // back before the test ends.
    win32::DialogResponder* outer = win32::GetDialogResponder();
    win32::SetDialogResponder(&user);
    AddExtensionForFileType(MakeFourCharCode("TEXT"), "TXT", "Text");
    uint8_t name[256];
    DocumentReply reply{};
    SetP(name, "notes");
    InProcess([&] { OpenDocumentDialog(name, 0x40404040, 1, &reply, nullptr); });
    EXPECT_EQ(testvalues::TextOf(Variable("DOCUMENT")), "notes.TXT");
    name[0] = 0;
    InProcess([&] { OpenDocumentDialog(name, MakeFourCharCode("TEXT"), 1, &reply, nullptr); });
    EXPECT_TRUE(reply.good);
    // The dialog writes the chosen path into name, which was empty before the call, so the
    // variable is compared with what the caller got back.
    EXPECT_EQ(testvalues::TextOf(Variable("DOCUMENT")), P(name));
    EXPECT_NE(P(name).find("chosen"), std::string::npos) << P(name);
    // Without the flag the variable stays.
    SetP(name, "other");
    InProcess([&] { SaveDocumentDialog(name, nullptr, 0, 0, 0, &reply, 0); });
    EXPECT_NE(testvalues::TextOf(Variable("DOCUMENT")), "other.TXT");
    win32::SetDialogResponder(outer);
}

TEST_F(DocumentCommands, ShortcutsGetLnkOnce) {
    structure_.Write("target.txt", "t");
    ASSERT_EQ(symlink((structure_ / "target.txt").c_str(), (structure_ / "a.lnk").c_str()), 0);
    ASSERT_EQ(symlink((structure_ / "target.txt").c_str(), (structure_ / "b.LnK").c_str()), 0);
    // "a" needs ".lnk" added to find its link. "b.LnK" already has the extension in another case;
    // adding it again would look for "b.LnK.lnk", which doesn't exist.
    for (const char* name : {"a", "b.LnK"}) {
        ClearItems();
        AddValue(testvalues::Text(structure_ / name));
        AddVariable("target");
        Run(695);
        EXPECT_EQ(Ok(), 1) << name;
        EXPECT_EQ(testvalues::TextOf(Variable("target")), structure_ / "target.txt");
    }
    ClearItems();
    AddValue(testvalues::Text(structure_ / "c"));
    AddVariable("target");
    Run(695);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(testvalues::TextOf(Variable("target")), "");
}

TEST_F(DocumentCommands, EnvironmentQueries) {
    struct {
        const char* selector;
        int32_t result, answer;
    } cases[] = {{"sysv", 0, 0x1000}, {"vm  ", 0, 0}, {"qtim", -5551, 0}, {"sys", -1, 77}};
    for (auto c : cases) {
        // The 77 is set anew for each case so that an untouched variable shows. The
        // three-character selector "sys" is refused with -1 and leaves 77, while "qtim" fails with
        // -5551 and still sets the answer to 0.
        SetVariable("answer", testvalues::Long(77));
        ClearItems();
        AddValue(testvalues::Text(c.selector));
        AddVariable("answer");
        RunFunction(488);
        EXPECT_EQ(testvalues::LongOf(result), c.result) << c.selector;
        EXPECT_EQ(testvalues::LongOf(Variable("answer")), c.answer) << c.selector;
    }
}

TEST_F(DocumentCommands, EngineFacts) {
    struct {
        int16_t command;
        bool star;
        const char* text;
    } cases[] = {{493, false, "0674"}, {493, true, "F0010674"}};
    for (auto c : cases) {
        ClearItems();
        if (c.star) AddStar();
        RunFunction(c.command);
        EXPECT_EQ(testvalues::TextOf(result), c.text);
    }
    ClearItems();
    RunFunction(494);
    EXPECT_EQ(testvalues::LongOf(result), 1);
    RunFunction(489);
    // The path is answered although no such file exists: the fixture's SetUp requires fnfErr when
    // it makes this location.
    EXPECT_EQ(testvalues::TextOf(result), structure_ / "base.QZB");
    RunFunction(492);
    EXPECT_EQ(testvalues::LongOf(result), 0);
    RunFunction(485);
    std::string folder = testvalues::TextOf(result);
    // Stops the test on a shorter text, for which size() - 4 would wrap round to a huge position
    // and substr would throw.
    ASSERT_GE(folder.size(), 4u);
    EXPECT_EQ(folder.substr(folder.size() - 4), "/QZ/");
    // Event log kinds.
    EventLogCapture eventLog;
    // The events are compared in this order: 1 gives a warning, 2 an error, 0 information. The top
    // two bits of an event identifier hold its severity and agree with the type: 0x8 warning, 0xC
    // error, 0x4 information.
    for (int32_t kind : {1, 2, 0}) {
        ClearItems();
        AddValue(testvalues::Text("note"));
        AddValue(testvalues::Long(kind));
        Run(667);
    }
    ASSERT_EQ(eventLog.Events().size(), 3u);
    EXPECT_EQ(eventLog.Events()[0].eventId, 0x80000006u);
    EXPECT_EQ(eventLog.Events()[0].type, win32::EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(eventLog.Events()[1].eventId, 0xC0000007u);
    EXPECT_EQ(eventLog.Events()[1].type, win32::EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(eventLog.Events()[2].eventId, 0x40000008u);
    EXPECT_EQ(eventLog.Events()[2].type, win32::EVENTLOG_INFORMATION_TYPE);
    for (const win32::ReportedEvent& event : eventLog.Events())
        EXPECT_EQ(event.strings, std::vector<std::string>{"note"});
}

TEST(DocumentHelpers, FileExtensions) {
    // One extension is removed, the last: "a.tar.gz" keeps ".tar". The four characters of ".abcd"
    // are too many to count as an extension, so that name stays, and ".x" leaves an empty name.
    struct {
        const char* name;
        const char* removed;
    } cases[] = {{"a.tar.gz", "a.tar"}, {"base.QZB", "base"}, {"noext", "noext"}, {"name.abcd", "name.abcd"},
                 {".x", ""}};
    for (auto c : cases) {
        uint8_t name[256];
        SetP(name, c.name);
        RemoveFileExtension(name);
        EXPECT_EQ(P(name), c.removed) << c.name;
    }
}

// A plug-in's resource file is the one named as the plug-in with the
// extension "RSR", in the plug-in's folder; -1 when there is none.
TEST(DocumentHelpers, ResourceFilesBesidePluginsAreFoundByTheirExtension) {
    TempFolder folder;
    const std::string rsr = folder / "Tool.RSR";
    TbxCreateResFile(rsr.c_str());
    folder.Write("Tool.QZX", "");
    FSSpec place{};
    // The plug-in's file must exist by now for noErr. Its location supplies the volume and folder
    // numbers that the function takes beside the name.
    ASSERT_EQ(TbxPathToFSSpec((folder / "Tool.QZX").c_str(), &place), noErr);
    uint8_t name[256];
    SetP(name, "Tool.QZX");
    const int16_t ref = OpenResourceFileWithExtensionEx(place.vRefNum, place.parID, name, fsRdPerm);
    ASSERT_GT(ref, 0);
    TbxCloseResFile(ref);
    // "Tool.RSR" is still in the folder, so -1 also shows that a resource file with another name
    // isn't taken instead.
    SetP(name, "Other.QZX");
    EXPECT_EQ(OpenResourceFileWithExtensionEx(place.vRefNum, place.parID, name, fsRdPerm), -1);
}

TEST_F(DocumentCommands, VolumeSpace) {
    uint8_t path[256];
    double total = -1, available = -1;
    SetP(path, structure_ / "sub");
    EXPECT_EQ(GetVolumeSpace(path, &total, &available), noErr);
    EXPECT_GT(total, 0);
    // The text starts at index 1, so the index equal to the length is the last character. The
    // function changes the path in place, which is why it is set again before each call.
    EXPECT_EQ(path[path[0]], '/');
    SetP(path, "//nowhere-server/share");
    EXPECT_EQ(GetVolumeSpace(path, &total, &available), nsvErr);
    // The first call left a total above 0, so this 0 must have been written by the failing call.
    EXPECT_EQ(total, 0);
    // The drive is registered with forward slashes and asked for with backslashes, and must be
    // found all the same. A CD-ROM succeeds with no total and no available space.
    win32::SetDriveTypeForTests("//cd-server/disc", win32::DRIVE_CDROM);
    SetP(path, "\\\\cd-server\\disc");
    EXPECT_EQ(GetVolumeSpace(path, &total, &available), noErr);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(available, 0);
    // The one volume is listed.
    ClearItems();
    AddVariable("list");
    Run(471);
    EXPECT_EQ(TextArray("list"), (std::vector<std::string>{"/"}));
}

} // namespace

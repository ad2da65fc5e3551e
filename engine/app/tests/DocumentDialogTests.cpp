// The file-extension table built from 'ExtW' resources, and the document
// dialogs' answers for names given and for the dialog's filters.
#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineResources.h"
#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/LogFile.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One 40-byte entry as an 'ExtW' holds it (host order: the test files have
// no conversion routine).
Bytes Entry(uint32_t type, const char* extension, const std::string& description) {
    Bytes b(40, 0);
    std::memcpy(b.data(), &type, 4);
    std::memcpy(b.data() + 4, extension, 3);
    std::memcpy(b.data() + 7, description.data(), std::min<size_t>(description.size(), 33));
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class DocumentDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        DisposeExtensionTable();
        path_ = folder_ / "types.RSR";
        TbxCreateResFile(path_.c_str());
        file_ = TbxOpenResFile(path_.c_str());
        ASSERT_GT(file_, 0);
        folder_.Write("base.QZB", "");
        ASSERT_EQ(TbxPathToFSSpec((folder_ / "base.QZB").c_str(), &structure_), noErr);
        saved_ = StructureFileLocation;
        StructureFileLocation = &structure_;
    }
    void TearDown() override {
        StructureFileLocation = saved_;
        DisposeExtensionTable();
        TbxCloseResFile(file_);
    }
    void Add(FourCharCode type, int16_t id, const Bytes& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        TbxAddResource(h, type, id, reinterpret_cast<const uint8_t*>("\0"));
        ASSERT_EQ(TbxResError(), noErr);
    }
    Bytes Table() {
        Handle table = GetExtensionTable();
        return Bytes(TbxDeref(table), TbxDeref(table) + TbxGetHandleSize(table));
    }
    static std::string ExtensionOf(const char* type) {
        uint32_t code = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
                        uint32_t(uint8_t(type[2])) << 8 | uint8_t(type[3]);
        char extension[4] = {};
        return FindExtensionOfFileType(code, extension, nullptr) ? extension : "(none)";
    }
    TempFolder folder_;
    std::string path_;
    int16_t file_ = 0;
    FSSpec structure_{};
    FSSpec* saved_ = nullptr;
};

const Bytes kEndMarker = {0, 0, 0, 0, 0x3F, 0x3F, 0x3F, 0};

TEST_F(DocumentDialogs, TheTableJoinsTheResourcesAndEndsWithItsMarker) {
    // An empty table is the marker alone; loading hands it to the toolbox layer.
    LoadExtensionTable();
    EXPECT_EQ(Table(), kEndMarker);
    EXPECT_EQ(TbxFileTypeMap(), GetExtensionTable());
    // Two resources naming one type: the one counted first (the highest
    // index) wins. A zero type, a cut entry and an unterminated description
    // are not taken as they stand.
    Add(MakeFourCharCode("ExtW"), 200, Join({Entry(MakeFourCharCode("abcd"), "ONE", "first"),
                                             Entry(MakeFourCharCode("mixd"), "MIX", std::string(33, 'x'))}));
    Bytes second = Join({Entry(0, "ZZZ", "zero"), Entry(MakeFourCharCode("abcd"), "TWO", "caf\x8E"),
                         Entry(MakeFourCharCode("TEXT"), "TXT", "Text")});
    second.resize(second.size() + 17, 0x41);
    Add(MakeFourCharCode("ExtW"), 300, second);
    LoadExtensionTable();
    Bytes table = Table();
    ASSERT_EQ(table.size(), 4 * 40 + 8u);
    EXPECT_EQ(Bytes(table.end() - 8, table.end()), kEndMarker);
    Handle last = TbxGetIndResource(MakeFourCharCode("ExtW"), 2);
    const bool threeHundredLast = TbxGetHandleSize(last) == int32_t(second.size());
    EXPECT_EQ(ExtensionOf("abcd"), threeHundredLast ? "TWO" : "ONE");
    EXPECT_EQ(ExtensionOf("TEXT"), "TXT");
    char description[33];
    ASSERT_TRUE(FindExtensionOfFileType(MakeFourCharCode("mixd"), nullptr, description));
    EXPECT_EQ(std::string(description), std::string(32, 'x')) << "cut to 32 characters and a zero";
    if (threeHundredLast) {
        FindExtensionOfFileType(MakeFourCharCode("abcd"), nullptr, description);
        EXPECT_EQ(std::string(description), "caf\xE9") << "descriptions are in the Windows character set";
    }
    EXPECT_EQ(ExtensionOf("none"), "(none)");
    // An added type goes before the marker once, and the table is
    // registered again.
    AddExtensionForFileType(MakeFourCharCode("QZSE"), "QZE", "Report");
    AddExtensionForFileType(MakeFourCharCode("QZSE"), "XXX", "Other");
    table = Table();
    ASSERT_EQ(table.size(), 5 * 40 + 8u);
    EXPECT_EQ(Bytes(table.end() - 8, table.end()), kEndMarker);
    EXPECT_EQ(ExtensionOf("QZSE"), "QZE");
    EXPECT_EQ(TbxFileTypeMap(), GetExtensionTable());
}

TEST_F(DocumentDialogs, TheEnginesFileNamesItsOwnTypes) {
    int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engine, 0);
    TbxSetResFileFlipProc(engine, FlipEngineFileResource);
    LoadExtensionTable();
    for (auto [type, extension] : std::vector<std::pair<const char*, const char*>>{
             {"BAS5", "QZB"}, {"BASY", "QZC"}, {"dat5", "QZD"}, {"dax5", "QZS"}, {"rsrc", "RSR"}, {"TEXT", "TXT"}})
        EXPECT_EQ(ExtensionOf(type), extension) << type;
    // "****" offers the four types of 'QZTY' 0.
    EXPECT_EQ(DocumentTypesOfCode(MakeFourCharCode("****")).size(), 4u);
    TbxCloseResFile(engine);
    DisposeExtensionTable();
}

TEST_F(DocumentDialogs, CodesOfferTheirTypes) {
    using Types = std::vector<uint32_t>;
    const uint32_t any = MakeFourCharCode("????");
    struct Case {
        uint32_t code;
        Types types;
    } cases[] = {
        {MakeFourCharCode("!!!!"), {MakeFourCharCode("BAS5"), MakeFourCharCode("BASY")}},
        {MakeFourCharCode("$$$$"), {MakeFourCharCode("dat5"), MakeFourCharCode("dax5")}},
        {MakeFourCharCode("****"), {any}},
        {0, {any}},
        {0x40404040, {any}},
        {MakeFourCharCode("----"), {MakeFourCharCode("QZSE")}},
        {MakeFourCharCode("////"), {MakeFourCharCode("dat5"), MakeFourCharCode("data")}},
        {MakeFourCharCode("daxx"), {MakeFourCharCode("dax5")}},
        {MakeFourCharCode("QLOG"), {MakeFourCharCode("QLOG")}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocumentTypesOfCode(c.code), c.types) << std::hex << c.code;
    // A short 'QZTY' 0 counts as missing; zero entries are left out.
    Add(MakeFourCharCode("QZTY"), 0, Bytes(12, 0x41));
    EXPECT_EQ(DocumentTypesOfCode(MakeFourCharCode("****")), Types{any});
    Handle types = TbxGetResource(MakeFourCharCode("QZTY"), 0);
    TbxSetHandleSize(types, 16);
    const uint32_t list[4] = {MakeFourCharCode("TEXT"), 0, MakeFourCharCode("SETT"), 0};
    std::memcpy(TbxDeref(types), list, 16);
    EXPECT_EQ(DocumentTypesOfCode(MakeFourCharCode("****")), (Types{MakeFourCharCode("TEXT"), MakeFourCharCode("SETT")}));
}

TEST_F(DocumentDialogs, AGivenNameNeedsNoDialog) {
    AddExtensionForFileType(MakeFourCharCode("TEXT"), "TXT", "Text");
    folder_.Write("there", "");
    struct Case {
        const char* name;
        uint32_t code;
        const char* expected;
    } cases[] = {
        {"notes", 0x40404040, "notes.TXT"},               // "@@@@" stands for text
        {"there", 0x40404040, "there"},                   // an existing file keeps its name
        {"report", MakeFourCharCode("----"), "report.QZS"}, // report documents, not in the table
        {"data", MakeFourCharCode("abcd"), "data.ABC"},   // a type not in the table
        {"any", 0, "any"},                                // every file: nothing to add
    };
    for (const Case& c : cases) {
        uint8_t name[256];
        name[0] = uint8_t(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        DocumentReply reply{};
        EXPECT_EQ(OpenDocumentDialog(name, c.code, 0, &reply, nullptr), 0) << c.name;
        EXPECT_EQ(Text(name), c.expected);
        EXPECT_TRUE(reply.good);
        EXPECT_EQ(Text(reply.location.name), c.expected);
    }
    // Saving adds the extension only to a name without one.
    for (auto [given, expected] : std::vector<std::pair<const char*, const char*>>{
             {"x", "x.TXT"}, {"x.txt", "x.txt"}, {"dir.d/x", "dir.d/x.TXT"}}) {
        uint8_t name[256];
        name[0] = uint8_t(std::strlen(given));
        std::memcpy(name + 1, given, name[0]);
        DocumentReply reply{};
        EXPECT_EQ(SaveDocumentDialog(name, nullptr, 0, 0, 0, &reply, 0), 0);
        EXPECT_EQ(Text(name), expected);
    }
}

// Answers a file dialog by choosing a path, after noting its filters.
class FileChooser final : public win32::DialogResponder {
public:
    FileChooser() { win32::SetDialogResponder(this); }
    ~FileChooser() override { win32::SetDialogResponder(nullptr); }
    std::string answer;
    std::vector<std::string> filters;
    std::string title;
    void RunFileDialog(win32::FileDialogSession* session) override {
        title = session->GetTitle();
        for (int32_t i = 1; i <= session->CountFilters(); ++i) filters.push_back(session->GetFilterDescription(i));
        if (answer.empty()) return;
        session->ChooseFilter(session->CountFilters());
        session->TypeFileName(answer);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// The framework's globals the file dialogs run on, as its start-up makes
// them; the system environment only for one test.
class FrameworkForDialogs {
public:
    FrameworkForDialogs() {
        FoundationGlobals& globals = GetFoundationGlobals();
        if (!globals.objectHeap) globals.objectHeap = new ObjectHeap;
        if (!globals.handleManager) globals.handleManager = new ToolboxHandleManager;
        made_ = !GetSystemEnvironment();
        InitSystemEnvironment();
    }
    ~FrameworkForDialogs() {
        if (made_) DisposeSystemEnvironment();
    }

private:
    bool made_ = false;
};

TEST_F(DocumentDialogs, TheOpenDialogOffersTheCodesTypesAndAnswersTheChosenOne) {
    FrameworkForDialogs framework;
    AddExtensionForFileType(MakeFourCharCode("BAS5"), "QZB", "Database structure");
    folder_.Write("chosen.QZB", "");
    FileChooser user;
    user.answer = folder_ / "chosen.QZB";
    uint8_t name[256] = {0};
    DocumentReply reply{};
    int16_t index = OpenDocumentDialog(name, MakeFourCharCode("!!!!"), 0, &reply, nullptr);
    ASSERT_EQ(user.filters.size(), 2u);
    EXPECT_NE(user.filters[0].find("Database structure"), std::string::npos) << user.filters[0];
    EXPECT_EQ(index, 2) << "the index of the type chosen";
    EXPECT_TRUE(reply.good);
    EXPECT_EQ(Text(name), folder_ / "chosen.QZB");
    // Cancelled: the name is emptied and nothing is good.
    user.answer.clear();
    name[0] = 0;
    EXPECT_EQ(OpenDocumentDialog(name, MakeFourCharCode("////"), 0, &reply, nullptr), 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_FALSE(reply.good);
}


// Answers each file dialog by the next step of its script: a path to
// choose, "New" for the New button, or "" to cancel (also once the script
// is done); records each dialog shown ("open", "save", or an engine
// dialog's name).
class ScriptedUser final : public win32::DialogResponder {
public:
    ScriptedUser() { win32::SetDialogResponder(this); }
    ~ScriptedUser() override { win32::SetDialogResponder(nullptr); }
    void Start(std::vector<std::string> script) {
        steps = std::move(script);
        next = 0;
        seen.clear();
    }
    void RunFileDialog(win32::FileDialogSession* session) override {
        seen.push_back(session->IsSaveDialog() ? "save" : "open");
        const std::string step = next < steps.size() ? steps[next] : "";
        ++next;
        if (step == "New") session->PressControl(kFileDialogExtraButtonId);
        else if (step.empty()) session->PressControl(2);
        else {
            session->TypeFileName(step);
            session->PressControl(1);
        }
    }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        seen.push_back(dialog->name);
        return "bOK";
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::vector<std::string> steps, seen;
    size_t next = 0;
};

// The data file's and the log file's dialogs answer New for their New button
// alone. A chosen file the engine cannot name (a character outside its
// names' set, a path over 254 bytes) is told in an alert and the dialog is
// shown again: it never becomes a new data file.
TEST_F(DocumentDialogs, NewIsTheNewButtonAloneAndAnUnnamableFileIsAskedAgain) {
    FrameworkForDialogs framework;
    const int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engine, 0);
    TbxSetResFileFlipProc(engine, FlipEngineFileResource);
    // The New button is the template's, found through the program's own
    // instance as the engine's start-up names it.
    win32::SetProgramResourceFile(QZ_ENGINE_RESOURCE_FILE);
    folder_.Write("\xCE\xA9mega.QZD", "");
    folder_.Write("Good.QZD", "");
    std::string deep = folder_.path();
    for (char c : {'a', 'b', 'c'}) {
        deep += "/" + std::string(90, c);
        std::filesystem::create_directory(deep);
    }
    deep += "/Deep.QZD";
    { std::ofstream(deep) << ""; }
    ASSERT_GT(deep.size(), 254u);
    const std::string omega = folder_ / "\xCE\xA9mega.QZD", good = folder_ / "Good.QZD";
    using Seen = std::vector<std::string>;
    const Seen again = {"open", "attention", "open"};
    struct Case {
        const char* what;
        std::vector<std::string> script;
        int16_t answer; // 3 New, 2 a file, 1 cancelled
        Seen seen;
    } cases[] = {
        {"New", {"New"}, 3, {"open"}},
        {"cancelled", {""}, 1, {"open"}},
        {"a name outside the set, then cancelled", {omega, ""}, 1, again},
        {"a path too long, then cancelled", {deep, ""}, 1, again},
        {"a path too long, then New", {deep, "New"}, 3, again},
        {"a name outside the set, then a good file", {omega, good}, 2, again},
    };
    ScriptedUser user;
    for (const Case& c : cases) {
        user.Start(c.script);
        LastAlertMessage()[0] = 0;
        FSSpec chosen{};
        EXPECT_EQ(AskForDataFile(&chosen), c.answer) << c.what;
        EXPECT_EQ(user.seen, c.seen) << c.what;
        if (c.answer == 2) {
            EXPECT_EQ(TbxFSpPath(&chosen), std::filesystem::canonical(good).string()) << c.what;
        }
        if (c.seen.size() > 1) {
            EXPECT_EQ(Text(LastAlertMessage()).rfind("This file cannot be used", 0), 0u) << Text(LastAlertMessage());
        }
    }
    // The log file's dialog: a file it cannot name is asked again, New
    // goes on to the new log's save dialog.
    uint8_t createNew = 9;
    user.Start({omega, ""});
    EXPECT_FALSE(ChooseLogFile(&createNew));
    EXPECT_EQ(user.seen, again);
    EXPECT_EQ(createNew, 9);
    user.Start({"New", ""});
    EXPECT_FALSE(ChooseLogFile(&createNew));
    EXPECT_EQ(user.seen, (Seen{"open", "save"}));
    win32::SetProgramResourceFile(nullptr);
    TbxCloseResFile(engine);
}

} // namespace

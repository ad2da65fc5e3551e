// Choosing a handler for a document: by its type, by probing, by its
// extension; opening the attached document again.
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Startup.h"

#include <cstring>

namespace {

// Each test builds settings, attaches bytes or a file, lets the engine pick a reader, then checks
// the format, platform, delimiters and columns left in those settings. Control runs from
// attaching, through creating the handler, to reading the header and then the records; columns
// need sources before records are read. Engine calls that change settings mostly go through Run,
// whose lambdas hand results back in captured locals. Later tests drive the file dialogs through a
// scripted responder and move values between columns and language variables. The extension table
// and the dialog responder are shared state, so the tests that install them also remove them.
class Handlers : public ImportExportTest {
protected:
    // Attaches the bytes and chooses a handler for the type; the result.
    bool Choose(ImportExportSettings* s, const std::string& bytes, uint32_t type) {
        // The document must be attached first: the size returned here is what the handler's
        // creation takes as the document's length.
        int32_t size = AttachDocument(s, bytes);
        bool chosen = false;
        Run([&] { chosen = CreateFormatHandler(s, size, type); });
        return chosen;
    }
    // The last line gets its end too, so 150 lines of the 14-character sample with CR LF make 150
    // * 16 = 2400 bytes.
    static std::string Lines(int n, const std::string& line, const std::string& end = "\r\n") {
        std::string text;
        for (int i = 0; i < n; ++i) text += line + end;
        return text;
    }
};

TEST_F(Handlers, EqualLinesMakeFixedWidthTextOnlyFromTheHundredAndSecond) {
    // Delimiters fill four bytes padded with zeros, and memcmp compares all four, so a longer
    // field end starting with a tab would fail.
    const uint8_t tab[4] = {9, 0, 0, 0};
    ImportExportSettings* many = NewSettings();
    ASSERT_TRUE(Choose(many, Lines(150, "Alpha 12  Beta"), kTextDocumentType));
    EXPECT_EQ(many->format, kFixedWidthFormat);
    EXPECT_EQ(many->fieldEnd[0], 0) << "fixed width has no field end";

    // The line is the same as above and only the count drops, from 150 to 50, so the changed
    // format can come from nothing but the number of lines.
    ImportExportSettings* few = NewSettings();
    ASSERT_TRUE(Choose(few, Lines(50, "Alpha 12  Beta"), kTextDocumentType));
    EXPECT_EQ(few->format, kDelimitedFormat);
    EXPECT_EQ(0, std::memcmp(few->fieldEnd, tab, 4)) << "the field end is given back";

    ImportExportSettings* tabs = NewSettings();
    ASSERT_TRUE(Choose(tabs, Lines(150, "Alpha\t12\tBeta"), kTextDocumentType));
    EXPECT_EQ(tabs->format, kDelimitedFormat) << "control characters are not fixed width";

    // Same bytes as the first case; only the text-only argument differs, and it alone keeps 150
    // equal lines from becoming fixed width.
    ImportExportSettings* textOnly = NewSettings(1);
    ASSERT_TRUE(Choose(textOnly, Lines(150, "Alpha 12  Beta"), kTextDocumentType));
    EXPECT_EQ(textOnly->format, kDelimitedFormat);
}

TEST_F(Handlers, UnknownTypesAreProbedInOrderAndFallToText) {
    struct Case {
        std::string bytes;
        uint8_t format;
    } cases[] = {
        {"ID;PWXL\r\nC;Y1;X1;K1\r\nE\r\n", kSylkFormat},
        {"TABLE\r\n0,1\r\n\"x\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n",
         kDifFormat},
        {std::string("QZIE\xF0\x01\x06\x74\x00\x01\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00", 20), kNativeFormat},
        {std::string("\x03\x18\x01\x01\0\0\0\0\x21\0\x01\0", 12) + std::string(20, '\0') + "\r\x1A", kDbfFormat},
        {std::string("\x83\x18\x01\x01\0\0\0\0\x21\0\x01\0", 12) + std::string(20, '\0') + "\r\x1A", kDelimitedFormat},
        {"one\ttwo\r\nthree\tfour\r\n", kDelimitedFormat},
    };
    // The binary cases pass explicit lengths because their zero bytes would otherwise end the
    // string early. The smallest DBF is a 32-byte header, a CR and an end mark; its header length
    // field, 0x21, is 33 and counts the CR.
    for (const Case& c : cases) {
        ImportExportSettings* s = NewSettings();
        ASSERT_TRUE(Choose(s, c.bytes, 0x3F3F3F3F));
        EXPECT_EQ(s->format, c.format) << c.bytes.substr(0, 8);
    }
    // By its own type, a document the format refuses gets no handler.
    ImportExportSettings* s = NewSettings();
    // The loop accepted these same bytes as delimited text under the unknown type. Asking for DBF
    // outright allows no such fallback, so the choice fails.
    EXPECT_FALSE(Choose(s, cases[4].bytes, kDbfDocumentType)) << "version 0x83 is not DBF";
    EXPECT_EQ(s->handler, nullptr);
}

TEST_F(Handlers, LineEndsChooseThePlatformAndTheRecordEnd) {
    const uint8_t crlf[4] = {13, 10, 0, 0}, lf[4] = {10, 0, 0, 0}, cr[4] = {13, 0, 0, 0};
    ImportExportSettings* windows = NewSettings(1);
    // Starting from platform 1 makes the 2 expected below proof that the document's line ends
    // changed it.
    windows->platform = 1;
    Run([&] { windows->ResetDelimiters(); });
    ASSERT_TRUE(Choose(windows, "a\tb\r\nc\td\r\n", kTextDocumentType));
    EXPECT_EQ(windows->platform, 2);
    EXPECT_EQ(0, std::memcmp(windows->recordEnd, crlf, 4));

    ImportExportSettings* mac = NewSettings(1);
    ASSERT_TRUE(Choose(mac, "a\tb\rc\td\r", kTextDocumentType));
    EXPECT_EQ(mac->platform, 1);
    EXPECT_EQ(0, std::memcmp(mac->recordEnd, cr, 4));

    ImportExportSettings* linux = NewSettings(1);
    linux->platform = 1;
    ASSERT_TRUE(Choose(linux, "a\tb\nc\td\n", kTextDocumentType));
    EXPECT_EQ(linux->platform, 2);
    // CR LF and LF both give platform 2, so only the record end tells the two kinds of document
    // apart.
    EXPECT_EQ(0, std::memcmp(linux->recordEnd, lf, 4)) << "line feeds alone end the records";
    // The header creates the columns, which then need sources before ReadAll. Both lines count as
    // records, and column 1 of record 1, counted from zero, is "d".
    Run([&] { linux->handler->ReadHeader(); });
    EXPECT_EQ(CountColumns(linux->importColumns), 2);
    GiveImportColumnsSources(linux);
    EXPECT_EQ(ReadAll(linux), 2);
    EXPECT_EQ(ImportedText(linux, 1, 1), "d");
}

TEST_F(Handlers, OpeningTheAttachedDocumentAgainKeepsItsStream) {
    ImportExportSettings* s = NewSettings(1);
    folder->Write("again", "a\tb\r\n1\t2\r\n");
    std::string path = *folder / "again";
    bool opened = false;
    Run([&] { opened = OpenImportDocument(s, new DiskFile(path.c_str(), kTextDocumentType, 0)); });
    ASSERT_TRUE(opened);
    Stream* stream = s->documentStream;
    EXPECT_EQ(CountColumns(s->importColumns), 2);
    Run([&] {
        // With the old columns gone, the two counted below can only come from a second reading of
        // the header.
        s->ReleaseImportColumns();
        opened = OpenImportDocument(s, new DiskFile(path.c_str(), kTextDocumentType, 0));
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(s->documentStream, stream);
    ASSERT_NE(s->handler, nullptr);
    EXPECT_EQ(CountColumns(s->importColumns), 2) << "the header was read again";

    // A document that cannot be opened is refused and freed.
    Run([&] { opened = OpenImportDocument(s, new DiskFile((*folder / "missing").c_str(), kTextDocumentType, 0)); });
    EXPECT_FALSE(opened);
    // A failed opening leaves the document attached before it in place.
    EXPECT_EQ(s->documentStream, stream);
}

TEST_F(Handlers, ExtensionsOfOtherProgramsGiveTheirDocumentTypes) {
    Run([] { LoadExtensionTable(); });
    struct Case {
        // The upper-case extension checks that the lookup ignores case, and the last entry that an
        // unlisted extension yields the unknown type.
        const char* name;
        uint32_t type;
    } cases[] = {{"theirs.dif", kDifDocumentType}, {"theirs.SLK", kSylkDocumentType},
                 {"theirs.dbf", kDbfDocumentType}, {"theirs.csv", kCsvDocumentType},
                 {"theirs.qzi", kNativeDocumentType}, {"theirs.xyz", 0x3F3F3F3F}};
    for (const Case& c : cases) {
        // Every file gets the same DIF text, so the types can only follow the names: "theirs.dbf"
        // reports DBF although it holds none.
        folder->Write(c.name, "TABLE\r\n0,1\r\n\"\"\r\n");
        FSSpec location;
        std::string path = *folder / c.name;
        ASSERT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
        FInfo info{};
        ASSERT_EQ(TbxFSpGetFInfo(&location, &info), noErr);
        EXPECT_EQ(info.fdType, c.type) << c.name;
    }
    // A ".dif" of another program goes to the DIF reader by its type.
    ImportExportSettings* s = NewSettings();
    std::string dif = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
                      "-1,0\r\nBOT\r\n1,0\r\n\"x\"\r\n-1,0\r\nEOD\r\n";
    folder->Write("other.dif", dif);
    bool opened = false;
    std::string path = *folder / "other.dif";
    Run([&] { opened = OpenImportDocument(s, new DiskFile(path.c_str(), 0x3F3F3F3F, 0)); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(s->format, kDifFormat);
    // The table and the type map outlive this test's settings and would go on giving types to
    // files in later tests.
    Run([] {
        DisposeExtensionTable();
        TbxSetFileTypeMap(0);
    });
}

} // namespace

#include "engine/services/Alerts.h"
#include "engine/core/Variables.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/DialogResponder.h"

namespace {

// Plays the user at a file dialog: notes what the dialog shows, then types the name and presses
// control 1. With an empty name it returns without pressing anything, which the caller sees as a
// cancelled dialog.
class Answers final : public win32::DialogResponder {
public:
    std::string title, pattern, name;
    bool save = false;
    void RunFileDialog(win32::FileDialogSession* session) override {
        title = session->GetTitle();
        save = session->IsSaveDialog();
        pattern = session->CountFilters() > 0 ? session->GetFilterPattern(1) : "";
        // The title and kind are noted before this return, so even a cancelled dialog leaves them
        // to be checked.
        if (name.empty()) return;
        session->TypeFileName(name);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

TEST_F(Handlers, TheDocumentDialogsChooseAndAttachDocuments) {
    Answers answers;
    // The responder is a local object, so it must be unregistered before the test returns.
    win32::SetDialogResponder(&answers);
    // The save dialog of a fixed-width export offers text documents.
    ImportExportSettings* s = NewSettings();
    s->format = kFixedWidthFormat;
    answers.name = *folder / "chosen";
    bool chosen = false;
    Run([&] { chosen = ChooseExportFile(s); });
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(answers.save);
    EXPECT_EQ(answers.title, "Export TEXT");
    ASSERT_NE(s->document, nullptr);
    // A Pascal string has a length byte before its text, hence 256 bytes for up to 255 characters.
    uint8_t name[256];
    s->documentName.GetPascal(name, 255, kMacKind);
    // Only the first six characters are compared, which leaves room for an extension after
    // "chosen".
    EXPECT_EQ(FromP(name).substr(0, 6), "chosen") << "the document's name is refreshed";
    s->format = 9;
    // The variable is still true from the first dialog, so false here must come from this call.
    Run([&] { chosen = ChooseExportFile(s); });
    EXPECT_FALSE(chosen) << "no dialog for a format above 5";

    // The open dialog "Import data" hands the document to the reader.
    folder->Write("picked", "a\tb\r\n1\t2\r\n");
    answers.name = *folder / "picked";
    ImportExportSettings* in = NewSettings(1);
    Run([&] { chosen = ImportDataFromFile(in); });
    EXPECT_TRUE(chosen);
    EXPECT_FALSE(answers.save);
    EXPECT_EQ(answers.title, "Import data");
    EXPECT_EQ(CountColumns(in->importColumns), 2);
    // An empty name makes the responder leave the dialog unanswered, so the import reports false.
    answers.name.clear();
    ImportExportSettings* cancelled = NewSettings(1);
    Run([&] { chosen = ImportDataFromFile(cancelled); });
    EXPECT_FALSE(chosen);
    win32::SetDialogResponder(nullptr);
    win32::ResetCommonDialogs();

    // A command's export document by its path; an empty path is refused.
    ImportExportSettings* command = NewSettings(1);
    Run([&] {
        UnicodeString255 path;
        EXPECT_FALSE(AttachExportDocument(command, &path));
        path.SetFromAnsiText((*folder / "out").c_str());
        EXPECT_TRUE(AttachExportDocument(command, &path));
        EXPECT_TRUE(AttachBareHandler(command));
    });
    EXPECT_NE(command->document, nullptr);
    // A bare handler serves an export, so it must not pass for one that reads.
    EXPECT_FALSE(command->HandlerReads());
}

TEST_F(Handlers, VariableColumnsCaptureAndImportColumnsStoreVariables) {
    ImportExportSettings* s = NewSettings();
    Run([&] {
        TypedValue value{};
        value.type = kRealValue;
        double x = 2.5;
        // The payload is raw bytes, so the real goes in and comes out by memcpy rather than
        // through a cast pointer.
        std::memcpy(value.payload, &x, 8);
        StoreVariable(P("vPrice").data(), &value);
        auto* source = new ColumnSource;
        source->Set(0, 0, P("vPrice").data());
        VariableColumn column(source, nullptr);
        column.valueType = kFieldReal;
        // The variable must be stored before this line, as capturing takes its value at that
        // moment. The element number, 3, is the one read back below.
        column.Capture(nullptr, 3);
        TypedValue element;
        column.ElementAsValue(3, &element);
        EXPECT_EQ(element.type, kRealValue);
        double captured;
        std::memcpy(&captured, element.payload, 8);
        EXPECT_EQ(captured, 2.5);
        DisposeValue(&element);

        // An import column's element into the variable its source names.
        ExportColumn* imported = s->AppendImportColumn(0, nullptr, 0, nullptr);
        ColumnSource target;
        target.Set(0, 0, P("vName").data());
        // The source has to name the variable before the element is stored there; the text goes
        // into element 0 in between.
        imported->SetSource(&target, false);
        imported->StoreText(P("Ann").data(), 0, false);
        imported->StoreElementInVariable(0);
        TypedValue name;
        FetchVariable(P("vName").data(), &name);
        EXPECT_EQ(name.type, kTextValue);
        uint8_t preview[257];
        // The preview comes from the column's element, not the variable, and shows that storing
        // the value left the element's text intact.
        imported->PreviewValueText(preview, 0, true);
        EXPECT_EQ(FromP(preview), "Ann");
    });
}

} // namespace

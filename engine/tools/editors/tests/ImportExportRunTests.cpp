// The import and export runs and commands over "Customers" (long id, alpha
// name, real amount) in a real data file, with documents in a folder of the
// test's own.
#include "engine/services/Alerts.h"
#include "engine/services/Progress.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/WriteBack.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/commands/tests/RecordCommandFixture.h"
#include "engine/tools/editors/ImportExportFormats.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/ValueText.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Pascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command with a time limit; its exit status.
int Shell(const std::string& command) { return std::system(("timeout 120 " + command + " >/dev/null 2>&1").c_str()); }

class ImportExportRunTest : public RecordCommandTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Customers", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"amount", kFieldReal, 0, 0}}}};
    }
    void SetUp() override {
        RecordCommandTest::SetUp();
        folder = std::make_unique<TempFolder>();
        ASSERT_EQ(TbxPathToFSSpec((*folder / "base.QZB").c_str(), &structure), fnfErr);
        savedStructure = StructureFileLocation;
        StructureFileLocation = &structure;
    }
    void TearDown() override {
        StructureFileLocation = savedStructure;
        folder.reset();
        RecordCommandTest::TearDown();
    }
    int32_t Customer(int32_t id, const std::string& name, double amount) { return NewOrder(id, name, amount); }
    // Settings of the table with a column per field and plain delimiters.
    static ImportExportSettings* NewRunSettings() {
        auto* settings = new ImportExportSettings(1);
        settings->table = 1;
        std::memset(settings->fieldEnd, 0, 4);
        std::memset(settings->recordEnd, 0, 4);
        std::memset(settings->fileEnd, 0, 4);
        settings->fieldEnd[0] = '\t';
        settings->recordEnd[0] = '\n';
        settings->platform = 1;
        return settings;
    }
    // Exports through the run into the file; the document's bytes.
    std::string ExportRun(ImportExportSettings* settings, uint8_t format, const std::string& name, bool* ran) {
        std::string path = *folder / name;
        char written[600] = {0};
        InProcess([&] {
            AttachBareHandler(settings);
            settings->BuildExportColumnsFromFields();
            UnicodeHandleString text;
            text.SetFromText(path.c_str(), kMacKind);
            AttachExportDocument(settings, &text);
            settings->format = format;
            ImportExportFormat* handler = NewFormatHandler(settings, format, 0);
            AttachFormatHandler(settings, handler);
            *ran = RunExportLoop(handler);
            // The document's name takes the extension of its type.
            UnicodeHandleString full;
            if (settings->document) settings->document->GetFullPath(&full);
            full.GetCString(written, sizeof written, kMacKind);
        });
        std::ifstream in(written, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Imports the bytes through the run, the columns bound to the fields
    // (or, with a variable, the last one to a variable).
    // stop: the stop button was pressed before the first record.
    void ImportRun(ImportExportSettings* settings, const std::string& bytes, bool lastToVariable = false,
                   bool stop = false) {
        folder->Write("import.txt", bytes);
        std::string path = *folder / "import.txt";
        InProcess([&] {
            ASSERT_TRUE(OpenImportDocument(settings, new DiskFile(path.c_str(), 0x3F3F3F3F, 0), kTextDocumentType));
            settings->table = 1;
            settings->FillImportSourcesFromFields();
            if (lastToVariable) {
                ExportColumn* last = settings->importColumns;
                while (last->next) last = last->next;
                ColumnSource variable;
                variable.Set(0, 0, reinterpret_cast<const uint8_t*>("\x05vLast"));
                last->SetSource(&variable, false);
            }
            InterruptedFlag = stop;
            RunImportLoop(settings->handler);
            InterruptedFlag = 0;
        });
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        InProcess([&] {
            TableContext* context = GetTableContext(1);
            for (int32_t p = 0; p < context->count; ++p) {
                LoadCurrentRecord(GetSelectedRecordNumber(p, 1), 1, 0, 0);
                TypedValue v{};
                GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 2, &v);
                names.push_back(Pascal(v.payload));
                UnloadCurrentRecord(1);
            }
        });
        return names;
    }
    void Free(ImportExportSettings* settings) {
        InProcess([&] {
            settings->CloseImportDocument();
            settings->CloseExportDocument();
            delete settings;
        });
    }
    std::unique_ptr<TempFolder> folder;
    FSSpec structure{};
    FSSpec* savedStructure = nullptr;
};

TEST_F(ImportExportRunTest, AnExportWritesTheSelectionAndLeavesItAsItWas) {
    int32_t a = Customer(1, "Ada", 2.5);
    Customer(2, "Bob", 3);
    int32_t c = Customer(3, "Cy", 4);
    InProcess([&] {
        ResizeSelection(1, 0);
        ResizeSelection(1, 2);
        SetSelectedRecordNumber(0, 1, c);
        SetSelectedRecordNumber(1, 1, a);
    });
    ImportExportSettings* settings = NewRunSettings();
    bool ran = false;
    EXPECT_EQ(ExportRun(settings, kDelimitedFormat, "selection.txt", &ran), "3\tCy\t4\n1\tAda\t2.5\n");
    EXPECT_TRUE(ran);
    Free(settings);
    // Every record, through arrays: the selection stays as it was.
    settings = NewRunSettings();
    settings->allRecords = 1;
    EXPECT_EQ(ExportRun(settings, kDelimitedFormat, "all.txt", &ran), "1\tAda\t2.5\n2\tBob\t3\n3\tCy\t4\n");
    std::vector<int32_t> kept = Selection();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<int32_t>{a, c})) << "the selection's records come back (as a set)";
    Free(settings);
}

TEST_F(ImportExportRunTest, AnEmptySelectionStillGetsItsHeaderAndTrailer) {
    InProcess([] { ResizeSelection(1, 0); });
    ImportExportSettings* settings = NewRunSettings();
    settings->columnTitles = 1;
    settings->fileEnd[0] = '#';
    bool ran = false;
    EXPECT_EQ(ExportRun(settings, kDelimitedFormat, "empty.txt", &ran), "id\tname\tamount\n#");
    EXPECT_TRUE(ran);
    Free(settings);
}

TEST_F(ImportExportRunTest, AnExportIntoAFolderThatDoesNotExistFails) {
    InProcess([] { SelectAllRecords(1); });
    ImportExportSettings* settings = NewRunSettings();
    bool ran = true;
    ExportRun(settings, kDelimitedFormat, "missing/folder.txt", &ran);
    EXPECT_FALSE(ran);
    Free(settings);
}

TEST_F(ImportExportRunTest, ImportsMakeRecordsThroughArraysOrRecordByRecord) {
    Customer(9, "Old", 1);
    const std::string document = "1\tAda\t2.5\n2\tBob\t3\n3\tCy\t4\n";
    for (bool variable : {false, true}) {
        ImportExportSettings* settings = NewRunSettings();
        settings->importMode = 1;
        InProcess([] { SelectAllRecords(1); });
        ImportRun(settings, document, variable);
        EXPECT_EQ(settings->arrays, variable ? 0 : 1) << "a variable column turns arrays off";
        EXPECT_EQ(Names(), (std::vector<std::string>{"Ada", "Bob", "Cy"})) << "the new records become the selection";
        int16_t ok = 0;
        InProcess([&] { ok = CurrentProcessRecord()->ok; });
        EXPECT_EQ(ok, 1);
        Free(settings);
    }
    int32_t records = 0;
    InProcess([&] { records = CountRecordsInTable(1); });
    EXPECT_EQ(records, 7);
    // An update reads every record and makes none.
    ImportExportSettings* settings = NewRunSettings();
    settings->importMode = 2;
    ImportRun(settings, document);
    EXPECT_EQ(settings->arrays, 0);
    InProcess([&] { records = CountRecordsInTable(1); });
    EXPECT_EQ(records, 7);
    Free(settings);
}

TEST_F(ImportExportRunTest, AnImportRunInBlocksOfTwoHundred) {
    std::string document;
    for (int i = 0; i < 450; ++i) document += std::to_string(i) + "\tN" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
    ImportExportSettings* settings = NewRunSettings();
    ImportRun(settings, document);
    EXPECT_EQ(settings->arrays, 1);
    std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 450u);
    EXPECT_EQ(names[199], "N199");
    EXPECT_EQ(names[200], "N200");
    EXPECT_EQ(names[449], "N449");
    Free(settings);
}

TEST_F(ImportExportRunTest, AStoppedImportKeepsAndSelectsTheRecordsSoFar) {
    ImportExportSettings* settings = NewRunSettings();
    ImportRun(settings, "1\tAda\t2.5\n2\tBob\t3\n3\tCy\t4\n", true, true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ada"}));
    Free(settings);
}

// A settings object can ask for a new table from any method: only the
// design tools may make one, on a structure that is not compiled.
TEST_F(ImportExportRunTest, ATableIsMadeOnlyForTheDesignTools) {
    ImportExportSettings* settings = NewRunSettings();
    settings->createTable = 1;
    int16_t tables = 0, after = 0;
    std::string alert, expected;
    InProcess([&] {
        tables = GetTableCount();
        gDatabase.hasCompiledCode = 1;
        ShowAlert(reinterpret_cast<const uint8_t*>("\0"));
    });
    ImportRun(settings, "1\tAda\t2.5\n");
    InProcess([&] {
        gDatabase.hasCompiledCode = 0;
        after = GetTableCount();
        alert = Pascal(LastAlertMessage());
        uint8_t item[256];
        GetIndexedString(item, kImportExportAlertList, 7);
        expected = Pascal(item);
    });
    EXPECT_EQ(after, tables);
    EXPECT_EQ(alert, expected);
    EXPECT_FALSE(alert.empty());
    int32_t records = -1;
    InProcess([&] { records = CountRecordsInTable(1); });
    EXPECT_EQ(records, 0) << "nothing is imported";
    Free(settings);
}

// While the cache flush runs, a saved record lets it go first; the first
// save after it releases the table's cached address pages it wrote.
TEST_F(ImportExportRunTest, AnImportWaitsForTheFlushThenReleasesTheAddressPages) {
    ImportExportSettings* settings = NewRunSettings();
    ImportRun(settings, "1\tAda\t2.5\n");
    InProcess([&] {
        ImportExportFormat* handler = settings->handler;
        ASSERT_NE(GetTableDescriptor(1)->loadedPages, Handle(0));
        gFlush.flushing = 1;
        LoadCurrentRecord(-3, 1, 0, 0);
        SaveImportedRecord(handler);
        EXPECT_EQ(handler->waitedForFlush, 1);
        gFlush.flushing = 0;
        // What the flush does to the pages it wrote.
        Handle pages = GetTableDescriptor(1)->loadedPages;
        for (int32_t p = 0; p < TbxGetHandleSize(pages) / 4; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(pages) + 4 * p, 4);
            if (page) std::memset(TbxDeref(page), 0, 4);
        }
        // The first save after the flush releases the written pages; the
        // save's own page is written again first and stays.
        handler->waitedForFlush = 1;
        LoadCurrentRecord(-3, 1, 0, 0);
        SaveImportedRecord(handler);
        EXPECT_EQ(handler->waitedForFlush, 0);
        EXPECT_NE(GetTableDescriptor(1)->loadedPages, Handle(0));
        pages = GetTableDescriptor(1)->loadedPages;
        for (int32_t p = 0; p < TbxGetHandleSize(pages) / 4; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(pages) + 4 * p, 4);
            if (page) std::memset(TbxDeref(page), 0, 4);
        }
        int32_t freed = 0;
        ReleaseTableAddressPages(1, &freed, 0x7FFFFFFF);
        EXPECT_GT(freed, 0);
        EXPECT_EQ(GetTableDescriptor(1)->loadedPages, Handle(0));
    });
    Free(settings);
}

// A spreadsheet reads what the export run writes, cell by cell; a
// tab-separated document it writes comes in field by field.
TEST_F(ImportExportRunTest, ASpreadsheetReadsOurExportAndWritesWhatWeImport) {
    if (!HaveTool("ssconvert")) GTEST_SKIP() << "ssconvert is not installed (scripts/setup.sh --readers installs it)";
    Customer(1, "Ada", 2.5);
    Customer(2, "Bob", -3);
    InProcess([] { SelectAllRecords(1); });
    ImportExportSettings* settings = NewRunSettings();
    bool ran = false;
    ExportRun(settings, kDelimitedFormat, "sheet.txt", &ran);
    Free(settings);
    ASSERT_TRUE(ran);
    std::string csv = *folder / "sheet.csv";
    ASSERT_EQ(Shell("ssconvert -I Gnumeric_stf:stf_csvtab '" + std::string(*folder / "sheet.txt") + "' '" + csv + "'"), 0);
    std::ifstream in(csv);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1,Ada,2.5\n2,Bob,-3\n");

    // ssconvert writes a tab-separated document from a spreadsheet's CSV.
    folder->Write("made.csv", "7,Cy,4.25\n8,Dee,10\n");
    std::string tsv = *folder / "made.txt";
    ASSERT_EQ(Shell("ssconvert -O 'separator=\"\t\" format=raw' '" + std::string(*folder / "made.csv") + "' '" + tsv +
                    "' -T Gnumeric_stf:stf_assistant"),
              0);
    std::ifstream made(tsv, std::ios::binary);
    std::stringstream bytes;
    bytes << made.rdbuf();
    settings = NewRunSettings();
    settings->importMode = 1;
    ImportRun(settings, bytes.str());
    Free(settings);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Cy", "Dee"}));
    std::vector<double> amounts;
    std::vector<int32_t> ids;
    InProcess([&] {
        for (int32_t p = 0; p < GetTableContext(1)->count; ++p) {
            LoadCurrentRecord(GetSelectedRecordNumber(p, 1), 1, 0, 0);
            TypedValue v{};
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 1, &v);
            int32_t id;
            std::memcpy(&id, v.payload, 4);
            ids.push_back(id);
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 3, &v);
            double amount;
            std::memcpy(&amount, v.payload, 8);
            amounts.push_back(amount);
            UnloadCurrentRecord(1);
        }
    });
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(amounts, (std::vector<double>{4.25, 10}));
}

TEST_F(ImportExportRunTest, TheCommandsRunWithoutADialog) {
    Customer(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    // A bare name lands in the structure's folder; "DOCUMENT" gets its name.
    InProcess([] { ExportCommand(reinterpret_cast<const uint8_t*>("\x07out.txt"), 1, kDelimitedFormat); });
    EXPECT_EQ(Ok(), 1);
    EXPECT_TRUE(std::filesystem::exists(*folder / "out.txt"));
    TypedValue document = Variable("DOCUMENT");
    std::string name;
    InProcess([&] {
        uint8_t text[256];
        CopyValueToPString(&document, text);
        name = Pascal(text);
    });
    EXPECT_EQ(name, "out.txt");
    // An empty selection: the no-records alert, no document, OK 0.
    InProcess([] {
        ResizeSelection(1, 0);
        ShowAlert(reinterpret_cast<const uint8_t*>("\0"));
        ExportCommand(reinterpret_cast<const uint8_t*>("\x08none.dif"), 1, kDifFormat);
    });
    EXPECT_EQ(Ok(), 0);
    EXPECT_FALSE(std::filesystem::exists(*folder / "none.dif"));
    std::string alert, expected;
    InProcess([&] {
        alert = Pascal(LastAlertMessage());
        uint8_t item[256];
        GetIndexedString(item, kImportExportAlertList, 1);
        expected = Pascal(item);
    });
    EXPECT_EQ(alert, expected);
    EXPECT_FALSE(alert.empty());
    // A missing document: OK 0 and no dialog.
    InProcess([] { ImportCommand(reinterpret_cast<const uint8_t*>("\x0Bmissing.txt"), 1, kDelimitedFormat); });
    EXPECT_EQ(Ok(), 0);
    // A delimited text read as DIF is refused with alert 6.
    folder->Write("text.txt", "1\tAda\t2.5\n");
    InProcess([&] {
        ShowAlert(reinterpret_cast<const uint8_t*>("\0"));
        ImportCommand(reinterpret_cast<const uint8_t*>("\x08text.txt"), 1, kDifFormat);
        uint8_t item[256];
        GetIndexedString(item, kImportExportAlertList, 3);
        expected = Pascal(item);
        alert = Pascal(LastAlertMessage());
    });
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(alert, expected);
    // An import sets OK 1 once it ran, whatever it read (the table has no
    // input form here, so nothing is assigned).
    InProcess([] { ImportCommand(reinterpret_cast<const uint8_t*>("\x07out.txt"), 1, kDelimitedFormat); });
    EXPECT_EQ(Ok(), 1);
}

// A value longer than its field's declared length is cut to that length
// and stays in its own column: the rest of its line keeps their columns,
// however long the value (one of ten megabytes runs past what the reader
// keeps of a value), whether the records are made through arrays or, with a
// text field among the columns, one by one.
class OverlongImportTest : public ImportExportRunTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Customers",
                 {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"amount", kFieldReal, 0, 0},
                  {"note", kFieldText, 0, 0}}}};
    }
    std::vector<std::string> FieldTexts(int16_t field) {
        std::vector<std::string> texts;
        InProcess([&] {
            TableContext* context = GetTableContext(1);
            for (int32_t p = 0; p < context->count; ++p) {
                LoadCurrentRecord(GetSelectedRecordNumber(p, 1), 1, 0, 0);
                TypedValue v{};
                GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, field, &v);
                // Alpha and text as they are, numbers as display texts.
                uint8_t text[256];
                CopyValueToPString(&v, text);
                if (field == 1 || field == 3)
                    TypedValueToText(reinterpret_cast<const uint8_t*>(&v), -1, text, sizeof text, 0);
                texts.push_back(Pascal(text));
                UnloadCurrentRecord(1);
            }
        });
        return texts;
    }
};

TEST_F(OverlongImportTest, AValueIsCutToItsFieldAndTheLineKeepsItsColumns) {
    InProcess([] {
        const int16_t length = 40;
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 2) + kFieldCreationValue, &length, 2);
    });
    const std::string huge(10 << 20, 'h');
    for (bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "one by one" : "through arrays");
        const std::string note1 = withText ? "\tfirst" : "", note2 = withText ? "\tsecond" : "";
        const std::string document =
            "1\t" + huge + "\t2.5" + note1 + "\n2\t" + std::string(100, 'b') + "\t3" + note2 + "\n";
        InProcess([] { SelectAllRecords(1); });
        ImportExportSettings* settings = NewRunSettings();
        ImportRun(settings, document);
        EXPECT_EQ(settings->arrays, withText ? 0 : 1);
        EXPECT_EQ(FieldTexts(1), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(FieldTexts(2), (std::vector<std::string>{std::string(40, 'h'), std::string(40, 'b')}));
        EXPECT_EQ(FieldTexts(3), (std::vector<std::string>{"2.5", "3"}));
        if (withText) {
            EXPECT_EQ(FieldTexts(4), (std::vector<std::string>{"first", "second"}));
        }
        Free(settings);
    }
}

} // namespace

// The import and export commands through method text: each fixed-format
// command writes or reads its format for the named or the default table, a
// bare document name lands in the structure's folder, and the editor
// commands run the import and export editors on the document and the BLOB.
#include "engine/commands/tests/RecordCommandFixture.h"

#include "engine/services/Alerts.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ImportExportCommands : public RecordCommandTest {
protected:
    void SetUp() override {
        RecordCommandTest::SetUp();
        ASSERT_EQ(TbxPathToFSSpec((folder / "Base.QZB").c_str(), &structure), fnfErr);
        savedStructure = StructureFileLocation;
        StructureFileLocation = &structure;
    }
    void TearDown() override {
        StructureFileLocation = savedStructure;
        RecordCommandTest::TearDown();
    }
    std::string Blob(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
    }
    // The id, name and amount of each selected order, in selection order.
    struct Order {
        int32_t id;
        std::string name;
        double amount;
    };
    std::vector<Order> SelectedOrders() {
        std::vector<Order> orders;
        InProcess([&] {
            TableContext* context = GetTableContext(1);
            for (int32_t p = 0; context && p < context->count; ++p) {
                GotoRecordInTable(GetSelectedRecordNumber(p, 1), 1, 0);
                Handle buffer = GetTableContext(1)->recordBuffer;
                TypedValue id{}, name{}, amount{};
                GetFieldValue(GetTableDefinition(1), buffer, 1, &id);
                GetFieldValue(GetTableDefinition(1), buffer, 2, &name);
                GetFieldValue(GetTableDefinition(1), buffer, 3, &amount);
                int32_t n = 0;
                std::memcpy(&n, id.payload, 4);
                orders.push_back({n, std::string(reinterpret_cast<const char*>(name.payload + 1), name.payload[0]),
                                  interp::RealOf(&amount)});
            }
        });
        return orders;
    }
    TempFolder folder;
    FSSpec structure{};
    FSSpec* savedStructure = nullptr;
};

TEST_F(ImportExportCommands, EachCommandWritesOrReadsItsFormat) {
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    InProcess([] { SelectAllRecords(1); });
    // Each export's document begins as its format does.
    const struct {
        const char* line;
        const char* document;
        const char* start;
    } exports[] = {
        {"ExportSelectionAsText([Orders];\"out.txt\")", "out.txt", ""},
        {"ExportSelectionAsDif([Orders];\"out.dif\")", "out.dif", "TABLE"},
        {"ExportSelectionAsSylk(\"out.slk\")", "out.slk", "ID;"},
    };
    for (const auto& c : exports) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(Ok(), 1) << c.line;
        ASSERT_TRUE(std::filesystem::exists(folder / c.document)) << c.line;
        EXPECT_EQ(folder.Read(c.document).rfind(c.start, 0), 0u) << c.line << ": " << folder.Read(c.document);
    }
    // The imports read the documents the exports wrote; a document of
    // another format is refused.
    const struct {
        const char* line;
        int16_t ok;
    } imports[] = {
        {"ImportTextDocument([Orders];\"out.txt\")", 1},
        {"ImportDifDocument(\"out.dif\")", 1},
        {"ImportSylkDocument([Orders];\"out.slk\")", 1},
        {"ImportDifDocument([Orders];\"out.txt\")", 0},
        {"ImportSylkDocument([Orders];\"missing.slk\")", 0},
    };
    for (const auto& c : imports) {
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(Ok(), c.ok) << c.line;
    }
}

TEST_F(ImportExportCommands, WithoutATableTheDefaultTableIsUsedAndNoneIsError5) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    RunText("ExportSelectionAsText(\"default.txt\")");
    EXPECT_TRUE(std::filesystem::exists(folder / "default.txt"));
    const ExecutionFrame saved = frame;
    frame.table = 0;
    frame.tableDefinition = 0;
    RunText("ExportSelectionAsText(\"none.txt\")");
    frame = saved;
    EXPECT_EQ(lastError, 5);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.txt"));
}

TEST_F(ImportExportCommands, TheEditorCommandsRunTheEditorsOnTheDocumentAndTheBlob) {
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    InProcess([] { SelectAllRecords(1); });
    SetVariable("vB", testvalues::Blob(""));
    // The editors work on the default table.
    RunText("SetDefaultTable([Orders])");
    const std::string document = (folder / "editor.txt");
    // With a BLOB and no "*" the editor runs without its dialog; an empty
    // BLOB holds no settings, so the defaults apply (a column per field):
    // the export writes the selection's two records and leaves the BLOB as
    // it was.
    RunText("RunExportWithSettings(\"" + document + "\";vB)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
    const std::string exported = folder.Read("editor.txt");
    EXPECT_NE(exported.find("Ada"), std::string::npos) << exported;
    EXPECT_NE(exported.find("Bob"), std::string::npos) << exported;
    EXPECT_EQ(Blob("vB"), "");
    // The import reads the document's records into the table and leaves the
    // settings it used in the BLOB.
    int32_t records = 0;
    InProcess([&] { records = CountRecordsInTable(1); });
    RunText("RunImportWithSettings(\"" + document + "\";vB)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
    int32_t after = 0;
    InProcess([&] { after = CountRecordsInTable(1); });
    EXPECT_EQ(after, records + 2);
    const std::string stored = Blob("vB");
    ASSERT_GE(stored.size(), 4u);
    // A document that is not there imports nothing: OK stays 0 and the
    // BLOB keeps its settings.
    RunText("RunImportWithSettings(\"" + (folder / "missing.txt") + "\";vB)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Blob("vB"), stored);
    // A BLOB cut short holds no settings that can be read: nothing runs, OK
    // is 0, and the settings alert says why.
    ReplaceVariable("vB", testvalues::Blob(stored.substr(0, 3)));
    RunText("RunImportWithSettings(\"" + document + "\";vB)");
    EXPECT_EQ(Ok(), 0);
    InProcess([&] { after = CountRecordsInTable(1); });
    EXPECT_EQ(after, records + 2);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(LastAlertMessage() + 1), LastAlertMessage()[0]).find("settings"),
              std::string::npos);
}

// Gnumeric's ssconvert reads what the text export writes and writes what
// the text import reads: tab-separated cells in the Windows character set,
// lines ended by a carriage return (and a line feed).
TEST_F(ImportExportCommands, ASpreadsheetReadsTheTextExportAndWritesWhatTheTextImportReads) {
    if (std::system("command -v ssconvert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ssconvert is not installed (scripts/setup.sh --readers installs it)";
    auto ssconvert = [&](const std::string& options, const std::string& from, const std::string& to) {
        const std::string command = "timeout 120 ssconvert " + options + " '" + (folder / from) + "' '" +
                                    (folder / to) + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return folder.Read(to);
    };
    // The commands read and write the columns of the table's form.
    GiveTableForm(1, {1, 2, 3});
    // Their document: UTF-8 cells turned into tabs, Windows-1252 and
    // Windows line ends.
    folder.Write("sheet.csv", "7,Caf\xC3\xA9,2.25\n-3,Zo\xC3\xAB,-0.5\n12,Bob,1000\n");
    ssconvert("--export-type=Gnumeric_stf:stf_assistant -O \"separator='\t' charset=WINDOWS-1252 eol=windows "
              "quoting-mode=never\"",
              "sheet.csv", "theirs.txt");
    RunText("ImportTextDocument([Orders];\"theirs.txt\")");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Ok(), 1);
    const std::vector<Order> expected = {{7, "Caf\x8E", 2.25}, {-3, "Zo\x91", -0.5}, {12, "Bob", 1000}};
    std::vector<Order> read = SelectedOrders();
    ASSERT_EQ(read.size(), expected.size()) << "the imported records are the selection";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read[i].id, expected[i].id) << i;
        EXPECT_EQ(read[i].name, expected[i].name) << i;
        EXPECT_DOUBLE_EQ(read[i].amount, expected[i].amount) << i;
    }

    // Ours, read back by the spreadsheet cell by cell against the records.
    RunText("ExportSelectionAsText([Orders];\"ours.txt\")");
    EXPECT_EQ(Ok(), 1);
    const std::string csv =
        ssconvert("--import-encoding=WINDOWS-1252 -I Gnumeric_stf:stf_csvtab", "ours.txt", "ours.csv");
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        rows.emplace_back();
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) rows.back().push_back(cell);
    }
    const char* const names[] = {"Caf\xC3\xA9", "Zo\xC3\xAB", "Bob"};
    ASSERT_EQ(rows.size(), read.size()) << csv;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3u) << csv;
        EXPECT_EQ(std::atoi(rows[i][0].c_str()), read[i].id) << csv;
        EXPECT_EQ(rows[i][1], names[i]) << csv;
        EXPECT_DOUBLE_EQ(std::strtod(rows[i][2].c_str(), nullptr), read[i].amount) << csv;
    }
}

} // namespace

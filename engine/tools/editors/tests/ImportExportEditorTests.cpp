// The import and export editors over a real data file: the entry points
// with and without their dialogs and settings, and the dialogs driven as a
// user would through the responder, each answer an object the dialog
// reacts to by its name.
#include "engine/tools/editors/ImportExportDialogs.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/tools/editors/tests/ImportExportDialogFixture.h"
#include "engine/tools/editors/tests/OutsideTools.h"
#include "framework/foundation/FilesAndFolders.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "engine/services/DocumentDialogs.h"
#include "framework/foundation/HandleStream.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ImportExportEditorTest : public ImportExportDialogTest {
protected:
    struct Order {
        int32_t id;
        std::string name;
        double amount;
        bool operator==(const Order& o) const { return id == o.id && name == o.name && amount == o.amount; }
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
};

TEST_F(ImportExportEditorTest, WithoutSettingsOrDialogTheColumnsTakeTheFieldsInOrder) {
    folder.Write("orders.txt", "7\tAda\t2.5\r8\tBob\t4\r");
    InProcess([&] {
        EXPECT_TRUE(RunImportEditor(P((folder / "orders.txt")).data(), nullptr, false));
    });
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(SelectedOrders(), (std::vector<Order>{{7, "Ada", 2.5}, {8, "Bob", 4}}));
}

TEST_F(ImportExportEditorTest, AnImportWhoseOpenDialogIsCancelledImportsNothing) {
    const std::vector<int32_t> before = Selection();
    InProcess([&] { EXPECT_TRUE(RunImportEditor(P("").data(), nullptr, true)); });
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection(), before);
    EXPECT_TRUE(user.seen.empty()) << "no editor dialog without a document";
}

// Drives the running dialog as the form would: the object's value set,
// then its event by name.
void Act(ImportExportDialog* dialog, const char* name) {
    UnicodeString255 text;
    text.SetFromMacText(name);
    dialog->ObjectAction(&text, 1);
}

TEST_F(ImportExportEditorTest, TheImportDialogShowsAndEditsDelimitersTitlesAndPages) {
    folder.Write("orders.txt", "7\tAda\t2.5\r8\tBob\t4\r");
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ImportView" || asks++) return "";
        ImportExportDialog* dialog = RunningImportExportDialog();
        ImportExportSettings* s = dialog->Settings();
        // Opened: delimited text, tab in decimal, the path shown, the
        // columns bound to the fields.
        EXPECT_EQ(dialog->Number("a_Format"), 1);
        EXPECT_EQ(dialog->Number("a_FormDel"), 2);
        EXPECT_EQ(dialog->Text("v_EndField"), "9");
        EXPECT_EQ(dialog->Number("v_FirstLine"), 1);
        EXPECT_NE(dialog->Text("v_FileName").find("orders.txt"), std::string::npos);
        EXPECT_TRUE(Enabled(d, "b_OK"));
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(TbxWindowFromReference(d->window), std::string(QZ_SCREENSHOT_DIR) + "/import-editor-delimited.png"));
        // Typed "9" in decimal gives the single byte 9.
        dialog->SetText("v_EndField", "9");
        Act(dialog, "v_EndField");
        EXPECT_EQ(std::vector<uint8_t>(s->fieldEnd, s->fieldEnd + 4), (std::vector<uint8_t>{9, 0, 0, 0}));
        // Typed text equal to the present value rebuilds nothing (the marked
        // column stays); another value reads the columns again.
        EXPECT_NE(s->importColumns, nullptr);
        if (!s->importColumns) return "b_Cancel";
        s->importColumns->width = 77;
        Act(dialog, "v_EndField");
        EXPECT_EQ(s->importColumns->width, 77);
        dialog->SetText("v_EndField", "44");
        Act(dialog, "v_EndField");
        EXPECT_TRUE(s->importColumns && s->importColumns->width != 77);
        EXPECT_EQ(s->fieldEnd[0], 44);
        dialog->SetText("v_EndField", "9");
        Act(dialog, "v_EndField");
        // Switching the display form switches the other and redisplays all six.
        dialog->SetNumber("a_FormDel", 3);
        Act(dialog, "a_FormDel");
        EXPECT_EQ(dialog->Number("a_FormPad"), 3);
        EXPECT_EQ(dialog->Text("v_EndField"), "09");
        EXPECT_EQ(dialog->Text("v_PadAlpha"), "20");
        // Hexadecimal pieces: the pop-up shows the matching entry, or "other".
        dialog->SetText("v_EndRec", "0D/0A");
        Act(dialog, "v_EndRec");
        EXPECT_EQ(std::vector<uint8_t>(s->recordEnd, s->recordEnd + 4), (std::vector<uint8_t>{13, 10, 0, 0}));
        EXPECT_EQ(dialog->Number("a_EndRec"), 3) << "Return and line feed";
        dialog->SetText("v_EndRec", "0d");
        Act(dialog, "v_EndRec");
        EXPECT_EQ(s->recordEnd[0], 0) << "lower-case letters are zero digits";
        EXPECT_EQ(dialog->Number("a_EndRec"), 4) << "other";
        // Choosing "other" moves the focus only.
        s->recordEnd[0] = 13;
        dialog->SetNumber("a_EndRec", 4);
        Act(dialog, "a_EndRec");
        EXPECT_EQ(s->recordEnd[0], 13);
        // Column titles move the first line.
        dialog->SetNumber("ck_ColumnTitle", 1);
        Act(dialog, "ck_ColumnTitle");
        EXPECT_EQ(dialog->Number("v_FirstLine"), 2);
        dialog->SetNumber("ck_ColumnTitle", 0);
        Act(dialog, "ck_ColumnTitle");
        EXPECT_EQ(dialog->Number("v_FirstLine"), 1);
        // Without advanced options the page list goes and page 1 stays.
        dialog->SetNumber("ck_Advanced", 0);
        Act(dialog, "ck_Advanced");
        EXPECT_EQ(dialog->GetCurrentPage(), 1);
        EXPECT_EQ(dialog->PageForListItem(2), 1);
        return "b_Cancel";
    };
    const std::vector<int32_t> before = Selection();
    InProcess([&] { EXPECT_TRUE(RunImportEditor(P(folder / "orders.txt").data(), nullptr, true)); });
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(Ok(), 0) << "cancelled";
    EXPECT_EQ(Selection(), before);
}

// The fields the document's columns are bound to (0: none), in order.
std::vector<int16_t> BoundFields(ImportExportSettings* s) {
    std::vector<int16_t> fields;
    for (ExportColumn* c = s->importColumns; c; c = c->next)
        fields.push_back(c->source && c->source->tableDefinition ? c->source->field : 0);
    return fields;
}

TEST_F(ImportExportEditorTest, ColumnsTakeFieldsByTypeOrPositionReturnFromFormModeAndANewTableNamesThem) {
    // Two text columns: by type the first takes "name" and the second none;
    // by position the first meets "id", a number, and stays free.
    folder.Write("names.txt", "Ada\tBob\r");
    InProcess([&] {
        ImportExportSettings settings(0);
        UnicodeString255 path;
        path.SetFromPascal(P(folder / "names.txt").data());
        ASSERT_TRUE(OpenImportDocument(&settings, new DiskFile(&path, 0, 0)));
        ImportDialog dialog(&settings);
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "ImportView") return "";
            dialog.MatchColumnsToFields(true);
            EXPECT_EQ(BoundFields(&settings), (std::vector<int16_t>{2, 0}));
            // Form mode keeps the columns; back in field mode with the same
            // table they return.
            dialog.ModeList()->selectedLine = 2;
            Act(&dialog, "t_Mode");
            EXPECT_NE(dialog.SavedColumns(), Handle(0));
            EXPECT_EQ(BoundFields(&settings), (std::vector<int16_t>{0, 0}));
            dialog.ModeList()->selectedLine = 1;
            Act(&dialog, "t_Mode");
            EXPECT_EQ(BoundFields(&settings), (std::vector<int16_t>{2, 0}));
            // After a change of table they are gone.
            dialog.ModeList()->selectedLine = 2;
            Act(&dialog, "t_Mode");
            dialog.SetNumber("a_Table", 2);
            Act(&dialog, "a_Table");
            EXPECT_EQ(dialog.SavedColumns(), Handle(0));
            dialog.SetNumber("a_Table", 1);
            Act(&dialog, "a_Table");
            dialog.ModeList()->selectedLine = 1;
            Act(&dialog, "t_Mode");
            dialog.MatchColumnsToFields(false);
            EXPECT_EQ(BoundFields(&settings), (std::vector<int16_t>{0, 2}));
            // A new table: unnamed columns are named by their position, and
            // editing line n of the field list renames column n.
            dialog.SetNumber("ck_Create", 1);
            Act(&dialog, "ck_Create");
            uint8_t name[256];
            settings.importColumns->next->name.GetPascal(name, 255, kMacKind);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Field2");
            HierList* list = dialog.FieldList();
            RebuildHierListLines(list);
            EXPECT_EQ(list->lineCount, 2);
            SetHierListItemText(list, GetHierListLineItem(list, 2), P("Client").data());
            list->selectedLine = 2;
            Act(&dialog, "l_Fields");
            settings.importColumns->next->name.GetPascal(name, 255, kMacKind);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Client");
            return "b_Cancel";
        };
        dialog.RunModal(0);
        settings.CloseImportDocument();
    });
}

TEST_F(ImportExportEditorTest, ADifImportListsAndShowsThePagesOfItsMap) {
    // Pages by format: DIF imports list the pages of 'xMAP' 433 and show
    // their form pages.
    InProcess([&] {
        ImportExportSettings settings(0);
        settings.format = kDifFormat;
        ImportDialog dialog(&settings);
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "ImportView") return "";
            dialog.UpdatePageList();
            RebuildHierListLines(dialog.PageList());
            EXPECT_EQ(dialog.PageList()->lineCount, 2);
            EXPECT_EQ(dialog.PageForListItem(1), 4);
            EXPECT_EQ(dialog.PageForListItem(2), 6);
            EXPECT_EQ(dialog.PageForListItem(9), 6) << "clamped to the last page";
            dialog.PageList()->selectedLine = 2;
            Act(&dialog, "t_Page");
            EXPECT_EQ(dialog.GetCurrentPage(), 6);
            return "b_Cancel";
        };
        dialog.RunModal(0);
    });
}

TEST_F(ImportExportEditorTest, ANewTableNamedLikeAnExistingOneAsksFirst) {
    InProcess([&] {
        ImportExportSettings settings(0);
        settings.createTable = 1;
        ExportDialog dialog(&settings);
        bool answer = false;
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name == "ExportView") {
                const std::string before = dialog.Text("v_TableName");
                // The last table's name: asked, refused, the old name back.
                dialog.SetText("v_TableName", "Customers");
                Act(&dialog, "v_TableName");
                EXPECT_EQ(dialog.Text("v_TableName"), before);
                answer = true;
                dialog.SetText("v_TableName", "Customers");
                Act(&dialog, "v_TableName");
                uint8_t kept[256];
                settings.newTableName.GetPascal(kept, 255, kMacKind);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(kept + 1), kept[0]), "Customers");
                return "b_Cancel";
            }
            // The confirmation.
            return answer ? "bOK" : "bCancel";
        };
        dialog.RunModal(0);
    });
    EXPECT_GE(std::count(user.seen.begin(), user.seen.end(), std::string("ExportView")), 1);
    EXPECT_EQ(user.seen.size(), 3u) << "the dialog and two confirmations";
}

// An export whose document cannot be made exports nothing: OK stays 0 (the
// run's own answer, not a plain 1).
TEST_F(ImportExportEditorTest, AnExportWhoseDocumentCannotBeMadeLeavesOkZero) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "missing/orders.txt").data(), nullptr, false)); });
    EXPECT_EQ(Ok(), 0);
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "orders.txt").data(), nullptr, false)); });
    EXPECT_EQ(Ok(), 1);
    EXPECT_NE(folder.Read("orders.txt").find("Ada"), std::string::npos);
}

TEST_F(ImportExportEditorTest, TheExportDialogNeedsColumnsAndRecordsBeforeItsOkButton) {
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    InProcess([] { SelectAllRecords(1); });
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ExportView") return "";
        // Asked again once the columns are there: accepted.
        if (asks++) return "b_OK";
        ImportExportDialog* dialog = RunningImportExportDialog();
        EXPECT_FALSE(Enabled(d, "b_OK")) << "no column yet";
        EXPECT_EQ(d->numbers["v_SelRec"], 2);
        // The table's own line is never added; every field line is.
        dialog->FieldList()->selectedLine = 1;
        Act(dialog, "b_AddField");
        EXPECT_EQ(dialog->Settings()->exportColumns, nullptr);
        // A field line dragged onto the columns is appended.
        dialog->FieldList()->selectedLine = 2;
        UnicodeString255 area, list;
        area.SetFromMacText("ExportView");
        list.SetFromMacText("l_Fields");
        dialog->HandleDropEvent16(&area, 1, 0, 0, 0, 0, 1, &list, 0);
        EXPECT_NE(dialog->Settings()->exportColumns, nullptr);
        if (ExportColumn* dropped = dialog->Settings()->exportColumns) {
            EXPECT_EQ(dropped->source->field, 1);
        }
        Act(dialog, "b_DelAll");
        EXPECT_EQ(dialog->Settings()->exportColumns, nullptr);
        Act(dialog, "b_AddAll");
        int columns = 0;
        for (ExportColumn* c = dialog->Settings()->exportColumns; c; c = c->next) ++columns;
        EXPECT_EQ(columns, 3);
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(TbxWindowFromReference(d->window), std::string(QZ_SCREENSHOT_DIR) + "/export-editor-text.png"));
        d->runOnEvents = true;
        return "";
    };
    Handle stored = 0;
    InProcess([&] {
        stored = TbxNewHandle(0);
        EXPECT_TRUE(RunExportEditor(P(folder / "out.txt").data(), &stored, true));
    });
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(Ok(), 1);
    const std::string written = folder.Read("out.txt");
    EXPECT_NE(written.find("Ada"), std::string::npos) << written;
    EXPECT_NE(written.find("Bob"), std::string::npos) << written;
    // Accepted: the handle holds the settings written then.
    InProcess([&] {
        EXPECT_GT(TbxGetHandleSize(stored), 0);
        TbxDisposeHandle(stored);
    });
}

// A DBF export from stored settings, without the dialog, read back by
// shapelib: every record, every field, the name too although the test
// structure gives its alpha field no length.
TEST_F(ImportExportEditorTest, AStoredDbfExportIsReadBackWhole) {
    REQUIRE_TOOL("dbfdump");
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    InProcess([] { SelectAllRecords(1); });
    InProcess([&] {
        Handle stored = TbxNewHandle(0);
        {
            ImportExportSettings settings(0);
            settings.table = 1;
            settings.format = kDbfFormat;
            AttachBareHandler(&settings);
            settings.BuildExportColumnsFromFields();
            HandleStream stream(&stored);
            ASSERT_EQ(stream.OpenForWriting(), 0);
            settings.WriteSettings(&stream);
            stream.CloseAfterWriting(true);
        }
        EXPECT_TRUE(RunExportEditor(P(folder / "orders.dbf").data(), &stored, false));
        TbxDisposeHandle(stored);
    });
    EXPECT_EQ(Ok(), 1);
    const std::string dump = Output("dbfdump -m -r " + Quote(folder / "orders.dbf"));
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Record:", 0) == 0) rows.emplace_back();
        else if (!rows.empty() && line.find(": ") != std::string::npos) {
            std::string cell = line.substr(line.find(": ") + 2);
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            while (!cell.empty() && cell.front() == ' ') cell.erase(cell.begin());
            rows.back().push_back(cell);
        }
    }
    ASSERT_EQ(rows.size(), 2u) << dump;
    for (size_t r = 0; r < 2; ++r) {
        ASSERT_EQ(rows[r].size(), 3u) << dump;
        EXPECT_EQ(std::stod(rows[r][0]), double(r + 1)) << dump;
        EXPECT_EQ(rows[r][1], r ? "Bob" : "Ada") << dump;
        EXPECT_EQ(std::stod(rows[r][2]), r ? 4 : 2.5) << dump;
    }
}

// Settings that ask for a new table cannot be run on a compiled structure:
// the alert, nothing imported, OK 0, and the BLOB kept as it was.
TEST_F(ImportExportEditorTest, StoredSettingsCreatingATableInACompiledStructureImportNothing) {
    folder.Write("orders.txt", "7\tAda\t2.5\r");
    const std::vector<int32_t> before = Selection();
    InProcess([&] {
        Handle stored = TbxNewHandle(0);
        {
            ImportExportSettings settings(0);
            settings.createTable = 1;
            HandleStream stream(&stored);
            ASSERT_EQ(stream.OpenForWriting(), 0);
            settings.WriteSettings(&stream);
            stream.CloseAfterWriting(true);
        }
        const int32_t size = TbxGetHandleSize(stored);
        const std::string bytes(reinterpret_cast<const char*>(TbxDeref(stored)), size);
        static int marker;
        void* const old = CompiledCallbackPointer;
        CompiledCallbackPointer = &marker;
        EXPECT_TRUE(RunImportEditor(P(folder / "orders.txt").data(), &stored, false));
        CompiledCallbackPointer = old;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(stored)), TbxGetHandleSize(stored)), bytes);
        TbxDisposeHandle(stored);
    });
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Selection(), before);
    EXPECT_EQ(user.seen.size(), 1u) << "the alert only";
}

// A table whose fields are all hidden is not offered: positions count the
// offered tables only, and a table not offered is shown as the first one.
TEST_F(ImportExportEditorTest, ATableWhoseFieldsAreAllHiddenIsNotOffered) {
    InProcess([&] {
        EXPECT_EQ(ImportExportDialog::PositionOfTable(2), 2);
        EXPECT_EQ(ImportExportDialog::TableForPosition(2), 2);
        Handle customers = GetTableDefinition(2);
        std::vector<uint16_t> kept;
        for (int16_t f = 1; f <= FieldCountOf(customers); ++f) {
            const uint16_t flags = FieldFlagsOf(customers, f);
            kept.push_back(flags);
            const uint16_t hidden = flags | kFieldInvisible;
            std::memcpy(FieldDescriptorOf(customers, f) + kFieldFlags, &hidden, 2);
        }
        EXPECT_EQ(ImportExportDialog::PositionOfTable(2), 1);
        EXPECT_EQ(ImportExportDialog::PositionOfTable(1), 1);
        EXPECT_EQ(ImportExportDialog::TableForPosition(1), 1);
        EXPECT_EQ(ImportExportDialog::TableForPosition(2), 0);
        ImportExportSettings settings(0);
        settings.table = 2;
        ExportDialog dialog(&settings);
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "ExportView") return "";
            EXPECT_EQ(Elements(d->texts["a_Table"]).size(), 1u) << d->texts["a_Table"];
            EXPECT_EQ(d->numbers["a_Table"], 1);
            EXPECT_EQ(settings.table, 1);
            return "b_Cancel";
        };
        dialog.RunModal(0);
        for (int16_t f = 1; f <= FieldCountOf(customers); ++f)
            std::memcpy(FieldDescriptorOf(customers, f) + kFieldFlags, &kept[f - 1], 2);
    });
    EXPECT_EQ(std::count(user.seen.begin(), user.seen.end(), std::string("ExportView")), 1);
}

} // namespace

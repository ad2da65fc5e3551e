// The column area of the import and export dialogs, inside running dialogs:
// the panes the dialog builds from the document and the table, a field list
// click that binds the selected pane, deleting columns, fixed-width columns
// split, typed and dragged through the pointer (the trackers' steps), the
// preview's rows and clipping checked in pixels, settings documents saved
// and loaded back, and screenshots of both dialogs.
#include "engine/tools/editors/ImportExportColumnView.h"
#include "engine/tools/editors/ImportExportDialogs.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/tools/editors/tests/ImportExportDialogFixture.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ColumnViewTest : public ImportExportDialogTest {
protected:
    // Runs the import dialog on the document; the body gets the dialog
    // and its window's description once it is open, then it is cancelled
    // (with a screenshot name, once the dialog has drawn what the body did).
    void RunImport(const std::string& document, const std::function<void(ImportExportDialog*, win32::EngineDialog*)>& body,
                   const std::string& screenshot = "", const char* answer = "b_Cancel") {
        bool ran = false;
        user.engine = [&](win32::EngineDialog* d) -> std::string {
            if (d->name != "ImportView") return "";
            if (ran) {
                SaveScreenshot(d, screenshot);
                return answer;
            }
            ran = true;
            ImportExportDialog* dialog = RunningImportExportDialog();
            EXPECT_NE(dialog->ColumnView(), nullptr) << "the form area holds the column view";
            if (dialog->ColumnView()) body(dialog, d);
            if (screenshot.empty()) return answer;
            d->runOnEvents = true;
            return "";
        };
        InProcess([&] { EXPECT_TRUE(RunImportEditor(P(folder / document).data(), nullptr, true)); });
        EXPECT_TRUE(ran);
    }
    static void SaveScreenshot(win32::EngineDialog* d, const std::string& name) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(TbxWindowFromReference(d->window), std::string(QZ_SCREENSHOT_DIR) + "/" + name));
    }
};

void Act(ImportExportDialog* dialog, const char* name) {
    UnicodeString255 text;
    text.SetFromMacText(name);
    dialog->ObjectAction(&text, 1);
}

struct Name {
    explicit Name(const char* text) { string.SetFromMacText(text); }
    operator StringObject*() { return &string; }
    UnicodeString255 string;
};

std::vector<int32_t> Characters(ImportExportView* view) {
    std::vector<int32_t> out;
    for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) out.push_back(p->Characters());
    return out;
}

std::vector<int16_t> PaneFields(ImportExportView* view) {
    std::vector<int16_t> out;
    for (ImportExportPane* p = view->firstPane; p; p = p->nextPane)
        out.push_back(p->item && p->item->source && p->item->source->tableDefinition ? p->item->source->field : 0);
    return out;
}

// Presses the pane at (h, 5) and moves the pointer by each offset in turn
// (from the press), then releases it: the pane's mouse-down runs whatever
// tracking the press starts.
void Press(ImportExportPane* pane, int32_t h, const std::vector<int32_t>& offsets) {
    int32_t sh = 0, sv = 0;
    pane->GetScreenLocation(&sh, &sv);
    const int16_t h0 = int16_t(sh + h), v0 = int16_t(sv + 5);
    // The pointer stays put for the polls before the tracking begins.
    std::vector<PointerStep> steps(3, PointerStep{2, Point{v0, h0}, true});
    for (int32_t dh : offsets) steps.push_back(PointerStep{2, Point{v0, int16_t(h0 + dh)}, true});
    steps.push_back(PointerStep{2, Point{v0, int16_t(h0 + offsets.back())}, false});
    EventQueueSetMouse(Point{v0, h0});
    EventQueueSetButton(true);
    EventQueueScriptPointer(steps.data(), int(steps.size()));
    EventRecord press(h, 5, 0, false, false, false, false, false, 1, 0);
    press.whereX = h0;
    press.whereY = v0;
    pane->HandleMouseDown(&press);
    EventQueueSetButton(false);
    // The press and release the script posted are the dialog's no more.
    EventQueueFlush(int16_t(1 << kMouseDown | 1 << kMouseUp), 0);
}

// Types the characters into the pane's width field as the field commits them.
void TypeWidth(ImportExportPane* pane, int32_t characters) {
    Command* command = pane->view->FindCommand(pane->widthCommand);
    ASSERT_NE(command, nullptr);
    UnicodeString255 text;
    text.SetFromMacText(std::to_string(characters).c_str());
    command->SetStringValue(nullptr, &text, false);
    pane->HandleMessage(pane->widthField, pane->widthCommand, 0);
}

TEST_F(ColumnViewTest, AFieldClickBindsTheSelectedPaneAndDeletingAColumnShiftsTheBindings) {
    folder.Write("orders.txt", "7\tAda\t2.5\r8\tBob\t4\r");
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        EXPECT_EQ(view->paneCount, 3);
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 2, 3}));
        // "name" (line 3) clicked with the third pane selected: the third
        // takes it, the second gives it up and stores nothing.
        view->SelectPane(view->PaneAt(3), true, true);
        dialog->FieldList()->selectedLine = 3;
        UnicodeString255 list;
        list.SetFromMacText("l_Fields");
        dialog->HandleClickEvent4(&list, 1, 0, 0, false, false, false);
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 0, 2}));
        ColumnSource* given = view->PaneAt(2)->item->source;
        EXPECT_TRUE(given && !given->tableDefinition && !given->field && !given->name.GetLength())
            << "a source naming nothing";
        EXPECT_EQ(dialog->FieldList()->selectedLine, 4) << "the next line for the next click";
        // Deleting the first column: the panes after it show the columns
        // before them, and the last column, shown by none, stores nothing.
        view->SelectAllPanes(false);
        view->SelectPane(view->firstPane, true, true);
        Act(dialog, "b_DelField");
        EXPECT_EQ(view->paneCount, 2);
        std::vector<int16_t> bound;
        for (ExportColumn* c = dialog->Settings()->importColumns; c; c = c->next)
            bound.push_back(c->source && c->source->tableDefinition ? c->source->field : 0);
        EXPECT_EQ(bound, (std::vector<int16_t>{0, 2, 0}));
        // The delete key with nothing selected deletes nothing.
        view->SelectAllPanes(false);
        EXPECT_TRUE(view->HandleKey(150));
        EXPECT_EQ(view->paneCount, 2);
    }, "", "b_OK");
    // Accepted: only the second column went anywhere, into "name".
    EXPECT_EQ(Ok(), 1);
    std::vector<std::string> names;
    InProcess([&] {
        TableContext* context = GetTableContext(1);
        for (int32_t p = 0; context && p < context->count; ++p) {
            GotoRecordInTable(GetSelectedRecordNumber(p, 1), 1, 0);
            TypedValue name{}, id{};
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 2, &name);
            GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 1, &id);
            int32_t n = -1;
            std::memcpy(&n, id.payload, 4);
            names.push_back(std::string(reinterpret_cast<const char*>(name.payload + 1), name.payload[0]) + "/" +
                            std::to_string(n));
        }
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Ada/0", "Bob/0"}));
}

// The view as the engine drives it: a key arrives in the area event's
// message (the delete key deletes the selected column), and the commands
// its panes send reach the dialog with their values (command 100 enables
// "b_Cancel" by its value).
TEST_F(ColumnViewTest, KeysAndCommandsReachTheViewAndTheDialogThroughTheArea) {
    folder.Write("orders.txt", "7\tAda\t2.5\r");
    // The Macintosh key whose key event reads as the delete key.
    uint32_t deleteKey = 0;
    for (uint32_t k = 1; k < 128 && !deleteKey; ++k) {
        ToolboxEvent probe{};
        probe.kind = kKeyDown;
        probe.message = k << 8;
        KeyEvent key;
        if (key.SetFromToolboxEvent(probe) && key.keyCode == 150) deleteKey = k;
    }
    ASSERT_NE(deleteKey, 0u);
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog* d) {
        ImportExportView* view = dialog->ColumnView();
        ASSERT_EQ(view->paneCount, 3);
        view->SelectAllPanes(false);
        view->SelectPane(view->PaneAt(2), true, true);
        AreaEventRecord key{};
        key.eventCode = 3;
        // As the form hands a key to its area: the message, marked to be handled.
        key.firstValue = intptr_t(int32_t(0x80000000u | deleteKey << 8 | 0x7F));
        key.secondValue = int32_t(TbxTickCount());
        view->HandleAreaEvent(&key);
        EXPECT_EQ(view->paneCount, 2);
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 3}));
        EXPECT_EQ(key.firstValue, kAreaResultHandled) << "taken by the view: the form does not act on it again";

        for (int32_t value : {0, 1, 0}) {
            EXPECT_TRUE(view->HandleMessage(view->firstPane, 100, value)) << value;
            MirrorDialogForResponder(reinterpret_cast<DialogContext*>(dialog->GetDialogReference()), d);
            EXPECT_EQ(Enabled(d, "b_Cancel"), value != 0) << value;
        }
        // A command the dialog does not know is not handled.
        EXPECT_FALSE(view->HandleMessage(view->firstPane, 101, 1));
    });
}

// Clicks select: a plain click one pane, a shift-click the range from the
// anchor, whichever side it lies on, a control-click toggles one.
TEST_F(ColumnViewTest, ClicksSelectPanesAndRangesFromTheAnchor) {
    folder.Write("orders.txt", "7\tAda\t2.5\r");
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        ASSERT_EQ(view->paneCount, 3);
        auto click = [&](int n, bool shift, bool control) {
            EventRecord press(30, 8, 0, false, false, control, false, shift, 1, 0);
            view->PaneAt(n)->HandleMouseDown(&press);
        };
        auto selected = [&] {
            std::string marks;
            for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) marks += p->selected ? '1' : '0';
            return marks;
        };
        struct Case {
            int anchor, extended;
            const char* marks;
        } cases[] = {{1, 3, "111"}, {3, 1, "111"}, {2, 3, "011"}, {2, 2, "010"}};
        for (const Case& c : cases) {
            click(c.anchor, false, false);
            click(c.extended, true, false);
            EXPECT_EQ(selected(), c.marks) << c.anchor << " to " << c.extended;
        }
        click(1, false, true);
        EXPECT_EQ(selected(), "110");
        click(1, false, true);
        EXPECT_EQ(selected(), "010");
        // The resize cursor over the edges a drag can move.
        struct Hover {
            int pane, h, cursor;
        } hovers[] = {{1, 2, 0}, {2, 2, 9008}, {1, 98, 9008}, {2, 50, 0}};
        for (const Hover& o : hovers) {
            EventRecord move(o.h, 8, 0, true, false, false, false, false, 0, 0);
            view->PaneAt(o.pane)->MouseMovedWithin(&move);
            EXPECT_EQ(view->PaneAt(o.pane)->GetCursor(), o.cursor) << o.pane << " at " << o.h;
        }
    });
}

// For a new table each column takes a type from its format button: the
// types but the subtable, the last one a BLOB.
TEST_F(ColumnViewTest, ANewTablesColumnsTakeTheirTypesFromTheFormatButton) {
    folder.Write("orders.txt", "7\tAda\t2.5\r");
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        dialog->SetNumber("ck_Create", 1);
        Act(dialog, "ck_Create");
        ASSERT_EQ(view->paneCount, 3);
        uint8_t title[256];
        view->PaneAt(2)->Source()->Title(title, false, false);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Field2") << "named by its position";
        ImportExportPane* pane = view->firstPane;
        for (auto [item, type] : {std::pair{3, 1}, std::pair{8, 6}, std::pair{10, 30}, std::pair{1, 0}}) {
            user.popUpChoice = item;
            EventRecord button(pane->width - 12, 8, 0, false, false, false, false, false, 1, 0);
            pane->HandleMouseDown(&button);
            EXPECT_EQ(pane->item->valueType, type) << "menu item " << item;
            EXPECT_EQ(pane->typeIconId, 1150 + type);
        }
        user.popUpChoice = 0;
    });
}

// A settings document saved through the save dialog and loaded back gives
// the same settings and columns; one of another type is passed over.
TEST_F(ColumnViewTest, ASavedSettingsDocumentLoadsBackItsSettingsAndColumns) {
    folder.Write("orders.txt", "7\tAda\t2.5\r8\tBob\t4\r");
    std::string typed;
    user.file = [&](win32::FileDialogSession* session) {
        session->TypeFileName(typed);
        session->PressControl(1);
    };
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        ImportExportSettings* s = dialog->Settings();
        view->SelectPane(view->PaneAt(3), true, true);
        dialog->FieldList()->selectedLine = 3;
        UnicodeString255 list;
        list.SetFromMacText("l_Fields");
        dialog->HandleClickEvent4(&list, 1, 0, 0, false, false, false);
        dialog->SetNumber("ck_LineNumber", 1);
        Act(dialog, "ck_LineNumber");
        ASSERT_EQ(PaneFields(view), (std::vector<int16_t>{1, 0, 2}));
        // The save dialog gives the document the extension of its type.
        typed = folder / "orders";
        Act(dialog, "b_Save");
        ASSERT_TRUE(std::filesystem::exists(folder / "orders.QZE"));
        // Changed after saving; a document of another type (one without
        // an extension, which the open dialog types by nothing) changes
        // nothing and says nothing; the saved one brings it all back.
        dialog->SetNumber("ck_LineNumber", 0);
        Act(dialog, "ck_LineNumber");
        Act(dialog, "b_DelAll");
        EXPECT_EQ(view->paneCount, 0);
        folder.Write("other", "not settings");
        const size_t seen = user.seen.size();
        typed = folder / "other";
        Act(dialog, "b_Load");
        EXPECT_EQ(s->lineNumbers, 0);
        EXPECT_EQ(view->paneCount, 0);
        EXPECT_EQ(user.seen.size(), seen);
        typed = folder / "orders.QZE";
        Act(dialog, "b_Load");
        EXPECT_EQ(s->lineNumbers, 1);
        EXPECT_EQ(dialog->Number("ck_LineNumber"), 1);
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 0, 2}));
        EXPECT_EQ(view->preview->imageWidth, view->LastPane()->locationH + view->LastPane()->width);
    });
}

TEST_F(ColumnViewTest, ADraggedEdgeStopsAt25PixelsAndUsesUpTheDistanceBeforeWideningAgain) {
    folder.Write("orders.txt", "7\tAda\t2.5\r");
    RunImport("orders.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        ImportExportPane* pane = view->firstPane;
        ASSERT_NE(pane, nullptr);
        struct Case {
            std::vector<int32_t> offsets;
            int32_t width;
        } cases[] = {
            {{-90}, 25},
            {{-90, -85}, 25},      // 5 back of 15 owed: still at the limit
            {{-90, -80, -70}, 30}, // the 15 used up, then 5 wider
            {{30}, 130},
        };
        for (const Case& c : cases) {
            pane->SetSize(100, pane->height, false);
            view->LayoutFrom(pane);
            Press(pane, pane->width - 2, c.offsets);
            EXPECT_EQ(pane->width, c.width) << c.offsets.size() << " steps to " << c.offsets.back();
            EXPECT_EQ(pane->nextPane->locationH, pane->width) << "the next pane follows";
        }
        EXPECT_EQ(view->preview->imageWidth, view->LastPane()->locationH + view->LastPane()->width);
    });
}

// A fixed-width import: the document is read as fixed-width text, whose
// panes show their widths in characters.
TEST_F(ColumnViewTest, FixedWidthColumnsSplitTakeTypedWidthsAndMoveTheirBoundaries) {
    folder.Write("fixed.txt", "0007Ada       2.5\r0008Bob       4.0\r");
    RunImport("fixed.txt", [&](ImportExportDialog* dialog, win32::EngineDialog*) {
        ImportExportView* view = dialog->ColumnView();
        dialog->SetNumber("a_Format", 2);
        Act(dialog, "a_Format");
        ASSERT_TRUE(view->fixedWidth);
        ASSERT_NE(view->firstPane, nullptr);
        view->characterWidth = 7;
        // Keep one column, then split it by adding a field to it.
        while (view->paneCount > 1) {
            view->SelectAllPanes(false);
            view->SelectPane(view->LastPane(), true, true);
            Act(dialog, "b_DelField");
        }
        ImportExportPane* first = view->firstPane;
        struct Split {
            int32_t width;
            std::vector<int32_t> after;
        } splits[] = {{25, {10, 15}}, {7, {4, 3}}, {2, {2}}};
        for (const Split& s : splits) {
            first->SetCharacters(s.width);
            view->SelectAllPanes(false);
            view->SelectPane(first, true, true);
            dialog->FieldList()->selectedLine = 2;
            Act(dialog, "b_AddField");
            EXPECT_EQ(Characters(view), s.after) << s.width;
            if (view->paneCount > 1) {
                view->SelectAllPanes(false);
                view->SelectPane(first->nextPane, true, true);
                Act(dialog, "b_DelField");
            }
        }
        // Pixel widths and width fields by the characters.
        for (auto [characters, pixels, field] : {std::tuple{12, 92, 30}, std::tuple{9, 71, 15}}) {
            first->SetCharacters(characters);
            EXPECT_EQ(first->width, pixels);
            EXPECT_EQ(first->widthField->width, field);
        }
        // Typed widths: 0 keeps the only column; a larger last column beeps
        // and shows its width again; a smaller one makes a column of the rest.
        first->SetCharacters(20);
        TypeWidth(first, 0);
        EXPECT_EQ(view->paneCount, 1);
        const int beeps = TbxSysBeepCount();
        TypeWidth(first, 25);
        EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
        EXPECT_EQ(view->FindCommand(first->widthCommand)->GetValueLong(), 20);
        TypeWidth(first, 14);
        EXPECT_EQ(Characters(view), (std::vector<int32_t>{14, 6}));
        // Moving the boundary by three characters moves three characters
        // from the next column.
        first->SetCharacters(10);
        first->nextPane->SetCharacters(10);
        view->LayoutFrom(first);
        Press(first, first->width - 2, {7, 14, 21});
        EXPECT_EQ(Characters(view), (std::vector<int32_t>{13, 7}));
        // The last column's right edge pulled left makes a column of what it
        // gives up.
        ImportExportPane* last = view->LastPane();
        Press(last, last->width - 2, {-7, -14, -21});
        EXPECT_EQ(Characters(view), (std::vector<int32_t>{13, 4, 3}));
        // A drag inside a column splits it (13: 10 and 3) and the new
        // boundary jumps to the mouse, at 37 pixels: 4 characters.
        Press(first, 30, {3, 7, 7});
        EXPECT_EQ(view->paneCount, 4);
        EXPECT_EQ(Characters(view), (std::vector<int32_t>{4, 9, 4, 3}));
        // A column dragged down to no width goes on release, its
        // neighbour taking its characters.
        Press(first, first->width - 2, {-40, -80});
        EXPECT_EQ(Characters(view), (std::vector<int32_t>{13, 4, 3}));
        // Every pane starts where the one before it ends.
        for (ImportExportPane* p = view->firstPane; p && p->nextPane; p = p->nextPane)
            EXPECT_EQ(p->nextPane->locationH, p->locationH + p->width);
        dialog->GotoPage(dialog->PageForListItem(1));
    }, "import-editor.png");
}

TEST_F(ColumnViewTest, ThePreviewAsksForItsVisibleRowsAndClipsCellsBeforeTheColumnEdge) {
    std::string document;
    for (int n = 0; n < 1000; ++n) document += "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\r";
    folder.Write("long.txt", document);
    RunImport("long.txt", [&](ImportExportDialog* dialog, win32::EngineDialog* d) {
        ImportExportView* view = dialog->ColumnView();
        ImportExportPreview* preview = view->preview;
        ASSERT_NE(view->firstPane, nullptr);
        int32_t line = 0;
        if (GraphicsPort* port = preview->PreparePort()) {
            port->SetFontName(&preview->fontName);
            port->SetTextSize(preview->fontSize);
            line = port->GetFontHeight();
            preview->ReleasePort();
        }
        ASSERT_GT(line, 0);
        preview->RecomputeHeight();
        EXPECT_EQ(preview->imageHeight, (line + 1) * 50) << "1000 records scroll over 50 rows";
        view->Refresh(true);
        EXPECT_EQ(preview->lastFirstRow, 0);
        EXPECT_EQ(preview->lastRowCount, preview->height / line + 2);
        // The first row's text stops 8 pixels before the pane's right edge.
        WindowPtr window = TbxWindowFromReference(d->window);
        const Surface* surface = TbxPortSurface(window);
        ASSERT_NE(surface, nullptr);
        const Point origin = WindowOriginOnScreen(window);
        int32_t sh = 0, sv = 0;
        preview->GetScreenLocation(&sh, &sv);
        ImportExportPane* pane = view->firstPane;
        const int32_t left = sh - origin.h + pane->locationH, top = sv - origin.v;
        int32_t inside = 0, clipped = 0;
        for (int32_t y = top; y < top + line - 1; ++y)
            for (int32_t x = left; x < left + pane->width - 1; ++x) {
                if ((surface->At(x, y) & 0xFFFFFF) != 0) continue;
                ++(x < left + pane->width - 8 ? inside : clipped);
            }
        EXPECT_GT(inside, 20);
        EXPECT_EQ(clipped, 0);
    });
}

// The export's settings document brings its columns back as panes, each
// showing one of the settings' export columns in order.
TEST_F(ColumnViewTest, AnExportSettingsDocumentLoadsBackItsColumns) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    std::string typed;
    user.file = [&](win32::FileDialogSession* session) {
        session->TypeFileName(typed);
        session->PressControl(1);
    };
    bool ran = false;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ExportView" || ran) return "";
        ran = true;
        ImportExportDialog* dialog = RunningImportExportDialog();
        ImportExportView* view = dialog->ColumnView();
        EXPECT_NE(view, nullptr);
        if (!view) return "b_Cancel";
        Act(dialog, "b_AddAll");
        view->SelectAllPanes(false);
        view->SelectPane(view->PaneAt(2), true, true);
        Act(dialog, "b_DelField");
        typed = folder / "columns";
        Act(dialog, "b_Save");
        Act(dialog, "b_DelAll");
        EXPECT_EQ(view->paneCount, 0);
        typed = folder / "columns.QZE";
        Act(dialog, "b_Load");
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 3}));
        ExportColumn* c = dialog->Settings()->exportColumns;
        for (ImportExportPane* p = view->firstPane; p; p = p->nextPane, c = c ? c->next : nullptr)
            EXPECT_EQ(p->item, c) << "the panes show the settings' columns in order";
        EXPECT_EQ(c, nullptr);
        return "b_Cancel";
    };
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "out.txt").data(), nullptr, true)); });
    EXPECT_TRUE(ran);
}

// A fixed-width export column widens by whole characters under the mouse.
TEST_F(ColumnViewTest, AFixedWidthExportColumnSnapsToWholeCharacters) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    bool ran = false;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ExportView" || ran) return "";
        ran = true;
        ImportExportDialog* dialog = RunningImportExportDialog();
        ImportExportView* view = dialog->ColumnView();
        EXPECT_NE(view, nullptr);
        if (!view) return "b_Cancel";
        dialog->SetNumber("a_Format", 2);
        Act(dialog, "a_Format");
        Act(dialog, "b_AddAll");
        EXPECT_TRUE(view->fixedWidth);
        ImportExportPane* pane = view->firstPane;
        if (!pane || !pane->widthField) return "b_Cancel";
        view->characterWidth = 7;
        struct Case {
            std::vector<int32_t> offsets;
            int32_t characters;
        } cases[] = {{{14}, 12}, {{10}, 11}, {{-3}, 9}, {{-200}, 2}};
        for (const Case& c : cases) {
            pane->SetCharacters(10);
            view->LayoutFrom(pane);
            Press(pane, pane->width - 2, c.offsets);
            EXPECT_EQ(pane->Characters(), c.characters) << c.offsets.back();
            EXPECT_EQ(pane->width, 7 * c.characters + 8);
            EXPECT_EQ(pane->nextPane->locationH, pane->width);
        }
        // A typed width too.
        TypeWidth(pane, 4);
        EXPECT_EQ(pane->width, 36);
        EXPECT_EQ(pane->widthField->width, 15);
        return "b_Cancel";
    };
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "out.txt").data(), nullptr, true)); });
    EXPECT_TRUE(ran);
}

TEST_F(ColumnViewTest, TheExportViewShowsItsFieldColumnsAndTheFormatsOfTheSelectedOnes) {
    NewOrder(1, "Ada", 2.5);
    NewOrder(2, "Bob", 4);
    InProcess([] { SelectAllRecords(1); });
    bool ran = false;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ExportView") return "";
        if (ran) {
            SaveScreenshot(d, "export-editor.png");
            return "b_Cancel";
        }
        ran = true;
        ImportExportDialog* dialog = RunningImportExportDialog();
        ImportExportView* view = dialog->ColumnView();
        EXPECT_NE(view, nullptr);
        if (!view) return "b_Cancel";
        dialog->SetNumber("a_Format", 5);
        Act(dialog, "a_Format");
        Act(dialog, "b_AddAll");
        EXPECT_EQ(view->paneCount, 3);
        int columns = 0;
        for (ExportColumn* c = dialog->Settings()->exportColumns; c; c = c->next) ++columns;
        EXPECT_EQ(columns, 3) << "one column item per pane";
        // The real column selected: only the number formats are offered.
        view->SelectAllPanes(false);
        view->SelectPane(view->PaneAt(3), true, true);
        MirrorDialogForResponder(reinterpret_cast<DialogContext*>(dialog->GetDialogReference()), d);
        EXPECT_TRUE(Enabled(d, "a_FormNum"));
        EXPECT_FALSE(Enabled(d, "a_FormAlpha"));
        EXPECT_FALSE(Enabled(d, "a_FormDate"));
        // The first pane's format button offers the fields: the second
        // chosen binds it to "name".
        ImportExportPane* first = view->firstPane;
        user.popUpChoice = 2;
        EventRecord button(first->width - 12, 8, 0, false, false, false, false, false, 1, 0);
        first->HandleMouseDown(&button);
        EXPECT_EQ(first->item->source->field, 2);
        // A secondary click on the real column: the default format, a line,
        // then the number formats; the third item is the first of those.
        ImportExportPane* amount = view->PaneAt(3);
        user.popUpChoice = 3;
        EventRecord secondary(30, 8, 0, false, true, false, false, false, 1, 0);
        amount->DispatchMouseEvent(&secondary);
        UnicodeString255 firstFormat;
        dialog->GetArrayText(Name("a_FormNum"), 1, &firstFormat);
        uint8_t chosen[256], expected[256];
        amount->item->displayFormat.GetPascal(chosen, 255, kMacKind);
        firstFormat.GetPascal(expected, 255, kMacKind);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chosen + 1), chosen[0]),
                  std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
        EXPECT_GT(chosen[0], 0);
        user.popUpChoice = 0;
        // Deleting one column deletes its item.
        view->SelectAllPanes(false);
        view->SelectPane(view->PaneAt(2), true, true);
        Act(dialog, "b_DelField");
        columns = 0;
        for (ExportColumn* c = dialog->Settings()->exportColumns; c; c = c->next) ++columns;
        EXPECT_EQ(columns, 2);
        Act(dialog, "b_DelAll");
        EXPECT_EQ(dialog->Settings()->exportColumns, nullptr);
        Act(dialog, "b_AddAll");
        view->SelectPane(view->PaneAt(3), true, true);
        // The page of the formats.
        dialog->PageList()->selectedLine = 2;
        Act(dialog, "t_Page");
        EXPECT_EQ(dialog->GetCurrentPage(), 5);
        d->runOnEvents = true;
        return "";
    };
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "out.dbf").data(), nullptr, true)); });
    EXPECT_TRUE(ran);
}

} // namespace

namespace {

// Orders with a picture and a BLOB beside its three fields.
class PictureColumnViewTest : public ColumnViewTest {
protected:
    std::vector<TestTable> Tables() override {
        return {{"Orders",
                 {{"id", kFieldLong, 0, 0x80},
                  {"name", kFieldAlpha, 0, 0},
                  {"amount", kFieldReal, 0, 0},
                  {"photo", kFieldPicture, 0, 0},
                  {"data", kFieldBlob, 0, 0}}},
                {"Customers", {{"name", kFieldAlpha, 0, 0}}}};
    }
    static int FieldLines(ImportExportDialog* dialog) {
        int n = 0;
        HierList* list = dialog->FieldList();
        if (!list || !list->firstItem) return 0;
        for (HierItem c = HierItemPtr(list->firstItem)->firstChild; c; c = HierItemPtr(c)->next) ++n;
        return n;
    }
};

// Only the native format carries pictures and BLOBs: leaving it deletes
// their columns, selected or not, and the field list stops offering them.
TEST_F(PictureColumnViewTest, LeavingTheNativeFormatDropsPictureAndBlobColumns) {
    NewOrder(1, "Ada", 2.5);
    InProcess([] { SelectAllRecords(1); });
    bool ran = false;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "ExportView") return "";
        if (ran) return "b_Cancel";
        ran = true;
        ImportExportDialog* dialog = RunningImportExportDialog();
        ImportExportView* view = dialog->ColumnView();
        EXPECT_NE(view, nullptr);
        if (!view) return "b_Cancel";
        dialog->SetNumber("a_Format", kNativeFormat + 1);
        Act(dialog, "a_Format");
        EXPECT_EQ(FieldLines(dialog), 5);
        Act(dialog, "b_AddAll");
        EXPECT_EQ(view->paneCount, 5);
        view->SelectAllPanes(false);
        view->SelectPane(view->PaneAt(2), true, true);
        dialog->SetNumber("a_Format", kDelimitedFormat + 1);
        Act(dialog, "a_Format");
        EXPECT_EQ(view->paneCount, 3);
        std::vector<int16_t> fields;
        for (ExportColumn* c = dialog->Settings()->exportColumns; c; c = c->next)
            fields.push_back(c->source ? c->source->field : 0);
        EXPECT_EQ(fields, (std::vector<int16_t>{1, 2, 3}));
        EXPECT_EQ(PaneFields(view), (std::vector<int16_t>{1, 2, 3}));
        EXPECT_EQ(FieldLines(dialog), 3);
        return "b_Cancel";
    };
    InProcess([&] { EXPECT_TRUE(RunExportEditor(P(folder / "out.txt").data(), nullptr, true)); });
    EXPECT_TRUE(ran);
}

} // namespace

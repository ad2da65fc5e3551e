// The report editor driven as a user would: its window's menus chosen in the
// menu bar and its close box clicked through the event queue, answered by a
// scripted responder, from the report command's method text and from the
// plug-in service; its sort list kept in step with the record's sort
// levels; and its window saved as a screenshot.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/EngineMenus.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/reports/ReportEditor.h"
#include "engine/tools/reports/Reports.h"
#include "engine/tools/reports/tests/SpreadsheetAddOn.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Surface.h"
#include "engine/db/Selections.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

void SetPString(uint8_t* to, const std::string& s) {
    to[0] = uint8_t(s.size());
    std::memcpy(to + 1, s.data(), s.size());
}
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The editor's user: each time the editor waits, the next step of the
// script runs; an empty script presses Escape, which closes the window.
class EditorUser : public PrintUser {
public:
    using Step = std::function<void(win32::EngineDialog*)>;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        if (dialog->dialogId == kReportEditorDialog) ++editorWaits;
        if (dialog->dialogId != kReportEditorDialog || steps.empty()) return PrintUser::AnswerEngineDialog(dialog);
        Step step = steps.front();
        steps.pop_front();
        step(dialog);
        return std::string();
    }
    int32_t ChooseListItem(int32_t id, const std::vector<std::string>& lines, int32_t) override {
        if (id == kMenuBarChoiceDialog) {
            for (size_t k = 0; k < lines.size(); ++k)
                if (lines[k] == menuTitle) return int32_t(k + 1);
            return 0;
        }
        return menuItem;
    }
    int32_t ChooseSubmenuItem(int32_t, const std::vector<std::string>&) override { return submenuItem; }
    void RunFileDialog(win32::FileDialogSession* session) override {
        ++fileDialogs;
        if (path.empty()) return;
        session->TypeFileName(path);
        session->PressControl(1);
    }

    // A step that chooses an item of the menu with the title (and an item
    // of the submenu it opens).
    Step Menu(std::string title, int32_t item, int32_t submenu = 0) {
        return [this, title, item, submenu](win32::EngineDialog* d) {
            menuTitle = title;
            menuItem = item;
            submenuItem = submenu;
            const Point bar{2, 60};
            EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), bar, 0});
            d->runOnEvents = true;
        };
    }
    // A step that clicks the window's close box.
    Step CloseBox() {
        return [](win32::EngineDialog* d) {
            WindowPtr w = TbxWindowFromReference(d->window);
            ASSERT_NE(w, nullptr);
            const Point origin = WindowOriginOnScreen(w);
            const Point box{int16_t(origin.v - 8), int16_t(origin.h + 12)};
            EventQueueSetMouse(box);
            EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), box, 0});
            EventQueuePost(ToolboxEvent{kMouseUp, 0, TbxTickCount(), box, kButtonUp});
            d->runOnEvents = true;
        };
    }
    // A step that only looks (the editor then waits again).
    Step Look(std::function<void(ReportEditorState*)> look) {
        return [look](win32::EngineDialog* d) {
            look(CurrentReportEditor());
            d->runOnEvents = true;
        };
    }

    std::deque<Step> steps;
    std::string menuTitle, path;
    int32_t menuItem = 0, submenuItem = 0;
    int editorWaits = 0, fileDialogs = 0;
};

class ReportEditor : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        win32::SetDialogResponder(&editor);
        // The engine's menu bars, as start-up builds them.
        BuildEngineMenuBars();
        InProcess([] {
            if (!gUtil.byteSwap) {
                ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
            }
        });
    }
    void TearDown() override {
        InProcess([&] {
            DisposeReportDocument(document);
            document = 0;
        });
        ReleaseEngineMenus();
        PrintTest::TearDown();
    }

    // A document of Orders with columns of the fields (titles their
    // names), the sort levels given, one break row besides the total.
    Handle MakeDocument(const std::vector<int16_t>& fields, const std::vector<int16_t>& sorts,
                        uint8_t destination = kReportToPrinter) {
        Handle h = 0;
        InProcess([&] {
            h = NewReportDocument(1);
            ReportDocument* r = TbxDerefAs<ReportDocument>(h);
            r->breakRowCount = 2;
            r->destination = destination;
            const char* names[] = {"", "id", "name", "amount", "notes"};
            for (int16_t field : fields) {
                r = TbxDerefAs<ReportDocument>(h);
                ASSERT_TRUE(AppendReportColumn(r));
                ReportColumn& c = ReportColumns(r)[r->columnCount - 1];
                c.columnField = field;
                c.width = 80;
                c.autoWidth = 0;
                SetPString(c.title, names[field]);
                ReportBreakRows(&c)[1].functions = field == 3 ? kReportSum : 0;
            }
            for (size_t k = 0; k < sorts.size(); ++k) r->sortEntries[k] = sorts[k];
            r->sortCount = int16_t(sorts.size());
        });
        return h;
    }
    static ReportDocument* Doc(Handle h) { return TbxDerefAs<ReportDocument>(h); }
    static std::vector<int16_t> Sorts(const ReportDocument* r) {
        return std::vector<int16_t>(r->sortEntries, r->sortEntries + r->sortCount);
    }

    // Runs the editor on the handle in the test process.
    uint8_t Run(Handle* handle) {
        uint8_t discard = 9;
        InProcess([&] { RunReportEditor(1, handle, &discard); });
        return discard;
    }
    // The table's remembered report (not from inside the test process).
    Handle& Remembered() {
        static Handle none = 0;
        TableContext* context = nullptr;
        InProcess([&] { context = GetTableContext(1); });
        return context ? context->rememberedReport : none;
    }

    EditorUser editor;
    Handle document = 0;
};

} // namespace

// --- Ending a run ---

TEST_F(ReportEditor, TheCloseBoxKeepsTheEditsAndCancelLeavesTheCallersDocumentWhole) {
    document = MakeDocument({2, 3}, {1});
    // The destination menu (a submenu of the plug-in's file menu), then the
    // close box: the edits go into the caller's handle.
    editor.steps = {editor.Menu("File", 6, 3), editor.CloseBox()};
    EXPECT_EQ(Run(&document), 0);
    InProcess([&] {
        ASSERT_TRUE(CheckReportDocument(document));
        EXPECT_EQ(Doc(document)->destination, kReportToGraph);
        EXPECT_EQ(Doc(document)->columnCount, 2);
        EXPECT_EQ(Text(ReportColumns(Doc(document))[1].title), "amount");
    });
    // Cancel after New, and after Open: the caller's record and its columns
    // are as they were (the run worked on copies of them).
    Handle saved = MakeDocument({4}, {});
    editor.path = folder + "/one.QRP";
    std::ofstream(editor.path) << "";
    InProcess([&] {
        FSSpec location{};
        ASSERT_EQ(TbxPathToFSSpec(editor.path.c_str(), &location), noErr);
        ASSERT_TRUE(SaveReportDocument(Doc(saved), &location));
        DisposeReportDocument(saved);
    });
    for (int16_t item : {1, 2}) {
        editor.steps = {editor.Menu("File", item), editor.Menu("File", 9)};
        EXPECT_EQ(Run(&document), 1) << item;
        InProcess([&] {
            ASSERT_TRUE(CheckReportDocument(document)) << item;
            EXPECT_EQ(Doc(document)->destination, kReportToGraph);
            ASSERT_EQ(Doc(document)->columnCount, 2);
            EXPECT_EQ(Text(ReportColumns(Doc(document))[0].title), "name");
            EXPECT_EQ(Doc(document)->sortEntries[0], 1);
        });
    }
    EXPECT_EQ(editor.fileDialogs, 1);
    // Done (item 8) keeps them: the opened document replaces the record.
    editor.steps = {editor.Menu("File", 2), editor.Menu("File", 8)};
    EXPECT_EQ(Run(&document), 0);
    InProcess([&] {
        ASSERT_TRUE(CheckReportDocument(document));
        ASSERT_EQ(Doc(document)->columnCount, 1);
        EXPECT_EQ(Text(ReportColumns(Doc(document))[0].title), "notes");
    });
}

TEST_F(ReportEditor, ThePluginServiceAnswersWhatTheUserDid) {
    NewOrder(1, "Ann", 3);
    InProcess([] { SelectAllRecords(1); });
    struct Case {
        const char* what;
        bool cancel;
        int32_t result;
    } cases[] = {{"closed", false, 0}, {"cancelled", true, -1}};
    for (const Case& c : cases) {
        Handle h = 0;
        editor.steps.clear();
        if (c.cancel) editor.steps.push_back(editor.Menu("File", 9));
        EngineCallbackBlock block{};
        block.tableNumber = 1;
        InProcess([&] {
            PluginCallback(519, &block);
            h = block.handle.GetHandle();
        });
        EXPECT_EQ(block.result, c.result) << c.what;
        EXPECT_EQ(h != 0, !c.cancel) << c.what;
        InProcess([&] {
            if (h) {
                EXPECT_TRUE(CheckReportDocument(h));
            }
            DisposeReportDocument(h);
        });
    }
    // A handle that is no document is refused without a window.
    EngineCallbackBlock block{};
    block.tableNumber = 1;
    const int waits = editor.editorWaits;
    InProcess([&] {
        Handle junk = TbxNewHandleClear(100);
        block.handle.SetHandle(junk);
        PluginCallback(519, &block);
        TbxDisposeHandle(junk);
    });
    EXPECT_EQ(block.result, -1);
    EXPECT_EQ(editor.editorWaits, waits);
}

// --- Destinations, running and saving ---

TEST_F(ReportEditor, TheReportCommandsEditorShowsDiskFileForNothingAndPrintsForAMissingAddOn) {
    Order(1, "Ann", 10);
    Order(2, "Bob", 5);
    InProcess([] { SelectAllRecords(1); });
    Remembered() = MakeDocument({2, 3}, {1}, kReportToNothing);
    uint8_t shown = 99;
    editor.steps = {editor.Look([&](ReportEditorState* s) {
                        shown = s->record.destination;
                        // The add-on's window is the destination, but the
                        // add-on is not loaded.
                        s->record.destination = kReportToSpreadsheet;
                    }),
                    // Its item cannot be chosen.
                    editor.Menu("File", 8, 4),
                    // The headers and footers (cancelled), bold with
                    // nothing selected (the default style), then print.
                    editor.Menu("File", 10), editor.Menu("Style", 2), editor.Menu("File", 14)};
    RunText("RunReport([Orders];*)");
    EXPECT_EQ(shown, kReportToDiskFile);
    EXPECT_EQ(editor.jobs, 1) << "printed with the job dialog";
    EXPECT_FALSE(Pages().empty());
    EXPECT_EQ(Ok(), 1);
    Handle kept = Remembered();
    InProcess([&] {
        ASSERT_TRUE(CheckReportDocument(kept));
        EXPECT_EQ(Doc(kept)->destination, kReportToSpreadsheet) << "the destination is kept";
        EXPECT_EQ(Doc(kept)->defaultStyle, 1);
    });
    EXPECT_NE(std::find(editor.seen.begin(), editor.seen.end(), "Headers & Footers"), editor.seen.end());
}

TEST_F(ReportEditor, WithTheAddOnARunThatOpensItsWindowClosesTheEditor) {
    Order(1, "Ann", 10);
    InProcess([] {
        SelectAllRecords(1);
        InstallSpreadsheetAddOn();
    });
    Remembered() = MakeDocument({2, 3}, {1});
    bool looked = false;
    // The add-on's destination can be chosen now; the run hands the add-on
    // its window and the editor closes (the last step never comes).
    editor.steps = {editor.Menu("File", 8, 4), editor.Menu("File", 14),
                    editor.Look([&](ReportEditorState*) { looked = true; })};
    RunText("RunReport([Orders];*)");
    EXPECT_FALSE(looked);
    EXPECT_EQ(SpreadsheetAddOnTexts().size(), 1u);
    Handle kept = Remembered();
    InProcess([&] {
        EXPECT_EQ(ExternalWindowCount(), 1);
        EXPECT_EQ(Doc(kept)->destination, kReportToSpreadsheet);
        RemoveSpreadsheetAddOn();
    });
}

TEST_F(ReportEditor, SaveWritesTheFileAndAFailedSaveAsForgetsItAndKeepsTheRecord) {
    Remembered() = MakeDocument({2, 3}, {-2});
    editor.path = folder + "/sales.QRP";
    std::vector<uint8_t> before;
    FSSpec location{};
    editor.steps = {editor.Menu("File", 5), editor.Look([&](ReportEditorState* s) {
                        location = s->location;
                        before.assign(reinterpret_cast<uint8_t*>(&s->record),
                                      reinterpret_cast<uint8_t*>(&s->record) + sizeof s->record);
                        editor.path.clear();
                    }),
                    editor.Menu("File", 6), editor.Look([&](ReportEditorState* s) {
                        EXPECT_EQ(s->location.name[0], 0) << "the file is forgotten";
                        EXPECT_EQ(std::memcmp(before.data(), &s->record, sizeof s->record), 0);
                    })};
    RunText("RunReport([Orders];*)");
    EXPECT_EQ(Text(location.name), "sales.QRP");
    EXPECT_TRUE(std::filesystem::exists(folder + "/sales.QRP"));
    EXPECT_EQ(editor.fileDialogs, 2);
    // What was saved reads back.
    InProcess([&] {
        ReportDocument read{};
        uint8_t name[256];
        SetPString(name, folder + "/sales");
        ASSERT_TRUE(LoadReportDocument(name, &read, nullptr));
        EXPECT_EQ(read.columnCount, 2);
        EXPECT_EQ(read.sortEntries[0], -2);
        DisposeReportColumns(&read);
    });
}

// --- The sort list ---

TEST_F(ReportEditor, TheSortListKeepsTheSortLevelsInStep) {
    Remembered() = MakeDocument({2, 3, 1}, {1, -2});
    std::vector<int16_t> after;
    auto pane = [](ReportEditorState* s) { return s->dialog->SortPane(); };
    auto crit = [](SortListPane* p, int16_t field) {
        uint8_t data[6];
        const int32_t table = 1;
        std::memcpy(data, &table, 4);
        std::memcpy(data + 4, &field, 2);
        return p->ReceiveDrop(nullptr, Point{0, 0}, data, 6, kDragCriterion);
    };
    editor.steps = {editor.Look([&](ReportEditorState* s) {
        SortListPane* p = pane(s);
        ASSERT_EQ(p->entries->Count(), 2);
        EXPECT_EQ(p->entries->EntryAt(1).ascending, 0);
        // A click on line 2's direction mark reverses it in the record.
        Rect line{};
        Point at{};
        for (int16_t v = p->bounds.top; v < p->bounds.bottom; ++v)
            if (p->DialogListRowAtPoint(Point{v, p->bounds.left}, &line) == 2) {
                at = Point{int16_t((line.top + line.bottom) / 2), int16_t(line.right - 12)};
                break;
            }
        ASSERT_NE(at.v, 0);
        p->TrackClick(&at, 0, false);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{1, 2}));
        EXPECT_EQ(p->entries->EntryAt(1).ascending, 1);
        // A field a column shows toggles its level: off, then on again last.
        crit(p, 2);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{2}));
        crit(p, 2);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{2, 1}));
        // Pictures and BLOBs change nothing.
        crit(p, 5);
        crit(p, 6);
        EXPECT_EQ(s->record.columnCount, 3);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{2, 1}));
        // Another field becomes a column and the last level.
        crit(p, 4);
        EXPECT_EQ(s->record.columnCount, 4);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{2, 1, 4}));
        ASSERT_EQ(p->entries->Count(), 3);
        // The last line dragged below the list stays; the first goes last.
        const Point below{int16_t(p->bounds.bottom - 3), int16_t(p->bounds.left + 5)};
        uint8_t entry[6] = {};
        p->draggedRow = 3;
        EXPECT_EQ(p->ReceiveDrop(p, below, entry, 6, MakeFourCharCode("trir")), 0);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{2, 1, 4}));
        p->draggedRow = 1;
        EXPECT_EQ(p->ReceiveDrop(p, below, entry, 6, MakeFourCharCode("trir")), 1);
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{1, 4, 2}));
        EXPECT_EQ(p->entries->EntryAt(2).field.field, 3) << "the list moved the same way: amount last";
        // Delete removes the selected line's level.
        EXPECT_TRUE(p->HandleKey(8, 0));
        EXPECT_EQ(Sorts(&s->record), (std::vector<int16_t>{1, 4}));
        EXPECT_EQ(p->entries->Count(), 2);
    })};
    RunText("RunReport([Orders];*)");
    Handle kept = Remembered();
    InProcess([&] { after = Sorts(Doc(kept)); });
    EXPECT_EQ(after, (std::vector<int16_t>{1, 4}));
}

// --- What the window shows ---

TEST_F(ReportEditor, TheWindowShowsTheFieldsTheSortLevelsAndTheGrid) {
    Remembered() = MakeDocument({2, 3, 1}, {1});
    int fieldInk = 0, sortInk = 0, areaInk = 0;
    editor.steps = {[&](win32::EngineDialog* d) {
        WindowPtr w = TbxWindowFromReference(d->window);
        ASSERT_NE(w, nullptr);
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        SavePortPng(w, std::string(QZ_SCREENSHOT_DIR) + "/report-editor.png");
        const Surface* surface = TbxPortSurface(w);
        ASSERT_NE(surface, nullptr);
        ItemDialog* dialog = CurrentReportEditor()->dialog;
        auto ink = [&](int32_t item) {
            const Rect r = dialog->GetItemBounds(item);
            int n = 0;
            for (int y = std::max<int>(r.top, 0); y < r.bottom && y < surface->height; ++y)
                for (int x = std::max<int>(r.left, 0); x < r.right && x < surface->width; ++x)
                    n += (surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF;
            return n;
        };
        fieldInk = ink(kEditorFieldList);
        sortInk = ink(kEditorSortList);
        areaInk = ink(kEditorArea);
    }};
    RunText("RunReport([Orders];*)");
    EXPECT_GT(fieldInk, 200) << "the table's fields";
    EXPECT_GT(sortInk, 50) << "one sort level";
    EXPECT_GT(areaInk, 500) << "the grid with three columns";
}

// The print job in language processes on the manual clock: one owner at a
// time (a second process waits in a window naming both), documents of
// pages counted 1, 2, the custom settings' offsets and progress switch,
// the preview run by a scripted responder (paging, zoom, printing the page
// shown, purged pages), the progress window, and a plug-in's print hook.
#include "engine/services/Printing.h"

#include "engine/services/EngineResources.h"
#include "engine/services/EngineSettings.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/Progress.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/TextServices.h"
#include "engine/tools/reports/tests/PrintFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Fixture that gives each test a fresh print record, an output folder and two idle processes, with
// PrintUser answering the dialogs. The job calls work on the current process, so the tests make
// them inside RunInTestProcess or a launched process, while the job's own state is global and has
// to be put back by TearDown.
class PrintJobs : public ::testing::Test {
protected:
    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        if (!gUtil.byteSwap) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(2);
        for (int16_t p = 1; p <= 2; ++p)
            RunInTestProcess(p, [p] {
                // Names are Pascal strings, a length byte and then the text. Seven bytes hold 6
                // and "Second" exactly; for 5 and "First" the seventh is the literal's ending
                // zero.
                std::memcpy(CurrentProcessRecord()->name, p == 1 ? "\5First" : "\6Second", 7);
            });
        folder = (std::filesystem::temp_directory_path() / ("qz_printjob_" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(folder);
        ::setenv("QZ_PRINT_DIR", folder.c_str(), 1);
        ResetPrintJobForTests();
        // The global record is swapped rather than changed in place, so TearDown can dispose of
        // the test's handle and put the old one back.
        saved = GlobalPrintRecord();
        GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordBytes);
        TbxPrintDefault(GlobalPrintRecord());
        TbxPrKeepPages(true);
        InstallTrapPatches();
        EventQueueReset();
        win32::SetDialogResponder(&user);
    }
    // Undoes SetUp even after a test that stopped halfway. The responder goes first, since user is
    // a member of the fixture, and the job is ended while process 1 still exists, before
    // ClearTestProcesses.
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        RunInTestProcess(1, [] { EndPrintJob(); });
        RemoveTrapPatches();
        ResetPrintJobForTests();
        TbxPrKeepPages(false);
        TbxDisposeHandle(GlobalPrintRecord());
        GlobalPrintRecord() = saved;
        // Clears bytes 64 to 71, which takes in the three words the tests set: 64, 66 and 70.
        std::memset(CustomSettings() + 64, 0, 8);
        EventQueueReset();
        ClearTestProcesses();
        if (engineFile > 0) TbxCloseResFile(engineFile);
        ::unsetenv("QZ_PRINT_DIR");
        std::filesystem::remove_all(folder);
        ResetUtilState();
        TbxResetInternationalSettings();
    }
    static void SetCustom(int offset, int16_t value) { std::memcpy(CustomSettings() + offset, &value, 2); }
    // One page with a frame round the page and a line of text.
    static void Page(const char* text) {
        // A begin can come back without a port, as it does for an aborted process; then nothing is
        // drawn and the finish is skipped too.
        BeginPrintDocument(PrinterPortSlot());
        if (!PrinterPort()) return;
        Rect box{0, 0, 700, 500};
        TbxFrameRect(&box);
        TbxMoveTo(20, 40);
        TbxDrawText(text, 0, int16_t(std::strlen(text)));
        PagePosition = 700;
        UpdatePrintProgressIfShown();
        FinishPrintDocument(nullptr, PrinterPortSlot());
    }
    // The manager closes last, since that is what passes the job to a waiting process; the port
    // and the progress window are put away before it.
    static void EndJob() {
        ClosePrintPort(PrinterPortSlot());
        EndPrintProgress();
        ClosePrintManager();
    }
    static void Shot(WindowPtr window, const std::string& name) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        if (window) SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
    }
    // The dark pixels of a rectangle of the window (its local coordinates).
    static int InkPixels(WindowPtr window, const Rect& r) {
        // -1 stands for no pixels to read, so a missing window fails a check for ink as well as
        // one for blank paper, which expects 0.
        Surface* pixels = window ? TbxPortSurface(window) : nullptr;
        if (!pixels) return -1;
        int ink = 0;
        // The rectangle is clipped to the port, and the corner of portRect is taken off because
        // the surface's rows and columns count from 0.
        for (int y = std::max<int>(r.top, window->portRect.top); y < std::min<int>(r.bottom, window->portRect.bottom); ++y)
            for (int x = std::max<int>(r.left, window->portRect.left); x < std::min<int>(r.right, window->portRect.right); ++x) {
                const uint32_t p = pixels->Row(y - window->portRect.top)[x - window->portRect.left];
                ink += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
            }
        return ink;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int16_t engineFile = 0;
    Handle saved = 0;
    std::string folder;
    PrintUser user;
};

// Steps until the condition holds, the clock moving on 300 ticks a round.
bool StepUntil(const std::function<bool()>& done, int rounds = 20) {
    // With the default 20 rounds the clock moves on at most 6000 ticks, after which a stuck
    // process fails the caller's check instead of hanging the run.
    for (int i = 0; i < rounds; ++i) {
        if (RunStepsUntil(done, 50)) return true;
        ClockAdvanceTicks(300);
    }
    // The last round moved the clock after its steps, so the condition is looked at once more.
    return done();
}

} // namespace

TEST_F(PrintJobs, ASecondProcessWaitsInAWindowNamingBothUntilTheFirstClosesTheManager) {
    RunInTestProcess(1, [] {
        OpenPrintManager();
        BeginPrintDocument(PrinterPortSlot());
        EXPECT_NE(PrinterPort(), nullptr);
        // A positive owner is a process with a document begun; one that has merely opened the
        // manager is stored as its negated number, as the waiter checks below.
        EXPECT_EQ(PrintJobOwner, CurrentProcessNumber);
    });
    const int16_t first = PrintJobOwner;
    TbxClearPresentationLog();
    // Static, so that the waiter's lambda can write it without a capture; it is reset by hand
    // because a repeated run would keep the old value.
    static bool got = false;
    got = false;
    const int16_t waiter = LaunchTestProcess([] {
        OpenPrintManager();
        got = PrintJobOwner == -CurrentProcessNumber;
        ClosePrintManager();
    }, "Waiter");
    ASSERT_GT(waiter, 0);
    ClockAdvanceTicks(300);
    // A condition that never holds makes all 20 steps run, enough for the waiter to put up its
    // window and go to sleep.
    RunStepsUntil([] { return false; }, 20);
    EXPECT_FALSE(got);
    EXPECT_EQ(GetProcessState(waiter), 1) << "delayed between its looks at the job";
    std::string drawn;
    for (const std::string& line : TbxPresentationLog())
        if (line.rfind("DrawText ", 0) == 0) drawn += line.substr(9) + " ";
    EXPECT_NE(drawn.find("Waiter"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("First"), std::string::npos) << drawn;
    Shot(TbxFrontWindow(), "print_job_waiting");
    EXPECT_EQ(PrintJobOwner, first);
    RunInTestProcess(1, [] {
        FinishPrintDocument(nullptr, PrinterPortSlot());
        EndJob();
    });
    EXPECT_TRUE(StepUntil([] { return got; })) << "the job passes once the first closes its manager";
    EXPECT_TRUE(StepUntil([waiter] { return GetProcessState(waiter) < 0; }));
}

// The waiter here skips OpenPrintManager and waits inside BeginPrintDocument, with a slot of its
// own so that the port it gets back can be told from the first process's.
TEST_F(PrintJobs, AnAbortedWaiterGetsNoPortAndANegativeOwnerIsNotEnded) {
    RunInTestProcess(1, [] {
        OpenPrintManager();
        EXPECT_EQ(PrintJobOwner, -CurrentProcessNumber);
        EndPrintJobIfOwner();
        EXPECT_EQ(PrintJobOwner, -CurrentProcessNumber) << "no document yet: the job stays";
        BeginPrintDocument(PrinterPortSlot());
    });
    static bool returned = false;
    static GrafPtr port = nullptr;
    returned = false;
    const int16_t waiter = LaunchTestProcess([] {
        GrafPtr slot = nullptr;
        BeginPrintDocument(&slot);
        port = slot;
        returned = true;
    }, "Waiter");
    ClockAdvanceTicks(300);
    RunStepsUntil([] { return false; }, 20);
    ASSERT_FALSE(returned);
    // Setting abort during the wait must make the waiter give up: its begin returns with the slot
    // still null and leaves the job with its owner.
    GetProcessRecord(waiter)->abort = 1;
    EXPECT_TRUE(StepUntil([] { return returned; }));
    EXPECT_EQ(port, nullptr);
    EXPECT_GT(PrintJobOwner, 0) << "still the first's";
    RunInTestProcess(1, [] {
        FinishPrintDocument(nullptr, PrinterPortSlot());
        EndJob();
    });
    EXPECT_EQ(PrintJobOwner, 0);
}

// The port stays open between the two pages, so the second begin adds a page to the same document
// instead of opening another.
TEST_F(PrintJobs, TwoPagesWithoutPreviewAreOneDocumentOfTwoPagesCountedOneThenTwo) {
    RunInTestProcess(1, [] {
        OpenPrintManager();
        BeginPrintDocument(PrinterPortSlot());
        EXPECT_EQ(PageNumber, 1);
        ASSERT_NE(gPrintJob.progressDialog, nullptr) << "the progress window";
        // The idle procedure sits in the print record as long as the progress window is up; EndJob
        // has to take both away.
        EXPECT_NE(TbxPrintRecordIdleProc(GlobalPrintRecord()), 0u);
        FinishPrintDocument(nullptr, PrinterPortSlot());
        BeginPrintDocument(PrinterPortSlot());
        EXPECT_EQ(PageNumber, 2);
        FinishPrintDocument(nullptr, PrinterPortSlot());
        EndJob();
        EXPECT_EQ(gPrintJob.progressDialog, nullptr);
        EXPECT_EQ(TbxPrintRecordIdleProc(GlobalPrintRecord()), 0u);
    });
    EXPECT_EQ(TbxPrPagesEnded(), 2);
    // In a PDF the page tree's /Count holds the number of pages. The file is read after EndJob has
    // closed the document.
    EXPECT_NE(Read(TbxPrLastDocumentPath()).find("/Count 2"), std::string::npos);
    EXPECT_EQ(PrintJobOwner, 0);
}

TEST_F(PrintJobs, CustomOffset70LeavesOutTheProgressDisplayYetCountsPages) {
    SetCustom(70, 1);
    RunInTestProcess(1, [] {
        OpenPrintManager();
        Page("one");
        EXPECT_EQ(gPrintJob.progressDialog, nullptr);
        EXPECT_EQ(TbxPrintRecordIdleProc(GlobalPrintRecord()), 0u);
        Page("two");
        EXPECT_EQ(PageNumber, 2);
        EndJob();
    });
    EXPECT_EQ(TbxPrPagesEnded(), 2);
}

TEST_F(PrintJobs, CustomOffsets64And66ShiftThePageOrigin) {
    auto firstText = [](int16_t dh, int16_t dv) {
        SetCustom(64, dh);
        SetCustom(66, dv);
        RunInTestProcess(1, [] {
            OpenPrintManager();
            BeginPrintDocument(PrinterPortSlot());
            TbxMoveTo(100, 100);
            TbxDrawText("x", 0, 1);
            FinishPrintDocument(nullptr, PrinterPortSlot());
            EndJob();
        });
        // Where the text lands on the page image, in page units.
        Surface image;
        EXPECT_TRUE(TbxPrPageImage(TbxPrKeptPages().back(), GlobalPrintRecord(), image));
        // Rows are searched from the top, and the first pixel that is not white is turned from
        // image pixels into page units: x = 492 gives (492 - 75) * 72 / 300 = 100.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.Row(y)[x] != 0xFFFFFF) return std::make_pair((x - 75) * 72 / 300, (y - 75) * 72 / 300);
        return std::make_pair(-1, -1);
    };
    const auto plain = firstText(0, 0);
    const auto shifted = firstText(10, 20);
    // Positive offsets move the origin, so the same drawing lands 10 further left and 20 higher.
    // Comparing two prints cancels out where the letter's ink starts relative to its pen position.
    EXPECT_EQ(plain.first - shifted.first, 10);
    EXPECT_EQ(plain.second - shifted.second, 20);
}

TEST_F(PrintJobs, ThePreviewPagesThroughItsRecordedPagesAndPrintsThePageShown) {
    // The script of button answers: b4 is next, b3 previous, b5 zoom, b1 print, and b2 cancels.
    // Finishing page one uses up the first answer, finishing page two the other six.
    const std::vector<std::string> answers = {"b4", "b3", "b5", "b5", "b1", "b4", "b4"};
    size_t next = 0;
    std::vector<int16_t> shown;
    std::vector<bool> previousEnabled;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Print_Preview") return "";
        shown.push_back(PageNumber);
        // A button without an entry in enabled counts as enabled; count is asked first so that the
        // look itself does not add an entry.
        previousEnabled.push_back(!d->enabled.count("b3") || d->enabled["b3"]);
        WindowPtr window = TbxWindowFromReference(d->window);
        // next is the index of the answer about to be given. At 2 the page is still fitted; at 3
        // the b5 given at 2 has zoomed it, and the b5 at 3 sets it back.
        if (next == 2 || next == 3) {
            // What the window shows as the user is asked: the page's text
            // in ink, fitted (scaled into the page's rectangle) and zoomed
            // (at actual size from the area's corner), and blank paper
            // beside it.
            const bool zoomed = next == 3;
            EXPECT_EQ(gPrintJob.previewZoom, zoomed ? 1 : 0);
            Shot(window, zoomed ? "print_preview_zoomed" : "print_preview_fitted");
            const Rect page = gPrintJob.previewPageRect;
            // Turns page units into window units: a fitted page 288 wide gives 288 / 576 = 0.5, so
            // 28..44 down the page becomes 14..22 below its top.
            const double scale = zoomed ? 1.0 : double(page.right - page.left) / 576;
            auto onScreen = [&](int16_t top, int16_t left, int16_t bottom, int16_t right) {
                return Rect{int16_t(page.top + top * scale), int16_t(page.left + left * scale),
                            int16_t(page.top + bottom * scale), int16_t(page.left + right * scale)};
            };
            // "Page one" at (20, 40): its letters lie within 28..44 down
            // and 18..90 across; the paper below them holds nothing.
            EXPECT_GT(InkPixels(window, onScreen(28, 18, 44, 90)), 40) << (zoomed ? "zoomed" : "fitted");
            EXPECT_EQ(InkPixels(window, onScreen(100, 100, 300, 400)), 0) << (zoomed ? "zoomed" : "fitted");
        }
        return next < answers.size() ? answers[next++] : "b2";
    };
    RunInTestProcess(1, [] {
        CurrentProcessRecord()->printPreview = 1;
        OpenPrintManager();
        Page("Page one");
        // "next" on the only recorded page returns with it shown.
        EXPECT_EQ(PageNumber, 1);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        // The fitted page keeps its proportions inside the area less 4.
        const Rect page = gPrintJob.previewPageRect;
        EXPECT_EQ(gPrintJob.previewZoom, 0);
        const double ratio = double(page.right - page.left) / (page.bottom - page.top);
        EXPECT_NEAR(ratio, 576.0 / 756.0, 0.01);
        Page("Page two");
        EXPECT_EQ(PageNumber, 2) << "next on the last page: the count";
        EXPECT_EQ(TbxPrPagesEnded(), 1) << "b1 printed the page shown, alone";
        EndJob();
    });
    // Page 2 was asked about first: b3 to page 1 (where b3 is off), the
    // zoom twice, print, then next twice (to 2, then past the last).
    EXPECT_EQ(shown, (std::vector<int16_t>{1, 2, 1, 1, 1, 1, 2}));
    EXPECT_FALSE(previousEnabled[2]) << "on page 1 there is no previous page";
    EXPECT_TRUE(previousEnabled[1]);
    EXPECT_EQ(gPrintJob.progressDialog, nullptr);
}

TEST_F(PrintJobs, APageSmallerThanTheAreaIsShownAtActualSizeAndAPurgedPageCannotBeShown) {
    // Landscape: the page (756 x 576) fits the preview's area.
    TbxDeref(GlobalPrintRecord())[30] = 2;
    TbxPrValidate(GlobalPrintRecord());
    int asks = 0;
    // Starts as true so that the check at the end also fails if the second question never comes.
    bool enabledAfterPurge = true;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Print_Preview") return "";
        ++asks;
        if (asks == 1) return "b4";
        // Page 1 is gone from memory: no way back to it.
        enabledAfterPurge = !d->enabled.count("b3") || d->enabled["b3"];
        return "b2";
    };
    RunInTestProcess(1, [&] {
        CurrentProcessRecord()->printPreview = 1;
        OpenPrintManager();
        Page("one");
        EXPECT_EQ(gPrintJob.previewZoom, 1) << "smaller than the area: actual size";
        BeginPrintDocument(PrinterPortSlot());
        Handle first;
        // previewPages holds the handles of the recorded pictures, 4 bytes each, page 1 first.
        // Emptying a picture leaves its handle valid, which is how a purged page looks; it has to
        // happen before the finish that asks about page two.
        std::memcpy(&first, TbxDeref(gPrintJob.previewPages), 4);
        TbxEmptyHandle(first);
        FinishPrintDocument(nullptr, PrinterPortSlot());
        EXPECT_EQ(InterruptedFlag, 1) << "cancelled";
        EXPECT_EQ(CurrentProcessRecord()->ok, 0);
        EndJob();
    });
    EXPECT_FALSE(enabledAfterPurge);
}

TEST_F(PrintJobs, TheProgressWindowFillsItsMiniatureAsThePagePrints) {
    RunInTestProcess(1, [] {
        OpenPrintManager();
        BeginPrintDocument(PrinterPortSlot());
        ASSERT_NE(gPrintJob.progressDialog, nullptr);
        const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
        PagePosition = int16_t((page.bottom - page.top) * 4 / 10);
        UpdatePrintProgressIfShown();
        WindowPtr window = GetDialogWindow(gPrintJob.progressDialog);
        ASSERT_NE(window, nullptr);
        Rect area{};
        GetDialogVariableObjectRect(gPrintJob.progressDialog, "variable1", &area);
        Surface* pixels = TbxPortSurface(window);
        ASSERT_NE(pixels, nullptr);
        // The band is painted from the area's top down, about 40 % of the
        // page's height on the miniature's scale.
        const int x = (area.left + area.right) / 2 - window->portRect.left;
        int filled = 0;
        for (int y = area.top; y < area.bottom; ++y) filled += pixels->Row(y - window->portRect.top)[x] != 0xFFFFFF;
        // The bounds of 30 and 50 % leave room for rounding around the expected 40: of 100 rows,
        // 31 to 49 pass.
        EXPECT_GT(filled, (area.bottom - area.top) * 3 / 10);
        EXPECT_LT(filled, (area.bottom - area.top) * 5 / 10);
        Shot(window, "print_progress_40");
        FinishPrintDocument(nullptr, PrinterPortSlot());
        EndJob();
    });
}

TEST_F(PrintJobs, APluginsHookOpensOnTheFirstPageFollowsEachStepAndClosesAtTheEnd) {
    // Static because the hook is kept as a plain function pointer and so cannot capture; both are
    // reset for a repeated run.
    static std::vector<std::pair<int16_t, int16_t>> events;
    static bool cancelAtStep = false;
    events.clear();
    cancelAtStep = false;
    PrintHookProc hook = [](ToolboxEvent* event, GrafPtr*, const uint8_t*, Handle, int16_t page, int16_t, int32_t,
                            int32_t, int32_t*) {
        // Kind 16 opens the display, 18 is a step and 17 closes it. The event comes by pointer, so
        // the hook answers by changing its kind.
        events.emplace_back(event->kind, page);
        if (cancelAtStep && event->kind == 18) event->kind = 0;
    };
    RunInTestProcess(1, [&] {
        EXPECT_EQ(InstallPrintHook(hook, 0), 0);
        OpenPrintManager();
        Page("one");
        EXPECT_EQ(InstallPrintHook(hook, 0), -3) << "not while a progress display runs";
        Page("two");
        EndJob();
        // This install also leaves the hook in place for the cancelled job below.
        EXPECT_EQ(InstallPrintHook(hook, 0), 0) << "the display's count went down with it";
    });
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_pair(int16_t(16), int16_t(1)));
    EXPECT_EQ(events.back().first, 17);
    int opens = 0, steps = 0;
    int16_t lastPage = 0;
    for (const auto& e : events) {
        opens += e.first == 16;
        if (e.first == 18) {
            ++steps;
            EXPECT_GE(e.second, lastPage);
            lastPage = e.second;
        }
    }
    EXPECT_EQ(opens, 1);
    EXPECT_GT(steps, 1);
    EXPECT_EQ(lastPage, 2) << "the page argument counts the page in progress from 1";
    // Event kind 0 cancels: the interruption flag and the aborted printer.
    events.clear();
    cancelAtStep = true;
    RunInTestProcess(1, [&] {
        OpenPrintManager();
        // The first step already comes while the document begins, so the cancel shows before the
        // test has drawn anything.
        BeginPrintDocument(PrinterPortSlot());
        EXPECT_EQ(InterruptedFlag, 1);
        EXPECT_EQ(GetPrintError(), kPrintAbort);
        EndPrintJob();
        // Installing null also takes the test's hook out again before the next test.
        EXPECT_EQ(InstallPrintHook(nullptr, 0), 0) << "an emergency end lowers the display's count too";
    });
}

TEST_F(PrintJobs, PrintMethodsTwoAndThreeDrawThePageThroughAPicture) {
    // The box starts inside out, so the first ink pixel sets all four sides: ink at row 100,
    // column 50 makes it 100, 50, 100, 50. Its edges are the outermost ink pixels themselves.
    auto inkBox = [](Handle page) {
        Surface image;
        Rect box{32767, 32767, -1, -1};
        if (!TbxPrPageImage(page, GlobalPrintRecord(), image)) return box;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.Row(y)[x] != 0xFFFFFF) {
                    box.top = std::min<int16_t>(box.top, int16_t(y));
                    box.left = std::min<int16_t>(box.left, int16_t(x));
                    box.bottom = std::max<int16_t>(box.bottom, int16_t(y));
                    box.right = std::max<int16_t>(box.right, int16_t(x));
                }
        return box;
    };
    std::vector<Rect> boxes;
    for (int32_t method : {0, 2, 3}) {
        gPrintingMethod.method = method;
        RunInTestProcess(1, [] {
            OpenPrintManager();
            Page("Through a picture");
            EndJob();
        });
        ASSERT_FALSE(TbxPrKeptPages().empty()) << method;
        boxes.push_back(inkBox(TbxPrKeptPages().back()));
    }
    gPrintingMethod.method = 0;
    // Eight image pixels are about two page units (8 * 72 / 300 = 1.92), room for the rounding of
    // a page drawn by way of a picture.
    for (size_t i = 1; i < boxes.size(); ++i) {
        EXPECT_NEAR(boxes[i].top, boxes[0].top, 8) << i;
        EXPECT_NEAR(boxes[i].left, boxes[0].left, 8) << i;
        EXPECT_NEAR(boxes[i].bottom, boxes[0].bottom, 8) << i;
        EXPECT_NEAR(boxes[i].right, boxes[0].right, 8) << i;
    }
}

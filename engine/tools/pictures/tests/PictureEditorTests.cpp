// The picture editor: the document's frames and undo, floating selections
// and their clipboard form, the canvas's zoom, centring, grid and edit
// confirmation, the tools' drags, clicks and keys, and the stand-alone
// editor with its resize dialog and plug-in service 402. Drawings are
// checked by pixels of the work image and saved as PNG for a reviewer.
#include "engine/services/EngineResources.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/pictures/editor/PaintTools.h"
#include "engine/tools/pictures/editor/PaintTrackers.h"
#include "engine/tools/pictures/editor/PictureCanvas.h"
#include "engine/tools/pictures/editor/PictureDocument.h"
#include "engine/tools/pictures/editor/StandaloneEditor.h"
#include "engine/tools/pictures/tests/PictureFuzz.h"
#include "engine/tools/pictures/tests/PictureTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/tests/EngineDouble.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// White and black read the same in either byte order, so they serve for port pixels and for
// surface pixels alike. Red does not.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
// Colours as the ports take and give them (COLORREF: blue in the high byte).
constexpr uint32_t kRed = 0x0000FF;

// What the editor asked the user, and the answer it gets.
struct Questions {
    int asked = 0;
    bool answer = true;
    std::string last;
};
// Global because the editor takes a plain function for its questions, which has no fixture to
// write to. SetUp resets it, so counts start at 0 in each test.
Questions gQuestions;
// The question comes as a length-prefixed string, so its text starts at the second byte.
bool Answer(const uint8_t* question) {
    ++gQuestions.asked;
    gQuestions.last.assign(reinterpret_cast<const char*>(question + 1), question[0]);
    return gQuestions.answer;
}

// Hears the canvas's messages; allows editing unless told otherwise.
class Supervisor : public PictureEditorSupervisor {
public:
    // Permission is given by writing 1 through the argument; leaving it alone is a refusal. The
    // code is recorded first, so a refused request is in the list too.
    void CanvasMessage(PictureCanvas*, int32_t code, intptr_t argument) override {
        messages.push_back(code);
        if (code == kCanvasMayEditMessage && allow) *reinterpret_cast<int16_t*>(argument) = 1;
    }
    bool allow = true;
    std::vector<int32_t> messages;
};

// A w × h picture: white with a red square (2, 2, 4 × 4) and a black pixel
// at (0, 0).
Handle TestPicture(int16_t w, int16_t h) {
    // The builder's PaintRect takes edges: 2, 2, 6, 6 covers pixels 2 to 5 both ways. Colours are
    // 16 bits a channel.
    return PictBuilder(w, h)
        .Fore(0xFFFF, 0, 0)
        .PaintRect(2, 2, 6, 6)
        .Fore(0, 0, 0)
        .PaintRect(0, 0, 1, 1)
        .Make();
}

// Drops the high byte, so a colour compares equal whatever the port keeps there.
uint32_t Pixel(GraphicsPort* port, int32_t x, int32_t y) { return port->GetPixel(x, y) & 0xFFFFFF; }

// Each test gets a window, the engine's resources and a scripted answer to the editor's question.
// MakeEditor puts a view and a document over the window, OpenEditor also opens the document for
// changes, and PressAt turns a picture point into a mouse press. The fixture owns the view and the
// document.
class PictureEditorTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        ASSERT_GT(OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, std::cerr), 0);
        gQuestions = Questions{};
        // Set after the questions are reset, and taken away in TearDown, so that no question of a
        // later test reaches Answer by chance.
        SetPictureEditorAsk(Answer);
        window = OpenWindow(560, 400);
        TbxSetPort(window->GetWindow());
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    }
    void TearDown() override {
        // The view goes before the document, because its canvas still refers to it.
        delete view;
        delete document;
        SetPictureEditorAsk(nullptr);
        TbxResetResources();
        ViewFixture::TearDown();
    }
    // The editor view over the window, on a document of the picture.
    PictureCanvas* MakeEditor(Handle picture, int16_t confirmed = 1) {
        // A second call in one test frees the first editor, so a canvas taken from the earlier
        // call must not be used any more. Both pointers may be null, which delete accepts.
        delete view;
        delete document;
        AreaCreationRecord record;
        record.right = 560, record.bottom = 400;
        view = new PictureEditorView(nullptr, &record);
        // The supervisor is set before the document, so it is in place for whatever the canvas
        // reports from then on.
        view->SetSupervisor(&supervisor);
        document = new FramedPictureDocument(picture, confirmed);
        PictureCanvas* canvas = view->GetCanvas();
        canvas->SetDocument(document);
        return canvas;
    }
    PictureCanvas* OpenEditor(Handle picture) {
        PictureCanvas* canvas = MakeEditor(picture);
        // 1 means open with no question asked, which holds because MakeEditor marks the picture as
        // confirmed by default.
        EXPECT_EQ(canvas->EnsureOpen(), 1);
        return canvas;
    }
    // Draws the window as the engine does and saves it.
    void Screenshot(const std::string& name) {
        // Top, left, bottom, right: the whole window of 560 by 400. The event carries the address
        // of this local, which is enough because the event is handled before the function returns.
        Rect area{0, 0, 400, 560};
        AreaEventRecord update{};
        update.eventCode = 6;
        update.firstValue = reinterpret_cast<intptr_t>(&area);
        view->HandleAreaEvent(&update);
        EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/" + name));
    }
    // A press at a picture point of the canvas, released where it was.
    EventRecord PressAt(PictureCanvas* canvas, int32_t x, int32_t y, bool alt = false, bool shift = false) {
        // Half a zoom is added to hit the middle of the enlarged pixel: at zoom 4, picture point 3
        // gives 3 * 4 + 2 = 14 plus the centring offset.
        const int32_t h = x * canvas->zoom + canvas->centerOffsetX + canvas->zoom / 2;
        const int32_t v = y * canvas->zoom + canvas->centerOffsetY + canvas->zoom / 2;
        int32_t sh, sv;
        canvas->GetScreenLocation(&sh, &sv);
        // A Point is vertical first. The screen position takes off the scroll, while the event
        // below keeps the canvas's own coordinates.
        const Point at{int16_t(sv + v - canvas->scrollY), int16_t(sh + h - canvas->scrollX)};
        EventQueueSetMouse(at);
        // The button is up already, so a drag loop that polls it ends at once. A test that wants a
        // real drag must press it after this call.
        EventQueueSetButton(false);
        return EventRecord(h, v, 0, false, false, false, alt, shift, 1, 0);
    }
    // The work image shows the picture with the floating selection over it; the document's picture
    // port shows the picture alone, with the hole the selection left.
    GraphicsPort* Work() { return document->workPort; }

    WindowView* window = nullptr;
    PictureEditorView* view = nullptr;
    FramedPictureDocument* document = nullptr;
    Supervisor supervisor;
};

// The engine double answering the form dialogs' requests for a test.
class DialogEngine {
public:
    // The bridge is connected to the double's static entry. The engine member is constructed
    // before this body runs, so its dialogs can be installed here.
    DialogEngine() {
        InitHostBridge(EngineDouble::Entry);
        engine.InstallDialogs();
    }
    // Takes the bridge down and clears the callback, which would otherwise still lead to this
    // double after it is gone.
    ~DialogEngine() {
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
    }
    EngineDouble engine;
};

// --- The document ---

TEST_F(PictureEditorTest, FramesDivideThePictureAndTheLastColumnBelongsToNone) {
    FramedPictureDocument frames(TestPicture(100, 40), 1);
    ASSERT_TRUE(frames.Open());
    // With true the 3 and 1 are columns and rows; with false, as further down, the numbers are a
    // frame's size. 100 / 3 gives a width of 33, and 3 * 33 = 99 leaves pixel 99 over.
    ASSERT_TRUE(frames.SetMode(1, 3, 1, true));
    EXPECT_EQ(frames.width, 33) << "100 pixels in 3 columns";
    EXPECT_EQ(frames.columns, 3);
    EXPECT_EQ(frames.rows, 1);
    ASSERT_TRUE(frames.SelectFrame(1, 0, false));
    EXPECT_FALSE(frames.SelectFrame(3, 0, false)) << "pixel 99 lies in no frame";
    EXPECT_EQ(frames.currentColumn, 1) << "and the frame stays";
    ASSERT_TRUE(frames.SelectFrame(2, 0, false));
    bool left, right, up, down;
    // Column 2 is the last of 0 to 2, so there is a frame to the left and none to the right.
    frames.GetNavigation(&left, &right, &up, &down);
    EXPECT_TRUE(left);
    EXPECT_FALSE(right);
    EXPECT_TRUE(frames.NextFrame());
    EXPECT_EQ(frames.currentColumn, 0) << "after the last frame comes the first";
    EXPECT_EQ(frames.currentRow, 0);
    EXPECT_FALSE(frames.SetMode(1, 200, 1, false)) << "a frame wider than the picture";
    // A refused mode leaves the division as it was.
    EXPECT_EQ(frames.width, 33);
    EXPECT_TRUE(frames.TakeResult().IsEmpty()) << "nothing while open";
    frames.Close(false, false);
    EXPECT_TRUE(frames.TakeResult().IsEmpty()) << "nothing when closed without saving";
}

TEST_F(PictureEditorTest, ClearShowsTheHoleAndATextBoxHandleIsHitFromOutside) {
    PictureCanvas* canvas = OpenEditor(TestPicture(20, 20));
    canvas->SetTool(kToolRectSelection, true);
    auto* selection = new RectPaintTool(Work(), RectShape(2, 2, 4, 4));
    // The selection is handed over here and not deleted by the test.
    canvas->LiftSelection(selection);
    canvas->Clear();
    document->MergeSelection(true);
    EXPECT_EQ(Pixel(Work(), 3, 3), kWhite) << "the hole and nothing at its place";
    TextPaintTool text(Work(), RectShape(10, 10, 6, 4));
    // The box covers 10 to 16 across and 10 to 14 down. With its handles shown, a point 2 pixels
    // outside the corner hits handle 6, a point inside gives 1 and one farther off gives 0.
    text.showHandles = 1;
    EXPECT_EQ(text.HitTest(8, 8), 6);
    EXPECT_EQ(text.HitTest(12, 11), 1);
    EXPECT_EQ(text.HitTest(4, 4), 0);
}

TEST_F(PictureEditorTest, RevertIsOneLevelOfUndoAndResizeScalesOrCuts) {
    FramedPictureDocument doc(TestPicture(20, 10), 1);
    ASSERT_TRUE(doc.Open());
    doc.workPort->SetFillRGB(kBlack);
    // A port's PaintRect takes a corner and a size, unlike the picture builder's: this covers 10
    // to 12 across and 5 to 7 down.
    doc.workPort->PaintRect(10, 5, 3, 3);
    EXPECT_EQ(Pixel(doc.workPort, 11, 6), kBlack);
    doc.Revert();
    EXPECT_EQ(Pixel(doc.workPort, 11, 6), kWhite) << "back to the last commit";
    struct Case {
        int16_t type;
        uint32_t at8;
    } cases[] = {{1, kRed}, {0, kWhite}};
    // Doubling the size with type 1 stretches the square from 2 to 5 into 4 to 11, so 8, 8 is red.
    // Type 0 leaves the square where it was and adds white around it.
    for (const Case& c : cases) {
        FramedPictureDocument sized(TestPicture(20, 10), 1);
        ASSERT_TRUE(sized.Open());
        // Prints the image to stderr, one character a pixel: a dot for white, R for red, X for any
        // other colour. Nothing is checked here; the second print shows the image after the
        // resize.
        for (int y = 0; y < 10; ++y) { for (int x = 0; x < 20; ++x) fprintf(stderr, "%c", Pixel(sized.workPort, x, y) == kWhite ? '.' : Pixel(sized.workPort, x, y) == kRed ? 'R' : 'X'); fprintf(stderr, "\n"); }
        ASSERT_EQ(sized.Resize(40, 20, c.type), 1);
        for (int y = 0; y < 20; ++y) { for (int x = 0; x < 40; ++x) fprintf(stderr, "%c", Pixel(sized.workPort, x, y) == kWhite ? '.' : Pixel(sized.workPort, x, y) == kRed ? 'R' : 'X'); fprintf(stderr, "\n"); }
        EXPECT_EQ(sized.width, 40);
        EXPECT_EQ(Pixel(sized.workPort, 8, 8), c.at8) << "type " << c.type << " (the square grows when scaled)";
        EXPECT_EQ(Pixel(sized.workPort, 30, 15), kWhite);
        sized.Close(false, false);
    }
    doc.Close(false, false);
}

// --- Selections ---

TEST_F(PictureEditorTest, DrawBrushLinePaintsSquaresAroundEachPoint) {
    DibSectionPort* port = NewPictureImage(20, 20);
    port->SetFillRGB(kBlack);
    // A line whose ends are the same point still paints one brush square: size 3 around 10, 10
    // covers 9 to 11. The loop also checks a ring of one pixel around it.
    DrawBrushLine(port, 3, 10, 10, 10, 10);
    for (int y = 8; y <= 12; ++y)
        for (int x = 8; x <= 12; ++x)
            EXPECT_EQ(Pixel(port, x, y), (x >= 9 && x <= 11 && y >= 9 && y <= 11) ? kBlack : kWhite) << x << "," << y;
    delete port;
}

TEST_F(PictureEditorTest, AMovedRectangleLeavesWhiteAndUndoBringsItBack) {
    PictureCanvas* canvas = OpenEditor(TestPicture(20, 20));
    canvas->SetTool(kToolRectSelection, true);
    // Fixes the state before the lift.
    document->Commit();
    auto* selection = new RectPaintTool(Work(), RectShape(2, 2, 4, 4));
    canvas->LiftSelection(selection);
    ASSERT_EQ(document->GetSelection(), selection);
    // Dragged 10 pixels to the right.
    EventRecord press = PressAt(canvas, 3, 3);
    SelectionTracker tracker(canvas, press);
    tracker.Begin(nullptr);
    // The press was at 3 and the step goes to 13, so the selection moves by 10, from 2 to 12, and
    // its red pixels follow.
    tracker.Step(13, 3, false, false);
    tracker.Finish(nullptr, nullptr);
    EXPECT_EQ(selection->bounds.x, 12);
    EXPECT_EQ(Pixel(Work(), 3, 3), kWhite) << "its old place is white";
    EXPECT_EQ(Pixel(Work(), 13, 3), kRed);
    // Undo after a move puts the selection back but leaves it floating. Undo after a bare lift,
    // further down, ends the selection.
    canvas->Undo();
    EXPECT_EQ(selection->bounds.x, 2) << "the move is undone";
    EXPECT_EQ(Pixel(Work(), 3, 3), kRed);
    EXPECT_EQ(Pixel(Work(), 13, 3), kWhite);
    // Undoing a lift drops the selection and puts its pixels back.
    document->MergeSelection(true);
    // The merged picture becomes the state to go back to, so the next undo takes back the lift
    // alone.
    document->Commit();
    canvas->LiftSelection(new RectPaintTool(Work(), RectShape(2, 2, 4, 4)));
    EXPECT_EQ(Pixel(document->GetPicturePort(), 3, 3), kWhite) << "the hole in the picture image";
    canvas->Undo();
    EXPECT_EQ(document->GetSelection(), nullptr);
    EXPECT_EQ(Pixel(Work(), 3, 3), kRed);
}

TEST_F(PictureEditorTest, APolygonSelectionGoesToTheClipboardWithItsShapeAndPastesAtTheOrigin) {
    PictureCanvas* canvas = OpenEditor(TestPicture(20, 20));
    PolygonShape triangle;
    for (auto [x, y] : {std::pair{2, 2}, {8, 2}, {2, 8}}) triangle.AddPoint(x, y);
    auto* selection = new PolygonPaintTool(Work(), RectShape(2, 2, 7, 7), triangle);
    canvas->LiftSelection(selection);
    canvas->Copy();
    Handle info = ReadClipboardOfType(kSelectionInfoType);
    ASSERT_NE(info, 0u);
    Bytes bytes = BytesOf(info);
    // The handle read from the clipboard is the caller's to dispose of.
    TbxDisposeHandle(info);
    // 'POLY' twice (each code reversed), a count of 3, then x and y pairs.
    Bytes expected = {'Y', 'L', 'O', 'P', 'Y', 'L', 'O', 'P', 3, 0};
    // The points are stored relative to the selection's corner, so 8, 2 becomes 6, 0. Each value
    // is 4 bytes with the low byte first, which makes 10 + 3 * 8 = 34 bytes in all.
    for (int32_t v : {0, 0, 6, 0, 0, 6})
        for (int b = 0; b < 4; ++b) expected.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(IsOnClipboard(kClipboardPicture));
    document->MergeSelection(true);
    // Another tool is chosen first, so that the lasso found after the paste can only come from the
    // paste.
    canvas->SetTool(kToolPencil, true);
    canvas->Paste();
    PaintTool* pasted = document->GetSelection();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(canvas->tool, kToolLasso) << "a polygon pastes with the lasso";
    EXPECT_EQ(pasted->bounds.x, 0);
    EXPECT_EQ(pasted->bounds.y, 0);
    // The triangle's long side is where x + y = 6. Point 6, 6 lies within the bounds of 7 by 7, so
    // the answer depends on the shape and not on its bounds.
    EXPECT_TRUE(pasted->ContainsPoint(1, 1));
    EXPECT_FALSE(pasted->ContainsPoint(6, 6)) << "outside the triangle's long side";
}

TEST_F(PictureEditorTest, DamagedSelectionInfoPastesARectangleAndUnknownCodesNothing) {
    // A known code with bad data falls back to a rectangle, while an unknown code is reported as
    // such. A count of 9 would need 72 bytes of points and the item has 4; FF FF is a count of -1;
    // the region claims 2147483647 bytes and has 2. An item shorter than a code also gives a
    // rectangle.
    struct Case {
        const char* name;
        Bytes bytes;
        SelectionInfo::Kind kind;
    } cases[] = {
        {"oval", {'L', 'A', 'V', 'O'}, SelectionInfo::Oval},
        {"count past the item", {'Y', 'L', 'O', 'P', 'Y', 'L', 'O', 'P', 9, 0, 0, 0, 0, 0}, SelectionInfo::Rectangle},
        {"negative count", {'Y', 'L', 'O', 'P', 'Y', 'L', 'O', 'P', 0xFF, 0xFF}, SelectionInfo::Rectangle},
        {"region length past the item", {'_', 'N', 'G', 'R', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}, SelectionInfo::Rectangle},
        {"short", {'_', 'N'}, SelectionInfo::Rectangle},
        {"unknown code", {'X', 'X', 'X', 'X'}, SelectionInfo::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadSelectionInfo(c.bytes.data(), int32_t(c.bytes.size())).kind, c.kind) << c.name;
}

TEST_F(PictureEditorTest, SelectionInfoFuzz) {
    // Appends the low n bytes of a value, lowest first, the order in which the item stores its
    // numbers.
    auto little = [](Bytes* out, uint32_t v, int n) {
        for (int b = 0; b < n; ++b) out->push_back(uint8_t(v >> (8 * b)));
    };
    Bytes polygon = {'Y', 'L', 'O', 'P', 'Y', 'L', 'O', 'P', 3, 0};
    for (int32_t v : {0, 0, 5, 0, 0, 4}) little(&polygon, uint32_t(v), 4);
    Bytes region = {'_', 'N', 'G', 'R'};
    RegionShape square(0, 0, 4, 4);
    // The region's bytes come from a real export, so this seed is well formed; the code and the
    // length are put in front by hand.
    Handle exported = square.ExportData();
    ASSERT_NE(exported, 0u);
    Bytes data = BytesOf(exported);
    TbxDisposeHandle(exported);
    little(&region, uint32_t(data.size()), 4);
    region.insert(region.end(), data.begin(), data.end());
    // The offsets name the bytes to vary. In the polygon 8 and 9 are the count and 10 starts the
    // first point; in the region 4 to 7 are the length and 8 starts the data.
    std::vector<FuzzSeed> seeds = {
        FuzzSeed{{'T', 'C', 'E', 'R'}, {0}},
        FuzzSeed{{'L', 'A', 'V', 'O'}, {0}},
        FuzzSeed{polygon, {8, 9, 10}},
        FuzzSeed{region, {4, 5, 7, 8}},
    };
    // Every seed has to be accepted unchanged, otherwise the campaign would start from input that
    // is refused anyway.
    for (const FuzzSeed& seed : seeds) EXPECT_EQ(FuzzSelectionInfo(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzSelectionInfo, seeds, 20, 60, 0x9816105);
    EXPECT_GT(counts.accepted, 0);
    // Both outcomes have to occur: a reader that accepted everything would fail here, and one that
    // refused everything fails on the line before.
    EXPECT_GT(counts.refused, 0);
}

TEST_F(PictureEditorTest, EnterWithShiftLeavesAStampAndEnterAlonePastesDown) {
    PictureCanvas* canvas = OpenEditor(TestPicture(20, 20));
    canvas->SetTool(kToolRectSelection, true);
    auto* selection = new RectPaintTool(Work(), RectShape(2, 2, 4, 4));
    canvas->LiftSelection(selection);
    KeyEvent left(0, kKeyLeftArrow, false, false, false);
    // Each arrow press moves the selection by one pixel: two presses bring it from 2 to 0, and the
    // third has no room left.
    for (int i = 0; i < 2; ++i) canvas->HandleKeyDown(&left);
    EXPECT_EQ(selection->bounds.x, 0);
    canvas->HandleKeyDown(&left);
    EXPECT_EQ(selection->bounds.x, 0) << "the left edge stays inside the picture";
    // The last flag is Shift. The stamp is left at 0, where the selection stands at this moment.
    KeyEvent stamp(0, kKeyEnter, false, false, true);
    canvas->HandleKeyDown(&stamp);
    EXPECT_TRUE(selection->HasStamps());
    EXPECT_EQ(document->GetSelection(), selection) << "a stamp keeps the selection floating";
    KeyEvent right(0, kKeyRightArrow, false, false, false);
    // Ten steps move the selection to 10 to 13, clear of the stamp at 0 to 3, so the two can be
    // told apart by pixels.
    for (int i = 0; i < 10; ++i) canvas->HandleKeyDown(&right);
    KeyEvent enter(0, kKeyEnter, false, false, false);
    canvas->HandleKeyDown(&enter);
    EXPECT_EQ(document->GetSelection(), nullptr);
    EXPECT_EQ(Pixel(Work(), 1, 3), kRed) << "the stamp stays";
    EXPECT_EQ(Pixel(Work(), 11, 3), kRed) << "the selection pasted down";
    EXPECT_EQ(Pixel(Work(), 3, 1), kWhite);
    EXPECT_EQ(Pixel(Work(), 7, 7), kWhite);
}

// --- The canvas ---

TEST_F(PictureEditorTest, ZoomCentresTheImageAndLimitsTheZoomCommands) {
    RectShape frame(0, 0, 100, 100);
    PictureCanvas canvas(nullptr, &frame, nullptr);
    FramedPictureDocument small(TestPicture(10, 10), 1);
    canvas.SetDocument(&small);
    canvas.SetZoom(4);
    // 10 pixels at zoom 4 are 40 wide, and (100 - 40) / 2 leaves 30 on each side.
    EXPECT_EQ(canvas.imageArea.x, 30);
    EXPECT_EQ(canvas.imageArea.y, 30);
    EXPECT_EQ(canvas.imageArea.width, 40);
    canvas.SetZoom(11);
    EXPECT_EQ(canvas.zoom, 4) << "a zoom set by value takes 1 to 10";
    // 50 calls are more than enough to get from 4 to 40, so the limit is what stops them.
    for (int i = 0; i < 50; ++i) canvas.ZoomIn();
    EXPECT_EQ(canvas.zoom, 40) << "the zoom tool stops at 40";
    int32_t x = 55, y = 0;
    // At zoom 40 the image is 400 wide and overflows the view, so there is no centring offset: 55
    // / 40 gives picture column 1.
    canvas.ViewToPicture(&x, &y);
    EXPECT_EQ(x, 1);
    RectShape shown = canvas.PictureToView(RectShape(1, 1, 2, 2));
    EXPECT_EQ(shown.width, 80);
    // The document was declared after the canvas and is destroyed first, so the canvas has to let
    // go of it here.
    canvas.SetDocument(nullptr);

    // In the editor view the zoom-in command is offered below 20 only.
    PictureCanvas* editor = MakeEditor(TestPicture(10, 10));
    Command* zoomIn = view->FindCommand(200);
    ASSERT_NE(zoomIn, nullptr);
    // 10 is the highest zoom SetZoom takes; the rest is done in steps of one. Nine steps reach 19,
    // where the command is still offered, and the tenth reaches 20.
    editor->SetZoom(10);
    for (int i = 0; i < 9; ++i) editor->ZoomIn();
    EXPECT_TRUE(zoomIn->IsEnabled());
    editor->ZoomIn();
    EXPECT_EQ(editor->zoom, 20);
    EXPECT_FALSE(zoomIn->IsEnabled());
}

TEST_F(PictureEditorTest, GridLinesShowFromZoomThree) {
    PictureCanvas* canvas = OpenEditor(PictBuilder(20, 20).Fore(0, 0, 0).PaintRect(0, 0, 20, 20).Make());
    canvas->gridLines = 1;
    struct Case {
        int16_t zoom;
        bool grid;
    } cases[] = {{2, false}, {3, true}, {4, true}};
    for (const Case& c : cases) {
        canvas->SetZoom(c.zoom);
        // Draws the window for the pixel checks below. The file name is the same each time, so the
        // picture of zoom 4 is the one that remains.
        Screenshot("picture-editor-grid.png");
        // The view draws into the window: a white line lies between the
        // first two fat bits of an all-black picture.
        int32_t sh, sv;
        canvas->GetLocation(&sh, &sv);
        // The first column of the second enlarged pixel, where the grid line falls. At zoom 3 that
        // pixel takes columns 3 to 5: 3 is white and 4, checked last, is black again, so the line
        // is one pixel wide. The row is one below the top, off any horizontal line there.
        const int32_t h = sh + canvas->imageArea.x + c.zoom - canvas->scrollX;
        const int32_t v = sv + canvas->imageArea.y + 1 - canvas->scrollY;
        Surface* surface = TbxPortSurface(window->GetWindow());
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ((surface->At(h, v) & 0xFFFFFF) == kWhite, c.grid) << "zoom " << c.zoom;
        EXPECT_EQ(surface->At(h + 1, v) & 0xFFFFFF, kBlack);
    }
}

TEST_F(PictureEditorTest, TheFirstChangeOfAnUnconfirmedPictureAsksOnce) {
    // The 0 marks the picture as not yet confirmed, so EnsureOpen has to ask.
    PictureCanvas* canvas = MakeEditor(TestPicture(20, 20), 0);
    gQuestions.answer = false;
    EXPECT_EQ(canvas->EnsureOpen(), 0);
    EXPECT_EQ(gQuestions.asked, 1);
    EXPECT_EQ(gQuestions.last, "Do you want to edit this picture?");
    // The supervisor is asked first, then the user; the refusal is reported because the user said
    // no.
    EXPECT_EQ(supervisor.messages, (std::vector<int32_t>{kCanvasMayEditMessage, kCanvasRefusedMessage}));
    EXPECT_FALSE(document->IsOpen()) << "nothing changed";
    gQuestions.answer = true;
    // 0 is a refusal, 2 means opened by this very call after the question, and 1 means it was open
    // already.
    EXPECT_EQ(canvas->EnsureOpen(), 2);
    EXPECT_EQ(canvas->EnsureOpen(), 1);
    EXPECT_EQ(gQuestions.asked, 2) << "asked once more, then open";
    // A supervisor that refuses stops the change before any question.
    PictureCanvas* other = MakeEditor(TestPicture(20, 20), 0);
    // Set after the new editor is made. The question count stays at 2 below, so the supervisor's
    // refusal comes before the user is asked.
    supervisor.allow = false;
    EXPECT_EQ(other->EnsureOpen(), 0);
    EXPECT_EQ(gQuestions.asked, 2);
    document->SetLocked(true);
    EXPECT_EQ(other->EnsureOpen(), 0);
}

// --- The tools ---

TEST_F(PictureEditorTest, ShiftSnapsLinesAndDragBoxesStartAtTheSmallerCorner) {
    struct Line {
        int32_t dx, dy, wantX, wantY;
    } lines[] = {{10, 6, 6, 6}, {10, 4, 10, 0}, {-3, 10, 0, 10}, {-7, -5, -5, -5}};
    // A drag near the diagonal ends with both distances at the smaller one and keeps its signs:
    // 10, 6 gives 6, 6 and -7, -5 gives -5, -5. A flatter one loses its shorter distance: 10, 4
    // gives 10, 0.
    for (const Line& l : lines) {
        int32_t dx = l.dx, dy = l.dy;
        SnapLine(&dx, &dy);
        EXPECT_EQ(dx, l.wantX) << l.dx << "," << l.dy;
        EXPECT_EQ(dy, l.wantY) << l.dx << "," << l.dy;
    }
    struct Box {
        int32_t x, y;
        bool square, centred;
        RectShape want;
    } boxes[] = {
        {10, 15, false, false, RectShape(10, 15, 11, 6)},
        {30, 25, false, false, RectShape(20, 20, 10, 5)},
        {20, 20, false, false, RectShape(20, 20, 1, 0)},
        {30, 26, true, false, RectShape(20, 20, 6, 6)},
        {25, 23, false, true, RectShape(15, 17, 10, 6)},
    };
    // The drags start at 20, 20. Going left and up the box includes the starting pixel, 20 - 10 +
    // 1 = 11 wide; going right and down it stops before the end point, 10 wide. A square takes the
    // smaller side, 6. A centred box reaches 5 and 3 to either side, so it is 10 by 6 from 15, 17.
    for (const Box& b : boxes) {
        RectShape got = DragBox(20, 20, b.x, b.y, b.square, b.centred);
        EXPECT_TRUE(got.Equals(b.want)) << b.x << "," << b.y << ": " << got.x << "," << got.y << " " << got.width
                                        << "x" << got.height;
    }
}

TEST_F(PictureEditorTest, APencilDragWithShiftKeepsItsFirstDirection) {
    PictureCanvas* canvas = OpenEditor(PictBuilder(30, 30).Make());
    canvas->SetTool(kToolPencil, true);
    // Shift is set as a key state because the press itself carries no Shift. It has to be down
    // before the tracker's steps and is let go afterwards, since the queue's keys are shared with
    // the other tests.
    EventQueueSetKey(win32::VK_SHIFT, true);
    PaintTracker tracker(canvas, PressAt(canvas, 5, 5));
    tracker.Begin(nullptr);
    // 3 across and 1 down decides for the horizontal direction. The next step goes farther down
    // than across and still stays on row 5.
    tracker.Step(8, 6);
    tracker.Step(12, 15);
    tracker.Finish(nullptr, nullptr);
    EventQueueSetKey(win32::VK_SHIFT, false);
    EXPECT_EQ(tracker.directionLock, 2);
    EXPECT_EQ(Pixel(Work(), 12, 5), kBlack) << "the stroke stays on row 5";
    EXPECT_EQ(Pixel(Work(), 12, 15), kWhite);
    EXPECT_EQ(Pixel(Work(), 8, 6), kWhite);
}

TEST_F(PictureEditorTest, ARectangleDragDrawsTheBoxAndASelectionDragLiftsIt) {
    PictureCanvas* canvas = OpenEditor(TestPicture(40, 40));
    canvas->SetTool(kToolRectangle, true);
    PaintTracker tracker(canvas, PressAt(canvas, 20, 20));
    tracker.Begin(nullptr);
    tracker.Step(25, 25);
    tracker.Step(10, 15);
    tracker.Finish(nullptr, nullptr);
    // The box follows the last step alone, from 10, 15 to the starting point at 20, 20, which
    // belongs to it as its opposite corner. The pixels checked below are two corners and a point
    // inside.
    EXPECT_TRUE(tracker.box.Equals(RectShape(10, 15, 11, 6)));
    EXPECT_EQ(Pixel(Work(), 10, 15), kBlack);
    EXPECT_EQ(Pixel(Work(), 20, 20), kBlack);
    EXPECT_EQ(Pixel(Work(), 15, 17), kWhite) << "framed, not filled";
    EXPECT_EQ(Pixel(Work(), 25, 25), kWhite) << "the earlier box was reverted";
}

TEST_F(PictureEditorTest, ALassoDraggedByTheMouseLiftsTheInsideOfItsPolygon) {
    PictureCanvas* canvas = OpenEditor(TestPicture(30, 30));
    canvas->SetTool(kToolLasso, true);
    EventRecord press = PressAt(canvas, 2, 2);
    int32_t sh, sv;
    canvas->GetScreenLocation(&sh, &sv);
    // Turns a picture point into a screen point, vertical first. The picture is shown at zoom 1,
    // so there is no scaling here.
    auto at = [&](int32_t x, int32_t y) {
        return Point{int16_t(sv + y + canvas->centerOffsetY - canvas->scrollY),
                     int16_t(sh + x + canvas->centerOffsetX - canvas->scrollX)};
    };
    // Two moves with the button down and a release at the last point. With the press at 2, 2 they
    // make a triangle.
    const PointerStep steps[] = {{2, at(24, 2), true}, {2, at(2, 24), true}, {2, at(2, 24), false}};
    // Must come after PressAt, which leaves the button up; otherwise the drag would be over before
    // its first step.
    EventQueueSetButton(true);
    EventQueueScriptPointer(steps, 3);
    canvas->HandleMouseDown(&press);
    PaintTool* selection = document->GetSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(canvas->tool, kToolLasso);
    // The long side runs where x + y = 26: 4, 4 lies inside it and 20, 20 well beyond.
    EXPECT_TRUE(selection->ContainsPoint(4, 4));
    EXPECT_FALSE(selection->ContainsPoint(20, 20)) << "beyond the long side";
    EXPECT_EQ(Pixel(document->GetPicturePort(), 4, 4), kWhite) << "lifted out of the picture";
    EXPECT_EQ(Pixel(Work(), 4, 4), kRed) << "and floating over it";
    EXPECT_EQ(supervisor.messages.back(), kCanvasChangedMessage);
}

TEST_F(PictureEditorTest, AltClickWithTheBucketPicksTheFillColourAndTheBucketReturns) {
    PictureCanvas* canvas = OpenEditor(TestPicture(20, 20));
    canvas->SetTool(kToolBucket, true);
    EventRecord alt = PressAt(canvas, 3, 3, true);
    canvas->HandleMouseDown(&alt);
    // The picked colour is in the ports' byte order, the same as kRed.
    EXPECT_EQ(canvas->fillColor, kRed);
    EXPECT_EQ(canvas->tool, kToolBucket);
    EXPECT_EQ(Pixel(Work(), 10, 10), kWhite) << "nothing filled";
    // Given in the canvas's own coordinates, above and left of the image, with Alt down: the
    // bucket has to come back even though there is no pixel to pick.
    EventRecord outside(-5, -5, 0, false, false, false, true, false, 1, 0);
    canvas->HandleMouseDown(&outside);
    EXPECT_EQ(canvas->tool, kToolBucket) << "also after a press outside the image";
    // A plain click fills the white area with the fill colour, up to the edge.
    EventRecord click = PressAt(canvas, 10, 10);
    canvas->HandleMouseDown(&click);
    // The fill starts in the white area and runs to the last pixel at 19, 19, but the black pixel
    // in the corner differs in colour and stays.
    EXPECT_EQ(Pixel(Work(), 10, 10), kRed);
    EXPECT_EQ(Pixel(Work(), 19, 19), kRed);
    EXPECT_EQ(Pixel(Work(), 0, 0), kBlack);
    EXPECT_EQ(supervisor.messages.back(), kCanvasChangedMessage);
}

TEST_F(PictureEditorTest, TheEditorAtZoomFourWithItsToolsAndAFloatingSelection) {
    PictureCanvas* canvas = OpenEditor(PictBuilder(48, 32)
                                           .Fore(0, 0, 0xFFFF)
                                           .PaintOval(4, 4, 28, 28)
                                           .Fore(0xFFFF, 0, 0)
                                           .PaintRect(20, 10, 44, 26)
                                           .Make());
    canvas->SetZoom(4);
    canvas->gridLines = 1;
    canvas->SetTool(kToolRectSelection, true);
    canvas->LiftSelection(new RectPaintTool(Work(), RectShape(18, 8, 20, 12)));
    // Command 900 holds the number of the chosen tool's button. The buttons themselves read 1 when
    // chosen and 0 otherwise.
    EXPECT_EQ(view->FindCommand(900)->GetValueLong(), 900 + kToolRectSelection);
    EXPECT_EQ(view->FindCommand(911)->GetValueLong(), 1);
    EXPECT_EQ(view->FindCommand(901)->GetValueLong(), 0);
    EXPECT_EQ(canvas->GetEditCommandFlags(), 61);
    Screenshot("picture-editor.png");
}

// --- The stand-alone editor ---

TEST_F(PictureEditorTest, TheStandaloneEditorKeepsTheEditedPictureOnlyWhenTheUserSaysSo) {
    struct Case {
        bool answer;
        bool kept;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        // The calls follow the life of the dialog: prepare, make the pane, opened, closing, then
        // the result. The pane is deleted by the test at the end of the round, before the editor
        // goes out of scope.
        StandalonePictureEditor editor(nullptr, kEditPictKind, TestPicture(20, 20), nullptr, nullptr);
        ASSERT_NE(editor.document, nullptr);
        EXPECT_TRUE(editor.PrepareDialog());
        MacString255 area;
        area.SetFromAnsiText("ext");
        AreaCreationRecord record;
        record.right = 200, record.bottom = 150;
        auto* pane = static_cast<PictureEditorView*>(editor.CreateAreaPane(&area, &record));
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(editor.DialogOpened());
        EXPECT_TRUE(editor.document->IsOpen()) << "opened for editing at once";
        // Paints straight into the work image, as a tool would. The question on closing decides
        // whether this reaches the result.
        editor.document->workPort->SetFillRGB(kBlack);
        editor.document->workPort->PaintRect(10, 10, 5, 5);
        gQuestions.answer = c.answer;
        // Cancelling asks about the changed picture. Both answers let the dialog close, and the
        // result is empty after a no.
        EXPECT_TRUE(editor.CanCancel(nullptr, 1));
        PictureResult result = editor.TakeResult();
        EXPECT_EQ(!result.IsEmpty(), c.kept);
        if (result.handle) {
            DrawnPicture drawn = DrawPicture(result.handle);
            // Pixels are stored row by row, so this is point 12, 12, inside the square painted
            // from 10 to 14.
            EXPECT_EQ(drawn.pixels[size_t(12 * drawn.width + 12)], kBlack) << "the change is in the picture";
            TbxDisposeHandle(result.handle);
        }
        delete pane;
    }
    // A kind the editor does not know leaves it without a document, and the later calls must cope
    // with that: closing is allowed and the result is empty.
    StandalonePictureEditor none(nullptr, MakeFourCharCode("JPEG"), 0, nullptr, nullptr);
    EXPECT_EQ(none.document, nullptr) << "no picture of another kind";
    EXPECT_TRUE(none.CanCancel(nullptr, 1));
    EXPECT_TRUE(none.TakeResult().IsEmpty());
}

TEST_F(PictureEditorTest, ThePictureAndShapeKindsComeBackInTheirOwnForm) {
    auto* picture = new PictPicture(TestPicture(20, 20), true);
    StandalonePictureEditor editor(nullptr, kEditPictureKind, 0, picture, nullptr);
    ASSERT_NE(editor.document, nullptr);
    EXPECT_TRUE(editor.CanAccept(nullptr, 1));
    PictureResult result = editor.TakeResult();
    // An object goes in and an object comes out, not a handle; the test owns it and deletes it.
    EXPECT_EQ(result.kind, kPictureResult);
    EXPECT_NE(result.object, nullptr);
    delete result.object;
}

TEST_F(PictureEditorTest, ServiceFourHundredTwoGivesTheEditedPictureOrThePictureAsItWas) {
    DialogEngine dialogs;
    EngineDouble& engine = dialogs.engine;
    Handle original = TestPicture(20, 20);
    const Bytes before = BytesOf(original);
    struct Case {
        bool answer;
        bool same;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        EngineCallbackBlock block;
        // Cleared first, so that the fields not set below are 0 when the service reads them.
        std::memset(&block, 0, sizeof block);
        block.handle.SetHandle(original);
        block.text[0] = 7;
        std::memcpy(block.text + 1, "Picture", 7);
        gQuestions.answer = c.answer;
        // The whole dialog runs inside this call, and the answer is in long1 when it returns.
        PluginCallback(402, &block);
        Handle answer = block.long1.GetHandle();
        ASSERT_NE(answer, 0u);
        EXPECT_NE(answer, original) << "a handle of the plug-in's own";
        // After a no the answer is a byte-for-byte copy of the original. After a yes the picture
        // has been written anew, so its bytes differ although the test itself paints nothing.
        EXPECT_EQ(BytesOf(answer) == before, c.same) << "answer " << c.answer;
        TbxDisposeHandle(answer);
        EXPECT_EQ(engine.LastDialog().closed || engine.LastDialog().freed, true);
    }
    EXPECT_EQ(BytesOf(original), before) << "the plug-in's picture is not touched";
    TbxDisposeHandle(original);
}

TEST_F(PictureEditorTest, TheResizeDialogReadsTheSizeAndTheScaleFlag) {
    DialogEngine dialogs;
    EngineDouble& engine = dialogs.engine;
    // The form's variables.
    for (const char* name : {"sizeH", "sizeV", "bAjust", "bOK", "bCancel"}) engine.dialogVariables[name].number = -1;
    ResizePictureDialog dialog(nullptr, 20, 10);
    EXPECT_TRUE(dialog.PrepareDialog());
    // The variables started at -1, so a 0 here was written by PrepareDialog. The size and the
    // scale flag are filled in by DialogOpened.
    EXPECT_EQ(engine.dialogVariables["bOK"].number, 0);
    EXPECT_TRUE(dialog.DialogOpened());
    EXPECT_EQ(engine.dialogVariables["sizeH"].number, 20);
    EXPECT_EQ(engine.dialogVariables["bAjust"].number, 1);
    struct Case {
        int32_t scale;
        uint32_t at8;
    } cases[] = {{1, kRed}, {0, kWhite}};
    for (const Case& c : cases) {
        engine.dialogVariables["sizeH"].number = 40;
        engine.dialogVariables["sizeV"].number = 20;
        engine.dialogVariables["bAjust"].number = c.scale;
        // Accepting reads the form's variables into the dialog's fields, so they have to be set
        // before this call.
        EXPECT_TRUE(dialog.CanAccept(nullptr, 1));
        EXPECT_TRUE(dialog.changed);
        EXPECT_EQ(dialog.scale, c.scale);
        FramedPictureDocument doc(TestPicture(20, 10), 1);
        ASSERT_TRUE(doc.Open());
        // The flag serves directly as the type of the resize: 1 stretches the red square over 8,
        // 8, and 0 leaves that point white.
        ASSERT_EQ(doc.Resize(dialog.newWidth, dialog.newHeight, dialog.scale), 1);
        EXPECT_EQ(Pixel(doc.workPort, 8, 8), c.at8) << "scale " << c.scale;
        doc.Close(false, false);
    }
}

} // namespace

// Chart areas on forms through the component's entry: creation and its
// slot, the placeholder of the form editor, printing in slices, the
// activation a click brings, hot-link pictures, the actions reported to the
// application, and offscreen areas.
#include "engine/chart/component/FormAreas.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/AreaMenuBar.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Units per point: a rectangle from 500 * P down to -1000 * P is 1500 points high. The vertical
// axis grows upwards, so in a UnitsRect the top is the larger number.
constexpr int32_t P = 1024;

// One form object's side of the protocol: its event record, rectangle, name
// and the slot that keeps the area's handle.
struct FormObject {
    // Builds the name as a Pascal string, a length byte followed by the characters with no
    // terminator: "vChart" becomes 6 and six letters. The array leaves room for at most 31
    // characters after the length.
    FormObject(const char* text, Rect r) : rect(r) {
        name[0] = uint8_t(std::strlen(text));
        std::memcpy(name + 1, text, name[0]);
    }
    AreaEventRecord event{};
    Rect rect;
    uint8_t name[32];
    // Zero while the object has no area. The component's entry writes the area's handle here at
    // creation and puts zero back at the close.
    int32_t slot = 0;
    // Goes through the slot at each call, so it follows the handle the entry last left there. It
    // is meant for use between creation and close.
    ChartArea* Area() const { return AreaRecord(Handle(uint32_t(slot))); }
};

// Gives each test a started chart component and a window of its own as the current port. The
// window is 420 points high and 720 wide, which bounds the form rectangles the tests use.
class FormAreaTest : public ::testing::Test {
protected:
    // Sends one event as a form would: the record is cleared, filled and passed with the
    // rectangle, name and slot in a block of four pointers. The result is read from the event's
    // first value, not from the entry's answer, so an event that writes nothing there gives back
    // the caller's own first argument.
    intptr_t Send(FormObject& object, int16_t code, intptr_t first = 0, int32_t second = 0, int16_t reply = 1) {
        object.event = AreaEventRecord{};
        object.event.eventCode = code;
        object.event.firstValue = first;
        object.event.secondValue = second;
        object.event.reply = reply;
        void* block[4] = {&object.event, &object.rect, object.name, &object.slot};
        intptr_t answer = 0;
        ChartAreaEntry(1, block, &chart_.slot, &answer);
        return object.event.firstValue;
    }
    // Follows the chain from the state's list head through nextArea until a zero handle, so an
    // empty list counts as 0.
    int AreaCount() {
        int n = 0;
        for (Handle h = chart_.State()->areaList; h; h = AreaRecord(h)->nextArea) n++;
        return n;
    }
    void SetUp() override {
        // The port is saved before the window exists, so that TearDown has one to go back to that
        // is not the window being disposed of.
        TbxGetPort(&saved_);
        const Rect bounds{40, 40, 460, 760};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\004Form"), false, 0, InFrontOfAll(),
                               true, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
    }
    void TearDown() override {
        // The component is stopped while its window still exists. The port is then given back
        // before the window goes, so the current port never refers to a disposed window.
        chart_.Stop();
        TbxSetPort(saved_);
        if (window_) TbxDisposeWindow(window_);
    }
    // Members are constructed in this order and destroyed in reverse, so the resource file is
    // there before the chart starts and outlasts it.
    EngineResourceFile resources_;
    StartedChart chart_;
    WindowPtr window_ = nullptr;
    GrafPtr saved_ = nullptr;
};

// Matches the text anywhere in a line. The log gathers until it is cleared, so a test clears it
// just before the call whose output it wants to see.
bool LogHas(const std::string& text) {
    for (const std::string& line : TbxPresentationLog())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST_F(FormAreaTest, AnAreaWithoutANameGetsNoRecordAndItsPlaceholderSaysSo) {
    FormObject unnamed("", Rect{10, 10, 200, 400});
    // The count is compared with its value before the creation, so the check does not depend on
    // the list starting out empty.
    const int before = AreaCount();
    Send(unnamed, kAreaEventCreate, 0, 1);
    EXPECT_EQ(unnamed.slot, 0);
    EXPECT_EQ(AreaCount(), before);
    TbxClearPresentationLog();
    // The placeholder takes the form's table at 14.
    EXPECT_EQ(Send(unnamed, kAreaEventPlaceholder, 0, 0, 1), 102);
    EXPECT_TRUE(LogHas("The chart area has no name"));
    TbxClearPresentationLog();
    // The same unnamed object with a reply of 0 instead of 1 now reports the missing table: that
    // message is given although the name is still empty.
    Send(unnamed, kAreaEventPlaceholder, 0, 0, 0);
    EXPECT_TRUE(LogHas("The form has no table"));
}

TEST_F(FormAreaTest, ANamedAreaIsMadeDrawnAndClosedWithNothingLeft) {
    // Made, drawn and closed twice: what drawing loads once and keeps (the
    // format names, the patterns) is loaded the first time, and the second
    // round must leave nothing behind.
    int32_t live = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Taken anew at the start of each round, so the comparison after the loop covers the
        // second round alone.
        live = TbxLiveHandleCount();
        FormObject object("vChart", Rect{20, 20, 300, 500});
        Send(object, kAreaEventCreate, 0, 0);
        ASSERT_NE(object.slot, 0);
        ChartArea* area = object.Area();
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->kind, kAreaFullEditing);
        EXPECT_EQ(chart_.State()->currentArea, Handle(uint32_t(object.slot)));
        // Its objects are drawn at an update.
        Handle shape = 0;
        // Order is top, left, bottom, right: a shape 40 points high and 80 wide, centred on the
        // origin.
        const UnitsRect r{20 * P, -40 * P, -20 * P, 40 * P};
        // Creating a shape and putting it into the area are two steps. The area's object list
        // holds it only after AddObjectToArea.
        ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
        ASSERT_EQ(AddObjectToArea(area, shape), noErr);
        TbxClearPresentationLog();
        {
            // The page the engine shows is noted as the area's.
            EngineRecorder engine{80};
            // Selector 80 is answered with page 3 in long1. The recorder lives only for this
            // block, so the later events run without it.
            engine.Answer(80, [](EngineCallbackBlock* block) { block->long1.Set(3); });
            Send(object, kAreaEventUpdate);
        }
        EXPECT_EQ(object.Area()->formPage, 3);
        bool painted = false;
        // rfind with position 0 tests whether the line starts with the word, so a mention further
        // along does not count.
        for (const std::string& line : TbxPresentationLog()) painted = painted || line.rfind("FrameRect", 0) == 0;
        EXPECT_TRUE(painted);
        EXPECT_EQ(Send(object, kAreaEventAskKind), 357);
        Send(object, kAreaEventClose);
        EXPECT_EQ(object.slot, 0);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

TEST_F(FormAreaTest, APrintAreaPrintsInSlicesUntilNothingIsLeft) {
    FormObject object("vPrint", Rect{0, 0, 200, 300});
    // The last argument is the reply: 0 makes an area for printing, where the default of 1 made
    // one for full editing in the test before.
    Send(object, kAreaEventCreate, 0, 0, 0);
    ASSERT_NE(object.slot, 0);
    ChartArea* area = object.Area();
    EXPECT_EQ(area->kind, kAreaForPrinting);
    Handle shape = 0;
    // 1500 points high, taller than the form rectangle and than two slices of 720, so printing has
    // to go on over several slices.
    const UnitsRect r{500 * P, -40 * P, -1000 * P, 40 * P};
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    ASSERT_EQ(AddObjectToArea(area, shape), noErr);
    // Printing is started before the first height is asked for. From then on the height event
    // tells how much is still to be printed.
    EXPECT_EQ(Send(object, kAreaEventPrintStart), 0);
    int slices = 0;
    intptr_t left = Send(object, kAreaEventPrintHeight);
    EXPECT_GT(left, 720);
    // The limit of ten ends the loop even if the remaining height should never reach zero. The
    // check inside also requires every slice to make progress.
    while (left > 0 && slices < 10) {
        Send(object, kAreaEventPrintSlice);
        slices++;
        const intptr_t now = Send(object, kAreaEventPrintHeight);
        EXPECT_LT(now, left);
        left = now;
    }
    EXPECT_EQ(left, 0);
    // Two full slices take 1440 points and the third takes the remaining 60.
    EXPECT_EQ(slices, 3) << "1500 points in slices of 720";
    Send(object, kAreaEventClose);
}

namespace {
// A function's static can be reached from the engine's answer lambda without a capture. It
// outlives the test that fills it, hence the clearing before each step that is checked.
std::vector<int32_t>& MethodArguments() {
    static std::vector<int32_t> arguments;
    return arguments;
}
} // namespace

TEST_F(FormAreaTest, AClickOnASecondAreaDeactivatesTheFirstAndReportsWhatTheMaskAsks) {
    // The rectangles lie one above the other, rows 0 to 200 and 210 to 410, so they do not
    // overlap.
    FormObject first("vOne", Rect{0, 0, 200, 320}), second("vTwo", Rect{210, 0, 410, 320});
    Send(first, kAreaEventCreate, 0, 0);
    Send(second, kAreaEventCreate, 0, 0);
    ASSERT_TRUE(first.slot && second.slot);
    Send(first, kAreaEventActivate);
    EXPECT_TRUE(first.Area()->active);
    // A click on the second: the first is deactivated, the second activated.
    Send(second, kAreaEventMouseDown);
    EXPECT_FALSE(first.Area()->active);
    EXPECT_TRUE(second.Area()->active);
    EXPECT_EQ(chart_.State()->lastDeactivatedArea, 0u) << "the activation came after";

    // The mask asks for deactivation (code 4): 301 and the event method
    // hears (area, 8, table, field).
    std::strcpy(reinterpret_cast<char*>(chart_.State()->eventMethod), "\x07OnChart");
    // An action's bit is its code less one: code 4 is bit 3. Code 3, activation, would be bit 2,
    // which stays clear here and is what the last step relies on.
    second.Area()->actionMask = 1 << 3;
    // Distinct numbers for table and field, so that the checks below would notice the two
    // arguments changing places.
    second.Area()->tableNumber = 2;
    second.Area()->fieldNumber = 5;
    MethodArguments().clear();
    EngineRecorder engine{117, 118};
    engine.Answer(117, [](EngineCallbackBlock* block) { block->long1.Set(9); });
    // Call 118 brings the method's arguments as a handle of host values. They are numbered from 1,
    // and each is read as a 32-bit number at offset 2.
    engine.Answer(118, [](EngineCallbackBlock* block) {
        Handle values = block->handle.GetHandle();
        for (int16_t i = 1; i <= 4; i++) MethodArguments().push_back(GetHostValueAt(values, i)->Read<int32_t>(2));
    });
    EXPECT_EQ(Send(second, kAreaEventDeactivate), kAreaActionReported);
    ASSERT_EQ(MethodArguments().size(), 4u);
    // The method gets the area as the same number the form keeps in its slot.
    EXPECT_EQ(MethodArguments()[0], second.slot);
    EXPECT_EQ(MethodArguments()[1], 8);
    EXPECT_EQ(MethodArguments()[2], 2);
    EXPECT_EQ(MethodArguments()[3], 5);
    // Activation (code 3) is not in the mask: nothing is reported.
    MethodArguments().clear();
    // The event's first value is still returned, but it must not be the code for a reported
    // action, and the method must not have been called.
    EXPECT_NE(Send(second, kAreaEventActivate), kAreaActionReported);
    EXPECT_TRUE(MethodArguments().empty());
    Send(first, kAreaEventClose);
    Send(second, kAreaEventClose);
}

TEST_F(FormAreaTest, APictureCallFindsAHotLinkWhoseNameDiffersOnlyInCase) {
    FormObject object("vLinks", Rect{0, 0, 200, 320});
    Send(object, kAreaEventCreate, 0, 0);
    ChartArea* area = object.Area();
    Handle shape = 0, list = 0;
    const UnitsRect r{20 * P, -40 * P, -20 * P, 40 * P};
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    ASSERT_EQ(AddObjectToArea(area, shape), noErr);
    // The hot link refers to a list of objects, not to the shape directly, so the shape is placed
    // in a list of its own as well as in the area.
    ASSERT_EQ(NewObjectList(0, &list), noErr);
    AppendObjectToList(shape, list);
    AppendHotLink(area, NewHotLinkNode(reinterpret_cast<const uint8_t*>("\005Sales"), MakeFourCharCode("PICT"), list));
    // The key of a picture call is four bytes of kind followed by the name as a Pascal string. Six
    // bytes are copied for the name: the length and five letters.
    uint8_t key[40] = {0};
    const FourCharCode kind = MakeFourCharCode("PICT");
    std::memcpy(key, &kind, 4);
    std::memcpy(key + 4, "\005SALES", 6);
    // The answer works both ways: it carries the key's address in and the result out. It must
    // therefore be loaded again before each call.
    intptr_t answer = intptr_t(key);
    // Here the second argument is the area's handle itself, not the pointer to a block of four
    // that the form events pass.
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(object.slot)), &chart_.slot, &answer);
    ASSERT_GT(answer, 0);
    Rect frame;
    TbxGetPictureFrame(Handle(uint32_t(answer)), &frame);
    // The linked shape is 80 points wide. The looser bound of 70 does not tie the test to the
    // exact frame.
    EXPECT_GT(frame.right - frame.left, 70);
    // The picture belongs to the caller, who has to dispose of it.
    TbxDisposeHandle(Handle(uint32_t(answer)));
    std::memcpy(key + 4, "\005Other", 6);
    answer = intptr_t(key);
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(object.slot)), &chart_.slot, &answer);
    // Three outcomes are told apart: a positive picture handle, -1 for an area without a link of
    // that name, and 0 when the area itself is not found.
    EXPECT_EQ(answer, -1);
    answer = intptr_t(key);
    ChartAreaEntry(-6, reinterpret_cast<void*>(intptr_t(12345)), &chart_.slot, &answer);
    EXPECT_EQ(answer, 0) << "no such area";
    Send(object, kAreaEventClose);
}

// A picture of a hot link kept in chart data (-4) shows the field values of
// the document's texts as the current record has them.
TEST_F(FormAreaTest, APictureOfChartDataShowsTheFieldsValuesNow) {
    Handle source = 0;
    ASSERT_EQ(CreateOffscreenArea(&source), 0);
    ChartArea* area = AreaRecord(source);
    Handle text = NewTestTextObject(area, "T ", UnitsRect{20 * P, -40 * P, 0, 80 * P});
    // The reference is put at position 2, behind the two characters "T ", with "0000" as its text.
    // That text marks the stored state, which must not turn up in the picture.
    InsertTestFieldReference(area, text, 2, 1, 1, "0000");
    ASSERT_EQ(AddObjectToArea(area, text), noErr);
    Handle list = 0;
    ASSERT_EQ(NewObjectList(0, &list), noErr);
    AppendObjectToList(text, list);
    AppendHotLink(area, NewHotLinkNode(reinterpret_cast<const uint8_t*>("\005Sales"), MakeFourCharCode("PICT"), list));
    // Starts empty; writing the document makes the handle as large as it needs to be.
    Handle data = TbxNewHandle(0);
    ASSERT_EQ(WriteChartDocument(area, data, 0), noErr);
    // The source area is taken down completely, links first, then content, then record. What the
    // picture shows can then come only from the written data and the engine's answer.
    FreeHotLinkList(&area->hotLinkList);
    CloseAreaContent(source);
    DisposeAreaRecord(source);

    EngineRecorder engine{17};
    // Stands for the current record: long1 is set to 0 and the value is returned as a Pascal
    // string, six bytes with its length.
    engine.Answer(17, [](EngineCallbackBlock* b) {
        b->long1.Set(0);
        std::memcpy(b->alphaValue, "\005Paris", 6);
    });
    uint8_t key[40] = {0};
    const FourCharCode kind = MakeFourCharCode("PICT");
    std::memcpy(key, &kind, 4);
    std::memcpy(key + 4, "\005Sales", 6);
    intptr_t answer = intptr_t(key);
    // This call takes the handle of the chart data where -6 takes that of an area; the key and the
    // two-way answer are the same.
    ChartAreaEntry(-4, reinterpret_cast<void*>(intptr_t(uint32_t(data))), &chart_.slot, &answer);
    ASSERT_GT(answer, 0);
    // Compares the whole list of calls, so the field must be read exactly once and nothing else
    // may be asked through this recorder.
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{17}) << "the field read for the picture";
    const Handle picture = Handle(uint32_t(answer));
    // The picture's bytes are copied into a string so that the drawn text can be searched for
    // without decoding the picture.
    const std::string bytes(reinterpret_cast<const char*>(TbxDeref(picture)), size_t(TbxGetHandleSize(picture)));
    EXPECT_NE(bytes.find("Paris"), std::string::npos) << "the value drawn";
    EXPECT_EQ(bytes.find("0000"), std::string::npos);
    TbxDisposeHandle(picture);
    TbxDisposeHandle(data);
}

namespace {

// Chooses a line of every pop-up menu and answers the engine's dialogs
// with the object given.
class ScriptedChoices final : public win32::DialogResponder {
public:
    // Registers itself for as long as it lives, and the destructor leaves no responder behind. It
    // has to exist before the click that opens a menu, and two at once would displace each other.
    ScriptedChoices() { win32::SetDialogResponder(this); }
    ~ScriptedChoices() override { win32::SetDialogResponder(nullptr); }
    // Keeps the lines offered, for the test to check, and returns the prepared number whatever
    // they are.
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        popUps.push_back(lines);
        return line;
    }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        dialogs.push_back(dialog->name);
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t line = 0;
    std::string answer;
    std::vector<std::vector<std::string>> popUps;
    std::vector<std::string> dialogs;
};

class FormAreaEvents : public FormAreaTest {
protected:
    void SetUp() override {
        FormAreaTest::SetUp();
        // Done after the base SetUp, since the window is created there.
        chart_.State()->enginePort = window_;
    }
    // Uses EXPECT because the fatal ASSERT macros need a function that returns void. A failed
    // creation is therefore reported here but does not stop the test.
    ChartArea* Make(FormObject& object) {
        Send(object, kAreaEventCreate, 0, 0);
        EXPECT_NE(object.slot, 0);
        return object.Area();
    }
    // Adds a rectangle 30 points high and 50 wide hanging from the given top. Tops of -10 and -60
    // cover -10 to -40 and -60 to -90, so the two stay apart.
    Handle AddRectangle(ChartArea* area, int32_t top) {
        Handle shape = 0;
        const UnitsRect r{top * P, 10 * P, (top - 30) * P, 60 * P};
        EXPECT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
        EXPECT_EQ(AddObjectToArea(area, shape), noErr);
        return shape;
    }
    // An area with nothing selected may have no list at all, which counts as 0.
    static int Selected(ChartArea* area) {
        const Handle list = GetSelectionList(area);
        return list ? ObjectListCount(list) : 0;
    }
    // Clearing an object only marks it as deleted and leaves it in the list, so the list's length
    // alone would not show a clear or its undo.
    static int Live(ChartArea* area) {
        int n = 0;
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
            n += !(ObjectFlags(ObjectListAt(area->objectList, i)) & kObjectDeleted);
        return n;
    }
    // Like Send, but with the mouse position filled in, which Send leaves at zero. The point is in
    // the window's local coordinates, as the area's rectangles are.
    intptr_t Click(FormObject& object, Point at) {
        object.event = AreaEventRecord{};
        object.event.eventCode = kAreaEventMouseDown;
        object.event.mouseV = at.v;
        object.event.mouseH = at.h;
        void* block[4] = {&object.event, &object.rect, object.name, &object.slot};
        intptr_t answer = 0;
        ChartAreaEntry(1, block, &chart_.slot, &answer);
        return object.event.firstValue;
    }
};

std::string PascalOf(const EngineCallbackBlock& block) {
    return std::string(reinterpret_cast<const char*>(block.text + 1), block.text[0]);
}

Point CentreOf(const Rect& r) { return Point{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)}; }

} // namespace

TEST_F(FormAreaEvents, TheMenuBarOnTopPopsUpItsMenusAndItsMarkerOpensTheEditor) {
    FormObject object("vBar", Rect{20, 20, 320, 560});
    ChartArea* area = Make(object);
    const int16_t height = chart_.State()->areaMenuStyle.barHeight;
    ASSERT_GT(height, 0);
    EXPECT_EQ(area->layoutRect.top, 20 + height) << "the area lies below its bar";
    EXPECT_GE(area->viewRect.top, area->layoutRect.top);
    AddRectangle(area, -10);
    AddRectangle(area, -60);

    // Drawn: the six titles in the menu colour's band.
    ClearDrawingLog();
    // Recording is on only around the update, so the titles collected below come from this one
    // drawing of the bar.
    SetDrawingRecording(true);
    Send(object, kAreaEventUpdate);
    SetDrawingRecording(false);
    std::vector<std::string> titles;
    // "DrawString " is eleven characters long, so what follows from position 11 is the title
    // itself.
    for (const std::string& line : DrawingLog())
        if (line.rfind("DrawString ", 0) == 0) titles.push_back(line.substr(11));
    ClearDrawingLog();
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Text", "Chart", "Attributes", "Fields"}));
    const Rect edit = AreaMenuTitleRect(area, 3), file = AreaMenuTitleRect(area, 2);
    EXPECT_GT(edit.left, file.left) << "titles from left to right";
    const Surface* surface = TbxPortSurface(window_);
    ASSERT_NE(surface, nullptr);
    const Rect bar = AreaMenuBarRect(area);
    const uint32_t menuColor = win32::GetSysColor(win32::COLOR_MENU);
    // A COLORREF keeps red in its lowest byte, the surface keeps it in bits 16 to 23, so the outer
    // bytes change places: 0x112233 becomes 0x332211.
    const uint32_t expected = (menuColor & 0xFF) << 16 | (menuColor & 0xFF00) | (menuColor >> 16 & 0xFF);
    EXPECT_EQ(surface->At(bar.right - 40, bar.top + 1) & 0xFFFFFF, expected) << "the band's colour";
    SavePortPng(window_, QZ_SCREENSHOT_DIR "/chart-form-area-menu-bar.png");

    // The Edit title pops its menu up; Select All (item 9) is carried out.
    ScriptedChoices user;
    // Item numbers count from 1 while the recorded lines count from 0, so item 9 is the line at
    // index 8 and "Undo", item 1, is at index 0.
    user.line = 9;
    Click(object, CentreOf(edit));
    ASSERT_EQ(user.popUps.size(), 1u);
    EXPECT_EQ(user.popUps[0].at(0), "Undo");
    EXPECT_TRUE(area->active) << "the click activated the area first";
    EXPECT_EQ(Selected(area), 2);
    EXPECT_EQ(chart_.State()->commandSource, kCommandFromNothing) << "the source is given back";

    // The marker box opens the editor window; headless it closes once drawn.
    EngineRecorder engine{178};
    const Rect marker = AreaMenuMarkerRect(area);
    ASSERT_GT(marker.right, marker.left);
    Click(object, CentreOf(marker));
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{178}) << "the editor ran, the tool bar asked about";
    // Looked up again through the slot, so the checks do not lean on the pointer held from before
    // the editor ran.
    area = object.Area();
    EXPECT_EQ(area->kind, kAreaFullEditing) << "back in the form";
    EXPECT_FALSE(area->editorWanted);

    // The menu band off: no bar, the area takes the whole rectangle.
    area->settings[kSetMenuBand] = 0;
    Send(object, kAreaEventUpdate);
    EXPECT_EQ(object.Area()->layoutRect.top, 20);
    EXPECT_EQ(AreaMenuBarRect(object.Area()).bottom, 0);
    Send(object, kAreaEventClose);
}

TEST_F(FormAreaEvents, TheEnginesEditingEventsRunTheEditMenu) {
    FormObject object("vEdit", Rect{20, 20, 320, 560});
    ChartArea* area = Make(object);
    AddRectangle(area, -10);
    AddRectangle(area, -60);
    Send(object, kAreaEventActivate);
    Send(object, kAreaEventSelectAll);
    EXPECT_EQ(Selected(area), 2);
    // The engine's own Edit menu follows: cut, copy and clear with a
    // selection, undo not yet.
    Handle menu = TbxNewMenu(900, reinterpret_cast<const uint8_t*>("\004Edit"));
    // The length is octal 047, that is 39 characters. Semicolons separate the items, and "(-" is a
    // disabled dividing line that counts as one: Undo 1, Cut 3, Copy 4, Paste 5, Clear 6, Select
    // All 7.
    TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\047Undo;(-;Cut;Copy;Paste;Clear;Select All"));
    Send(object, kAreaEventEditMenu, intptr_t(uint32_t(menu)));
    // Bit n of the flags belongs to item n. They are read from the menu at each call, so the same
    // lambda serves before and after the clear.
    const auto enabled = [menu](int16_t item) { return (TbxDerefAs<MenuInfo>(menu)->enableFlags >> item & 1) != 0; };
    EXPECT_FALSE(enabled(1));
    EXPECT_TRUE(enabled(3));
    EXPECT_TRUE(enabled(4));
    EXPECT_TRUE(enabled(6));
    EXPECT_TRUE(enabled(7));
    Send(object, kAreaEventClear);
    EXPECT_EQ(Live(area), 0);
    // The menu has to be sent again after the clear, because its flags are brought up to date by
    // this event.
    Send(object, kAreaEventEditMenu, intptr_t(uint32_t(menu)));
    EXPECT_TRUE(enabled(1)) << "undo is offered";
    Send(object, kAreaEventUndo);
    EXPECT_EQ(Live(area), 2);
    TbxDisposeMenu(menu);

    // Not editable in place: only the copy runs.
    area->settings[kSetEditInPlace] = 0;
    // The selection is emptied first, so a count of 0 afterwards shows that Select All did
    // nothing.
    DeselectAll(area);
    Send(object, kAreaEventSelectAll);
    EXPECT_EQ(Selected(area), 0);
    Send(object, kAreaEventClose);
}

TEST_F(FormAreaEvents, ThePageChangeShowsTheScrollBarsOnTheAreasPageOnly) {
    FormObject object("vPaged", Rect{20, 20, 320, 560});
    ChartArea* area = Make(object);
    ASSERT_TRUE(area->vScrollBar && area->hScrollBar);
    {
        // Puts the area on page 2 by way of an update. The page changes below are compared with
        // this page, not with one set at creation.
        EngineRecorder engine{80};
        engine.Answer(80, [](EngineCallbackBlock* block) { block->long1.Set(2); });
        Send(object, kAreaEventUpdate);
    }
    ASSERT_EQ(area->formPage, 2);
    const auto visible = [](Handle bar) { return TbxDerefAs<ControlRecord>(bar)->contrlVis != 0; };
    // The new page travels in the event's second value. Page 3 is not the area's, so both bars are
    // hidden until page 2 comes back.
    Send(object, kAreaEventPageChange, 0, 3);
    EXPECT_FALSE(visible(area->vScrollBar));
    EXPECT_FALSE(visible(area->hScrollBar));
    Send(object, kAreaEventPageChange, 0, 2);
    EXPECT_TRUE(visible(area->vScrollBar));
    EXPECT_TRUE(visible(area->hScrollBar));
    Send(object, kAreaEventClose);
}

TEST_F(FormAreaEvents, AnAreasDocumentIsLookedForThroughTheEngineWhenItFindsFiles) {
    // Each row sets whether the engine finds files and the second option byte, then lists the
    // expected calls. With the engine finding files, two are expected for either value of that
    // byte; without it, none.
    struct Case {
        bool enginFinds;
        uint8_t engineFirst;
        std::vector<int16_t> asked;
    } cases[] = {{false, 1, {}}, {true, 1, {100, 100}}, {true, 0, {100, 100}}};
    for (const Case& c : cases) {
        chart_.State()->engineFindsFiles = c.enginFinds;
        uint8_t options[2] = {1, c.engineFirst};
        // Only the first two bytes of the options are overwritten. This must happen before Make,
        // since the document is looked for while the area is being created.
        std::memcpy(&chart_.State()->templateOptions, options, 2);
        // No answer is prepared for call 100, and the lookup goes on from the first name to the
        // second.
        EngineRecorder engine{100};
        FormObject object("vLost", Rect{0, 0, 300, 500});
        Make(object);
        EXPECT_EQ(engine.Selectors(), c.asked);
        if (!c.asked.empty()) {
            EXPECT_EQ(PascalOf(engine.sent[0].block), "vLost_.QCT") << "the name with the extension first";
            EXPECT_EQ(PascalOf(engine.sent[1].block), "vLost_");
        }
        Send(object, kAreaEventClose);
    }
}

TEST_F(FormAreaEvents, TheCursorFollowsTheToolOverTheActiveAreasPage) {
    FormObject object("vCursor", Rect{20, 20, 320, 560});
    ChartArea* area = Make(object);
    Send(object, kAreaEventActivate);
    const Point inside = CentreOf(area->viewRect);
    Point global = inside;
    // The area's rectangle is in window coordinates while the event queue keeps the mouse in
    // global ones.
    TbxLocalToGlobal(&global);
    EventQueueSetMouse(global);
    area->settings[kSetCurrentTool] = 0;
    Send(object, kAreaEventCursor);
    EXPECT_TRUE(TbxCurrentCursor().arrow) << "the arrow tool";
    // A drawing tool: its own cursor, even while a busy level was open.
    int16_t drawing = -1;
    // Keeps the last tool of class 1. The starting value of -1 survives if there is none, which
    // the assertion below catches.
    for (int16_t tool = 0; tool < kChartToolCount; tool++)
        if (chart_.State()->toolTable[tool].toolClass == 1) drawing = tool;
    ASSERT_GE(drawing, 0);
    area->settings[kSetCurrentTool] = int8_t(drawing);
    // Opens a busy level and leaves it open. The cursor event has to bring the nesting back to 0
    // as well as replace the watch.
    BeginChartBusy(area);
    EXPECT_FALSE(TbxCurrentCursor().arrow) << "the watch";
    Send(object, kAreaEventCursor);
    EXPECT_EQ(chart_.State()->busyNesting, 0);
    const Handle cross = TbxGetCursor(kDrawingCursor);
    ASSERT_NE(cross, 0u);
    EXPECT_FALSE(TbxCurrentCursor().arrow);
    // The 32 bytes are the cursor's image, 16 rows of 16 bits; its mask and hot spot are not
    // compared.
    EXPECT_EQ(std::memcmp(TbxCurrentCursor().data, TbxDerefAs<Cursor>(cross)->data, 32), 0);
    // Outside the page the arrow again.
    Point outside{int16_t(area->formRect.bottom + 20), int16_t(area->formRect.left)};
    TbxLocalToGlobal(&outside);
    EventQueueSetMouse(outside);
    Send(object, kAreaEventCursor);
    EXPECT_TRUE(TbxCurrentCursor().arrow);
    Send(object, kAreaEventClose);
}

// A small area shows a rounded button: a press is tracked inverted and
// opens the editor only when let go over the rounded rectangle.
TEST_F(FormAreaEvents, AButtonAreaOpensTheEditorWhenLetGoOverItself) {
    // Set before the area is made, since creation decides the kind. The rectangle, 50 points by
    // 120, is small enough to become a button.
    chart_.State()->preferences[1] |= kPrefSmallAreaAsButton;
    FormObject object("vButton", Rect{10, 10, 60, 130});
    Send(object, kAreaEventCreate, 0, 0);
    ASSERT_EQ(object.Area()->kind, kAreaButton);
    const Rect r = object.Area()->layoutRect;
    auto global = [](Point p) {
        TbxLocalToGlobal(&p);
        return p;
    };
    // Runs one press and returns whether the editor opened and how often the button was inverted.
    // Without steps the button is already up when tracking starts. The steps are taken by value,
    // so converting them to global points leaves the caller's untouched.
    auto press = [&](Point at, std::vector<PointerStep> steps) {
        EventQueueSetMouse(global(at));
        EventQueueSetButton(!steps.empty());
        for (PointerStep& step : steps) step.where = global(step.where);
        if (!steps.empty()) EventQueueScriptPointer(steps.data(), int(steps.size()));
        // Call 178 is made when the editor runs, so an empty record means that it did not open.
        EngineRecorder engine{178};
        ClearDrawingLog();
        SetDrawingRecording(true);
        Click(object, at);
        SetDrawingRecording(false);
        int inverted = 0;
        for (const std::string& line : DrawingLog()) inverted += line.rfind("InvertRoundRect", 0) == 0;
        // Clears the mouse, the button and any steps left over, so one press cannot influence the
        // next.
        EventQueueReset();
        return std::pair<bool, int>(!engine.sent.empty(), inverted);
    };
    const Point middle{int16_t((r.top + r.bottom) / 2), int16_t((r.left + r.right) / 2)};
    // One point in from the top left: inside the rectangle, yet cut off by the rounding, so the
    // press is not tracked at all.
    const Point corner{int16_t(r.top + 1), int16_t(r.left + 1)};
    const Point outside{int16_t(r.bottom + 20), middle.h};
    using Seen = std::pair<bool, int>;
    EXPECT_EQ(press(middle, {}), Seen(true, 2)) << "let go at once over it: inverted and given back";
    EXPECT_EQ(press(corner, {}), Seen(false, 0)) << "the corner outside the rounding";
    EXPECT_EQ(press(middle, {{1, outside, true}, {1, outside, false}}), Seen(false, 2)) << "let go elsewhere";
    // Each crossing of the edge inverts once: on at the press, off when leaving, on when coming
    // back, off at the release, four in all. Leaving for good stops at two.
    EXPECT_EQ(press(middle, {{1, outside, true}, {1, middle, true}, {1, middle, false}}), Seen(true, 4))
        << "back over it before letting go";
    EXPECT_EQ(object.Area()->kind, kAreaButton);
    Send(object, kAreaEventClose);
}

// Editing text objects: the 32760-character limit, field references kept
// whole, the height that follows the text, scaling and the style query.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs editing calls on one text object and checks the characters, references, rectangle and style
// that result. The fixture gives each test a fresh port, area and text; a test selects a range,
// makes the call and reads the state back through the text edit record. Two ways of counting meet
// here: selections are offsets between characters, from 0, while references name their first
// character, from 1. The beep and handle counters are shared, so tests compare them with a value
// read beforehand.
constexpr int32_t P = 1024;
// Each face but normal is one bit, so faces combine with | and a whole face can be compared as one
// number.
constexpr uint8_t normal = 0, bold = 1, italic = 2, underline = 4, shadow = 16;

// Reads the size from whichever port is current, which is the fixture's own world while a test
// runs.
int16_t PortTextSize() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port->txSize;
}

// The area is a member, so it outlives TearDown and is still there when the text is disposed of. A
// test may fill text itself instead of calling Make, and TearDown then disposes of that object.
class TextEditing : public ::testing::Test {
protected:
    // The old port is saved first, and the new world is current before the area is created, so the
    // area and the text are set up with that port.
    void SetUp() override {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, 200, 300};
        TbxNewGWorld(&world_, 32, &bounds);
        TbxSetGWorld(world_, 0);
        area = NewArea();
    }
    // The order matters: the text goes while its world is still current, then the old port
    // returns, and only then is the world disposed of.
    void TearDown() override {
        DisposeDrawingObject(area.get(), &text);
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    // The box runs from 10 to 200 points across and from 10 to 60 down. The content is passed as a
    // C string and would end at a null character.
    void Make(const std::string& content) {
        text = NewTestTextObject(area.get(), content.c_str(), UnitsRect{-10 * P, 10 * P, -60 * P, 200 * P});
    }
    // Follows the handle anew on each call. Editing can resize or move the blocks, so a pointer
    // taken before an edit must not be used after it.
    TERec* R() const { return reinterpret_cast<TERec*>(TbxDeref(TextObjectRecord(text))); }
    // The length comes from teLength because the stored text has no terminating null.
    std::string Content() const {
        return std::string(reinterpret_cast<const char*>(TbxDeref(R()->hText)), size_t(R()->teLength));
    }
    // Offsets lie between characters: Select(9, 15) covers characters 10 to 15, and equal values
    // place a caret.
    void Select(int start, int end) { SetTextSelectionInPort(area.get(), false, int16_t(start), int16_t(end), TextObjectRecord(text)); }
    // A reference on characters start .. start + length - 1 (from 1).
    void AddReference(int16_t start, int16_t length) {
        // Writes the start and length straight into a new entry and hangs a new list on the text.
        // The characters themselves are not inserted and must already be there. The list field is
        // overwritten, so the text should have no references yet.
        Handle entry = NewChartHandle(kRefTexts);
        std::memcpy(TbxDeref(entry) + kRefStart, &start, 2);
        std::memcpy(TbxDeref(entry) + kRefLength, &length, 2);
        Handle list = 0;
        ASSERT_EQ(NewObjectList(0, &list), noErr);
        ASSERT_EQ(AppendObjectToList(entry, list), noErr);
        ObjectPut<int32_t>(text, kTextFieldRefs, int32_t(list));
    }
    // Entries are numbered from 1, so this is the start of the first reference in the list, itself
    // counted from 1.
    int16_t RefStart() const {
        int16_t v;
        std::memcpy(&v, TbxDeref(GetFieldReference(text, 1)) + kRefStart, 2);
        return v;
    }
    std::unique_ptr<ChartArea> area;
    Handle text = 0;

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};

TEST_F(TextEditing, TheLimitBeepsAtTheFirstCharacterPast32760) {
    Make(std::string(size_t(kMaxTextObjectLength), 'a'));
    const int beeps = TbxSysBeepCount();
    // The caret goes behind the last character with nothing selected, so one more key would make
    // 32761. The limit still fits the int16_t that Select casts to.
    Select(kMaxTextObjectLength, kMaxTextObjectLength);
    TypeTextKey(area.get(), text, 'b');
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    EXPECT_EQ(R()->teLength, kMaxTextObjectLength);
    Select(100, 110);
    // Replacing 10 selected characters by 10 leaves the length at 32760. The check has to count
    // what is removed, not just what is added.
    EXPECT_TRUE(PrepareTextReplace(area.get(), text, 10)) << "10 for 10";
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
}

TEST_F(TextEditing, ReferencesStayWholeMoveWithInsertsAndGoWhenCut) {
    Make("Sum: 12345 units today");
    AddReference(5, 5); // characters 5 to 9: " 1234"
    // Inserting 3 characters in front moves the reference by 3.
    Select(1, 1);
    ASSERT_TRUE(PrepareTextReplace(area.get(), text, 3));
    // The caret at offset 1 is in front of the reference, so its start goes from 5 to 5 + 3 = 8
    // and it now covers characters 8 to 12. The key typed at offset 20 lies behind it and changes
    // nothing.
    InsertText(area.get(), false, "abc", 3, TextObjectRecord(text));
    EXPECT_EQ(RefStart(), 8);
    // Typing inside the text after it does not move it.
    Select(20, 20);
    TypeTextKey(area.get(), text, 'z');
    EXPECT_EQ(RefStart(), 8);
    // Selecting characters 10 to 15 (inside the reference to past it) and
    // typing replaces characters 8 to 15 and removes the reference.
    const std::string before = Content();
    Select(9, 15);
    TypeTextKey(area.get(), text, 'X');
    // Offset 9 falls inside the reference, so the selection is widened back to its first
    // character, 8. Characters 1 to 7 and those from 16 on remain: "Sabcum: 12345 units ztoday"
    // becomes "Sabcum:Xnits ztoday".
    EXPECT_EQ(Content(), before.substr(0, 7) + "X" + before.substr(15));
    EXPECT_EQ(FieldReferenceCount(text), 0);
    EXPECT_EQ(ObjectGet<int32_t>(text, kTextFieldRefs), 0) << "an emptied list goes";
}

TEST_F(TextEditing, BackspaceAfterAReferenceDeletesAllOfIt) {
    Make("Total 9999 kg");
    AddReference(7, 4); // "9999"
    // The reference covers characters 7 to 10, so offset 10 is right behind its last digit. One
    // backspace takes all four digits and leaves the spaces on both sides.
    Select(10, 10);
    DeleteTextKey(area.get(), text);
    EXPECT_EQ(Content(), "Total  kg");
    EXPECT_EQ(FieldReferenceCount(text), 0);
}

TEST_F(TextEditing, HeightFollowsTheTextUnlessFixedAndScalingKeepsTheFont) {
    Make("one two three four five six seven eight nine ten eleven twelve");
    LayoutTextObject(area.get(), text);
    const UnitsRect grown = GetObjectRect(text);
    EXPECT_EQ(grown.top, -10 * P) << "the top stays";
    // Units grow upward, so top minus bottom is the positive height.
    const int32_t height = grown.top - grown.bottom;
    EXPECT_GT(height, 12 * P);
    // Fixed height: the height stays whatever the text.
    SetObjectFlags(text, uint16_t(ObjectFlags(text) | kObjectFixedHeight));
    UnitsRect fixed = grown;
    // 5 points is less than the text needs, so a layout that ignored the flag would move the
    // bottom edge.
    fixed.bottom = fixed.top - 5 * P;
    SetObjectRect(text, fixed);
    LayoutTextObject(area.get(), text);
    EXPECT_EQ(GetObjectRect(text).bottom, fixed.bottom);
    SetObjectFlags(text, uint16_t(ObjectFlags(text) & ~kObjectFixedHeight));
    // Twice as wide: fewer lines, the same font size.
    TextObjectStyle style;
    GetTextObjectStyle(area.get(), &style, text);
    const int16_t size = style.size;
    // The factors are 16.16 fixed-point numbers: 0x20000 is 2 across and 0x10000 is 1 down. The
    // fixed-height flag was cleared just before, so the height can follow the rewrapped lines.
    ScaleTextObject(area.get(), 10 * P, -10 * P, 0x20000, 0x10000, text);
    const UnitsRect scaled = GetObjectRect(text);
    EXPECT_EQ(scaled.right - scaled.left, 2 * (grown.right - grown.left));
    EXPECT_LT(scaled.top - scaled.bottom, height);
    GetTextObjectStyle(area.get(), &style, text);
    EXPECT_EQ(style.size, size);
    // A selection of two sizes reports -1, the face that all share.
    Select(0, 3);
    ::TextStyle big{0, 0, 0, 18, {0, 0, 0}};
    TbxTESetStyle(kTEDoSize, &big, false, TextObjectRecord(text));
    GetTextObjectStyle(area.get(), &style, text);
    // The three selected characters all have size 18, so the -1 comes from the whole text being
    // compared, not just the selection.
    EXPECT_EQ(style.size, -1);
    EXPECT_EQ(style.face, 0);
}

TEST_F(TextEditing, FieldReferencesInsertedAndUpdatedKeepTheirOrderAndTexts) {
    Make("Price: , tax ");
    // A reference at the caret after "Price: " (offset 7), then one in
    // front of it at offset 0: the list stays in order of start.
    auto entry = [] {
        // The entry starts with just its fixed part. Inserting it fills in the start and length,
        // and its two texts are set further down.
        Handle h = NewChartHandle(kRefTexts);
        EXPECT_NE(h, Handle(0));
        return h;
    };
    Handle price = entry(), first = entry();
    Select(7, 7);
    ASSERT_TRUE(InsertFieldReference(area.get(), false, price, 4, "9.99", text));
    Select(0, 0);
    // The new reference goes in front of the existing one, becoming number 1 although it was added
    // second. The price entry, at 8 after its own insertion, moves on by 2.
    ASSERT_TRUE(InsertFieldReference(area.get(), false, first, 2, "A:", text));
    EXPECT_EQ(Content(), "A:Price: 9.99, tax ");
    ASSERT_EQ(FieldReferenceCount(text), 2);
    EXPECT_EQ(GetFieldReference(text, 1), first);
    EXPECT_EQ(RefStart(), 1);
    int16_t start;
    std::memcpy(&start, TbxDeref(price) + kRefStart, 2);
    EXPECT_EQ(start, 10) << "moved by the 2 characters put in front";

    // A new value of another length replaces exactly the reference's
    // characters; a reference after it moves.
    UpdateFieldReferenceText(area.get(), false, 6, "Total:", 1, text);
    // The text grew from 2 characters to 6, so the reference behind it moves by 4, from 10 to 14.
    EXPECT_EQ(Content(), "Total:Price: 9.99, tax ");
    std::memcpy(&start, TbxDeref(price) + kRefStart, 2);
    EXPECT_EQ(start, 14);
    // An empty value takes out the four characters of "9.99". The price entry itself is still used
    // by the lines below.
    UpdateFieldReferenceText(area.get(), false, 0, "", 2, text);
    EXPECT_EQ(Content(), "Total:Price: , tax ");

    // The entry's two texts, each kept whole when the other changes.
    const uint8_t reference[] = "\x0a[Goods]Sum", format[] = "\x05##.##";
    ASSERT_EQ(SetReferenceText(price, reference), noErr);
    ASSERT_EQ(SetFormatText(price, format), noErr);
    // The reference text shrinks from 10 characters to 3 while a format is already stored, and the
    // format must come through unchanged.
    ASSERT_EQ(SetReferenceText(price, reinterpret_cast<const uint8_t*>("\x03Sum")), noErr);
    uint8_t got[256];
    GetFormatText(price, got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got + 1), got[0]), "##.##");
    GetReferenceText(price, got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got + 1), got[0]), "Sum");
    // The copy holds just the letters, without the length byte, hence size 3. The caller owns it
    // and disposes of it.
    Handle copy = CopyReferenceText(price);
    ASSERT_NE(copy, Handle(0));
    EXPECT_EQ(TbxGetHandleSize(copy), 3);
    DisposeChartHandle(copy);
}

TEST_F(TextEditing, ClearingCutAndReplacingKeepReferencesWholeAndTheLimit) {
    Make("Total 9999 kg");
    AddReference(7, 4);
    // Clearing part of the reference clears all of it.
    Select(8, 12);
    ClearText(area.get(), text);
    // The reference covers characters 7 to 10 and the selection 9 to 12, so 7 to 12 go and only
    // the final g remains behind "Total ".
    EXPECT_EQ(Content(), "Total g");
    EXPECT_EQ(FieldReferenceCount(text), 0);
    // The Clear command's null character does the same.
    Select(0, 2);
    TypeTextKey(area.get(), text, 0);
    EXPECT_EQ(Content(), "tal g");
    // An arrow moves the caret and types nothing.
    Select(1, 1);
    // Character 29 moves the caret one to the right, from 1 to 2, and must not end up in the text.
    TypeTextKey(area.get(), text, 29);
    EXPECT_EQ(Content(), "tal g");
    EXPECT_EQ(R()->selStart, 2);

    // Cut and paste through the text edit scrap.
    Select(0, 3);
    CutTextObject(area.get(), text);
    EXPECT_EQ(Content(), " g");
    Select(2, 2);
    // The 3 is the length of the "tal" just cut. It is passed in so that the limit can be checked
    // before anything is inserted.
    PasteTextLength(area.get(), text, 3);
    EXPECT_EQ(Content(), " gtal");

    // The whole text replaced; past the limit it beeps and stays.
    AddReference(1, 2);
    const int beeps = TbxSysBeepCount();
    const std::string tooLong(size_t(kMaxTextObjectLength + 1), 'x');
    EXPECT_FALSE(ReplaceAllText(area.get(), int32_t(tooLong.size()), tooLong.data(), 0, text));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    EXPECT_EQ(Content(), " gtal");
    EXPECT_TRUE(ReplaceAllText(area.get(), 3, "new", 0, text));
    EXPECT_EQ(Content(), "new");
    // The plain replacement leaves the reference list alone; the variant called next is the one
    // that removes it.
    EXPECT_EQ(FieldReferenceCount(text), 1) << "kept";
    EXPECT_TRUE(ReplaceAllTextDroppingReferences(area.get(), 5, "newer", 0, text));
    EXPECT_EQ(Content(), "newer");
    EXPECT_EQ(GetFieldReferences(text), Handle(0));
    EXPECT_TRUE(area->fieldRefsChanged);
}

TEST_F(TextEditing, AFaceIsSetExactlyNotAdded) {
    Make("bold and italic");
    const TEHandle te = TextObjectRecord(text);
    struct Case {
        uint8_t before, asked, after;
    } cases[] = {{bold | italic, bold, bold}, {bold, italic, italic}, {bold | underline, normal, normal},
                 {normal, bold | shadow, bold | shadow}};
    for (const Case& c : cases) {
        // SetTextStyle works on the selection, so all 15 characters are selected before each case.
        Select(0, 15);
        ::TextStyle style{};
        style.tsFace = c.before;
        SetTextStyle(area.get(), false, kTEDoFace, &style, te);
        style.tsFace = c.asked;
        style.tsSize = 18;
        // The second call must replace the face left by the first. If faces were added, bold and
        // italic asked for bold would stay 3 instead of becoming 1.
        SetTextStyle(area.get(), false, kTEDoFace | kTEDoSize, &style, te);
        TextObjectStyle got;
        GetTextObjectStyle(area.get(), &got, text);
        EXPECT_EQ(got.face, c.after) << int(c.before) << " asked " << int(c.asked);
        EXPECT_EQ(got.size, 18);
    }
    // Justification: left is kept as force-left and read as left.
    SetTextJustificationInPort(area.get(), false, kTEJustLeft, te);
    // In TextEdit the plain left value stands for the system's default direction, so true left
    // needs the force-left value. Reading it back turns it into plain left again.
    EXPECT_EQ(R()->just, kTEJustForceLeft);
    EXPECT_EQ(GetTextObjectJustification(text), kTEJustLeft);
    SetTextJustificationInPort(area.get(), false, kTEJustRight, te);
    EXPECT_EQ(GetTextObjectJustification(text), kTEJustRight);
}

TEST_F(TextEditing, PastedTextTakesTheCurrentStyleAndTheSquareAtThePastePoint) {
    // The paste point: the last click, on the page.
    area->Put<UnitsRect>(kSetPageRect, UnitsRect{100 * P, -100 * P, -100 * P, 100 * P});
    // The click is stored y first, with x four bytes later: 30 points below the origin and 40 to
    // the right, inside the page set above. It becomes the top left corner of the new text.
    area->Put<int32_t>(kSetLastClick, -30 * P);
    area->Put<int32_t>(kSetLastClick + 4, 40 * P);
    // Font, size and face are three 16-bit values in a row, at offsets 0, 2 and 4; the
    // justification is a single byte of its own.
    area->Put<int16_t>(kSetTextFont, 4);
    area->Put<int16_t>(kSetTextFont + 2, 14);
    area->Put<int16_t>(kSetTextFont + 4, bold);
    area->Put<int8_t>(kSetJustification, 1);
    const int16_t portSize = PortTextSize();
    Handle content = TbxNewHandle(5);
    std::memcpy(TbxDeref(content), "Hello", 5);
    // The new object is stored in the fixture's text, so Content can read it and TearDown disposes
    // of it.
    ASSERT_EQ(NewTextObjectFromText(area.get(), content, 0, &text), noErr);
    EXPECT_EQ(Content(), "Hello");
    const UnitsRect r = GetObjectRect(text);
    EXPECT_EQ(r.top, -30 * P);
    EXPECT_EQ(r.left, 40 * P);
    EXPECT_EQ(r.right - r.left, kNewTextSquare);
    TextObjectStyle style;
    GetTextObjectStyle(area.get(), &style, text);
    EXPECT_EQ(style.font, 4);
    EXPECT_EQ(style.size, 14);
    EXPECT_EQ(style.face, bold);
    EXPECT_EQ(GetTextObjectJustification(text), 1);
    EXPECT_EQ(PortTextSize(), portSize) << "the port's text is put back";
}

TEST_F(TextEditing, TypingAndStylingTheTextBeingEditedAreUndoneInsideIt) {
    Make("plain words");
    area->editedText = text;
    // Counted after the text exists, so whatever is left over at the end must come from the undo
    // copies.
    const int32_t handles = TbxLiveHandleCount();
    // A run of typing is taken back whole.
    Select(5, 5);
    BeginTypingUndo(area.get(), kTypingKeys);
    TypeTextKey(area.get(), text, 'X');
    // Called before each key. As a run of the same kind is already open, this call must not start
    // a new one, or the undo below would take back just the Y.
    BeginTypingUndo(area.get(), kTypingKeys);
    TypeTextKey(area.get(), text, 'Y');
    EXPECT_EQ(Content(), "plainXY words");
    UndoOrRedo(area.get());
    EXPECT_EQ(Content(), "plain words");
    EXPECT_EQ(R()->selStart, 5);
    // The same call undoes and redoes in turn, so a second one brings the typing back.
    UndoOrRedo(area.get());
    EXPECT_EQ(Content(), "plainXY words");

    // The style command goes to the selected characters, with its undo.
    Select(0, 5);
    ::TextStyle style{};
    style.tsFace = bold;
    SetTextStyleCommand(area.get(), kTEDoFace, &style);
    // The style command takes the place of the typing run as what can be undone.
    EXPECT_EQ(area->undoKind, kUndoTextStyle);
    int16_t mode = kTEDoFace;
    GetContinuousStyle(area.get(), false, &mode, &style, TextObjectRecord(text));
    EXPECT_EQ(style.tsFace, bold);
    SetJustificationCommand(area.get(), kTEJustCenter);
    UndoOrRedo(area.get());
    // Only the centering is taken back, as the latest command.
    EXPECT_EQ(GetTextObjectJustification(text), kTEJustLeft);
    // With nothing being edited the undo does nothing.
    area->editedText = 0;
    // A redo is pending here and would center the text again. That it stays left shows the call
    // did nothing.
    UndoOrRedo(area.get());
    EXPECT_EQ(GetTextObjectJustification(text), kTEJustLeft);
    area->editedText = text;
    DiscardChartUndo(area.get());
    // The text is two characters longer than at the start, but it still uses the same number of
    // handles, so the counts can be compared directly.
    EXPECT_EQ(TbxLiveHandleCount(), handles) << "the kept copies are freed";
}

} // namespace

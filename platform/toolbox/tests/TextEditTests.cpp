// The text edit record and its engine: wrapping, keys, styles, the mouse,
// the caret, drawing and the clipboard. Widths are asked of the text path
// (TbxStringWidth, TbxGetFontInfo) rather than pinned, so the expectations
// hold whatever draws the text.
#include "platform/toolbox/TextEdit.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TERec* R(TEHandle te) { return TbxDerefAs<TERec>(te); }

// Copies nLines + 1 entries: one start for each line and a closing entry equal to the text length.
// Three lines over 18 characters give 0, 7, 12, 18. An empty text still counts one line and gives
// 0, 0.
std::vector<int16_t> Starts(TEHandle te) { return {R(te)->lineStarts, R(te)->lineStarts + R(te)->nLines + 1}; }

TEST(TextEdit, TextLinesAndSelection) {
    // Taken before the record exists, so the comparison at the end shows that disposing of the
    // record also frees the handles it owns.
    int32_t live = TbxLiveHandleCount();
    const Rect frame{5, 10, 50, 50};
    TEHandle te = TbxTENew(&frame, &frame);
    ASSERT_NE(te, 0u);
    EXPECT_EQ(R(te)->teLength, 0);
    EXPECT_EQ(R(te)->destRect.bottom, 50);

    const std::string text = "If (a)\rb:=1\rEnd if";
    ASSERT_EQ(TbxTESetText(text.data(), int32_t(text.size()), te), noErr);
    EXPECT_EQ(R(te)->teLength, int16_t(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(R(te)->hText)), text.size()), text);
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 7, 12, 18}));
    EXPECT_EQ(R(te)->selStart, 18) << "the end is selected";

    // Offsets 7 to 11 are the second line without its return, which sits at 11.
    TbxTESetSelect(7, 11, te);
    EXPECT_EQ(R(te)->selStart, 7);
    EXPECT_EQ(R(te)->selEnd, 11);
    TbxTESetSelect(-3, 900, te);
    EXPECT_EQ(R(te)->selStart, 0);
    EXPECT_EQ(R(te)->selEnd, 18) << "kept within the text";
    // When the end lies before the start, the end is raised to the start: 12 and 4 leave a caret
    // at 12, and the two are not swapped.
    TbxTESetSelect(12, 4, te);
    EXPECT_EQ(R(te)->selEnd, 12) << "never before the start";

    // No memory for the copy: the record keeps its text.
    TbxFailAllocationsAfter(0);
    // With no allocation allowed the call must fail before it touches the record, so both the
    // length and the line table are checked against the earlier text.
    EXPECT_NE(TbxTESetText("xy", 2, te), noErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(R(te)->teLength, int16_t(text.size()));
    EXPECT_EQ(Starts(te).size(), 4u);

    ASSERT_EQ(TbxTESetText("", 0, te), noErr);
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 0}));
    TbxTEDispose(te);
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

} // namespace

namespace {

// Cut to teLength because the text handle may be larger than the text it holds.
std::string Text(TEHandle te) {
    return std::string(reinterpret_cast<const char*>(TbxDeref(R(te)->hText)), size_t(R(te)->teLength));
}

std::pair<int, int> Sel(TEHandle te) { return {R(te)->selStart, R(te)->selEnd}; }

// The runs a styled record holds, through its style scrap of the whole text.
std::vector<StyleRun> Runs(TEHandle te) {
    // The style scrap describes the selection, so the whole text is selected for the call and the
    // old selection is put back. The far end relies on TbxTESetSelect clamping to the text length.
    auto saved = Sel(te);
    TbxTESetSelect(0, kTEMaxLength, te);
    Handle scrap = TbxGetStylScrap(te);
    TbxTESetSelect(saved.first, saved.second, te);
    // The scrap is a 16-bit count followed by 20-byte runs. Both are copied out instead of read
    // through a cast, since the runs begin at offset 2, where their 32-bit start is not aligned.
    int16_t count;
    std::memcpy(&count, TbxDeref(scrap), 2);
    std::vector<StyleRun> runs(size_t(count), StyleRun{});
    std::memcpy(runs.data(), TbxDeref(scrap) + 2, sizeof(StyleRun) * size_t(count));
    // Each call to TbxGetStylScrap yields a handle the caller must dispose of; keeping it would
    // upset the handle count checked in TearDown.
    TbxDisposeHandle(scrap);
    return runs;
}

// Each run's start and face.
std::vector<std::pair<int, int>> Faces(TEHandle te) {
    std::vector<std::pair<int, int>> faces;
    for (const StyleRun& run : Runs(te)) faces.emplace_back(run.start, run.style.face);
    return faces;
}

// Writes the declared count without comparing it with the runs, so a test can build a scrap that
// promises more than it holds: two runs declared as 9 still make 42 bytes. The caller disposes of
// the handle.
Handle MakeScrap(const std::vector<StyleRun>& runs, int16_t declared) {
    Handle scrap = TbxNewHandle(int32_t(2 + 20 * runs.size()));
    std::memcpy(TbxDeref(scrap), &declared, 2);
    std::memcpy(TbxDeref(scrap) + 2, runs.data(), 20 * runs.size());
    return scrap;
}

// Every engine test draws into one window whose port is current, with the
// manual clock, no scripted pointer and an empty clipboard.
class TextEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // From here time moves when a test advances it or a scripted pointer step does, which
        // makes caret and double-click timing exact.
        ClockUseManual(1000);
        EventQueueReset();
        win32::ResetInput();
        TbxResetScrap();
        TbxResetEnvironment();
        Rect bounds{100, 100, 300, 400};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04Test"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        // Counted after the window is made, so the window's own handles are part of the baseline
        // and TearDown can compare before the window goes.
        live_ = TbxLiveHandleCount();
    }
    void TearDown() override {
        // Disposes of each record Make handed out. A test must not dispose of one itself, or it
        // would be freed twice.
        for (TEHandle te : records_) TbxTEDispose(te);
        EXPECT_EQ(TbxLiveHandleCount(), live_) << "every handle of the records is freed";
        TbxResetWindows();
        EventQueueReset();
        win32::ResetInput();
        TbxResetScrap();
        SetDrawingRecording(false);
        ClearDrawingLog();
        ClockUseReal();
    }
    // The frame serves as both destination and view rectangle: top and left are 10, the bottom is
    // 190, and the width decides where lines wrap. The record is registered for disposal before
    // any text is set.
    TEHandle Make(bool styled, int16_t width = 200, const std::string& text = "") {
        Rect frame{10, 10, 190, int16_t(10 + width)};
        TEHandle te = styled ? TbxTEStyleNew(&frame, &frame) : TbxTENew(&frame, &frame);
        EXPECT_NE(te, 0u);
        records_.push_back(te);
        if (!text.empty()) TbxTESetText(text.data(), int32_t(text.size()), te);
        return te;
    }
    // The width of the text in the port's current font, size and face.
    static int16_t Width(const std::string& text) {
        // One length byte and the characters, so the text can be at most 255 bytes long. The
        // measure depends on the current port, which SetUp sets to the test window.
        uint8_t pascal[256];
        pascal[0] = uint8_t(text.size());
        std::memcpy(pascal + 1, text.data(), text.size());
        return TbxStringWidth(pascal);
    }
    static int16_t LineHeight(int16_t size) {
        GrafPtr port;
        // TbxGetFontInfo measures the current port's font, so the wanted size is put into the port
        // for the call and the old one restored. Leaving it changed would alter the later
        // measurements made by Width.
        TbxGetPort(&port);
        int16_t saved = port->txSize;
        port->txSize = size;
        FontInfo info;
        TbxGetFontInfo(&info);
        port->txSize = saved;
        return int16_t(info.ascent + info.descent + info.leading);
    }
    // A point on the character at the offset (its left edge, inside its line).
    static Point At(TEHandle te, int16_t offset) {
        // TbxTEGetPoint answers with the bottom of the line. One pixel up is inside the line, so a
        // click there is not taken for the line below.
        Point p = TbxTEGetPoint(offset, te);
        p.v = int16_t(p.v - 1);
        return p;
    }
    // Takes the same window coordinates that TbxTEGetPoint returns. The tests compare with 0 for
    // black and 0xFFFFFF for white.
    uint32_t Pixel(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // Makes (start, end) bold, the selection left there.
    static void Embolden(TEHandle te, int16_t start, int16_t end) {
        TbxTESetSelect(start, end, te);
        // kTEDoFace makes the face the one attribute applied, so the zero font, size and colour
        // here do not overwrite what the text has.
        TextStyle bold{0, kBold, 0, 0, {0, 0, 0}};
        TbxTESetStyle(kTEDoFace, &bold, false, te);
    }

    WindowPtr window_ = nullptr;
    int32_t live_ = 0;
    std::vector<TEHandle> records_;
};

TEST_F(TextEngine, LinesWrapAfterTheLastBlankThatFitsBreakLongWordsAndEndAtReturns) {
    // "aaa bbb" at a width that holds "aaa " but not "aaa b".
    TEHandle te = Make(false, Width("aaa "), "aaa bbb");
    // Guards the premise: the width must hold "aaa " but be too narrow for the next letter, or the
    // expected break at 4 would prove nothing.
    ASSERT_LT(Width("aaa "), Width("aaa b"));
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 4, 7}));
    // Writing the field does not rewrap the text by itself; TbxTECalText rebuilds the line table
    // from it.
    R(te)->crOnly = -1;
    TbxTECalText(te);
    EXPECT_EQ(Starts(te), (std::vector<int16_t>{0, 7})) << "only returns break";

    // The measured width of fits becomes the wrap width. "abcdefgh" at the width of "abc" starts
    // lines at 0, 3 and 6, and the closing 8 is the length. In "a  b" both blanks stay on the
    // first line, so the second begins at 3.
    struct Case {
        std::string text, fits;
        std::vector<int16_t> starts;
    } cases[] = {
        {"abcdefgh", "abc", {0, 3, 6, 8}},   // a word longer than the line breaks at its last fitting character
        {"ab\rcd", "abcdef", {0, 3, 5}},      // a return ends its line
        {"a  b", "a", {0, 3, 4}},             // blanks hang past the edge
        {"", "abc", {0, 0}},
    };
    for (const Case& c : cases) {
        TEHandle t = Make(false, Width(c.fits), c.text);
        EXPECT_EQ(Starts(t), c.starts) << c.text;
        EXPECT_EQ(R(t)->lineStarts[R(t)->nLines], R(t)->teLength) << "the table ends with the length";
    }
}

TEST_F(TextEngine, EachLineIsAsTallAsItsTallestRun) {
    TEHandle te = Make(true, 200, "small\rBIG here\rsmall");
    // Offsets 6 to 9 are "BIG", so the middle line holds a 24-point run beside text of the
    // original size, and its height must come from the larger one.
    TbxTESetSelect(6, 9, te);
    TextStyle big{0, 0, 0, 24, {0, 0, 0}};
    TbxTESetStyle(kTEDoSize, &big, false, te);
    int16_t plain = LineHeight(0), tall = LineHeight(24);
    ASSERT_NE(plain, tall);
    EXPECT_EQ(TbxTEGetHeight(1, 1, te), plain);
    EXPECT_EQ(TbxTEGetHeight(2, 2, te), tall);
    EXPECT_EQ(TbxTEGetHeight(3, 1, te), plain + tall + plain);
    EXPECT_EQ(TbxTEGetHeight(0, 0, te), plain) << "line numbers are kept within the lines";
    // The first line's height and the second's are added to the destination top of 10.
    EXPECT_EQ(TbxTEGetPoint(6, te).v, 10 + plain + tall) << "a point's v is its line's bottom";
}

TEST_F(TextEngine, KeysTypeDeleteAndMove) {
    TEHandle te = Make(false, 200, "hello world");
    TbxTESetSelect(0, 5, te);
    TbxTEKey('J', te);
    EXPECT_EQ(Text(te), "J world") << "typing replaces the selection";
    EXPECT_EQ(Sel(te), std::make_pair(1, 1));
    TbxTEKey(8, te);
    EXPECT_EQ(Text(te), " world");
    TbxTEKey(8, te);
    EXPECT_EQ(Text(te), " world") << "8 at 0 changes nothing";
    TbxTESetSelect(1, 3, te);
    TbxTEKey(8, te);
    EXPECT_EQ(Text(te), " rld") << "8 deletes the selection";

    TbxTESetSelect(1, 3, te);
    // Codes 28 and 29 move left and right, 30 and 31 up and down, and 8 deletes backwards. With a
    // range selected, an arrow first collapses it and moves no further: 1 to 3 becomes 1 here, and
    // the next key steps to 0.
    TbxTEKey(28, te);
    EXPECT_EQ(Sel(te), std::make_pair(1, 1)) << "left collapses to the start";
    TbxTEKey(28, te);
    TbxTEKey(28, te);
    EXPECT_EQ(Sel(te), std::make_pair(0, 0));
    TbxTESetSelect(1, 3, te);
    TbxTEKey(29, te);
    EXPECT_EQ(Sel(te), std::make_pair(3, 3)) << "right collapses to the end";
    TbxTEKey(29, te);
    TbxTEKey(29, te);
    EXPECT_EQ(Sel(te), std::make_pair(4, 4)) << "kept within the text";

    // Up and down keep the horizontal position; the first line goes up to 0,
    // the last down to the end.
    TbxTESetText("abcdef\rxy\rlmnopq", 16, te);
    // The lines start at 0, 7 and 10. From offset 4 the caret goes down to a line of two letters,
    // so it stops at 9, before that line's return.
    TbxTESetSelect(4, 4, te);
    TbxTEKey(31, te);
    EXPECT_EQ(Sel(te), std::make_pair(9, 9)) << "the short line's end is the nearest";
    // The position is measured again from 9, two letters in, so the caret lands on 12. The
    // original four letters are not remembered across the short line.
    TbxTEKey(31, te);
    EXPECT_EQ(Sel(te), std::make_pair(12, 12));
    TbxTEKey(31, te);
    EXPECT_EQ(Sel(te), std::make_pair(16, 16));
    TbxTESetSelect(2, 2, te);
    TbxTEKey(30, te);
    EXPECT_EQ(Sel(te), std::make_pair(0, 0));
    // Three letters into the last line is beyond the end of "xy", so up gives 9. The next up
    // starts two letters in and gives 2.
    TbxTESetSelect(13, 13, te);
    TbxTEKey(30, te);
    EXPECT_EQ(Sel(te), std::make_pair(9, 9));
    TbxTEKey(30, te);
    EXPECT_EQ(Sel(te), std::make_pair(2, 2));
}

TEST_F(TextEngine, DeleteAndInsertMoveTheSelection) {
    TEHandle te = Make(false, 200, "abcdef");
    TbxTESetSelect(2, 4, te);
    // Unlike typing, TbxTEInsert leaves the selected text in place. The selection moves from 2 to
    // 4 to 4 to 6 and still covers "cd", which the following delete removes.
    TbxTEInsert("XY", 2, te);
    EXPECT_EQ(Text(te), "abXYcdef") << "inserted before the selection";
    EXPECT_EQ(Sel(te), std::make_pair(4, 6)) << "both ends move by the length";
    TbxTEDelete(te);
    EXPECT_EQ(Text(te), "abXYef");
    EXPECT_EQ(Sel(te), std::make_pair(4, 4));
    TbxTEDelete(te);
    EXPECT_EQ(Text(te), "abXYef") << "an empty selection deletes nothing";
}

TEST_F(TextEngine, AChangePastTheLimitIsRefusedAndChangesNothing) {
    for (bool styled : {false, true}) {
        // Three bytes of room are left, so inserting 6 or 5 must be refused as a whole, not cut to
        // fit, while inserting 3 fits exactly.
        std::string text(kTEMaxLength - 3, 'x');
        TEHandle te = Make(styled, 200, text);
        TbxTESetSelect(10, 12, te);
        if (styled) Embolden(te, 10, 12);
        std::vector<int16_t> starts = Starts(te);
        // Recorded after the emboldening, so a refused insert that split or added a run would show
        // up as a different count.
        size_t runs = styled ? Runs(te).size() : 0;
        TbxTEInsert("123456", 6, te);
        TbxTESetSelect(10, 12, te);
        TbxTEInsert("12345", 5, te);
        EXPECT_EQ(Text(te), text);
        EXPECT_EQ(Sel(te), std::make_pair(10, 12));
        EXPECT_EQ(Starts(te), starts);
        if (styled) {
            EXPECT_EQ(Runs(te).size(), runs);
        }
        // Exactly at the limit is taken; one more byte is not.
        TbxTEInsert("123", 3, te);
        ASSERT_EQ(R(te)->teLength, kTEMaxLength);
        TbxTESetSelect(0, 0, te);
        // The caret has no selected text to give up, so a letter or a return would need one byte
        // beyond the limit.
        TbxTEKey('z', te);
        TbxTEKey(13, te);
        EXPECT_EQ(R(te)->teLength, kTEMaxLength);
        EXPECT_EQ(Sel(te), std::make_pair(0, 0));
        // One character goes and one comes, so the length stays at the limit. The check must use
        // the length after the replacement, not the present length plus one.
        TbxTESetSelect(0, 1, te);
        TbxTEKey('q', te);
        EXPECT_EQ(Text(te)[0], 'q') << "typing over a selection at the limit replaces it";
        EXPECT_EQ(R(te)->teLength, kTEMaxLength);
    }
}

TEST_F(TextEngine, StyleScrapsAreRelativeToTheSelectionAndApplyWithinTheData) {
    TEHandle te = Make(true, 200, "abcdef");
    Embolden(te, 3, 6);
    std::vector<StyleRun> runs = Runs(te);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[1].start, 3);

    // The selection starts one character before the bold run at 3. Relative to 2, the plain run
    // starts at 0 and the bold run at 1.
    TbxTESetSelect(2, 5, te);
    Handle scrap = TbxGetStylScrap(te);
    ASSERT_EQ(TbxGetHandleSize(scrap), 2 + 2 * 20);
    StyleRun got[2];
    std::memcpy(got, TbxDeref(scrap) + 2, sizeof got);
    EXPECT_EQ(got[0].start, 0) << "starts relative to the selection";
    EXPECT_EQ(got[1].start, 1);
    EXPECT_EQ(got[0].style.face, 0);
    EXPECT_EQ(got[1].style.face, kBold);
    TbxDisposeHandle(scrap);

    // Applied elsewhere: the runs land relative to the range start; a run
    // count past the data reads only the runs present.
    StyleRun italic{0, runs[0].style};
    italic.style.face = kItalic;
    StyleRun plain{2, runs[0].style};
    Handle applied = MakeScrap({italic, plain}, 9);
    // The scrap starts 0 and 2 land at 1 and 3, inside the range 1 to 5. The plain run replaces
    // the bold at 3 and 4, and the old bold comes back at 5, where the range ends.
    ASSERT_EQ(TbxTEApplyStyleScrap(1, 5, applied, false, te), noErr);
    EXPECT_EQ(Faces(te), (std::vector<std::pair<int, int>>{{0, 0}, {1, kItalic}, {3, 0}, {5, kBold}}))
        << "the range ends where it was asked to";
    TbxDisposeHandle(applied);

    // Runs beyond the text or with falling starts are left out.
    Handle wild = MakeScrap({StyleRun{4000, italic.style}, StyleRun{-9, plain.style}}, 2);
    // The end is far beyond the six characters and must be clamped too; a run starting at or after
    // 6 would have no text to style.
    ASSERT_EQ(TbxTEApplyStyleScrap(0, 32767, wild, false, te), noErr);
    EXPECT_EQ(Text(te), "abcdef");
    for (const StyleRun& run : Runs(te)) EXPECT_LT(run.start, 6);
    TbxDisposeHandle(wild);
}

TEST_F(TextEngine, SetStyleModes) {
    TEHandle te = Make(true, 200, "abcdef");
    // Finds the last run that starts at or before the offset. With runs at 0 and 3, offset 2 reads
    // the first and offset 4 the second.
    auto faceOf = [&](int offset) {
        std::vector<StyleRun> runs = Runs(te);
        size_t k = 0;
        while (k + 1 < runs.size() && runs[k + 1].start <= offset) ++k;
        return runs[k].style.face;
    };
    Embolden(te, 0, 3);
    const TextStyle bold{0, kBold, 0, 0, {0, 0, 0}};
    // Bold covers the first three letters alone, so adding italic gives two different results,
    // which the toggles below depend on.
    TbxTESetSelect(0, 6, te);
    TextStyle italic{0, kItalic, 0, 0, {0, 0, 0}};
    TbxTESetStyle(kTEDoFace, &italic, false, te);
    EXPECT_EQ(faceOf(0), kBold | kItalic) << "a face adds its bits";
    EXPECT_EQ(faceOf(4), kItalic);

    // Toggle: the bits the whole selection has are removed, else added.
    TbxTESetStyle(kTEDoFace | kTEDoToggle, &bold, false, te);
    // Toggling looks at the whole selection before changing it. The first toggle evens the text
    // out to bold italic, and the same call repeated then takes the bold away everywhere.
    EXPECT_EQ(faceOf(4), kItalic | kBold) << "only part was bold: added";
    TbxTESetStyle(kTEDoFace | kTEDoToggle, &bold, false, te);
    EXPECT_EQ(faceOf(0), kItalic) << "all was bold: removed";
    EXPECT_EQ(faceOf(4), kItalic);
    TextStyle none{0, 0, 0, 0, {0, 0, 0}};
    TbxTESetStyle(kTEDoFace, &none, false, te);
    EXPECT_EQ(faceOf(2), 0) << "an empty face is plain";
    EXPECT_EQ(Runs(te).size(), 1u) << "runs of one look merge";

    // Styling the single letter at 1 splits the text into three runs: before, the letter and
    // after. kTEDoAll sets its size to 10, and kTEAddSize then adds 4 to make 14.
    TextStyle sized{3, 0, 0, 10, {65535, 0, 0}};
    TbxTESetSelect(1, 2, te);
    TbxTESetStyle(kTEDoAll, &sized, false, te);
    TextStyle more{0, 0, 0, 4, {0, 0, 0}};
    TbxTESetStyle(kTEAddSize, &more, false, te);
    std::vector<StyleRun> runs = Runs(te);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].style.font, 3);
    EXPECT_EQ(runs[1].style.size, 14);
    EXPECT_EQ(runs[1].style.color.red, 65535);
    EXPECT_EQ(runs[1].style.lineHeight, LineHeight(14)) << "metrics follow the size";

    // The mode is both question and answer: it goes in naming the attributes to compare and comes
    // back with those that are the same throughout. The selection spans the plain letter and the
    // styled one.
    int16_t mode = kTEDoFont | kTEDoSize | kTEDoFace;
    TextStyle common{};
    TbxTESetSelect(0, 2, te);
    EXPECT_FALSE(TbxTEContinuousStyle(&mode, &common, te));
    EXPECT_EQ(mode, kTEDoFace) << "font and size differ, the face does not";
    mode = kTEDoAll;
    TbxTESetSelect(1, 2, te);
    EXPECT_TRUE(TbxTEContinuousStyle(&mode, &common, te));
    EXPECT_EQ(common.tsSize, 14);

    // A style set on a caret is what is typed next.
    TbxTESetSelect(6, 6, te);
    // An empty selection has no text to restyle, so the style must be remembered until the next
    // key. The typed letter gets it, while the letter before stays plain.
    TbxTESetStyle(kTEDoFace, &bold, false, te);
    TbxTEKey('g', te);
    EXPECT_EQ(faceOf(6), kBold);
    EXPECT_EQ(faceOf(5), 0);
}

TEST_F(TextEngine, AlignmentPlacesLinesAndOffsetsAlike) {
    int16_t width = 200;
    TEHandle te = Make(false, width, "abc");
    int16_t line = Width("abc");
    // The destination is 200 wide from a left edge of 10. If the line measures 60, centring puts
    // it at 10 + 140 / 2 = 80 and right alignment at 10 + 200 - 60 = 150.
    struct Case {
        int16_t just;
        int16_t left;
    } cases[] = {{kTEJustLeft, 10}, {kTEJustForceLeft, 10}, {kTEJustCenter, int16_t(10 + (width - line) / 2)},
                 {kTEJustRight, int16_t(10 + width - line)}};
    for (const Case& c : cases) {
        TbxTESetAlignment(c.just, te);
        EXPECT_EQ(TbxTEGetPoint(0, te).h, c.left) << c.just;
        // Going from an offset to a point and back must use the same alignment shift, or clicks
        // would miss the drawn letters.
        EXPECT_EQ(TbxTEGetOffset(At(te, 1), te), 1) << c.just;
        // A point holds v first, then h: 15 is inside the first line, and h is 30 beyond the last
        // letter, so the answer is the end of the text.
        EXPECT_EQ(TbxTEGetOffset(Point{15, int16_t(c.left + line + 30)}, te), 3) << "past the end";
    }
}

TEST_F(TextEngine, AClickPlacesTheCaretWhereGetOffsetSays) {
    // The wrap width puts "world" on a second line, so offset 8 tests the line lookup as well as
    // the position within a line.
    TEHandle te = Make(false, Width("hello "), "hello world");
    Point p = At(te, 8);
    ASSERT_EQ(TbxTEGetOffset(p, te), 8);
    TbxTEClick(p, false, te);
    EXPECT_EQ(Sel(te), std::make_pair(8, 8));
    // A point between two characters goes to the nearer boundary.
    Point q = At(te, 2);
    // The letter at offset 2 is an "l". One pixel beyond its middle belongs to the boundary at 3,
    // one pixel short of it to the boundary at 2.
    q.h = int16_t(q.h + Width("l") / 2 + 1);
    EXPECT_EQ(TbxTEGetOffset(q, te), 3);
    q.h = int16_t(At(te, 2).h + Width("l") / 2 - 1);
    EXPECT_EQ(TbxTEGetOffset(q, te), 2);
    EXPECT_EQ(TbxTEGetOffset(Point{-50, -50}, te), 0) << "above the text: the first line";
    EXPECT_EQ(TbxTEGetOffset(Point{5000, 5000}, te), 11) << "below: the last line";

    // Extend grows the selection from its far end.
    TbxTESetSelect(3, 5, te);
    // Waiting keeps this click from pairing with the earlier one as a double click, which would
    // select a word.
    ClockAdvanceTicks(100);
    TbxTEClick(At(te, 9), true, te);
    EXPECT_EQ(Sel(te), std::make_pair(3, 9));
    ClockAdvanceTicks(100);
    // The click is before the selection, so the end at 9 is held and the start moves to 1. In the
    // click before, the start at 3 was held.
    TbxTEClick(At(te, 1), true, te);
    EXPECT_EQ(Sel(te), std::make_pair(1, 9));
}

TEST_F(TextEngine, ASecondClickWithinTheDoubleClickTimeSelectsTheWord) {
    TEHandle te = Make(false, 300, "one two,three");
    TbxTEClick(At(te, 5), false, te);
    // One tick short of the limit still counts as a double click. The word runs from 4 to 7, so
    // the comma ends it as a blank would.
    ClockAdvanceTicks(TbxGetDblTime() - 1);
    TbxTEClick(At(te, 5), false, te);
    EXPECT_EQ(Sel(te), std::make_pair(4, 7));
    // Too late, or elsewhere: a caret.
    ClockAdvanceTicks(100);
    TbxTEClick(At(te, 9), false, te);
    // A gap of exactly the double-click time is already too long: the time between clicks must be
    // less than it.
    ClockAdvanceTicks(TbxGetDblTime());
    TbxTEClick(At(te, 9), false, te);
    EXPECT_EQ(Sel(te), std::make_pair(9, 9));
    ClockAdvanceTicks(100);
    TbxTEClick(At(te, 9), false, te);
    // Two ticks is quick enough, but the second click is at another place, so time alone does not
    // make a pair.
    ClockAdvanceTicks(2);
    TbxTEClick(At(te, 1), false, te);
    EXPECT_EQ(Sel(te), std::make_pair(1, 1));
    // A word break procedure of the caller's: only blanks break.
    TbxTESetWordBreak([](const uint8_t* text, int16_t offset) { return text[offset] == ' '; }, te);
    ClockAdvanceTicks(100);
    TbxTEClick(At(te, 10), false, te);
    // With blanks as the one break, the comma no longer ends the word, so the pair selects
    // "two,three" from 4 to 13.
    TbxTEClick(At(te, 10), false, te);
    EXPECT_EQ(Sel(te), std::make_pair(4, 13));
}

int gLoopCalls = 0;
// How many calls answer true before the loop says stop: 100 outlasts the drag, while 0 stops it at
// the first call. The counters are globals because the callback receives nothing but the record's
// handle.
int gLoopAnswersTrue = 0;
bool CountingLoop(TEHandle) {
    ++gLoopCalls;
    return gLoopCalls <= gLoopAnswersTrue;
}

TEST_F(TextEngine, AScriptedDragSelectsAndCallsTheClickLoopEachPass) {
    TEHandle te = Make(false, 300, "the quick brown fox");
    TbxTESetClickLoop(CountingLoop, te);
    // Scripted pointer positions are on the screen, while At gives window coordinates, so they are
    // converted first.
    auto global = [&](int16_t offset) {
        Point p = At(te, offset);
        TbxLocalToGlobal(&p);
        return p;
    };
    for (int answers : {100, 0}) {
        gLoopCalls = 0;
        gLoopAnswersTrue = answers;
        ClockAdvanceTicks(100);
        EventQueueSetMouse(global(2));
        EventQueueSetButton(true);
        // Each step gives the ticks to wait, the position and whether the button is down. The
        // waits 2 + 3 + 2 add up to the 7 ticks checked below, and the two steps with the button
        // down account for the two loop calls.
        const PointerStep steps[] = {{2, global(5), true}, {3, global(9), true}, {2, global(9), false}};
        EventQueueScriptPointer(steps, 3);
        uint32_t start = TbxTickCount();
        TbxTEClick(At(te, 2), false, te);
        if (answers) {
            EXPECT_EQ(Sel(te), std::make_pair(2, 9));
            EXPECT_EQ(gLoopCalls, 2) << "once a pass while the button is down";
            EXPECT_EQ(TbxTickCount() - start, 7u) << "the clock moved to each step, no further";
            ToolboxEvent up;
            EXPECT_TRUE(TbxGetNextEvent(1 << kMouseUp, &up)) << "the release left its mouse-up";
        } else {
            // The false answer must end tracking before the first drag step is taken, so the caret
            // stays where the button went down.
            EXPECT_EQ(Sel(te), std::make_pair(2, 2)) << "a loop answering false ends the tracking";
            EXPECT_EQ(gLoopCalls, 1);
            EventQueueReset();
            EventQueueSetButton(false);
        }
    }
}

TEST_F(TextEngine, TheCaretBlinksEveryCaretTimeOnlyWhileActive) {
    TEHandle te = Make(false, 200, "abc");
    TbxTESetSelect(1, 1, te);
    Rect view = R(te)->viewRect;
    // The background is cleared and the text drawn first, so a black pixel at the probe point
    // later means the caret or the highlight.
    TbxEraseRect(&view);
    TbxTEUpdate(&view, te);
    Point caret = TbxTEGetPoint(1, te);
    // Probes one pixel at the caret's column, two above the line's bottom; black means the caret
    // is drawn.
    auto caretShown = [&] { return Pixel(caret.h, caret.v - 2) == 0u; };
    ASSERT_EQ(TbxGetCaretTime(), 30u);
    EXPECT_FALSE(caretShown()) << "inactive: no caret";
    TbxTEActivate(te);
    EXPECT_TRUE(R(te)->caretState);
    EXPECT_TRUE(caretShown());
    std::vector<bool> seen;
    // Each pass advances 29 ticks, which must change nothing, and then one more to reach the caret
    // time of 30. Activation showed the caret, so it is still visible at 29 ticks in even passes,
    // and the full intervals give off, on, off, on.
    for (int step = 0; step < 4; ++step) {
        ClockAdvanceTicks(29);
        TbxTEIdle(te);
        EXPECT_EQ(caretShown(), step % 2 == 0) << "not yet at 29 ticks";
        ClockAdvanceTicks(1);
        TbxTEIdle(te);
        seen.push_back(caretShown());
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    TbxTEDeactivate(te);
    EXPECT_FALSE(caretShown());
    for (int step = 0; step < 3; ++step) {
        ClockAdvanceTicks(30);
        TbxTEIdle(te);
        EXPECT_FALSE(caretShown()) << "never while inactive";
    }
    TbxTEActivate(te);
    // The probe sits at offset 1, inside the selection from 0 to 2, so the highlight keeps it
    // black. A blink there would turn it white.
    TbxTESetSelect(0, 2, te);
    ClockAdvanceTicks(30);
    TbxTEIdle(te);
    EXPECT_EQ(Pixel(caret.h, caret.v - 2), 0u) << "a selection stays highlighted, no blink";
}

TEST_F(TextEngine, UpdateDrawsEachRunInItsStyleThenTheHighlight) {
    TEHandle te = Make(true, 200, "plain bold");
    Embolden(te, 6, 10);
    TbxTESetSelect(0, 5, te);
    TbxTEActivate(te);
    SetDrawingRecording(true);
    ClearDrawingLog();
    Rect view = R(te)->viewRect;
    TbxTEUpdate(&view, te);
    const std::vector<std::string>& log = DrawingLog();
    // Gives the index of the first matching entry, or the log's size when there is none. Both the
    // order checks and the presence checks rest on that. The log is held by reference, so later
    // clearing and drawing are seen through it.
    auto find = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    ptrdiff_t plain = find("DrawText plain "), heavy = find("DrawText bold");
    ptrdiff_t face = find("TextFace 1 0");
    // The rectangle is logged as top, left, bottom, right. The bottom is the line's own bottom,
    // and the right edge is 10 plus the width of "plain", without the blank that follows it.
    std::string invert = "InvertRect 10 10 " + std::to_string(10 + TbxTEGetPoint(0, te).v - 10) + " " +
                         std::to_string(10 + Width("plain"));
    ptrdiff_t highlight = find(invert);
    ASSERT_LT(plain, ptrdiff_t(log.size()));
    ASSERT_LT(heavy, ptrdiff_t(log.size()));
    // The bold face must be set after the plain run is drawn and before the bold one; set earlier,
    // it would spill over the first run.
    EXPECT_LT(face, heavy);
    EXPECT_GT(face, plain);
    EXPECT_LT(highlight, ptrdiff_t(log.size())) << invert;
    EXPECT_GT(highlight, heavy) << "the highlight after the text";

    SetDrawingRecording(false);
    TbxTEDeactivate(te);
    SetDrawingRecording(true);
    ClearDrawingLog();
    TbxTEUpdate(&view, te);
    EXPECT_EQ(find(invert), ptrdiff_t(log.size())) << "no highlight while inactive";

    // A record without a port draws nothing.
    SetDrawingRecording(false);
    R(te)->inPort = nullptr;
    SetDrawingRecording(true);
    ClearDrawingLog();
    TbxTEUpdate(&view, te);
    TbxTEActivate(te);
    EXPECT_TRUE(log.empty());
    // Puts the port back so that TearDown disposes of a complete record.
    R(te)->inPort = window_;
}

TEST_F(TextEngine, SelViewScrollsTheSelectionIntoTheView) {
    TEHandle te = Make(false, 200, "1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13\r14\r15\r16\r17\r18\r19\r20");
    // The view is cut to three lines while the text has twenty, so most of the lines are out of
    // sight.
    R(te)->viewRect.bottom = int16_t(R(te)->viewRect.top + 3 * R(te)->lineHeight);
    TbxTESetSelect(30, 30, te);
    TbxTESelView(te);
    EXPECT_EQ(R(te)->destRect.top, 10) << "automatic view is off";
    TbxTEAutoView(true, te);
    TbxTESelView(te);
    Point p = TbxTEGetPoint(30, te);
    // Offset 30 starts the fourteenth line. Eleven lines must scroll away to put its bottom at the
    // bottom of a three-line view, and no more than that.
    EXPECT_EQ(p.v, R(te)->viewRect.bottom) << "the caret's line ends at the view's bottom";
    TbxTESetSelect(0, 0, te);
    TbxTESelView(te);
    // Scrolling up stops with the first line at its original top of 10.
    EXPECT_EQ(R(te)->destRect.top, 10);
}

TEST_F(TextEngine, CopyPutsTextAndStylesOnTheDeskScrap) {
    TEHandle te = Make(true, 200, "hello");
    TbxTESetSelect(1, 4, te);
    // A change in this count is how a put on the desk scrap is noticed; reading leaves it as it
    // was.
    int16_t before = TbxInfoScrap();
    TbxTECopy(te);
    EXPECT_GT(TbxInfoScrap(), before);
    Handle data = TbxNewHandle(0);
    ASSERT_EQ(TbxGetScrap(data, MakeFourCharCode("TEXT"), nullptr), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(data)), 3), "ell");
    // One run makes a 2-byte count and 20 bytes, 22 in all.
    ASSERT_EQ(TbxGetScrap(data, MakeFourCharCode("styl"), nullptr), 22);
    const uint8_t* styl = TbxDeref(data);
    EXPECT_EQ(styl[0] << 8 | styl[1], 1) << "one run, most significant byte first";
    EXPECT_EQ(styl[2] | styl[3] | styl[4] | styl[5], 0) << "starting at 0";
    StyleRun run = Runs(te)[0];
    // Within a run the line height is at byte 4 and the size at byte 12. The count in front moves
    // them to 6 and 14.
    EXPECT_EQ(styl[6] << 8 | styl[7], run.style.lineHeight);
    EXPECT_EQ(styl[14] << 8 | styl[15], run.style.size);
    TbxDisposeHandle(data);
    EXPECT_EQ(TbxTEGetScrapLength(), 3);

    // Cut: the same, and the selection goes.
    TbxTECut(te);
    EXPECT_EQ(Text(te), "ho");
    // An empty selection leaves the clipboard alone.
    int16_t count = TbxInfoScrap();
    // With nothing selected, neither call may clear the scrap: the count is the same and the three
    // bytes copied earlier are still there.
    TbxTECopy(te);
    TbxTECut(te);
    EXPECT_EQ(TbxInfoScrap(), count);
    EXPECT_EQ(TbxTEGetScrapLength(), 3);
}

TEST_F(TextEngine, PasteTakesWhatWasLastPutOnTheClipboard) {
    TEHandle mono = Make(false, 200, "abc");
    TEHandle styled = Make(true, 200, "123");
    // A record's own copy (a monostyled one leaves the desk scrap alone).
    TbxTESetSelect(0, 2, mono);
    TbxTECopy(mono);
    TbxTESetSelect(3, 3, mono);
    // The caret is at the end, so the record's own two letters are appended to "abc".
    TbxTEPaste(mono);
    EXPECT_EQ(Text(mono), "abcab");
    // Then someone else writes the clipboard: every record pastes that.
    TbxZeroScrap();
    TbxPutScrap(3, MakeFourCharCode("TEXT"), "xyz");
    TbxTESetSelect(0, 0, mono);
    TbxTEPaste(mono);
    EXPECT_EQ(Text(mono), "xyzabcab");
    TbxTESetSelect(1, 2, styled);
    TbxTEPaste(styled);
    // The middle letter is replaced by three, and the caret ends after them at 1 + 3 = 4.
    EXPECT_EQ(Text(styled), "1xyz3") << "the selection is replaced";
    EXPECT_EQ(Sel(styled), std::make_pair(4, 4));
    // A clipboard without text pastes nothing.
    TbxZeroScrap();
    // Clearing the desk scrap is itself a newer change, so the older text copied inside the engine
    // must not be pasted instead.
    TbxTEPaste(mono);
    EXPECT_EQ(Text(mono), "xyzabcab");
    EXPECT_EQ(TbxTEFromScrap(), noTypeErr);
    // The TextEdit scrap to the desk and back.
    TbxTESetSelect(0, 3, mono);
    TbxTECopy(mono);
    // A plain record's copy stays in the engine's own scrap, so it takes this call to make it
    // visible on the desk.
    ASSERT_EQ(TbxTEToScrap(), noErr);
    EXPECT_EQ(TbxGetScrap(0, MakeFourCharCode("TEXT"), nullptr), 3);
    // Shortens the engine's scrap to one byte. The desk still holds three, so reading it back
    // restores the full length and shows that the text came from there.
    TbxTESetScrapLength(1);
    EXPECT_EQ(TbxTEGetScrapLength(), 1);
    ASSERT_EQ(TbxTEFromScrap(), noErr);
    EXPECT_EQ(TbxTEGetScrapLength(), 3);
}

TEST_F(TextEngine, StylePasteInsertsTheClipboardTextWithItsRuns) {
    TEHandle from = Make(true, 200, "abcd");
    Embolden(from, 2, 4);
    // Takes "bcd", whose runs relative to the selection are plain at 0 and bold at 1. Pasted at
    // offset 1 the bold begins at 2, and "Y" at 4 must keep its own plain style.
    TbxTESetSelect(1, 4, from);
    TbxTECopy(from);
    TEHandle to = Make(true, 200, "XY");
    TbxTESetSelect(1, 1, to);
    TbxTEStylePaste(to);
    EXPECT_EQ(Text(to), "XbcdY");
    EXPECT_EQ(Faces(to), (std::vector<std::pair<int, int>>{{0, 0}, {2, kBold}, {4, 0}}));
    // The desk runs come in whatever the order of the bytes: back to host.
    std::vector<uint8_t> styl, host;
    Handle scrap = TbxGetStylScrap(from);
    StyleScrapToResource(TbxDeref(scrap), TbxGetHandleSize(scrap), &styl);
    // The round trip must give back every byte, the count included, or styles would change on
    // their way through the desk scrap.
    ASSERT_TRUE(StyleScrapFromResource(styl.data(), int32_t(styl.size()), &host));
    EXPECT_EQ(host, std::vector<uint8_t>(TbxDeref(scrap), TbxDeref(scrap) + TbxGetHandleSize(scrap)));
    TbxDisposeHandle(scrap);
}

TEST_F(TextEngine, StyledInsertTakesTheScrapRunsAndStyleAtReadsThem) {
    TEHandle from = Make(true, 200, "abcd");
    Embolden(from, 2, 4);
    TbxTESetSelect(1, 4, from);
    Handle scrap = TbxGetStylScrap(from);
    TEHandle to = Make(true, 200, "XY");
    TbxTESetSelect(1, 1, to);
    // The text and its styles are given directly here, so the clipboard has no part in the result,
    // which matches that of a styled paste.
    TbxTEStyleInsert("bcd", 3, scrap, to);
    EXPECT_EQ(Text(to), "XbcdY");
    EXPECT_EQ(Sel(to), (std::pair<int, int>{4, 4}));
    EXPECT_EQ(Faces(to), (std::vector<std::pair<int, int>>{{0, 0}, {2, kBold}, {4, 0}}));
    TextStyle at{};
    int16_t height = 0, ascent = 0;
    // Offset 2 is the "c", the first letter of the bold run.
    TbxTEGetStyleAt(2, &at, &height, &ascent, to);
    EXPECT_EQ(at.tsFace, kBold);
    EXPECT_GT(height, ascent);
    EXPECT_NE(TbxTEGetStyleHandle(to), 0u);
    // Past the limit nothing changes.
    std::string big(size_t(kTEMaxLength - 4), 'x');
    TbxTEStyleInsert(big.data(), int32_t(big.size()), scrap, to);
    EXPECT_EQ(Text(to), "XbcdY");
    TbxDisposeHandle(scrap);
}

TEST_F(TextEngine, AStyledRecordDrawnAndSavedAsPng) {
    TEHandle te = Make(true, 180, "A styled record wraps its words and shows a selection.");
    TbxTESetSelect(2, 8, te);
    TextStyle big{0, kBold, 0, 18, {0, 0, 65535}};
    TbxTESetStyle(kTEDoFace | kTEDoSize | kTEDoColor, &big, false, te);
    // Offsets 9 to 15 are "record", the word after the large blue one, so the highlight is drawn
    // on a line of mixed sizes.
    TbxTESetSelect(9, 15, te);
    TbxTEActivate(te);
    Rect view = R(te)->viewRect;
    TbxEraseRect(&view);
    TbxTEUpdate(&view, te);
    Point p = TbxTEGetPoint(9, te);
    // One pixel inside the left edge, on the line's last row, is background turned black. One
    // pixel outside it is the blank before the word and stays white.
    EXPECT_EQ(Pixel(p.h + 1, p.v - 1), 0u) << "the selection is inverted";
    EXPECT_EQ(Pixel(p.h - 1, p.v - 1), 0xFFFFFFu) << "outside it is not";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window_, std::string(QZ_SCREENSHOT_DIR) + "/text-edit-record.png"));
}

// The record's own invariants: lines rise to the length, the selection lies
// in the text, runs start at 0, rise, stay inside the text and differ from
// their neighbours.
void ExpectConsistent(TEHandle te) {
    // A failed ASSERT ends this function but not the test that called it, so callers must look at
    // HasFatalFailure themselves.
    const TERec* r = R(te);
    ASSERT_GE(TbxGetHandleSize(r->hText), r->teLength);
    std::vector<int16_t> starts = Starts(te);
    ASSERT_EQ(starts.front(), 0);
    ASSERT_EQ(starts.back(), r->teLength);
    // The last pair is left out because the closing entry may equal the last line's start, as it
    // does for an empty text with 0, 0.
    for (size_t i = 1; i + 1 < starts.size(); ++i) ASSERT_LT(starts[i - 1], starts[i]);
    ASSERT_LE(0, r->selStart);
    ASSERT_LE(r->selStart, r->selEnd);
    ASSERT_LE(r->selEnd, r->teLength);
    // A record without styles has no runs to check.
    if (!r->hStyle) return;
    std::vector<StyleRun> runs = Runs(te);
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs[0].start, 0);
    for (size_t i = 1; i < runs.size(); ++i) {
        ASSERT_LT(runs[i - 1].start, runs[i].start);
        // Runs after the first need at least one character to style. The first is exempt, since an
        // empty text still has a run at 0.
        ASSERT_LT(runs[i].start, r->teLength);
        const TEStyle &a = runs[i - 1].style, &b = runs[i].style;
        // Line height and ascent are not compared; font, face, size and colour decide whether two
        // runs look alike.
        ASSERT_FALSE(a.font == b.font && a.face == b.face && a.size == b.size && a.color.red == b.color.red &&
                     a.color.green == b.color.green && a.color.blue == b.color.blue)
            << "neighbours of one look are merged";
    }
}

// A seeded campaign of edits, style changes, pastes of cut and mutated style
// data and failed allocations on a styled record near the length limit:
// every refused change leaves the record as it was, every accepted one gives
// the text a plain string model gives, and the runs stay consistent.
TEST_F(TextEngine, EditsNearTheLimitKeepTextStylesAndLinesConsistent) {
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // Unsigned arithmetic wraps around, so a fixed seed gives the same steps on each run and a
        // failing step number can be reproduced. The low eight bits are dropped because they vary
        // least in a generator of this kind. The result is 0 to n - 1, and n must not be 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    // Starting 60 bytes below the limit lets inserts of up to 90 bytes fall on both sides of it.
    std::string model(kTEMaxLength - 60, 'a');
    // A blank every seven characters gives the wrapping places to break.
    for (size_t i = 0; i < model.size(); i += 7) model[i] = ' ';
    TEHandle te = Make(true, 150, model);
    std::string clip;
    for (int step = 0; step < 400; ++step) {
        const TERec* r = R(te);
        // Copied into locals before the edit, since the prediction needs the old selection and
        // length after the record has changed.
        int32_t s = r->selStart, e = r->selEnd, length = r->teLength;
        std::string before = Text(te);
        std::string after = before;
        bool fails = next(10) == 0;
        // About one step in ten runs short of memory, after 0, 1 or 2 successful allocations, so
        // the failure can strike at different points of one edit.
        if (fails) TbxFailAllocationsAfter(int64_t(next(3)));
        switch (next(9)) {
        case 0: {
            // The end may lie up to 39 characters beyond the start and so beyond the text, which
            // also exercises the clamping.
            int32_t a = int32_t(next(uint32_t(length + 1))), b = a + int32_t(next(40));
            TbxTESetSelect(a, b, te);
            after = before;
            break;
        }
        case 1: {
            char c = char('a' + next(26));
            TbxTEKey(c, te);
            // Typing replaces the selection, so its length is taken off first. When the result
            // would not fit, the prediction stays at the old text.
            if (length - (e - s) + 1 <= kTEMaxLength) after = before.substr(0, s) + c + before.substr(e);
            break;
        }
        case 2:
            TbxTEKey(8, te);
            if (s != e)
                after = before.substr(0, s) + before.substr(e);
            else if (s > 0)
                after = before.substr(0, s - 1) + before.substr(s);
            break;
        case 3: {
            std::string bytes(next(90) + 1, char('0' + next(10)));
            TbxTEInsert(bytes.data(), int32_t(bytes.size()), te);
            // An insert keeps the selection, so the full length counts here and the new bytes go
            // in front of s.
            if (length + int32_t(bytes.size()) <= kTEMaxLength) after = before.substr(0, s) + bytes + before.substr(s);
            break;
        }
        case 4:
            TbxTEDelete(te);
            after = before.substr(0, s) + before.substr(e);
            break;
        case 5: {
            TextStyle style{int16_t(next(4)), uint8_t(next(128)), 0, int16_t(next(30)), {uint16_t(next(65536)), 0, 0}};
            int16_t modes[] = {kTEDoFont, kTEDoFace, kTEDoSize, kTEDoColor, kTEDoAll, kTEAddSize,
                               int16_t(kTEDoFace | kTEDoToggle)};
            // Style changes may alter runs and lines but not the text, so the prediction is left
            // as it was.
            TbxTESetStyle(modes[next(7)], &style, next(2) == 0, te);
            break;
        }
        case 6: {
            // Style data cut or mutated anywhere, its run count included.
            std::vector<uint8_t> junk(next(70));
            for (uint8_t& b : junk) b = uint8_t(next(256));
            Handle scrap = TbxNewHandle(int32_t(junk.size()));
            // The handle itself can fail to be made while allocations are failing.
            if (scrap) {
                if (!junk.empty()) std::memcpy(TbxDeref(scrap), junk.data(), junk.size());
                // The range may start up to 100 before the text or far beyond it, and may end
                // before it starts.
                TbxTEApplyStyleScrap(int32_t(next(40000)) - 100, int32_t(next(40000)), scrap, false, te);
                TbxDisposeHandle(scrap);
            }
            break;
        }
        case 7:
            TbxTECopy(te);
            // The model's clipboard follows the engine's only if the copy went through; when
            // memory ran out, the earlier contents are still what a paste gives.
            if (s != e && Text(te) == before && TbxTEGetScrapLength() == e - s) clip = before.substr(s, e - s);
            break;
        case 8: {
            bool desk = next(2) == 0;
            std::string pasted = clip;
            if (desk) {
                // Someone else's text with a 'styl' cut or mutated.
                pasted = std::string(next(50), 'z');
                std::vector<uint8_t> styl(next(64));
                for (uint8_t& b : styl) b = uint8_t(next(256));
                // The desk scrap must be filled without failures, since the model assumes the text
                // arrived. The failure is set again just before the paste, the step being tested.
                TbxClearAllocationFailures();
                TbxZeroScrap();
                TbxPutScrap(int32_t(pasted.size()), MakeFourCharCode("TEXT"), pasted.data());
                TbxPutScrap(int32_t(styl.size()), MakeFourCharCode("styl"), styl.data());
                clip = pasted;
                if (fails) TbxFailAllocationsAfter(int64_t(next(3)));
                TbxTEStylePaste(te);
            } else {
                TbxTEPaste(te);
            }
            // A paste replaces the selection, so the limit applies to the text without it plus the
            // pasted bytes.
            if (length - (e - s) + int32_t(pasted.size()) <= kTEMaxLength)
                after = before.substr(0, s) + pasted + before.substr(e);
            break;
        }
        }
        // Needed before the checks, because reading the runs makes a style scrap and so allocates
        // memory itself.
        TbxClearAllocationFailures();
        std::string now = Text(te);
        if (fails) {
            // A failure may be set but never reached, so the finished edit is as acceptable as the
            // untouched text; anything between the two is not.
            ASSERT_TRUE(now == before || now == after) << "step " << step << ": all or nothing";
        } else {
            ASSERT_EQ(now, after) << "step " << step;
        }
        ExpectConsistent(te);
        if (HasFatalFailure()) return;
    }
}

TEST_F(TextEngine, DeskStyleDataIsReadWithinItsBytes) {
    // A 'styl' whose count promises more runs than it holds: only the runs
    // present are read.
    std::vector<uint8_t> styl{0x7F, 0xFF};
    // The count says 32767 while 20 bytes follow. The size field is bytes 12 and 13 of the run,
    // most significant first, so a 9 at byte 13 makes it 9.
    for (int i = 0; i < 20; ++i) styl.push_back(uint8_t(i == 13 ? 9 : 0)); // one run, size 9
    std::vector<uint8_t> host;
    ASSERT_TRUE(StyleScrapFromResource(styl.data(), int32_t(styl.size()), &host));
    ASSERT_EQ(host.size(), 22u);
    StyleRun run;
    std::memcpy(&run, host.data() + 2, 20);
    EXPECT_EQ(run.style.size, 9);
    // Below two bytes the count cannot be read, so the call fails and leaves the output empty.
    // From 2 to 21 bytes the count is there but the run is cut, which leaves a bare two-byte
    // count.
    for (int32_t cut = 0; cut < int32_t(styl.size()); ++cut) {
        std::vector<uint8_t> part(styl.begin(), styl.begin() + cut);
        EXPECT_EQ(StyleScrapFromResource(part.data(), cut, &host), cut >= 2);
        EXPECT_EQ(host.size(), cut >= 2 ? 2u : 0u) << "a cut run is left out";
    }
    styl[0] = 0x80; // a negative count reads nothing
    ASSERT_TRUE(StyleScrapFromResource(styl.data(), int32_t(styl.size()), &host));
    EXPECT_EQ(host.size(), 2u);
}

TEST_F(TextEngine, ARecordThatCannotBeMadeLeavesNothingAllocated) {
    Rect frame{0, 0, 50, 50};
    for (bool styled : {false, true}) {
        // Allowing 0 to 3 allocations moves the failure through the successive steps of making a
        // record, so each partly built state has to be undone.
        for (int64_t allowed = 0; allowed < 4; ++allowed) {
            int32_t live = TbxLiveHandleCount();
            TbxFailAllocationsAfter(allowed);
            TEHandle te = styled ? TbxTEStyleNew(&frame, &frame) : TbxTENew(&frame, &frame);
            TbxClearAllocationFailures();
            if (!te) {
                EXPECT_EQ(TbxLiveHandleCount(), live) << styled << " " << allowed;
                continue;
            }
            // Reached when the allowance was enough. The length of 40 must be ignored without a
            // pointer, not used to read from null.
            EXPECT_EQ(TbxTESetText(nullptr, 40, te), noErr) << "no bytes: an empty text";
            EXPECT_EQ(R(te)->teLength, 0);
            TbxTEDispose(te);
            EXPECT_EQ(TbxLiveHandleCount(), live);
        }
    }
}

} // namespace

namespace {

// A 'styl' resource in file order converts on load to the host-order scrap
// the engine applies, and back; a count past the data converts only the
// whole runs present.
TEST(TextEditStyleResource, ConvertsOnLoadWithinItsBytes) {
    StyleRun runs[2]{};
    runs[0] = StyleRun{0, TEStyle{12, 9, 3, 1, 0, 10, RGBColor{0x1234, 0, 0xFFFF}}};
    // A start of 70000 is 0x00011170, which does not fit in 16 bits, so converting half of the
    // field would be noticed.
    runs[1] = StyleRun{70000, TEStyle{16, 12, 4, 2, 0, 14, RGBColor{0, 0x8000, 1}}};
    std::vector<uint8_t> host(2 + sizeof runs);
    int16_t count = 2;
    std::memcpy(host.data(), &count, 2);
    std::memcpy(host.data() + 2, runs, sizeof runs);
    std::vector<uint8_t> file;
    StyleScrapToResource(host.data(), int32_t(host.size()), &file);
    ASSERT_EQ(file.size(), host.size());
    EXPECT_EQ(file[0], 0);
    EXPECT_EQ(file[1], 2) << "the count most significant byte first";

    std::vector<uint8_t> loaded = file;
    // The same call works both ways on the buffer itself: 1 turns file order into host order and 0
    // turns it back.
    ASSERT_TRUE(ConvertStandardResource(1, MakeFourCharCode("styl"), int32_t(loaded.size()), loaded.data()));
    EXPECT_EQ(loaded, host);
    ASSERT_TRUE(ConvertStandardResource(0, MakeFourCharCode("styl"), int32_t(loaded.size()), loaded.data()));
    EXPECT_EQ(loaded, file);

    // Cut inside the second run, with the count still saying 2: the first
    // run converts, the partial one keeps its bytes.
    for (int32_t cut : {0, 1, 2, 21, 22, 30, 41}) {
        std::vector<uint8_t> part(file.begin(), file.begin() + cut);
        ConvertStandardResource(1, MakeFourCharCode("styl"), cut, part.data());
        for (int32_t at = 0; at < cut; ++at) {
            // The count converts once both of its bytes are there, and the first run, bytes 2 to
            // 21, once 22 are. The second would need 42, so even a cut at 41 leaves its bytes in
            // file order.
            bool converted = (at < 2 && cut >= 2) || (at >= 2 && at < 22 && cut >= 22);
            EXPECT_EQ(part[size_t(at)], converted ? host[size_t(at)] : file[size_t(at)]) << cut << " " << at;
        }
    }
}

} // namespace

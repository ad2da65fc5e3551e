/*
 * Exercises the looks, the picture spool and selection highlighting by sending real messages and
 * calls, then comparing written-back fields, pixels and recorded drawing calls. A test builds a
 * LookMessage with Draw, sometimes turns it into a tracking message, and hands it either straight
 * to a look procedure or to CallCurrentLook, which depends on the selected look. The selected
 * look, call counts, string lists, scripted pointer and drawing log outlive a single test, so the
 * fixture resets them around it, and tests clear the log or counts again before judging one
 * drawing. Tracking tests must script their click before sending the message. Finished sheets go
 * out as images, and a corner of each is compared with a stored one.
 */
#include "engine/forms/looks/LookParts.h"
#include "engine/forms/looks/Looks.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/ResourceFlip.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/tests/GoldenImages.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The first byte of such a text is its length, so a wrong count cuts the text or runs past it.
// Where the text starts with a hex digit the literal is split, as in "\x05" "Alone": written in
// one piece, the A would be read as part of the escape.
const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Keeps the high byte of each 16-bit component, giving 0xRRGGBB as the expected values are
// written. The low bytes are lost: 0x7FFF and 0x7F7F both give 0x7F, so a test that cares about
// all 16 bits must compare the components themselves.
uint32_t Packed(const RGBColor& c) { return uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8); }

// A port of 400 x 300 with the engine's resource file open, so that the
// looks find their strings and pictures.
class Looks : public DrawingPort {
protected:
    // If the resource file does not open, the assertion ends the set-up and the test body is
    // skipped, but TearDown still runs and must cope with a file_ of 0 or less.
    void SetUp() override {
        DrawingPort::SetUp();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file_, 0) << QZ_ENGINE_RESOURCE_FILE;
        // The flip procedure is attached before anything is asked of the file, so the first
        // resource a look loads already passes through it.
        TbxSetResFileFlipProc(file_, FlipResourceData);
        // The counts are global, so without this a test that expects a count of 1 would also see
        // the messages of the test before it.
        ClearLookCalls();
        SelectLook(255);
        EventQueueReset();
    }
    void TearDown() override {
        EventQueueReset();
        ClearLookCalls();
        // The string lists and check icons are kept between messages; releasing them here makes
        // the next test build its own instead of reusing handles from this one.
        ReleaseLookStrings();
        ReleaseCheckIcons();
        SelectLook(255);
        if (file_ > 0) TbxCloseResFile(file_);
        DrawingPort::TearDown();
    }
    // Erases the port to white.
    void Clear() {
        // Erasing fills with the background colour, so white is set first and stays the port's
        // background afterwards. The log is emptied last, which keeps the erase itself out of what
        // a test later counts.
        const RGBColor white{65535, 65535, 65535};
        TbxRGBBackColor(&white);
        Rect all = port_.portRect;
        TbxEraseRect(&all);
        ClearDrawingLog();
    }
    // Only builds the block; nothing is drawn until the caller passes it on. The fields not set
    // here are zero, so value is 0 and title is null unless the test fills them, and a tracking
    // message is made by overwriting `message` afterwards.
    static LookMessage Draw(int16_t part, Rect rect, int16_t variant = 0, uint8_t flags = kLookEnabled) {
        LookMessage m{};
        m.message = kLookDrawPart;
        m.part = part;
        m.variant = variant;
        m.rect = rect;
        m.flags = flags;
        m.foreColorCode = kLookTextColor;
        m.backColorCode = kLookBackgroundColor;
        return m;
    }
    // A press at `press`, moves, and a release at `release` (local).
    static void ScriptClick(Point press, Point release, int moves = 3) {
        // An earlier script is dropped first, since several tests call this in a loop. The mouse
        // is then put down at the press point, so the button is already held when tracking begins.
        EventQueueReset();
        EventQueueSetMouse(press);
        EventQueueSetButton(true);
        std::vector<PointerStep> steps;
        for (int i = 0; i < moves; ++i) steps.push_back({1, press, true});
        // The pointer reaches the release point with the button still down and only then lets go,
        // so the tracking code can see the new position before the release. With the default 3
        // moves the script has 5 steps.
        steps.push_back({1, release, true});
        steps.push_back({1, release, false});
        EventQueueScriptPointer(steps.data(), int(steps.size()));
    }
    // Whether the 12 x 12 mark box of a part at (10, 10, 30, ...) shows the
    // picture as it draws alone.
    bool MarkShows(int16_t number) {
        Handle picture = TbxGetResource(MakeFourCharCode("PICT"), number);
        // A missing picture counts as a mismatch, so a wrong number in a test's table fails and is
        // not passed over.
        if (!picture) return false;
        // The picture is drawn alone at the origin of a second 12 x 12 port. The current port must
        // go back to the fixture's before that local port goes out of scope.
        GrafPort other{};
        other.portRect = Rect{0, 0, 12, 12};
        AttachPortSurface(&other, 12, 12);
        TbxSetPort(&other);
        Rect box{0, 0, 12, 12};
        TbxDrawPicture(picture, &box);
        TbxSetPort(&port_);
        // Stops at the first differing pixel. The offsets place the mark in its part: 10 is the
        // left edge, and 14 centres 12 pixels in the height from 10 to 30, as 10 + (20 - 12) / 2.
        bool same = true;
        for (int y = 0; y < 12 && same; ++y)
            for (int x = 0; x < 12 && same; ++x) same = Pixel(10 + x, 14 + y) == TbxPortSurface(&other)->At(x, y);
        // Comes after the last comparison, because the loop above still reads the second port's
        // surface.
        DetachPortSurface(&other);
        return same;
    }
    int16_t file_ = -1;
};

TEST_F(Looks, SelectingALookByItsCode) {
    struct Case {
        uint8_t code;
        int16_t look; // 0: no current look
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {255, 3}, {5, 0}, {200, 0}};
    // A code n from 0 to 4 gives look n + 1, so 5 would be look 6 and leaves none, as does 200.
    // Code 255 goes through the preference, which is look 3 here because no 'Look' 2 is in reach.
    for (const Case& c : cases) {
        SelectLook(c.code);
        if (c.look == 0) {
            EXPECT_EQ(CurrentLook(), nullptr) << int(c.code);
            EXPECT_FALSE(LookDrawsChoiceButtons());
            continue;
        }
        EXPECT_EQ(CurrentLook(), GetLookProc(c.look)) << int(c.code);
        EXPECT_EQ(GetLookIndex(nullptr), c.look) << int(c.code);
    }
    EXPECT_EQ(GetLookIndex(reinterpret_cast<void*>(&AppearanceLook5)), 5);
    EXPECT_EQ(GetLookIndex(reinterpret_cast<void*>(&Packed)), 1) << "a procedure that is no look";
    EXPECT_EQ(GetLookProc(-1), &AppearanceLook3) << "no 'Look' 2: the preference is look 3";
    EXPECT_EQ(GetLookProc(0), nullptr);
    EXPECT_EQ(GetLookProc(6), nullptr);

    // Without a current look, the next request selects from the structure's
    // byte, which without a structure is the preference.
    SelectLook(9);
    // Code 9 has just left no look current, so this block has to go through CallCurrentLook;
    // calling a look procedure directly would leave the selection untouched.
    LookMessage m = Draw(kLookBackgroundPart, Rect{0, 0, 10, 10});
    CallCurrentLook(&m);
    // The count of exactly 1 also shows that selecting a look sends it no message of its own,
    // neither in the set-up nor on the way to this call.
    EXPECT_EQ(LookCallCount(3), 1);
    EXPECT_EQ(CurrentLook(), &AppearanceLook3);
}

// A 'Look' 2 preference in an engine resource file of its own, in reach
// while the file is open.
class PreferenceFile {
public:
    // The constructor may leave file_ at 0 or less when creation fails; the test has to check it
    // before relying on the preference. The foundation is built only when absent, and
    // ownsFoundation_ records that so the destructor resets nothing it did not make.
    explicit PreferenceFile(uint8_t look) {
        // Files are made through the framework's foundation, made here when
        // the test process has none.
        if (!GetFoundationGlobals().handleManager) {
            GetFoundationGlobals().objectHeap = new ObjectHeap;
            GetFoundationGlobals().handleManager = new ToolboxHandleManager;
            InitSystemEnvironment();
            ownsFoundation_ = true;
        }
        InitResourceManager();
        // The process number keeps test processes running at the same time from sharing a file. A
        // leftover from an earlier run that ended early is removed before the new file is made.
        path_ = (std::filesystem::temp_directory_path() / ("look-preference-" + std::to_string(::getpid()) + ".RSR")).string();
        std::filesystem::remove(path_);
        file_ = CreateResourceFileByPath(path_.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        if (file_ <= 0) return;
        // The preference is a single byte holding the look number. The handle is given to
        // AddResource and is not disposed of here.
        Handle data = TbxNewHandle(1);
        TbxDeref(data)[0] = look;
        AddResource(data, MakeFourCharCode("Look"), 2);
    }
    // The file is closed before it is deleted, and the foundation goes last because the file was
    // made through it. Since this runs at the end of a scope, the preference vanishes with the
    // object.
    ~PreferenceFile() {
        if (file_ > 0) CloseResourceFile(file_);
        ResetResourceManager();
        std::filesystem::remove(path_);
        if (ownsFoundation_) ResetFoundationGlobals();
    }
    int16_t file_ = -1;

private:
    std::string path_;
    bool ownsFoundation_ = false;
};

TEST_F(Looks, APreferenceOutsideOneToFiveLeavesNoCurrentLook) {
    struct Case {
        uint8_t preference;
        int16_t look; // 0: no current look
    } cases[] = {{4, 4}, {1, 1}, {255, 3}, {0, 0}, {6, 0}, {200, 0}};
    // A new preference file is made for each pass and removed at its end, also when `continue`
    // leaves the pass early. SelectLook must come after it is made, since 255 reads the preference
    // at that moment.
    for (const Case& c : cases) {
        PreferenceFile preference(c.preference);
        ASSERT_GT(preference.file_, 0);
        SelectLook(255);
        // The preference is returned as stored, even when no look has that number: 200 stays 200,
        // while the look procedure for it is null. Only 255 is turned into look 3.
        EXPECT_EQ(GetPreferredLook(), c.preference == 255 ? 3 : c.preference) << int(c.preference);
        EXPECT_EQ(CurrentLook(), c.look ? GetLookProc(c.look) : nullptr) << int(c.preference);
        EXPECT_EQ(GetLookProc(-1), c.look ? GetLookProc(c.look) : nullptr) << int(c.preference);
        if (c.look) continue;
        // Nothing draws: the sender is left to draw plainly.
        Clear();
        // Counts are cleared right before the call, so the zeros below speak for this message
        // alone.
        ClearLookCalls();
        LookMessage m = Draw(kLookPushButtonPart, Rect{10, 10, 30, 90});
        m.title = P("\x02OK");
        // With no look current, CallCurrentLook tries to select one again. There is no structure,
        // so it arrives at the same out-of-range preference, still finds nothing and answers 0.
        EXPECT_EQ(CallCurrentLook(&m), 0) << int(c.preference);
        for (int look = 1; look <= 5; ++look) EXPECT_EQ(LookCallCount(look), 0) << int(c.preference);
        EXPECT_EQ(Pixel(10, 20), 0xFFFFFFu) << "no button drawn";
    }
    // The last pass used 200 and left no current look, so the selection has to be made again to
    // show that look 3 returns without the file.
    SelectLook(255);
    EXPECT_EQ(CurrentLook(), &AppearanceLook3) << "the preference gone with its file";
}

TEST_F(Looks, StartAndEndSendLookFiveItsFirstMessages) {
    // Cleared so that the empty log at the end speaks only for the two messages between.
    ClearDrawingLog();
    StartLooks();
    EXPECT_EQ(LookCallCount(5), 1);
    EXPECT_EQ(LastLookMessage(5).message, kLookStartUp);
    EndLooks();
    EXPECT_EQ(LookCallCount(5), 2);
    EXPECT_EQ(LastLookMessage(5).message, kLookShutDown);
    EXPECT_TRUE(DrawingLog().empty()) << "both are answered without drawing";
}

TEST_F(Looks, ColourCodesResolveInTheColumnOfEachLook) {
    struct Case {
        int32_t code;
        uint32_t colors[5]; // looks 1 to 5
    } cases[] = {
        {kLookShadowColor, {0x7F7F7F, 0x888888, 0x888888, 0x888888, 0x888888}},
        {kLookFaceColor, {0xAAAAAA, 0xAAAAAA, 0xAAAAAA, 0xDDDDDD, 0xDDDDDD}},
        {kLookBackgroundColor, {0xFFFFFF, 0xFFFFFF, 0xDDDDDD, 0xDDDDDD, 0xDDDDDD}},
        {kLookLightColor, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xEEEEEE, 0xEEEEEE}},
        {-7, {0xFFFFF9, 0xFFFFF9, 0xFFFFF9, 0xFFFFF9, 0xFFFFF9}},
        {0x123456, {0x123456, 0x123456, 0x123456, 0x123456, 0x123456}},
    };
    for (const Case& c : cases)
        for (int16_t look = 1; look <= 5; ++look) {
            RGBColor color;
            // Looks 4 and 5 share the last column: look 5 gives min(4, 3) = 3. The code -7 lies
            // outside the named ones and is taken as a colour value by its low 24 bits, 0xFFFFF9.
            ResolveLookColorCode(c.code, int16_t(std::min(look - 1, 3)), &color);
            EXPECT_EQ(Packed(color), c.colors[look - 1]) << "code " << c.code << " look " << look;
            // The second route finds the column from the procedure instead of taking it as an
            // argument, and must reach the same colour as the direct one.
            SetForeColorFromCode(c.code, GetLookProc(look));
            RGBColor fore;
            TbxGetForeColor(&fore);
            EXPECT_EQ(Packed(fore), c.colors[look - 1]) << "through the procedure, look " << look;
        }
    // The comparisons above see only the high bytes and could not tell 0x7FFF from 0x7F7F, so this
    // one reads the component itself.
    RGBColor shadow;
    ResolveLookColorCode(kLookShadowColor, 0, &shadow);
    EXPECT_EQ(shadow.red, 0x7FFF) << "all 16 bits";
}

TEST_F(Looks, TheColourTableOfLooksFourAndFive) {
    // Entries 2 to 15 are grays that darken by 0x1111 each: entry 2 is 14 * 0x1111 = 0xEEEE and
    // entry 15 is 0x1111. The entries in the second table below lie outside that run and are
    // checked one by one.
    for (int16_t n = 2; n <= 15; ++n) {
        RGBColor c;
        GetLookColorEntry(n, &c);
        const uint16_t level = uint16_t((16 - n) * 0x1111);
        EXPECT_TRUE(c.red == level && c.green == level && c.blue == level) << n;
    }
    struct Case {
        int16_t n;
        RGBColor color;
    } cases[] = {{0, {0, 0, 0}}, {1, {0xFFFF, 0xFFFF, 0xFFFF}}, {16, {0xEFEF, 0xEFEF, 0xEFEF}},
                 {17, {0xCECE, 0xCECE, 0xFFFF}}, {22, {0, 0, 0x5252}}, {23, {0, 0, 0}}};
    for (const Case& c : cases) {
        RGBColor got;
        GetLookColorEntry(c.n, &got);
        EXPECT_TRUE(got.red == c.color.red && got.green == c.color.green && got.blue == c.color.blue) << c.n;
    }
}

// The string lists of message 2: a count, then length-prefixed strings.
std::vector<std::string> Strings(Handle list) {
    std::vector<std::string> out;
    // A null list becomes an empty one, which then fails against the expected strings without
    // being dereferenced.
    if (!list) return out;
    const uint8_t* p = TbxDeref(list);
    int16_t count;
    // The count is two bytes in the machine's own order, and the strings follow without padding.
    // "Plain", "Raised" and "Sunken" take 2 + 6 + 7 + 7 = 22 bytes, which is then the exact size
    // expected of the handle.
    std::memcpy(&count, p, 2);
    size_t at = 2;
    for (int16_t i = 0; i < count; ++i) {
        out.emplace_back(reinterpret_cast<const char*>(p + at + 1), p[at]);
        at += 1 + p[at];
    }
    EXPECT_EQ(at, size_t(TbxGetHandleSize(list))) << "trimmed to the bytes used";
    return out;
}

TEST_F(Looks, MessageTwoGivesEachPartItsStringList) {
    struct Case {
        int16_t part;
        std::vector<std::string> strings;
    } cases[] = {
        {2, {"Plain", "Raised", "Sunken"}},
        {8, {"None", "Framed", "Double", "Raised", "Sunken"}},
        {5, {"None"}},
    };
    // Remembers the list that look 4 gives for part 2. Look 1 is later asked for part 1 and must
    // hand back the same handle, so the list is shared between these parts and between looks, and
    // a receiver must not dispose of it.
    Handle first = 0;
    for (const Case& c : cases) {
        LookMessage m{};
        m.message = kLookPartStrings;
        m.part = c.part;
        // Set to a value the look does not answer with, so that the 0 afterwards is known to have
        // been written.
        m.result = 7;
        AppearanceLook4(&m);
        EXPECT_EQ(m.result, 0);
        EXPECT_EQ(Strings(m.textHandle), c.strings) << c.part;
        if (c.part == 2) first = m.textHandle;
    }
    LookMessage again{};
    again.message = kLookPartStrings;
    again.part = 1;
    AppearanceLook1(&again);
    EXPECT_EQ(again.textHandle, first) << "built once";
    LookMessage above{};
    above.message = kLookPartStrings;
    above.part = 9;
    // Not a real handle, only a mark: it must come back unchanged and is never dereferenced here.
    above.textHandle = 1234;
    AppearanceLook3(&above);
    EXPECT_EQ(above.textHandle, 1234u) << "parts above 8 keep the field";
}

TEST_F(Looks, MessageSixTellsWhichPartsTakeTheFocus) {
    // -1: the answer is left as sent.
    const int32_t want[5][18] = {
        {-1, -1, -1, -1, 0, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1},
        {-1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1},
        {-1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1},
        {-1, -1, -1, -1, 0, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1},
        {-1, -1, -1, -1, 0, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1},
    };
    for (int16_t look = 1; look <= 5; ++look)
        for (int16_t part = 0; part < 18; ++part) {
            LookMessage m{};
            m.message = kLookFocusFlag;
            m.part = part;
            // Starting at -1 separates a look that answers 0 from one that leaves the field alone.
            // In the table the looks differ only for part 4, the push button, which takes the
            // focus in looks 2 and 3 alone; parts 5 to 7 take it in all five.
            m.answer = -1;
            GetLookProc(look)(&m);
            EXPECT_EQ(m.answer, want[look - 1][part]) << "look " << look << " part " << part;
        }
}

TEST_F(Looks, RectanglesInLookThree) {
    struct Case {
        int16_t variant;
        int16_t result;
        int16_t inset; // of the message's rectangle afterwards
    } cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 0, 1}, {4, 0, 1}, {5, 0, 4}};
    const Rect r{20, 20, 80, 120};
    // The look shrinks the rectangle to what is left inside its frame, so variant 5 turns top 20
    // into 24 and right 120 into 116. For variants 1 and 2 it answers 1 and leaves the rectangle
    // as sent; the sender is then expected to draw the frame, as DrawSheet does.
    for (const Case& c : cases) {
        LookMessage m = Draw(kLookRectPart, r, c.variant);
        AppearanceLook3(&m);
        EXPECT_EQ(m.result, c.result) << c.variant;
        EXPECT_EQ(m.rect.top, r.top + c.inset) << c.variant;
        EXPECT_EQ(m.rect.right, r.right - c.inset) << c.variant;
    }
    // The same variant takes 3 pixels a side in looks 1 and 2, not the 4 of look 3, so code that
    // places content must use the rectangle that comes back and not a fixed inset.
    for (int16_t look : {1, 2}) {
        LookMessage m = Draw(kLookRectPart, r, 5);
        GetLookProc(look)(&m);
        EXPECT_EQ(m.rect.left, r.left + 3) << look;
    }
    // Through the entry-area frame the double frame is drawn on a copy
    // grown by 3 outside the frame's own rectangle, which stays as sent.
    Clear();
    // Both sampled columns are the fourth outside the rectangle: 20 - 4 = 16 on the left and 120 +
    // 3 = 123 on the right, because a rectangle's right edge is not part of it. A caller has to
    // leave that much room around the frame.
    LookMessage frame = Draw(kLookEntryFramePart, r, 5);
    AppearanceLook3(&frame);
    EXPECT_EQ(frame.rect.left, r.left);
    EXPECT_EQ(frame.rect.bottom, r.bottom);
    EXPECT_EQ(Pixel(r.left - 4, 50), 0xFFFFFFu) << "the outer white edge";
    EXPECT_EQ(Pixel(r.right + 3, 50), 0x888888u) << "the outer gray edge";
}

TEST_F(Looks, PairsOfChoicesAndTheirTitles) {
    // Both results are length-prefixed like the title, so the first byte holds the count and the
    // text starts at the second. "Yes;Nah" has 7 characters and splits into 3 and 3, the ";"
    // belonging to neither.
    uint8_t first[64], second[64];
    EXPECT_TRUE(SplitPartTitle(P("\x07" "Yes;Nah"), first, second));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first + 1), first[0]), "Yes");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second + 1), second[0]), "Nah");
    EXPECT_TRUE(SplitPartTitle(P(""), first, second)) << "an empty title takes 'STR#' 145";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first + 1), first[0]), "Yes");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second + 1), second[0]), "No");
    // False means that no ";" was found and there is no pair, which is what makes the pair part
    // below fall back to one check box.
    EXPECT_FALSE(SplitPartTitle(P("\x05" "Alone"), first, second));

    // Without ";" the pair is a single check box: look 1 draws one 12-pixel
    // box 4 pixels in and the title 20 pixels in.
    Clear();
    LookMessage m = Draw(kLookRadioPairPart, Rect{10, 10, 30, 200});
    m.title = P("\x05" "Alone");
    AppearanceLook1(&m);
    const std::vector<std::string> frames = Recorded("FrameRect");
    ASSERT_EQ(frames.size(), 1u);
    // The box starts at 10 + 4 = 14 across and is centred in the height, 10 + (20 - 12) / 2 = 14.
    // The leading space belongs to the recorded line, since the name was asked for without one.
    EXPECT_EQ(frames[0], " 14 14 26 26");
    EXPECT_TRUE(Recorded("FrameOval").empty());
}

TEST_F(Looks, AButtonGridPressesTheCellOfItsValue) {
    const Rect grid{0, 0, 60, 90};
    Rect cell;
    // Cells are numbered from 1 along each row. In a 90 x 60 grid of 3 columns and 2 rows a cell
    // is 30 x 30, and cell 5 is the second of the second row, so both its left and top are 30.
    ASSERT_TRUE(GridCellRect(grid, 3, 2, 5, false, &cell));
    EXPECT_EQ(cell.left, 30);
    EXPECT_EQ(cell.right, 60);
    EXPECT_EQ(cell.top, 30);
    // Six cells exist, so 7 and 0 are no cell and the answer is false. A value of 0 or one too
    // large therefore presses nothing when the grid is drawn.
    EXPECT_FALSE(GridCellRect(grid, 3, 2, 7, false, &cell));
    EXPECT_FALSE(GridCellRect(grid, 3, 2, 0, false, &cell));
    ASSERT_TRUE(GridCellRect(grid, 3, 2, 1, true, &cell));
    EXPECT_EQ(cell.right - cell.left, 29) << "look 4's cells are one pixel narrower";
    ASSERT_TRUE(GridCellRect(grid, 3, 2, 1, false, &cell));
    EXPECT_EQ(cell.right - cell.left, 30);

    // Drawn: the pressed cell has black on its top edge, the others white.
    for (int16_t value : {5, 7}) {
        // The grid now starts at (10, 10), which puts the top edge of cell 5 at row 40 from column
        // 40 on; (45, 40) lies on it. Value 7 has no cell, so the same pixel keeps the white edge
        // of a raised one.
        Clear();
        LookMessage m = Draw(kLookButtonGridPart, Rect{10, 10, 70, 100});
        m.title = P("\x03" "3;2");
        m.value = value;
        AppearanceLook3(&m);
        EXPECT_EQ(Pixel(45, 40), value == 5 ? 0x000000u : 0xFFFFFFu) << value;
    }

    // Tracking: the released cell, and a change only when it differs.
    struct Case {
        Point press, release;
        int16_t value, answer, after;
    } cases[] = {
        {{25, 25}, {55, 85}, 1, 1, 6},
        {{25, 25}, {25, 25}, 1, 0, 1},
        {{25, 25}, {200, 300}, 1, 0, 1}, // outside the grid the last cell stays
    };
    for (const Case& c : cases) {
        // Points are vertical first. A release at {55, 85} is row (55 - 10) / 30 = 1 and column
        // (85 - 10) / 30 = 2, counted from 0, which is cell 1 * 3 + 2 + 1 = 6. The answer is 1
        // only because 6 differs from the value sent.
        ScriptClick(c.press, c.release);
        LookMessage m = Draw(kLookButtonGridPart, Rect{10, 10, 70, 100});
        m.message = kLookTrackPart;
        m.title = P("\x03" "3;2");
        m.value = c.value;
        AppearanceLook4(&m);
        EXPECT_EQ(m.answer, c.answer);
        EXPECT_EQ(m.value, c.after);
    }
}

TEST_F(Looks, AThreeStateCheckBoxStepsThroughItsValues) {
    for (int16_t look = 1; look <= 4; ++look) {
        int16_t value = 0;
        std::vector<int16_t> seen;
        for (int i = 0; i < 3; ++i) {
            // Scripted anew for every pass, because tracking uses up the steps. The value that
            // comes back is sent with the next click, so three clicks must go from 0 through 1 and
            // 2 back to 0.
            ScriptClick(Point{20, 20}, Point{20, 20});
            LookMessage m = Draw(kLookCheckBoxPart, Rect{10, 10, 30, 200}, 0, kLookEnabled | kLookThreeState);
            m.message = kLookTrackPart;
            m.title = P("\x03" "Box");
            m.value = value;
            GetLookProc(look)(&m);
            EXPECT_EQ(m.answer, 1);
            value = m.value;
            seen.push_back(value);
        }
        EXPECT_EQ(seen, (std::vector<int16_t>{1, 2, 0})) << "look " << look;
    }
    // The release at row 200 and column 300 is outside the part, which ends at 30 and 200, so the
    // click is given up: the answer is 0 and the value stays 1.
    ScriptClick(Point{20, 20}, Point{200, 300});
    LookMessage m = Draw(kLookCheckBoxPart, Rect{10, 10, 30, 200});
    m.message = kLookTrackPart;
    m.value = 1;
    AppearanceLook3(&m);
    EXPECT_EQ(m.answer, 0) << "released outside";
    EXPECT_EQ(m.value, 1);
}

TEST_F(Looks, LookFourMarksComeFromTheirPictures) {
    struct Case {
        int16_t part;
        uint8_t flags;
        int16_t value;
        int16_t picture;
    } cases[] = {
        {kLookCheckBoxPart, kLookEnabled | kLookThreeState, 2, 895},
        {kLookCheckBoxPart, kLookEnabled, 2, 887},
        {kLookCheckBoxPart, 0, 1, 889},
        {kLookRadioPart, kLookEnabled, 0, 880},
        {kLookRadioPart, kLookThreeState, 2, 893},
    };
    // The picture depends on the part, the flags and the value together: a check box of value 2
    // takes picture 895 with the three-state flag but 887 without it. The title lies outside the
    // compared box and does not disturb it.
    for (const Case& c : cases) {
        Clear();
        LookMessage m = Draw(c.part, Rect{10, 10, 30, 200}, 0, c.flags);
        m.value = c.value;
        m.title = P("\x04" "Mark");
        AppearanceLook4(&m);
        // The picture's own drawing shows in the mark's box.
        EXPECT_TRUE(MarkShows(c.picture)) << c.picture;
    }
}

TEST_F(Looks, LookFourShowsThePressedMarkOnlyWhileTheClickStaysInside) {
    struct Case {
        int16_t part;
        uint8_t flags;
        int16_t value;
        bool releasedInside;
        int16_t shown, answer, after;
    } cases[] = {
        {kLookCheckBoxPart, kLookEnabled, 0, true, 890, 1, 1},
        {kLookCheckBoxPart, kLookEnabled, 1, true, 891, 1, 0},
        {kLookCheckBoxPart, kLookEnabled, 0, false, 886, 0, 0},
        {kLookRadioPart, kLookEnabled, 0, true, 884, 1, 1},
        {kLookRadioPart, kLookEnabled, 0, false, 880, 0, 0},
        {kLookCheckBoxPart, kLookEnabled | kLookThreeState, 2, true, 897, 1, 0},
        {kLookCheckBoxPart, kLookEnabled | kLookThreeState, 2, false, 895, 0, 2},
        {kLookRadioPart, kLookEnabled | kLookThreeState, 2, true, 894, 1, 1},
    };
    for (const Case& c : cases) {
        Clear();
        // The press at column 40 is right of the mark, which covers columns 10 to 21, so this also
        // shows that a click anywhere in the part counts. Inside releases move elsewhere in the
        // part to prove that the point may wander.
        ScriptClick(Point{20, 40}, c.releasedInside ? Point{22, 60} : Point{200, 300});
        LookMessage m = Draw(c.part, Rect{10, 10, 30, 200}, 0, c.flags);
        m.message = kLookTrackPart;
        m.title = P("\x04" "Mark");
        m.value = c.value;
        AppearanceLook4(&m);
        EXPECT_EQ(m.answer, c.answer) << c.shown;
        EXPECT_EQ(m.value, c.after) << c.shown;
        // Compared before anything draws the new value: after a release inside, the pressed
        // picture is still on the port although the value has already changed, so showing the new
        // state is left to the sender.
        EXPECT_TRUE(MarkShows(c.shown)) << "picture " << c.shown << " shows at the release";
    }
}

TEST_F(Looks, LookFourPushButtonsAndPopUps) {
    Clear();
    // Only the default flag is set, without the enabled one, so this is a disabled default button.
    // The pixels below go down column 70, far from the corners; the ring begins 3 rows above the
    // button's top of 20 and so draws outside the rectangle sent.
    LookMessage m = Draw(kLookPushButtonPart, Rect{20, 20, 44, 120}, 0, kLookDefault);
    m.title = P("\x02" "OK");
    AppearanceLook4(&m);
    EXPECT_EQ(Pixel(70, 18), 0xBBBBBBu) << "the disabled ring";
    EXPECT_EQ(Pixel(70, 17), 0x888888u) << "the ring's outline";
    EXPECT_EQ(Pixel(70, 20), 0x888888u) << "the disabled outline";
    EXPECT_EQ(Pixel(70, 22), 0xDDDDDDu) << "no bevel on the face";
    // Where the letters fall depends on the font, so the whole inside is searched and one pixel in
    // the title's gray is enough.
    bool titled = false;
    for (int y = 22; y < 42; ++y)
        for (int x = 22; x < 118; ++x) titled |= Pixel(x, y) == 0x999999u;
    EXPECT_TRUE(titled) << "the title in 0x9999";

    // The two widths lie on either side of the limit: at 25 pixels the title is left out
    // altogether, at 26 it is drawn.
    for (int16_t width : {25, 26}) {
        Clear();
        LookMessage popup = Draw(kLookPopUpPart, Rect{60, 20, 80, int16_t(20 + width)});
        popup.title = P("\x01" "W");
        AppearanceLook4(&popup);
        EXPECT_EQ(Recorded("DrawString").size(), width < 26 ? 0u : 1u) << width;
    }
}

TEST_F(Looks, LookFiveDrawsAsLookFour) {
    struct Part {
        int16_t part, variant;
        uint8_t flags;
        int16_t value;
        const char* title;
    } parts[] = {
        {0, 0, kLookEnabled, 0, ""},          {1, 5, kLookEnabled, 0, ""},
        {2, 5, kLookEnabled, 0, ""},          {4, 0, kLookEnabled | kLookDefault, 0, "\x02OK"},
        {5, 0, kLookEnabled, 1, "\x03One"},   {6, 0, kLookEnabled, 1, "\x03Two"},
        {7, 0, kLookEnabled, 1, "\x03" "A;B"}, {8, 4, kLookEnabled | kLookFocused, 0, ""},
        {9, 5, kLookEnabled, 0, ""},          {10, 5, kLookEnabled, 0, ""},
        {11, 0, kLookEnabled | kLookLive, 0, "\x0C" "0;100;10;;18"}, {12, 0, kLookEnabled | kLookLive, 0, "\x05" "0;100"},
        {13, 0, kLookEnabled | kLookLive, 0, "\x05" "0;100"}, {14, 0, kLookEnabled, 0, "\x05Popup"},
        {15, 0, kLookEnabled, 1, ""},         {16, 0, kLookEnabled, 2, "\x03" "2;2"},
        {17, 3, kLookEnabled, 0, ""},
    };
    for (const Part& p : parts) {
        std::vector<uint32_t> images[2];
        for (int look = 0; look < 2; ++look) {
            // Both looks start from the same white port and a fresh block, since a look may write
            // fields back. The whole surface is compared afterwards, so a difference outside the
            // part's rectangle counts too.
            Clear();
            LookMessage m = Draw(p.part, Rect{40, 40, 100, 200}, p.variant, p.flags);
            m.value = p.value;
            m.title = P(p.title);
            m.currentValue = 40;
            (look ? AppearanceLook5 : AppearanceLook4)(&m);
            images[look] = TbxPortSurface(&port_)->pixels;
        }
        EXPECT_TRUE(images[0] == images[1]) << "part " << p.part;
    }
}

TEST_F(Looks, TheDoubleRoundRectangleOfLooksFourAndFive) {
    Clear();
    LookMessage m = Draw(kLookRoundRectPart, Rect{20, 20, 80, 120}, 5);
    // Column 60 crosses the straight part of the top edge, away from the round corners, so the
    // rows 20, 21 and 23 show the frame's layers from outside to inside.
    AppearanceLook4(&m);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(Pixel(60, 20), 0xFFFFFFu);
    EXPECT_EQ(Pixel(60, 21), 0xDDDDDDu);
    EXPECT_EQ(Pixel(60, 23), 0x888888u);
}

// --- Indicators ---

TEST_F(Looks, IndicatorValuesAreClampedAndWrittenBack) {
    struct Case {
        int16_t look, part;
        uint8_t flags;
        double value, written;
    } cases[] = {
        {1, kLookBarPart, kLookEnabled | kLookLive, -5, 10},
        {3, kLookRulerPart, kLookEnabled | kLookLive, 500, 50},
        {4, kLookBarPart, kLookEnabled | kLookLive, 20, 20},
        {4, kLookRulerPart, kLookEnabled, 30, 10}, // no live value: the minimum
        {5, kLookDialPart, kLookEnabled | kLookLive, -1, 10},
    };
    for (const Case& c : cases) {
        // currentValue carries the value in and the value shown out. With the range 10 to 50, -5
        // comes back as 10 and 500 as 50, while 20 is kept. Without the live flag the 30 is
        // ignored and the minimum is returned, so a sender must not take the field back as its own
        // data.
        LookMessage m = Draw(c.part, Rect{20, 20, 60, 220}, 0, c.flags);
        m.title = P("\x05" "10;50");
        m.currentValue = c.value;
        GetLookProc(c.look)(&m);
        EXPECT_EQ(m.currentValue, c.written) << "look " << c.look << " part " << c.part;
    }
}

// The ends of the recorded lines, as (h, v).
std::vector<std::pair<int, int>> LineEnds() {
    std::vector<std::pair<int, int>> ends;
    for (const std::string& line : DrawingLog()) {
        int h, v;
        // Both numbers must be read for a line to count, so calls of other kinds drop out. Only
        // the end of each line is kept, not where it starts.
        if (std::sscanf(line.c_str(), "LineTo %d %d", &h, &v) == 2) ends.emplace_back(h, v);
    }
    return ends;
}

TEST_F(Looks, ScaleLabelsStandOneStepApart) {
    // 0 to 100 by 10 on a 102-pixel bar: 1 unit a pixel, marks and labels
    // 10 pixels apart.
    LookMessage m = Draw(kLookRulerPart, Rect{20, 20, 60, 122}, 0, kLookEnabled | kLookLive);
    // The fields are minimum, maximum and step, then an empty one, then the flags: 18 is 0x10 for
    // scale marks plus 0x02 for value labels. Of the 102 pixels 100 carry the scale, so a unit is
    // one pixel.
    m.title = P("\x0C" "0;100;10;;18");
    AppearanceLook1(&m);
    // The space in the name takes the separator off each result, which leaves the bare label.
    const std::vector<std::string> labels = Recorded("DrawString ");
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels.front(), "0");
    EXPECT_EQ(labels.back(), "100");
    // The marks are told apart by their length: the first pass finds the lowest point a line
    // reaches, the second collects the lines that end there. From 0 to 100 by 10 there must be 11,
    // one for each label.
    int lowest = 0;
    for (auto [h, v] : LineEnds()) lowest = std::max(lowest, v);
    std::vector<int> marks;
    for (auto [h, v] : LineEnds())
        if (v == lowest) marks.push_back(h);
    ASSERT_EQ(marks.size(), 11u);
    for (size_t i = 1; i < marks.size(); ++i) EXPECT_EQ(marks[i] - marks[i - 1], 10) << i;

    // A step under 5 pixels, or none, draws no ticks, marks or labels.
    for (const char* title : {"\x0B" "0;100;4;;18", "\x0A" "0;100;;;18"}) {
        // The first ruler's labels and lines are still in the log and would hide that this one
        // draws none. A step of 4 is 4 pixels here, just under the limit of 5.
        ClearDrawingLog();
        LookMessage small = Draw(kLookRulerPart, Rect{20, 20, 60, 122}, 0, kLookEnabled | kLookLive);
        small.title = P(title);
        AppearanceLook1(&small);
        EXPECT_TRUE(Recorded("DrawString ").empty()) << title;
        EXPECT_TRUE(LineEnds().empty()) << title;
    }
}

TEST_F(Looks, IndicatorsThatDrawNothingOrSamples) {
    // Flags 63 leave a look 4 indicator blank.
    Clear();
    LookMessage blank = Draw(kLookBarPart, Rect{20, 20, 60, 220}, 0, kLookEnabled | kLookLive);
    blank.title = P("\x0C" "0;100;10;;63");
    AppearanceLook4(&blank);
    // The settings are read from the title even though nothing is drawn, so the blank result comes
    // from the flags and not from a title that failed to parse.
    EXPECT_EQ(LastIndicatorSettings().flags, 63);
    // Samples a coarse net of points instead of every pixel, and stops at the first that is not
    // white.
    for (int x = 0; x < 400; x += 7)
        for (int y = 0; y < 100; y += 3) ASSERT_EQ(Pixel(x, y), 0xFFFFFFu) << x << "," << y;

    // A dial without a live value shows 0..100 at 25: a quarter of the half
    // disc filled; at its maximum no rest is drawn.
    Clear();
    LookMessage dial = Draw(kLookDialPart, Rect{100, 100, 160, 220}, 0, kLookEnabled);
    dial.title = P("\x05" "0;500");
    // Set to show that it is ignored: without the live flag the dial is drawn as 25 of 100, not as
    // 400 of 500.
    dial.currentValue = 400;
    AppearanceLook1(&dial);
    const uint32_t upLeft = Pixel(123, 144), upRight = Pixel(188, 132);
    EXPECT_TRUE(upLeft == 0xC0CAFFu || upLeft == 0x001BB0u) << std::hex << upLeft;
    EXPECT_EQ(upRight, 0xFFFFFFu) << "the rest of the half disc";
    // The same block is used again, so the value is set once more, as the look has written to the
    // field. At 500 of 500 the filled sector covers the whole half disc and only one arc is
    // painted.
    dial.flags = kLookEnabled | kLookLive;
    dial.currentValue = 500;
    Clear();
    AppearanceLook2(&dial);
    EXPECT_EQ(Recorded("PaintArc").size(), 1u) << "the sector alone";
    EXPECT_EQ(Pixel(188, 132), 0x000080u) << "navy to the right end";

    // Looks 2 and 3 show half the range without a live value.
    for (int16_t look : {2, 3}) {
        // Cleared in each pass, or look 3 would be counted together with the blocks of look 2. The
        // count drops its fraction: 50 * 182 / 9 / 100 is a little over 10.
        ClearDrawingLog();
        LookMessage bar = Draw(kLookBarPart, Rect{20, 20, 40, 200}, 0, kLookEnabled);
        bar.title = P("\x05" "0;100");
        GetLookProc(look)(&bar);
        // (100 / 2) * (180 + 2) / 9 / 100 = 10 blocks.
        EXPECT_EQ(Recorded("PaintRect").size(), 10u) << look;
    }
}

// --- Picture recording ---

class Spool : public Looks {};

TEST_F(Spool, TheSizeFieldsOfASpooledPicture) {
    // The two sizes are the last that needs only the 16-bit size word and the first that also gets
    // the long one.
    for (int32_t size : {32767, 32768}) {
        Rect frame{0, 0, 10, 10};
        Handle picture = TbxOpenPicture(&frame);
        PictureSpoolRecord* record = InstallPictureSpoolProcs();
        ASSERT_TRUE(record);
        // The picture already holds its header when recording starts, so the piece is made shorter
        // by that much and the data ends exactly at the size wanted.
        const int32_t header = TbxGetHandleSize(picture);
        std::vector<uint8_t> piece(size_t(size - header), 0);
        // A length is a signed 16-bit number, so one call is kept to at most 32767 bytes and any
        // rest would go in a second.
        SpoolPictureData(piece.data(), int16_t(std::min<size_t>(piece.size(), 32767)));
        if (piece.size() > 32767) SpoolPictureData(piece.data(), int16_t(piece.size() - 32767));
        const uint8_t* p = TbxDeref(picture);
        uint16_t low;
        std::memcpy(&low, p, 2);
        EXPECT_EQ(low, uint16_t(size));
        // The long size is put together most significant byte first, while the size word above is
        // copied in the machine's order. For 32767 bytes these four must still hold what the
        // header had there.
        const uint32_t big = uint32_t(p[16]) << 24 | uint32_t(p[17]) << 16 | uint32_t(p[18]) << 8 | p[19];
        if (size > 32767) EXPECT_EQ(big, uint32_t(size));
        else EXPECT_EQ(big, 0xFFFE0000u) << "the header's version stays";
        RemovePictureSpoolProcs(&record, picture);
        EXPECT_EQ(record, nullptr);
        // Checked before the picture is closed: the spare room of up to 4096 bytes is gone and the
        // handle ends with the data.
        EXPECT_EQ(TbxGetHandleSize(picture), size);
        TbxClosePicture();
        TbxDisposeHandle(picture);
    }
}

TEST_F(Spool, TheHandleGrowsInStepsAndNestedRecordingsRestore) {
    Rect frame{0, 0, 10, 10};
    Handle picture = TbxOpenPicture(&frame);
    const int32_t header = TbxGetHandleSize(picture);
    PictureSpoolRecord* outer = InstallPictureSpoolProcs();
    const uint8_t bytes[100] = {1, 2, 3};
    SpoolPictureData(bytes, 100);
    // The first piece finds a full handle, which grows by the piece and one step. The second ends
    // at header + 200, well inside header + 4196, so the size stays.
    EXPECT_EQ(TbxGetHandleSize(picture), header + 100 + 4096);
    SpoolPictureData(bytes, 100);
    EXPECT_EQ(TbxGetHandleSize(picture), header + 100 + 4096) << "room left: no resize";
    // Installing again saves the outer position, header + 200, and marks the position unknown. The
    // next piece therefore takes the whole handle, spare room included, as written and goes behind
    // it at header + 4196.
    PictureSpoolRecord* inner = InstallPictureSpoolProcs();
    SpoolPictureData(bytes, 10);
    RemovePictureSpoolProcs(&inner, 0);
    EXPECT_EQ(TbxGetHandleSize(picture), header + 100 + 4096 + 10 + 4096)
        << "the inner recording starts at the handle's end; without a picture the size stays as grown";
    // The outer recording goes on at header + 200 with its own record of the room, so this piece
    // needs no resize. The trim then cuts at header + 300 and takes the inner recording's 10 bytes
    // with it.
    SpoolPictureData(bytes, 100);
    RemovePictureSpoolProcs(&outer, picture);
    EXPECT_EQ(TbxGetHandleSize(picture), header + 300) << "the outer position came back";
    TbxClosePicture();
    TbxDisposeHandle(picture);

    // A resize that fails drops that piece; the recording goes on.
    picture = TbxOpenPicture(&frame);
    outer = InstallPictureSpoolProcs();
    // The piece needs header + 100 + 4096 bytes, far over the limit, so its resize fails. The
    // position was set to the header's size before that and is not moved, so the 20 bytes that
    // follow land directly behind the header.
    TbxFailAllocationsAbove(header + 50);
    SpoolPictureData(bytes, 100);
    TbxClearAllocationFailures();
    SpoolPictureData(bytes, 20);
    RemovePictureSpoolProcs(&outer, picture);
    EXPECT_EQ(TbxGetHandleSize(picture), header + 20);
    TbxClosePicture();
    TbxDisposeHandle(picture);
}

TEST_F(Spool, ASpooledPicturePlaysLikeTheDrawing) {
    // The same calls run once directly and once while recording. Pen and colour are put back at
    // the end, so the second run starts as the first did.
    auto drawing = [] {
        const RGBColor blue{0, 0, 0xFFFF};
        TbxRGBForeColor(&blue);
        Rect a{5, 5, 40, 60};
        TbxPaintRect(&a);
        TbxPenSize(2, 2);
        Rect b{10, 30, 70, 90};
        TbxFrameOval(&b);
        TbxPenNormal();
        const RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
    };
    Clear();
    drawing();
    const std::vector<uint32_t> direct = TbxPortSurface(&port_)->pixels;
    Clear();
    // The picture's frame is the whole port and it is played into the same rectangle, so nothing
    // is scaled and the pixels can be compared one to one.
    Rect frame = port_.portRect;
    Handle picture = TbxOpenPicture(&frame);
    PictureSpoolRecord* record = InstallPictureSpoolProcs();
    drawing();
    // The spool is taken away (trimming the picture to its data) before the
    // picture is closed with its end opcode.
    RemovePictureSpoolProcs(&record, picture);
    TbxClosePicture();
    EXPECT_EQ(TbxGetHandleSize(picture) % 2, 0);
    // Whatever the recording left on the port is wiped, so the pixels compared below can only come
    // from playing the picture.
    Clear();
    TbxDrawPicture(picture, &frame);
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == direct);
    TbxDisposeHandle(picture);
}

// --- Selection highlighting ---

TEST_F(Looks, HighlightingOnAndOffRestoresThePixels) {
    Clear();
    Rect r{20, 20, 60, 160};
    TbxMoveTo(30, 45);
    TbxDrawString(P("\x05" "Hello"));
    const std::vector<uint32_t> before = TbxPortSurface(&port_)->pixels;
    HighlightRect(&r, true, false);
    const uint32_t highlight = win32::GetSysColor(win32::COLOR_HIGHLIGHT);
    // The system colour holds red in its lowest byte, while Pixel gives red in the highest, so red
    // and blue change places: 0x00D77800 becomes 0x0078D7.
    const uint32_t packed = (highlight & 0xFF) << 16 | (highlight & 0xFF00) | (highlight >> 16 & 0xFF);
    EXPECT_EQ(Pixel(22, 22), packed) << "the background became the highlight colour";
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFu) << "outside stays";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(&port_, std::string(QZ_SCREENSHOT_DIR) + "/highlight.png");
    // Turning the highlight off must undo it exactly, text included, so the whole surface is
    // compared with the copy taken before.
    HighlightRect(&r, false, false);
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == before);

    // While drawing calls are recorded the highlight is composed from
    // transfers through a mask: the same pixels, and the transfers logged.
    HighlightRect(&r, true, false);
    // Taken with recording off as the reference. The highlight is then removed and the log
    // emptied, so that the recorded run starts from the same pixels and its transfers are the only
    // ones counted.
    const std::vector<uint32_t> direct = TbxPortSurface(&port_)->pixels;
    HighlightRect(&r, false, false);
    ClearDrawingLog();
    SetDrawingRecording(true);
    HighlightRect(&r, true, false);
    SetDrawingRecording(false);
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == direct);
    size_t transfers = 0;
    // rfind with position 0 tests only the start of the line, and each match adds 1.
    for (const std::string& line : DrawingLog()) transfers += line.rfind("BitBlt", 0) == 0;
    EXPECT_EQ(transfers, 3u) << "the mask and the two brushes through it";
    ClearDrawingLog();
    HighlightRect(&r, false, false);
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == before);

    // Erase only: off erases, on does nothing.
    HighlightRect(&r, true, true);
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == before);
    // With erase only, the two directions are not opposites: turning on left the text as it was,
    // turning off wipes it for good. That is why the text is drawn again before the next check.
    HighlightRect(&r, false, true);
    EXPECT_EQ(Pixel(32, 42) , 0xFFFFFFu);

    // No memory for the mask: nothing is drawn.
    Clear();
    TbxMoveTo(30, 45);
    TbxDrawString(P("\x05" "Hello"));
    const std::vector<uint32_t> kept = TbxPortSurface(&port_)->pixels;
    TbxFailAllocationsAbove(8);
    HighlightRect(&r, true, false);
    // The limit holds for every allocation, so it is lifted right after the one call it is meant
    // for.
    TbxClearAllocationFailures();
    EXPECT_TRUE(TbxPortSurface(&port_)->pixels == kept);
}

// --- Reference sheets ---

// Every part and variant in one look: enabled, disabled, focused, pressed
// and default, on an 800 x 600 sheet.
void DrawSheet(LookProc look) {
    const RGBColor white{65535, 65535, 65535}, black{0, 0, 0};
    TbxRGBBackColor(&white);
    TbxRGBForeColor(&black);
    Rect all{0, 0, 600, 800};
    TbxEraseRect(&all);
    struct Row {
        int16_t part;
        const char* title;
        int16_t width, height;
    } rows[] = {
        {kLookPushButtonPart, "\x06" "Button", 90, 22}, {kLookCheckBoxPart, "\x05" "Check", 110, 18},
        {kLookRadioPart, "\x05" "Radio", 110, 18},       {kLookRadioPairPart, "\x07" "Yes;No!", 140, 18},
        {kLookPopUpPart, "\x05" "Popup", 110, 20},       {kLookEntryFramePart, "", 90, 20},
        {kLookRectPart, "", 90, 30},                     {kLookOvalPart, "", 90, 30},
        {kLookRoundRectPart, "", 90, 30},                {kLookLinePart, "", 90, 0},
        {kLookBevelButtonPart, "", 60, 24},              {kLookButtonGridPart, "\x03" "3;2", 90, 40},
        {kLookBarPart, "\x0C" "0;100;20;;18", 140, 34},  {kLookRulerPart, "\x0C" "0;100;20;;18", 140, 34},
        {kLookDialPart, "\x05" "0;100", 80, 40},
    };
    // The columns change the variant along with the flags, so variants 1 to 5 each appear once in
    // every row. The third column lacks the enabled flag and shows the disabled form.
    struct State {
        uint8_t flags;
        int16_t value;
        int16_t variant;
    } states[] = {
        {kLookEnabled | kLookLive, 0, 1}, {kLookEnabled | kLookLive, 1, 2},  {kLookLive, 1, 3},
        {kLookEnabled | kLookFocused | kLookLive, 1, 4}, {kLookEnabled | kLookDefault | kLookThreeState | kLookLive, 2, 5},
    };
    int16_t top = 8;
    for (const Row& row : rows) {
        int16_t left = 8;
        for (const State& state : states) {
            // A new block for every cell, because a look writes to it: a shrunk rectangle or a
            // clamped value must not reach the next one.
            LookMessage m{};
            m.message = kLookDrawPart;
            m.part = row.part;
            m.variant = state.variant;
            m.flags = state.flags;
            m.value = state.value;
            m.title = P(row.title);
            m.rect = Rect{top, left, int16_t(top + row.height), int16_t(left + row.width)};
            m.foreColorCode = kLookTextColor;
            m.backColorCode = kLookBackgroundColor;
            // Gives 45 to 105 across the columns, so with a range of 0 to 100 the last one also
            // shows an indicator clamped to its maximum.
            m.currentValue = 30 + 15 * state.variant;
            m.objectKind = row.part == kLookEntryFramePart ? 0 : 255;
            look(&m);
            // An answer of 1 leaves the plain frame to the sender, drawn on the rectangle as it
            // came back.
            if (m.result == 1) TbxFrameRect(&m.rect);
            // Keeps the pen and colours one look call leaves behind from showing in the next cell.
            ResetPenAndColors();
            // The fifth column starts at 8 + 4 * 155 = 628, and the widest control of 140 ends at
            // 768, inside the 800 pixels.
            left = int16_t(left + 155);
        }
        // A line part has height 0, so a row takes at least 14 pixels. All 15 rows end at 520 of
        // the 600; more rows or taller ones have to fit in what is left.
        top = int16_t(top + std::max<int16_t>(row.height, 14) + 8);
    }
}

TEST_F(Looks, ReferenceSheetsOfEveryLook) {
    Open(800, 600);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    for (int16_t look = 1; look <= 5; ++look) {
        // The look is called directly by its procedure, so drawing the sheets does not depend on
        // which look is selected.
        DrawSheet(GetLookProc(look));
        const std::string name = "look-" + std::to_string(look);
        EXPECT_TRUE(SavePortPng(&port_, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png"));
        // A few parts of each look are pinned: the top-left corner holds a
        // push button, a check box and a radio button.
        Surface part;
        part.depth = 32;
        // The second column starts at 163, so a width of 160 takes in only the first state. The
        // rows begin at 8, 38 and 64, and a change to the first three entries or their heights in
        // DrawSheet changes every pinned image.
        ASSERT_TRUE(ResizeSurface(part, 160, 76, 0));
        for (int y = 0; y < 76; ++y)
            for (int x = 0; x < 160; ++x) part.Row(y)[x] = Pixel(x, y);
        ExpectGoldenImage(QZ_GOLDEN_DIR, name, part, [&](const std::string& path) { return SaveSurfacePng(part, path); });
    }
}

} // namespace

// Pictures played with the library's settings put back and with transparent
// bit images, rectangles scrolled in the look's background, the look's
// background colour, rectangles handed to the looks, and the colours of form
// objects asked of their own look procedures.
#include "engine/forms/looks/Looks.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A picture of one row of pixels.
Handle RowPicture(const std::vector<uint32_t>& pixels) { return PictureOfPixels(pixels, int16_t(pixels.size()), 1); }

// Pixels are compared as 0xRRGGBB with 8 bits a channel, while RGBColor takes 16 bits a channel,
// so 0xFF here matches 65535 there.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlack = 0x000000, kBlue = 0x0000FF;
constexpr int16_t kPictureOption = 52;

// What the library's settings were while a bit image of a picture went
// through the port's bits procedure.
struct SettingsSeen {
    // The -1 values match none of the results the test expects, so a probe that was not reached
    // cannot pass for one that saw the right settings.
    int16_t drawMode = -1;
    intptr_t option = -1;
    int reserve = -1;
    int calls = 0;
};
// A bits procedure is a plain function pointer with a fixed signature and no room for a context,
// so what it sees has to go through a global.
SettingsSeen gSeen;

// Notes the settings in force at the moment the bit image is drawn, then hands the same arguments
// to the standard procedure. Without that last call the pixels would not reach the port and the
// final row check would fail.
void ProbeBits(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect, int16_t mode,
               Handle maskRegion) {
    gSeen.drawMode = TbxGetPictureDrawMode();
    // A first argument of 0 asks for the option's current value, while 1, as in the test body,
    // stores the third argument.
    gSeen.option = TbxSetOption(0, kPictureOption, 0);
    gSeen.reserve = gUtil.ReserveReleaseAllowed;
    ++gSeen.calls;
    TbxStdBits(source, sourceRect, destinationRect, mode, maskRegion);
}

class PictureDrawing : public DrawingPort {
protected:
    // The globals are cleared after the base has set up its port, so nothing seen by an earlier
    // test counts in this one.
    void SetUp() override {
        DrawingPort::SetUp();
        gSeen = SettingsSeen{};
        ClearLookCalls();
    }
    void TearDown() override {
        // Tests attach procedure records and printer ports that are their own locals, gone by the
        // time this runs. Both pointers are dropped before the base tears the port down, and this
        // happens even when an ASSERT has ended the test early.
        SetPortGrafProcs(&port_, nullptr);
        SetPrinterPort(nullptr);
        TbxSetPictureDrawMode(0);
        TbxSetOption(1, kPictureOption, 0);
        ClearLookCalls();
        DrawingPort::TearDown();
    }
    std::vector<uint32_t> Row(int16_t x, int16_t y, int count) const {
        std::vector<uint32_t> row;
        for (int i = 0; i < count; ++i) row.push_back(Pixel(x + i, y));
        return row;
    }
    // Paints in the given colour and then resets the port's colours, so the drawing under test
    // does not start with the fill colour as its foreground.
    void Fill(const Rect& r, const RGBColor& color) {
        TbxRGBForeColor(&color);
        TbxPaintRect(&r);
        ResetPortColors();
    }
};

TEST_F(PictureDrawing, APictureDrawsWithTheLibrarysSettingsAndPutsThemBack) {
    QDProcs probe;
    // Starting from the standard record leaves the other drawing procedures as they were; the
    // probe replaces just the bits entry.
    TbxSetStdProcs(&probe);
    probe.bitsProc = &ProbeBits;
    SetPortGrafProcs(&port_, &probe);
    Handle picture = RowPicture({kRed, kBlack, kWhite});
    // A Rect is top, left, bottom, right: one row high and three columns wide, the size of the
    // picture, so its pixels land unscaled at x 10 to 12.
    const Rect at{10, 10, 11, 13};
    // Drawn on the screen, then while the process prints to the printer's port.
    struct Case {
        bool printing;
        intptr_t option;
    } cases[] = {{false, 1}, {true, 0}};
    // The printing flag lives in the current process's record, so a scheduler and a current
    // process have to exist before CurrentProcessRecord() is written to.
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    for (const Case& c : cases) {
        // The flag and the printer's port are switched together. In the second case the port drawn
        // in is itself the printer's port, and the option seen during play is then 0 instead of 1.
        CurrentProcessRecord()->printingToPort = c.printing ? 1 : 0;
        SetPrinterPort(c.printing ? &port_ : nullptr);
        // 7 and 9 differ from the values seen during play (mode 1, option 1 or 0), so a setting
        // left behind cannot be taken for one put back.
        TbxSetPictureDrawMode(7);
        TbxSetOption(1, kPictureOption, 9);
        gUtil.ReserveReleaseAllowed = 1;
        gSeen = SettingsSeen{};
        DrawPictureSafely(picture, &at);
        EXPECT_EQ(gSeen.calls, 1) << "the bit image passed the port's procedure";
        EXPECT_EQ(gSeen.drawMode, 1);
        EXPECT_EQ(gSeen.option, c.option) << c.printing;
        EXPECT_EQ(gSeen.reserve, 0) << "the reserve is kept whole while the picture plays";
        EXPECT_EQ(TbxGetPictureDrawMode(), 7) << "the mode is put back";
        EXPECT_EQ(TbxSetOption(0, kPictureOption, 0), 9) << "the option is put back";
        EXPECT_EQ(gUtil.ReserveReleaseAllowed, 1);
    }
    CurrentProcessRecord()->printingToPort = 0;
    SetPrinterPort(nullptr);
    ClearTestProcesses();
    // Both cases drew at the same place, so this shows that the picture came through the probe
    // unchanged.
    EXPECT_EQ(Row(10, 10, 3), (std::vector<uint32_t>{kRed, kBlack, kWhite}));
    TbxDisposeHandle(picture);
}

TEST_F(PictureDrawing, ATransparentPictureLeavesWhatLiesBehindItsWhitePixels) {
    Handle picture = RowPicture({kWhite, kRed, kWhite, kBlack});
    // Blue lies behind the picture and green is the port's background colour. A white pixel that
    // showed green would mean the port's background had been used for it.
    const RGBColor blue{0, 0, 65535}, green{0, 65535, 0};
    struct Case {
        bool transparent;
        std::vector<uint32_t> row;
    } cases[] = {{true, {kBlue, kRed, kBlue, kBlack}}, {false, {kWhite, kRed, kWhite, kBlack}}};
    int16_t top = 10;
    for (const Case& c : cases) {
        const Rect at{top, 20, int16_t(top + 1), 24};
        // The blue reaches beyond the picture on all sides. For top 10 it covers rows 8 to 12, and
        // the next case at top 20 covers rows 18 to 22, so the cases do not touch.
        Fill(Rect{int16_t(top - 2), 10, int16_t(top + 3), 40}, blue);
        TbxRGBBackColor(&green);
        DrawPictureTransparent(picture, &at, c.transparent);
        EXPECT_EQ(Row(20, top, 4), c.row) << c.transparent;
        EXPECT_EQ(GetPortGrafProcs(&port_), nullptr) << "the port's procedures are the standard ones again";
        RGBColor back;
        GetPortBackColor(&port_, &back);
        // The transparent call leaves the port's background white and does not bring the green
        // back, so a caller that needs its colour must set it again. Red tells the two apart:
        // 65535 in white, 0 in green.
        EXPECT_EQ(back.red, c.transparent ? 65535 : 0) << "white, or the green it had";
        top = int16_t(top + 10);
    }
    TbxDisposeHandle(picture);
}

TEST_F(PictureDrawing, ScrollingErasesTheUncoveredStripInTheLooksBackground) {
    // No look record on a system of version 4 or later: the look draws on the
    // face grey.
    const uint32_t face = 0xDDDDDD;
    const RGBColor red{65535, 0, 0}, yellow{65535, 65535, 0};
    struct Case {
        bool erase;
        uint32_t uncovered;
    } cases[] = {{true, face}, {false, kWhite}};
    for (const Case& c : cases) {
        const Rect area{20, 20, 60, 60};
        // Clears what the previous case left, above all the grey strip, which would otherwise
        // still be there when the case without erasing is checked.
        TbxEraseRect(&area);
        // The band covers rows 50 to 59. Scrolled by -10 it lands on rows 40 to 49 and uncovers
        // rows 50 to 59, which is why rows 45 and 55 are looked at below.
        Fill(Rect{50, 20, 60, 60}, red);
        // An unusual foreground makes a change of the port's colours visible after the call.
        TbxRGBForeColor(&yellow);
        ClearDrawingLog();
        ScrollRectContents(&area, 0, -10, c.erase);
        EXPECT_EQ(Pixel(30, 45), kRed) << "the band moved up by 10";
        // Without erasing, the strip does not keep its old red; it shows white, the port's own
        // background. With erasing it takes the look's grey.
        EXPECT_EQ(Pixel(30, 55), c.uncovered) << c.erase;
        EXPECT_EQ(Pixel(30, 25), kWhite);
        EXPECT_EQ(Pixel(30, 65), kWhite) << "nothing outside the rectangle";
        RGBColor fore, back;
        TbxGetPortColors(&port_, &fore, &back);
        EXPECT_TRUE(EqualRGB(&fore, &yellow) && back.red == 65535 && back.blue == 65535)
            << "the port's colours are as before";
    }
}

TEST_F(PictureDrawing, TheLooksBackgroundIsReadWithoutChangingThePort) {
    const RGBColor red{65535, 0, 0}, green{0, 65535, 0};
    // Red on green is neither the look's nor the standard pair, so a colour the query set and
    // failed to put back would show.
    TbxRGBForeColor(&red);
    TbxRGBBackColor(&green);
    RGBColor back;
    GetLookBackgroundColor(&back);
    EXPECT_TRUE(EqualRGB(&back, &gUtil.StandardColors.FaceGray)) << "the alternate colours' face grey";
    RGBColor fore, now;
    TbxGetPortColors(&port_, &fore, &now);
    EXPECT_TRUE(EqualRGB(&fore, &red));
    EXPECT_TRUE(EqualRGB(&now, &green));
    // A process printing to the printer's port never draws on the face grey.
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    CurrentProcessRecord()->printing = 1;
    CurrentProcessRecord()->printingToPort = 1;
    // The port being drawn in becomes the printer's port, which with the flags above turns the
    // answer from the face grey to white.
    SetPrinterPort(&port_);
    GetLookBackgroundColor(&back);
    EXPECT_TRUE(EqualRGB(&back, &gUtil.StandardColors.White));
    SetPrinterPort(nullptr);
    CurrentProcessRecord()->printing = 0;
    CurrentProcessRecord()->printingToPort = 0;
    ClearTestProcesses();
}

TEST_F(PictureDrawing, OnThePrintersPortNoBitsProcedureIsInstalledOrRemoved) {
    SetPrinterPort(&port_);
    QDProcs own;
    TbxSetStdProcs(&own);
    // Tried both for a port without a record and for one with its own, since an install could
    // either attach a new record or swap the entry in an existing one.
    for (QDProcs* record : {static_cast<QDProcs*>(nullptr), &own}) {
        SetPortGrafProcs(&port_, record);
        BitsProcSave saves[3]{};
        InstallTransparentBitsProc(&saves[0]);
        InstallRecolorBitsProc(&saves[1]);
        InstallRecolorBitsProcB(&saves[2]);
        EXPECT_EQ(GetPortGrafProcs(&port_), record);
        EXPECT_EQ(own.bitsProc, &TbxStdBits);
        for (BitsProcSave& save : saves) {
            // The save names the port although nothing was installed, so callers can pair install
            // and remove without asking whether the port was the printer's.
            EXPECT_EQ(save.port, &port_);
            // The same remove call serves the three kinds of install.
            RemoveTransparentBitsProc(&save);
        }
        EXPECT_EQ(GetPortGrafProcs(&port_), record) << "removing changes nothing either";
        EXPECT_EQ(own.bitsProc, &TbxStdBits);
    }
    // Another port while the printer's is installed takes the procedure.
    SetPortGrafProcs(&port_, nullptr);
    // This port is a local of the test; TearDown drops the pointer to it.
    GrafPort printer{};
    SetPrinterPort(&printer);
    BitsProcSave save{};
    InstallTransparentBitsProc(&save);
    // An ASSERT, because the next line reads through the record.
    ASSERT_NE(GetPortGrafProcs(&port_), nullptr);
    EXPECT_EQ(GetPortGrafProcs(&port_)->bitsProc, &TransparentBitsProc);
    RemoveTransparentBitsProc(&save);
    EXPECT_EQ(GetPortGrafProcs(&port_), nullptr);
}

std::vector<LookMessage> gHanded;
// Keeps a copy of each message, so the test can look at it after the call has returned. The answer
// 77 shows that the caller passes on what this procedure returned.
int32_t RecordingLook(LookMessage* message) {
    gHanded.push_back(*message);
    return 77;
}

TEST_F(PictureDrawing, ARectangleGoesToLookOneOnThePrintersPort) {
    GrafPort printer{};
    printer.portRect = Rect{0, 0, 100, 100};
    const Rect r{5, 6, 25, 46};
    struct Case {
        bool installPrinter, printerCurrent;
        LookProc procedure;
        int32_t answer;
        size_t handed;
        int32_t lookOneCalls;
    } cases[] = {
        {true, true, &RecordingLook, 0, 0, 1},   // printing: look 1, whatever is given
        {true, true, nullptr, 0, 0, 1},
        {true, false, &RecordingLook, 77, 1, 0}, // the printer's port is not current
        {false, false, &RecordingLook, 77, 1, 0},
        {false, false, nullptr, 0, 0, 0},        // the current look
    };
    for (const Case& c : cases) {
        gHanded.clear();
        // The counts are cleared for each case, so a call to look 1 in one row of the table is not
        // counted in the next.
        ClearLookCalls();
        SetPrinterPort(c.installPrinter ? &printer : nullptr);
        if (c.printerCurrent) TbxSetPort(&printer);
        EXPECT_EQ(CallLookForRect(&r, c.procedure), c.answer);
        // The test's port is made current again before the ASSERT below, which would otherwise
        // leave the function with a local port still current.
        TbxSetPort(&port_);
        ASSERT_EQ(gHanded.size(), c.handed);
        EXPECT_EQ(LookCallCount(1), c.lookOneCalls);
        // A message that went to the given procedure is in gHanded; one that went to look 1 is
        // read from that look's own record. In the last case neither was called, so the fields are
        // not checked.
        const LookMessage& m = c.handed ? gHanded[0] : LastLookMessage(1);
        if (c.handed || c.lookOneCalls) {
            EXPECT_EQ(m.message, 3);
            EXPECT_EQ(m.part, 0);
            EXPECT_EQ(m.rect.top, 5);
            EXPECT_EQ(m.rect.right, 46);
            EXPECT_EQ(m.reserved2, 0);
        }
    }
}

// A table definition of two fields, field 2 of type `type`.
Handle Definition(int16_t type) {
    // Room for the descriptors of two fields after the header. Cleared memory means that whatever
    // is not written below reads as 0.
    Handle definition = TbxNewHandleClear(kFieldDescriptorOffset + 2 * kFieldDescriptorSize);
    const int16_t count = 2;
    std::memcpy(TbxDeref(definition) + kDefinitionFieldCount, &count, 2);
    std::memcpy(FieldDescriptorOf(definition, 2) + kFieldType, &type, 2);
    return definition;
}

TEST_F(PictureDrawing, AnObjectsColoursAreAskedOfItsOwnLookWithItsKind) {
    gHanded.clear();
    Handle field = NewFieldObjectRecord();
    auto* f = FormObjectAs<FieldObjectRecord>(field);
    // Ties the object to field 2, the field whose type Definition() sets, so the definition passed
    // in decides the kind the look is told.
    f->field = 2;
    f->lookProc = reinterpret_cast<void*>(&RecordingLook);
    Handle picture = Definition(6), number = Definition(9);
    // Two values are set as they are; nothing is asked.
    ClearDrawingLog();
    // An 8-bit channel becomes 16 bits by multiplying by 257: 0x11 is 17, and 17 * 257 = 4369, the
    // first number logged below.
    SetObjectColors(0x112233, 0x445566, field, picture);
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"RGBForeColor 4369 8738 13107", "RGBBackColor 17476 21845 26214"}));
    SetObjectColors(-1, -2, field, picture);
    // One negative code is enough for the look to be asked; the other colour is handed to it as
    // given.
    SetObjectColors(-1, 0x445566, field, number);
    SetObjectColors(-1, -2, field, 0); // no definition: no process, table 0
    f = FormObjectAs<FieldObjectRecord>(field);
    f->entryFilter = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    // The filter record is cleared, so enterable is 0 and the look gets flag 1. Once enterable is
    // 1 the flag is 0 again, the same as with no filter at all.
    SetObjectColors(-1, -2, field, number);
    TbxDerefAs<EntryFilterRecord>(FormObjectAs<FieldObjectRecord>(field)->entryFilter)->enterable = 1;
    SetObjectColors(-1, -2, field, number);
    // In the order of the calls above, leaving out the first, which set its colours directly.
    // Field type 6 gives kind 7; type 9, or no definition, gives kind 8.
    struct Want {
        int32_t fore, back;
        int16_t kind;
        uint8_t flag;
    } want[] = {{-1, -2, 7, 0}, {-1, 0x445566, 8, 0}, {-1, -2, 8, 0}, {-1, -2, 8, 1}, {-1, -2, 8, 0}};
    ASSERT_EQ(gHanded.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const LookMessage& m = gHanded[i];
        EXPECT_EQ(m.message, 5) << i;
        EXPECT_EQ(m.foreColorCode, want[i].fore) << i;
        EXPECT_EQ(m.backColorCode, want[i].back) << i;
        // The object's kind travels in part, and the flag in objectKind.
        EXPECT_EQ(m.part, want[i].kind) << i;
        EXPECT_EQ(m.objectKind, want[i].flag) << i;
    }

    // A variable object: the kind and flag of its variable's type.
    gHanded.clear();
    Handle variable = NewActiveObjectRecord();
    auto* v = FormObjectAs<ActiveObjectRecord>(variable);
    v->kind = kVariableKind;
    v->lookProc = reinterpret_cast<void*>(&RecordingLook);
    // Six bytes are the length byte and five characters; the literal's terminator is left out, as
    // the name is counted by its length.
    std::memcpy(v->variableName, "\005vDate", 6);
    MakeIdleTestProcesses(1);
    // The variable is stored and its colours are asked for within one process run, so the type of
    // the stored date is there when the look is called.
    RunInTestProcess(1, [&] {
        TypedValue date = testvalues::Date(1, 2, 2000);
        StoreVariable(reinterpret_cast<const uint8_t*>("\005vDate"), &date);
        SetObjectColors(-1, -2, variable, 0);
    });
    ClearTestProcesses();
    ASSERT_EQ(gHanded.size(), 1u);
    EXPECT_EQ(gHanded[0].part, 6) << "a date";
    EXPECT_EQ(gHanded[0].objectKind, kDateValue);

    // Without an object the current look answers a plain request: the
    // alternate colours, the text colour on the face grey.
    gHanded.clear();
    ClearDrawingLog();
    SetObjectColors(-1, -2, 0, 0);
    EXPECT_TRUE(gHanded.empty());
    // 56797 is 221 * 257, the 16-bit form of the face grey 0xDD.
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"RGBForeColor 0 0 0", "RGBBackColor 56797 56797 56797"}));
    DisposeFormObject(field);
    DisposeFormObject(variable);
    TbxDisposeHandle(picture);
    TbxDisposeHandle(number);
}

} // namespace

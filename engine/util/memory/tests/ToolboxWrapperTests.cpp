#include "engine/forms/items/DialogItems.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/lang/CompiledCode.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(ToolboxWrappers, TransliterationNeedsADoubleByteScript) {
    Handle source = TbxNewHandle(3), destination = TbxNewHandle(2);
    std::memcpy(TbxDeref(source), "abc", 3);
    std::memcpy(TbxDeref(destination), "zz", 2);
    // The two calls differ only in the last argument. With 0 the call is refused and the
    // destination keeps its two bytes; with -1 it succeeds, and the destination must have grown to
    // three bytes to hold ABC.
    EXPECT_EQ(TransliterateTextChecked(source, destination, -32768, 1, 0), -2500);
    EXPECT_EQ(TbxGetHandleSize(destination), 2);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "zz", 2), 0);
    EXPECT_EQ(TransliterateTextChecked(source, destination, -32768, 1, -1), 0);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "ABC", 3), 0);
    TbxDisposeHandle(source);
    TbxDisposeHandle(destination);
}

TEST(ToolboxWrappers, ScrapChangesAreNoticed) {
    const FourCharCode text = MakeFourCharCode("TEXT");
    PutScrapData(5, text, "hello");
    // The count remembered here covers the write above, so only a later one, such as the direct
    // TbxPutScrap further down, counts as a change.
    RememberScrapCount();
    EXPECT_FALSE(HasScrapChanged());
    EXPECT_TRUE(ScrapHasType(text));
    EXPECT_EQ(ScrapDataLength(text), 5);
    Handle h = TbxNewHandle(0);
    EXPECT_EQ(GetScrapData(h, text), 5);
    EXPECT_EQ(std::memcmp(TbxDeref(h), "hello", 5), 0);
    TbxDisposeHandle(h);
    TbxPutScrap(3, MakeFourCharCode("PICT"), "abc"); // another program
    EXPECT_TRUE(HasScrapChanged());
    ClearScrap();
    // A missing type gives a negative length, which keeps it apart from data that is present but
    // empty.
    EXPECT_LT(ScrapDataLength(text), 0);
    EXPECT_FALSE(ScrapHasType(text));
}

// A text edit record with the given line starts (nLines + 1 of them).
struct Record {
    std::vector<uint8_t> block;
    Handle text;
    // Room for the starts is added to the size of the record. The last start is the end of the
    // text, so four starts make three lines. The destructor disposes of the text handle, so a
    // Record must not be copied.
    Record(const char* chars, std::vector<int16_t> starts) {
        int16_t length = int16_t(std::strlen(chars));
        text = TbxNewHandle(length);
        std::memcpy(TbxDeref(text), chars, size_t(length));
        block.resize(sizeof(TERec) + starts.size() * 2);
        TERec* r = te();
        r->teLength = length;
        r->hText = text;
        r->nLines = int16_t(starts.size() - 1);
        std::memcpy(r->lineStarts, starts.data(), starts.size() * 2);
    }
    ~Record() { TbxDisposeHandle(text); }
    // Points into the storage of block, so it holds only as long as block is not resized.
    TERec* te() { return reinterpret_cast<TERec*>(block.data()); }
};

TEST(ToolboxWrappers, LineBoundariesFromLineStartsOrReturns) {
    Record laidOut("one\rtwo\rthree", {0, 4, 8, 13});
    // The lines begin at 0, 4 and 8 and the text ends at 13. Position 5 lies in the second line,
    // so 0 as the second argument answers its start, 4, and 1 answers the start of the next line,
    // 8.
    EXPECT_EQ(TextLineBoundary(5, 0, laidOut.te()), 4);
    EXPECT_EQ(TextLineBoundary(5, 1, laidOut.te()), 8);
    EXPECT_EQ(TextLineBoundary(0, 0, laidOut.te()), 0);
    EXPECT_EQ(TextLineBoundary(10, 1, laidOut.te()), 8) << "the end of the last line is its start";

    // 212 and 20549 lie past the 13 characters, so these starts can't be used and the returns at 3
    // and 7 decide instead: from position 5, the line begins behind the first at 4 and ends behind
    // the second at 8. Position 500 becomes 13, which is in the last line.
    Record unusable("one\rtwo\rthree", {212, 20549, 0, 0});
    EXPECT_EQ(TextLineBoundary(5, 0, unusable.te()), 4);
    EXPECT_EQ(TextLineBoundary(5, 1, unusable.te()), 8);
    EXPECT_EQ(TextLineBoundary(2, 0, unusable.te()), 0);
    EXPECT_EQ(TextLineBoundary(10, 1, unusable.te()), 8) << "no return after: the start";
    EXPECT_EQ(TextLineBoundary(500, 0, unusable.te()), 8) << "the position is cut to the length";
}

TEST(ToolboxWrappers, RegistryKeepsKeysBehindClearedEntries) {
    ResetUtilState();
    int first = 1, second = 2, third = 3;
    RegisterObjectForKey(10, &first);
    RegisterObjectForKey(20, &second);
    RegisterObjectForKey(10, nullptr);
    EXPECT_EQ(FindRegisteredObject(10), nullptr);
    EXPECT_EQ(FindRegisteredObject(20), &second) << "a cleared entry is not the end of the table";
    RegisterObjectForKey(30, &third);
    EXPECT_EQ(FindRegisteredObject(30), &third);
    RegisterObjectForKey(20, &first);
    EXPECT_EQ(FindRegisteredObject(20), &first);
    // The registry holds pointers to this test's locals, so it is emptied before they go.
    ResetUtilState();
}

TEST(ToolboxWrappers, PortSaverAndRecordedCalls) {
    GrafPtr start;
    TbxGetPort(&start);
    GrafPort other{};
    TbxClearPresentationLog();
    { PortSaver same(start); }
    // Saving a port that is already the current one records no call.
    EXPECT_TRUE(TbxPresentationLog().empty());
    {
        PortSaver saver(&other);
        GrafPtr now;
        TbxGetPort(&now);
        EXPECT_EQ(now, &other);
    }
    // The inner scope has ended, so the saver's destructor has already put the first port back.
    GrafPtr after;
    TbxGetPort(&after);
    EXPECT_EQ(after, start);
    Rect r{1, 2, 3, 4};
    InvertRectangle(&r);
    EXPECT_EQ(TbxPresentationLog().back(), "InvertRect 1 2 3 4");

    Handle source = TbxNewHandle(3), destination = TbxNewHandle(1);
    std::memcpy(TbxDeref(source), "abc", 3);
    CopyHandleContents(source, destination);
    // rfind with position 0 matches only at the front, so this asks whether the last entry begins
    // with that text. The destination starts with one byte and has to grow to take three.
    EXPECT_EQ(TbxPresentationLog().back().rfind("PreparePrintRecord", 0), 0u);
    EXPECT_EQ(std::memcmp(TbxDeref(destination), "abc", 3), 0);
    EXPECT_EQ(DisposeHandleGetError(source), 0);
    TbxDisposeHandle(destination);
}

// A responder that takes messages: what an item sends reaches it through
// SendMessage with the same values, even pointer-sized ones.
class MessageTaker : public EventResponder {
public:
    // SendMessage is called through the base class and ends up in this override. The true returned
    // here is what the sender gets back.
    bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
        taken = {a, b, c, d};
        return true;
    }
    std::array<intptr_t, 4> taken = {0, 0, 0, 0};
};

TEST(ToolboxWrappers, DefaultResponderAndMethodRef) {
    EventResponder plain;
    EXPECT_FALSE(plain.SendMessage(1, 2, 3, 4)) << "nothing handles the message";
    EXPECT_FALSE(plain.HandleEvent(1, 2, 3, 4));
    EXPECT_FALSE(plain.HandleCommand(1, 2, 3));
    EXPECT_EQ(plain.link, nullptr);
    MessageTaker taker;
    EventResponder& responder = taker;
    // A real address needs the full width of intptr_t. On a 64-bit platform, a step that narrowed
    // it to 32 bits could change it and fail the comparison.
    intptr_t sender = reinterpret_cast<intptr_t>(&plain);
    EXPECT_TRUE(responder.SendMessage(sender, 6, 7, 8));
    EXPECT_EQ(taker.taken, (std::array<intptr_t, 4>{sender, 6, 7, 8}));
    bool (*agree)() = TrueCallback; // kept in callback slots that must agree
    EXPECT_TRUE(agree());
    TableMethodRef a(4, 0), b(4, 0), c(7, 0);
    EXPECT_EQ(a.GetIconId(), 871);
    // Equality goes by the numbers, not by identity: a and b are separate objects built from the
    // same pair, while c differs in the first number.
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
}

TEST(ToolboxWrappers, FileLengthAndMark) {
    // The process id keeps test runs going on at the same time from sharing one file.
    std::string path = (std::filesystem::temp_directory_path() / ("wrappers-" + std::to_string(getpid()))).string();
    // The unnamed stream is destroyed at the end of this statement, which writes out the digits
    // before the file is opened below.
    std::ofstream(path) << "0123456789";
    int16_t ref = 0;
    ASSERT_EQ(TbxFSOpenPath(path.c_str(), &ref), 0);
    int32_t length = 0, mark = -1;
    EXPECT_EQ(GetFileLength(ref, &length), 0);
    EXPECT_EQ(length, 10);
    // Four bytes back from the end of ten is 6.
    EXPECT_EQ(SetFileMark(ref, fsFromLEOF, -4), 0);
    EXPECT_EQ(GetFileMark(ref, &mark), 0);
    EXPECT_EQ(mark, 6);
    EXPECT_EQ(SetFileMark(ref, fsFromStart, -1), posErr);
    // The mark is at 6, which would lie beyond the new end at 3, so it is pulled back to 3.
    EXPECT_EQ(SetFileLength(ref, 3), 0);
    GetFileMark(ref, &mark);
    EXPECT_EQ(mark, 3) << "the mark stays inside the file";
    GetFileLength(ref, &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(TbxFSClose(ref), 0);
    EXPECT_EQ(GetFileLength(ref, &length), rfNumErr);
    std::filesystem::remove(path);
}

TEST(ToolboxWrappers, ControlHiliteAndStandardPatterns) {
    Handle control = TbxNewHandleClear(sizeof(ControlRecord));
    TbxDerefAs<ControlRecord>(control)->contrlHilite = kControlInactive;
    EXPECT_EQ(GetControlHilite(control), 255);
    TbxDisposeHandle(control);

    // Each pattern repeats two row bytes, so one even and one odd row describe all eight. Gray
    // alternates 0xAA and 0x55, which shifts its pixels by one column on every other row.
    struct Case {
        const Pattern* pattern;
        uint8_t evenRow, oddRow;
    } cases[] = {{DarkGrayPattern(), 0x77, 0xDD}, {LightGrayPattern(), 0x88, 0x22}, {GrayPattern(), 0xAA, 0x55},
                 {BlackPattern(), 0xFF, 0xFF},   {WhitePattern(), 0x00, 0x00}};
    for (const Case& c : cases)
        for (int row = 0; row < 8; ++row)
            EXPECT_EQ(c.pattern->pat[row], row % 2 ? c.oddRow : c.evenRow) << row;
    EXPECT_EQ(DarkGrayPattern(), &TbxDrawingGlobals()->dkGray) << "the drawing globals' own record";
}

TEST(ToolboxWrappers, SmallIconsDrawFromTheirResource) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("small-icons-" + std::to_string(getpid()))).string();
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // An icon is 16 rows of 2 bytes, 32 in all, so icon 1 starts at byte 32. The first rows tell
    // in the log which icon was drawn: 8001 for icon 0, C33C for icon 1.
    Handle icons = TbxNewHandleClear(64); // two icons, each with its own first row
    TbxDeref(icons)[0] = 0x80;
    TbxDeref(icons)[1] = 0x01;
    TbxDeref(icons)[32] = 0xC3;
    TbxDeref(icons)[33] = 0x3C;
    // From here the handle belongs to the open resource file and goes when that is closed, so the
    // test does not dispose of it and checks its lock state before closing.
    TbxAddResource(icons, MakeFourCharCode("SICN"), 300, reinterpret_cast<const uint8_t*>("\0"));
    ASSERT_EQ(TbxResError(), 0);

    TbxClearPresentationLog();
    PlotSmallIcon(300, 1, Point{50, 60}, 1);
    PlotSmallIcon(300, 0, Point{50, 60}, 0);
    PlotSmallIcon(300, 2, Point{50, 60}, 1);  // past the last icon
    PlotSmallIcon(300, -1, Point{50, 60}, 1);
    PlotSmallIcon(301, 0, Point{50, 60}, 1);  // no such resource
    // With a last argument of 1 the point is the icon's top left corner, giving 50 60 66 76. With
    // 0 it is the bottom right corner, giving 34 44 50 60. The three calls with a bad index or
    // resource add nothing to the log.
    std::vector<std::string> expected = {"CopyBits 50 60 66 76 mode 1 bits C33C",
                                         "CopyBits 34 44 50 60 mode 1 bits 8001"};
    EXPECT_EQ(TbxPresentationLog(), expected);
    EXPECT_EQ(TbxHGetState(icons) & kHandleLockedBit, 0) << "unlocked again after drawing";
    TbxCloseResFile(file);
    std::filesystem::remove(path);
}

// A code list that notes what the port looked like when it was asked to draw.
struct RecordingList : DebuggerListItem {
    std::vector<int16_t> rows;
    size_t logSizeAtDraw = 0;
    // Keeps the number of calls logged so far, which places this call among the logged ones
    // although it logs nothing itself.
    void DrawLine(int16_t row) override {
        rows.push_back(row);
        logSizeAtDraw = TbxPresentationLog().size();
    }
};

TEST(ToolboxWrappers, RedrawListRowErasesAndDrawsOneClippedLine) {
    GrafPort window{};
    // Declared after window, so that window still exists when the saver's destructor puts the old
    // port back.
    PortSaver saver(&window);
    RecordingList list;
    list.bounds = {100, 10, 300, 200};
    list.firstVisibleLine = 5;
    list.lineAscent = 9;
    list.lineDescent = 3;
    list.lineLeading = 2;
    Rect before{0, 0, 400, 400};
    TbxClipRect(&before);
    TbxClearPresentationLog();
    // Line 6 is the first shown, so line 7 is the second.
    RedrawListRow(&list, 7);
    // A line is 9 + 3 + 2 = 14 high, so the second shown line runs from 100 + 14 = 114 to 128,
    // over the list's full width from 10 to 200. The old clip is read first and set again last.
    std::vector<std::string> expected = {"GetClip 0 0 400 400", "ClipRect 114 10 128 200",
                                         "RGBBackColor 65535 65535 65535", "EraseRect 114 10 128 200",
                                         "SetClip 0 0 400 400"};
    EXPECT_EQ(TbxPresentationLog(), expected);
    EXPECT_EQ(list.rows, std::vector<int16_t>{7});
    EXPECT_EQ(list.logSizeAtDraw, 4u) << "the line is drawn erased and clipped, before the clip comes back";
    TbxDisposeRgn(window.clipRgn);
}

// The compiled-code manager's answer for a name: its reference number.
void AnswerReferenceNumbers() {
    CompiledCallWords& m = CompiledCall();
    // The name is a length byte followed by its characters. A known name asked for with the wrong
    // selector gets 0, meaning no such variable; a name not listed here leaves the result as it
    // was.
    std::string name(reinterpret_cast<const char*>(m.name + 1), m.name[0]);
    if (name == "vTotal") m.result = m.selector == kCompiledProcessVariable ? 0x12345678u : 0;
    if (name == "shared") m.result = m.selector == kCompiledInterprocessVariable ? 0x00C0FFEEu : 0;
}

// Objects are chained through next, so a list is built from its last object to its first. kind and
// interprocess count only for active objects; other types get the name in their format field.
Handle MakeObject(uint8_t type, uint8_t kind, uint8_t interprocess, const char* name, Handle next) {
    Handle h = NewFormObjectOfType(type);
    FormObjectOf(h)->next = next;
    uint8_t* variable = FormObjectAs<FieldObjectRecord>(h)->format;
    if (type == kActiveObjectType) {
        ActiveObjectRecord* r = FormObjectAs<ActiveObjectRecord>(h);
        r->kind = kind;
        r->interprocess = interprocess;
        variable = r->variableName;
    }
    variable[0] = uint8_t(std::strlen(name));
    std::memcpy(variable + 1, name, variable[0]);
    return h;
}

std::string VariableName(Handle object) {
    const uint8_t* n = FormObjectOf(object)->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->variableName
                                                                       : FormObjectAs<FieldObjectRecord>(object)->format;
    return std::string(reinterpret_cast<const char*>(n + 1), n[0]);
}

TEST(ToolboxWrappers, CompiledObjectVariablesGetReferenceNumbers) {
    // The chain runs total, shared, field, area, unknown, so one walk meets the two objects that
    // can be bound and the three that must keep their names.
    Handle unknown = MakeObject(kActiveObjectType, 0, 0, "vNone", 0);
    Handle area = MakeObject(kActiveObjectType, kPluginAreaKind, 0, "vTotal", unknown);
    Handle field = MakeObject(1, 0, 0, "vTotal", area);
    Handle shared = MakeObject(kActiveObjectType, 1, 1, "shared", field);
    Handle total = MakeObject(kActiveObjectType, 0, 0, "vTotal", shared);

    CompiledCallWords& manager = CompiledCall();
    BindCompiledObjectVariables(total);
    EXPECT_EQ(VariableName(total), "vTotal") << "no compiled code loaded: nothing bound";
    SetCompiledCodeStandIn(AnswerReferenceNumbers);
    BindCompiledObjectVariables(total);
    EXPECT_EQ(VariableName(total), "vTotal") << "compiled variables not in use";

    manager.variablesInUse = 1;
    BindCompiledObjectVariables(total);
    // The lengths are given because sharedRef contains a zero byte, at which a plain C string
    // would end. 0x12345678 is stored low byte first, and with the leading 3 the bound name is 5
    // bytes long.
    const std::string totalRef("\x03\x78\x56\x34\x12", 5), sharedRef("\x03\xEE\xFF\xC0\x00", 5);
    EXPECT_EQ(VariableName(total), totalRef) << "kind 3 and the 32-bit reference number, never an address";
    EXPECT_EQ(VariableName(shared), sharedRef) << "an interprocess variable asks with the other selector";
    EXPECT_EQ(VariableName(field), "vTotal") << "not an active object";
    EXPECT_EQ(VariableName(area), "vTotal") << "a plug-in area shows no variable";
    EXPECT_EQ(VariableName(unknown), "vNone") << "no compiled variable of that name";
    EXPECT_EQ(TbxHGetState(total) & kHandleLockedBit, 0);

    // Bound names compare by what they refer to while references are compared.
    uint8_t same[6] = {5, 3, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(CompareVariableRefs(FormObjectAs<ActiveObjectRecord>(total)->variableName, same), 0);
    EXPECT_NE(CompareVariableRefs(FormObjectAs<ActiveObjectRecord>(shared)->variableName, same), 0);

    SetCompiledCodeStandIn(nullptr);
    manager.variablesInUse = 0;
    for (Handle h : {total, shared, field, area, unknown}) TbxDisposeHandle(h);
}

} // namespace

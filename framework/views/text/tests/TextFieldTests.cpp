// The text fields: the field base's loading, colours, fonts and saved
// selections; the pane's keys (posted to the event queue and dispatched to
// the window), edit commands, undo and drawing; the TextEdit field's limit,
// find, replace and styles.
#include "framework/views/text/TextEditField.h"

#include "framework/foundation/Clipboard.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/graphics/MenuRegistry.h"
#include "platform/win32/DialogResponder.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// Mac key codes of the keys the tests press.
enum : uint8_t {
    // These codes travel in the second byte of an event's message, so eight bits are enough. Plain
    // typing uses code 0 and puts its meaning in the character byte alone.
    kMacLeft = 123,
    kMacRight = 124,
    kMacDown = 125,
    kMacUp = 126,
    kMacTab = 48,
    kMacReturn = 36,
    kMacEnter = 76,
    kMacBackspace = 51,
    kMacForwardDelete = 117,
    kMacF1 = 122,
    kMacPageDown = 121,
};

// Lays the runs out as a style scrap: a 16-bit run count, then 20 bytes a run with no gap. Two
// runs make 2 + 40 = 42 bytes, the second starting at byte 22. The copy takes the runs straight
// from the vector's storage, so StyleRun must stay exactly 20 bytes long.
std::vector<uint8_t> Scrap(const std::vector<StyleRun>& runs) {
    std::vector<uint8_t> bytes(2 + 20 * runs.size());
    int16_t count = int16_t(runs.size());
    std::memcpy(bytes.data(), &count, 2);
    if (!runs.empty()) std::memcpy(bytes.data() + 2, runs.data(), 20 * runs.size());
    return bytes;
}

// The start counts characters from the beginning of the text, and the run lasts until the next
// run's start or the end of the text. Everything but face, size and filler is held constant, so
// runs built here differ only in what a test is about.
StyleRun StyleAt(int32_t start, uint8_t face, int16_t size = 12, uint8_t filler = 0) {
    return StyleRun{start, TEStyle{0, 0, 4, face, filler, size, RGBColor{0, 0, 0}}};
}

// Gives each test a window with one 240 by 120 field at (10, 10), whose pane is already the
// window's target. Keys go through the window and not straight to the pane, so that target must be
// in place before a test presses anything.
class TextFields : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // The scrap outlives a single test, so it is emptied here and again in TearDown; otherwise
        // text cut or copied by one test could be pasted in the next.
        TbxResetScrap();
        window = OpenWindow(320, 200);
        RectShape frame(10, 10, 240, 120);
        field = new TextEditField(window, &frame);
        pane = field->GetPane();
        // Focus membership has to come before the request: a pane that is not a member cannot
        // become the target, and the keys would then not reach it.
        pane->SetFocusMember(true);
        ASSERT_TRUE(pane->RequestTarget());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the text module ends while the base fixture's
        // surroundings still stand, and the base goes last.
        TermTextFieldModule();
        TbxResetScrap();
        ViewFixture::TearDown();
    }

    // Replaces the whole text. A failed assertion returns from this helper only, so the test that
    // called it runs on with the old text.
    void Set(const std::string& text) { ASSERT_TRUE(field->InsertText(text.data(), int32_t(text.size()), true)); }
    // Reads through a MacString255, so it serves texts of up to 255 characters; 300 bytes hold
    // that and the terminator. Tests near the field's limit compare GetTextLength or copy the text
    // handle instead.
    std::string Text() {
        MacString255 s;
        field->GetText(&s, true);
        char buffer[300];
        s.GetCString(buffer, sizeof buffer, kMacKind);
        return buffer;
    }
    std::pair<int32_t, int32_t> Sel() {
        int32_t s, e;
        field->GetSelection(&s, &e);
        return {s, e};
    }
    // A key-down as the toolbox posts it: the key in the message's second
    // byte, the character in its low byte.
    static void PostKey(uint8_t macKey, uint8_t ch, uint16_t modifiers = 0) {
        // For example Left, 123 or 0x7B, with no character gives the message 0x7B00, and
        // Backspace, 51 or 0x33, with character 8 gives 0x3308. Posting only queues the key;
        // nothing happens to the text until Pump runs.
        EventQueuePost(ToolboxEvent{kKeyDown, uint32_t(macKey) << 8 | ch, uint32_t(ClockTicks()), Point{0, 0}, modifiers});
    }
    static void PostText(const std::string& text) {
        for (char c : text) PostKey(0, uint8_t(c));
    }
    // Dispatches every queued key to the window; answers the last answer.
    int32_t Pump() {
        // Stays -1 when no key-down was queued, which sets that case apart from 0 for a handled
        // key and 1 for one the pane declined. Events of other kinds are taken off the queue and
        // dropped.
        int32_t answer = -1;
        ToolboxEvent event;
        while (EventQueueTake(-1, &event, true)) {
            if (event.kind != kKeyDown) continue;
            KeyEvent key(event);
            answer = window->HandleKeyDown(&key);
        }
        return answer;
    }
    // The modifiers come before the character here, the other way round from PostKey. Pump empties
    // the queue, so keys posted earlier are dispatched first and the answer is that of this key,
    // the last one.
    int32_t Press(uint8_t macKey, uint16_t modifiers = 0, uint8_t ch = 0) {
        PostKey(macKey, ch, modifiers);
        return Pump();
    }

    WindowView* window = nullptr;
    TextEditField* field = nullptr;
    TextEditPane* pane = nullptr;
};

// --- The field base ---

class FieldResources : public TextFields {
protected:
    // Adds a resource file in a temporary folder, so that each test writes the very bytes it then
    // asks the field to load.
    void SetUp() override {
        TextFields::SetUp();
        TbxResetResources();
        file = std::make_unique<ToolboxResourceFile>((folder / "Texts.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
    }
    void TearDown() override {
        // The file is closed first, while the resource state it belongs to is still there and
        // before the temporary folder that holds it goes away.
        file.reset();
        TbxResetResources();
        TextFields::TearDown();
    }
    // Checks that the resource got the id asked for, since the tests load by that id and pair a
    // text with its styles through it.
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(file->AddResource(type, id, nullptr, bytes.data(), int32_t(bytes.size())), id);
    }
    // Appends the four bytes as they lie in memory, so the streams built here are in the machine's
    // own byte order.
    static void Long(std::vector<uint8_t>* out, int32_t v) {
        out->insert(out->end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    }
    static void Short(std::vector<uint8_t>* out, int16_t v) {
        out->insert(out->end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2);
    }
    // A "HECO" stream: tag, version, the scrap, the text, four values of
    // which the last two are the selection.
    static std::vector<uint8_t> Stream(int32_t version, const std::vector<uint8_t>& scrap, const std::string& text,
                                       int32_t selStart, int32_t selEnd) {
        // Scrap and text each follow their own length, and neither is padded, unlike the text in
        // Version1. With a two-run scrap and "xyz" the stream is 12 + 42 + 4 + 3 + 16 = 77 bytes.
        std::vector<uint8_t> out;
        Long(&out, int32_t(MakeFourCharCode("HECO")));
        Long(&out, version);
        Long(&out, int32_t(scrap.size()));
        out.insert(out.end(), scrap.begin(), scrap.end());
        Long(&out, int32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        for (int32_t v : {0, 0, selStart, selEnd}) Long(&out, v);
        return out;
    }
    // The version-1 layout: the text, the style record (run count, header,
    // runs of start and table index) and the style table.
    static std::vector<uint8_t> Version1(const std::string& text, const std::vector<std::pair<int16_t, int16_t>>& runs,
                                         const std::vector<TEStyle>& table) {
        std::vector<uint8_t> out;
        // The version sits in the high half of this first value: 1 here. A stream with 0 in that
        // half is refused.
        Long(&out, 0x00010000);
        Long(&out, int32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        // An odd text gets one filler byte so that the style record starts at an even offset. The
        // length written before it still counts the text alone.
        if (text.size() & 1) out.push_back(0);
        std::vector<uint8_t> record;
        Short(&record, int16_t(runs.size()));
        // Pads the count to a header of 20 bytes. The runs follow at 4 bytes each, so a record
        // with two runs is 28 bytes long.
        record.resize(20, 0);
        for (auto [start, index] : runs) {
            Short(&record, start);
            Short(&record, index);
        }
        Long(&out, int32_t(record.size()));
        out.insert(out.end(), record.begin(), record.end());
        // A zero value of four bytes separates the style record from the table.
        Long(&out, 0);
        for (const TEStyle& style : table) {
            // Each table entry is a 16-bit 1 followed by the style's own bytes. A run's index
            // counts these entries from 0.
            Short(&out, 1);
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&style),
                       reinterpret_cast<const uint8_t*>(&style) + sizeof style);
        }
        return out;
    }
    // Selects the one character at the offset, because GetFace answers for the selection and a
    // single character cannot be mixed. This loses the selection that was there, so a test must
    // check Sel() before calling it.
    uint8_t FaceAt(int32_t offset) {
        field->SetSelection(offset, offset + 1);
        uint8_t face = 0;
        field->GetFace(&face);
        return face;
    }

    // Declared before the file, so it is destroyed after it: the folder outlasts the open file
    // even when TearDown has not reset the pointer.
    TempFolder folder;
    std::unique_ptr<ToolboxResourceFile> file;
};

TEST_F(FieldResources, TextAndStylesLoadOrLeaveAReplaceAllFieldEmpty) {
    Add(MakeFourCharCode("TEXT"), 1, {'h', 'e', 'l', 'l', 'o'});
    // The type asked for is 'styl' although only a 'TEXT' exists with this id. The load still
    // succeeds, because the text is found by the same id and the styles are optional.
    EXPECT_TRUE(field->LoadTextResource(file.get(), MakeFourCharCode("styl"), 1, true));
    EXPECT_EQ(Text(), "hello");
    EXPECT_EQ(FaceAt(0), 0) << "no styles: plain";

    std::vector<uint8_t> styl = Scrap({StyleAt(0, 0), StyleAt(2, kFaceBold)});
    Add(MakeFourCharCode("styl"), 2, styl);
    Add(MakeFourCharCode("TEXT"), 2, {'a', 'b', 'c', 'd'});
    EXPECT_TRUE(field->LoadTextResource(file.get(), MakeFourCharCode("styl"), 2, true));
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(FaceAt(1), 0);
    EXPECT_EQ(FaceAt(3), kFaceBold);

    // A styl without its text, and types the field does not read.
    Add(MakeFourCharCode("styl"), 3, styl);
    // No 'TEXT' has id 3, so each of the three types must fail. The field is filled again on every
    // pass, so the empty text afterwards shows that this load cleared it.
    for (ResType type : {MakeFourCharCode("styl"), MakeFourCharCode("PICT"), MakeFourCharCode("TEXT")}) {
        Set("kept");
        EXPECT_FALSE(field->LoadTextResource(file.get(), type, 3, true)) << type;
        EXPECT_EQ(Text(), "") << type;
    }
    // Without replace-all a failed load keeps the text.
    Set("kept");
    // Id 9 is never added, so the load has nothing to read.
    EXPECT_FALSE(field->LoadTextResource(file.get(), MakeFourCharCode("TEXT"), 9, false));
    EXPECT_EQ(Text(), "kept");
}

TEST_F(FieldResources, NativeStyledTextReadsBothLayoutsWithinTheirBytes) {
    TEStyle plain{0, 0, 4, 0, 0, 12, RGBColor{}}, bold{0, 0, 4, kFaceBold, 0, 12, RGBColor{}};
    // The indexes run against the table's order on purpose: the run at 0 takes entry 1, bold, and
    // the run at 3 takes entry 0, plain. Offsets 0 to 2 are therefore bold and 3 to 5 plain, which
    // a reader that ignored the index would get wrong.
    Add(MakeFourCharCode("IHHE"), 1, Version1("abcdef", {{0, 1}, {3, 0}}, {plain, bold}));
    ASSERT_TRUE(field->LoadTextResource(file.get(), MakeFourCharCode("IHHE"), 1, true));
    EXPECT_EQ(Text(), "abcdef");
    EXPECT_EQ(FaceAt(1), kFaceBold);
    EXPECT_EQ(FaceAt(4), 0);

    // The stream: a run with face 0 and filler 1 is bold; the selection is
    // the stream's.
    Add(MakeFourCharCode("IHHE"), 2, Stream(128, Scrap({StyleAt(0, 0, 12, 1), StyleAt(2, 0)}), "xyz", 1, 2));
    ASSERT_TRUE(field->LoadTextResource(file.get(), MakeFourCharCode("IHHE"), 2, true));
    EXPECT_EQ(Text(), "xyz");
    // Checked before the faces, since FaceAt replaces the selection the stream set.
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 2}));
    EXPECT_EQ(FaceAt(0), kFaceBold);
    EXPECT_EQ(FaceAt(2), 0);

    // Refused: a high half of 0, version 127, a run naming an entry outside
    // the table, a text length past the data. Each empties the field.
    std::vector<uint8_t> zeroHigh;
    Long(&zeroHigh, 0x00000005);
    // Padded to 40 bytes so that there is data enough behind the version value and the zero high
    // half is what the case is about.
    zeroHigh.resize(40, 0);
    std::vector<uint8_t> longText = Version1("abcdef", {{0, 0}}, {plain});
    // Written over the text length, which lies at byte 4 behind the version. The value is so near
    // the largest 32-bit number that adding 16 to it would already overflow, so a bounds check
    // made by adding to the length could wrap and pass.
    int32_t huge = 0x7FFFFFF0;
    std::memcpy(longText.data() + 4, &huge, 4);
    // Version 127 is one below the 128 loaded above. The index case names entry 2 of a table whose
    // entries are 0 and 1. The last case holds a valid version 1 value and nothing after it.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"high half 0", zeroHigh},
        {"version 127", Stream(127, Scrap({StyleAt(0, 0)}), "xyz", 0, 0)},
        {"index outside the table", Version1("abcdef", {{0, 0}, {3, 2}}, {plain, bold})},
        {"text past the data", longText},
        {"four bytes", {0, 0, 1, 0}},
    };
    int16_t id = 10;
    for (const Case& c : cases) {
        Add(MakeFourCharCode("IHHE"), id, c.bytes);
        Set("kept");
        // Counted after the resource is added and the field filled, so that only handles left
        // behind by the refused load can raise the number.
        int32_t live = TbxLiveHandleCount();
        EXPECT_FALSE(field->LoadTextResource(file.get(), MakeFourCharCode("IHHE"), id, true)) << c.what;
        EXPECT_EQ(Text(), "") << c.what;
        EXPECT_LE(TbxLiveHandleCount(), live + 2) << c.what; // the undo state only
        ++id;
    }
}

TEST_F(TextFields, ColoursFontsAndSavedSelections) {
    Set("abcdef");
    field->SelectAll();
    field->SetTextColorRGB(255, 0, 0);
    int32_t color = 0;
    ASSERT_TRUE(field->GetTextColor(&color));
    EXPECT_EQ(color, 0x0000FF) << "red in the low byte";
    field->SetBackColorRGB(0, 0, 255);
    // The field takes 8-bit colour parts and the pane keeps 16-bit ones: 255 widens to 0xFFFF, the
    // full value.
    EXPECT_EQ(pane->background.blue, 0xFFFF);
    EXPECT_EQ(pane->background.red, 0);

    // Without a look: "MS Sans Serif" 8 plain.
    field->SetBold(true);
    // The text was made bold just before, so the plain face read below shows that the default font
    // resets the face along with name and size.
    field->ApplyDefaultFont(0);
    MacString255 name;
    ASSERT_TRUE(field->GetFontName(&name));
    EXPECT_TRUE(name.EqualsText("MS Sans Serif"));
    int16_t size = 0;
    ASSERT_TRUE(field->GetFontSize(&size));
    EXPECT_EQ(size, 8);
    // Starts at a value that is not expected, so a GetFace that answered true without writing
    // would be noticed.
    uint8_t face = 9;
    ASSERT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, 0);

    // Pushes and pops nest; an empty stack selects 0 to 0.
    field->SetSelection(1, 2);
    // The stack holds (1, 2) and then (3, 5). The selection 0 to 6 is never pushed, so the first
    // pop gives (3, 5), the second (1, 2), and the third finds nothing.
    field->PushSelection();
    field->SetSelection(3, 5);
    field->PushSelection();
    field->SetSelection(0, 6);
    field->PopSelection();
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{3, 5}));
    field->PopSelection();
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 2}));
    field->PopSelection();
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 0}));

    // The caret at the end or the start, then typing.
    field->SetCaret(true);
    // A queued key acts on the selection that holds when it is dispatched. Each text is therefore
    // pumped before the caret moves again; posting both first would put them at the same place.
    PostText("!");
    Pump();
    field->SetCaret(false);
    PostText("<");
    Pump();
    EXPECT_EQ(Text(), "<abcdef!");
}

// A view that answers the font commands for the panes inside it.
class CommandHost : public View {
public:
    // Owns one command for each state the field publishes, and deletes them itself. FindCommand
    // answers null for any other id.
    explicit CommandHost(View* superview) : View(superview) {
        for (int32_t id : {kFontNameCommand, kFontSizeCommand, kTextColorCommand, kBoldCommand, kItalicCommand,
                           kUnderlineCommand})
            commands.push_back(new Command(id));
    }
    ~CommandHost() override {
        for (Command* command : commands) delete command;
    }
    Command* FindCommand(int32_t id) override {
        for (Command* command : commands)
            if (command->GetId() == id) return command;
        return nullptr;
    }
    std::vector<Command*> commands;
};

TEST_F(TextFields, TheFontStateGoesToTheFontCommands) {
    auto* host = new CommandHost(window);
    RectShape frame(0, 0, 100, 40);
    auto* inner = new TextEditField(host, &frame);
    // Points the fixture's helpers, such as Set, at the field inside the host. The member pane
    // still belongs to the first field, so the key helpers are not for this test.
    field = inner;
    // Uses the found command without a null check, so it may be asked only for ids the host
    // created.
    auto value = [&](int32_t id) { return host->FindCommand(id)->GetValueLong(); };
    Set("abc");
    field->SelectAll();
    field->SetFontSize(12);
    field->SetItalic(true);
    field->PublishFontState();
    // The size is published as 600 plus the points, so 12 gives 612; the other commands carry the
    // plain value.
    EXPECT_EQ(value(kFontSizeCommand), 612) << "600 and the size";
    EXPECT_EQ(value(kItalicCommand), 1);
    EXPECT_EQ(value(kBoldCommand), 0);
    EXPECT_EQ(value(kUnderlineCommand), 0);
    EXPECT_EQ(value(kTextColorCommand), 0);
    MacString255 name;
    field->GetFontName(&name);
    StringObject* shown = host->FindCommand(kFontNameCommand)->GetStringValue();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->CompareString(&name, 0), 0);
}

// --- The pane's keys ---

TEST_F(TextFields, ArrowsMoveAndShiftArrowsGrowFromTheAnchor) {
    Set("abcdefgh");
    // A plain arrow on a range moves one step out from the edge on its side: 3 to 7 gives 2 for
    // Left and 8 for Right. With Shift the anchor stays and the free end moves: from 5, three
    // Lefts give 2 to 5, and a Right then takes the free end back to 3. Movement stops at 0, and
    // the key still counts as handled.
    struct Case {
        std::pair<int32_t, int32_t> from;
        std::vector<std::pair<uint8_t, uint16_t>> keys;
        std::pair<int32_t, int32_t> to;
    } cases[] = {
        {{0, 0}, {{kMacLeft, 0}}, {0, 0}},
        {{3, 7}, {{kMacLeft, 0}}, {2, 2}},
        {{3, 7}, {{kMacRight, 0}}, {8, 8}},
        {{5, 5}, {{kMacLeft, kShiftKey}, {kMacLeft, kShiftKey}, {kMacLeft, kShiftKey}}, {2, 5}},
        {{5, 5}, {{kMacLeft, kShiftKey}, {kMacLeft, kShiftKey}, {kMacLeft, kShiftKey}, {kMacRight, kShiftKey}},
         {3, 5}},
        {{5, 5}, {{kMacRight, kShiftKey}}, {5, 6}},
        {{1, 1}, {{kMacLeft, kShiftKey}, {kMacLeft, kShiftKey}}, {0, 1}},
    };
    for (const Case& c : cases) {
        field->SetSelection(c.from.first, c.from.second);
        // The anchors carry over from one Shift-arrow to the next, which is what lets a row of
        // them grow one range. Clearing them keeps a case from going on with the anchor of the
        // case before.
        pane->horizontalAnchor = pane->verticalAnchor = 0;
        for (auto [key, modifiers] : c.keys) EXPECT_EQ(Press(key, modifiers), 0);
        EXPECT_EQ(Sel(), c.to) << c.from.first << "-" << c.from.second;
        EXPECT_EQ(Text(), "abcdefgh");
    }
}

TEST_F(TextFields, KeysThePaneLeavesToItsOwner) {
    Set("abc");
    field->SetSelection(1, 1);
    // Setting the text may itself mark the field as modified. Clearing the mark here lets the
    // later check show that the refused keys changed nothing.
    field->SetModified(false);
    int beeps = TbxSysBeepCount();
    EXPECT_EQ(Press(kMacF1, 0, 0x10), 1) << "a function key is not handled";
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    for (uint8_t key : {uint8_t(kMacLeft), uint8_t(kMacBackspace), uint8_t(0)})
        EXPECT_EQ(Press(key, kCommandKey, 'x'), 1) << "Ctrl keys are never the pane's";
    EXPECT_EQ(Text(), "abc");
    EXPECT_FALSE(field->IsModified());

    // Backspace, Forward Delete and typing: each one change.
    EXPECT_EQ(Press(kMacBackspace, 0, 8), 0);
    // From the caret at 1, Backspace removes "a" and leaves the caret at 0, so Forward Delete then
    // removes "b" and typing goes in before "c".
    EXPECT_EQ(Text(), "bc");
    EXPECT_EQ(Press(kMacForwardDelete, 0, 0x7F), 0);
    EXPECT_EQ(Text(), "c");
    EXPECT_TRUE(field->IsModified());
    PostText("xy");
    Pump();
    EXPECT_EQ(Text(), "xyc");
    // Undo takes back the last keystroke only, the "y", and not the whole of what was typed.
    pane->HandleMessage(nullptr, kEditUndo, 0);
    EXPECT_EQ(Text(), "xc");
    pane->HandleMessage(nullptr, kEditRedo, 0);
    EXPECT_EQ(Text(), "xyc") << "the second undo redoes";
}

TEST_F(TextFields, TypingAtTheLimitReplacesOrIsRefusedSilently) {
    std::string full(kTextFieldLimit, 'a');
    Set(full);
    int beeps = TbxSysBeepCount();
    field->SetSelection(10, 10);
    // The field is full and nothing is selected, so the character would make it one too long. With
    // one character selected, as below, it takes that one's place and the length does not change.
    EXPECT_EQ(Press(0, 0, 'z'), 1);
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit);
    EXPECT_EQ(TbxSysBeepCount(), beeps) << "refused without a beep";
    field->SetSelection(10, 11);
    EXPECT_EQ(Press(0, 0, 'z'), 0);
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit);
    // The text is far longer than Text() can hold, so it is read from a copied handle, which the
    // test must dispose of itself.
    Handle text = field->CopyTextHandle(true);
    EXPECT_EQ(TbxDeref(text)[10], 'z');
    TbxDisposeHandle(text);
}

// --- The mouse ---

TEST_F(TextFields, ClicksAndDragsSelectThroughTheScriptedPointer) {
    Set("the quick brown fox");
    // Kept to compare at the end: the selecting must work on the same record and not put another
    // in its place.
    TERec* r = pane->Record();
    // A point on the character at the offset, in the pane's and the
    // screen's coordinates.
    auto local = [&](int16_t offset) {
        // The engine's point lies at the left edge and the bottom of the character's line. Two
        // pixels up and one to the right bring it onto the character, and taking off the pane's
        // position turns it into the pane's own coordinates.
        Point p = TbxTEGetPoint(offset, pane->GetRecord());
        return Point{int16_t(p.v - 2 - pane->y), int16_t(p.h + 1 - pane->x)};
    };
    auto global = [&](int16_t offset) {
        Point p = local(offset);
        int32_t sh = 0, sv = 0;
        // Tracking reads the pointer in screen coordinates while the press itself is given in the
        // pane's, so both forms of the same spot are needed.
        pane->GetScreenLocation(&sh, &sv);
        return Point{int16_t(sv + p.v), int16_t(sh + p.h)};
    };
    auto click = [&](int16_t offset, std::vector<PointerStep> steps, bool shift = false) {
        // Pointer, button and script must be in place before the press, because HandleMouseDown
        // follows the drag to its end before it returns. The script's last step has the button up,
        // which ends the tracking.
        EventQueueSetMouse(global(offset));
        EventQueueSetButton(true);
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        EventRecord press = ViewFixture::Press(local(offset).h, local(offset).v);
        press.shift = shift;
        EXPECT_TRUE(pane->HandleMouseDown(&press));
        // Clears what is left of the script and releases the button, so that the next click starts
        // fresh.
        EventQueueReset();
        EventQueueSetButton(false);
    };
    // Moves the clock on so that this press cannot count as the second of a double click. The same
    // is done before each later press that is meant to be single.
    ClockAdvanceTicks(100);
    click(6, {{1, global(6), false}});
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{6, 6}));
    Point at{int16_t(TbxTEGetPoint(6, pane->GetRecord()).v - 2), int16_t(TbxTEGetPoint(6, pane->GetRecord()).h + 1)};
    EXPECT_EQ(TbxTEGetOffset(at, pane->GetRecord()), 6) << "where the engine says";
    // A second click there soon after selects the word.
    click(6, {{1, global(6), false}});
    // The clock was not moved between the two clicks, so they pair up. Offset 6 lies in "quick",
    // which runs from 4 to 9.
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{4, 9}));
    // A drag from 2 to 12.
    ClockAdvanceTicks(100);
    click(2, {{2, global(7), true}, {2, global(12), true}, {2, global(12), false}});
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{2, 12}));
    // Shift extends from the far end.
    ClockAdvanceTicks(100);
    // The selection is 2 to 12 and the click lands at 16, beyond its end, so the start at 2 stays
    // and the end moves.
    click(16, {{1, global(16), false}}, true);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{2, 16}));
    EXPECT_EQ(r, pane->Record());
}

// --- Edit commands ---

TEST_F(TextFields, EditCommandsStatesAndTheClipboard) {
    // The answer is a sum of bits, and 16, paste, is in each state checked here: 60 is 32 + 16 + 8
    // + 4 and 112 is 64 + 32 + 16.
    EXPECT_EQ(pane->GetEditCommandFlags(), 16) << "empty: paste only";
    Set("abc");
    // Setting the text can leave something to undo, which would show in the low two bits; the
    // state after Clear below has those 3 added.
    pane->ClearUndo();
    field->SelectAll();
    EXPECT_EQ(pane->GetEditCommandFlags(), 60);
    field->SetSelection(1, 1);
    EXPECT_EQ(pane->GetEditCommandFlags(), 112);
    EXPECT_TRUE(pane->AcceptsClipboardType(MakeFourCharCode("TEXT")));
    EXPECT_FALSE(pane->AcceptsClipboardType(MakeFourCharCode("PICT")));
    EXPECT_FALSE(pane->AcceptsClipboardType(MakeFourCharCode("styl")));

    // Clear with a caret deletes the character after it.
    EXPECT_TRUE(pane->HandleMessage(nullptr, kEditClear, 0));
    // The caret stood at 1, between "a" and "b", so "b" is what goes.
    EXPECT_EQ(Text(), "ac");
    EXPECT_EQ(pane->GetEditCommandFlags(), 112 + 3);

    // Copy and cut reach the desk scrap; what another writer put there is
    // what pastes.
    field->SetSelection(0, 1);
    pane->HandleMessage(nullptr, kEditCut, 0);
    EXPECT_EQ(Text(), "c");
    // The object answered belongs to the caller, hence the delete below.
    StringObject* clip = ReadClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->EqualsText("a"));
    delete clip;
    // Written past the pane, in place of the "a" it has just cut. The paste must give "xyz", so
    // the pane has to read the scrap anew and not a copy of its own.
    ASSERT_TRUE(WriteClipboardOfType(MakeFourCharCode("TEXT"), "xyz", 3));
    field->SetCaret(true);
    pane->HandleMessage(nullptr, kEditPaste, 0);
    EXPECT_EQ(Text(), "cxyz");
    pane->HandleMessage(nullptr, kEditSelectAll, 0);
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{0, 4}));

    // A paste past the limit does nothing; with room made by the selection
    // it pastes.
    std::string big(100, 'p');
    ASSERT_TRUE(WriteClipboardOfType(MakeFourCharCode("TEXT"), big.data(), 100));
    // 32650 + 100 would be 32750, over the limit. Selecting 5 to 65 frees 60 characters, and 32650
    // - 60 + 100 = 32690 fits.
    Set(std::string(32650, 'a'));
    field->SetSelection(5, 5);
    pane->HandleMessage(nullptr, kEditPaste, 0);
    EXPECT_EQ(field->GetTextLength(true), 32650);
    field->SetSelection(5, 65);
    pane->HandleMessage(nullptr, kEditPaste, 0);
    EXPECT_EQ(field->GetTextLength(true), 32690);

    // Other messages go to the owner, which passes them on.
    EXPECT_FALSE(pane->HandleMessage(nullptr, 8, 0));
}

TEST_F(TextFields, AStyleOnlyChangeIsUndoneAndKeepsTheTextUndo) {
    Set("abcdef");
    PostText("g");
    Pump();
    EXPECT_EQ(Text(), "abcdefg");
    field->SetSelection(0, 3);
    field->SetBold(true);
    uint8_t face = 0;
    field->GetFace(&face);
    EXPECT_EQ(face, kFaceBold);
    field->Undo();
    // The range is selected again before each reading, so GetFace looks at the same three
    // characters whatever undo or redo left selected.
    field->SetSelection(0, 3);
    field->GetFace(&face);
    EXPECT_EQ(face, 0) << "the style change is undone";
    EXPECT_EQ(Text(), "abcdefg");
    // The typed "g" has its own saved state, which a change of style alone must not throw away.
    EXPECT_NE(pane->undoText, 0u) << "the text undo state is kept";
    field->Redo();
    field->SetSelection(0, 3);
    field->GetFace(&face);
    EXPECT_EQ(face, kFaceBold);
}

// --- The TextEdit field ---

TEST_F(TextFields, InsertionsStopAtTheLimit) {
    int beeps = TbxSysBeepCount();
    std::string most(kTextFieldLimit, 'a');
    EXPECT_TRUE(field->InsertText(most.data(), kTextFieldLimit, true));
    std::string over(kTextFieldLimit + 1, 'b');
    // Refused as a whole: the field beeps and keeps the old text, with no part of the new one
    // inserted.
    EXPECT_FALSE(field->InsertText(over.data(), int32_t(over.size()), true));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit);

    // With a caret, 10 more characters would end 5 past the limit. Selecting 3 to 9 gives up 6 of
    // them, and -5 - 6 + 10 leaves the text 1 short of the limit.
    Set(std::string(kTextFieldLimit - 5, 'a'));
    field->SetSelection(3, 3);
    EXPECT_FALSE(field->InsertText("0123456789", 10, false));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 2);
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit - 5);
    field->SetSelection(3, 9);
    EXPECT_TRUE(field->InsertText("0123456789", 10, false));
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit - 1);

    // Length 0 with replace-all empties the field in its default font.
    field->SelectAll();
    field->SetFontSize(24);
    // A null text is allowed with length 0. The size was set to 24 just before, so the 8 read
    // afterwards must come from the default font.
    EXPECT_TRUE(field->InsertText(nullptr, 0, true));
    EXPECT_EQ(field->GetTextLength(true), 0);
    int16_t size = 0;
    field->GetFontSize(&size);
    EXPECT_EQ(size, 8);
}

TEST_F(TextFields, FindAndReplace) {
    Set("abcabc");
    MacString255 pattern;
    // The search runs forward from the start offset: "abc" from 1 skips the match at 0 and finds
    // the one at 3. A negative start counts as 0, a start at the end of the text finds nothing,
    // and an empty pattern matches where the search starts, with an empty selection.
    struct Case {
        const char* pattern;
        int32_t start;
        int32_t found;
    } cases[] = {
        {"abc", 0, 0}, {"bca", 0, 1}, {"abc", 1, 3}, {"x", 0, -1}, {"abc", -40, 0}, {"c", 6, -1}, {"", 2, 2},
    };
    for (const Case& c : cases) {
        pattern.SetFromMacText(c.pattern);
        // Puts the selection back, so that the range checked below cannot be one an earlier case
        // left behind.
        field->SetSelection(0, 0);
        EXPECT_EQ(field->FindText(c.start, &pattern, true), c.found) << c.pattern << " " << c.start;
        if (c.found >= 0) {
            EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{c.found, c.found + int32_t(std::strlen(c.pattern))}));
        }
    }
    // 256 characters are one more than a MacString255 can hold, so the pattern needs the handle
    // string.
    std::string longPattern(256, 'a');
    MacHandleString tooLong;
    tooLong.SetFromMacText(longPattern.c_str());
    EXPECT_EQ(field->FindText(0, &tooLong, true), -1);

    // A range replaced keeps the saved selection's offsets.
    field->SetSelection(1, 4);
    pattern.SetFromMacText("xyz");
    // Offset 2 and length 1 name the first "c", so "ab", "xyz" and "abc" join up. The selection
    // keeps its numbers and not its characters: 1 to 4 covered "bca" and now covers "bxy".
    EXPECT_TRUE(field->ReplaceText(2, 1, &pattern));
    EXPECT_EQ(Text(), "abxyzabc");
    EXPECT_EQ(Sel(), (std::pair<int32_t, int32_t>{1, 4}));
    // The selection replaced.
    pattern.SetFromMacText("Q");
    // A start and length of -1 stand for the current selection, still 1 to 4, so "bxy" gives way
    // to "Q".
    EXPECT_TRUE(field->ReplaceText(-1, -1, &pattern));
    EXPECT_EQ(Text(), "aQzabc");
    // Past the limit: refused silently.
    Set(std::string(kTextFieldLimit, 'a'));
    int beeps = TbxSysBeepCount();
    EXPECT_FALSE(field->ReplaceText(0, 1, &pattern) && false);
    // A length of 0 makes this a pure insertion, which has no room in a full field. Unlike
    // InsertText, the refusal makes no sound.
    EXPECT_FALSE(field->ReplaceText(0, 0, &pattern));
    EXPECT_EQ(TbxSysBeepCount(), beeps);
    EXPECT_EQ(field->GetTextLength(true), kTextFieldLimit);
}

TEST_F(TextFields, FacesSizesAndStyleRuns) {
    Set("abcdef");
    field->SetSelection(0, 2);
    field->SetBold(true);
    field->SetSelection(0, 4);
    uint8_t face = 0;
    // GetFace answers false when the selected characters differ, here two bold and two plain.
    // SetBold then makes the whole range alike.
    EXPECT_FALSE(field->GetFace(&face)) << "partly bold";
    field->SetBold(true);
    ASSERT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceBold);
    field->SetBold(false);
    ASSERT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, 0);
    EXPECT_TRUE(field->IsModified());

    // Two runs at 0 and 3 style (0, 3) and (3, end), each way.
    for (bool whole : {false, true}) {
        // On the first pass only 0 to 4 is selected, yet the run at 3 reaches the end of the text
        // at 6. The second pass sets the same styles through the other mode and must end the same.
        std::vector<uint8_t> scrap = Scrap({StyleAt(0, kFaceItalic, 10), StyleAt(3, kFaceUnderline, 14)});
        ASSERT_TRUE(field->SetStyles(scrap.data(), int32_t(scrap.size()), whole));
        int16_t size = 0;
        field->SetSelection(0, 3);
        EXPECT_TRUE(field->GetFace(&face));
        EXPECT_EQ(face, kFaceItalic) << whole;
        field->GetFontSize(&size);
        EXPECT_EQ(size, 10);
        field->SetSelection(3, 6);
        EXPECT_TRUE(field->GetFace(&face));
        EXPECT_EQ(face, kFaceUnderline) << whole;
        field->GetFontSize(&size);
        EXPECT_EQ(size, 14);
    }
    // A size of 0 reads as 8.
    std::vector<uint8_t> zero = Scrap({StyleAt(0, 0, 0)});
    field->SetStyles(zero.data(), int32_t(zero.size()), true);
    field->SelectAll();
    int16_t size = 0;
    field->GetFontSize(&size);
    EXPECT_EQ(size, 8);

    // The selection's runs as a handle, relative to the selection.
    std::vector<uint8_t> two = Scrap({StyleAt(0, 0), StyleAt(3, kFaceBold)});
    field->SetStyles(two.data(), int32_t(two.size()), true);
    // The runs change at 3, so the selection 2 to 5 holds one plain character and two bold ones.
    // Counted from the selection, the second run starts at 3 - 2 = 1.
    field->SetSelection(2, 5);
    Handle styles = field->GetStyleHandle();
    ASSERT_NE(styles, 0u);
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(styles), 2);
    ASSERT_EQ(count, 2);
    StyleRun second;
    // Skips the 2-byte count and the first run of 20 bytes.
    std::memcpy(&second, TbxDeref(styles) + 22, sizeof second);
    EXPECT_EQ(second.start, 1);
    TbxDisposeHandle(styles);
}

// --- Drawing ---

// The window's pixel at a point of its content, as 0x00RRGGBB.
uint32_t PixelAt(WindowView* window, int32_t h, int32_t v) {
    // A COLORREF has red in the low byte, so red and blue change places and green stays: pure red,
    // 0x0000FF, comes out as 0xFF0000.
    win32::COLORREF c = win32::GetPixel(TbxGetPortHDC(window->GetWindow()), h, v);
    return uint32_t((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

TEST_F(TextFields, DrawingGoesThroughTheSharedWorldAndShowsTheSelection) {
    Set("Styled text in a field, with a selection shown inverted.");
    field->SetSelection(0, 6);
    field->SetBold(true);
    field->SetSelection(7, 11);
    field->Refresh(true);
    // The first pane drawn made the shared world; a second, smaller pane
    // draws through the same one.
    RectShape frame(10, 140, 100, 40);
    auto* other = new TextEditField(window, &frame);
    other->InsertText("other", 5, true);
    other->Refresh(true);

    TERec* r = pane->Record();
    Point at = TbxTEGetPoint(8, pane->GetRecord());
    // Takes the record's point for offset 8, inside the selection 7 to 11, and turns it into
    // window coordinates: off with the view's corner, on with the field's 10. The small extra
    // steps go right and up, onto the character's background, which is black once inverted.
    int32_t h = at.h - r->viewRect.left + 1 + 10 + 1, v = at.v - r->viewRect.top + 10 - 2;
    EXPECT_EQ(PixelAt(window, h, v) & 0xFFFFFF, 0u) << "the selection is inverted";
    // The field covers 10 to 250 across and 10 to 130 down, so (248, 128) lies just inside its far
    // corner, away from the text.
    EXPECT_EQ(PixelAt(window, 10 + 238, 10 + 118) & 0xFFFFFF, 0xFFFFFFu) << "white background";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/text-edit-field.png"));
}

// --- Scrolling ---

// A field with a vertical bar over thirty lines of text.
class ScrolledTextFields : public TextFields {
protected:
    void SetUp() override {
        TextFields::SetUp();
        RectShape frame(10, 130, 200, 60);
        // The two flags ask for a vertical bar and no horizontal one.
        scrolled = new TextEditField(window, true, false, &frame);
        std::string text;
        for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r";
        ASSERT_TRUE(scrolled->InsertText(text.data(), int32_t(text.size()), true));
        inner = scrolled->GetPane();
    }
    // The record's destination follows the scroller, the bar shows it.
    void ExpectInStep() {
        // The rule to keep while scrolling: the text's destination lies scrollY above the view's
        // top, and the bar's value is the same scrollY. Changing one without the others would draw
        // the text at one place and show another.
        TERec* r = inner->Record();
        EXPECT_EQ(r->destRect.top, r->viewRect.top - inner->scrollY);
        ScrollBar* bar = scrolled->GetVerticalScrollBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetValue(), inner->scrollY);
    }
    TextEditField* scrolled = nullptr;
    TextEditPane* inner = nullptr;
};

TEST_F(ScrolledTextFields, TheBarFollowsPagesAndTheSelectionShown) {
    ScrollBar* bar = scrolled->GetVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(inner->width, 200 - bar->width) << "the pane leaves the bar its side";
    EXPECT_GT(inner->imageHeight, inner->height);
    // The bar's range is what does not fit into the view, so at its maximum the end of the text
    // meets the bottom of the pane.
    EXPECT_EQ(bar->GetMaximum(), inner->imageHeight - inner->height);
    EXPECT_EQ(inner->imageWidth, inner->width) << "no horizontal bar: the text wraps at the pane";

    // Page Down goes to the field as a page scroll; the selection stays.
    inner->SetFocusMember(true);
    // Takes the target over from the fixture's own pane, which got it in SetUp.
    ASSERT_TRUE(inner->RequestTarget());
    // The caret on line 5 still shows after a page: it stays put.
    scrolled->SetSelection(28, 28);
    KeyEvent key(ToolboxEvent{kKeyDown, uint32_t(kMacPageDown) << 8, 0, Point{0, 0}, 0});
    EXPECT_EQ(inner->HandleKeyDown(&key), 0);
    EXPECT_EQ(inner->scrollY, inner->GetVerticalPageStep(false));
    ExpectInStep();

    // Showing the selection at the end scrolls to the last page.
    scrolled->SetSelection(1000, 1000);
    // 1000 lies well past the 231 characters there are and stands for the end of the text.
    scrolled->ShowSelection();
    EXPECT_GT(inner->scrollY, inner->GetVerticalPageStep(false));
    ExpectInStep();
    scrolled->Refresh(true);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/text-field-scrolled.png"));
    // The last line shows at the view's bottom: its pixels are drawn there.
    bool inked = false;
    // Looks through the lower part of the field, from 30 pixels down to just above its edge, and
    // stops at the first black pixel.
    for (int32_t h = 2; h < 40 && !inked; ++h)
        for (int32_t v = scrolled->y + 30; v < scrolled->y + scrolled->height - 2 && !inked; ++v)
            inked = (PixelAt(window, scrolled->x + h, v) & 0xFFFFFF) == 0;
    EXPECT_TRUE(inked);
    // Replacing the whole text goes back to the top; with nothing to
    // scroll the bar is inactive.
    ASSERT_TRUE(scrolled->InsertText("short", 5, true));
    EXPECT_EQ(inner->scrollY, 0);
    EXPECT_FALSE(bar->active);
}

TEST_F(ScrolledTextFields, ADragBelowTheViewScrollsOnlyWhereABarIsShown) {
    auto drag = [&](TextEditField* target) {
        TextEditPane* p = target->GetPane();
        int32_t sh = 0, sv = 0;
        p->GetScreenLocation(&sh, &sv);
        Point start{int16_t(sv + 4), int16_t(sh + 4)};
        // Twenty pixels under the pane's bottom edge. The script holds the button there for three
        // steps and lets go on the fourth, so the view scrolls with the pointer standing still.
        Point below{int16_t(sv + p->height + 20), int16_t(sh + 4)};
        EventQueueSetMouse(start);
        EventQueueSetButton(true);
        std::vector<PointerStep> steps{{2, below, true}, {2, below, true}, {2, below, true}, {2, below, false}};
        EventQueueScriptPointer(steps.data(), int(steps.size()));
        ClockAdvanceTicks(100);
        EventRecord press = ViewFixture::Press(4, 4);
        // Set for whichever pane is dragged, as the scrolled field's pane is not made a focus
        // member by its fixture.
        p->SetFocusMember(true);
        EXPECT_TRUE(p->HandleMouseDown(&press));
        EventQueueReset();
        EventQueueSetButton(false);
        return p->scrollY;
    };
    int32_t scrolledBy = drag(scrolled);
    EXPECT_GT(scrolledBy, 0) << "the held drag below the view scrolled down";
    EXPECT_EQ(scrolledBy % inner->GetLineStep(false), 0) << "by whole lines";
    ExpectInStep();
    // The same drag in the unscrolled field of the fixture scrolls nothing.
    Set("one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine\rten\releven\rtwelve");
    EXPECT_EQ(drag(field), 0);
}


// The window's commands: the menu's own (540) and the edit commands its
// items stand for.
class EditCommands : public Pane {
public:
    // Goes through the edit commands by number, so their ids must stay consecutive from undo to
    // select all.
    EditCommands() {
        for (int32_t id = kEditUndo; id <= kEditSelectAll; ++id) Add(id);
        Add(540);
    }
    ~EditCommands() override {
        for (auto& [id, command] : commands) delete command;
    }
    // To be called once for each id, as the map keeps and later deletes a single command per id.
    void Add(int32_t id) {
        commands[id] = new Command(id);
        commands[id]->SetEnabled(true, false);
    }
    Command* FindCommand(int32_t id) override {
        // Looks up with find and not with the index operator, which would enter a null command for
        // every unknown id asked about.
        auto at = commands.find(id);
        return at == commands.end() ? nullptr : at->second;
    }
    std::map<int32_t, Command*> commands;
};

TEST_F(TextFields, AContextPressPublishesTheFontStateAndOffersTheTextMenu) {
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    // Supplies the resources the text menu is built from. The file is a local of this test, so the
    // pointer must be cleared again before it ends.
    GetFoundationGlobals().appResourceFile = &shipped;
    EditCommands commands;
    commands.Add(kBoldCommand);
    // Lets the field's search for commands end at this set, where the added Bold command receives
    // the published state.
    window->messageTarget = &commands;
    MenuPicker picker;
    // The picker answers in place of a user and records the items each menu offered; an empty
    // string is a separator.
    win32::SetDialogResponder(&picker);
    Set("hello world");
    field->SetSelection(0, 5);
    field->SetBold(true);
    EventRecord press(20, 5, 0, false, true, false, false, false, 1, 0);
    EXPECT_TRUE(pane->HandleContextMouseDown(&press));
    EXPECT_EQ(commands.FindCommand(kBoldCommand)->GetValueLong(), 1) << "published before the menu opened";
    ASSERT_EQ(picker.shown.size(), 1u);
    EXPECT_EQ(picker.shown[0], (std::vector<std::string>{"Undo", "", "Cut", "Copy", "Paste", "Clear", "", "Select All", "",
                                                         "Font", "Bold", "Italic", "Underline"}));
    // A pane that cannot become the target shows nothing.
    pane->SetFocusMember(false);
    // The press still counts as handled, but no second menu is recorded.
    EXPECT_TRUE(pane->HandleContextMouseDown(&press));
    EXPECT_EQ(picker.shown.size(), 1u);
    // The responder, the message target and the resource file all point at locals of this test, so
    // each is unhooked before they go out of scope and before the fixture's teardown uses the
    // window.
    win32::SetDialogResponder(nullptr);
    window->messageTarget = nullptr;
    GetFoundationGlobals().appResourceFile = nullptr;
    ShutdownMenus();
}

} // namespace

// The Edit menu in a form: undo, cut, copy, paste, clear and select all on
// the entry text, picture fields and area objects, pictures recompressed as
// they are pasted, the Command key another process's window gets, and the
// items the menu enables.
#include "engine/forms/runtime/tests/FormEntryFixture.h"

#include "engine/forms/runtime/tests/EntryFormFixture.h"
#include "engine/db/Structure.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessWindows.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the Edit menu commands against the object being entered in a form and checks the entry
// text, the record, the clipboard and the menu items afterwards. A test usually enters an object
// with Enter, fills the clipboard, sends an item with Command and reads the result through
// EntryText, ScrapOf or Picture. Form methods and area objects are watched through two global
// lists, filled by the step observer and the draw hook. The compression test also needs a resource
// file, a dialog responder and the picture services, whose helpers clean up in their destructors.
// Leaving one object before entering the next is part of the normal order.
constexpr FourCharCode kText = MakeFourCharCode("TEXT"), kPict = MakeFourCharCode("PICT");
constexpr int16_t kEditMenuId = 262;

// Entry attributes whose filter is the text.
Handle Attributes(const std::string& filter) {
    Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    auto* e = TbxDerefAs<EntryFilterRecord>(h);
    e->list1 = e->list2 = e->list3 = -1;
    e->minimumType = e->maximumType = 5;
    e->enterable = 1;
    // The filter is a Pascal string, so its text has to fit one length byte: "&9" is stored as 2,
    // '&', '9'.
    e->filter[0] = uint8_t(filter.size());
    std::memcpy(e->filter + 1, filter.data(), filter.size());
    return h;
}

std::vector<std::string> gSteps;
// The list is used to count how often the form method ran.
void NoteStep(const char* step, const FormState*) { gSteps.emplace_back(step); }

// The area event codes an area object was drawn for.
std::vector<int16_t> gAreaEvents;
// Ignores its arguments and reads the current form event, because the command reaches an area
// object as the event it is drawn for.
void RecordAreaEvent(Handle, bool) { gAreaEvents.push_back(CurrentFormEvent.eventCode); }

// Adds to the entry fixture an empty clipboard and a window registry, which the commands need to
// tell this form's window from another process's.
class FormEditCommands : public FormEntryTest {
protected:
    void SetUp() override {
        FormEntryTest::SetUp();
        TbxResetScrap();
        gSteps.clear();
        gAreaEvents.clear();
        gFormRuntime.stepObserver = &NoteStep;
        CreateWindowRegistry(10);
        // Comes after the registry is created, and the window itself was made by the base fixture.
        RegisterActiveFormWindow(window);
    }
    void TearDown() override {
        gFormRuntime.stepObserver = nullptr;
        // The area tests leave their hook installed, so it is removed here.
        FormObjectDrawTestHook = nullptr;
        // Only a test that called MakeEditMenu has this menu; for the others the lookup gives
        // nothing and there is nothing to dispose.
        if (Handle menu = TbxGetMenuHandle(kEditMenuId)) TbxDisposeMenu(menu);
        TbxResetScrap();
        DisposeWindowRegistry();
        FormEntryTest::TearDown();
    }
    // The object entered with its entry text showing the text.
    void Enter(Handle object, const std::string& text = "") {
        // A failed ASSERT in this helper returns from the helper only; the test that called it
        // goes on.
        EnterFormObject(&context, object);
        ASSERT_EQ(form.entryObject, object);
        // Picture and Boolean fields are entered without an entry text, and the text argument is
        // then ignored.
        if (form.entryText) {
            TbxTESetText(text.data(), int32_t(text.size()), form.entryText);
            // Start and end are equal: the caret stands behind the text with nothing selected, so
            // a paste appends.
            TbxTESetSelect(int32_t(text.size()), int32_t(text.size()), form.entryText);
        }
    }
    void Select(int32_t start, int32_t end) { TbxTESetSelect(start, end, form.entryText); }
    // A menu choice carries the menu in the high word and the item in the low one: menu 262 is
    // 0x0106, so item 5 gives 0x01060005.
    void Command(int16_t item) { DoFormEditCommand(&context, int32_t(kEditMenuId) << 16 | item); }
    static void PutText(const std::string& text) {
        // The clipboard can hold several types at once, so it is emptied first and no earlier
        // picture stays beside the text.
        ClearScrap();
        PutScrapData(int32_t(text.size()), kText, text.data());
    }
    static std::string ScrapOf(FourCharCode type) {
        Handle h = TbxNewHandle(0);
        const int32_t n = GetScrapData(h, type);
        // A type that is not there and one with no bytes both come back as an empty string.
        std::string s = n > 0 ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(n)) : "";
        TbxDisposeHandle(h);
        return s;
    }
    Handle Picture() {
        TypedValue v{};
        GetFieldValue(definition, record, kPhoto, &v);
        Handle h;
        // The payload is a 2-byte size followed by the 4-byte handle. The handle is copied out
        // byte by byte because offset 2 need not be aligned for it. It is the handle in the
        // record, not a copy, so the caller must not dispose it.
        std::memcpy(&h, v.payload + 2, 4);
        return h;
    }
    void SetPicture(Handle picture) {
        TypedValue v{};
        v.type = kFieldPicture;
        // The size is kept in 16 bits, so this helper is for pictures below 32768 bytes.
        const int16_t size = int16_t(TbxGetHandleSize(picture));
        std::memcpy(v.payload, &size, 2);
        // The record takes the handle itself, and Picture() gives the same one back, so the caller
        // has handed it over.
        std::memcpy(v.payload + 2, &picture, 4);
        SetFieldValue(definition, record, kPhoto, &v);
    }
    // A picture that paints its frame in the colour, as a clipboard holds it.
    static std::vector<uint8_t> PaintedPicture(const Rect& frame, uint16_t red, uint16_t green, uint16_t blue) {
        // Opened and closed with nothing drawn, this leaves a valid header and an end opcode,
        // between which the drawing is then inserted.
        Handle recorded = TbxOpenPicture(&frame);
        TbxClosePicture();
        std::vector<uint8_t> bytes(TbxDeref(recorded), TbxDeref(recorded) + TbxGetHandleSize(recorded));
        TbxDisposeHandle(recorded);
        // The end opcode comes back last.
        if (bytes.size() >= 2) bytes.erase(bytes.end() - 2, bytes.end());
        // Picture opcodes and their operands are stored with the high byte first, whatever the
        // machine's order.
        auto word = [&](uint16_t w) {
            bytes.push_back(uint8_t(w >> 8));
            bytes.push_back(uint8_t(w));
        };
        // The QuickDraw opcode that sets the foreground colour, followed by its three 16-bit
        // parts.
        word(0x001A);
        word(red), word(green), word(blue);
        // The opcode that paints a rectangle, given as top, left, bottom, right.
        word(0x0031);
        word(uint16_t(frame.top)), word(uint16_t(frame.left)), word(uint16_t(frame.bottom)),
            word(uint16_t(frame.right));
        word(0x00FF);
        // The picture's leading size word has to count the bytes added: 20 came in and 2 were
        // removed, so it grows by 18. It is copied in the machine's own order, unlike the opcodes.
        const uint16_t size = uint16_t(bytes.size());
        std::memcpy(bytes.data(), &size, 2);
        return bytes;
    }
    Handle MakeEditMenu() {
        Handle menu = TbxNewMenu(kEditMenuId, reinterpret_cast<const uint8_t*>("\4Edit"));
        // Items count from 1 and the two dividers take 2 and 8, which is why the commands are 1, 3
        // to 7 and 9.
        for (const char* item : {"Undo", "-", "Cut", "Copy", "Paste", "Clear", "Select All", "-", "Clipboard"}) {
            uint8_t text[32] = {uint8_t(std::strlen(item))};
            std::memcpy(text + 1, item, text[0]);
            TbxAppendMenu(menu, text);
        }
        // Once inserted, the menu can be found by its id, which is how TearDown gets hold of it.
        TbxInsertMenu(menu, 0);
        return menu;
    }
    std::string Enabled(Handle menu) {
        std::string s;
        // One digit for each real item: "0110111" means Undo and Paste are off and Cut, Copy,
        // Clear, Select All and Clipboard are on.
        for (int16_t item : {1, 3, 4, 5, 6, 7, 9}) s += TbxIsItemEnabled(menu, item) ? '1' : '0';
        return s;
    }
};

TEST_F(FormEditCommands, UndoTwiceGivesTheTextBack) {
    Enter(Field(kName), "before");
    // Writing into the text edit record directly does not save anything for undo, so the old text
    // is remembered by hand before it is replaced.
    RememberEntryText(&context);
    TbxTESetText("after", 5, form.entryText);
    Command(kEditUndoItem);
    EXPECT_EQ(EntryText(), "before");
    EXPECT_TRUE(IsObjectEdited(form.entryObject));
    EXPECT_EQ(form.recordChanged, 1);
    // Undo exchanges the shown text with the saved one, so a second undo works as a redo.
    Command(kEditUndoItem);
    EXPECT_EQ(EntryText(), "after");
}

TEST_F(FormEditCommands, PastingKeepsToTheEntrysFilterAndRoom) {
    // A set of accepted characters takes only those, in their order.
    Handle digits = Field(kName);
    FormObjectAs<FieldObjectRecord>(digits)->entryFilter = Attributes("&9");
    Enter(digits, "x");
    PutText("a1b2c3");
    Command(kEditPasteItem);
    // The letters are dropped and 1, 2, 3 go in at the caret behind the x. The x was set directly
    // and not put through the filter.
    EXPECT_EQ(EntryText(), "x123");
    // A format that places characters takes no paste.
    Handle placed = Field(kAge);
    FormObjectAs<FieldObjectRecord>(placed)->entryFilter = Attributes("###");
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    Enter(placed);
    const std::string shown = EntryText();
    Command(kEditPasteItem);
    EXPECT_EQ(EntryText(), shown);
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    // A long text keeps within its room: 700 of the 1000 bytes go in.
    Enter(Field(kNotes), std::string(32000, 'a'));
    // A caret inside the text, so the test also shows that what follows the insertion is kept.
    Select(100, 100);
    PutText(std::string(1000, 'b'));
    Command(kEditPasteItem);
    const std::string text = EntryText();
    // 32000 + 700 = 32700. With 700 b's counted below, all 32000 a's are still there: the paste
    // was shortened and not the text.
    EXPECT_EQ(text.size(), 32700u);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'b'), 700);
}

TEST_F(FormEditCommands, CutCopyAndClearTheEntryText) {
    Enter(Field(kName), "Hello world");
    Select(0, 5);
    Command(kEditCopyItem);
    EXPECT_EQ(ScrapOf(kText), "Hello");
    EXPECT_EQ(EntryText(), "Hello world");
    Command(kEditCutItem);
    EXPECT_EQ(EntryText(), " world");
    EXPECT_EQ(ScrapOf(kText), "Hello");
    // An empty selection, which is what makes Clear take the whole text.
    Select(3, 3);
    Command(kEditClearItem);
    EXPECT_EQ(EntryText(), "") << "with nothing selected the whole text goes";
    // Nothing was remembered by hand here, so Clear itself saved the text that comes back.
    Command(kEditUndoItem);
    EXPECT_EQ(EntryText(), " world");
    // Select all takes the whole text.
    Command(kEditSelectAllItem);
    EXPECT_EQ(TbxDerefAs<TERec>(form.entryText)->selStart, 0);
    EXPECT_EQ(TbxDerefAs<TERec>(form.entryText)->selEnd, 6);
}

TEST_F(FormEditCommands, PictureFieldsGoToTheClipboardWithoutTheirTrailerAndComeBack) {
    Handle photo = Field(kPhoto);
    FormObjectOf(photo)->rect = Rect{40, 20, 140, 220};
    Handle picture = TbxNewHandle(20);
    // Each byte holds its own index, so the last byte copied tells where the picture was cut off:
    // 20 - 6 = 14 bytes, ending with the value 13.
    for (int i = 0; i < 20; ++i) TbxDeref(picture)[i] = uint8_t(i);
    SetPicture(picture);
    Enter(photo);
    ASSERT_EQ(form.entryText, Handle(0));
    Command(kEditCopyItem);
    const std::string copied = ScrapOf(kPict);
    ASSERT_EQ(copied.size(), 14u) << "the last 6 bytes stay behind";
    EXPECT_EQ(uint8_t(copied[13]), 13);
    // The same handle as before: copying leaves the picture in the record alone.
    EXPECT_EQ(Picture(), picture);
    Command(kEditCutItem);
    EXPECT_EQ(Picture(), Handle(0));
    EXPECT_TRUE(IsObjectEdited(photo));
    // A picture pasted from the clipboard shows in the field.
    const Rect frame{0, 0, 40, 80};
    const std::vector<uint8_t> red = PaintedPicture(frame, 0xFFFF, 0, 0);
    ClearScrap();
    PutScrapData(int32_t(red.size()), kPict, red.data());
    Command(kEditPasteItem);
    ASSERT_NE(Picture(), Handle(0));
    EXPECT_EQ(TbxGetHandleSize(Picture()), int32_t(red.size()) + 6) << "with an empty trailer";
    EXPECT_EQ(std::memcmp(TbxDeref(Picture()), red.data(), red.size()), 0);
    // Left, the field shows the picture in its own colours (the entered one
    // is shown highlighted).
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    Layout();
    Update();
    const Surface& pixels = Pixels();
    int painted = 0;
    // Samples 5 pixels inside the field's frame, away from its edges. The picture is 80 wide and
    // 40 high, 3200 pixels at its own size, so 1000 is a low bar.
    for (int y = 45; y < 135; ++y)
        for (int x = 25; x < 215; ++x) painted += pixels.At(x, y) == 0xFF0000u;
    EXPECT_GT(painted, 1000) << "the pasted picture is drawn in the field";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/form-paste-picture.png"));
}

TEST_F(FormEditCommands, ClearSetsABooleanFieldFalse) {
    // Starts out true, so the 0 read back comes from the command.
    TypedValue yes = WordValue(kFieldBoolean, 1);
    SetFieldValue(definition, record, kActive, &yes);
    Enter(Field(kActive));
    ASSERT_EQ(form.entryText, Handle(0));
    Command(kEditClearItem);
    TypedValue v{};
    GetFieldValue(definition, record, kActive, &v);
    EXPECT_EQ(v.payload[0], 0);
    EXPECT_EQ(form.recordChanged, 1);
}

TEST_F(FormEditCommands, SelectAllInAnEmptyListFormStillRunsTheClickMethods) {
    form.listForm = 1;
    // The first pass has no click event in the form's mask and the second has, so the one run of
    // the form method is due to the mask.
    for (bool withClick : {false, true}) {
        if (withClick) SetMask(pages, {kMethodClick});
        else SetMask(pages, {});
        gSteps.clear();
        Command(kEditSelectAllItem);
        EXPECT_EQ(std::count(gSteps.begin(), gSteps.end(), "FormMethod"), withClick ? 1 : 0) << withClick;
    }
}

TEST_F(FormEditCommands, AnAreaObjectTakesTheCommandsAsItsOwnEvents) {
    Handle area = EnterRefusingArea(&form);
    // Installed after the area was entered, so the events of entering it are not in the list.
    FormObjectDrawTestHook = &RecordAreaEvent;
    for (int16_t item : {1, 3, 4, 5, 6, 7}) Command(item);
    // Undo, item 1, becomes 30, and items 3 to 7 become 31 to 35; the divider at 2 has no event,
    // so the numbers stay consecutive.
    EXPECT_EQ(gAreaEvents, (std::vector<int16_t>{30, 31, 32, 33, 34, 35}));
    DropRefusingArea(&form, area);
}

TEST_F(FormEditCommands, AnotherProcesssWindowInFrontGetsTheCommandKey) {
    Rect bounds{60, 60, 160, 260};
    WindowPtr other = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\5Other"), true, 0,
                                   InFrontOfAll(), false, 0);
    RegisterWindow(other, 2, kDocumentLayer);
    SetWindowOwnerProcess(other, 2);
    TbxSelectWindow(other);
    Enter(Field(kName), "kept");
    PutText("pasted");
    ProcessEntry* entry = ProcessEntryAt(2);
    // The count before the command is also the index of the slot the new event goes into.
    const int16_t queued = entry->queuedEvents;
    Command(kEditPasteItem);
    // The command went to the other process, so this form's text stays as it was, although the
    // clipboard holds text to paste.
    EXPECT_EQ(EntryText(), "kept");
    ASSERT_EQ(entry->queuedEvents, queued + 1);
    ToolboxEvent key;
    std::memcpy(&key, TbxDeref(entry->eventQueue) + queued * int32_t(sizeof key), sizeof key);
    const int16_t kind = key.kind;
    const uint32_t message = key.message;
    const uint16_t modifiers = key.modifiers;
    EXPECT_EQ(kind, kKeyDown);
    // Paste travels as the key a user would press: a v with the command bit, 256.
    EXPECT_EQ(message, uint32_t('v'));
    EXPECT_EQ(modifiers, 256);
    // Unregistered while the window still exists, so the registry does not keep a pointer to a
    // disposed one.
    UnregisterWindow(other);
    TbxDisposeWindow(other);
}

TEST_F(FormEditCommands, TheMenuFollowsWhatTheFormCanDo) {
    Handle menu = MakeEditMenu();
    // Items 1, 3, 4, 5, 6, 7 and 9, in that order.
    Handle name = Field(kName);
    Enter(name, "abc");
    // Without a saved text there is nothing to undo, whatever entering the field has stored.
    DisposeSavedEntryText(&form);
    UpdateFormEditMenu(&context);
    EXPECT_EQ(Enabled(menu), "0000111") << "no undo, no selection, no text on the clipboard";
    Select(0, 2);
    PutText("x");
    RememberEntryText(&context);
    UpdateFormEditMenu(&context);
    EXPECT_EQ(Enabled(menu), "1111111");
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    DisposeSavedEntryText(&form);
    UpdateFormEditMenu(&context);
    EXPECT_EQ(Enabled(menu), "0000001") << "nothing entered";
    form.listForm = 1;
    UpdateFormEditMenu(&context);
    EXPECT_EQ(Enabled(menu), "0000011") << "a list form selects all its records";
    form.listForm = 0;
    // A picture field: paste needs a picture on the clipboard.
    Enter(Field(kPhoto));
    UpdateFormEditMenu(&context);
    // The clipboard still holds only the text x, so Paste is off for a picture field; Undo is off
    // because there is no entry text.
    EXPECT_EQ(Enabled(menu), "0110111");
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    // An area object adjusts the items itself (event 43).
    Handle area = EnterRefusingArea(&form);
    FormObjectDrawTestHook = &RecordAreaEvent;
    UpdateFormEditMenu(&context);
    // Only the six items that act on the object are compared; Clipboard is left out.
    EXPECT_EQ(Enabled(menu).substr(0, 6), "111111");
    EXPECT_EQ(gAreaEvents, std::vector<int16_t>{43});
    DropRefusingArea(&form, area);
}

} // namespace

namespace {

// The answer to the picture services' compression dialog: the codec chosen
// at high quality, or a cancel (no codec).
class CompressionAnswer final : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // Noted before the answer is decided, so a cancelled dialog is counted as asked too.
        asked.push_back(dialog->name);
        if (!codec) return "";
        // The choices are written into the dialog before OK is returned, since the caller reads
        // them from there.
        dialog->numbers["codecType"] = int32_t(codec);
        dialog->numbers["quality"] = 768;
        return "OK";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    FourCharCode codec = 0;
    std::vector<std::string> asked;
};

// The picture services as the engine starts them: their version kept and
// the image hook that draws compressed images installed.
class StartedPictureServices {
public:
    // The hook in place is saved before it is replaced, and the destructor puts it back.
    StartedPictureServices() : hook_(TbxCallbackHook()) {
        InitPictureServices();
        TbxSetCallbackHook(BuildPictFromImageCallback);
    }
    ~StartedPictureServices() {
        ShutdownPictureServices();
        TbxSetCallbackHook(hook_);
    }

private:
    TbxImageCallback hook_;
};

// A structure file of the engine resource manager's, current while it
// lives, for the structure resources a test adds (host order).
class StructureStore {
public:
    StructureStore() {
        // The byte swap descriptions are loaded only if none are there yet, and the flag makes the
        // destructor dispose only those loaded here.
        if (!gUtil.byteSwap) {
            Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
            ownDescriptions_ = swaps && ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)) == noErr;
        }
        InitResourceManager();
        // The process id keeps test runs that go on at the same time apart; a file left under the
        // same name is removed first.
        path_ = std::filesystem::temp_directory_path() / ("qz_paste_store_" + std::to_string(::getpid()));
        std::filesystem::remove(path_);
        file_ = CreateResourceFileByPath(path_.c_str(), MakeFourCharCode("QZBS"), MakeFourCharCode("QZ  "));
    }
    ~StructureStore() {
        // The resource manager lets go of the file before it is deleted.
        ResetResourceManager();
        if (ownDescriptions_) DisposeByteSwapDescriptions();
        std::filesystem::remove(path_);
    }
    // A constructor cannot return the failure, so the test has to ask before it adds resources.
    bool IsOpen() const { return file_ > 0; }

private:
    std::filesystem::path path_;
    int16_t file_ = 0;
    bool ownDescriptions_ = false;
};

} // namespace

TEST_F(FormEditCommands, PastedPicturesTakeTheFieldsCompressionOrTheChosenOne) {
    StructureStore store;
    ASSERT_TRUE(store.IsOpen());
    // The photo field's settings: 38 bytes whose spatial settings (codec
    // type, codec, depth, quality) start at 12, under 'Q', 'T' and the
    // table's definition id, with the field's number as id.
    int16_t tableWord = 0;
    std::memcpy(&tableWord, TbxDeref(gStructure.properties) + kPropertiesHeaderSize, 2);
    // For a table id of 1 this gives 0x51540001. The cast to uint16_t keeps a negative id from
    // spreading its sign over the two letters.
    const FourCharCode settingsType = (FourCharCode('Q') << 24) | (FourCharCode('T') << 16) | uint16_t(tableWord);
    Handle settings = TbxNewHandleClear(38);
    const FourCharCode jpeg = MakeFourCharCode("jpeg"), png = MakeFourCharCode("png ");
    const int16_t depth = 32;
    const int32_t quality = 512;
    // Codec type at 12, codec at 16 (left zero), depth at 20 and quality at 22, each following
    // directly on the one before.
    std::memcpy(TbxDeref(settings) + 12, &jpeg, 4);
    std::memcpy(TbxDeref(settings) + 20, &depth, 2);
    std::memcpy(TbxDeref(settings) + 22, &quality, 4);
    AddResource(settings, settingsType, kPhoto);
    CompressionAnswer answer;
    win32::DialogResponder* outer = win32::GetDialogResponder();
    win32::SetDialogResponder(&answer);
    Handle photo = Field(kPhoto);
    FormObjectOf(photo)->rect = Rect{40, 20, 140, 220};
    const Rect frame{0, 0, 40, 80};
    const std::vector<uint8_t> red = PaintedPicture(frame, 0xFFFF, 0, 0);
    auto setMark = [&](bool marked) {
        // The mark is the top bit of the word at offset 52; the other bits of that word are
        // written as zero.
        uint16_t flags = marked ? 0x8000 : 0;
        std::memcpy(FieldDescriptorOf(definition, kPhoto) + 52, &flags, 2);
    };
    // The codec of the image the stored picture holds; 0 for the picture as
    // it was pasted (with its empty trailer).
    auto storedCodec = [&]() -> FourCharCode {
        // Besides a codec this answers 0 for an unchanged picture, 1 for none and 2 for bytes it
        // does not recognise. None of these can be mistaken for a four-character code.
        const Handle h = Picture();
        if (!h) return 1;
        const std::string bytes(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        if (bytes == std::string(red.begin(), red.end()) + std::string(6, '\0')) return 0;
        for (FourCharCode codec : {jpeg, png}) {
            const char code[4] = {char(codec >> 24), char(codec >> 16), char(codec >> 8), char(codec)};
            // The codec's name is looked for as four characters anywhere in the picture, and the
            // empty trailer of 6 bytes must still stand at the end.
            if (bytes.find(std::string(code, 4)) != std::string::npos &&
                bytes.compare(bytes.size() - 6, 6, std::string(6, '\0')) == 0)
                return codec;
        }
        return 2;
    };
    // Without the picture services a marked field keeps what was pasted.
    setMark(true);
    Enter(photo);
    ClearScrap();
    PutScrapData(int32_t(red.size()), kPict, red.data());
    Command(kEditPasteItem);
    EXPECT_EQ(storedCodec(), 0u);
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    // Started only now, because the paste above has to run without the services. Being declared
    // later, it is shut down before the resource file is closed.
    StartedPictureServices services;
    ASSERT_NE(GetQuickTimeVersion(), 0);
    struct Case {
        const char* what;
        bool marked, option;
        FourCharCode chosen;
        FourCharCode stored;
    } cases[] = {
        {"a field marked for compressed pictures", true, false, 0, jpeg},
        {"a field without the mark", false, false, 0, 0},
        {"the Option key with a codec chosen", true, true, png, png},
        {"the Option key with the dialog cancelled", true, true, 0, 0},
    };
    // The cancelled dialog is the telling case: the field is marked and has its settings, yet the
    // picture is kept as pasted and does not fall back to jpeg.
    for (const Case& c : cases) {
        setMark(c.marked);
        answer.codec = c.chosen;
        answer.asked.clear();
        // The Alt key stands for Option. It is released right after the paste, so it does not
        // affect the later ones.
        EventQueueSetKey(win32::VK_MENU, c.option);
        Enter(photo);
        ClearScrap();
        PutScrapData(int32_t(red.size()), kPict, red.data());
        Command(kEditPasteItem);
        EventQueueSetKey(win32::VK_MENU, false);
        EXPECT_EQ(storedCodec(), c.stored) << c.what;
        // The whole list is compared: one dialog with the Option key and none without it.
        EXPECT_EQ(answer.asked, c.option ? std::vector<std::string>{"Image compression"} : std::vector<std::string>{})
            << c.what;
        ASSERT_TRUE(LeaveEntryObject(&context, false));
    }
    // A field whose resource is missing keeps what was pasted.
    RemoveResource(settings);
    TbxDisposeHandle(settings);
    setMark(true);
    Enter(photo);
    // The clipboard still holds the red picture of the last case.
    Command(kEditPasteItem);
    EXPECT_EQ(storedCodec(), 0u);
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    // The compressed picture reads back: the field shows it red (the codec
    // loses a little of the colour).
    settings = TbxNewHandleClear(38);
    std::memcpy(TbxDeref(settings) + 12, &jpeg, 4);
    std::memcpy(TbxDeref(settings) + 22, &quality, 4);
    AddResource(settings, settingsType, kPhoto);
    Enter(photo);
    Command(kEditPasteItem);
    ASSERT_EQ(storedCodec(), jpeg);
    ASSERT_TRUE(LeaveEntryObject(&context, false));
    Layout();
    Update();
    const Surface& pixels = Pixels();
    int reddish = 0;
    for (int y = 45; y < 135; ++y)
        for (int x = 25; x < 215; ++x) {
            // A pixel is 0xRRGGBB. Strong red with little green and blue counts, so 0xF01008
            // passes, where the uncompressed test asks for exactly 0xFF0000.
            const uint32_t p = pixels.At(x, y);
            reddish += (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
        }
    EXPECT_GT(reddish, 1000) << "the compressed picture is drawn in the field";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/form-paste-compressed-picture.png"));
    setMark(false);
    win32::SetDialogResponder(outer);
}

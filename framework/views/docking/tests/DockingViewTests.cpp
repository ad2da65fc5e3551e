// Docking views driven by area events as the engine drives them: the
// refresh scheduled two ticks ahead, keys through the focus group and the
// key bindings, pages, drops, commands and bars bound to the view's
// commands; and the layout saved into the engine's resource file and loaded
// back from it.
#include "framework/views/docking/DockingView.h"
#include "framework/views/docking/ToolbarEditorDialog.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/text/ListPanes.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ObjectArray.h"

#include "../../../foundation/tests/EngineDouble.h"
#include "framework/foundation/DockLayout.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/graphics/ClipboardTypeList.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/DropTarget.h"
#include "framework/views/FormDialog.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandControls.h"
#include "framework/views/controls/FocusGroups.h"
#include "framework/views/toolbars/Toolbars.h"
#include "framework/views/toolbars/tests/ToolbarFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The first byte of data picks the kind of input: the fuzz test puts 0 before a layout, 1 before a
// toolbar profile and 2 before a whole container. DockFuzzSeed gives a container without that
// byte, so a caller has to put it in front.
int DockFuzzInput(const uint8_t* data, size_t size);
std::vector<uint8_t> DockFuzzSeed();
void DockFuzzDone();

namespace {

using namespace toolbar_resources;

constexpr ResType kBar = MakeFourCharCode("XBAR");
constexpr ResType kMenuBar = MakeFourCharCode("XMBA");

// A docking view that records the commands it is left to answer and can
// take drops of one kind.
class RecordingDockingView : public DockingView {
public:
    using DockingView::DockingView;
    // Answering true makes a performed command count as handled, which is what lets the key tests
    // read kAreaResultHandled from the event. The codes stay in others in the order they came.
    bool HandleOtherMessage(Pane*, int32_t code, intptr_t) override {
        others.push_back(code);
        return true;
    }
    DropTarget* GetDropTarget() override { return dropTarget.get(); }
    std::vector<int32_t> others;
    // Empty until a test fills it, so a new view answers GetDropTarget with null and has no target
    // for drags. The view owns the target and takes it along when deleted.
    std::unique_ptr<DropTarget> dropTarget;
};

// The values are copied in the machine's own byte order. As an 'XDOK', {300, 0, 2, 200, 201} gives
// 10 bytes: the button menu bar's id, a zero, the count 2 and the two bar ids.
std::vector<uint8_t> Shorts(const std::vector<int16_t>& values) {
    std::vector<uint8_t> data(values.size() * 2);
    std::memcpy(data.data(), values.data(), data.size());
    return data;
}

// Builds a list of one binding in 8 bytes: the count 1 at 0, the command at 2 to 5, the key code
// at 6 and the modifier flags at 7. The key has one byte, so codes above 255 would be cut.
std::vector<uint8_t> KeyResource(int32_t command, uint8_t key, uint8_t flags) {
    std::vector<uint8_t> data(2 + 6);
    Put16(data, 0, 1);
    Put32(data, 2, command);
    data[6] = key;
    data[7] = flags;
    return data;
}

// A count of two bytes is followed by records of 36 bytes, each with its id first and then a 1 and
// the letter 'C'; the rest stays zero. Two ids make 2 + 72 = 74 bytes, the second record starting
// at 38.
std::vector<uint8_t> CommandResource(const std::vector<int32_t>& ids) {
    std::vector<uint8_t> data(2 + 36 * ids.size(), 0);
    Put16(data, 0, int16_t(ids.size()));
    for (size_t n = 0; n < ids.size(); ++n) {
        Put32(data, 2 + 36 * n, ids[n]);
        data[2 + 36 * n + 4] = 1;
        data[2 + 36 * n + 5] = 'C';
    }
    return data;
}

// Runs docking views against an engine double and a resource file in the test's folder that plays
// the engine's own. Area events go in through Send, and the double counts which callbacks the view
// makes in return.
class DockingViews : public ToolbarFixture {
protected:
    void SetUp() override {
        ToolbarFixture::SetUp();
        // Set before the bridge is initialised. To change the version later, the drop test
        // disposes of the bridge and makes a new one.
        engine.version = 1700;
        bridge = InitHostBridge(EngineDouble::Entry);
        engineFile = new ToolboxResourceFile((folder / "Engine.RSR").c_str(), true);
        // The block is answered when the flag is 1, with the open file's reference, or 0 while
        // engineAvailable is false. Other flag values leave the block as it came. The lambda reads
        // the fixture's members at the time of the call.
        engine.On(kSelEngineResourceFile, [this](EngineCallbackBlock& b) {
            if (b.flagA == 1) b.long1.Set(engineAvailable ? engineFile->GetFileRef() : 0);
        });
        // The window's port becomes the current one; the update test relies on this, since a bound
        // area is drawn over whatever context is current.
        TbxSetPort(window->GetWindow());
    }
    // The engine double is a member of this fixture, so the global callback and the registered
    // resource entries are cleared before it dies; otherwise the next test could call into a dead
    // object. The base goes last because the window and the folder come from it.
    void TearDown() override {
        delete engineFile;
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        HostBridge::RegisterResourceEntries(nullptr);
        ToolbarFixture::TearDown();
    }
    // A standalone view over the area (left, top) - (right, bottom) of the
    // window, bound to object 3 on page 2.
    RecordingDockingView* MakeView(int16_t left = 10, int16_t top = 20, int16_t right = 310, int16_t bottom = 220,
                                   FormDialog* owner = nullptr) {
        // The opening event carries the object number in its second value; the view later shows it
        // as boundObject. Both the event and the record are locals, so they serve the constructor
        // and no longer.
        AreaEventRecord opening{};
        opening.eventCode = 16;
        opening.secondValue = 3;
        AreaCreationRecord record;
        record.event = &opening;
        record.left = left, record.top = top, record.right = right, record.bottom = bottom;
        record.page = 2;
        // A counted string: the length 4 first, then the four letters without a terminating zero.
        record.variableName[0] = 4;
        std::memcpy(record.variableName + 1, "vDoc", 4);
        // The view writes its own address here while it is being constructed, which the check
        // after the constructor confirms.
        void* stored = nullptr;
        record.viewPlace = &stored;
        // Without an owner the view is standalone and the test must delete it. With one, the
        // dialog deletes it unless the test did so first.
        auto* view = new RecordingDockingView(owner, nullptr, &record);
        EXPECT_EQ(stored, view);
        return view;
    }
    // Builds one area event, has the view handle it and returns the result, which comes back in
    // the same field that carried the first argument. The return is cut to 32 bits, so it is good
    // for result codes and not for pointers.
    static int32_t Send(DockingView* view, int16_t code, intptr_t first = 0, int32_t second = 0, int16_t h = 0,
                        int16_t v = 0, int16_t reply = 0) {
        AreaEventRecord record{};
        record.eventCode = code;
        record.firstValue = first;
        record.secondValue = second;
        record.mouseH = h;
        record.mouseV = v;
        record.reply = reply;
        view->HandleAreaEvent(&record);
        // Kept aside because the return value is taken by the event's result. The next Send
        // overwrites it, so it has to be checked before then.
        lastReply = record.reply;
        return int32_t(record.firstValue);
    }
    // The 'XDOK' of a container's bytes.
    static DockLayoutDescription LayoutOf(Handle container, int16_t id) {
        // Passing false reads the container already in the handle; DockLayouts passes true to fill
        // a new, empty one.
        ResourceContainer reader(container, false);
        DockLayoutDescription layout;
        EXPECT_TRUE(ReadDockLayout(&reader, id, &layout));
        return layout;
    }

    EngineDouble engine;
    HostBridge* bridge = nullptr;
    ToolboxResourceFile* engineFile = nullptr;
    bool engineAvailable = true;
    // Static because Send is static, and inline so that it can be defined inside the class.
    static inline int16_t lastReply = 0;
};

TEST_F(DockingViews, AttachingPlacesTheViewAndBindsItsObject) {
    RecordingDockingView* view = MakeView();
    EXPECT_EQ(view->GetClassCode(), int32_t(MakeFourCharCode("PLUG")));
    EXPECT_EQ(view->GetWindowView(), window);
    // The area's corner in the window goes into x and y, while locationH stays 0. The size is the
    // difference of the edges: 310 - 10 = 300 and 220 - 20 = 200.
    EXPECT_EQ(view->x, 10);
    EXPECT_EQ(view->y, 20);
    EXPECT_EQ(view->locationH, 0);
    EXPECT_EQ(view->width, 300);
    EXPECT_EQ(view->height, 200) << "a bound area is not made taller";
    EXPECT_EQ(view->boundObject, 3);
    EXPECT_EQ(view->pageNumber, 2);
    EXPECT_TRUE(view->standalone);
    // Points are given in window coordinates and the left and top edges belong to the view: 10 is
    // inside, 9 is not.
    EXPECT_TRUE(view->ContainsPoint(10, 20));
    EXPECT_FALSE(view->ContainsPoint(9, 20));
    // The hosted-area entry of form dialogs reaches it.
    AreaEventRecord focus{};
    focus.eventCode = 20;
    EXPECT_EQ(HandleHostedAreaEvent(view, &focus), 0) << "no focus member";
    delete view;
}

TEST_F(DockingViews, AViewLeavesItsOwnerDialogWhicheverGoesFirst) {
    // The dialog deletes the views it still hosts; a view deleted first
    // leaves the dialog's list, so each is deleted once (the sanitizer checks).
    for (bool viewFirst : {true, false}) {
        auto* dialog = new FormDialog(nullptr, "Dialog");
        RecordingDockingView* view = MakeView(10, 20, 310, 220, dialog);
        // The owner alone makes the difference here: the same record without a dialog gives a
        // standalone view.
        EXPECT_FALSE(view->standalone);
        if (viewFirst) delete view;
        delete dialog;
    }
}

TEST_F(DockingViews, ARegistrationWithAKnownIdTakesTheEarlierOnesPlace) {
    RecordingDockingView* view = MakeView();
    EXPECT_TRUE(view->registrations.empty()) << "the framework makes none";
    // The third entry repeats id 7, so it replaces the first in slot 0 instead of being added at
    // the end: two registrations remain, 7 with "third" and then 9 with "second".
    const std::pair<int32_t, const char*> joining[] = {{7, "first"}, {9, "second"}, {7, "third"}};
    for (auto [id, text] : joining) {
        // The name dies at the end of each round, yet its text is compared after the loop, so a
        // registration has to hold its own copy.
        UnicodeString255 name(text);
        view->AddRegistration(id, &name);
    }
    ASSERT_EQ(view->registrations.size(), 2u);
    EXPECT_EQ(view->registrations[0]->id, 7);
    EXPECT_TRUE(view->registrations[0]->name.EqualsText("third"));
    EXPECT_TRUE(view->FindRegistration(9)->name.EqualsText("second"));
    EXPECT_EQ(view->FindRegistration(8), nullptr);
    delete view; // takes its registrations along (the sanitizer checks)
}

TEST_F(DockingViews, TheCustomisationDialogsCheckListShowsTheTitlesAndTogglesTheBits) {
    // The list works directly on these two arrays, as its column pointers show below. They are
    // declared before the dialog so that they outlive it.
    BitArray visibility(2);
    ObjectArray titles(2);
    for (int32_t n = 1; n <= 2; ++n) {
        UnicodeString255 title(n == 1 ? "Standard" : "Drawing");
        titles.SetFromString(&title, n);
    }
    // Rows and bits count from 1. Row 1 starts checked and row 2 clear, so a click on row 2 has to
    // set bit 2 and leave bit 1 as it is.
    visibility.SetBit(1, true);
    ToolbarEditorDialog dialog(window, &visibility, &titles);
    UnicodeString255 other("vOther"), name("vCheckList");
    AreaEventRecord opening{};
    opening.eventCode = 16;
    AreaCreationRecord record;
    record.event = &opening;
    // The dialog makes a view for the check list's variable and answers null for other names such
    // as this one.
    EXPECT_EQ(dialog.CreateAreaPane(&other, &record), nullptr);
    Pane* area = dialog.CreateAreaPane(&name, &record);
    ASSERT_NE(area, nullptr);
    auto* view = static_cast<DockingView*>(area);
    EXPECT_EQ(view->ownerDialog, &dialog);
    // The list is reached in two steps, from the view's content to the scroller and from there to
    // the scrolled pane. The casts are unchecked, so a change in this nesting has to be followed
    // here.
    auto* scroller = static_cast<ScrollingView*>(view->GetContentPane());
    ASSERT_NE(scroller, nullptr);
    auto* list = static_cast<CheckListPane*>(scroller->GetScrolledPane());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetColumnArray(1), &visibility);
    EXPECT_EQ(list->GetColumnArray(2), &titles);
    // A click on the second row's box sets the bit the run applies.
    EXPECT_TRUE(list->ColumnClicked(&visibility, 2, nullptr, 0));
    EXPECT_TRUE(visibility.GetBit(1));
    EXPECT_TRUE(visibility.GetBit(2));
    // The dialog owns the area's view and deletes it with itself.
}

TEST_F(DockingViews, AnUpdateDrawsABoundAreaThroughAPortOverTheCurrentContext) {
    RecordingDockingView* view = MakeView();
    // The window view's own port is taken (the fixture holds it): the
    // update draws anyway, over the current port's context, inside the area.
    ASSERT_GT(window->portUseCount, 0);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // A marker colour: a pixel that still holds it after an update was not drawn. The comparisons
    // mask the top byte, which is not part of the colour.
    std::fill(pixels->pixels.begin(), pixels->pixels.end(), 0x123456u);
    // A Rect lists top, left, bottom, right, so this is the same area that MakeView gives as (10,
    // 20) to (310, 220).
    Rect area{20, 10, 220, 310};
    Send(view, 6, reinterpret_cast<intptr_t>(&area), 1);
    EXPECT_EQ(lastReply, kAreaResultNotHandled) << "an update with a value is not ours";
    EXPECT_EQ(pixels->At(50, 50) & 0xFFFFFF, 0x123456u);
    Send(view, 6, reinterpret_cast<intptr_t>(&area));
    EXPECT_NE(pixels->At(50, 50) & 0xFFFFFF, 0x123456u);
    EXPECT_NE(pixels->At(10, 20) & 0xFFFFFF, 0x123456u);
    // The right and bottom edges are exclusive: columns 10 to 309 and rows 20 to 219 belong to the
    // area, so 9, 310 and row 220 must keep the marker.
    EXPECT_EQ(pixels->At(9, 20) & 0xFFFFFF, 0x123456u) << "left of the area";
    EXPECT_EQ(pixels->At(310, 100) & 0xFFFFFF, 0x123456u) << "right of the area";
    EXPECT_EQ(pixels->At(100, 220) & 0xFFFFFF, 0x123456u) << "below the area";
    // Drawing has to leave everything balanced: no drawing left open, nothing still invalid, and
    // the port's use count back at the fixture's own 1.
    EXPECT_EQ(view->drawingBegun, 0);
    EXPECT_TRUE(view->invalidRegion->IsEmptyBox());
    EXPECT_EQ(window->portUseCount, 1);
    delete view;
}

TEST_F(DockingViews, TheRefreshAPressSchedulesRunsOnceTwoTicksHavePassed) {
    RecordingDockingView* view = MakeView();
    auto* pane = new CountingPane(view);
    RectShape frame(0, 0, 50, 50);
    pane->SetSize(50, 50, false);
    // The window point (15, 25) less the origin (10, 20) reaches the pane as (5, 5).
    EXPECT_EQ(Send(view, 1, 0, 0, 10 + 5, 20 + 5), kAreaResultHandled);
    ASSERT_EQ(pane->presses.size(), 1u);
    EXPECT_EQ(pane->presses[0], std::make_pair(5, 5)) << "window points less the view's origin";
    // Zero means that nothing is scheduled. Pressed at tick T, the refresh is due at T + 2: the
    // idles at T and T + 1 leave the time standing and the one at T + 2 clears it.
    EXPECT_NE(view->refreshTime, 0u);
    Send(view, 0);
    EXPECT_NE(view->refreshTime, 0u) << "the first idle comes before its time";
    ClockAdvanceTicks(1);
    Send(view, 0);
    EXPECT_NE(view->refreshTime, 0u);
    ClockAdvanceTicks(1);
    Send(view, 0);
    EXPECT_EQ(view->refreshTime, 0u) << "done two ticks after the press";
    delete view;
}

TEST_F(DockingViews, KeysGoThroughTheFocusGroupThenToEnabledBoundCommands) {
    RecordingDockingView* view = MakeView();
    // The key the engine hands over: 'a' on the Macintosh key 0.
    int32_t message = 'a';
    ToolboxEvent event{};
    event.kind = 3;
    event.message = uint32_t(message);
    // The probe turns the event into the key code the view will see, so that the binding below is
    // made for exactly that code. It must be under 256 to fit the resource's single byte.
    KeyEvent probe;
    ASSERT_TRUE(probe.SetFromToolboxEvent(event));
    ASSERT_LT(probe.keyCode, 256);
    // Its commands and keys from its resources: command 9 on that key (the edit commands 1 to 7 go to the target).
    Add(kCommandResourceType, 900, CommandResource({9, 10}));
    Add(kKeyBindingResourceType, 900, KeyResource(9, uint8_t(probe.keyCode), 0));
    view->LoadCommands(file, 900);
    view->LoadKeyBindings(file, 900);
    ASSERT_NE(view->FindCommand(9), nullptr);
    ASSERT_NE(view->FindKeyBinding(9), nullptr);

    // A focus member of the view takes the key first.
    auto* pane = new CountingPane(view);
    pane->SetFocusMember(true);
    // The order matters: the view becomes the target first, then its focus group moves on to the
    // pane, its one focus member.
    view->BecomeTarget();
    view->focusGroup->SwitchToNext();
    ASSERT_EQ(view->focusGroup->target, pane);
    // An answer of 0 means that the pane used the key, so the search ends there and the binding is
    // not tried. With 1 the key goes on to command 9.
    pane->keyAnswer = 0;
    EXPECT_EQ(Send(view, 3, message), kAreaResultHandled);
    EXPECT_EQ(pane->keys, 1);
    EXPECT_TRUE(view->others.empty());

    // Not used there: the binding performs its command.
    pane->keyAnswer = 1;
    EXPECT_EQ(Send(view, 3, message), kAreaResultHandled);
    EXPECT_EQ(view->others, std::vector<int32_t>{9});
    // Disabled, the command is not performed and the key is not handled.
    view->FindCommand(9)->SetEnabled(false, false);
    EXPECT_EQ(Send(view, 3, message), kAreaResultNotHandled);
    // Still the single 9 from the key before: the disabled command added nothing.
    EXPECT_EQ(view->others.size(), 1u);
    // A key the engine does not hand over (its result arrives 0) is not
    // handled either.
    view->FindCommand(9)->SetEnabled(true, false);
    // The character comes in the second value here and the first is 0. The command is enabled
    // again, so a key that got through would be performed.
    EXPECT_EQ(Send(view, 5, 0, 'a'), kAreaResultNotHandled);
    EXPECT_TRUE(view->keyHandled);
    // The flag stays set after the key until event 4 clears it.
    Send(view, 4);
    EXPECT_FALSE(view->keyHandled);
    delete view;
}

// A pane that notes the control modifier of each press.
class ModifierPane : public Pane {
public:
    using Pane::Pane;
    bool HandleMouseDown(EventRecord* event) override {
        // Only the modifier is noted, one entry for each press, so the list also tells how many
        // presses arrived.
        commands.push_back(event->command != 0);
        return true;
    }
    std::vector<bool> commands;
};

// The engine's record gives a key's message in its result and a click's
// place; the modifiers of both are the keyboard's as the event is handled.
TEST_F(DockingViews, KeysAndPressesCarryTheModifiersHeld) {
    RecordingDockingView* view = MakeView();
    ToolboxEvent event{};
    event.kind = 3;
    event.message = 'a';
    KeyEvent probe;
    ASSERT_TRUE(probe.SetFromToolboxEvent(event));
    // Command 9 on the key with the control modifier, and only with it.
    Add(kCommandResourceType, 901, CommandResource({9}));
    // These flags ask for the control modifier, where the binding of the previous test had flags
    // 0. The same key without control must therefore find no command.
    Add(kKeyBindingResourceType, 901, KeyResource(9, uint8_t(probe.keyCode), 0x80 | 0x08));
    view->LoadCommands(file, 901);
    view->LoadKeyBindings(file, 901);
    view->BecomeTarget();
    // As the form hands a key over: the message with its top bit set.
    const intptr_t message = intptr_t(int32_t(0x80000000u | 'a'));
    EXPECT_EQ(Send(view, 3, message, int32_t(TbxTickCount())), kAreaResultNotHandled);
    EXPECT_TRUE(view->others.empty());
    // The modifier is set on the keyboard and not in the event, since the record has no field for
    // it. The message sent is the same as before, and now the binding matches.
    EventQueueSetKey(0x11, true); // the control key
    EXPECT_EQ(Send(view, 3, message, int32_t(TbxTickCount())), kAreaResultHandled);
    EXPECT_EQ(view->others, std::vector<int32_t>{9});

    auto* pane = new ModifierPane(view);
    pane->SetSize(50, 50, false);
    Send(view, 1, 0, int32_t(TbxTickCount()), 10 + 5, 20 + 5);
    // Released before the mouse-up and the second press, so the two presses differ: true, then
    // false. Event 2 adds no entry.
    EventQueueSetKey(0x11, false);
    Send(view, 2, 0, int32_t(TbxTickCount()), 10 + 5, 20 + 5);
    Send(view, 1, 0, int32_t(TbxTickCount()), 10 + 5, 20 + 5);
    EXPECT_EQ(pane->commands, (std::vector<bool>{true, false}));
    delete view;
}

// A target offering every edit command, taking 'TEXT' pastes and undoing when told.
class EditTarget : public Pane {
public:
    using Pane::Pane;
    // Seven bits, all set, so a bit missing from the view's flags was taken away by the view and
    // not by the target.
    int32_t GetEditCommandFlags() override { return 0x7F; }
    bool AcceptsClipboardType(FourCharCode type) override { return type == MakeFourCharCode("TEXT"); }
    bool CanUndo() override { return canUndo; }
    bool canUndo = true;
};

// The clipboard as the test sets it.
class ScriptedClipboardTypes : public ClipboardTypeList {
public:
    // With held at 0 this is false for 'TEXT', which stands for an empty clipboard.
    bool IsOnClipboard(FourCharCode type) override { return type == held; }
    FourCharCode held = 0;
};

TEST_F(DockingViews, TheEditMenuOffersPasteForATypeTheTargetTakesAndUndoOnlyWhenItCanUndo) {
    RecordingDockingView* view = MakeView();
    auto* target = new EditTarget(view);
    target->SetFocusMember(true);
    view->BecomeTarget();
    view->focusGroup->SwitchToNext();
    ASSERT_EQ(view->focusGroup->target, target);
    ScriptedClipboardTypes types;
    // The global list is swapped for a local object and put back after the loop. The loop uses
    // EXPECT for that reason: an ASSERT would return early and leave the global pointing at a dead
    // object.
    ClipboardTypeList* kept = GetGraphicsGlobals().clipboardTypeList;
    // Bit 16 is paste and the two bits of 3 go with undoing: without a type the target takes, 0x7F
    // becomes 0x6F, and with nothing to undo it becomes 0x7C. The last case has text held but no
    // list to ask, which also drops paste.
    struct Case {
        const char* name;
        bool withList;
        FourCharCode held; // 0: nothing
        bool canUndo;
        int32_t flags;
    } cases[] = {
        {"text on the clipboard, something to undo", true, MakeFourCharCode("TEXT"), true, 0x7F},
        {"only a picture on the clipboard", true, MakeFourCharCode("PICT"), true, 0x7F & ~16},
        {"an empty clipboard", true, 0, true, 0x7F & ~16},
        {"nothing to undo", true, MakeFourCharCode("TEXT"), false, 0x7F & ~3},
        {"no clipboard types at all", false, MakeFourCharCode("TEXT"), true, 0x7F & ~16},
    };
    for (const Case& c : cases) {
        types.held = c.held;
        target->canUndo = c.canUndo;
        GetGraphicsGlobals().clipboardTypeList = c.withList ? &types : nullptr;
        view->UpdateEditMenu(true);
        EXPECT_EQ(view->editFlags, c.flags) << c.name;
    }
    GetGraphicsGlobals().clipboardTypeList = kept;
    delete view;
}

TEST_F(DockingViews, ToolbarControlsBindToTheViewsCommands) {
    RecordingDockingView* view = MakeView();
    Add(kCommandResourceType, 900, CommandResource({2, 3}));
    // The commands are loaded before the bar is made, so that its controls find them while being
    // built.
    view->LoadCommands(file, 900);
    Add(kBar, 200, BarBytes(kDockTop, 0x80, 0, 0, {{"XBUT", 2}, {"XBUT", 3}}));
    auto* bar = new ToolBarControl(view, port, file, 200);
    // Subview 2 is the control made from button 2. The cast is unchecked, so it depends on the
    // order of the bar's subviews.
    auto* button = static_cast<CommandControl*>(bar->GetSubview(2));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetCommand(), view->FindCommand(2));
    view->FindCommand(2)->SetEnabled(false, false);
    EXPECT_FALSE(button->commandEnabled) << "the control mirrors its command";
    EXPECT_EQ(view->topBars, std::vector<ToolBarControl*>{bar});
    delete view;
}

TEST_F(DockingViews, PagesShowAndHideABoundArea) {
    RecordingDockingView* view = MakeView();
    // The view is bound to page 2. Coming back to 2 at the end shows that a hidden area can be
    // shown again.
    struct Case {
        int32_t page;
        bool shown;
    } cases[] = {{1, false}, {2, true}, {3, false}, {2, true}};
    for (const Case& c : cases) {
        Send(view, 71, 0, c.page);
        EXPECT_EQ(view->visible != 0, c.shown) << c.page;
    }
    delete view;
}

TEST_F(DockingViews, DropsNeedADropTargetAndARecentEngine) {
    RecordingDockingView* view = MakeView();
    // Plays the dragging side: its kind is added as offered (true, false), while the view's own
    // targets add theirs as taken (false, true).
    DropTarget offered;
    UnicodeString255 kind("Picture"), other("Text");
    offered.AddKind(true, false, &kind);
    AreaDragRecord drag;
    // The drag record refers to the entries of offered, so offered has to live until the last drag
    // is sent.
    drag.description = offered.GetEntries();
    drag.actions = 1;
    // No drop target: ignored.
    Send(view, 80, reinterpret_cast<intptr_t>(&drag), 0, 20, 30);
    // Send starts the reply at 0, so 0 here means that the view left it untouched, which is
    // different from a refusal.
    EXPECT_EQ(lastReply, 0);
    // A target that does not take the kind refuses.
    view->dropTarget = std::make_unique<DropTarget>();
    view->dropTarget->SetFlags(1);
    view->dropTarget->AddKind(false, true, &other);
    Send(view, 80, reinterpret_cast<intptr_t>(&drag), 0, 20, 30);
    EXPECT_EQ(lastReply, kAreaReplyRefused);
    // The same drag is now accepted: one matching kind is enough, and "Text" stays in the list
    // beside it.
    view->dropTarget->AddKind(false, true, &kind);
    Send(view, 80, reinterpret_cast<intptr_t>(&drag), 0, 20, 30);
    EXPECT_EQ(lastReply, kAreaReplyAccepted);
    delete view;

    // An engine older than 1649 gets no answer.
    DisposeHostBridge();
    // Just below the limit. The target takes the kind that was accepted a moment ago, so the
    // version is what keeps the answer away.
    engine.version = 1648;
    bridge = InitHostBridge(EngineDouble::Entry);
    view = MakeView();
    view->dropTarget = std::make_unique<DropTarget>();
    view->dropTarget->SetFlags(1);
    view->dropTarget->AddKind(false, true, &kind);
    Send(view, 80, reinterpret_cast<intptr_t>(&drag), 0, 20, 30);
    EXPECT_EQ(lastReply, 0);
    delete view;
}

// --- Layouts ---

class DockLayouts : public DockingViews {
protected:
    // A container with 'XDOK' 5 listing bars 200 (top) and 201 (left), the
    // button menu bar 300 first, and a bar 202 it does not list.
    void SetUp() override {
        DockingViews::SetUp();
        // Starts as an empty handle that the container below fills. The fixture owns it until a
        // test hands it to a view.
        layout = TbxNewHandle(0);
        ResourceContainer maker(layout, true);
        auto add = [&](ResType type, int16_t id, const std::vector<uint8_t>& data) {
            maker.AddResource(type, id, nullptr, data.data(), int32_t(data.size()));
        };
        // Bar 202 is put into the container further down but left out of this list, so loading the
        // layout does not build it.
        add(kDockLayoutType, 5, Shorts({300, 0, 2, 200, 201}));
        add(kMenuBar, 300, BarBytes(kDockTop, 0x80, 0, 0, {{"XBUT", 1}}, true));
        add(kBar, 200, BarBytes(kDockTop, 0x80, 0, 40, {{"XBUT", 1}, {"XBUT", 2}}));
        add(kBar, 201, BarBytes(kDockLeft, 0x80, 0, 60, {{"XBUT", 3}}));
        add(kBar, 202, BarBytes(kDockRight, 0x80, 0, 60, {{"XBUT", 4}}));
        for (int16_t id = 1; id <= 4; ++id) add(MakeFourCharCode("XBUT"), id, Description(id, 24, 20));
    }
    void TearDown() override {
        // A test that gives the handle to a view sets layout to 0, so it is not disposed of a
        // second time here.
        if (layout) TbxDisposeHandle(layout);
        DockingViews::TearDown();
    }
    // A view whose bars come from the container.
    RecordingDockingView* LoadedView(Handle container) {
        RecordingDockingView* view = MakeView();
        // The reader lasts for the loading alone. A test that takes further bars from the
        // container opens a new one.
        ResourceContainer reader(container, false);
        view->LoadDocks(port, &reader, 5, file);
        return view;
    }

    Handle layout = 0;
};

TEST_F(DockLayouts, ALayoutSavedAndLoadedAgainGivesTheSameBarsInTheSamePlaces) {
    RecordingDockingView* view = LoadedView(layout);
    // SaveLayout works on storedToolbars and answers 0 without it, so the view is given the
    // container here. LoadDocks alone does not call for this.
    view->storedToolbars = layout;
    layout = 0;
    ASSERT_NE(view->GetButtonMenuBar(), nullptr);
    ToolBarControl* left = view->FindBarById(201);
    ASSERT_NE(left, nullptr);
    // A bar comes (202, on the right) and 201 moves to the top.
    {
        ResourceContainer reader(view->storedToolbars, false);
        new ToolBarControl(view, port, &reader, 202);
    }
    // The bar leaves its old area before it is docked in the new one; otherwise it could stand in
    // both lists.
    view->RemoveBarFromArea(left, false);
    view->DockView(left, kDockTop, 150, 0, true);
    struct Place {
        int32_t id;
        uint8_t area;
        int32_t h, v;
    };
    // Noted after both changes and as plain values, to be compared with the bars of a second view.
    std::vector<Place> before;
    for (int16_t id : {200, 201, 202}) {
        ToolBarControl* bar = view->FindBarById(id);
        ASSERT_NE(bar, nullptr) << id;
        before.push_back({id, bar->area, bar->locationH, bar->locationV});
    }

    UnicodeString255 name("Editor");
    EXPECT_EQ(view->SaveLayout(&name), 1);
    // The button menu bar is the layout's first value: not listed.
    DockLayoutDescription saved = LayoutOf(view->storedToolbars, 5);
    // The ids of 200, 201 and 202 make the three; the menu bar keeps its separate place.
    EXPECT_EQ(saved.menuBarId, 300);
    EXPECT_EQ(saved.barIds.size(), 3u) << "the count follows the ids written";
    for (int16_t id : saved.barIds) EXPECT_NE(id, 300);

    // Stored in the engine's file: loaded back, the same bars in the same places.
    Handle stored = engineFile->GetNamedResource(kDockResourceType, &name, nullptr);
    ASSERT_NE(stored, 0);
    int32_t size = engineFile->GetResourceSize(stored);
    // The stored handle belongs to the engine's file and is released below, so the bytes are
    // copied into a handle of the test's own while the resource is locked.
    Handle copy = TbxNewHandle(size);
    std::memcpy(TbxDeref(copy), engineFile->LockResource(stored), size_t(size));
    engineFile->UnlockResource(stored);
    engineFile->ReleaseResource(stored);
    RecordingDockingView* again = LoadedView(copy);
    for (const Place& place : before) {
        ToolBarControl* bar = again->FindBarById(place.id);
        ASSERT_NE(bar, nullptr) << place.id;
        EXPECT_EQ(bar->area, place.area) << place.id;
        EXPECT_EQ(bar->locationH, place.h) << place.id;
        EXPECT_EQ(bar->locationV, place.v) << place.id;
    }
    delete again;
    // The second view was never given this handle as storedToolbars, so the test still owns it and
    // disposes of it once the view is gone.
    TbxDisposeHandle(copy);
    delete view;
}

TEST_F(DockLayouts, SavingReplacesTheNamedLayoutAndTheNoSaveFlagLeavesTheFileAlone) {
    RecordingDockingView* view = LoadedView(layout);
    view->storedToolbars = layout;
    layout = 0;
    UnicodeString255 name("Editor");
    // The menu bar, not listed, still writes its own entry.
    view->GetButtonMenuBar()->savedVisibility = 0;
    EXPECT_EQ(view->SaveLayout(&name), 1);
    {
        ResourceContainer reader(view->storedToolbars, false);
        ToolbarDescription menuBar;
        ASSERT_TRUE(ReadToolbarDescription(&reader, kMenuBar, 300, &menuBar));
        EXPECT_EQ(menuBar.flags & 0x80, 0);
    }
    EXPECT_EQ(view->SaveLayout(&name), 1);
    EXPECT_EQ(engineFile->CountResources(kDockResourceType), 1) << "the second save replaces the first";

    // Clears the calls noted so far, so that the count below covers the save with the flag alone.
    engine.Forget();
    view->noSave = 1;
    EXPECT_EQ(view->SaveLayout(&name), 1);
    EXPECT_EQ(engine.Count(kSelEngineResourceFile), 0) << "the engine's file is not touched";
    view->noSave = 0;
    // Without a stored layout nothing is saved.
    Handle kept = view->storedToolbars;
    view->storedToolbars = 0;
    EXPECT_EQ(view->SaveLayout(&name), 0);
    // Put back before the view is deleted, since the handle was handed over to it.
    view->storedToolbars = kept;
    delete view;
}

TEST_F(DockLayouts, CustomToolbarsAreBuiltFromTheProfileThenTakenFromTheEngineFile) {
    // The framework's profile for view 5: version 7, its bars and buttons,
    // its 'XDOK', and an entry whose first id lies above its last.
    std::vector<uint8_t> profile(6 + 4 * 8, 0);
    Put32(profile, 0, 7);
    Put16(profile, 4, 4);
    struct Entry {
        const char* type;
        int16_t first, last;
    } entries[] = {{"XBAR", 200, 201}, {"XBUT", -1, 0}, {"XDOK", 5, 5}, {"XMBA", 300, 299}};
    // Entry n starts at 6 + 8n with its type, and its first and last ids follow at 10 + 8n and 12
    // + 8n. For the second entry these are 14, 18 and 20.
    for (size_t n = 0; n < 4; ++n) {
        ResType type = Code(entries[n].type);
        std::memcpy(profile.data() + 6 + 8 * n, &type, 4);
        Put16(profile, 10 + 8 * n, entries[n].first);
        Put16(profile, 12 + 8 * n, entries[n].last);
    }
    Add(kToolbarProfileType, 5, profile);
    Add(kDockLayoutType, 5, Shorts({0, 0, 2, 200, 201}));
    Add(kBar, 200, BarBytes(kDockTop, 0x80, 0, 0, {{"XBUT", 1}, {"XBUT", 2}}));
    Add(kBar, 201, BarBytes(kDockLeft, 0x80, 0, 60, {{"XBUT", 3}}));
    Add(kBar, 202, BarBytes(kDockRight, 0x80, 0, 60, {{"XBUT", 4}}));
    UnicodeString255 name("Custom");

    RecordingDockingView* view = MakeView();
    // The id has to be set before loading, because it picks the profile and the 'XDOK' numbered 5.
    // MakeView does not set it.
    view->id = 5;
    ASSERT_TRUE(view->LoadCustomToolbars(&name, file, port));
    EXPECT_NE(view->FindBarById(200), nullptr);
    EXPECT_NE(view->FindBarById(201), nullptr);
    EXPECT_EQ(view->FindBarById(202), nullptr) << "outside the profile's range";
    {
        ResourceContainer stored(view->storedToolbars, false);
        int32_t version = 0;
        EXPECT_TRUE(ReadDockVersion(&stored, &version));
        EXPECT_EQ(version, 7);
        EXPECT_FALSE(stored.HasResource(kMenuBar, 300)) << "a first id above the last takes none";
        // The entry with a first id of -1 takes the whole type whatever its last id is, here all
        // seven buttons in the fixture's file.
        EXPECT_EQ(stored.CountResources(MakeFourCharCode("XBUT")), 7) << "every button of the framework";
    }
    // The newly built layout is stored under its name at once, before any call to SaveLayout.
    EXPECT_EQ(engineFile->CountResources(kDockResourceType), 1);
    // Moved and saved: the next load takes the engine's copy.
    ToolBarControl* left = view->FindBarById(201);
    view->RemoveBarFromArea(left, false);
    view->DockView(left, kDockTop, 150, 0, true);
    // Read while the view still exists; the bar is gone once the view is deleted.
    int32_t movedH = left->locationH;
    EXPECT_EQ(view->SaveLayout(&name), 1);
    delete view;
    view = MakeView();
    view->id = 5;
    ASSERT_TRUE(view->LoadCustomToolbars(&name, file, port));
    ASSERT_NE(view->FindBarById(201), nullptr);
    EXPECT_EQ(view->FindBarById(201)->area, kDockTop);
    EXPECT_EQ(view->FindBarById(201)->locationH, movedH);
    delete view;

    // A new framework version rebuilds it: the bars are the framework's again.
    Put32(profile, 0, 8);
    Add(kToolbarProfileType, 5, profile);
    view = MakeView();
    view->id = 5;
    ASSERT_TRUE(view->LoadCustomToolbars(&name, file, port));
    EXPECT_EQ(view->FindBarById(201)->area, kDockLeft);
    EXPECT_EQ(engineFile->CountResources(kDockResourceType), 1) << "the old layout is replaced";
    delete view;
}

TEST_F(DockingViews, TheShippedSampleLayoutBuildsItsBars) {
    // Opened as an existing file with false, unlike the engine's file in SetUp, which is made new.
    // It serves as both the source of the layout and the second file LoadDocks takes.
    ToolboxResourceFile shipped(QZ_ENGINE_RESOURCE_FILE, false);
    ASSERT_TRUE(shipped.IsOpen());
    RecordingDockingView* view = MakeView();
    view->LoadDocks(port, &shipped, 9100, &shipped);
    ASSERT_NE(view->GetButtonMenuBar(), nullptr);
    auto* menuBar = static_cast<ButtonMenuBar*>(view->GetButtonMenuBar());
    EXPECT_EQ(menuBar->text1.GetLength(), 6);
    EXPECT_EQ(menuBar->width, view->width) << "a button menu bar stretches";
    ToolBarControl* bar = view->FindBarById(9101);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->showsGrip);
    EXPECT_EQ(bar->area, kDockTop);
    ASSERT_NE(bar->GetTitle(), nullptr);
    EXPECT_EQ(bar->GetTitle()->GetLength(), 6);
    EXPECT_EQ(bar->CountSubviews(), 4) << "grip, two spacers and the button";
    ToolbarProfile profile;
    ASSERT_TRUE(ReadToolbarProfile(&shipped, 9100, &profile));
    EXPECT_EQ(profile.version, 1);
    ASSERT_EQ(profile.entries.size(), 4u);
    EXPECT_EQ(profile.entries[2].type, MakeFourCharCode("XBUT"));
    EXPECT_EQ(profile.entries[2].firstId, 9054);
    int32_t version = 0;
    EXPECT_TRUE(ReadDockVersion(&shipped, &version));
    EXPECT_EQ(version, 1);
    EXPECT_TRUE(shipped.HasResource(MakeFourCharCode("CURS"), 9001)) << "the dragged outline's cursor";
    delete view;
}

// Builds on ToolbarFixture directly, so this fixture sets up no engine double and no bridge.
class DockFuzzing : public ToolbarFixture {};

TEST_F(DockFuzzing, DamagedAndCutDockResourcesBuildNothingHalfWay) {
    // The selector 0, then the values of an 'XDOK' with no menu bar, the count 2 and the ids 1 and
    // 2: 11 bytes in all.
    std::vector<uint8_t> layout{0};
    for (int16_t value : {0, 0, 2, 1, 2}) {
        uint8_t bytes[2];
        std::memcpy(bytes, &value, 2);
        layout.insert(layout.end(), bytes, bytes + 2);
    }
    EXPECT_EQ(DockFuzzInput(layout.data(), layout.size()), 2);
    std::vector<uint8_t> profile{1};
    {
        // Two entries in 22 bytes: version 5 and count 2, then 'XBAR' from -1 at offset 6 and
        // 'XBUT' 1 to 2 at offset 14.
        std::vector<uint8_t> body(6 + 2 * 8, 0);
        Put32(body, 0, 5);
        Put16(body, 4, 2);
        ResType bar = Code("XBAR"), button = Code("XBUT");
        std::memcpy(body.data() + 6, &bar, 4);
        Put16(body, 10, -1);
        std::memcpy(body.data() + 14, &button, 4);
        Put16(body, 18, 1);
        Put16(body, 20, 2);
        profile.insert(profile.end(), body.begin(), body.end());
    }
    EXPECT_EQ(DockFuzzInput(profile.data(), profile.size()), 2);
    std::vector<uint8_t> dock{2};
    std::vector<uint8_t> seed = DockFuzzSeed();
    dock.insert(dock.end(), seed.begin(), seed.end());
    EXPECT_EQ(DockFuzzInput(dock.data(), dock.size()), 1) << "a whole layout of the framework's version is used";

    // Cuts start at length 0, where even the selector is missing. Layout and profile are tried at
    // every shorter length, the larger container at every seventh. The answers are not compared;
    // the inputs only have to be survived.
    for (const std::vector<uint8_t>* input : {&layout, &profile, &dock})
        for (size_t cut = 0; cut < input->size(); cut += input == &dock ? 7 : 1)
            DockFuzzInput(input->data(), cut);
    // Counts far past the data and near the 16-bit limit.
    for (int16_t count : {int16_t(40), int16_t(0x7FFF), int16_t(-1)}) {
        std::vector<uint8_t> lying = layout;
        // After the selector, the count lies 4 bytes in for both kinds: behind two shorts in the
        // layout, behind the version in the profile. The answer has to stay 2, as with the true
        // count.
        std::memcpy(lying.data() + 1 + 4, &count, 2);
        EXPECT_EQ(DockFuzzInput(lying.data(), lying.size()), 2) << count;
        lying = profile;
        std::memcpy(lying.data() + 1 + 4, &count, 2);
        EXPECT_EQ(DockFuzzInput(lying.data(), lying.size()), 2) << count;
    }
    // A container whose entry count or version lies is rebuilt.
    std::vector<uint8_t> damaged = dock;
    // Index 0 is the selector, so this flips one bit in byte 8 of the container itself.
    damaged[1 + 8] ^= 0x40;
    EXPECT_EQ(DockFuzzInput(damaged.data(), damaged.size()), 0);
    // A fixed start gives the same 300 inputs on every run, so a failure can be repeated. The
    // unsigned arithmetic below wraps by definition.
    uint32_t state = 0x1F123BB5;
    for (int round = 0; round < 300; ++round) {
        const std::vector<uint8_t>& from = round % 3 == 0 ? layout : round % 3 == 1 ? profile : dock;
        std::vector<uint8_t> in = from;
        for (int flips = 0; flips < 3; ++flips) {
            state = state * 1103515245u + 12345u;
            // The index runs from 1 to the last byte, so the selector survives and the input keeps
            // its kind. For the layout of 11 bytes that is 1 to 10.
            in[1 + (state >> 8) % (in.size() - 1)] = uint8_t(state >> 24);
        }
        // Up to three bytes are cut off the end as well. The shortest input has 11 bytes, so at
        // least 8 remain and the length cannot wrap below zero.
        DockFuzzInput(in.data(), in.size() - (state >> 4) % 4);
    }
    DockFuzzDone();
}

}  // namespace

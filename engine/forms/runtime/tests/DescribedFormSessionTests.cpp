// Sessions with forms the builder stored from a description, methods
// included, run by the engine in a language process while the test posts a
// user's presses, moves and keys to the event queue; commands are given as
// method text. A drag from one field onto another runs the target's drop
// method, and an input form with a method opened and closed by the command
// leaves nothing allocated.
#include "engine/forms/runtime/tests/PostedSessionFixture.h"

#include "engine/app/EngineResources.h"
#include "engine/app/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/FormWindowViews.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/Variables.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kPeople[] = R"(structure Drags
table People
field Name alpha 20
field Age long
)";

// Age's method asks where a drag over it (event 21, whose answer would
// refuse it) and the drop on it (event 16) came from.
constexpr char kDragForm[] = R"(
form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bOK "OK" 200 90 70 20 accept
  object-method Age
    Case of
      When (GetFormEvent=21)
        GetDragSource(vSource;vElement;vProcess)
        ResolvePointer(vSource;vName;vTable;vField)
        vAsks:=vAsks+1
      When (GetFormEvent=16)
        GetDragSource(vDropped;vDropElement;vDropProcess)
        ResolvePointer(vDropped;vName;vDropTable;vDropField)
        vPosition:=GetDropPosition
        vDrops:=vDrops+1
    End case
  end method
end form
)";

// An input form with a method of its own.
constexpr char kMethodForm[] = R"(
form People Entry input 300 120
  field Name 10 10 150 18
  field Age 10 60 150 18
  button bOK "OK" 200 90 70 20 accept
  form-method
    vLoads:=vLoads+1
  end method
end form
)";

// Name at (10, 10) and Age at (10, 60), each 150 by 18; points as (v, h).
constexpr Point kNameInside{19, 40}, kAgeInside{69, 40};

class DescribedSession : public PostedFormSession {
protected:
    // The People table with the test's form.
    virtual const char* Form() const = 0;
    const char* Description() const override {
        static std::string text;
        text = std::string(kPeople) + Form();
        return text.c_str();
    }
    void SetUp() override {
        PostedFormSession::SetUp();
        // People runs the forms the builder stored.
        ASSERT_NE(storedList, Handle(0));
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &storedList, 4);
        // Method text reads the command names and syntax graphs of the
        // engine's file, which the engine's own conversion brings to host
        // order.
        const int16_t saved = TbxCurResFile();
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        LoadTextTables();
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        TbxUseResFile(saved);
    }
    void TearDown() override {
        if (engineFile > 0) TbxCloseResFile(engineFile);
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        PostedFormSession::TearDown();
        LoadTextTables();
        TbxResetInternationalSettings();
    }
    // One line of method text run in the session's process; the error it left.
    int16_t RunLine(const std::string& line) const {
        const int16_t saved = TbxCurResFile();
        TbxUseResFile(engineFile);
        Handle definition = GetTableDefinition(1);
        Handle code = TbxNewHandleClear(kNewCodeSize);
        Handle text = TbxNewHandle(int32_t(line.size()));
        std::memcpy(TbxDeref(text), line.data(), line.size());
        TokenizeFormula(definition, code, text, int32_t(line.size()), 0);
        TbxDisposeHandle(text);
        LastError = 0;
        TypedValue ignored{};
        ExecuteMethod(definition, nullptr, nullptr, code, 1, &ignored, 0, 1, 0, 0, 0, -1, 0, nullptr);
        DisposeValue(&ignored);
        TbxDisposeHandle(code);
        const int16_t error = LastError;
        LastError = 0;
        TbxUseResFile(saved);
        return error;
    }
    static Handle FindField(FormState* form, int16_t field) {
        for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next)
            if (FormObjectOf(o)->type == kFieldObjectType && FormObjectAs<FieldObjectRecord>(o)->field == field)
                return o;
        return 0;
    }
    // A process variable read as a number (0 when it holds none).
    static double Number(const char* name) {
        uint8_t pname[32] = {uint8_t(std::strlen(name))};
        std::memcpy(pname + 1, name, pname[0]);
        TypedValue v{};
        FetchVariable(pname, &v);
        double d = 0;
        if (v.type == kRealValue) std::memcpy(&d, v.payload, 8);
        else if (v.type == kLongValue) {
            int32_t n = 0;
            std::memcpy(&n, v.payload, 4);
            d = n;
        }
        DisposeValue(&v);
        return d;
    }
    static void SetNumber(const char* name, int32_t n) {
        uint8_t pname[32] = {uint8_t(std::strlen(name))};
        std::memcpy(pname + 1, name, pname[0]);
        TypedValue v{};
        v.type = kLongValue;
        std::memcpy(v.payload, &n, 4);
        StoreVariable(pname, &v);
    }
    int16_t engineFile = 0;
};

class FormDrag : public DescribedSession {
protected:
    const char* Form() const override { return kDragForm; }
    // Name can be dragged; Age takes drops and its method hears of them.
    void Arrange(FormState* form) override {
        Handle name = FindField(form, 1), age = FindField(form, 2);
        ASSERT_NE(name, Handle(0));
        ASSERT_NE(age, Handle(0));
        FormObjectAs<FieldObjectRecord>(name)->dropTarget = new FormObjectDropTarget(true, false);
        FormObjectAs<FieldObjectRecord>(age)->dropTarget = new FormObjectDropTarget(false, true);
        FormObjectAs<FieldObjectRecord>(age)->eventMask |= (1 << kDropCheckEvent) | (1 << kMethodDrop);
        // The session registers the window only now: the drop finds the
        // form through it, as it does for a window the engine made.
        ExchangeWindowFormContext(form->window, form);
    }
    // A press at `from` held through the moves to `to` and released there.
    // Taking the press from the queue may step the pointer's script: its
    // first steps hold the pointer where it was pressed.
    static void PostDrag(FormState* form, Point from, Point to) {
        const Point start = Global(form, from), end = Global(form, to);
        EventQueueSetMouse(start);
        EventQueueSetButton(true);
        ToolboxEvent down{};
        down.kind = kMouseDown;
        down.where = start;
        EventQueuePost(down);
        static PointerStep steps[7];
        for (int i = 0; i < 3; ++i) steps[i] = PointerStep{1, start, true};
        steps[3] = PointerStep{1, Point{int16_t(start.v + 8), int16_t(start.h + 8)}, true};
        steps[4] = PointerStep{1, Point{int16_t(end.v - 2), end.h}, true};
        steps[5] = PointerStep{1, end, true};
        steps[6] = PointerStep{1, end, false};
        EventQueueScriptPointer(steps, 7);
    }
};

// While the drag is over the target, its method (asked whether it takes
// the drop) gets the dragged field's pointer (its table and field), the
// element -1 of a plain field and the process the drag began in; the drop
// itself runs the method once more, with the same source.
TEST_F(FormDrag, TheTargetsMethodGetsTheDraggedSourceOverItAndAtTheDrop) {
    struct Source {
        double table = -9, field = -9, element = -9, process = -9;
    } asked, dropped;
    double asks = 0, drops = 0, position = -9;
    int16_t self = 0;
    SessionOf(
        [&] {
            self = GetCurrentProcessNumber();
            SetNumber("vAsks", 0);
            SetNumber("vDrops", 0);
            const uint8_t accepted = AddThroughForm();
            asked = Source{Number("vTable"), Number("vField"), Number("vElement"), Number("vProcess")};
            dropped = Source{Number("vDropTable"), Number("vDropField"), Number("vDropElement"), Number("vDropProcess")};
            asks = Number("vAsks");
            drops = Number("vDrops");
            position = Number("vPosition");
            return accepted;
        },
        [](FormState* form) { PostDrag(form, kNameInside, kAgeInside); },
        Steps{[](FormState* form) { End(form, 1); }});
    EXPECT_GE(asks, 1) << "the target was asked while the drag was over it";
    EXPECT_EQ(drops, 1) << "the drop ran once";
    EXPECT_EQ(position, -1) << "a field has no rows to drop between";
    for (const Source& s : {asked, dropped}) {
        EXPECT_EQ(s.table, 1);
        EXPECT_EQ(s.field, 1) << "the source is the Name field";
        EXPECT_EQ(s.element, -1);
        EXPECT_EQ(s.process, self);
    }
}

class FormMethodSession : public DescribedSession {
protected:
    const char* Form() const override { return kMethodForm; }
    // The form's method is also kept under the form's own id, as older
    // structures keep it: the code a command could load for the form as
    // well as the form's own load.
    void SetUp() override {
        DescribedSession::SetUp();
        const int16_t id = FormListEntryId(storedList, 1);
        const int16_t method = FormListEntryWord(storedList, 1, kFormListMethodOffset);
        ASSERT_GT(method, 0);
        UseResourceFile(StructureResourceRef);
        Handle code = GetResource(MakeFourCharCode("CCQZ"), method, 1);
        ASSERT_NE(code, Handle(0));
        if (!GetResource(MakeFourCharCode("CCQZ"), id, 1)) {
            Handle copy = TbxNewHandle(TbxGetHandleSize(code));
            std::memcpy(TbxDeref(copy), TbxDeref(code), size_t(TbxGetHandleSize(code)));
            AddResource(copy, MakeFourCharCode("CCQZ"), id);
        }
    }
};

TEST_F(FormMethodSession, AnInputFormWithAMethodLeavesNothingAllocated) {
    std::vector<int32_t> handles;
    int16_t errors = 0;
    double loads = 0;
    SessionOf(
        [&] {
            SetNumber("vLoads", 0);
            for (int i = 0; i < 3; ++i) {
                errors |= RunLine("EnterNewRecord([People])");
                handles.push_back(TbxLiveHandleCount());
            }
            loads = Number("vLoads");
            return uint8_t(1);
        },
        [](FormState*) { PostKeys("\3"); },
        Steps{[](FormState*) { PostKeys("\3"); }, [](FormState*) { PostKeys("\3"); }});
    EXPECT_EQ(errors, 0);
    EXPECT_GE(loads, 3) << "the form's method ran each time";
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[2], handles[1]) << "an input form with a method leaves nothing behind";
}

} // namespace

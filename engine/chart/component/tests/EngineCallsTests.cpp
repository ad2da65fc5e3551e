// The component's engine calls: each wrapper's block as the engine's entry
// receives it (handlers swapped in record it), the answers the wrappers read
// back, and the calls that never reach the engine.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/toolbox/Environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Swaps recording handlers in for the engine, calls the wrappers and examines the parameter block
// that each call would have handed over. Most tests also let a handler fill in an answer, to see
// how the wrapper turns it into its result. Since handlers are lambdas without captures, the
// answers they give lie in static variables that the test sets before each call. The recorder
// keeps copies of the blocks in order of sending, so a test can check the sequence and also that
// nothing was sent.
std::string Pascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
std::string Zero(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p)); }
// Gives a Pascal string from a ring of eight buffers, so one call can take several. A result holds
// only until eight more have been made, and the text must fit in 255 characters.
const uint8_t* P(const char* text) {
    static uint8_t buffers[8][256];
    static int next = 0;
    uint8_t* b = buffers[next++ % 8];
    b[0] = uint8_t(std::strlen(text));
    std::memcpy(b + 1, text, b[0]);
    return b;
}

// The types are kept as signed 32-bit values because the block's long fields are compared in that
// form.
const int32_t kPict = int32_t(MakeFourCharCode("PICT"));
const int32_t kTtr = int32_t(MakeFourCharCode("TTR "));
const int32_t kAny = int32_t(MakeFourCharCode("****"));

// Both procedures are empty: the wrappers only pass the address on, and the recorder never calls
// it.
void Procedure(void*, void*, const uint8_t*, int16_t, int16_t) {}
void AreaProcedure(const uint8_t*, int32_t*, const uint8_t*, const Rect*, int16_t) {}

// The selectors the recorder takes over. A case in the table below can find its block only if its
// selector is listed here, so a new wrapper needs an entry in both.
const std::initializer_list<int16_t> kWrapped = {
    3,   5,   6,   8,   9,   10,  11,  12,  13,  14,  17,  18,  30,  31,  47,  48,  49,  50,  51,  52,  53,
    54,  55,  56,  58,  59,  63,  65,  66,  78,  80,  82,  84,  90,  91,  100, 101, 104, 105, 115, 116, 117,
    118, 127, 130, 178, 179, 200, 201, 202, 203, 204, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216,
    218, 219, 221, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 237, 239, 240, 241, 242, 243,
    244, 248, 249, 250, 251, 252, 255, 301, 302, 303, 305};

TEST(EngineCalls, EachWrapperFillsItsPositions) {
    EngineRecorder engine(kWrapped);
    // The context and the dialog are invented addresses. They serve only to be compared with what
    // arrives in the block, and nothing may read through them.
    auto* context = reinterpret_cast<void*>(uintptr_t(0x5000));
    auto* dialog = reinterpret_cast<void*>(uintptr_t(0x6000));
    // The shift keeps the value even, 0x2468, because an odd value does not count as a handle.
    const Handle h = 0x1234 << 1;
    // Static, so that the lambdas can use it without capturing it and its address stays the same
    // for the checks that compare pointers.
    static const Rect rect{10, 20, 30, 40};
    static const int16_t date[3] = {14, 7, 1999};
    using Check = std::function<void(const EngineCallbackBlock&)>;
    struct Case {
        const char* name;
        std::function<void()> call;
        int16_t selector;
        Check check;
    };
    // Some selectors serve two wrappers, and then the block's content tells them apart: 12 has 0
    // in long4 when only the type is asked for and 911 when the name is wanted too, and 203 has
    // either no callback in long2 or its address. Other wrappers choose the selector from their
    // arguments: picking a field sends 48 when a table is given and 49 when none is, and a hot
    // link area is registered with 59 and taken off with 63.
    const Case cases[] = {
        {"HostNextRecord", [] { HostNextRecord(7); }, 3, [](auto& b) { EXPECT_EQ(b.tableNumber, 7); }},
        {"HostGotoSelectedRecord", [] { HostGotoSelectedRecord(7, 12); }, 5,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 7); EXPECT_EQ(b.recordArg, 12); EXPECT_EQ(b.flagA, 1); }},
        {"HostRecordsInSelection", [] { HostRecordsInSelection(4); }, 6, [](auto& b) { EXPECT_EQ(b.tableNumber, 4); }},
        {"HostFirstRecord", [] { HostFirstRecord(4); }, 8, [](auto& b) { EXPECT_EQ(b.tableNumber, 4); }},
        {"HostCountTables", [] { HostCountTables(); }, 9, [](auto&) {}},
        {"HostCountFields", [] { HostCountFields(3); }, 10,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 3); EXPECT_EQ(int32_t(b.long4), 911); }},
        {"HostGetTableName", [] { bool usable; uint8_t n[256]; HostGetTableName(3, n, &usable); }, 11,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 3); EXPECT_EQ(int32_t(b.long4), 911); }},
        {"HostGetFieldTypeCode", [] { HostGetFieldTypeCode(3, 4); }, 12,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 3); EXPECT_EQ(b.fieldNumber, 4); EXPECT_EQ(int32_t(b.long4), 0); }},
        {"HostGetFieldInfo", [] { int16_t t, f; uint8_t n[256]; HostGetFieldInfo(3, 4, &t, &f, n); }, 12,
         [](auto& b) { EXPECT_EQ(b.fieldNumber, 4); EXPECT_EQ(int32_t(b.long4), 911); }},
        {"HostSortTable", [] { HostSortTable(2); }, 13, [](auto& b) { EXPECT_EQ(b.lineCount, 0); }},
        {"HostQueryTable", [] { HostQueryTable(2); }, 14, [](auto& b) { EXPECT_EQ(b.tableNumber, 2); }},
        {"HostGetFieldHandle", [] { HostGetFieldHandle(2, 5); }, 17, [](auto& b) { EXPECT_EQ(b.fieldNumber, 5); }},
        {"HostSetFieldValue", [h] { HostSetFieldValue(2, 5, h); }, 18,
         [h](auto& b) { EXPECT_EQ(b.textLength, 1); EXPECT_EQ(b.textHandle, h); EXPECT_EQ(b.fieldNumber, 5); }},
        {"HostGetSelectionPosition", [] { HostGetSelectionPosition(6); }, 51, [](auto& b) { EXPECT_EQ(b.tableNumber, 6); }},
        {"HostChooseTableOrField with a table", [] { int16_t t = 2, f = 0; HostChooseTableOrField(&t, &f, 8, 9); }, 48,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 2); EXPECT_EQ(b.long1.Get(), 8); EXPECT_EQ(b.long2.Get(), 9); }},
        {"HostChooseTableOrField without", [] { int16_t t = 0, f = 0; HostChooseTableOrField(&t, &f, 0, 0); }, 49,
         [](auto&) {}},
        {"HostHasVisibleTableList", [] { HostHasVisibleTableList(); }, 301, [](auto&) {}},
        {"HostGetRealTableNumber", [] { HostGetRealTableNumber(4); }, 302, [](auto& b) { EXPECT_EQ(b.tableNumber, 4); }},
        {"HostGetRealFieldNumber", [] { HostGetRealFieldNumber(4, 6); }, 303, [](auto& b) { EXPECT_EQ(b.fieldNumber, 6); }},
        {"HostTokenizeText", [] { int16_t a, c; HostTokenizeText(P("[Orders]Total"), &a, &c); }, 50,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "[Orders]Total"); }},
        {"HostTokenizeFormula", [h] { HostTokenizeFormula(h); }, 82, [h](auto& b) { EXPECT_EQ(b.handle.GetHandle(), h); }},
        {"HostDetokenize", [h] { HostDetokenize(h); }, 116, [h](auto& b) { EXPECT_EQ(b.long1.GetHandle(), h); }},
        {"HostFindMethodByName", [] { HostFindMethodByName(P("Tally")); }, 117,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "Tally"); }},
        {"HostCallMethod", [h] { HostCallMethod(5, h, 2); }, 118,
         [h](auto& b) { EXPECT_EQ(b.long1.Get(), 5); EXPECT_EQ(b.handle.GetHandle(), h); EXPECT_EQ(b.long2.Get(), 2); }},
        {"HostPublishHotLink", [h] { HostPublishHotLink(P("Sales"), kPict, 1, 2, h, P("###"), 7, 8); }, 52,
         [h](auto& b) {
             // Each argument has a value of its own where possible, so that two positions swapped
             // in the wrapper would show up.
             EXPECT_EQ(Pascal(b.text), "Sales");
             EXPECT_EQ(b.long1.Get(), int32_t(kPict));
             EXPECT_EQ(b.tableNumber, 1);
             EXPECT_EQ(b.fieldNumber, 2);
             EXPECT_EQ(b.handle.GetHandle(), h);
             EXPECT_EQ(b.long2.Get(), 1);
             EXPECT_EQ(b.long3.Get(), 7);
             EXPECT_EQ(int32_t(b.long4), 8);
             // The short value separates publishing from asking whether a link exists: both use
             // selector 52, but the question sends 103 here.
             EXPECT_EQ(b.shortValue, 0);
             EXPECT_EQ(Pascal(b.alphaValue), "###");
         }},
        {"HostDeleteHotLink", [] { HostDeleteHotLink(P("Sales"), kPict); }, 53,
         [](auto& b) { EXPECT_EQ(b.long1.Get(), int32_t(kPict)); }},
        {"HostNotifyHotLink", [] { HostNotifyHotLink(P("Sales"), kTtr); }, 54,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "Sales"); }},
        {"HostSubscribeHotLink", [] { HostSubscribeHotLink(P("Sales"), kPict, 99); }, 58,
         [](auto& b) { EXPECT_EQ(b.long3.Get(), 99); EXPECT_EQ(int32_t(b.long4), 0); }},
        {"HostChooseHotLinkFromList", [h] { HostChooseHotLinkFromList(3, 4, h); }, 58,
         [h](auto& b) {
             // Choosing from a list shares selector 58 with subscribing to a link by name. An
             // empty name and the type '****' take the place of a particular link.
             EXPECT_EQ(b.text[0], 0);
             EXPECT_EQ(b.long1.Get(), int32_t(kAny));
             EXPECT_EQ(b.long2.Get(), 3);
             EXPECT_EQ(b.long3.Get(), 4);
             // The last argument travels as a handle in long4, where subscribing by name leaves 0.
             EXPECT_EQ(b.long4.GetHandle(), h);
         }},
        {"HostRegisterHotLinkArea", [] { HostRegisterHotLinkArea(P("Sales"), kPict, 99, true); }, 59,
         [](auto& b) { EXPECT_EQ(b.long3.Get(), 99); }},
        {"HostRegisterHotLinkArea off", [] { HostRegisterHotLinkArea(P("Sales"), kPict, 99, false); }, 63,
         [](auto& b) { EXPECT_EQ(b.long3.Get(), 99); }},
        {"HostUpdateHotLink", [] { HostUpdateHotLink(P("Sales"), kPict, P("Costs"), kTtr); }, 78,
         [](auto& b) { EXPECT_EQ(Pascal(b.alphaValue), "Costs"); EXPECT_EQ(b.long2.Get(), int32_t(kTtr)); }},
        {"HostSetExternalWindowTitle", [h] { HostSetExternalWindowTitle(P("Plan"), h); }, 66,
         [h](auto& b) { EXPECT_EQ(Pascal(b.text), "Plan"); EXPECT_EQ(b.handle.GetHandle(), h); }},
        {"HostGetDialogCurrentState", [] { HostGetDialogCurrentState(); }, 80, [](auto&) {}},
        {"HostGetWindowProcess", [] { HostGetWindowProcess(reinterpret_cast<GrafPtr>(0x7000)); }, 90,
         [](auto& b) { EXPECT_EQ(b.handle.GetPointer(), reinterpret_cast<void*>(0x7000)); }},
        {"HostGetCurrentProcess", [] { HostGetCurrentProcess(); }, 91, [](auto&) {}},
        {"HostFindDocumentFile", [] { int16_t f; HostFindDocumentFile(P("Plan.QCT"), &f); }, 100,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "Plan.QCT"); }},
        {"HostOpenDocumentFile", [] { HostOpenDocumentFile(P("Plan"), 1, 2, 3, 4); }, 101,
         [](auto& b) { EXPECT_EQ(b.handle.Get(), 1); EXPECT_EQ(int32_t(b.long4), 4); }},
        {"HostGetFilePath", [] { uint8_t p[256]; int16_t v; HostGetFilePath(p, &v); }, 115, [](auto&) {}},
        {"HostFileExists", [] { bool e; HostFileExists(P("Plan"), 5, 6, &e); }, 127,
         [](auto& b) { EXPECT_EQ(b.long3.Get(), 5); EXPECT_EQ(int32_t(b.long4), 6); }},
        {"HostIsToolBarShown", [] { HostIsToolBarShown(); }, 178, [](auto&) {}},
        {"HostShowToolBar", [] { HostShowToolBar(true); }, 179, [](auto& b) { EXPECT_EQ(b.long1.Get(), 1); }},
        {"HostCheckStackSpace", [] { HostCheckStackSpace(4096); }, 255, [](auto& b) { EXPECT_EQ(b.long1.Get(), 4096); }},
        {"HostShowToolTip", [] { HostShowToolTip(P("A tip"), &rect); }, 305,
         [](auto& b) { EXPECT_EQ(Pascal(b.alphaValue), "A tip"); EXPECT_EQ(b.long1.GetPointer(), &rect); }},
        {"HostShowAlertText", [] { HostShowAlertText(P("Note")); }, 249,
         [](auto& b) { EXPECT_EQ(Pascal(static_cast<const uint8_t*>(b.long1.GetPointer())), "Note"); }},
        {"HostShowConfirmAlert", [] { HostShowConfirmAlert(P("Sure?")); }, 250,
         [](auto& b) { EXPECT_EQ(Pascal(static_cast<const uint8_t*>(b.long1.GetPointer())), "Sure?"); }},
        {"HostDialogBegin", [] { HostDialogBegin(); }, 200, [](auto&) {}},
        {"HostOpenDialog", [context] { HostOpenDialog("ct_Legend", P("Legend"), &rect, 9, 5, 1, context); }, 201,
         [context](auto& b) {
             // The two names have different forms: the form's name ends with a zero byte, while
             // the window title is a Pascal string with its length in front.
             EXPECT_EQ(Zero(b.text), "ct_Legend");
             EXPECT_EQ(Pascal(b.alphaValue), "Legend");
             // The block carries the address of the rectangle and not a copy, so the caller's
             // rectangle must stay alive during the call.
             EXPECT_EQ(b.long2.GetPointer(), &rect);
             EXPECT_EQ(b.shortValue, 9);
             EXPECT_EQ(b.long3.Get(), 5);
             EXPECT_EQ(b.flagA, 1);
             EXPECT_EQ(b.long4.GetPointer(), context);
         }},
        {"HostCloseDialog", [dialog] { HostCloseDialog(dialog); }, 202,
         [dialog](auto& b) { EXPECT_EQ(b.long1.GetPointer(), dialog); }},
        {"HostRunDialogModal", [dialog] { DialogRunResult r; HostRunDialogModal(dialog, &r); }, 203,
         [dialog](auto& b) { EXPECT_EQ(b.long1.GetPointer(), dialog); EXPECT_EQ(b.long2.Get(), 0); }},
        {"HostRunDialogModalWithCallback",
         [dialog] { DialogRunResult r; HostRunDialogModalWithCallback(dialog, Procedure, &r); }, 203,
         [](auto& b) { EXPECT_EQ(b.long2.GetPointer(), reinterpret_cast<void*>(&Procedure)); }},
        {"HostSetDialogVariableState", [dialog] { HostSetDialogVariableState(dialog, "vTitle", true); }, 204,
         [dialog](auto& b) {
             EXPECT_EQ(b.long1.GetPointer(), dialog);
             // A variable's name goes in alphaValue ending with a zero byte, although other calls
             // put Pascal strings in the same field.
             EXPECT_EQ(Zero(b.alphaValue), "vTitle");
             EXPECT_EQ(b.flagA, 1);
         }},
        {"HostSetDialogNumber", [dialog] { HostSetDialogNumber(dialog, "vCount", 42); }, 208,
         [](auto& b) { EXPECT_EQ(b.longValue.Get(), 42); EXPECT_EQ(Zero(b.alphaValue), "vCount"); }},
        {"HostGetDialogNumber", [dialog] { HostGetDialogNumber(dialog, "vCount"); }, 207, [](auto&) {}},
        {"HostSetDialogReal", [dialog] { HostSetDialogReal(dialog, "vScale", 2.5); }, 210,
         [](auto& b) { EXPECT_EQ(b.realValue, 2.5); }},
        {"HostSetDialogText", [dialog] { HostSetDialogText(dialog, "vTitle", P("Sales")); }, 212,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "Sales"); }},
        {"HostDialogNameEquals", [] { HostDialogNameEquals("vCancel", "vDiscard"); }, 214,
         [](auto& b) { EXPECT_EQ(Pascal(b.text), "vCancel"); EXPECT_EQ(Zero(b.alphaValue), "vDiscard"); }},
        {"HostEnterDialogContext", [context] { HostEnterDialogContext(context); }, 215,
         [context](auto& b) { EXPECT_EQ(b.long1.GetPointer(), context); }},
        {"HostLeaveDialogContext", [context, dialog] { HostLeaveDialogContext(context, dialog); }, 216,
         [dialog](auto& b) { EXPECT_EQ(b.long2.GetPointer(), dialog); }},
        {"HostGetDialogTextArrayElement", [dialog] { uint8_t t[256]; HostGetDialogTextArrayElement(dialog, "vList", 3, t); },
         218, [](auto& b) { EXPECT_EQ(b.long2.Get(), 3); }},
        {"HostGetDialogLongArrayElement", [dialog] { HostGetDialogLongArrayElement(dialog, "vList", 4); }, 219,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 4); }},
        {"HostSetDialogAreaProc", [dialog] { HostSetDialogAreaProc(dialog, "vPreview", kChartPreferencesPreviewProcedure, AreaProcedure); }, 221,
         [](auto& b) { EXPECT_EQ(b.longValue.Get(), 3); EXPECT_EQ(Zero(b.alphaValue), "vPreview"); }},
        {"HostFillDialogArrayFromResource", [dialog] { HostFillDialogArrayFromResource(dialog, "vList", 14506, MakeFourCharCode("MENU")); }, 223,
         [](auto& b) { EXPECT_EQ(uint32_t(b.long2.Get()), MakeFourCharCode("MENU")); EXPECT_EQ(b.long3.Get(), 14506); }},
        {"HostFillDialogArrayWithTables", [dialog] { HostFillDialogArrayWithTables(dialog, "vTables", 0, false); }, 224,
         [](auto& b) { EXPECT_EQ(int32_t(b.long4), 911); }},
        {"HostFillDialogArrayWithFields", [dialog] { HostFillDialogArrayWithFields(dialog, "vFields", 2, nullptr, true); }, 225,
         [](auto& b) { EXPECT_EQ(b.tableNumber, 2); EXPECT_EQ(int32_t(b.long4), 0); }},
        {"HostLoadDialogVariables", [dialog] { HostLoadDialogVariables(dialog); }, 226,
         [dialog](auto& b) { EXPECT_EQ(b.long1.GetPointer(), dialog); }},
        {"HostRedrawDialog", [dialog] { HostRedrawDialog(dialog); }, 227, [](auto&) {}},
        {"HostClearDialogTextArray", [dialog] { HostClearDialogTextArray(dialog, "vList"); }, 228, [](auto&) {}},
        {"HostSetDialogTextArrayElement", [dialog] { HostSetDialogTextArrayElement(dialog, "vList", 2, P("Two")); }, 229,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 2); EXPECT_EQ(Pascal(b.text), "Two"); }},
        {"HostSetDialogDate", [dialog] { HostSetDialogDate(dialog, "vDay", date); }, 230,
         [](auto& b) { EXPECT_EQ(b.dateValue[2], 1999); }},
        {"HostGetDialogDate", [dialog] { int16_t d[3]; HostGetDialogDate(dialog, "vDay", d); }, 231, [](auto&) {}},
        {"HostSetDialogObjectsVisible", [dialog] { HostSetDialogObjectsVisible(dialog, "vAxis", true); }, 232,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 1); }},
        {"HostShowDialogPage", [dialog] { HostShowDialogPage(dialog, 3); }, 233, [](auto& b) { EXPECT_EQ(b.long2.Get(), 3); }},
        {"HostGetDialogPage", [dialog] { HostGetDialogPage(dialog); }, 234, [](auto&) {}},
        {"HostGetDialogPrintInfo", [dialog] { uint8_t a[256], c[256]; HostGetDialogPrintInfo(dialog, 6, 7, a, c); }, 237,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 6); EXPECT_EQ(b.longValue.Get(), 7); }},
        {"HostClearDialogLongArray", [dialog] { HostClearDialogLongArray(dialog, "vCodes"); }, 239, [](auto&) {}},
        {"HostSetDialogNumberArrayElement", [dialog] { HostSetDialogNumberArrayElement(dialog, "vCodes", 2, 50); }, 240,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 2); EXPECT_EQ(b.long3.Get(), 50); }},
        {"HostFillDialogTextArrayFromText", [dialog, h] { HostFillDialogTextArrayFromText(dialog, "vList", h, 1); }, 241,
         [h](auto& b) { EXPECT_EQ(b.handle.GetHandle(), h); EXPECT_EQ(b.long2.Get(), 1); }},
        {"HostGetDialogArraySize", [dialog] { HostGetDialogArraySize(dialog, "vList"); }, 242, [](auto&) {}},
        {"HostResizeDialogArray", [dialog] { HostResizeDialogArray(dialog, "vList", 2, -1); }, 243,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 2); EXPECT_EQ(b.long3.Get(), -1); }},
        {"HostInvalidateDialogObject", [dialog] { HostInvalidateDialogObject(dialog, "vPreview"); }, 244, [](auto&) {}},
        {"HostSetDialogObjectEnterable", [dialog] { HostSetDialogObjectEnterable(dialog, "vTitle", true); }, 251,
         [](auto& b) { EXPECT_EQ(b.flagA, 1); }},
        {"HostSetDialogObjectProperty", [dialog] { HostSetDialogObjectProperty(dialog, "vValue", 1, 4.5, nullptr); }, 252,
         [](auto& b) { EXPECT_EQ(b.long2.Get(), 1); EXPECT_EQ(b.realValue, 4.5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a wrapper that sends nothing fails below instead of being
        // checked against the block of the case before.
        engine.sent.clear();
        c.call();
        ASSERT_FALSE(engine.sent.empty());
        // The last call sent is the one compared, so a wrapper may make other calls ahead of its
        // own.
        EXPECT_EQ(engine.sent.back().selector, c.selector);
        c.check(engine.sent.back().block);
    }
}

TEST(EngineCalls, TheDoorSendsEitherSignToTheSameHandler) {
    EngineRecorder engine{91};
    engine.Answer(91, [](EngineCallbackBlock* block) { block->long1.Set(4); });
    // A negative selector reaches the handler of its positive counterpart, and the recorder notes
    // 91 both times.
    for (int16_t selector : {91, -91}) {
        // A fresh zeroed block for each sign, so the 4 must come from the handler in that round.
        EngineCallbackBlock block{};
        ForwardToPluginCallback(selector, &block);
        EXPECT_EQ(block.long1.Get(), 4);
    }
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{91, 91}));
}

TEST(EngineCalls, FormulasRunThePendingObjectMethodsFirst) {
    EngineRecorder engine{30, 31, 65, 84};
    HostExecuteFormulaText(P("vTotal:=1"));
    HostValue value;
    HostEvaluateFormulaReal(P("2*3"), &value);
    HostEvaluateTokensReal(0x2000, &value);
    // Every one of the three sends 65 before its own selector. The order matters to a formula that
    // reads something a waiting method still has to set.
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{65, 30, 65, 31, 65, 84}));
    // The call at index 1 is the executed formula, which has no result to return, so no address is
    // passed. Index 3 is the evaluated one.
    EXPECT_EQ(engine.sent[1].block.long1.Get(), 0);
    EXPECT_NE(engine.sent[3].block.long1.GetPointer(), nullptr) << "the result record's address";
}

TEST(EngineCalls, AFormulaThatCannotBeCopiedNeverReachesTheEngine) {
    EngineRecorder engine{30, 31, 65};
    // With 0 allowed, the very next allocation fails, which is the copy of the formula's text.
    TbxFailAllocationsAfter(0);
    HostValue value;
    EXPECT_EQ(HostEvaluateFormulaReal(P("2*3"), &value), memFullErr);
    EXPECT_EQ(HostExecuteFormulaText(P("2*3")), memFullErr);
    // Lifted before the last check, since the setting is shared by the whole toolbox and would
    // make later allocations fail too.
    TbxClearAllocationFailures();
    // Not even 65 was sent: the copy is made before the pending methods run, so running out of
    // memory leaves nothing half done.
    EXPECT_TRUE(engine.sent.empty());
}

TEST(EngineCalls, EvaluatedValuesComeBackInTheComponentsKinds) {
    struct Case {
        uint8_t engineKind;
        // The component's kind for each engine type. Both sorts of engine string come back as 0,
        // and an undefined value as -1.
        int16_t kind;
    } cases[] = {{kEngineReal, 1}, {kEngineText, 2}, {kEngineDate, 4}, {kEngineBoolean, 6}, {kEngineLong, 9},
                 {kEnginePicture, 3}, {kEngineTime, 11}, {kEngineStringVariable, 0}, {kEngineAlpha, 0},
                 {kEngineUndefined, -1}};
    for (const Case& c : cases) {
        EngineValueRecord record{};
        record.type = c.engineKind;
        // A picture is held as a handle at a position of its own; the other types get a real
        // number at offset 2, behind the type.
        if (c.engineKind == kEnginePicture) record.Write<Handle>(kValueDataHandle, 0x88);
        else record.Write<double>(2, 2.5);
        if (c.engineKind == kEngineStringVariable || c.engineKind == kEngineAlpha)
            std::memcpy(record.String(), "\x03" "abc", 4);
        HostValue value;
        ConvertHostValue(&record, &value);
        EXPECT_EQ(value.kind, c.kind) << int(c.engineKind);
        // The content is compared for reals, pictures and strings; for the other types only the
        // kind is checked.
        if (c.kind == 1) {
            EXPECT_EQ(value.Real(), 2.5);
        } else if (c.kind == 3) {
            // Read through the long field but compared without a sign, because a handle is an
            // unsigned value.
            EXPECT_EQ(uint32_t(value.Long()), 0x88u);
        } else if (c.kind == 0) {
            EXPECT_EQ(Pascal(value.string), "abc");
        }
    }
}

TEST(EngineCalls, HotLinkAnswersAreReadByTheirCodes) {
    static int16_t code;
    EngineRecorder engine{52, 55, 78};
    engine.Answer(52, [](EngineCallbackBlock* block) { block->result = code; });
    engine.Answer(78, [](EngineCallbackBlock* block) { block->result = code; });
    // Each question has one code that means yes: 12003 for a link that exists and 12004 for one
    // that was updated. Everything else means no, even 0, and each question's yes is a no for the
    // other.
    for (int16_t answer : {12003, 0, 12000, -1, 12004}) {
        code = answer;
        EXPECT_EQ(HostHotLinkExists(P("Sales"), kPict), answer == 12003) << answer;
        EXPECT_EQ(HostUpdateHotLink(P("Sales"), kPict, P("Costs"), kPict), answer == 12004) << answer;
    }
    // Points at the block of the last question sent with selector 52, the one that was answered
    // with 12004.
    const EngineCallbackBlock* exists = engine.Last(52);
    EXPECT_EQ(exists->shortValue, 103);
    EXPECT_EQ(exists->handle.Get(), 0);
    // Joined with "or", the three fields give 0 only if each of them is 0.
    EXPECT_EQ(exists->long2.Get() | exists->long3.Get() | int32_t(exists->long4), 0);

    static int32_t data;
    engine.Answer(55, [](EngineCallbackBlock* block) {
        block->handle.Set(data);
        block->long2.Set(6);
    });
    // The answer is a handle on success and a negative number when there is no data: 0x40 gives 0
    // and -1 gives 1. The stamp is passed back in both cases.
    for (int32_t value : {0x40, -1}) {
        data = value;
        int32_t stamp = 0;
        Handle h = 0;
        EXPECT_EQ(HostGetHotLinkData(P("Sales"), kPict, &stamp, &h), value < 0 ? 1 : 0) << value;
        EXPECT_EQ(stamp, 6);
    }
}

TEST(EngineCalls, FormattingChoosesBetweenTheEngineAndNothing) {
    EngineRecorder engine{47};
    engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x04" "1.50", 5); });
    Handle text = 0;
    HostValue value{};
    value.kind = -2;
    // Kind -2 cannot be formatted. The wrapper refuses it without asking the engine, which the
    // empty list of calls below confirms.
    EXPECT_EQ(HostFormatValue(&value, P("#.##"), 0, &text), -1);
    value.kind = 3;
    // Only the low 16 bits are compared, where -1 reads as 0xFFFF. A picture has no text form, and
    // the caller's handle stays 0.
    EXPECT_EQ(uint16_t(HostFormatValue(&value, P("#.##"), 0, &text)), 0xFFFFu);
    EXPECT_EQ(text, 0u);
    EXPECT_TRUE(engine.sent.empty());
    // A string without a format comes back as it is, without the engine.
    value.kind = 0;
    std::memcpy(value.string, "\x05" "North", 6);
    ASSERT_EQ(HostFormatValue(&value, nullptr, 0, &text), 0);
    // The handle holds the bare characters without a length byte, so its size, 5, is the length of
    // the text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(text)), TbxGetHandleSize(text)), "North");
    // The text handle is the caller's to dispose of after each success.
    TbxDisposeHandle(text);
    EXPECT_TRUE(engine.sent.empty());
    // A real goes with its kind and format.
    value.kind = 1;
    const double real = 1.5;
    // The value is stored as plain bytes, so the number is copied in and not assigned.
    std::memcpy(value.value, &real, 8);
    ASSERT_EQ(HostFormatValue(&value, P("#.00"), 0, &text), 0);
    // The text is the one the handler always gives, so this shows that the engine's answer is
    // passed on, not how a number is formatted.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(text)), TbxGetHandleSize(text)), "1.50");
    TbxDisposeHandle(text);
    ASSERT_EQ(engine.sent.size(), 1u);
    // The component's kind 1 must be translated into the engine's own code for a real before it is
    // sent.
    EXPECT_EQ(engine.sent[0].block.long1.Get(), kEngineReal);
    EXPECT_EQ(engine.sent[0].block.realValue, 1.5);
    EXPECT_EQ(Pascal(engine.sent[0].block.alphaValue), "#.00");
    // A string with a format: the value at 10, the format at 310.
    value.kind = 0;
    ASSERT_EQ(HostFormatValue(&value, P("(###)"), 0, &text), 0);
    TbxDisposeHandle(text);
    EXPECT_EQ(Pascal(engine.sent[1].block.text), "North");
    EXPECT_EQ(Pascal(engine.sent[1].block.alphaValue), "(###)");
}

TEST(EngineCalls, AValueArrayHasARecordZeroMarkedFive) {
    for (int16_t n : {0, 1, 3}) {
        Handle values = 0;
        ASSERT_EQ(NewHostValueArray(n, &values), noErr);
        // There is one record more than asked for, of 260 bytes each: for 3 values, 4 * 260 = 1040
        // bytes, and for none still a single record.
        EXPECT_EQ(TbxGetHandleSize(values), (n + 1) * 260);
        int16_t first;
        std::memcpy(&first, TbxDeref(values), 2);
        // Record zero starts with the number 5 in two bytes and comes before the values, which
        // therefore count from 1.
        EXPECT_EQ(first, 5);
        // Value n lies at n * 260, just behind record zero and the values before it. The next
        // index is past the end and gives no pointer instead of an address outside the block.
        EXPECT_EQ(GetHostValueAt(values, n), reinterpret_cast<EngineValueRecord*>(TbxDeref(values) + n * 260));
        EXPECT_EQ(GetHostValueAt(values, int16_t(n + 1)), nullptr);
        DisposeChartHandle(values);
    }
}

TEST(EngineCalls, AnEditedFormulaLongerThanAStringIsRefused) {
    static std::string edited;
    EngineRecorder engine{248};
    // Plays a user who replaces the text and confirms. The handle has to be unlocked before it
    // changes size, and its address is taken only afterwards, because resizing may move the block.
    engine.Answer(248, [](EngineCallbackBlock* block) {
        Handle text = block->handle.GetHandle();
        TbxUnlockHandle(text);
        TbxSetHandleSize(text, int32_t(edited.size()));
        std::memcpy(TbxDeref(text), edited.data(), edited.size());
        // A 1 in this field reports that the edit was accepted.
        block->long1.Set(1);
    });
    uint8_t formula[256];
    // The length byte and the twelve characters of the formula make 13 bytes.
    std::memcpy(formula, P("[Sales]Total"), 13);
    edited = "[Sales]Total*2";
    EXPECT_TRUE(HostEditFormula(formula, 0));
    EXPECT_EQ(Pascal(formula), "[Sales]Total*2");
    const int beeps = TbxSysBeepCount();
    // 300 characters do not fit a Pascal string, whose length byte ends at 255. The edit is
    // refused as a whole: the formula keeps its earlier text, nothing is cut short, and one beep
    // tells the user.
    edited = std::string(300, 'x');
    EXPECT_FALSE(HostEditFormula(formula, 0));
    EXPECT_EQ(Pascal(formula), "[Sales]Total*2");
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
}

TEST(EngineCalls, EngineInformationSetsVersionAndFileFinding) {
    StartedChart chart;
    static int32_t flags;
    EngineRecorder engine{56};
    engine.Answer(56, [](EngineCallbackBlock* block) {
        block->long1.Set(flags);
        // Only the low half of the word is the version: 0x0674 is 1652. The bits set above it must
        // not find their way into the result.
        block->long2.Set(int32_t(0xF0010674u));
    });
    // Three words for one flag, bit 5 or 0x20: none set, only that one, and all except it. The
    // last proves that the other bits are not mistaken for it.
    for (uint32_t word : {0u, 1u << (31 - 26), ~(1u << (31 - 26))}) {
        flags = int32_t(word);
        // The answers go into the state of the started chart, so there has to be one before this
        // call.
        HostGetEngineInfo();
        EXPECT_EQ(chart.State()->engineVersion, 1652);
        EXPECT_EQ(chart.State()->engineFindsFiles, word == (1u << (31 - 26)) ? 1 : 0) << word;
    }
}

// A dialog whose context or form the engine cannot make stops quietly.
class NeverFilled : public ChartDialog {
public:
    const char* Form() const override { return "ct_Missing"; }
    // Running the dialog to its end would call this, so the flag shows whether the protocol went
    // that far.
    void ReadBack(void*) override { read = true; }
    bool read = false;
};

TEST(EngineCalls, TheDialogProtocolStopsOnANullContext) {
    // No answer is set for 200, so the context stays null. 201 and 203 are recorded too, so that
    // opening or running the dialog after that would be noticed.
    EngineRecorder engine{200, 201, 203};
    NeverFilled dialog;
    // Without a context the run ends with 20 after its first call: no dialog is opened, and
    // nothing is read back.
    EXPECT_EQ(RunChartDialog(dialog), 20);
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{200}));
    EXPECT_FALSE(dialog.read);
}

} // namespace

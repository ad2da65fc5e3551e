/*
 * Exercises the form dialog's engine services that need no open window: markers, variable access,
 * scope prefixes, formulas, command and method names, and the tool bar. Most tests install a
 * handler for a selector on the engine double, make the call, then compare either the answer or
 * the block the double recorded. A handler that leaves the block's result untouched counts as
 * success, while a selector without a handler answers with an engine error. Recorded calls pile up
 * within a test until Forget is called, so counts cover everything since then.
 */
#include "FormDialogFixture.h"

#include "framework/foundation/DataObject.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/FormDialogValues.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

TEST_F(FormDialogTest, EngineMarkerOfAnUnknownKindIsEmpty) {
    engine.markers[3] = "<<end>>";
    UnicodeHandleString marker;
    FormDialog::GetEngineMarker(3, &marker);
    EXPECT_EQ(Text(&marker), "<<end>>");
    // The marker string still holds "<<end>>" from the read above, so a length of 0 also shows
    // that the failed read empties its target.
    FormDialog::GetEngineMarker(77, &marker);
    EXPECT_EQ(marker.GetLength(), 0) << "the text the engine left with its error is not read";
}

TEST_F(FormDialogTest, VariablesInScopeGoToTheirSelectorAndLocalOnesToNone) {
    // A selector of 0 marks a name for which nothing may be sent.
    struct Case {
        std::string name;
        int16_t selector;
        std::string bare;
    } cases[] = {
        {"vTotal", kSelStoreVariable, "vTotal"},
        {"<>vShared", kSelStoreInterprocessVariable, "vShared"},
        {"$vLocal", 0, ""},
    };
    engine.On(kSelStoreVariable, [](EngineCallbackBlock&) {});
    engine.On(kSelStoreInterprocessVariable, [](EngineCallbackBlock&) {});
    int value = 0;
    for (const Case& c : cases) {
        // Without this, Sent() in the "$vLocal" case would still list the calls of the two cases
        // before it.
        engine.Forget();
        TestString name(c.name);
        bool answer = AccessVariableInScope(&value, name, 10, 1);
        if (c.selector == 0) {
            EXPECT_FALSE(answer) << c.name;
            EXPECT_EQ(engine.Sent(), std::vector<int16_t>{}) << "nothing called";
            continue;
        }
        EXPECT_TRUE(answer) << c.name;
        const EngineCallbackBlock& in = engine.Last(c.selector).in;
        EXPECT_EQ(GetPascal(in.text), c.bare);
        // The address of the value travels in the block, not a copy of its contents.
        EXPECT_EQ(in.handle.GetPointer(), &value);
        EXPECT_EQ(in.releaseOldValue, 1);
    }
    // The same name was accepted in the loop, so the false answer below comes from the engine
    // error alone.
    engine.Remove(kSelStoreVariable);
    TestString name("vTotal");
    EXPECT_FALSE(AccessVariableInScope(&value, name, 10, 0)) << "an engine error answers false";
}

TEST_F(FormDialogTest, ScopeFromVariableNameStripsItsPrefix) {
    // A lone "<" is no prefix and stays in the name. In the last case 41 characters go in, "$" is
    // stripped first and the remaining 40 are cut to 31; cutting before stripping would leave 30.
    struct Case {
        std::u16string name;
        int32_t scope;
        std::u16string rest;
    } cases[] = {
        {u"<>x", 2, u"x"},
        {u"\u25CAshared", 2, u"shared"},
        {u"$i", 0, u"i"},
        {u"plain", 1, u"plain"},
        {u"<x", 1, u"<x"},
        {u"", 1, u""},
        {u"$" + std::u16string(40, u'a'), 0, std::u16string(31, u'a')},
    };
    for (const Case& c : cases) {
        UnicodeHandleString name;
        name.SetFromUnicodeText(c.name.c_str());
        EXPECT_EQ(ScopeFromVariableName(&name), c.scope);
        std::u16string rest(size_t(name.GetLength()), u' ');
        // Characters of a StringObject count from 1, those of the standard string from 0.
        for (int32_t i = 1; i <= name.GetLength(); ++i) rest[size_t(i - 1)] = name.GetCharAt(i);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST_F(FormDialogTest, FormulaEvaluationAnswersNoneOnAnEngineErrorAndGivesTheRecordBack) {
    TestString formula("1+");
    // Counted after the formula string exists, so that the string's own handle does not disturb
    // the comparison at the end.
    int32_t handles = TbxLiveHandleCount();
    EXPECT_EQ(bridge->EvaluateFormula(formula), nullptr) << "no handler: an engine error";
    EXPECT_EQ(engine.Count(kSelDisposeValue), 0);
    engine.On(kSelEvaluateFormula, [](EngineCallbackBlock& b) {
        auto* record = static_cast<EngineValueRecord*>(b.long1.GetPointer());
        EXPECT_EQ(reinterpret_cast<uint8_t*>(record)[0], 255);
        b.result = 2;
    });
    // A result of 2 set by the handler must lead to the same null answer as a missing handler.
    EXPECT_EQ(bridge->EvaluateFormula(formula), nullptr);
    engine.On(kSelEvaluateFormula, [](EngineCallbackBlock&) {});
    engine.On(kSelDisposeValue, [](EngineCallbackBlock&) {});
    DataObject* value = bridge->EvaluateFormula(formula);
    ASSERT_NE(value, nullptr) << "a record with no counterpart gives a null value";
    delete value;
    // No Forget comes before this, so the count spans all three evaluations: the two that failed
    // add no disposal.
    EXPECT_EQ(engine.Count(kSelDisposeValue), 1);
    // The dialog selectors are recorded with a minus sign; this one must go out as it is.
    EXPECT_EQ(engine.Last(kSelDisposeValue).sent, kSelDisposeValue) << "sent positive";
    EXPECT_EQ(TbxLiveHandleCount(), handles) << "the formula's text handle is disposed";
}

TEST_F(FormDialogTest, NamesAndNumbersOfCommandsAndMethods) {
    engine.On(kSelCommandName, [](EngineCallbackBlock& b) {
        PutPascal(b.alphaValue, b.shortValue == 12 ? "ALERT" : "");
    });
    // Answers with the length of the name it received, so the number returned below shows the cut:
    // 100 characters sent, 80 arrived.
    engine.On(kSelMethodNumberByName, [](EngineCallbackBlock& b) { b.long1.Set(GetPascal(b.text).size()); });
    UnicodeHandleString name;
    FormDialog::GetCommandName(&name, 12);
    EXPECT_EQ(Text(&name), "ALERT");
    TestString method(std::string(100, 'm'));
    EXPECT_EQ(FormDialog::FindMethodNumber(method), 80) << "names go cut at 80 characters";
    engine.On(kSelToolBarState, [](EngineCallbackBlock& b) {
        // The flag is not a plain 1 here, and 0x101 must still read as shown.
        b.long1.Set(0x101);
        b.long2.Set(30);
    });
    bool shown = false;
    int16_t number = 0;
    GetToolBarState(&shown, &number);
    EXPECT_TRUE(shown);
    EXPECT_EQ(number, 30);
    // Close, open and toggle share this selector and differ just in long1: 0, 1 and 2 in that
    // order.
    engine.On(kSelToolBarWindow, [](EngineCallbackBlock&) {});
    RequestCloseToolBarWindow();
    RequestOpenToolBarWindow();
    RequestToggleToolBarWindow();
    std::vector<int32_t> asked;
    for (const EngineCall& call : engine.calls)
        if (call.sent == -kSelToolBarWindow) asked.push_back(call.in.long1.Get());
    EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2}));
}

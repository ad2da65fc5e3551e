// A posted-event session whose process also runs method text: the engine's
// file gives the command names and syntax graphs, and a line is tokenized
// and run in the session's process as a method's line is.
#pragma once

#include "engine/forms/runtime/tests/PostedSessionFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <string>

class MethodTextSession : public PostedFormSession {
protected:
    void SetUp() override {
        PostedFormSession::SetUp();
        // Table 1 runs the forms the builder stored.
        UseStoredForms();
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
    void UseStoredForms() {
        ASSERT_NE(storedList, Handle(0)) << "the builder stored forms for table 1";
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &storedList, 4);
    }
    int16_t engineFile = 0;
};

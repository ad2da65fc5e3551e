// Method text read with the engine's own vocabulary (the command names, the
// symbols and the syntax graphs of its resource file): a line is tokenized,
// shown again by the detokenizer, or run by the interpreter in a test
// process that has the table "People" with the alpha field "Name".
#pragma once

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>

// Tokenizes a line into code (a handle of at least kNewCodeSize bytes).
inline void TokenizeLine(Handle code, const std::string& line) {
    Handle text = TbxNewHandle(int32_t(line.size()));
    std::memcpy(TbxDeref(text), line.data(), line.size());
    TokenizeFormula(0, code, text, int32_t(line.size()), 1);
    TbxDisposeHandle(text);
}

// Tokenizes and runs a line in the current process; the error it stopped
// with (cleared).
inline int16_t RunLine(Handle code, const std::string& line) {
    TokenizeLine(code, line);
    TypedValue result;
    LastError = 0;
    ExecuteMethod(0, nullptr, nullptr, code, 1, &result, 0, 0, 0, 0, 0, -1, 0, nullptr);
    int16_t error = LastError;
    LastError = 0;
    return error;
}

class MethodTextTest : public EngineText {
protected:
    Handle code = 0;
    void SetUp() override {
        EngineText::SetUp();
        // The engine's own conversion, which brings the graphs to host order.
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        LoadTextTables();
        MakeIdleTestProcesses(1);
        CurrentProcessRecord()->noYield = 1;
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}}}});
        code = TbxNewHandleClear(kNewCodeSize);
    }
    void TearDown() override {
        TbxDisposeHandle(code);
        // The syntax graphs held are the engine file's, which closes below.
        ResetCommandSyntax();
        ResetCommandNameIndex();
        SetTestTables({});
        ClearTestProcesses();
        LastError = 0;
        EngineText::TearDown();
    }
    // The code as the detokenizer shows it.
    std::string Shown() {
        Handle text = 0;
        DetokenizeCode(0, code, &text, -1, nullptr, nullptr);
        std::string s(reinterpret_cast<char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
        TbxDisposeHandle(text);
        return s;
    }
    static std::string Item(int16_t list, int16_t n) {
        uint8_t s[256];
        GetIndexedString(s, list, n);
        return Str(s);
    }
};

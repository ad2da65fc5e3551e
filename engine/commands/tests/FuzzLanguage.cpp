/*
 * Runs lines of method text in one test process and moves values between C++ and that process's
 * variables. PrepareFuzzLanguage must come first, since FuzzInProcess switches to the resource
 * file it opened. Inside FuzzInProcess a target can store inputs with FuzzStore or FuzzReplace,
 * run FuzzLine, and read results back with FuzzNumber or FuzzData. The stored names collect in
 * gNames so that EndFuzzLanguage can free their values before the process goes.
 */
#include "engine/commands/tests/FuzzLanguage.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/commands/ListCommands.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <vector>

namespace {

int16_t gEngineFile = 0;
std::vector<std::string> gNames;

// Builds the length-prefixed name the variable calls take: "vB" becomes 2, 'v', 'B'. Callers here
// pass 32 bytes, so a name may have at most 31 characters.
void Designate(const char* name, uint8_t* designator) {
    designator[0] = uint8_t(std::strlen(name));
    std::memcpy(designator + 1, name, designator[0]);
}

} // namespace

void PrepareFuzzLanguage() {
    if (gEngineFile > 0) return;
    gEngineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    TbxSetResFileFlipProc(gEngineFile, FlipEngineFileResource);
    LoadInternationalTables();
    LoadTextTables();
    ResetCommandSyntax();
    ResetCommandNameIndex();
    MakeIdleTestProcesses(1);
    gErrors.ErrorMessagesOn = 0;
}

void EndFuzzLanguage() {
    if (gEngineFile <= 0) return;
    // The values are freed while their process still exists. Each name is already in gNames, so
    // the FuzzStore under FuzzReplace adds nothing to the vector while this loop walks it.
    FuzzInProcess([] {
        for (const std::string& name : gNames) FuzzReplace(name.c_str(), TypedValue{});
        DisposeLanguageLists();
    });
    gNames.clear();
    ClearTestProcesses();
    ResetCommandSyntax();
    ResetCommandNameIndex();
    TbxCloseResFile(gEngineFile);
    gEngineFile = 0;
}

void FuzzInProcess(const std::function<void()>& fn) {
    RunInTestProcess(1, [&] {
        const int16_t saved = TbxCurResFile();
        TbxUseResFile(gEngineFile);
        fn();
        TbxUseResFile(saved);
    });
}

int16_t FuzzLine(const std::string& line) {
    Handle code = TbxNewHandleClear(kNewCodeSize);
    Handle text = TbxNewHandle(int32_t(line.size()));
    std::memcpy(TbxDeref(text), line.data(), line.size());
    TokenizeFormula(0, code, text, int32_t(line.size()), 0);
    TbxDisposeHandle(text);
    // Cleared after tokenizing, so the answer is what execution reported and not something left by
    // the tokenizer or an earlier line.
    LastError = 0;
    TypedValue ignored{};
    ExecuteMethod(0, nullptr, nullptr, code, 1, &ignored, 0, 0, 0, 0, 0, -1, 0, nullptr);
    DisposeValue(&ignored);
    TbxDisposeHandle(code);
    const int16_t error = LastError;
    LastError = 0;
    return error;
}

void FuzzStore(const char* name, const TypedValue& value) {
    uint8_t designator[32];
    Designate(name, designator);
    StoreVariable(designator, &value);
    bool known = false;
    for (const std::string& n : gNames) known = known || n == name;
    if (!known) gNames.push_back(name);
}

TypedValue FuzzFetch(const char* name) {
    uint8_t designator[32];
    Designate(name, designator);
    TypedValue out{};
    FetchVariable(designator, &out);
    return out;
}

void FuzzReplace(const char* name, const TypedValue& value) {
    // The fetched value carries the variable's own handles, so disposing it frees what the
    // variable held; the store then overwrites those stale handles.
    TypedValue old = FuzzFetch(name);
    DisposeValue(&old);
    FuzzStore(name, value);
}

double FuzzNumber(const char* name) {
    TypedValue v = FuzzFetch(name);
    if (v.type == kRealValue) return interp::Get<double>(&v, vt::Payload);
    if (v.type == kLongValue || v.type == vt::Time) return interp::Get<int32_t>(&v, vt::Payload);
    // Far outside the int32 range, this marks a variable that holds no number.
    return -1e300;
}

std::string FuzzData(const char* name) {
    TypedValue v = FuzzFetch(name);
    Handle h = interp::DataHandleOf(&v);
    return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

TypedValue FuzzReal(double x) {
    TypedValue v{};
    interp::SetReal(&v, x);
    return v;
}

TypedValue FuzzBlob(const std::string& bytes) {
    TypedValue v{};
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    // Empty input still gets a handle, of size 0, with nothing copied into it.
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    interp::SetDataValue(&v, vt::Blob, int32_t(bytes.size()), h);
    return v;
}

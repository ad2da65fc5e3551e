// The variable family of the callback entry: reading and assigning language
// variables (process and interprocess), values to and from text, comparing
// texts, converting strings between character sets, extended-real arrays,
// formulas and tokenised code run for a plug-in, and finding project
// methods and built-in commands by name.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/forms/dialogs/TextEditor.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/TextTables.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/DocumentDialogs.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FileLocations.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/Runtime.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/UtilState.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Catalog.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/web/WebContexts.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kNoMemory = -108;
constexpr int16_t kNoHandle = -109;

// --- Names ---

// A variable name of the block: the interprocess mark (215) or "<>" in
// front names the interprocess variable of the rest. The bare name (at most
// 31 characters) into a designator; whether it is interprocess.
bool SplitName(const uint8_t* text, VariableDesignator name) {
    int skip = 0;
    if (text[0] >= 1 && text[1] == 215) skip = 1;
    else if (text[0] >= 2 && text[1] == '<' && text[2] == '>') skip = 2;
    std::memset(name, 0, sizeof(VariableDesignator));
    int n = std::min(int(text[0]) - skip, 31);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, text + 1 + skip, size_t(n));
    return skip > 0;
}

void Fetch(const uint8_t* name, bool interprocess, TypedValue* value) {
    if (interprocess) FetchInterprocessVariable(name, value);
    else FetchVariable(name, value);
}

void Store(const uint8_t* name, bool interprocess, const TypedValue* value) {
    if (interprocess) StoreInterprocessVariable(name, value);
    else StoreVariable(name, value);
}

TypedValue* CallerValue(const EngineSlot& slot) { return static_cast<TypedValue*>(slot.GetPointer()); }

// 19, 20, 125, 126: 125 and 126 always work on the interprocess table, the
// others when the name says so.
void ReadOrAssign(int16_t selector, EngineCallbackBlock* block) {
    TypedValue* caller = CallerValue(block->handle);
    VariableDesignator name;
    bool interprocess = SplitName(block->text, name) || selector == 125 || selector == 126;
    if (!caller || name[0] == 0) {
        block->result = -1;
        return;
    }
    LastError = 0;
    if (selector == 19 || selector == 125) {
        Fetch(name, interprocess, caller);
    } else {
        TypedValue old{};
        Fetch(name, interprocess, &old);
        if (block->releaseOldValue && old.type != kUndefinedValue) DisposeValue(&old);
        Store(name, interprocess, caller);
    }
    block->result = LastError;
}

// 514: the variable, made empty of the type in `long1` when missing.
void EnsureVariable(EngineCallbackBlock* block) {
    VariableDesignator name;
    bool interprocess = SplitName(block->text, name);
    if (name[0] == 0) {
        block->result = -1;
        return;
    }
    LastError = 0;
    TypedValue value{};
    Fetch(name, interprocess, &value);
    if (value.type == kUndefinedValue) {
        int32_t type = block->long1.Get();
        std::memset(&value, 0, sizeof value);
        if (type >= kTwoDimensionalArray && type <= kBooleanArray) {
            // An array starts declared with no elements.
            static const uint8_t elements[] = {0, 1, 8, 9, 4, 2, 10, 0, 0, 6};
            if (!DeclareArray(&value, elements[type - kTwoDimensionalArray], 0, true, 80)) {
                block->result = kNoMemory;
                return;
            }
        } else {
            value.type = uint8_t(type);
        }
        Store(name, interprocess, &value);
        Fetch(name, interprocess, &value);
    }
    if (TypedValue* caller = CallerValue(block->handle)) *caller = value;
    block->result = LastError;
}

// --- Values and text ---

void ValueToText(EngineCallbackBlock* block) {
    int32_t kind = block->long1.Get();
    uint8_t format[82];
    std::memcpy(format, block->alphaValue, sizeof format);
    format[0] = std::min<uint8_t>(format[0], 80);
    NumberText number{};
    switch (kind) {
    case kAlphaValue: {
        uint8_t text[256];
        text[0] = std::min<uint8_t>(block->text[0], 80);
        std::memcpy(text + 1, block->text + 1, text[0]);
        FormatTextWithMask(text, format);
        std::memcpy(block->alphaValue, text, size_t(std::min<uint8_t>(text[0], 80)) + 1);
        block->alphaValue[0] = std::min<uint8_t>(text[0], 80);
        return;
    }
    case kDateValue: {
        DateRecord date{block->dateValue[0], block->dateValue[1], block->dateValue[2], 0};
        int32_t form = block->long2.Get();
        uint8_t out[256] = {0};
        DateToText(&date, out, int16_t(form == 4 ? 7 : form));
        out[0] = std::min<uint8_t>(out[0], 80);
        std::memcpy(block->alphaValue, out, size_t(out[0]) + 1);
        return;
    }
    case kTimeValue: {
        uint8_t out[256] = {0};
        SecondsToTimeText(block->longValue.Get(), out, int16_t(block->long2.Get()));
        out[0] = std::min<uint8_t>(out[0], 80);
        std::memcpy(block->alphaValue, out, size_t(out[0]) + 1);
        return;
    }
    case kRealValue: RealToText(&block->realValue, &number); break;
    case kIntegerValue: LongToNumberText(block->shortValue, &number); break;
    case kLongValue: LongToNumberText(block->longValue.Get(), &number); break;
    case kEightByteValue: {
        double x = double(block->GetValue64());
        RealToText(&x, &number);
        break;
    }
    default: return;
    }
    if (format[0]) FormatNumber(&number, format);
    number.text[0] = std::min<uint8_t>(number.text[0], 80);
    std::memcpy(block->alphaValue, number.text, size_t(number.text[0]) + 1);
}

void TextToValue(EngineCallbackBlock* block) {
    uint8_t text[256] = {0};
    text[0] = std::min<uint8_t>(block->alphaValue[0], 80);
    std::memcpy(text + 1, block->alphaValue + 1, text[0]);
    switch (block->long1.Get()) {
    case kRealValue: TextToReal(text, &block->realValue); break;
    case kDateValue: {
        DateRecord date{};
        TextToDate(text, &date);
        block->dateValue[0] = date.day;
        block->dateValue[1] = date.month;
        block->dateValue[2] = date.year;
        break;
    }
    case kIntegerValue: block->shortValue = int16_t(PStringToLong(text)); break;
    case kLongValue: block->longValue.Set(PStringToLong(text)); break;
    case kTimeValue: {
        int32_t seconds = 0;
        TextToTime(text, &seconds);
        block->longValue.Set(seconds);
        break;
    }
    case kEightByteValue: {
        double x = 0;
        TextToReal(text, &x);
        block->SetValue64(int64_t(x));
        break;
    }
    default: break;
    }
}

void CompareTexts(EngineCallbackBlock* block) {
    const auto* a = static_cast<const uint8_t*>(block->long1.GetPointer());
    const auto* b = static_cast<const uint8_t*>(block->long2.GetPointer());
    int32_t lengthA = block->long3.Get();
    uint8_t wildcard = 1;
    if (lengthA < 0) {
        lengthA = -lengthA;
        wildcard = 0;
    }
    int32_t lengthB = block->long4;
    if (!a || !b || lengthA > 32767 || lengthB < 0 || lengthB > 32767) {
        block->result = -1;
        return;
    }
    block->long1.Set(CompareText(a, b, int16_t(lengthA), int16_t(lengthB), wildcard));
}

// --- 424: strings between character sets ---

// The source in the form asked (length-prefixed or zero-terminated; a UTF-16
// source has a 16-bit length), as bytes.
struct Text {
    uint8_t bytes[512];
    int32_t length = 0;
};

uint8_t MacByteOf(char16_t c) {
    const int byte = MacRomanFromUnicode(c);
    return byte < 0 ? uint8_t('?') : uint8_t(byte);
}

// 424 with `long2` naming the string forms: the source at `long3`, the
// destination at `long4`.
void ConvertStringForms(EngineCallbackBlock* block, int32_t conversion, int32_t forms) {
    if (forms < 1 || forms > 4) return;
    const auto* source = static_cast<const uint8_t*>(block->long3.GetPointer());
    auto* destination = static_cast<uint8_t*>(block->long4.GetPointer());
    if (!source || !destination || conversion < 0 || conversion > 4) return;
    const bool zeroIn = forms >= 3;
    const bool zeroOut = forms == 2 || forms == 4;
    Text text;
    if (conversion == 0) {
        // UTF-16 with a 16-bit length (in characters) to the Macintosh set.
        uint16_t n;
        std::memcpy(&n, source, 2);
        n = std::min<uint16_t>(n, 255);
        for (uint16_t i = 0; i < n; ++i) {
            char16_t c;
            std::memcpy(&c, source + 2 + 2 * i, 2);
            text.bytes[text.length++] = MacByteOf(c);
        }
    } else if (zeroIn) {
        while (text.length < 255 && source[text.length]) {
            text.bytes[text.length] = source[text.length];
            ++text.length;
        }
    } else {
        text.length = source[0];
        std::memcpy(text.bytes, source + 1, size_t(text.length));
    }
    if (conversion == 1) {
        // To UTF-16 with a 16-bit length: at most 127 characters.
        uint16_t n = uint16_t(std::min<int32_t>(text.length, 127));
        std::memcpy(destination, &n, 2);
        for (uint16_t i = 0; i < n; ++i) {
            char16_t c = MacRomanToUnicode(text.bytes[i]);
            std::memcpy(destination + 2 + 2 * i, &c, 2);
        }
        block->result = 0;
        return;
    }
    if (conversion == 2) TbxTextMacToWin(text.bytes, text.length);
    if (conversion == 3) TbxTextWinToMac(text.bytes, text.length);
    if (zeroOut) {
        std::memcpy(destination, text.bytes, size_t(text.length));
        destination[text.length] = 0;
    } else {
        destination[0] = uint8_t(text.length);
        std::memcpy(destination + 1, text.bytes, size_t(text.length));
    }
    block->result = 0;
}

// A new handle holding the bytes; 0 when it cannot be made.
Handle HandleOfBytes(const uint8_t* bytes, int32_t size) {
    Handle h = TbxNewHandle(size);
    if (h && size > 0) std::memcpy(TbxDeref(h), bytes, size_t(size));
    return h;
}

// 424 with `long2` 0: the text is the handle in `handle` (its bytes, a
// UTF-16 text two bytes a character), a buffer at `long3`, a length in `long4`.
void ConvertHandleString(EngineCallbackBlock* block, int32_t conversion) {
    constexpr int32_t kMaxWindowsText = 32000;
    Handle h = block->handle.GetHandle();
    auto* buffer = static_cast<uint8_t*>(block->long3.GetPointer());
    const bool hasText = h && TbxIsValidHandle(h);
    const int32_t size = hasText ? TbxGetHandleSize(h) : 0;
    switch (conversion) {
    case 0: {
        if (!hasText) return;
        std::vector<uint8_t> mac(size_t(size / 2));
        for (size_t i = 0; i < mac.size(); ++i) {
            char16_t c;
            std::memcpy(&c, TbxDeref(h) + 2 * i, 2);
            mac[i] = MacByteOf(c);
        }
        TbxSetHandleSize(h, int32_t(mac.size()));
        if (TbxMemError() != noErr) return;
        if (!mac.empty()) std::memcpy(TbxDeref(h), mac.data(), mac.size());
        break;
    }
    case 1: {
        if (!hasText) return;
        std::vector<char16_t> wide(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) wide[size_t(i)] = MacRomanToUnicode(uint8_t(TbxDeref(h)[i]));
        TbxSetHandleSize(h, 2 * size);
        if (TbxMemError() != noErr) return;
        if (size > 0) std::memcpy(TbxDeref(h), wide.data(), 2 * size_t(size));
        break;
    }
    case 2:
        // Without a buffer the text goes to a temporary one: only its length is given.
        if (!hasText) return;
        if (buffer) {
            std::memcpy(buffer, TbxDeref(h), size_t(size));
            TbxTextMacToWin(buffer, size);
        }
        block->long4 = size;
        break;
    case 3: {
        const int32_t length = block->long4;
        if (!buffer || length < 0 || length > kMaxWindowsText) return;
        Handle made = HandleOfBytes(buffer, length);
        if (!made) return;
        TbxTextWinToMac(reinterpret_cast<uint8_t*>(TbxDeref(made)), length);
        block->handle.SetHandle(made);
        break;
    }
    case 4:
        if (!hasText || !buffer) return;
        std::memcpy(buffer, TbxDeref(h), size_t(size));
        block->long4 = size;
        break;
    case 5: {
        const int32_t length = block->long4;
        if (!buffer || length < 0) return;
        Handle made = HandleOfBytes(buffer, length);
        if (!made) return;
        block->handle.SetHandle(made);
        break;
    }
    default: return;
    }
    block->result = 0;
}

void ConvertString(EngineCallbackBlock* block) {
    block->result = -1;
    const int32_t conversion = block->long1.Get();
    const int32_t forms = block->long2.Get();
    if (forms == 0) ConvertHandleString(block, conversion);
    else ConvertStringForms(block, conversion, forms);
}

// --- Extended reals ---

void ExtendedArray(int16_t selector, EngineCallbackBlock* block) {
    Handle array = block->handle.GetHandle();
    if (array && !TbxIsValidHandle(array)) {
        block->result = -1;
        return;
    }
    OSErr err = selector == 156 ? ConvertRealArrayToExtended(&array) : ReplaceExtendedArrayByReal(&array);
    block->handle.SetHandle(array);
    block->result = err;
}

// --- Formulas and tokenised code ---

uint32_t ReadWord(Handle h) {
    uint32_t v = 0;
    if (h && TbxIsValidHandle(h) && TbxGetHandleSize(h) >= 4) std::memcpy(&v, TbxDeref(h), 4);
    return v;
}

// Whether the older layout reads the code's tokens to its byte count, each
// of a kind that layout has: only then is the code worth rebuilding from it.
bool OldLayoutReadsWhole(Handle code) {
    const int32_t count = std::min(CodeByteCount(code), TbxGetHandleSize(code) - kCodeHeaderSize);
    const auto* tokens = reinterpret_cast<const uint8_t*>(TbxDeref(code)) + kCodeHeaderSize;
    int32_t p = 0;
    while (p < count) {
        uint8_t head[8] = {};
        std::memcpy(head, tokens + p, size_t(std::min(count - p, 8)));
        const int32_t size = StoredOldLayoutTokenSize(head);
        if (size <= 0 || size > count - p) return false;
        p += size;
    }
    return true;
}

// Code of the engine's own from a plug-in token list (the header dropped);
// 0 with the error when the list is refused.
Handle UnpackTokenList(Handle list, int16_t* error) {
    *error = 0;
    if (!list || !TbxIsValidHandle(list)) {
        *error = kNoHandle;
        return 0;
    }
    int32_t size = TbxGetHandleSize(list);
    int32_t skip = ReadWord(list) == kTokenListMark ? kTokenListHeader : 0;
    if (size - skip < kCodeHeaderSize) {
        *error = -50;
        return 0;
    }
    Handle code = TbxNewHandle(size - skip);
    if (!code) {
        *error = kNoMemory;
        return 0;
    }
    std::memcpy(TbxDeref(code), TbxDeref(list) + skip, size_t(size - skip));
    if (ValidateTokens(0, code) != 0) {
        // A list of the older layout reads again rebuilt token by token.
        Handle rebuilt = OldLayoutReadsWhole(code) ? CloneOldLayoutCode(code) : 0;
        TbxDisposeHandle(code);
        if (!rebuilt || ValidateTokens(0, rebuilt) != 0) {
            if (rebuilt) TbxDisposeHandle(rebuilt);
            *error = -50;
            return 0;
        }
        code = rebuilt;
    }
    return code;
}

// Runs code for a plug-in: statements (result released) or an expression
// whose value goes to the caller's record.
void RunForPlugin(Handle code, TypedValue* result) {
    ProcessRecord* process = CurrentProcessRecord();
    AdjustSwitchLock(0, 0);
    PushPluginCall(code);
    Handle locals = process ? process->localVariableTable : 0;
    int16_t localCount = process ? process->localVariableCount : 0;
    if (process) {
        process->localVariableTable = 0;
        process->localVariableCount = 0;
    }
    TypedValue value{};
    LastError = 0;
    ExecuteMethod(0, nullptr, nullptr, code, result ? 0 : 1, &value, 0, 0, 0, 0, 0, -1, 0, nullptr);
    if (result) *result = value;
    else DisposeValue(&value);
    if (process) {
        DisposeVariableTable(&process->localVariableTable, &process->localVariableCount);
        process->localVariableTable = locals;
        process->localVariableCount = localCount;
    }
    PopCallChain();
    AdjustSwitchLock(0, 1);
}

bool EvaluationBarred() {
    const ProcessRecord* process = CurrentProcessRecord();
    return RecordIODepth() != 0 && process && process->recordNumber == 1;
}

// The formula text in `handle` as code; 0 with the error.
Handle TokenizeBlockText(EngineCallbackBlock* block, int16_t* error) {
    Handle text = block->handle.GetHandle();
    *error = 0;
    if (!text || !TbxIsValidHandle(text)) {
        *error = kNoHandle;
        return 0;
    }
    Handle code = TbxNewHandleClear(kNewCodeSize);
    if (!code) {
        *error = kNoMemory;
        return 0;
    }
    LastError = 0;
    TokenizeFormula(0, code, text, TbxGetHandleSize(text), 1);
    if (LastError) {
        *error = LastError;
        TbxDisposeHandle(code);
        return 0;
    }
    return code;
}

void EvaluateFormula(int16_t selector, EngineCallbackBlock* block) {
    if (EvaluationBarred()) return;
    int16_t error = 0;
    if ((selector == 83 || selector == 84) && ReadWord(block->handle.GetHandle()) == kTokenListMarkSwapped) {
        // A list as a plug-in wrote it in the other byte order: turned first.
        if (int16_t converted = ConvertTokenListFromFile(block->handle.GetHandle())) {
            block->result = converted;
            return;
        }
    }
    Handle code = selector == 30 || selector == 31 ? TokenizeBlockText(block, &error)
                                                   : UnpackTokenList(block->handle.GetHandle(), &error);
    if (!code) {
        block->result = error;
        return;
    }
    TypedValue* result = selector == 31 || selector == 84 ? CallerValue(block->long1) : nullptr;
    if ((selector == 31 || selector == 84) && !result) {
        TbxDisposeHandle(code);
        block->result = -1;
        return;
    }
    RunForPlugin(code, result);
    TbxDisposeHandle(code);
    block->result = LastError;
}

// 118: project method `long1` (its number, from 1) called with the `long2`
// parameters whose 260-byte value records follow record 0 (the result) in
// `handle` (none without a handle); `result` the language's error after the
// call, -1 for a method that does not exist or records the handle does not
// hold. In a connection process the call is run by the browser's context
// (unless `long3` asks for the caller), and -1 also answers a call the
// context ended without running.
void CallProjectMethod(EngineCallbackBlock* block) {
    const int32_t number = block->long1.Get();
    const MethodTableEntry* entry = number >= 1 && number <= MethodTableCount() ? MethodTableAt(int16_t(number - 1))
                                                                                 : nullptr;
    Handle parameters = block->handle.GetHandle();
    const int32_t count = parameters ? block->long2.Get() : -1;
    if (!entry || (parameters && (!TbxIsValidHandle(parameters) || count < 0 || count > INT16_MAX - 1 ||
                                  TbxGetHandleSize(parameters) < (count + 1) * int32_t(sizeof(TypedValue))))) {
        block->result = -1;
        return;
    }
    if (EvaluationBarred()) return;
    // Values come in as plain values of their type.
    for (int32_t i = 0; parameters && i <= count; ++i)
        TbxDerefAs<TypedValue>(parameters)[i].kind = 0;
    // Asked in a connection process, the call runs in the browser's context,
    // where the application's state for that browser lives.
    if (block->long3.Get() != kRunMethodInCaller && MethodCallGoesToWebContext()) {
        block->result = HandMethodCallToWebContext(int16_t(number), int16_t(count), parameters);
        return;
    }
    const int16_t resource = entry->resourceId;
    ProcessRecord* process = CurrentProcessRecord();
    Handle lines = 0;
    int16_t lineCount = 0;
    LoadMethodCode(resource, &lines, &lineCount);
    void* object = process ? process->currentObjectReference : nullptr;
    if (process) process->currentObjectReference = nullptr;
    LastError = 0;
    PushMethodCall(int16_t(number), 0);
    InvokeMethodCode(lines, lineCount, 0, nullptr, nullptr, 0, 0, 0, 0, int16_t(count), parameters, resource);
    PopCallChain();
    if (process) process->currentObjectReference = object;
    DisposeHandleList(&lines, &lineCount);
    block->result = LastError;
}

// 82: the formula text in `handle` as a plug-in token list in `long1`.
void TokenizeToList(EngineCallbackBlock* block) {
    int16_t error = 0;
    Handle code = TokenizeBlockText(block, &error);
    if (!code) {
        block->result = error == kNoMemory ? kNoMemory : kNoHandle;
        return;
    }
    int32_t size = TbxGetHandleSize(code);
    TbxSetHandleSize(code, size + kTokenListHeader);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(code);
        block->result = kNoMemory;
        return;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(code));
    std::memmove(bytes + kTokenListHeader, bytes, size_t(size));
    std::memset(bytes, 0, kTokenListHeader);
    uint32_t words[3] = {kTokenListMark, kTokenListVersion, kTokenListOrigin};
    std::memcpy(bytes, words, sizeof words);
    block->long1.SetHandle(code);
}

// 116: the text of a token list as a handle.
void DetokenizeList(EngineCallbackBlock* block) {
    int16_t error = 0;
    Handle code = UnpackTokenList(block->long1.GetHandle(), &error);
    if (!code) {
        block->handle.SetHandle(0);
        block->result = error;
        return;
    }
    Handle text = 0;
    DetokenizeToHandle(0, code, &text, -1, nullptr, nullptr, true);
    TbxDisposeHandle(code);
    block->handle.SetHandle(text);
}

// 185: the text of a token list in a new text-edit record; a list that
// cannot be unpacked gives an empty record, which is the answer.
void DetokenizeToTextEdit(EngineCallbackBlock* block) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) {
        block->result = -1;
        return;
    }
    int16_t error = 0;
    Handle code = UnpackTokenList(block->long1.GetHandle(), &error);
    if (!code) code = TbxNewHandleClear(kNewCodeSize);
    if (!code) {
        block->result = kNoMemory;
        return;
    }
    Handle textEdit = 0;
    block->result = MakeTextEditOfCode(0, code, &textEdit, -1, true);
    TbxDisposeHandle(code);
    block->handle.SetHandle(textEdit);
}

// --- Methods and commands ---

// 390: the method of a structure or transfer file the user chooses: the
// first form's ('FOQZ', kind 1) when the file names a table in 'TBQZ' 128,
// else the first project method entry of its first 'TPQZ' (kind 2). The kind
// goes to `shortValue`, the id to `long1`; 1 when cancelled or nothing is there.
void ReadMethodFromChosenFile(EngineCallbackBlock* block) {
    constexpr int32_t kMethodEntryIdOffset = 32;
    block->result = 1;
    uint8_t name[256] = {0};
    DocumentReply reply{};
    OpenDocumentDialog(name, kStructureFileType, 0, &reply, nullptr);
    if (!reply.good) return;
    const std::string path = TbxFSpPath(&reply.location);
    const int16_t previous = CurrentResourceFile();
    const size_t openBefore = gResources.files.size();
    gResources.ResourceManagerError = 0;
    const int16_t file = OpenResourceFileByPath(path.c_str());
    if (file <= 0 || ResourceManagerError() != noErr) {
        UseResourceFile(previous);
        return;
    }
    UseResourceFile(file);
    if (GetResourceCurrentFile(MakeFourCharCode("TBQZ"), 128)) {
        if (Handle form = GetIndexedResource(MakeFourCharCode("FOQZ"), 1)) {
            int16_t id = 0;
            FourCharCode type = 0;
            GetResourceInfo(form, &id, &type);
            block->shortValue = 1;
            block->long1.Set(id);
            block->result = 0;
        }
    } else if (Handle methods = GetIndexedResource(MakeFourCharCode("TPQZ"), 1);
               methods && TbxGetHandleSize(methods) >= int32_t(sizeof(MethodTableEntry))) {
        int16_t id;
        std::memcpy(&id, TbxDeref(methods) + kMethodEntryIdOffset, 2);
        block->shortValue = 2;
        block->long1.Set(id);
        block->result = 0;
    }
    // A file that was open already (the structure itself) stays open.
    if (gResources.files.size() > openBefore) CloseResourceFile(file);
    UseResourceFile(previous);
}

// 442: the project methods that have code where the modules reach them (all
// when no module is loaded, as the tokenizer takes them): names in `handle`
// (a 34-byte head whose first word is 32, then 32 bytes a name), numbers in
// `long1` (a leading 0, then one word a method), the count in `long2`.
void ListProjectMethods(EngineCallbackBlock* block) {
    constexpr int32_t kNameHead = 34;
    constexpr int16_t kNameWidth = 32;
    std::vector<int16_t> methods;
    for (int16_t i = 0; i < MethodTableCount(); ++i) {
        const MethodTableEntry* entry = MethodTableAt(i);
        if (!gResourceModules || FindModuleEntry(gResourceModules, MakeFourCharCode("CCQZ"), entry->resourceId))
            methods.push_back(i);
    }
    const auto count = int32_t(methods.size());
    Handle names = TbxNewHandleClear(kNameHead + kNameWidth * count);
    Handle numbers = TbxNewHandleClear(2 * (count + 1));
    if (!names || !numbers) {
        if (names) TbxDisposeHandle(names);
        if (numbers) TbxDisposeHandle(numbers);
        block->result = kNoMemory;
        return;
    }
    std::memcpy(TbxDeref(names), &kNameWidth, 2);
    for (int32_t k = 0; k < count; ++k) {
        const MethodTableEntry* entry = MethodTableAt(methods[size_t(k)]);
        std::memcpy(TbxDeref(names) + kNameHead + kNameWidth * k, entry->name, kNameWidth);
        const int16_t number = int16_t(methods[size_t(k)] + 1);
        std::memcpy(TbxDeref(numbers) + 2 * (k + 1), &number, 2);
    }
    block->handle.SetHandle(names);
    block->long1.SetHandle(numbers);
    block->long2.Set(count);
}

// The 0-based entry of the project method named in `text`, -1 when none.
int16_t MethodNamed(const uint8_t* name) {
    return int16_t(FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name) - 1);
}

void FindMethod(int16_t selector, EngineCallbackBlock* block) {
    int16_t index = MethodNamed(block->text);
    const MethodTableEntry* entry = index >= 0 ? MethodTableAt(index) : nullptr;
    switch (selector) {
    case 117: block->long1.Set(index + 1); break;
    case 508: block->long1.Set(entry ? entry->resourceId : 0); break;
    default:
        // 391: a form method (table, separator, form) or a project method.
        if (FormMethodPlace form; FindFormMethodByName(block->text, &form)) {
            block->lineCount = 1;
            block->long1.Set(form.id);
        } else if (entry) {
            block->lineCount = 2;
            block->long1.Set(entry->resourceId);
        } else {
            block->result = 1;
        }
        break;
    }
}

constexpr FourCharCode kFormMethodTextType = MakeFourCharCode("FOHE");

constexpr FourCharCode kMethodTextType = MakeFourCharCode("CCHE");

// 404: the text of the form or project method named in `text`, plain, in a
// new handle in `textHandle` with its length; 1 when the method or its text
// is missing.
void MethodText(EngineCallbackBlock* block) {
    FindMethod(391, block);
    if (block->result != 0) return;
    const FourCharCode type = block->lineCount == 1 ? kFormMethodTextType : kMethodTextType;
    Handle resource = GetResource(type, int16_t(block->long1.Get()), 0);
    Handle text = resource ? ConvertMethodResourceToText(resource) : Handle(0);
    if (!text) {
        block->result = 1;
        return;
    }
    block->textHandle = text;
    block->textLength = int16_t(std::min<int32_t>(TbxGetHandleSize(text), INT16_MAX));
}

// 389: the plain text of `textHandle` stored as the text of method `long1`:
// with `lineCount` 1 the form method of the form of that id ('FOHE'), with 2
// the project method ('CCHE'); the resource made when missing; 1 for a
// method that does not exist, -108 when the text cannot be converted. A
// resource the manager refuses is taken away again.
void StoreMethodText(EngineCallbackBlock* block) {
    const int16_t id = int16_t(block->long1.Get());
    FormMethodPlace form;
    const bool exists =
        block->lineCount == 1
            ? FindFormMethodById(block->long1.Get(), &form)
            : block->lineCount == 2 &&
                  FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount), id) != 0;
    if (!exists) {
        block->result = 1;
        return;
    }
    const FourCharCode type = block->lineCount == 1 ? kFormMethodTextType : kMethodTextType;
    Handle data = ConvertTextToMethodResource(block->textHandle, block->textLength);
    if (!data) {
        block->result = kNoMemory;
        return;
    }
    Handle resource = GetResource(type, id, 0);
    if (resource) {
        const int32_t size = TbxGetHandleSize(data);
        TbxSetHandleSize(resource, size);
        if (TbxGetHandleSize(resource) == size) std::memcpy(TbxDeref(resource), TbxDeref(data), size_t(size));
        TbxDisposeHandle(data);
    } else {
        AddResource(data, type, id);
        resource = data;
    }
    MarkResourceChanged(resource);
    if (ResourceManagerError() != noErr) {
        RemoveResource(resource);
        block->result = ResourceManagerError();
    }
}

void MethodName(EngineCallbackBlock* block) {
    block->alphaValue[0] = 0;
    int16_t index = FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount),
                                              block->shortValue);
    if (const MethodTableEntry* entry = index > 0 ? MethodTableAt(int16_t(index - 1)) : nullptr) {
        uint8_t n = std::min<uint8_t>(entry->name[0], 31);
        block->alphaValue[0] = n;
        std::memcpy(block->alphaValue + 1, entry->name + 1, n);
    }
}

// 505: marker string `long1` of the formula symbols (1 to 46: the first
// 39 of the symbol list, then the operators its second list repeats), or
// with 47 the parameter separator's one character; -1 for another number or
// an empty slot.
void EngineMarker(EngineCallbackBlock* block) {
    const int32_t n = block->long1.Get();
    const uint8_t* marker = nullptr;
    uint8_t separator[2] = {0, 0};
    if (n >= 1 && n <= 39) {
        marker = ShortString(104, int16_t(n));
    } else if (n >= 40 && n <= 46) {
        marker = ShortString(404, int16_t(n - 39));
    } else if (n == 47) {
        const uint8_t* first = ShortString(104, 1);
        if (first[0]) {
            separator[0] = 1;
            separator[1] = first[1];
        }
        marker = separator;
    }
    if (!marker || marker[0] == 0) {
        block->result = -1;
        return;
    }
    // Each slot holds at most three characters.
    const uint8_t length = std::min<uint8_t>(marker[0], 3);
    block->text[0] = length;
    std::memcpy(block->text + 1, marker + 1, length);
}

// 507: the name of built-in command `shortValue` from the command-name list
// (empty below 1), at most 80 characters.
void CommandName(EngineCallbackBlock* block) {
    block->alphaValue[0] = 0;
    if (block->shortValue < 1) return;
    uint8_t name[256];
    GetIndexedString(name, GetTextTables().KeywordStringList, block->shortValue);
    const uint8_t length = std::min<uint8_t>(name[0], 80);
    block->alphaValue[0] = length;
    std::memcpy(block->alphaValue + 1, name + 1, length);
}

// 438: the value record at `long1` declared an array of element type
// `long2`, `long3` elements and string width `long4`.
void DeclareArrayRequest(EngineCallbackBlock* block) {
    TypedValue* value = CallerValue(block->long1);
    if (!value) {
        block->result = -1;
        return;
    }
    gUtil.LastToolboxError = noErr;
    if (!DeclareArray(value, uint8_t(block->long2.Get()), block->long3.Get(), true, int16_t(block->long4)))
        block->result = gUtil.LastToolboxError ? gUtil.LastToolboxError : int16_t(kNoMemory);
}

// 401: the six text routines a plug-in may call directly.
void FillRoutineTable(EngineCallbackBlock* block) {
    auto* table = static_cast<void**>(block->long1.GetPointer());
    if (!table) {
        block->result = -1;
        return;
    }
    table[0] = reinterpret_cast<void*>(&TextToDate);
    table[1] = reinterpret_cast<void*>(&DateToText);
    table[2] = reinterpret_cast<void*>(&SecondsToTimeText);
    table[3] = reinterpret_cast<void*>(&TextToTime);
    table[4] = reinterpret_cast<void*>(static_cast<void (*)(NumberText*, const uint8_t*)>(&FormatNumber));
    table[5] = reinterpret_cast<void*>(&FormatTextWithMask);
}

// 513: a pointer value in a new handle: to field `fieldNumber` of table
// `tableNumber` (0: the table), or with table 0 to the variable named in
// `text` ("<>" in front: the interprocess one).
void VariablePointer(EngineCallbackBlock* block) {
    PointerRecord pointer{};
    if (block->tableNumber != 0) {
        if (block->tableNumber < 1 || block->tableNumber > GetTableCount()) {
            block->result = kEngineNoSuchTable;
            return;
        }
        if (block->fieldNumber < 0 || block->fieldNumber > TableFieldCount(block->tableNumber)) {
            block->result = kEngineNoSuchField;
            return;
        }
        pointer.kind = 0;
        pointer.field.field = block->fieldNumber;
        pointer.field.table = block->tableNumber;
    } else {
        VariableDesignator name;
        bool interprocess = SplitName(block->text, name);
        if (name[0] == 0) {
            block->result = -1;
            return;
        }
        pointer.kind = 1;
        pointer.scope = interprocess ? 2 : 1;
        std::memcpy(pointer.variable.name, name, sizeof pointer.variable.name);
        pointer.variable.element = -1;
    }
    Handle h = TbxNewHandle(int32_t(sizeof pointer));
    if (!h) {
        block->result = kNoMemory;
        return;
    }
    std::memcpy(TbxDeref(h), &pointer, sizeof pointer);
    block->handle.SetHandle(h);
}

// 518: arrays sorted together. Each of `lineCount` lines names an array
// variable (kind 1 process, 2 interprocess; -1 an index array made here,
// holding 0 to n) and, with a non-zero order byte, makes it a key
// (descending for 5).
void SortArraysTogether(EngineCallbackBlock* block) {
    constexpr int kShortForm = 12;
    const int16_t count = block->lineCount;
    if (count < 1) return;
    struct Line {
        int16_t kind;
        uint8_t order;
        VariableDesignator name;
    };
    std::vector<Line> lines(static_cast<size_t>(count));
    int32_t n = -1;
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* raw = block->lines + size_t(i) * 50;
        Line& line = lines[size_t(i)];
        std::memcpy(&line.kind, raw + 2, 2);
        line.order = raw[6];
        std::memset(line.name, 0, sizeof line.name);
        line.name[0] = std::min<uint8_t>(raw[8], 31);
        std::memcpy(line.name + 1, raw + 9, line.name[0]);
        if (line.kind == -1) continue;
        TypedValue value{};
        Fetch(line.name, line.kind == 2, &value);
        if (value.type < kTwoDimensionalArray || value.type > kBooleanArray) {
            block->result = 52;
            return;
        }
        if (n < 0) n = ArraySize(&value);
    }
    if (n < 0) n = 0;
    ArraySortRequest request{};
    request.arrays = TbxNewHandleClear(kShortForm * count + 22);
    if (!request.arrays) {
        block->result = kNoMemory;
        return;
    }
    request.arrayCount = count;
    for (int16_t i = 0; i < count; ++i) {
        Line& line = lines[size_t(i)];
        TypedValue value{};
        if (line.kind == -1) {
            // The index array: element i holds i, and it is sorted with the rest.
            if (!DeclareArray(&value, kLongValue, n, true, 0)) {
                TbxDisposeHandle(request.arrays);
                block->result = kNoMemory;
                return;
            }
            for (int32_t e = 0; e <= n; ++e) {
                Handle storage;
                std::memcpy(&storage, reinterpret_cast<uint8_t*>(&value) + kValueBlockHandle, 4);
                std::memcpy(TbxDeref(storage) + 4 * e, &e, 4);
            }
            Store(line.name, false, &value);
        } else {
            Fetch(line.name, line.kind == 2, &value);
        }
        std::memcpy(TbxDeref(request.arrays) + kShortForm * i, &value, kShortForm);
        if (line.order != 0 && request.levelCount < kMaxSortLevels) {
            ArraySortKey& key = request.keys[request.levelCount++];
            key.array = i;
            key.ascending = line.order == kSortDescending ? 0 : 1;
        }
    }
    request.count = n;
    LastError = 0;
    block->result = request.levelCount > 0 ? SortArray(&request) : int16_t(0);
    TbxDisposeHandle(request.arrays);
}

} // namespace

void BlockValueToText(EngineCallbackBlock* block) { ValueToText(block); }

void HandleVariableSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 19: case 20: case 125: case 126: ReadOrAssign(selector, block); break;
    case 514: EnsureVariable(block); break;
    case 47: ValueToText(block); break;
    case 60: CompareTexts(block); break;
    case 61: TextToValue(block); break;
    case 424: ConvertString(block); break;
    case 156: case 157: ExtendedArray(selector, block); break;
    case 30: case 31: case 83: case 84: EvaluateFormula(selector, block); break;
    case 82: TokenizeToList(block); break;
    case 116: DetokenizeList(block); break;
    case 118: CallProjectMethod(block); break;
    case 185: DetokenizeToTextEdit(block); break;
    case 442: ListProjectMethods(block); break;
    case 390: ReadMethodFromChosenFile(block); break;
    case 162: block->result = ConvertTokenListFromFile(block->handle.GetHandle()); break;
    case 117: case 391: case 508: FindMethod(selector, block); break;
    case 389: StoreMethodText(block); break;
    case 404: MethodText(block); break;
    case 506: block->long1.Set(FindCommandByName(block->text)); break;
    case 438: DeclareArrayRequest(block); break;
    case 401: FillRoutineTable(block); break;
    case 513: VariablePointer(block); break;
    case 518: SortArraysTogether(block); break;
    case 509: MethodName(block); break;
    case 505: EngineMarker(block); break;
    case 507: CommandName(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}

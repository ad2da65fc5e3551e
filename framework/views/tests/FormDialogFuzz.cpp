// Fuzz target for the form dialog's readers of engine answers. The engine
// double answers every read with bytes of the input laid over the whole
// request block, and hands out text handles of the input's bytes (or none).
// Whatever it answers, the readers read nothing outside the block or the
// handles (the sanitizers see to that), strings stay within their capacity,
// and no handle is left behind.
#include "framework/views/tests/FormDialogFuzz.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/tests/EngineDouble.h"
#include "framework/views/FormDialog.h"
#include "framework/views/FormDialogSelectors.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "form dialog fuzz: %s\n", message);
    std::abort();
}

// The input read in a circle (zeros for an empty input).
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() {
        if (size == 0) return 0;
        uint8_t b = data[at % size];
        ++at;
        return b;
    }
};

// What the engine may hand back in the handle slot: none, a new handle of
// the input's bytes, or (for an element read) the handle it was given,
// resized and filled.
void AnswerHandle(EngineCallbackBlock& b, Bytes& bytes, Handle given) {
    uint8_t how = bytes.Next() % 3;
    int32_t length = int32_t(bytes.Next()) * 4 + bytes.Next();
    Handle h = 0;
    if (how == 1) {
        h = TbxNewHandle(length);
    } else if (how == 2 && given) {
        h = given;
        TbxSetHandleSize(h, length);
        if (TbxGetHandleSize(h) != length) length = TbxGetHandleSize(h);
    }
    if (h)
        for (int32_t i = 0; i < length; ++i) TbxDeref(h)[i] = bytes.Next();
    b.handle.SetHandle(how == 2 ? given : h);
}

void AnswerBlock(EngineCallbackBlock& b, Bytes& bytes, bool withHandle) {
    Handle given = b.handle.GetHandle();
    auto* raw = reinterpret_cast<uint8_t*>(&b);
    for (size_t i = 0; i < sizeof b; ++i) raw[i] = bytes.Next();
    b.handle.SetHandle(0);
    if (withHandle) AnswerHandle(b, bytes, given);
}

void CheckString(StringObject* string) {
    Check(string->GetLength() >= 0 && string->GetLength() <= string->GetCapacity(), "a string past its capacity");
}

} // namespace

void FormDialogReaderFuzzInput(const uint8_t* data, size_t size) {
    EngineDouble engine;
    engine.RemoveAll();
    InitHostBridge(EngineDouble::Entry);
    engine.InstallDialogs();
    auto* dialog = new FormDialog(nullptr, "Fuzz");
    Bytes bytes{data, size};
    for (int16_t selector : {kSelDialogGetText, kSelArrayGetText, kSelTableListSelected, kSelCommandName,
                             kSelMethodName, kSelDialogFocusName, kSelEngineMarker, kSelDialogGetReference,
                             kSelDialogGetNumber, kSelArrayGetLong, kSelArraySize, kSelArrayFindText})
        engine.On(selector, [&bytes](EngineCallbackBlock& b) { AnswerBlock(b, bytes, false); });
    for (int16_t selector : {kSelDialogGetLongText, kSelDialogCopyEditText, kSelArrayGetLongText})
        engine.On(selector, [&bytes](EngineCallbackBlock& b) { AnswerBlock(b, bytes, true); });

    int32_t handles = TbxLiveHandleCount();
    UnicodeString255 name, text;
    name.SetFromMacText("vField");
    for (int round = 0; round < 4; ++round) {
        // A handle string keeps a handle of its own while it lives.
        auto* longText = new UnicodeHandleString();
        dialog->GetObjectText(&name, &text);
        CheckString(&text);
        dialog->GetLongText(&name, longText);
        dialog->CopyEditText(longText);
        dialog->GetArrayText(&name, round + 1, &text);
        CheckString(&text);
        dialog->GetArrayLongText(&name, round + 1, longText);
        delete longText;
        int16_t table = 0, field = 0;
        int32_t reference = 0;
        dialog->GetSelectedTableListItem(&name, &table, &field, &reference, round & 1);
        FormDialog::GetCommandName(&text, int16_t(round));
        CheckString(&text);
        FormDialog::GetMethodName(&text, int16_t(round));
        CheckString(&text);
        dialog->GetFocusObjectName(&text);
        CheckString(&text);
        FormDialog::GetEngineMarker(round, &text);
        CheckString(&text);
        FormDialog* found = FormDialog::FromEngineDialog(dialog->GetDialogReference());
        Check(!found || found == dialog, "a reference found a controller that is not live");
        dialog->GetObjectNumber(&name);
        dialog->GetArrayLong(&name, 1);
        dialog->GetArraySize(&name);
        dialog->FindArrayText(&name, &text, 1);
        Check(TbxLiveHandleCount() == handles, "a handle was left behind");
    }
    delete dialog;
    DisposeHostBridge();
    GetFoundationGlobals().engineCallback = nullptr;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormDialogReaderFuzzInput(data, size);
    return 0;
}
#else
#include <gtest/gtest.h>

// A short campaign: seeded random answers, lengths at their limits.
TEST(FormDialogFuzz, ReadersOfEngineAnswersStayInsideTheirBlocksAndHandles) {
    std::mt19937 random(46);
    std::vector<uint8_t> input;
    for (int run = 0; run < 300; ++run) {
        input.resize(size_t(random() % 2000));
        for (uint8_t& b : input) b = uint8_t(random());
        // Every length byte at its most in some runs.
        if (run % 3 == 0)
            for (size_t i = 0; i < input.size(); i += 7) input[i] = 0xFF;
        FormDialogReaderFuzzInput(input.data(), input.size());
    }
    FormDialogReaderFuzzInput(nullptr, 0);
}
#endif

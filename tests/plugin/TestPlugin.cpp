// A plug-in for the tests: a shared object built against the plug-in
// interface header alone, loaded by the engine from its plug-in folder (or
// with dlopen by a test). It keeps the engine's entry from the init block,
// records every call in a log the tests read through its exports, answers
// as the tests script, and has a routine for each parameter letter, an area
// routine, a routine the benchmark calls and a plug-ins menu item.
#include "framework/foundation/PluginInterface.h"
#include "tests/plugin/TestPluginReport.h"

#include <cmath>
#include <cstring>

#define QZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The values follow the field order of TestPluginScript, so a field added there needs its value
// here at the same place. The zeros for close, size and key leave the event record as it came.
TestPluginScript gScript{0, 0x660, -1, -1, {kTestLeaveSlot, kTestLeaveSlot, kTestLeaveSlot}, 77, 0, 0, 0, 0, nullptr};
TestPluginLog gLog{};

// What the plug-in keeps between calls: its global-data slot points here.
struct State {
    EngineCallbackEntry engine;
};

// Copies the slots before the caller changes them, so the log shows their values on entry. Once
// all 512 records are used the count stands still and further calls overwrite one spare record, so
// the returned reference can be written to either way.
TestPluginCall& Note(int32_t selector, void* block, const intptr_t* slot, const intptr_t* answer) {
    static TestPluginCall overflow;
    TestPluginCall& c = gLog.count < int32_t(sizeof gLog.calls / sizeof gLog.calls[0]) ? gLog.calls[gLog.count++] : overflow;
    c = TestPluginCall{};
    c.selector = selector;
    c.block = reinterpret_cast<intptr_t>(block);
    c.slot = slot ? *slot : 0;
    c.answer = answer ? *answer : 0;
    return c;
}

EngineCallbackBlock NewBlock() {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    return block;
}

// Writes a length byte and then the characters without a terminator: "vPlugin" becomes 7 followed
// by seven bytes. The length has to fit in one byte and the name in the block's text.
void SetName(EngineCallbackBlock* block, const char* name) {
    block->text[0] = uint8_t(std::strlen(name));
    std::memcpy(block->text + 1, name, block->text[0]);
}

// Each request starts from a zeroed block, so an answer left by the one before can't pass for its
// own. The store has to come before the read, which looks up the same variable.
void RunRequests(EngineCallbackEntry entry, TestPluginReport* report) {
    EngineCallbackBlock block = NewBlock();
    entry(kSelCountTables, &block);
    report->tableCount = block.long1.Get();

    block = NewBlock();
    block.tableNumber = 1;
    block.fieldNumber = 1;
    entry(kSelFieldInfo, &block);
    report->fieldResult = block.result;
    report->fieldType = block.long1.Get();
    std::memcpy(report->fieldName, block.text, sizeof report->fieldName);

    EngineValueRecord value;
    std::memset(&value, 0, sizeof value);
    value.type = kEngineLong;
    value.Write<int32_t>(kValuePayload, 1234);
    block = NewBlock();
    SetName(&block, "vPlugin");
    // The block is given the address of a local record, which is good only until this function
    // returns.
    block.handle.SetPointer(&value);
    entry(kSelStoreVariable, &block);
    report->storeResult = block.result;

    EngineValueRecord read;
    std::memset(&read, 0, sizeof read);
    block = NewBlock();
    SetName(&block, "vPlugin");
    block.handle.SetPointer(&read);
    entry(kSelReadVariable, &block);
    report->readResult = block.result;
    // The type is checked before the payload is read; a record of another type reports -1, which
    // differs from the 1234 stored.
    report->readBack = read.type == kEngineLong ? read.Read<int32_t>(kValuePayload) : -1;

    block = NewBlock();
    entry(531, &block);
    report->refusedResult = block.result;
}

void CallMethod(EngineCallbackEntry entry, TestPluginMethodCall* call) {
    EngineCallbackBlock block = NewBlock();
    block.long1.Set(call->method);
    block.long2.Set(call->count);
    block.long3.Set(call->marker);
    block.handle.Set(int32_t(call->records));
    entry(kSelCallMethod, &block);
    call->result = block.result;
}

// The 10-byte extended real, most significant byte first.
void ToExtended(double x, uint8_t* out) {
    std::memset(out, 0, 10);
    // Zero has no leading one bit to normalise, so it stays ten zero bytes; going on would give it
    // a nonzero exponent.
    if (x == 0) return;
    const bool negative = x < 0;
    int exponent = 0;
    // frexp gives a fraction from 0.5 up to 1, so scaling by 2^64 sets the mantissa's top bit, and
    // the exponent is one more than the format's. For 1.0 the fraction is 0.5 and the exponent 1:
    // biased is 16383 and the bytes are 3F FF 80 and seven zeros.
    const double fraction = std::frexp(negative ? -x : x, &exponent);
    const uint64_t mantissa = uint64_t(std::ldexp(fraction, 64));
    const int biased = exponent - 1 + 16383;
    out[0] = uint8_t((negative ? 0x80 : 0) | ((biased >> 8) & 0x7F));
    out[1] = uint8_t(biased);
    for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(mantissa >> (56 - 8 * i));
}

double FromExtended(const uint8_t* in) {
    const int biased = (in[0] & 0x7F) << 8 | in[1];
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | in[2 + i];
    if (biased == 0 && mantissa == 0) return 0;
    // The mantissa is taken as a whole number with 63 fraction bits, hence the extra 63. The bytes
    // of 1.0 give 2^63 scaled by 2^-63. A double keeps 53 of the 64 bits, so the lowest may be
    // rounded.
    const double x = std::ldexp(double(mantissa), biased - 16383 - 63);
    return (in[0] & 0x80) ? -x : x;
}

// Copying the bytes avoids any demand on the alignment or the declared type of the memory behind
// the pointer.
template <typename T> T Read(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void Write(void* p, T v) { std::memcpy(p, &v, sizeof v); }

// A routine of one parameter letter: the argument is noted, changed in its
// block, and a result made from it.
void RunLetterRoutine(int32_t selector, void** blocks, intptr_t* answer, TestPluginCall& c) {
    void* a = blocks[0];
    // For results that don't fit the slot, it arrives holding the address of their storage. It is
    // read before the switch because other cases put their result over it.
    void* storage = reinterpret_cast<void*>(*answer);
    switch (selector) {
    case kTestInteger:
    case kTestBoolean: {
        // An integer 7 is logged as 7, becomes 8 in its block and answers 14. A boolean is raised
        // by one as well, but answers its negation.
        const int16_t x = Read<int16_t>(a);
        c.argument = x;
        Write<int16_t>(a, int16_t(x + 1));
        *answer = selector == kTestInteger ? intptr_t(x * 2) : intptr_t(x ? 0 : 1);
        break;
    }
    case kTestLong:
    case kTestTime: {
        // 100 becomes 101 in its block; the answer is 200 for a long and 160 for a time.
        const int32_t x = Read<int32_t>(a);
        c.argument = x;
        Write<int32_t>(a, x + 1);
        *answer = selector == kTestLong ? intptr_t(x) * 2 : intptr_t(x + 60);
        break;
    }
    case kTestReal: {
        // The argument is an 8-byte double but the result is a 10-byte extended: 1.5 leaves 2.0 in
        // the block and 3.0 in the storage.
        const double x = Read<double>(a);
        c.real = x;
        Write<double>(a, x + 0.5);
        ToExtended(x * 2, static_cast<uint8_t*>(storage));
        break;
    }
    case kTestEightByte: {
        const double x = Read<double>(a);
        c.real = x;
        Write<double>(storage, x * 4);
        break;
    }
    case kTestExtended: {
        const double x = FromExtended(static_cast<const uint8_t*>(a));
        c.real = x;
        ToExtended(-x, static_cast<uint8_t*>(storage));
        break;
    }
    case kTestString: {
        const uint8_t* s = static_cast<const uint8_t*>(a);
        // The log's text holds 64 bytes: the length byte and at most 63 characters. A longer
        // string is cut there, though its length byte still tells the full length.
        std::memcpy(c.text, s, s[0] < 63 ? size_t(s[0]) + 1 : 64);
        uint8_t* out = static_cast<uint8_t*>(storage);
        std::memcpy(out, s, size_t(s[0]) + 1);
        // The length is raised first and then indexes the new last character: "abc" gets '!' at
        // out[4] and length 4. At 255 the length byte can't grow, so the string is returned
        // unchanged.
        if (out[0] < 255) out[++out[0]] = '!';
        break;
    }
    case kTestText: {
        const int16_t length = Read<int16_t>(a);
        c.argument = length;
        *answer = length;
        break;
    }
    case kTestDate: {
        int16_t date[3];
        std::memcpy(date, a, 6);
        // The three words are packed with the first one lowest, so 1, 2, 2000 is logged as 1 + 2 *
        // 2^16 + 2000 * 2^32. The third word is then raised only in the local copy, which leaves
        // the argument's block alone.
        c.argument = date[0] | int64_t(date[1]) << 16 | int64_t(date[2]) << 32;
        date[2] = int16_t(date[2] + 1);
        std::memcpy(storage, date, 6);
        break;
    }
    case kTestPicture:
    case kTestBlob: {
        const uint32_t h = Read<uint32_t>(a);
        c.argument = h;
        *answer = intptr_t(h);
        break;
    }
    case kTestArray: {
        const auto* value = static_cast<const EngineValueRecord*>(a);
        // The type goes in the upper half and the 32 bits at offset 2 in the lower. The cast to
        // unsigned keeps a negative value from spreading its sign over the type.
        c.argument = int64_t(value->type) << 32 | uint32_t(value->Read<int32_t>(2));
        break;
    }
    case kTestPointer: std::memcpy(&c.argument, a, 8); break;
    default: break;
    }
}

// Logs the event's fields before answering, so the record shows what arrived. Answers go back
// through the event record and the private data, and the answer slot isn't touched.
void RunAreaRoutine(void** blocks, TestPluginCall& c) {
    auto* event = static_cast<AreaEventRecord*>(blocks[0]);
    auto* privateData = static_cast<int32_t*>(blocks[3]);
    c.eventCode = event->eventCode;
    c.message = event->firstValue;
    c.modifiers = event->reply;
    c.privateData = *privateData;
    switch (event->eventCode) {
    case kExternalOpenEvent: *privateData = gScript.windowKey; break;
    case kExternalAcceptedEvent: event->firstValue = gScript.drawOffscreen ? 0x100 : 0; break;
    case kExternalMinimumSizeEvent:
        // The reply word and the size are set together or not at all. A width of 200 and a height
        // of 100 are scripted as 200 + 100 * 65536 = 6553800.
        if (gScript.minimumSize != 0) {
            event->reply = kExternalSizeAnswered;
            event->firstValue = gScript.minimumSize;
        }
        break;
    case kExternalCloseEvent:
        if (gScript.closeAnswer != 0) event->firstValue = gScript.closeAnswer;
        break;
    case 3:
    case 5:
        if (gScript.keyAnswer != 0) event->firstValue = gScript.keyAnswer;
        break;
    case kExternalUpdateEvent:
        if (gScript.draw) gScript.draw(blocks[1]);
        break;
    default: break;
    }
}

} // namespace

// Hands out the live object, so a change made by a test counts from the next call. The pointer is
// good only while the library stays loaded.
QZ_EXPORT TestPluginScript* QZTestScript() { return &gScript; }
QZ_EXPORT TestPluginLog* QZTestLog() { return &gLog; }

// Notes the call first, then chooses by selector; the routines add what they saw to that same
// record. The state travels in the global-data slot, and a selector without a case is only logged.
QZ_EXPORT void QuazPack(int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer) {
    TestPluginCall& c = Note(selector, block, globalSlot, answer);
    auto* state = reinterpret_cast<State*>(*globalSlot);
    switch (selector) {
    case kPluginInitialise: {
        auto* init = static_cast<PluginInitBlock*>(block);
        // A repeated initialise keeps the state it finds and only renews the engine's entry.
        if (!state) state = new State{};
        state->engine = init->callback;
        init->interfaceVersion = gScript.interfaceVersion;
        *globalSlot = reinterpret_cast<intptr_t>(state);
        *answer = gScript.initialiseAnswer;
        break;
    }
    case kPluginShutDown:
        // Deleting null does nothing, so a shut-down without state is harmless. Clearing the slot
        // afterwards lets a later initialise build a new state.
        delete state;
        *globalSlot = 0;
        break;
    case kPluginProcessCreated: *answer = gScript.processAnswer; break;
    case kPluginHotLinkFileData:
    case kPluginHotLinkKeyData:
    case kPluginHotLinkFieldData: {
        // -4 is also the process broadcast, whose slot arrives holding -1.
        if (*answer == -1) {
            *answer = gScript.processAnswer;
            break;
        }
        // Here the answer slot arrives holding the request's address, so the request is read
        // before a scripted answer replaces it.
        const auto* request = reinterpret_cast<const HotLinkRequest*>(*answer);
        c.argument = request->value;
        std::memcpy(c.text, request->name, sizeof request->name);
        // Selectors -4, -5 and -6 give the indexes 0, 1 and 2.
        const intptr_t scripted = gScript.hotLinkAnswers[-selector - 4];
        if (scripted != kTestLeaveSlot) *answer = scripted;
        break;
    }
    case kPluginMemoryShortage: *answer = gScript.memoryAnswer; break;
    case kTestRequests:
    case kTestCallMethod: {
        // Without state there is no engine entry to call, so the routine answers -1 before or
        // after the plug-in's initialised life.
        if (!state) {
            *answer = -1;
            break;
        }
        void* argument = static_cast<void**>(block)[0];
        if (selector == kTestRequests) RunRequests(state->engine, static_cast<TestPluginReport*>(argument));
        else CallMethod(state->engine, static_cast<TestPluginMethodCall*>(argument));
        *answer = 0;
        break;
    }
    case kTestBench: {
        void** blocks = static_cast<void**>(block);
        // Reading all three arguments into the sum makes the answer depend on each of them: 10,
        // 2.9 and 3 give 15, the real being truncated.
        const int32_t n = Read<int32_t>(blocks[0]);
        const double r = Read<double>(blocks[1]);
        const int16_t length = Read<int16_t>(blocks[2]);
        *answer = intptr_t(n + int32_t(r) + length);
        --gLog.count; // the benchmark's calls are not kept
        break;
    }
    case kTestArea: RunAreaRoutine(static_cast<void**>(block), c); break;
    case kTestMenuItem: break;
    default:
        // Relies on the letter routines being numbered without gaps from kTestInteger to
        // kTestPointer; a new one has to fall inside that range to be reached.
        if (selector >= kTestInteger && selector <= kTestPointer)
            RunLetterRoutine(selector, static_cast<void**>(block), answer, c);
        break;
    }
}

// Fuzz targets of the value functions and of the parameter operations.
// Built into the command tests (driven there by deterministic mutations of
// seeds) and, with QZ_FUZZ and clang, as libFuzzer programs of their own.
#include "engine/services/InternationalTables.h"
#include "engine/commands/tests/CommandFuzz.h"

#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Goes through memcpy because the offsets used here need not suit the alignment of T, and a cast
// pointer would then be undefined behaviour. There is no bounds check: the caller must know that
// sizeof(T) bytes are there.
template <typename T> T ReadAt(const void* p, int offset) {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(p) + offset, sizeof x);
    return x;
}
template <typename T> void WriteAt(void* p, int offset, T x) {
    std::memcpy(static_cast<uint8_t*>(p) + offset, &x, sizeof x);
}

// The largest length an int16_t length word can hold, so a size capped by it converts without
// changing sign.
constexpr int32_t kTextLimit = 32767;
// Sixteen entries because callers index it with a nibble (& 15) and no further check. The values
// sit on the edges of a byte, of a 16-bit word and of a 32-bit word, with a few ordinary counts
// between them.
const int32_t kNumbers[16] = {-1, 0, 1, 2, 3, 5, 80, 255, 256, 32766, 32767, 40000, INT32_MAX, INT32_MIN, -32768, 7};

// One frame shared by both targets. CurrentExecutionFrame points at it during a run, so it must
// outlive the call; StartCommandFuzz clears it again for each test.
ExecutionFrame gFrame{};

// The items the driver made: it releases them itself (the operations
// never release a parameter item), through the handles it allocated.
class MadeItems {
public:
    // Values and references are freed by their unique_ptrs as plain memory. The handles written
    // into them belong to inputs_ or handles_ and are released here, once, which is why nobody may
    // call DisposeValue on an item made by this class.
    ~MadeItems() {
        for (FuzzInput& input : inputs_) DisposeFuzzInput(&input);
        for (Handle h : handles_) TbxDisposeHandle(h);
    }
    // A handle over the bytes whose room past them is poisoned.
    Handle Data(const uint8_t* bytes, size_t size) {
        inputs_.push_back(NewFuzzInput(bytes, size));
        return inputs_.back().handle;
    }
    Handle Cleared(int32_t size) {
        Handle h = TbxNewHandleClear(size);
        if (h) handles_.push_back(h);
        return h;
    }
    // Items are kept as raw pointers in the callers' vectors, so each value has its own
    // allocation: its address stays put when values_ grows.
    TypedValue* New() {
        values_.push_back(std::make_unique<TypedValue>());
        return values_.back().get();
    }
    // A text whose length word says what it is told to.
    TypedValue* Text(const uint8_t* bytes, size_t size, int16_t length) {
        // The size goes to the handle and the length to the value, and the two may disagree on
        // purpose. A size of 10 with a length of 110 makes a text that claims 100 bytes more than
        // it has.
        TypedValue* v = New();
        v->type = kTextValue;
        WriteAt<int16_t>(v, kValuePayload, length);
        WriteAt<Handle>(v, kValueTextHandle, Data(bytes, size));
        return v;
    }
    TypedValue* Long(int32_t n) {
        TypedValue* v = New();
        v->type = kLongValue;
        WriteAt<int32_t>(v, kValuePayload, n);
        return v;
    }
    TypedValue* Real(double x) {
        TypedValue* v = New();
        v->type = kRealValue;
        WriteAt<double>(v, kValuePayload, x);
        return v;
    }
    // A reference item: a copy of an assignment target.
    void* Reference(const AssignmentTarget& target) {
        references_.push_back(std::make_unique<AssignmentTarget>(target));
        return references_.back().get();
    }

private:
    std::vector<FuzzInput> inputs_;
    std::vector<Handle> handles_;
    std::vector<std::unique_ptr<TypedValue>> values_;
    std::vector<std::unique_ptr<AssignmentTarget>> references_;
};

// The dispatcher takes the frame, number and result slot from globals, so all three are set before
// the call. The frame is cleared afterwards; the items stay the caller's to release.
void RunCommand(int16_t number, std::vector<void*>& items, TypedValue* result) {
    CurrentExecutionFrame = &gFrame;
    CommandNumber = number;
    CommandResultSlot = result;
    ExecuteBuiltinCommand(items.data(), int16_t(items.size()));
    CurrentExecutionFrame = nullptr;
}

// The result is one the functions may give.
void CheckResult(const TypedValue* r, int16_t width) {
    switch (r->type) {
    case kTextValue: {
        int16_t length = ReadAt<int16_t>(r, kValuePayload);
        Handle h = ReadAt<Handle>(r, kValueTextHandle);
        // A missing handle counts as size 0, so an empty text without a handle passes, while a
        // length of 1 without one fails.
        int32_t size = h ? TbxGetHandleSize(h) : 0;
        FuzzCheck(length >= 0 && length <= size && size <= kTextLimit, "a text result fits its handle and the limit");
        break;
    }
    case kStringValue:
        // A string's payload opens with its two-byte width, so byte 2 is the length byte. The
        // caller passes the width it started the slot with, since the one in the result could have
        // been overwritten.
        FuzzCheck(r->payload[2] <= width, "a string result fits its width");
        break;
    case kUndefinedValue:
    case kRealValue:
    case kLongValue:
    case kDateValue:
    case kTimeValue:
    case kBooleanValue:
    case kIntegerValue: break;
    default: FuzzCheck(false, "a result of a type the functions give");
    }
}

// Decides what the campaign counts as a refusal. Types without a case of their own, such as
// undefined, boolean and integer, count as empty. A real NaN is not equal to 0 and so counts as
// non-empty, while -0.0 counts as empty.
bool IsEmptyResult(const TypedValue* r) {
    switch (r->type) {
    case kTextValue: return ReadAt<int16_t>(r, kValuePayload) == 0;
    case kStringValue: return r->payload[2] == 0;
    case kRealValue: return ReadAt<double>(r, kValuePayload) == 0;
    case kLongValue:
    case kTimeValue: return ReadAt<int32_t>(r, kValuePayload) == 0;
    case kDateValue: return ReadAt<int16_t>(r, 2) == 0 && ReadAt<int16_t>(r, 4) == 0 && ReadAt<int16_t>(r, 6) == 0;
    default: return true;
    }
}

} // namespace

namespace {

// Needs at least two bytes: it reads data[0] and data[1] without asking, and size - 2 would wrap
// round to a huge length. FuzzValueFunctions turns shorter input away.
int RunValueFunction(const uint8_t* data, size_t size) {
    // The letters give the parameters in order: T a text, L a long, R a real. The switch below
    // builds the items to match.
    enum Shape { T, TT, TLL, TTL, TTT, LL, RT, RTT };
    struct Function {
        int16_t number;
        Shape shape;
    };
    // The numbers are stored positive and negated at the call, where the dispatcher is given
    // functions as negative numbers. The campaign seeds function bytes 0 to 16, so a new row also
    // needs that loop extended.
    static const Function kFunctions[] = {
        {11, T},   {102, T},   {179, T},    {180, LL},   {10, RT},   {91, T},    {12, TLL},  {15, TT},
        {231, TTL}, {232, TLL}, {233, TTT}, {234, TTL},  {13, T},    {14, T},    {360, TLL}, {676, RTT},
        {16, T},
    };
    const Function& f = kFunctions[data[0] % (sizeof kFunctions / sizeof kFunctions[0])];
    uint8_t options = data[1];
    const uint8_t* text = data + 2;
    size_t length = std::min<size_t>(size - 2, kTextLimit);
    size_t half = length / 2;
    // The option bits overlap: the nibbles pick the numbers, bits 2 and 3 the result's starting
    // type, bits 6 and 7 the length damage. With 0x4B, first is kNumbers[11] = 40000, second is
    // kNumbers[4] = 3, the result starts as a string and the length is left true.
    int32_t first = kNumbers[options & 15], second = kNumbers[(options >> 4) & 15];

    int answer = 0;
    {
        MadeItems made;
        // A damaged length word: negative, or past the handle.
        auto textOf = [&](const uint8_t* bytes, size_t n) {
            // The conversion keeps the value, because length was capped at kTextLimit and every
            // piece is no longer than that.
            int16_t word = int16_t(n);
            if ((options & 0xC0) == 0xC0) word = -5;
            else if ((options & 0xC0) == 0x80) word = int16_t(std::min<size_t>(n + 100, 32767));
            return made.Text(bytes, n, word);
        };
        std::vector<void*> items;
        switch (f.shape) {
        case T: items = {textOf(text, length)}; break;
        // An odd byte goes to the second text: a length of 5 splits into 2 and 3.
        case TT: items = {textOf(text, half), textOf(text + half, length - half)}; break;
        case TLL: items = {textOf(text, length), made.Long(first), made.Long(second)}; break;
        case TTL: items = {textOf(text, half), textOf(text + half, length - half), made.Long(first)}; break;
        case TTT: {
            // The remainder goes to the last text: a length of 8 splits into 2, 2 and 4.
            size_t third = length / 3;
            items = {textOf(text, third), textOf(text + third, third), textOf(text + 2 * third, length - 2 * third)};
            break;
        }
        case LL: {
            // Four input bytes serve as the long when they exist, which lets mutations reach any
            // value. Shorter input falls back to the table rather than read past its end.
            int32_t seconds = length >= 4 ? ReadAt<int32_t>(text, 0) : first;
            items = {made.Long(seconds), made.Long(second)};
            break;
        }
        case RT: {
            // The first eight bytes may form any bit pattern, NaN and infinities included. The
            // text is what follows them; under eight bytes the real comes from the table and the
            // text is empty, as the offset is then the whole length.
            double x = length >= 8 ? ReadAt<double>(text, 0) : double(first);
            items = {made.Real(x), textOf(text + std::min<size_t>(8, length), length - std::min<size_t>(8, length))};
            break;
        }
        // Dividing by 3 gives reals with a fraction in most cases: 1 becomes 0.333..., 80 becomes
        // 26.666...
        case RTT: items = {made.Real(double(first) / 3), textOf(text, half), textOf(text + half, length - half)}; break;
        }
        // The result starts as the caller's: undefined, a long, a string of
        // width 10 or a real.
        TypedValue result{};
        int16_t width = 10;
        switch ((options >> 2) & 3) {
        case 0: result.type = kUndefinedValue; break;
        case 1: result.type = kLongValue; break;
        case 2:
            result.type = kStringValue;
            WriteAt<int16_t>(&result, kValuePayload, width);
            break;
        default: result.type = kRealValue; break;
        }
        // Cleared first so that the check after the call sees this function's error and not one
        // left from an earlier run.
        LastError = 0;
        RunCommand(int16_t(-f.number), items, &result);
        FuzzCheck(LastError == 0, "the value functions raise no error");
        CheckResult(&result, width);
        answer = IsEmptyResult(&result) ? 0 : 1;
        // The result may own a handle of its own, which no MadeItems list knows about. It must go
        // before FuzzValueFunctions compares the handle counts.
        DisposeValue(&result);
    }
    return answer;
}

} // namespace

int FuzzValueFunctions(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first run may load what the functions keep for good (the
    // international record, date formats, the currency rates); the second
    // must leave the handles as it found them.
    RunValueFunction(data, size);
    // Counted between the two runs, so what the first run loaded for good is already in the
    // number.
    int32_t handles = TbxLiveHandleCount();
    int answer = RunValueFunction(data, size);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle is left behind");
    return answer;
}

// --- Parameter items ---

namespace {

// MakeItem picks from this list with % 10 and Snapshot walks it, so it must stay in step with the
// names MakeVariables stores. A new variable needs all three changed.
const char* const kVariableNames[] = {"t", "s", "n", "r", "pa", "ba", "ta", "p", "d", "u"};

// The handle is not released here: it passes to the variable when Put stores the value, and goes
// with the variable table.
TypedValue MadeText(const char* s) {
    TypedValue v{};
    v.type = kTextValue;
    int16_t n = int16_t(std::strlen(s));
    Handle h = TbxNewHandle(n);
    std::memcpy(TbxDeref(h), s, size_t(n));
    WriteAt<int16_t>(&v, kValuePayload, n);
    WriteAt<Handle>(&v, kValueTextHandle, h);
    return v;
}

// Unlike a text, a picture or BLOB keeps a four-byte size in front of its handle, hence the
// int32_t and the other handle offset.
TypedValue MadeData(uint8_t type, const char* s) {
    TypedValue v{};
    v.type = type;
    int32_t n = int32_t(std::strlen(s));
    Handle h = TbxNewHandle(n);
    std::memcpy(TbxDeref(h), s, size_t(n));
    WriteAt<int32_t>(&v, kValuePayload, n);
    WriteAt<Handle>(&v, kValueBlockHandle, h);
    return v;
}

// Builds the designator as a length byte followed by the characters, which leaves room for names
// of up to 31. StoreVariable takes over the handles in the value, so the caller must not dispose
// it.
void Put(const char* name, const TypedValue& v) {
    uint8_t designator[32] = {uint8_t(std::strlen(name))};
    std::memcpy(designator + 1, name, designator[0]);
    StoreVariable(designator, &v);
}

// The variables every input meets: a text, a string of width 10, a long, a
// real, picture, BLOB and text arrays of two elements, a picture, a date
// and an undefined one.
void MakeVariables() {
    Put("t", MadeText("text"));
    TypedValue s{};
    s.type = kStringValue;
    WriteAt<int16_t>(&s, kValuePayload, 10);
    Put("s", s);
    TypedValue n{};
    n.type = kLongValue;
    WriteAt<int32_t>(&n, kValuePayload, 5);
    Put("n", n);
    TypedValue r{};
    r.type = kRealValue;
    WriteAt<double>(&r, kValuePayload, 2.5);
    Put("r", r);
    TypedValue pa{};
    DeclareArray(&pa, kPictureValue, 2, true, 0);
    // The element takes a copy of the handle.
    Handle element = TbxNewHandle(2);
    SetPictureElement(&pa, 1, element);
    TbxDisposeHandle(element);
    Put("pa", pa);
    TypedValue ba{};
    DeclareArray(&ba, kBlobValue, 2, true, 0);
    Put("ba", ba);
    TypedValue ta{};
    DeclareArray(&ta, kTextValue, 2, true, 0);
    const uint8_t one[] = {3, 'o', 'n', 'e'};
    SetTextElement(&ta, 1, one);
    Put("ta", ta);
    Put("p", MadeData(kPictureValue, "picture"));
    TypedValue d{};
    d.type = kDateValue;
    WriteAt<int16_t>(&d, 2, 1);
    WriteAt<int16_t>(&d, 4, 2);
    WriteAt<int16_t>(&d, 6, 2003);
    Put("d", d);
    TypedValue u{};
    u.type = kUndefinedValue;
    Put("u", u);
}

// Runs at the end of every parameter input and again from EndCommandFuzz, so it has to accept a
// process whose table is absent or already emptied.
void DropVariables() {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (table && count && *count >= 0) DisposeVariableTable(table, count);
    // Interprocess variables an item's scope created.
    ResetVariableState();
}

// Every variable's type, payload and the bytes of the handles it owns.
std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> out;
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    // The count catches a variable that a read created under a name outside the list.
    out.push_back(uint8_t(count ? *count : 0));
    for (const char* name : kVariableNames) {
        uint8_t designator[32] = {uint8_t(std::strlen(name))};
        std::memcpy(designator + 1, name, designator[0]);
        TypedValue v{};
        // The value is not disposed: its handles are still the variable's own.
        FetchVariable(designator, &v);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), bytes, bytes + kShortValueSize);
        Handle h = 0;
        if (v.type == kTextValue) h = ReadAt<Handle>(&v, kValueTextHandle);
        else if (v.type == kPictureValue || v.type == kBlobValue || IsArrayType(v.type))
            h = ReadAt<Handle>(&v, kValueBlockHandle);
        if (h) out.insert(out.end(), TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        if (v.type == kTextArray || v.type == kPictureArray || v.type == kBlobArray) {
            // A text element is 6 bytes, a length word and then the handle at 2; picture and BLOB
            // elements are bare 4-byte handles. For text element 1 the handle is read at 1 * 6 + 2
            // = 8.
            int32_t stride = v.type == kTextArray ? 6 : 4, at = v.type == kTextArray ? 2 : 0;
            // Bounded by the handle's real size and not by the count in the value, so a short last
            // element is left unread.
            for (int32_t i = 0; h && (i + 1) * stride <= TbxGetHandleSize(h); ++i)
                if (Handle e = ReadAt<Handle>(TbxDeref(h), i * stride + at))
                    out.insert(out.end(), TbxDeref(e), TbxDeref(e) + TbxGetHandleSize(e));
        }
    }
    return out;
}

// Zero is included because note also runs after calls that raised nothing.
bool IsPermittedError(int16_t e) {
    return e == 0 || e == 30 || e == 52 || e == 53 || e == 54 || e == 61 || e == 62 || e == 64;
}

// Byte 0 the type (or token kind), byte 1 the form: bit 0 a reference,
// bit 1 a free name of the bytes, bits 4-7 the mutating operation; byte 2
// the variable, byte 3 the scope, byte 4 the element index; bytes 5 and 6
// the size of the handle the value carries; the rest its payload.
void* MakeItem(MadeItems& made, const uint8_t* data, size_t size) {
    uint8_t b[7] = {};
    if (size > 0) std::memcpy(b, data, std::min<size_t>(size, 7));
    const uint8_t* rest = size > 7 ? data + 7 : data;
    size_t restSize = size > 7 ? size - 7 : 0;
    if (b[1] & 1) {
        AssignmentTarget target{};
        target.kind = b[0];
        target.owned = 1;
        if (b[1] & 2) {
            // Copied raw, length byte included, so the name may claim more characters than the
            // field holds.
            if (restSize > 0) std::memcpy(target.name, rest, std::min<size_t>(restSize, 32));
        } else {
            const char* name = kVariableNames[b[2] % 10];
            target.name[0] = uint8_t(std::strlen(name));
            std::memcpy(target.name + 1, name, target.name[0]);
        }
        target.scope = uint8_t(b[3] % 4);
        // The arrays among the variables have two elements, so 1 and 2 are inside, 3 is just past
        // the end, and the others are negative, zero or far out.
        const int32_t elements[8] = {-1, 0, 1, 2, 3, INT32_MAX, -2, 1 << 20};
        target.elementIndex = elements[b[4] % 8];
        target.secondElementIndex = -1;
        return made.Reference(target);
    }
    TypedValue* v = made.New();
    v->type = b[0];
    v->kind = 0;
    // Must come before the handle is written below. In the other order the input's bytes would
    // replace the handle, and the operations would follow a made-up one.
    if (restSize > 0) std::memcpy(v->payload, rest, std::min<size_t>(restSize, sizeof v->payload));
    // Gives 0 to 599 bytes. The size or count inside the payload comes from other input bytes, so
    // it may claim more or less than the handle holds.
    int32_t handleSize = ReadAt<uint16_t>(b, 5) % 600;
    std::vector<uint8_t> contents(size_t(handleSize), 0);
    // Plain arrays and data take the input's bytes; arrays of handles keep
    // their element handles empty, as the caller's own values would.
    bool handleArray = v->type == kTextArray || v->type == kPictureArray || v->type == kBlobArray ||
                       v->type == kTwoDimensionalArray || v->type == kPointerArray;
    if (!handleArray && restSize > 0 && !contents.empty())
        std::memcpy(contents.data(), rest, std::min<size_t>(restSize, contents.size()));
    // Each short value in the block starts with its type byte; setting that to undefined keeps the
    // zero filling from being taken for some other type.
    if (v->type == kTwoDimensionalArray)
        for (size_t i = 0; i < contents.size(); i += kShortValueSize) contents[i] = kUndefinedValue;
    // The block of a string array opens with the width of its elements, held here to 0 to 39. b[6]
    // is also half of the handle size, so the two vary together.
    if (v->type == kStringArray && contents.size() >= 2) WriteAt<int16_t>(contents.data(), 0, int16_t(b[6] % 40));
    switch (v->type) {
    case kTextValue: WriteAt<Handle>(v, kValueTextHandle, made.Data(contents.data(), contents.size())); break;
    case kPointerValue: WriteAt<Handle>(v, kValuePayload, made.Data(contents.data(), contents.size())); break;
    // Overwrites whatever the input put there: a composite value gets no handle instead of an
    // invented one.
    case kCompositeValue: WriteAt<Handle>(v, kValuePayload, Handle(0)); break;
    default:
        if (v->type == kPictureValue || v->type == kBlobValue || IsArrayType(v->type))
            WriteAt<Handle>(v, kValueBlockHandle, made.Data(contents.data(), contents.size()));
        break;
    }
    return v;
}

} // namespace

// Counts the handles, makes variables and items, runs all the reads against a snapshot, performs
// one write, and then releases everything before counting again. The inner block matters: the
// items' destructor must have run before the final count.
int FuzzParameterItems(const uint8_t* data, size_t size) {
    int32_t handles = TbxLiveHandleCount();
    int16_t worst = 0;
    {
        MadeItems made;
        MakeVariables();
        // The second item is a valid long beside the doubtful first one. It shares byte 4 with the
        // reference's element index.
        std::vector<void*> items = {MakeItem(made, data, size), made.Long(size > 4 ? kNumbers[data[4] & 15] : 1)};
        CommandCall call{};
        TypedValue result{};
        call.result = &result;
        call.methodContext = &gFrame;
        call.parameters = items.data();
        call.parameterCount = int16_t(items.size());
        CurrentExecutionFrame = &gFrame;
        auto note = [&] {
            // Keeps the first error, unless a later one is not permitted: 53 followed by 64 stays
            // 53. Clearing LastError afterwards lets the next group of calls be judged by itself.
            if (worst == 0 || !IsPermittedError(LastError)) worst = LastError;
            FuzzCheck(IsPermittedError(LastError), "only the parameter operations' errors");
            LastError = 0;
        };

        // Reading changes nothing.
        std::vector<uint8_t> before = Snapshot();
        LastError = 0;
        (void)GetLongParameter(&call, 1);
        (void)GetRealParameter(&call, 1);
        (void)GetBooleanParameter(&call, 1);
        uint8_t string[256];
        GetStringParameter(&call, 1, string);
        // The getter hands over a handle of its own, so it is released here; without that the
        // final count would fail.
        if (Handle h = GetTextParameter(&call, 1)) {
            FuzzCheck(TbxGetHandleSize(h) <= kTextLimit, "a text parameter within the limit");
            TbxDisposeHandle(h);
        }
        DateTimeRecord record{};
        GetDateParameter(&call, 1, &record);
        GetTimeParameter(&call, 1, &record);
        int32_t number = 0;
        uint8_t flag = 0;
        // The call has two parameters, so asking for the third must report that there is none.
        FuzzCheck(!GetOptionalLongParameter(&call, 3, &number), "no third parameter");
        GetOptionalBooleanParameter(&call, 1, &flag);
        GetOptionalDateParameter(&call, 1, &record);
        (void)IsStarParameter(&call, 1);
        Handle definition = 0;
        int16_t table = 0, field = 0;
        GetFieldDesignationParameter(&call, &definition, &field);
        GetTableDesignationParameter(&call, &definition, &table);
        note();
        TypedValue scratch{};
        (void)GetHandleParameter(&call, 1, kPictureValue, &scratch);
        note();
        (void)GetHandleParameter(&call, 1, kBlobValue, &scratch);
        note();
        int32_t count = GetArrayParameterSize(&call, 1);
        // GetTextArrayElement takes no call: it reads the array that GetArrayParameterSize has
        // just placed in the process's store slot, so the two must run in this order.
        for (int32_t i : {-1, 0, 1, count, count + 1}) GetTextArrayElement(i, string);
        // The store slot only borrowed the variable's value.
        if (ProcessRecord* p = CurrentProcessRecord()) p->commandStore[0] = kUndefinedValue;
        note();
        GetLongFromVariableParameter(&call, 1, &number);
        note();
        FuzzCheck(Snapshot() == before, "reading a parameter changes no variable");

        // One write.
        switch ((size > 1 ? data[1] >> 4 : 0) % 12) {
        case 0: SetLongVariableParameter(&call, 1, 7); break;
        case 1: SetRealVariableParameter(&call, 1, -2.9); break;
        case 2: SetBooleanVariableParameter(&call, 1, 1); break;
        case 3: SetDateVariableParameter(&call, 1, &record); break;
        // The literal starts with its length, 0x0C = 12 for "written text". A hex escape takes in
        // every hex digit after it, so the character that follows must not be 0-9 or a-f.
        case 4: SetStringVariableParameter(&call, 1, reinterpret_cast<const uint8_t*>("\x0Cwritten text")); break;
        // The cap of 40000 lies above kTextLimit, so long input also reaches the setter with more
        // bytes than a text can have.
        case 5: SetTextVariableParameterFromBytes(&call, 1, data, int32_t(std::min<size_t>(size, 40000))); break;
        // The new handle is given away: nothing here releases it, even when the item is refused,
        // and the final handle count holds StoreHandleInParameter to that.
        case 6: StoreHandleInParameter(&call, 1, TbxNewHandle(3), kPictureValue); break;
        case 7: StoreHandleInParameter(&call, 1, TbxNewHandle(5), kBlobValue); break;
        case 8: {
            // Append and set take no call, so they work on the array that the resize left in the
            // store slot; the last call puts it back into the parameter.
            ResizeTextArrayParameter(&call, 1, 2);
            AppendTextArrayElement(reinterpret_cast<const uint8_t*>("\x03new"));
            SetTextArrayElement(1, reinterpret_cast<const uint8_t*>("\x03set"));
            StoreTextArrayParameter(&call, 1);
            break;
        }
        case 9: {
            TypedValue numbers{};
            // A result of zero means the array was resized, and only then is there an element 3 to
            // set. The store runs in both cases, so a refused resize is followed through too.
            if (!ResizeNumberArrayParameter(&call, 1, 3, &numbers)) SetNumberArrayElement(&numbers, 3, 9);
            StoreNumberArrayParameter(&call, 1, &numbers);
            break;
        }
        case 10: {
            TypedValue located{};
            ResetParameterToTextArray(items[0], &located);
            break;
        }
        default: {
            Handle text = TbxNewHandle(int32_t(std::min<size_t>(size, 300)));
            if (text) std::memcpy(TbxDeref(text), data, size_t(TbxGetHandleSize(text)));
            SetTextVariableParameterFromHandle(&call, 1, text);
            // Unlike the picture and BLOB stores above, this setter leaves the handle with the
            // caller.
            if (text) TbxDisposeHandle(text);
            break;
        }
        }
        note();
        CurrentExecutionFrame = nullptr;
        DisposeValue(&result);
        DropVariables();
    }
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle is left behind");
    LastError = 0;
    return worst == 0 ? 1 : 0;
}

// The process has to exist before it can be made current, and noYield is set because the targets
// run on the caller's stack, where no other process may take over.
void StartCommandFuzz() {
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    CurrentProcessRecord()->noYield = 1;
    gFrame = ExecutionFrame{};
    LastError = 0;
}

// The variables go first, since their table is found through the process that the next call
// removes.
void EndCommandFuzz() {
    DropVariables();
    ClearTestProcesses();
    ResetErrorReporting();
    LastError = 0;
}

#ifdef QZ_FUZZ_MAIN
#include "platform/toolbox/International.h"

#include <cstdlib>

// The libFuzzer programs: value_function_fuzz and, with
// QZ_PARAMETER_ITEM_FUZZ, parameter_item_fuzz. Both run in one test process
// made at the first input, with the collation tables the engine loads at
// start-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LoadInternationalTables();
        StartCommandFuzz();
        // The process and the international record live as long as the
        // program; released at its end so the leak check sees only the
        // inputs' leaks.
        std::atexit([] {
            EndCommandFuzz();
            TbxResetInternationalSettings();
        });
        return true;
    }();
    (void)ready;
#ifdef QZ_PARAMETER_ITEM_FUZZ
    FuzzParameterItems(data, size);
#else
    FuzzValueFunctions(data, size);
#endif
    // libFuzzer expects 0 here; the targets' own 0 or 1 answers serve the campaign's counts.
    return 0;
}
#endif

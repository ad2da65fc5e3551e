// Fuzz target for the dialog variables set and read by name. The input is a
// length-prefixed name, a byte choosing the setter and the value's bytes:
//   0 text, 1 text from a handle, 2 number, 3 real, 4 date, 5 time,
//   6 text array (elements split at carriage returns, then a current element),
//   7 a whole value as a caller may hand it: any type code, its handles made
//     for it, or freed, too short or of the wrong kind (a token that is no
//     handle, or a handle owned twice).
// Every getter then reads the variable whatever its type, as does the
// responder's view of the dialog.
// Built into the unit tests and, with QZ_FUZZ and clang, as a libFuzzer
// program of its own.
//
// Beyond not crashing or reading outside the value: a refused name (empty)
// changes nothing and owns nothing; a damaged value is refused, changes
// nothing and stays its caller's; an accepted value reads back the same;
// the enabled state set to what it is changes nothing; texts read are at
// most 255 characters; once the dialog is freed no handle is left.
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

int DialogVariableFuzzInput(const uint8_t* data, size_t size);

namespace {

constexpr int kSetters = 8;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <typename T> T Take() {
        T value{};
        const size_t n = std::min(sizeof value, size - std::min(size, at));
        std::memcpy(&value, data + at, n);
        at += n;
        return value;
    }
    const uint8_t* Rest() const { return data + std::min(at, size); }
    size_t RestSize() const { return size - std::min(at, size); }
};

// The variable's value as bytes, to see that a call changed nothing.
std::string Snapshot(DialogContext* dialog, const char* name) {
    TypedValue value{};
    GetDialogValue(dialog, name, &value);
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

void ReadEveryWay(DialogContext* dialog, const char* name) {
    GetDialogNumber(dialog, name);
    double real = 0;
    GetDialogReal(dialog, name, &real);
    int16_t date[3] = {0, 0, 0};
    GetDialogDate(dialog, name, date);
    GetDialogTime(dialog, name);
    uint8_t text[256];
    GetDialogText(dialog, name, text);
    if (Handle copy = GetDialogTextAsHandle(dialog, name)) TbxDisposeHandle(copy);
    int32_t reference = 0;
    int16_t number = 0;
    uint8_t line[81];
    GetDialogListSelection(dialog, name, &reference, &number, line);
    FuzzCheck(line[0] <= 80, "a list line longer than its buffer");
    const std::string before = Snapshot(dialog, name);
    const int16_t count = dialog->variableCount;
    SetDialogVariableEnabled(dialog, name, IsDialogVariableEnabled(dialog, name) ? 1 : 0);
    // A missing variable is made, as by every setter; one that exists stays.
    FuzzCheck(dialog->variableCount != count || Snapshot(dialog, name) == before,
              "setting the enabled state it has changed the variable");
    win32::EngineDialog view;
    MirrorDialogForResponder(dialog, &view);
}

// --- Whole values as a caller may hand them ---

enum Damage : uint8_t { kSound, kFreed, kShort, kWrongKind };
// A token that no handle ever is (handles are even and never negative).
constexpr Handle kNoHandle = Handle(0x80000001u);

// The value under construction with the handles made for it that are live.
struct RawValue {
    TypedValue value{};
    std::vector<Handle> made;
    Damage damage = kSound;
    bool hasHandles = false;
};

template <typename T> void PutAt(TypedValue& value, int offset, T x) {
    std::memcpy(reinterpret_cast<uint8_t*>(&value) + offset, &x, sizeof x);
}
template <typename T> void PutIn(Handle h, int32_t offset, T x) { std::memcpy(TbxDeref(h) + offset, &x, sizeof x); }

// A handle of size bytes filled from the input (none when it cannot be made).
Handle Make(RawValue& raw, int32_t size, Reader& in) {
    Handle h = TbxNewHandleClear(std::max<int32_t>(size, 0));
    if (!h) return 0;
    for (int32_t i = 0; i < size && in.RestSize(); ++i) TbxDeref(h)[i] = in.Byte();
    raw.made.push_back(h);
    return h;
}

void Forget(RawValue& raw, Handle h) {
    TbxDisposeHandle(h);
    raw.made.erase(std::find(raw.made.begin(), raw.made.end(), h));
}

// The data handle of a text, picture, BLOB or pointer value, damaged as
// asked: freed, one byte short, or no handle at all.
Handle DataHandle(RawValue& raw, int32_t size, Reader& in) {
    raw.hasHandles = true;
    if (raw.damage == kWrongKind) return kNoHandle;
    Handle h = Make(raw, raw.damage == kShort ? size - 1 : size, in);
    if (h && raw.damage == kFreed) Forget(raw, h);
    return h;
}

// An array's block of `bytes` with what its elements own; the damage goes
// to the block (freed, short) or to an element owning the block itself.
void MakeArray(RawValue& raw, Reader& in) {
    TypedValue& v = raw.value;
    const int32_t count = in.Byte() % 4;
    PutAt<int32_t>(v, kValuePayload, count);
    PutAt<int16_t>(v, kValueArrayCurrent, int16_t(in.Byte() % 6) - 1);
    int32_t stride = 0, bytes = 0;
    if (v.type == kBooleanArray) {
        bytes = (count + 1 + 15) / 16 * 2;
    } else if (v.type == kStringArray) {
        stride = 2 + 2 * (in.Byte() % 4);
        bytes = 2 + (count + 1) * stride;
    } else {
        TypedValue shape{};
        shape.type = v.type;
        stride = ArrayElementSize(&shape);
        bytes = (count + 1) * stride;
    }
    Handle block = Make(raw, raw.damage == kShort ? bytes - 1 : bytes, in);
    if (!block) return;
    PutAt<Handle>(v, kValueBlockHandle, block);
    raw.hasHandles = true;
    const int32_t whole = raw.damage == kShort ? count : count + 1;
    for (int32_t i = 0; i < whole; ++i) {
        const int32_t at = (v.type == kStringArray ? 2 : 0) + i * stride;
        switch (v.type) {
        case kStringArray: TbxDeref(block)[at] = uint8_t(in.Byte() % stride); break;
        case kTextArray: {
            const int16_t length = int16_t(in.Byte() % 8);
            PutIn<int16_t>(block, at, length);
            PutIn<Handle>(block, at + 2, length ? Make(raw, length, in) : 0);
            break;
        }
        case kPictureArray:
        case kBlobArray: PutIn<Handle>(block, at, in.Byte() % 2 ? Make(raw, in.Byte() % 8, in) : 0); break;
        case kTwoDimensionalArray: {
            // A row: undefined, or a long array of its own.
            TypedValue row{};
            row.type = kUndefinedValue;
            if (in.Byte() % 2) {
                row.type = kLongArray;
                PutAt<int32_t>(row, kValuePayload, 0);
                PutAt<Handle>(row, kValueBlockHandle, Make(raw, 4, in));
            }
            std::memcpy(TbxDeref(block) + at, &row, kShortValueSize);
            break;
        }
        default: break;
        }
    }
    if (v.type == kStringArray) PutIn<int16_t>(block, 0, int16_t(stride));
    if (raw.damage == kFreed) Forget(raw, block);
    if (raw.damage == kWrongKind) {
        // An element owns the block itself; arrays without owning elements
        // get a block that is no handle.
        if (v.type == kTextArray) PutIn<Handle>(block, 2, block);
        else if (v.type == kPictureArray || v.type == kBlobArray) PutIn<Handle>(block, 0, block);
        else if (v.type == kTwoDimensionalArray) {
            TypedValue row{};
            row.type = kLongArray;
            PutAt<Handle>(row, kValueBlockHandle, block);
            std::memcpy(TbxDeref(block), &row, kShortValueSize);
        } else PutAt<Handle>(v, kValueBlockHandle, kNoHandle);
    }
}

RawValue MakeRawValue(Reader& in) {
    RawValue raw;
    TypedValue& v = raw.value;
    v.type = uint8_t(in.Byte() % 40);
    raw.damage = Damage(in.Byte() % 4);
    if (IsArrayValueType(v.type)) {
        MakeArray(raw, in);
        return raw;
    }
    switch (v.type) {
    case kTextValue: {
        const int16_t length = int16_t(1 + in.Byte());
        PutAt<int16_t>(v, kValuePayload, length);
        PutAt<Handle>(v, kValueTextHandle, DataHandle(raw, length, in));
        break;
    }
    case kPictureValue:
    case kBlobValue: {
        const int32_t size = 1 + in.Byte();
        PutAt<int32_t>(v, kValuePayload, size);
        PutAt<Handle>(v, kValueBlockHandle, DataHandle(raw, size, in));
        break;
    }
    case kPointerValue: PutAt<Handle>(v, kValuePayload, DataHandle(raw, kPointerRecordSize, in)); break;
    case kCompositeValue: {
        // A word, a count, two handles, then count handles.
        const int16_t count = int16_t(in.Byte() % 3);
        Handle record = Make(raw, raw.damage == kShort ? 11 + 4 * count : 12 + 4 * count, in);
        if (!record) break;
        raw.hasHandles = true;
        PutAt<Handle>(v, kValuePayload, record);
        if (raw.damage == kShort) break;
        PutIn<int16_t>(record, 2, count);
        for (int32_t i = 0; i < 2 + count; ++i) PutIn<Handle>(record, 4 + 4 * i, in.Byte() % 2 ? Make(raw, 2, in) : 0);
        if (raw.damage == kFreed) Forget(raw, record);
        if (raw.damage == kWrongKind) PutIn<Handle>(record, 4, record);
        break;
    }
    default: {
        // What owns nothing takes its bytes as they come.
        const size_t n = std::min(in.RestSize(), sizeof v.payload);
        std::memcpy(v.payload, in.Rest(), n);
        in.at += n;
        break;
    }
    }
    return raw;
}

// Whether a dialog takes the value (its name aside).
bool Takes(const RawValue& raw) {
    const TypedValue& v = raw.value;
    if (raw.hasHandles) return raw.damage == kSound;
    if (v.type == kAlphaValue) return v.payload[0] <= kAlphaValueLength;
    if (v.type == kStringValue) {
        int16_t width;
        std::memcpy(&width, v.payload, 2);
        return width >= 0 && width <= 255;
    }
    if (v.type == kTextValue || v.type == kPictureValue || v.type == kBlobValue || v.type == kPointerValue ||
        v.type == kCompositeValue || IsArrayValueType(v.type))
        return false; // its handles could not be made
    return v.type <= kTimeArray;
}

void SetRaw(DialogContext* dialog, const char* name, Reader& in, bool accepted) {
    // Over a variable that has a value, or none.
    if (in.Byte() % 2) SetDialogText(dialog, name, reinterpret_cast<const uint8_t*>("\6before"));
    RawValue raw = MakeRawValue(in);
    const bool takes = Takes(raw);
    FuzzCheck(IsSoundDialogValue(&raw.value) == takes, "a value judged other than its making says");
    const int16_t countBefore = dialog->variableCount;
    const std::string before = Snapshot(dialog, name);
    SetDialogValue(dialog, name, &raw.value, true);
    if (!takes) {
        FuzzCheck(dialog->variableCount == countBefore && Snapshot(dialog, name) == before,
                  "a damaged value changed the dialog");
        // It is still its caller's.
        for (Handle h : raw.made) TbxDisposeHandle(h);
        return;
    }
    if (!accepted) return;
    TypedValue back{};
    GetDialogValue(dialog, name, &back);
    FuzzCheck(back.type == raw.value.type &&
                  std::memcmp(back.payload, raw.value.payload, size_t(StoredPayloadSize(&raw.value))) == 0,
              "a whole value does not read back the same");
}

// Sets the variable as the input says and, when the name is accepted,
// checks that it reads back.
void Set(DialogContext* dialog, const char* name, Reader& in, bool accepted) {
    switch (in.Byte() % kSetters) {
    case 0: {
        uint8_t text[256];
        text[0] = uint8_t(std::min<size_t>(in.RestSize(), 255));
        if (text[0]) std::memcpy(text + 1, in.Rest(), text[0]);
        SetDialogText(dialog, name, text);
        if (!accepted) return;
        uint8_t back[256];
        GetDialogText(dialog, name, back);
        FuzzCheck(std::memcmp(back, text, size_t(text[0]) + 1) == 0, "a text does not read back the same");
        return;
    }
    case 1: {
        // The dialog takes the handle: a plain one of the text's exact size.
        Handle text = TbxNewHandle(int32_t(in.RestSize()));
        if (!text) return;
        if (in.RestSize()) std::memcpy(TbxDeref(text), in.Rest(), in.RestSize());
        SetDialogTextFromHandle(dialog, name, text);
        if (!accepted) return;
        uint8_t back[256];
        GetDialogText(dialog, name, back);
        const size_t n = std::min<size_t>(in.RestSize(), 255);
        FuzzCheck(back[0] == n && std::memcmp(back + 1, in.Rest(), n) == 0,
                  "a long text does not read back its first 255 characters");
        return;
    }
    case 2: {
        const int32_t number = in.Take<int32_t>();
        SetDialogNumber(dialog, name, number);
        if (accepted) FuzzCheck(GetDialogNumber(dialog, name) == number, "a number does not read back the same");
        return;
    }
    case 3: {
        const double real = in.Take<double>();
        SetDialogReal(dialog, name, real);
        double back = 0;
        GetDialogReal(dialog, name, &back);
        if (accepted && !std::isnan(real)) FuzzCheck(back == real, "a real does not read back the same");
        return;
    }
    case 4: {
        int16_t date[3];
        for (int16_t& part : date) part = in.Take<int16_t>();
        SetDialogDate(dialog, name, date);
        return;
    }
    case 5: SetDialogTime(dialog, name, in.Take<int32_t>()); return;
    case 7: SetRaw(dialog, name, in, accepted); return;
    default: {
        TypedValue array{};
        NewTextArray(&array);
        const int16_t current = in.Take<int16_t>();
        const uint8_t* p = in.Rest();
        const uint8_t* end = p + in.RestSize();
        while (p < end) {
            const uint8_t* cut = std::find(p, end, uint8_t('\r'));
            uint8_t text[256];
            text[0] = uint8_t(std::min<ptrdiff_t>(cut - p, 255));
            std::memcpy(text + 1, p, text[0]);
            AppendTextElement(&array, text);
            p = cut == end ? end : cut + 1;
        }
        SetDialogValue(dialog, name, &array, true);
        if (!accepted) return;
        // A number moves the current element of an array.
        SetDialogNumber(dialog, name, current);
        FuzzCheck(GetDialogNumber(dialog, name) == current, "the current element did not move");
        return;
    }
    }
}

} // namespace

int DialogVariableFuzzInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint8_t length = in.Byte();
    std::string name;
    for (uint8_t i = 0; i < length && in.at < in.size; ++i) name.push_back(char(in.Byte()));
    name = name.substr(0, name.find('\0'));
    const bool accepted = !name.empty();

    const int32_t handlesBefore = TbxLiveHandleCount();
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return 0;
    const int32_t handlesOpen = TbxLiveHandleCount();
    Set(dialog, name.c_str(), in, accepted);
    if (!accepted) {
        FuzzCheck(dialog->variableCount == 0, "a refused name made a variable");
        FuzzCheck(TbxLiveHandleCount() == handlesOpen, "a refused value is still owned");
    }
    ReadEveryWay(dialog, name.c_str());
    DisposeDialogContext(dialog);
    FuzzCheck(TbxLiveHandleCount() == handlesBefore, "the freed dialog left a handle");
    return accepted ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DialogVariableFuzzInput(data, size);
    return 0;
}
#endif

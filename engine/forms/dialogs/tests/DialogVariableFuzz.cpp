// Fuzz target for the dialog variables set and read by name. The input is a
// length-prefixed name, a byte choosing the setter and the value's bytes:
//   0 text, 1 text from a handle, 2 number, 3 real, 4 date, 5 time,
//   6 text array (elements split at carriage returns, then a current element).
// Every getter then reads the variable whatever its type.
// Built into the unit tests and, with QZ_FUZZ and clang, as a libFuzzer
// program of its own.
//
// Beyond not crashing or reading outside the value: a refused name (empty)
// changes nothing and owns nothing; an accepted value reads back the same;
// the enabled state set to what it is changes nothing; texts read are at
// most 255 characters; once the dialog is freed no handle is left.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/lang/Arrays.h"
#include "engine/lang/Values.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

int DialogVariableFuzzInput(const uint8_t* data, size_t size);

namespace {

constexpr int kSetters = 7;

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
    SetDialogVariableEnabled(dialog, name, IsDialogVariableEnabled(dialog, name) ? 1 : 0);
    FuzzCheck(Snapshot(dialog, name) == before, "setting the enabled state it has changed the variable");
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

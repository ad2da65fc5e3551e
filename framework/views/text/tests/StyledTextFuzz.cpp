// Fuzz target for the native styled text reader and the style scrap a field
// applies. A refused native text leaves the result empty and allocates no
// handle; an accepted one holds only bytes of the input, and a field given
// its text and runs reads the same text back. Any scrap, applied run by run
// or whole, leaves the field's runs starting at 0, rising and inside the
// text.
#include "framework/views/text/tests/StyledTextFuzz.h"

#include "framework/graphics/Shapes.h"
#include "framework/views/text/TextEditField.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "styled text fuzz: %s\n", message);
    std::abort();
}

struct FuzzField {
    WindowPtr window = nullptr;
    TextEditField* field = nullptr;
};

FuzzField& TheField() {
    static FuzzField fuzz;
    if (!fuzz.field) {
        Rect bounds{40, 40, 240, 340};
        fuzz.window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04" "Fuzz"), false, 0,
                                   InFrontOfAll(), false, 0);
        TbxSetPort(fuzz.window);
        RectShape frame(0, 0, 300, 200);
        fuzz.field = new TextEditField(nullptr, &frame);
        fuzz.field->DisableUndo();
    }
    return fuzz;
}

// The field's runs over its whole text start at 0, rise and stay inside it.
void CheckRuns(TextEditField* field) {
    TERec* r = field->GetPane()->Record();
    int16_t s = r->selStart, e = r->selEnd;
    field->SelectAll();
    Handle styles = field->GetStyleHandle();
    field->SetSelection(s, e);
    Check(styles != 0, "no runs");
    int32_t size = TbxGetHandleSize(styles);
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(styles), 2);
    Check(count >= 1 && 2 + 20 * int32_t(count) <= size, "a run count outside the scrap");
    int32_t previous = -1, length = field->GetTextLength(true);
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0;
        std::memcpy(&start, TbxDeref(styles) + 2 + 20 * i, 4);
        Check(i > 0 || start == 0, "the first run starts after 0");
        Check(start > previous && (start < length || (length == 0 && start == 0)), "a run outside the text");
        previous = start;
    }
    TbxDisposeHandle(styles);
}

} // namespace

int StyledTextFuzzInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    int32_t live = TbxLiveHandleCount();
    NativeStyledText native;
    bool accepted = ReadNativeStyledText(data, int32_t(size), &native);
    Check(TbxLiveHandleCount() == live, "the reader kept a handle");
    if (!accepted) {
        Check(native.text.empty() && native.scrap.empty(), "a refused text left something read");
    } else {
        Check(native.text.size() + native.scrap.size() <= size, "more read than the bytes hold");
    }
    TextEditField* field = TheField().field;
    if (accepted && native.text.size() <= size_t(kTextFieldLimit)) {
        Check(field->InsertText(native.text.data(), int32_t(native.text.size()), true), "the text was refused");
        field->SetStyles(native.scrap.data(), int32_t(native.scrap.size()), true);
        Handle text = field->CopyTextHandle(true);
        Check(TbxGetHandleSize(text) == int32_t(native.text.size()) &&
                  (native.text.empty() || std::memcmp(TbxDeref(text), native.text.data(), native.text.size()) == 0),
              "the text does not read back");
        TbxDisposeHandle(text);
        CheckRuns(field);
    }
    // The bytes as a style scrap, run by run or whole.
    if (size > 0) {
        if (field->GetTextLength(true) == 0) field->InsertText("styled text", 11, true);
        field->SetStyles(data, int32_t(size), (data[0] & 1) != 0);
        CheckRuns(field);
    }
    return accepted ? 1 : 0;
}

void StyledTextFuzzDone() {
    FuzzField& fuzz = TheField();
    delete fuzz.field;
    fuzz.field = nullptr;
    if (fuzz.window) TbxDisposeWindow(fuzz.window);
    fuzz.window = nullptr;
    TermTextFieldModule();
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StyledTextFuzzInput(data, size);
    return 0;
}
#endif

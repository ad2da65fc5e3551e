// Fuzz target for what a dialog reads from resource files a structure can
// supply: the first byte chooses the reader, the rest is the data, held in
// a handle whose spare room is poisoned:
//   0 "x001": a remembered dialog place;
//   1 "Styl" 804: the dialogs' text style.
// Built into the unit tests and, with QZ_FUZZ and clang, as a libFuzzer
// program of its own.
//
// Beyond not crashing or reading outside the handle: refused data changes
// nothing and owns nothing; accepted data reads back the same (a place
// encodes to its own first 8 bytes; a style reads the same twice).
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

int DialogResourceFuzzInput(const uint8_t* data, size_t size);

namespace {

int Place(Handle h, size_t size) {
    Rect place{1, 2, 3, 4};
    const Rect before = place;
    if (!DecodeDialogPosition(TbxDeref(h), int32_t(size), &place)) {
        FuzzCheck(std::memcmp(&place, &before, sizeof place) == 0, "a refused place changed the rectangle");
        FuzzCheck(size < 8, "a place of 8 bytes or more was refused");
        return 0;
    }
    uint8_t back[8];
    EncodeDialogPosition(place, back);
    FuzzCheck(std::memcmp(back, TbxDeref(h), 8) == 0, "a place does not read back the same");
    return 1;
}

int Style(Handle h, size_t size) {
    DialogTextStyle match{7, 7, 7}, replacement{7, 7, 7};
    if (!ReadDialogTextStyle(TbxDeref(h), int32_t(size), false, &match, &replacement)) {
        FuzzCheck(match.font == 7 && match.size == 7 && replacement.style == 7, "a refused style changed its outs");
        FuzzCheck(size < 34 + 3 * 68, "a whole style was refused");
        return 0;
    }
    DialogTextStyle again{}, againReplacement{};
    FuzzCheck(ReadDialogTextStyle(TbxDeref(h), int32_t(size), false, &again, &againReplacement),
              "a style read once is refused the second time");
    FuzzCheck(again.font == match.font && again.size == match.size && againReplacement.size == replacement.size &&
                  againReplacement.style == replacement.style,
              "a style does not read the same twice");
    FuzzCheck(match.size == TbxDeref(h)[34 + 66] && replacement.size == TbxDeref(h)[34 + 68 + 66],
              "the sizes are not the data's");
    return 1;
}

} // namespace

int DialogResourceFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    const int answer = data[0] % 2 == 0 ? Place(input.handle, size - 1) : Style(input.handle, size - 1);
    DisposeFuzzInput(&input);
    return answer;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DialogResourceFuzzInput(data, size);
    return 0;
}
#endif

// Fuzz target for the small languages of form texts: string references
// (":list,index"), references in angle brackets expanded in handles and in
// length-prefixed strings, and indicator formats. The first input byte
// chooses the reader (and, for strings, the maximum), the rest is the text.
// Beyond never reading outside the text:
// - results stay within their limits (255 for strings, the text limit for
//   handles, and the maximum asked for);
// - every expansion ends, and owns nothing afterwards;
// - the same input gives the same output.
#include "engine/forms/model/Forms.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string Bytes(Handle h) {
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

void ToPString(const uint8_t* data, size_t size, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(size, 255));
    if (out[0]) std::memcpy(out + 1, data, out[0]);
}

// One expansion of a handle's text: the result and whether it was changed.
std::string ExpandedHandle(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return std::string();
    ExpandTextReferences(input.handle, 0, 0);
    std::string out = Bytes(input.handle);
    DisposeFuzzInput(&input);
    return out;
}

std::string ExpandedString(const uint8_t* data, size_t size, int16_t maximum, bool resolve) {
    uint8_t text[256];
    ToPString(data, size, text);
    ExpandReferencesInPString(text, maximum, 0, 0, resolve);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string ParsedFormat(const uint8_t* data, size_t size) {
    uint8_t format[256], label[256];
    ToPString(data, size, format);
    double values[4] = {};
    int16_t flags = 0;
    std::memset(label, 0xEE, sizeof label);
    ParseIndicatorFormat(format, &values[0], &values[1], &values[2], &values[3], &flags, label);
    std::string out(reinterpret_cast<const char*>(values), sizeof values);
    out.append(reinterpret_cast<const char*>(&flags), sizeof flags);
    out.append(reinterpret_cast<const char*>(label), size_t(label[0]) + 1);
    return out;
}

} // namespace

int FormTextFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 70000) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;
    // Resources and variables a first reading loads stay loaded; the second
    // reading must take nothing more, and read the same.
    auto read = [&](int which) -> std::string {
        switch (which) {
        case 0: {
            uint8_t text[256];
            ToPString(data, size, text);
            ResolveStringReference(text);
            return std::string(reinterpret_cast<const char*>(text), size_t(text[0]) + 1);
        }
        case 1: return ExpandedHandle(data, size);
        case 2: return ExpandedString(data, size, int16_t((choice >> 2) * 9 - 20), choice & 0x80);
        default: return ParsedFormat(data, size);
        }
    };
    const int which = choice % 4;
    std::string once = read(which);
    const int32_t handles = TbxLiveHandleCount();
    FuzzCheck(once == read(which), "the same text reads alike");
    int accepted = 0;
    switch (which) {
    case 0: accepted = size > 1 && data[0] == ':'; break;
    case 1: {
        bool referenced = TextHasReference(data, int32_t(std::min<size_t>(size, INT32_MAX)));
        FuzzCheck(!referenced || once.size() <= size_t(kFormTextLimit), "an expanded text stays within the limit");
        FuzzCheck(referenced || once == std::string(reinterpret_cast<const char*>(data), size),
                  "a text without references stays as it is");
        accepted = referenced;
        break;
    }
    case 2: {
        // The high bits chose the maximum, from beyond both ends.
        int16_t maximum = int16_t((choice >> 2) * 9 - 20);
        FuzzCheck(once.size() <= size_t(std::clamp<int16_t>(maximum, 0, 255)), "a string stays within its maximum");
        accepted = TextHasReference(data, int32_t(std::min<size_t>(size, 255)));
        break;
    }
    default: accepted = size > 0; break;
    }
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left behind");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/lang/tests/ProcessFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // References read variables, which live in a process.
    static const bool ready = (MakeIdleTestProcesses(1), true);
    (void)ready;
    FormTextFuzzInput(data, size);
    return 0;
}
#endif

// Fuzz target for the shared header of stored control descriptions, as the
// base build steps read it. The first byte picks the description type. A
// refused input (shorter than the header) leaves the description at its
// defaults and keeps no bytes; an accepted one reads back the header and
// keeps exactly the input, and its title, when taken, is the stored one,
// within the field and within the data.
#include "framework/views/controls/CommandControls.h"
#include "framework/views/controls/tests/EditDropDescriptionFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "control description fuzz: %s\n", message);
    std::abort();
}

int32_t LongAt(const uint8_t* data, size_t at) {
    int32_t value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
}

const ResType kTypes[] = {MakeFourCharCode("XBUT"), MakeFourCharCode("XCHK"), MakeFourCharCode("XMBU"),
                          MakeFourCharCode("XEDT"), MakeFourCharCode("XDRP"), MakeFourCharCode("XICO"),
                          MakeFourCharCode("XKLI"), MakeFourCharCode("XTXT"), MakeFourCharCode("XCCH"),
                          MakeFourCharCode("XPCH")};

} // namespace

int ControlDescriptionFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ResType type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const uint8_t* body = data + 1;
    auto length = int32_t(size - 1);
    ControlDescription description;
    description.title[0] = 9;
    bool accepted = ParseControlDescription(body, length, type, &description);
    if (!accepted) {
        Check(length < 20, "a whole header was refused");
        Check(!description.present && description.bytes.empty() && description.commandId == 0 &&
                  description.x == 0 && description.width == 0 && description.title[0] == 0,
              "a refused description is not at its defaults");
        return 0;
    }
    Check(length >= 20 && description.present, "a short description was taken");
    Check(description.bytes.size() == size_t(length) && std::memcmp(description.bytes.data(), body, size_t(length)) == 0,
          "the kept bytes are not the input");
    Check(description.commandId == LongAt(body, 0) && description.x == LongAt(body, 4) &&
              description.y == LongAt(body, 8) && description.width == LongAt(body, 12) &&
              description.height == LongAt(body, 16),
          "the header reads back different");
    int32_t at = TitleOffsetOfDescription(type);
    uint8_t titleLength = description.title[0];
    if (at < 0) {
        Check(titleLength == 0, "a type without a title has one");
    } else if (titleLength > 0) {
        Check(titleLength <= 31, "a title runs past its field");
        Check(at + 1 + titleLength <= length, "a title runs past the data");
        Check(std::memcmp(description.title + 1, body + at + 1, titleLength) == 0, "a title reads back different");
    }
    // The kinds' own readers of their fields.
    if (type == MakeFourCharCode("XEDT") || type == MakeFourCharCode("XDRP"))
        EditDropDescriptionFuzzInput(type, body, size_t(length));
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ControlDescriptionFuzzInput(data, size);
    return 0;
}
#endif

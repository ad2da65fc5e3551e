// Fuzz target for the byte-swap description parser and its walks. Built into
// the unit tests (driven there by deterministic mutations of description
// texts) and, with QZ_FUZZ and clang, as a libFuzzer program of its own. The
// keywords come from the engine's resource file, which must be open.
//
// The input is parsed as a description text, then walked as data by every
// description it defined. Beyond not crashing:
// - a refused text says at which line (an accepted one says none);
// - the same text parsed again is refused at its first description, whose
//   number is taken, and leaves the table as it was;
// - a walk answers 0 or the overflow, counts no more bytes than the data
//   holds, and never reaches outside it (the data lies in a block whose room
//   beyond it is poisoned);
// - a walk from file order that fits, followed by the walk to file order,
//   gives back the bytes it started from; a walk told the data is in host
//   order changes nothing.
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <vector>

namespace {

struct Defined {
    int16_t number;
    SwapElement* description;
};

std::vector<Defined> DefinedDescriptions() {
    std::vector<Defined> defined;
    for (int32_t n = 0; n <= 32767; ++n)
        if (SwapElement* d = GetSwapDescription(int16_t(n))) defined.push_back({int16_t(n), d});
    return defined;
}

void CheckWalks(int16_t number, const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return;
    uint8_t* bytes = TbxDeref(input.handle);
    int32_t walked = -1;
    int16_t result = SwapStructureFromFile(number, bytes, 0, &walked, int32_t(size));
    FuzzCheck(result == 0 || result == kSwapOverflow, "a walk answers 0 or the overflow");
    FuzzCheck(walked >= 0 && size_t(walked) <= size, "a walk counts the bytes inside the data");
    if (result == 0) {
        int32_t back = -1;
        FuzzCheck(SwapStructureToFile(number, bytes, 0, &back, int32_t(size)) == 0 &&
                      back == walked,
                  "the walk to file order retraces the walk from it");
        FuzzCheck(size == 0 || std::memcmp(bytes, data, size) == 0,
                  "from file order and back gives the bytes it started from");
    }
    std::vector<uint8_t> before(bytes, bytes + size);
    SwapStructureFromFile(number, bytes, -1, nullptr, int32_t(size));
    FuzzCheck(size == 0 || std::memcmp(bytes, before.data(), size) == 0,
              "data in host order is left as it is");
    DisposeFuzzInput(&input);
}

} // namespace

int FuzzByteSwapDescriptions(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    DisposeByteSwapDescriptions();
    OSErr error = ParseByteSwapDescriptions(data, int32_t(size));
    FuzzCheck(error == noErr || error == kSwapTextError, "the parse answers 0 or a text error");
    FuzzCheck(error == noErr ? ByteSwapTextErrorLine() == 0 : ByteSwapTextErrorLine() >= 1,
              "a refused text says at which line");
    std::vector<Defined> defined = DefinedDescriptions();
    if (!defined.empty()) {
        FuzzCheck(ParseByteSwapDescriptions(data, int32_t(size)) == kSwapTextError,
                  "a number is defined once");
        std::vector<Defined> after = DefinedDescriptions();
        bool same = after.size() == defined.size();
        for (size_t i = 0; same && i < after.size(); ++i)
            same = after[i].number == defined[i].number &&
                   after[i].description == defined[i].description;
        FuzzCheck(same, "a refused text leaves the table as it was");
    }
    for (const Defined& d : defined)
        CheckWalks(d.number, data, size);
    DisposeByteSwapDescriptions();
    return error == noErr;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    if (engineFile < 1) return 0;
    FuzzByteSwapDescriptions(data, size);
    return 0;
}
#endif

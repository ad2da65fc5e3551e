// Plug-in token lists in the file byte order (most significant byte first):
// a plug-in that keeps tokenised code in a file hands it to the engine as it
// was written, and the engine turns it to the machine's order before it
// unpacks or runs it.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"

#include "engine/lang/TokenizedCode.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kCodeHeaderDescription = 31;
constexpr int16_t kNoHandle = -109;
constexpr int16_t kUnknownToken = -50;
constexpr int32_t kOldListVersion = 1280;
constexpr ResType kOldLayoutMarker = MakeFourCharCode("QZT5");

uint32_t WordAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The 16-byte code header by its description; false when the code is
// shorter than it or its token byte count passes the data.
bool SwapCodeHeader(uint8_t* code, int32_t size, uint16_t* count) {
    // Without the engine's descriptions nothing could be turned right.
    if (size < kCodeHeaderSize || !GetSwapDescription(kCodeHeaderDescription)) return false;
    int32_t walked = 0;
    if (SwapStructureFromFile(kCodeHeaderDescription, code, 0, &walked, kCodeHeaderSize) != 0) return false;
    std::memcpy(count, code + kCodeCountOffset, 2);
    return *count <= size - kCodeHeaderSize;
}

// The header form: the 16-byte code header by its description, then the
// tokens up to the header's byte count. False when a token is of a kind the
// walk does not know or runs past the data.
bool SwapCurrentLayout(uint8_t* code, int32_t size) {
    uint16_t count;
    return SwapCodeHeader(code, size, &count) && !SwapTypedItemList(1, count, code + kCodeHeaderSize);
}

// Converts from the file order in place: a plug-in list's eight header
// longs, then its code by version. Works on a copy so that a refused list
// is left as it came.
int16_t ConvertBytes(std::vector<uint8_t>& bytes) {
    int32_t skip = 0;
    int32_t version = 0;
    const uint32_t mark = bytes.size() >= 4 ? WordAt(bytes.data()) : 0;
    if (mark == kTokenListMark || mark == kTokenListMarkSwapped) {
        if (bytes.size() < size_t(kTokenListHeader)) return kUnknownToken;
        for (int i = 0; i < 8; ++i) SwapLongInPlace(bytes.data() + 4 * i);
        version = int32_t(WordAt(bytes.data() + 4) & 0xFFFF);
        if (version < kTokenListVersion) return kUnknownToken;
        skip = kTokenListHeader;
    } else if (Handle marker = TbxGetResource(kOldLayoutMarker, 128)) {
        TbxReleaseResource(marker);
        version = kOldListVersion;
    }
    uint8_t* code = bytes.data() + skip;
    const int32_t size = int32_t(bytes.size()) - skip;
    if (version == kOldListVersion) return SwapTokenListByteOrder(code, size) ? 0 : kUnknownToken;
    const std::vector<uint8_t> raw(code, code + size);
    if (SwapCurrentLayout(code, size)) return 0;
    if (version != 0) return kUnknownToken;
    // An unmarked list may be of the older layout: again from the bytes as they came.
    if (!raw.empty()) std::memcpy(code, raw.data(), raw.size());
    return SwapTokenListByteOrder(code, size) ? 0 : kUnknownToken;
}

} // namespace

bool SwapTokenListByteOrder(void* data, int32_t size) {
    auto* code = static_cast<uint8_t*>(data);
    uint16_t count;
    if (!SwapCodeHeader(code, size, &count)) return false;
    uint8_t* tokens = code + kCodeHeaderSize;
    int32_t p = 0;
    // Each token's own numbers are turned before its size is read (a field
    // token's level count steers it), and every byte it covers lies in the list.
    while (p < count) {
        uint8_t* t = tokens + p;
        const int32_t left = count - p;
        // The head the size rule reads, whole even when the list ends early.
        auto head = [&](int32_t n) { return n <= left; };
        switch (t[0]) {
        case kCommandToken:
        case kParameterToken:
            if (head(4)) SwapShortInPlace(t + 2);
            break;
        case kConstantToken:
            if (!head(4)) return false;
            if (t[2] == kDateConstant && head(10))
                for (int i = 0; i < 3; ++i) SwapShortInPlace(t + 4 + 2 * i);
            else if ((t[2] == kLongConstant || t[2] == kTimeConstant) && head(8)) SwapLongInPlace(t + 4);
            else if (t[2] != kStringConstant && t[2] != kRealConstant) return false;
            break;
        case kFieldToken:
            if (!head(8)) return false;
            for (int i = 0; i < 3; ++i) SwapShortInPlace(t + 2 + 2 * i);
            break;
        default: break;
        }
        uint8_t first[8] = {};
        std::memcpy(first, t, size_t(left < 8 ? left : 8));
        const int32_t tokenSize = StoredOldLayoutTokenSize(first);
        if (tokenSize <= 0 || !head(tokenSize)) return false;
        if (t[0] == kFieldToken)
            for (int32_t i = 8; i < tokenSize; i += 2) SwapShortInPlace(t + i);
        p += tokenSize;
    }
    return true;
}

int16_t ConvertTokenListFromFile(Handle list) {
    if (!list || !TbxIsValidHandle(list)) return kNoHandle;
    const uint8_t state = TbxHGetState(list);
    TbxLockHandle(list);
    const int32_t size = TbxGetHandleSize(list);
    std::vector<uint8_t> bytes(TbxDeref(list), TbxDeref(list) + size);
    const int16_t result = ConvertBytes(bytes);
    if (result == 0) std::memcpy(TbxDeref(list), bytes.data(), bytes.size());
    TbxHSetState(list, state);
    return result;
}

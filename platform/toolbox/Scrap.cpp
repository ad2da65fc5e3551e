#include "platform/toolbox/Scrap.h"

#include "platform/toolbox/Memory.h"

#include <map>
#include <vector>

namespace {

// The clipboard: the data of each type and the change count.
struct ScrapState {
    std::map<FourCharCode, std::vector<uint8_t>> data;
    int16_t count = 0;
    TextEditScrap textEdit;
};

ScrapState& S() {
    static ScrapState state;
    return state;
}

} // namespace

OSErr TbxZeroScrap() {
    S().data.clear();
    ++S().count;
    return noErr;
}

OSErr TbxPutScrap(int32_t length, FourCharCode type, const void* source) {
    if (length < 0 || (length > 0 && !source)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    if (length == 0) S().data[type].clear();
    else S().data[type].assign(bytes, bytes + length);
    ++S().count;
    return noErr;
}

int32_t TbxGetScrap(Handle destination, FourCharCode type, int32_t* offset) {
    auto found = S().data.find(type);
    if (found == S().data.end()) return noTypeErr;
    int32_t length = int32_t(found->second.size());
    if (offset) *offset = 0;
    if (destination) {
        TbxSetHandleSize(destination, length);
        OSErr err = TbxMemError();
        if (err != noErr) return err;
        TbxBlockMove(found->second.data(), TbxDeref(destination), length);
    }
    return length;
}

int16_t TbxInfoScrap() { return S().count; }

TextEditScrap& TbxTextEditScrap() { return S().textEdit; }

void TbxResetScrap() { S() = ScrapState{}; }

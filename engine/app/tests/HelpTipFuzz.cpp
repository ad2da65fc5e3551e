// Fuzz target for help tips: the input is the "LiHe" 0 of a tip set (18-byte
// entries, their texts ":list,index" references or names), then the tip id,
// string list, index and buffer length asked for. Beyond not reading
// outside the resource or the buffer:
// - an entry's reference is 0, 0 or a list and an index from 1 to 32767;
// - a tip text fits the buffer (at most its length - 1 characters) and a
//   tip that is not found is empty;
// - nothing is left allocated.
#include "engine/services/Help.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int16_t gTipFile = 0;

// A scratch resource file holding "LiHe" 0, made once.
int16_t TipFile() {
    int16_t& file = gTipFile;
    if (file > 0) return file;
    const std::string path = "/tmp/qz_help_tip_fuzz_" + std::to_string(getpid()) + ".RSR";
    TbxCreateResFile(path.c_str());
    file = TbxOpenResFile(path.c_str());
    std::remove(path.c_str());
    if (file <= 0) return file;
    const int16_t saved = TbxCurResFile();
    TbxUseResFile(file);
    TbxAddResource(TbxNewHandle(0), MakeFourCharCode("LiHe"), 0, reinterpret_cast<const uint8_t*>("\0"));
    TbxUseResFile(saved);
    return file;
}

int16_t Word(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }

} // namespace

void CloseHelpTipFuzzFile() {
    if (gTipFile > 0) TbxCloseResFile(gTipFile);
    gTipFile = 0;
}

int HelpTipFuzzInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 65536) return 0;
    const int16_t file = TipFile();
    if (file <= 0) return 0;
    const int16_t saved = TbxCurResFile();
    TbxUseResFile(file);
    Handle list = TbxGet1Resource(MakeFourCharCode("LiHe"), 0);
    TbxUseResFile(saved);
    if (!list) return 0;
    TbxSetHandleSize(list, int32_t(size - 8));
    std::memcpy(TbxDeref(list), data + 8, size - 8);
    // Run twice: the string lists a run reads stay loaded, so the second run
    // must leave the count of handles as it found it.
    int accepted = 0;
    int32_t handles = 0;
    for (int run = 0; run < 2; ++run) {
        if (run == 1) handles = TbxLiveHandleCount();
        CreateHelpTips(file);
        HelpTipSet* tips = EngineTipSet();
        int found = 0;
        for (size_t at = 8; at + 18 <= size; at += 18) {
            int16_t l = -1, i = -1;
            const bool reference = tips->LookUpEntry(Word(data + at + 16), &l, &i);
            FuzzCheck(reference ? (l >= 1 && i >= 1) : (l == 0 && i == 0), "a reference or nothing");
            found += reference;
        }
        const int16_t id = Word(data), listId = Word(data + 2), index = Word(data + 4);
        const int16_t length = int16_t(1 + data[6] % 256);
        uint8_t text[257];
        std::memset(text, 0xEE, sizeof text);
        const bool shown = GetHelpTipText(id, listId, index, 0, 0, text, length);
        FuzzCheck(text[0] <= length - 1, "the text fits the buffer");
        FuzzCheck(shown == (text[0] != 0), "a tip found has a text, one not found none");
        FuzzCheck(length == 256 || text[length] == 0xEE, "nothing written past the buffer");
        DeleteHelpTips();
        ResetHelp();
        accepted = found > 0 || shown ? 1 : 0;
    }
    FuzzCheck(TbxLiveHandleCount() == handles, "nothing is left allocated");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HelpTipFuzzInput(data, size);
    return 0;
}
#endif

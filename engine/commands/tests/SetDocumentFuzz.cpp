// Fuzz target for the set document reader: the first input byte is the
// record count of the table the set is loaded into (0 to 255), the rest is
// the document. Beyond not reading outside the input:
// - a refused document (short, truncated, a negative bit count) leaves the
//   set's bitmap untouched;
// - an accepted one sets exactly the document's bits below min(n, c), none
//   at or beyond it, and written again reads back the same.
#include "engine/commands/SetDocument.h"
#include "engine/util/tests/FuzzInputs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool Bit(const uint8_t* bytes, int32_t r) { return (bytes[r >> 3] >> (r & 7)) & 1; }

} // namespace

int FuzzSetDocument(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int32_t c = data[0];
    const uint8_t* document = data + 1;
    auto length = int32_t(std::min<size_t>(size - 1, 1 << 20));
    int32_t room = c / 8 + 4;
    std::vector<uint8_t> bitmap(size_t(room), 0);
    SetDocumentHeader header{};
    bool accepted = DecodeSetDocumentHeader(document, length, &header) &&
                    ReadSetDocumentBits(document + kSetDocumentHeader, length - kSetDocumentHeader, header.bits, c,
                                        bitmap.data(), room);
    if (!accepted) {
        FuzzCheck(std::all_of(bitmap.begin(), bitmap.end(), [](uint8_t b) { return b == 0; }),
                  "a refused document leaves the set untouched");
        return 0;
    }
    int32_t m = std::min(header.bits, c);
    for (int32_t r = 0; r < room * 8; ++r) {
        bool expected = r < m && Bit(document + kSetDocumentHeader, r);
        FuzzCheck(Bit(bitmap.data(), r) == expected, "exactly the document's bits below min(n, c)");
    }
    std::vector<uint8_t> again;
    EncodeSetDocument(header.remembered, m, bitmap.data(), &again);
    std::vector<uint8_t> back(size_t(room), 0);
    SetDocumentHeader reread{};
    FuzzCheck(DecodeSetDocumentHeader(again.data(), int32_t(again.size()), &reread) &&
                  ReadSetDocumentBits(again.data() + kSetDocumentHeader, int32_t(again.size()) - kSetDocumentHeader,
                                      reread.bits, c, back.data(), room),
              "a written document is accepted");
    FuzzCheck(reread.remembered == header.remembered && reread.bits == m && back == bitmap,
              "a written document reads back the same");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetDocument(data, size);
    return 0;
}
#endif

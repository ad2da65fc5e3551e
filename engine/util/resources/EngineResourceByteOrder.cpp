#include "engine/util/resources/EngineResourceByteOrder.h"

#include "engine/util/resources/ByteSwapDescriptions.h"

#include <cstring>

namespace {

struct DescribedType {
    FourCharCode type;
    int16_t description;
};

constexpr DescribedType kDescribedTypes[] = {
    {MakeFourCharCode("QBNX"), 53},  {MakeFourCharCode("CLAC"), 112}, {MakeFourCharCode("CUST"), 51},
    {MakeFourCharCode("ENQZ"), 21},  {MakeFourCharCode("FGS#"), 125}, {MakeFourCharCode("FGa#"), 137},
    {MakeFourCharCode("FGb#"), 134}, {MakeFourCharCode("FGdl"), 129}, {MakeFourCharCode("FGlp"), 128},
    {MakeFourCharCode("FGls"), 126}, {MakeFourCharCode("FGpp"), 127}, {MakeFourCharCode("FGps"), 123},
    {MakeFourCharCode("FOCU"), 111}, {MakeFourCharCode("Item"), 110}, {MakeFourCharCode("SCD#"), 118},
    {MakeFourCharCode("StyS"), 116}, {MakeFourCharCode("TAB#"), 120},
};

constexpr FourCharCode kSyntaxType = MakeFourCharCode("SYNT");
constexpr FourCharCode kCustomSettingsType = MakeFourCharCode("CUST");
constexpr int32_t kSyntaxNodeSize = 12;
// The 16-bit fields of a node: the alternative, the next and the second
// next node; its other bytes are single bytes.
constexpr int32_t kSyntaxNodeWords[] = {2, 8, 10};

// Reverses a 16-bit or 32-bit field that lies whole inside the data and
// gives its host value: read after the swap from file, before it to file.
struct SyntaxWalk {
    uint8_t* data;
    int32_t size;
    bool fromFile;

    bool Inside(int64_t at, int width) const { return at >= 0 && at + width <= size; }
    // T is int16_t or uint32_t.
    template <typename T>
    int64_t Field(int64_t at) {
        if (!Inside(at, sizeof(T))) return 0;
        T value{};
        if (!fromFile) std::memcpy(&value, data + at, sizeof(T));
        if (sizeof(T) == 2)
            SwapShortInPlace(data + at);
        else
            SwapLongInPlace(data + at);
        if (fromFile) std::memcpy(&value, data + at, sizeof(T));
        return value;
    }
    int64_t Word(int64_t at) { return Field<int16_t>(at); }
    int64_t Long(int64_t at) { return Field<uint32_t>(at); }
};

// The resource: a 32-bit count n, n 32-bit offsets, then the descriptors of
// commands 1 to n one after another, each a 16-bit node count m, a 16-bit
// use count and m 12-byte nodes. The walk follows the descriptors in turn
// (the offsets are converted, not followed) and stops at the end of the
// data, so a count that claims more than the resource holds converts only
// what is there.
void FlipSyntaxResource(bool fromFile, int32_t size, uint8_t* data) {
    SyntaxWalk walk{data, size, fromFile};
    int64_t count = walk.Long(0);
    for (int64_t k = 1; k <= count && walk.Inside(4 * k, 4); ++k) walk.Long(4 * k);
    int64_t at = 4 + 4 * count;
    for (int64_t k = 1; k <= count && walk.Inside(at, 4); ++k) {
        int64_t nodes = walk.Word(at);
        walk.Word(at + 2);
        at += 4;
        for (int64_t i = 0; i < nodes && walk.Inside(at, kSyntaxNodeSize); ++i, at += kSyntaxNodeSize)
            for (int32_t word : kSyntaxNodeWords) walk.Word(at + word);
    }
}

} // namespace

int16_t EngineResourceSwapDescription(FourCharCode type) {
    for (const DescribedType& entry : kDescribedTypes)
        if (entry.type == type) return entry.description;
    return 0;
}

uint8_t FlipEngineResourceByteOrder(int16_t direction, FourCharCode type, int32_t size, void* data) {
    if (type == kSyntaxType) {
        if (data && size > 0) FlipSyntaxResource(direction != 0, size, static_cast<uint8_t*>(data));
        return 1;
    }
    int16_t description = EngineResourceSwapDescription(type);
    if (description == 0) return 0;
    if (!data || size <= 0) return 1;
    // The whole resource is one structure of its description, walked no
    // further than its size. The settings are always read with the from-file
    // walk, also when they are written back.
    int32_t walked = 0;
    if (direction != 0 || type == kCustomSettingsType)
        SwapStructureFromFile(description, data, 0, &walked, size);
    else
        SwapStructureToFile(description, data, 0, &walked, size);
    return 1;
}

// Fuzz targets of the compressed BLOB readers. Built into the unit tests
// (driven there by deterministic mutations of valid containers and streams)
// and, with QZ_FUZZ and clang, as a libFuzzer program of its own whose first
// input byte picks the target.
#include "engine/db/tests/BlobCompressionFuzz.h"

#include "engine/db/Compression.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

using Stream = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);
using Packer = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

// The stream in a block of its exact size, so that a read past it is caught.
int FuzzStream(const uint8_t* data, size_t size, Stream expand, Packer compress) {
    if (size < 2) return 0;
    int32_t expected = int32_t((data[0] | (data[1] << 8)) % (kCompressionBlockSize + 1));
    std::vector<uint8_t> stream(data + 2, data + size), out(size_t(expected) + 1, 0xEE);
    int32_t n = expand(stream.data(), int32_t(stream.size()), out.data(), expected);
    FuzzCheck(out[size_t(expected)] == 0xEE, "a stream expands within its buffer");
    if (n < 0) {
        FuzzCheck(n == -4 || n == memFullErr, "a damaged stream answers -4 or -108");
        return 0;
    }
    FuzzCheck(n == expected, "an accepted stream expands to the length asked");
    std::vector<uint8_t> packed(size_t(expected) * 2 + 1024), again(size_t(expected) + 1);
    int32_t m = compress(out.data(), expected, packed.data(), int32_t(packed.size()));
    if (m < 0) return 1;
    FuzzCheck(expand(packed.data(), m, again.data(), expected) == expected, "what expanded compresses back");
    FuzzCheck(std::memcmp(again.data(), out.data(), size_t(expected)) == 0, "and expands to the same bytes");
    return 1;
}

} // namespace

int FuzzExpandBlob(const uint8_t* data, size_t size) {
    int32_t handles = TbxLiveHandleCount();
    // ExpandBlob grows the handle it is given, so the input goes in a
    // handle without poisoned room; the checks bound every read by the size.
    Handle h = TbxNewHandle(int32_t(size));
    if (!h) return 0;
    if (size) std::memcpy(TbxDeref(h), data, size);
    int16_t method = 0;
    int32_t stored = 0, expanded = 0;
    GetCompressionInfo(h, &method, &stored, &expanded);
    int32_t n = ExpandBlob(h);
    int accepted = 0;
    if (n < 0) {
        FuzzCheck((n >= -4 && n <= -1) || n == memFullErr, "damage answers -1 to -4 or -108");
        if (n == -1 || n == -2) {
            FuzzCheck(TbxGetHandleSize(h) == int32_t(size) && (size == 0 || std::memcmp(TbxDeref(h), data, size) == 0),
                      "what is not a container is left as it was");
        }
    } else {
        accepted = 1;
        FuzzCheck(method != 0 && n == expanded, "an accepted container answers its header's length");
        FuzzCheck(TbxGetHandleSize(h) == n, "and the handle holds that many bytes");
        std::vector<uint8_t> expandedBytes(TbxDeref(h), TbxDeref(h) + n);
        int32_t again = CompressBlob(method, h);
        if (again > 0) {
            FuzzCheck(ExpandBlob(h) == n, "what expanded compresses back");
            FuzzCheck(std::memcmp(TbxDeref(h), expandedBytes.data(), size_t(n)) == 0, "and expands to the same bytes");
        }
    }
    TbxDisposeHandle(h);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
    return accepted;
}

int FuzzLh5Stream(const uint8_t* data, size_t size) { return FuzzStream(data, size, ExpandLh5, CompressLh5); }

int FuzzLzrw3aStream(const uint8_t* data, size_t size) {
    return FuzzStream(data, size, ExpandLzrw3a, CompressLzrw3a);
}

int FuzzCompressionInfo(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    int16_t method = -1;
    int32_t stored = -1, expanded = -1;
    GetCompressionInfo(input.handle, &method, &stored, &expanded);
    FuzzCheck(method >= 0 && method <= 2 && stored == int32_t(size), "the information is whole");
    bool container = size >= 29 && std::memcmp(data, "ZoKa", 4) == 0;
    FuzzCheck(container || (method == 0 && expanded == int32_t(size)), "a handle that is no container expands to itself");
    DisposeFuzzInput(&input);
    return method != 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] & 3) {
    case 0: FuzzExpandBlob(data + 1, size - 1); break;
    case 1: FuzzLh5Stream(data + 1, size - 1); break;
    case 2: FuzzLzrw3aStream(data + 1, size - 1); break;
    default: FuzzCompressionInfo(data + 1, size - 1); break;
    }
    return 0;
}
#endif

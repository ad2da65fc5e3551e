// Fuzz target for the container reader: the bytes become a file that the
// manager opens. Driven in the unit tests by deterministic mutations of valid
// files; with QZ_FUZZ_MAIN (the resource_container_fuzz program) it is also
// the libFuzzer entry. Beyond not reaching outside its buffers:
// - a refused file is left as it was (not a byte written), is not in the
//   manager's table and leaves no handle behind;
// - an accepted file lists its entries, its duplicates and every data size
//   without a negative size, serves every resource (or refuses it with -5),
//   passes or fails the space check, and closes;
// - opened again it reads back the same: the same listing and the same data
//   (unless the damaged map or data overlaps the header, which the close
//   rewrites);
// - its data handles resized and marked changed, it updates and closes, and
//   no handle outlives it.
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes BytesOf(Handle h) {
    if (!h) return {};
    Bytes b(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return b;
}

std::vector<ResourceInfoRecord> Records(const Bytes& b) {
    FuzzCheck(b.size() % sizeof(ResourceInfoRecord) == 0, "a listing holds whole records");
    std::vector<ResourceInfoRecord> records(b.size() / sizeof(ResourceInfoRecord));
    if (!b.empty()) std::memcpy(records.data(), b.data(), b.size());
    for (const ResourceInfoRecord& r : records) {
        int32_t size = r.dataSize;
        FuzzCheck(size >= 0, "no data size is negative");
    }
    return records;
}

struct Got {
    FourCharCode type;
    int16_t index;
    int32_t dataOffset;
    Bytes data;
};

// Every resource of the open file by its type and index; the ones served.
std::vector<Got> GetAll(int16_t ref) {
    std::vector<Got> got;
    for (int16_t t = 1; t <= CountResourceTypes(); ++t) {
        FourCharCode type = GetIndexedResourceType(t);
        for (int16_t i = 1; i <= CountResourcesOfType(type); ++i) {
            Handle h = GetIndexedResource(type, i);
            FuzzCheck(h || ResourceManagerError() != noErr, "a resource not served says why");
            if (!h) continue;
            int16_t id = 0;
            FourCharCode found = 0;
            GetResourceInfo(h, &id, &found);
            FuzzCheck(found == type, "a served handle belongs to its entry");
            FuzzCheck(GetResourceDataSize(type, id) >= 0, "no data size is negative");
            Handle list = FindTypeList(ResourceFileIndex(ref), type);
            int32_t offset = TypeListEntries(list)[i - 1].dataOffset;
            got.push_back({type, i, offset, Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h))});
        }
    }
    return got;
}

} // namespace

int ResourceContainerFuzzInput(const uint8_t* data, size_t size) {
    std::string path = "/tmp/qz_container_fuzz_" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const Bytes input = size > 0 ? Bytes(data, data + size) : Bytes();
    int32_t handles = TbxLiveHandleCount();
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1) {
        FuzzCheck(gResources.files.empty(), "a refused file is not in the table");
        FuzzCheck(ReadFile(path) == input, "a refused file is left as it was");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused file leaves no handle behind");
        std::remove(path.c_str());
        return 0;
    }
    const ResourceFileHeader header = ResourceFileAt(ResourceFileIndex(ref))->header;
    std::vector<ResourceInfoRecord> listed = Records(BytesOf(ListResourceTypeEntries(ref)));
    Handle duplicates = CollectDuplicateResources(ref, nullptr, 0);
    FuzzCheck(duplicates != 0, "the duplicates are listed");
    Records(BytesOf(duplicates));
    std::vector<Got> got = GetAll(ref);
    CheckResourceFileSpace(ref, nullptr, 0);
    CloseResourceFile(ref);
    FuzzCheck(gResources.files.empty(), "a closed file leaves the table");

    ref = OpenResourceFile(&location);
    FuzzCheck(ref != -1, "an accepted file opens again");
    bool headerApart = header.mapOffset >= kHeaderBytes && header.blockTableOffset >= kHeaderBytes;
    if (headerApart) {
        std::vector<ResourceInfoRecord> again = Records(BytesOf(ListResourceTypeEntries(ref)));
        FuzzCheck(
            again.size() == listed.size() &&
                (listed.empty() || std::memcmp(again.data(), listed.data(),
                                               listed.size() * sizeof(ResourceInfoRecord)) == 0),
            "an accepted file lists the same entries again");
        for (const Got& g : got) {
            if (g.dataOffset < kHeaderBytes) continue;
            Handle h = GetIndexedResource(g.type, g.index);
            FuzzCheck(h && Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) == g.data,
                      "an accepted file serves the same data again");
        }
    }
    // Resized handles through the update path (no read-back: a damaged map
    // may hand out space that other entries use).
    for (const Got& g : got) {
        Handle h = GetIndexedResource(g.type, g.index);
        if (!h) continue;
        int32_t n = TbxGetHandleSize(h);
        MarkResourceChanged(h);
        TbxSetHandleSize(h, n / 2 + (n % 3) * 70);
    }
    UpdateResourceFile(ref);
    CloseResourceFile(ref);
    FuzzCheck(gResources.files.empty(), "a closed file leaves the table");
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the file");
    std::remove(path.c_str());
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gResources.dataMarker == 0) InitResourceManager();
    ResourceContainerFuzzInput(data, size);
    return 0;
}
#endif

// Fuzz target for the container reader: the bytes become a file that the
// manager opens; an accepted file must let every resource be got (or refused
// with -5), be updated and be closed without reaching outside its buffers.
// Driven in the unit tests by deterministic mutations of valid files; with
// QZ_FUZZ_MAIN (the resource_container_fuzz program) it is also the libFuzzer entry.
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Files.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int ResourceContainerFuzzInput(const uint8_t* data, size_t size) {
    std::string path = "/tmp/qz_container_fuzz_" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    int16_t ref = OpenResourceFile(&location);
    if (ref != -1) {
        for (int16_t t = 1; t <= CountResourceTypes(); ++t) {
            FourCharCode type = GetIndexedResourceType(t);
            for (int16_t i = 1; i <= CountResourcesOfType(type); ++i)
                GetIndexedResource(type, i);
        }
        CheckResourceFileSpace(ref, nullptr, 0);
        CloseResourceFile(ref);
    }
    std::remove(path.c_str());
    return 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gResources.dataMarker == 0) InitResourceManager();
    return ResourceContainerFuzzInput(data, size);
}
#endif

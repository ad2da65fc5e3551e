// Synthetic compiled-code resources for the tests: what an outside compiler
// would store in a compiled structure ('MX86' 0 and -3, one 'MX86' per
// method segment, 'VART' 0 and 1, 'CRCM' 0), laid out from a short
// description, and an engine resource file that holds them.
#pragma once

#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct TestCompiledVariable {
    std::string name;
    uint8_t type;
    int32_t offset;
    bool owned = false;
    int16_t size = 0;
};

// A method segment: its code bytes, the offsets its relocation table lists
// (each long at o + 1 is patched), the trailer's state, and the parameter
// descriptor (declared words; no descriptor when withDescriptor is false).
struct TestCompiledSegment {
    int16_t id;
    std::vector<uint8_t> code;
    std::vector<int32_t> relocations;
    bool withTrailer = true;
    uint16_t state = 0xFDFE;
    bool withDescriptor = true;
    uint16_t resultWord = 0;
    uint16_t defaultWord = 0;
    std::vector<uint16_t> parameterWords;
};

struct TestCompiledImage {
    int32_t codeSize = 1024;
    int32_t headerCopyOffset = 512;
    int32_t keptSegments = 1;
    int32_t processAreaSize = 256;
    int32_t processBlockOffset = 64;
    uint32_t flags = 0;
    int32_t fixedEntries = 47;
    // The image's bytes ('MX86' -3); none when empty.
    std::vector<uint8_t> image;
    std::vector<TestCompiledVariable> interprocess, process;
    std::vector<TestCompiledSegment> segments;
    // 'CRCM' 0 (none when empty): entry s is segment s's resource id.
    std::vector<int16_t> segmentMap;
};

struct TestResource {
    FourCharCode type;
    int16_t id;
    std::vector<uint8_t> bytes;
};

// The resources the description gives; the header's method count is the
// number of segments.
std::vector<TestResource> BuildCompiledResources(const TestCompiledImage& image);
// The bytes of one segment resource.
std::vector<uint8_t> BuildSegmentBytes(const TestCompiledSegment& segment);
// Byte offsets of the header fields worth damaging, within 'MX86' 0.
std::vector<size_t> HeaderSizeFields();

// An engine resource file made in the temporary folder for one test or
// fuzz run, current while it is open. Install replaces what an earlier
// Install put there; every handle is freed at Close.
class CompiledResourceFile {
public:
    bool Open(const std::string& name);
    void Install(const std::vector<TestResource>& resources);
    void Close();
    ~CompiledResourceFile() { Close(); }
    int16_t file() const { return file_; }

private:
    void RemoveInstalled();
    int16_t file_ = 0;
    std::string path_;
    bool ownHandleManager_ = false;
    struct Installed {
        FourCharCode type;
        int16_t id;
        FuzzInput input;
    };
    std::vector<Installed> installed_;
};

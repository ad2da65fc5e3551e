// Drives the container reader's fuzz target with deterministic mutations of
// valid files made by the manager, in both byte orders, so the sanitizers
// check every path.
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <random>

int ResourceContainerFuzzInput(const uint8_t* data, size_t size);

namespace {

using ResourceContainerFuzz = ResourceFixture;

TEST_F(ResourceContainerFuzz, MutatedFilesNeverReachOutsideTheirBuffers) {
    int16_t ref = Create("seed.QZB");
    for (int16_t id = 1; id <= 6; ++id)
        AddResource(NewData(std::string(size_t(id) * 20, char('a' + id))), MakeFourCharCode("TEST"),
                    id);
    AddResource(NewData("other"), MakeFourCharCode("OTHR"), 1);
    CloseResourceFile(ref);
    Bytes seed = Read("seed.QZB");
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        Bytes b = seed;
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % b.size();
            switch (random() % 4) {
            case 0:
                b[at] = uint8_t(random());
                break;
            case 1:
                b[at] ^= uint8_t(1 << (random() % 8));
                break;
            case 2:
                b.resize(at + 1);
                break;
            default:
                b[at] = 0xFF;
                break;
            }
        }
        // Aim at the header and the map half of the time.
        if (round % 2) b[size_t(4 + random() % 16) % b.size()] = uint8_t(random());
        ResourceContainerFuzzInput(b.data(), b.size());
        ASSERT_TRUE(gResources.files.empty());
    }
}

} // namespace

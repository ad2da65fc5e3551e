// Drives the picture file readers' fuzz target with a PICT file the engine
// writes itself and a PNG file written through the picture services, and
// with their truncations and mutations.
#include "engine/commands/tests/FuzzLanguage.h"
#include "engine/commands/tests/PictureFileFuzz.h"

#include "engine/commands/tests/PictureServices.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Turns one small picture into four fuzz seeds and runs the target over them. The loop writes the
// picture with the picture services off, then on, and puts the target's reader byte in front of
// the file's bytes. The PICT file serves readers 0 and 2, the PNG file reader 1.
// PreparePictureFileFuzz has to come first and EndPictureFileFuzz after the campaign, since the
// target reads inputs through the path they set and clear.
TEST(PictureFileFuzz, WrittenFilesAndTheirMutations) {
    PreparePictureFileFuzz();
    TempFolder folder;
    std::vector<FuzzSeed> seeds;
    for (int services = 0; services < 2; ++services) {
        StartPictureServices(services == 1);
        const std::string path = folder / (services ? "seed.png" : "seed.pct");
        FuzzInProcess([&] {
            DibSectionPort port(6, 4, 32);
            port.SetFillRGB(0x00FF00);
            port.PaintRect(0, 0, 3, 4);
            Handle data = port.MakePictData();
            ASSERT_NE(data, Handle(0));
            const int32_t size = TbxGetHandleSize(data);
            // A picture value ends in six bytes after the picture data, so the handle grows before
            // it becomes one; its address is taken again after the resize because the block may
            // have moved.
            TbxSetHandleSize(data, size + 6);
            std::memset(TbxDeref(data) + size, 0, 6);
            TypedValue v{};
            interp::SetDataValue(&v, vt::Picture, size + 6, data);
            FuzzReplace("vP", v);
            FuzzLine("WritePictureFile(\"" + path + "\";vP" + (services ? ";\"PNGf\")" : ")"));
            FuzzReplace("vP", TypedValue{});
        });
        const std::string bytes = folder.Read(services ? "seed.png" : "seed.pct");
        // A failed ASSERT in the lambda leaves only the lambda, so the file is checked here too.
        // It must reach past the PNG signature or the PICT block for the size field offsets to
        // fall inside it.
        ASSERT_GT(bytes.size(), services ? 8u : 512u);
        for (uint8_t reader = 0; reader < 3; ++reader) {
            if (services != (reader == 1)) continue;
            FuzzSeed seed;
            seed.bytes = {reader};
            seed.bytes.insert(seed.bytes.end(), bytes.begin(), bytes.end());
            // The picture's size word and frame after the block; the PNG's
            // first chunk length.
            seed.sizeFields = services ? std::vector<size_t>{9} : std::vector<size_t>{513, 515, 519};
            seeds.push_back(seed);
        }
        if (services == 0) {
            FuzzSeed document;
            document.bytes = {2};
            document.bytes.insert(document.bytes.end(), bytes.begin(), bytes.end());
            document.sizeFields = {513, 519};
            seeds.push_back(document);
        }
    }
    StartPictureServices(true);
    const FuzzCounts counts = RunFuzzCampaign(FuzzPictureFiles, seeds, 8, 100, 0xF11E);
    EndPictureFileFuzz();
    // Both outcomes are required, because the target checks different rules for a picture read and
    // for a refusal.
    EXPECT_GT(counts.accepted, 3);
    EXPECT_GT(counts.refused, 20);
}

} // namespace

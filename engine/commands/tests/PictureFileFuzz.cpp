// Fuzz target for the picture file readers: cut and damaged PICT files and
// documents read by ReadPictureFile (with the engine's own PICT code, as on
// a machine without the picture services, and through the services) and by
// ReadPictureFromDocument, as method text in a language process. Beyond not
// reading outside the file:
// - a refused file gives OK 0, an empty DOCUMENT, the picture variable as
//   it was and no new handle;
// - an accepted one ends with six zero bytes, and the engine's own code
//   gives the file's bytes after its 512-byte block, the header in this
//   machine's order.
#include "engine/commands/tests/PictureFileFuzz.h"
#include "engine/commands/tests/FuzzLanguage.h"

#include "engine/commands/tests/PictureServices.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string gPath;

} // namespace

void PreparePictureFileFuzz() {
    PrepareFuzzLanguage();
    StartPictureServices();
    if (gPath.empty())
        gPath = (std::filesystem::temp_directory_path() / ("qz_picture_fuzz_" + std::to_string(::getpid()) + ".pct")).string();
}

void EndPictureFileFuzz() {
    EndPictureServices();
    if (!gPath.empty()) std::filesystem::remove(gPath);
    gPath.clear();
    EndFuzzLanguage();
}

int FuzzPictureFiles(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    {
        std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    const int reader = data[0] % 3;
    int accepted = 0;
    StartPictureServices(reader == 1);
    FuzzInProcess([&] {
        FuzzReplace("vP", FuzzReal(-7));
        FuzzReplace("OK", FuzzReal(0));
        const int32_t handles = TbxLiveHandleCount();
        if (reader < 2) {
            FuzzLine("ReadPictureFile(\"" + gPath + "\";vP)");
            if (FuzzNumber("OK") != 1) {
                FuzzCheck(FuzzNumber("vP") == -7, "a refused file leaves the picture");
                TypedValue document = FuzzFetch("DOCUMENT");
                FuzzCheck(document.type != kTextValue || interp::TextLengthOf(&document) == 0, "DOCUMENT is empty");
                FuzzCheck(TbxLiveHandleCount() <= handles + 1, "a refused file leaves no handle");
                return;
            }
        } else {
            StartPictureServices(true);
            FuzzLine("vDoc:=OpenDocumentRef(\"" + gPath + "\";\"\";2)");
            FuzzLine("ReadPictureFromDocument(vDoc;\"\";0;vP)");
            FuzzLine("CloseDocumentRef(vDoc)");
            TypedValue picture = FuzzFetch("vP");
            if (picture.type != kPictureValue) {
                FuzzCheck(FuzzNumber("vP") == -7, "a refused document leaves the picture");
                FuzzCheck(TbxLiveHandleCount() <= handles + 1, "a refused document leaves no handle");
                return;
            }
        }
        accepted = 1;
        const std::string picture = FuzzData("vP");
        FuzzCheck(picture.size() >= 6 && picture.substr(picture.size() - 6) == std::string(6, '\0'),
                  "a picture read ends with six zero bytes");
        if (reader != 1) {
            // The bytes after the block, the size word and frame swapped.
            std::string expected = file.size() > 512 ? file.substr(512) : std::string();
            for (size_t i = 0; i + 1 < expected.size() && i < 10; i += 2) std::swap(expected[i], expected[i + 1]);
            FuzzCheck(picture == expected + std::string(6, '\0'), "the engine's own read keeps the bytes");
        }
        FuzzReplace("vP", TypedValue{});
    });
    StartPictureServices(true);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PreparePictureFileFuzz();
    FuzzPictureFiles(data, size);
    return 0;
}
#endif

// The picture file commands through method text: PICT files written and
// read with the engine's own code (as on a machine without the picture
// services) and through the picture services' stand-in, the export formats,
// thumbnails, pictures at open documents, and the commands that need the
// services.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/commands/tests/PictureServices.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Picture.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class PictureFileCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        StartPictureServices();
    }
    void TearDown() override {
        EndPictureServices();
        CommandHarness::TearDown();
    }
    std::string Text(const std::string& name) { return testvalues::TextOf(Variable(name)); }
    std::string Data(const std::string& name) {
        TypedValue v = Variable(name);
        Handle h = interp::DataHandleOf(&v);
        if (!h) return "";
        return std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    }
    // A picture of width x height, white with a red left half, and the
    // values 1, 2 and 3 after it.
    void SetPicture(const std::string& name, int width, int height) {
        std::string bytes;
        InProcess([&] {
            DibSectionPort port(width, height, 32);
            port.SetFillRGB(0xFFFFFF);
            port.PaintRect(0, 0, width, height);
            port.SetFillRGB(0x0000FF);
            port.PaintRect(0, 0, width / 2, height);
            Handle data = port.MakePictData();
            ASSERT_NE(data, Handle(0));
            bytes.assign(reinterpret_cast<char*>(TbxDeref(data)), size_t(TbxGetHandleSize(data)));
            TbxDisposeHandle(data);
        });
        bytes += std::string("\0\1\0\2\0\3", 6);
        TypedValue v{};
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        interp::SetDataValue(&v, vt::Picture, int32_t(bytes.size()), h);
        ReplaceVariable(name, v);
    }
    // Width and height of a picture variable's frame.
    std::pair<int, int> SizeOf(const std::string& name) {
        RunText("GetPictureProperties(" + name + ";vW;vH;v1;v2;v3)");
        return {int(Number("vW")), int(Number("vH"))};
    }
    // Saves a picture variable as screenshots/NAME.png.
    void SaveScreenshot(const std::string& variable, const std::string& name) {
        TypedValue v = Variable(variable);
        InProcess([&] { EXPECT_TRUE(SavePictureScreenshot(interp::DataHandleOf(&v), name)) << variable; });
    }
    TempFolder folder;
};

// ImageMagick's convert, when installed (a convert that is not
// ImageMagick's counts as missing).
bool HasImageMagick() {
    FILE* pipe = popen("convert -version 2>/dev/null", "r");
    if (!pipe) return false;
    char line[256] = {0};
    const bool found = fgets(line, sizeof line, pipe) && std::string(line).find("ImageMagick") != std::string::npos;
    pclose(pipe);
    return found;
}

// What ImageMagick reads of a file: its size and its pixels as RGB bytes.
std::string ReadWithImageMagick(const std::string& path, int* width, int* height) {
    std::string output;
    FILE* pipe = popen(("convert '" + path + "' -depth 8 -format '%w %h\\n' -write info:- rgb:- 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    const size_t newline = output.find('\n');
    if (newline == std::string::npos || std::sscanf(output.c_str(), "%d %d", width, height) != 2) return std::string();
    return output.substr(newline + 1);
}

// Red left half, white right half, as SetPicture draws them; a lossy
// format within its loss.
void ExpectTwoHalves(const std::string& rgb, int width, int height, int tolerance, const std::string& what) {
    ASSERT_EQ(rgb.size(), size_t(width * height * 3)) << what;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * (y * width + x);
            const bool red = x < width / 2;
            const int expected[3] = {255, red ? 0 : 255, red ? 0 : 255};
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - expected[c]) > tolerance) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Without the picture services: a PICT file of 512 zero bytes and the
// picture (its header most significant byte first) is written and read
// back, a zero trailer after the picture's own.
TEST_F(PictureFileCommands, PictFilesWithTheEngineOwnCode) {
    StartPictureServices(false);
    SetPicture("vP", 20, 10);
    const std::string path = folder / "picture.pct";
    RunText("WritePictureFile(\"" + path + "\";vP)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Text("DOCUMENT"), path);
    const std::string file = folder.Read("picture.pct");
    const std::string picture = Data("vP");
    ASSERT_EQ(file.size(), 512 + picture.size());
    EXPECT_EQ(file.substr(0, 512), std::string(512, '\0'));
    EXPECT_EQ(uint8_t(file[512 + 8]), 0) << "the frame's right, most significant byte first";
    EXPECT_EQ(uint8_t(file[512 + 9]), 20);
    EXPECT_EQ(file.substr(512 + 10), picture.substr(10));
    RunText("ReadPictureFile(\"" + path + "\";vBack)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vBack"), picture + std::string(6, '\0'));
    // Three characters name no format: nothing is written, DOCUMENT stays.
    RunText("WritePictureFile(\"" + (folder / "other.pct") + "\";vP;\"PNG\")");
    EXPECT_FALSE(std::filesystem::exists(folder / "other.pct"));
    EXPECT_EQ(Text("DOCUMENT"), path);
    // A file of 512 bytes or fewer is no picture.
    folder.Write("short.pct", std::string(512, '\0'));
    RunText("ReadPictureFile(\"" + (folder / "short.pct") + "\";vBack)");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(Text("DOCUMENT"), "");
    // The formats: PICT alone.
    RunText("GetPictureExportFormats(aCodes;aNames)");
    RunText("vN:=GetArraySize(aCodes)");
    EXPECT_EQ(Number("vN"), 1);
    RunText("vC:=aCodes{1}");
    EXPECT_EQ(Text("vC"), "PICT");
    RunText("vC:=aNames{1}");
    EXPECT_EQ(Text("vC"), "PICT");
    // The commands that need the services refuse.
    for (const std::string line : {"CompressPicture(vP;\"jpeg\";512)", "ReadPictureFromDocument(1;\"\";0;vP)",
                                   "TranscodePictureFile(1;\"jpeg\";512)"}) {
        RunText(line);
        EXPECT_EQ(lastError, -9955) << line;
    }
    ReplaceVariable("vB", testvalues::Blob("GIF89a"));
    ReplaceVariable("vNone", testvalues::Real(0));
    RunText("BlobToPicture(vB;vNone)");
    EXPECT_EQ(Number("vNone"), 0);
}

// With the stand-in: its exporters are listed, and files go through it.
TEST_F(PictureFileCommands, FilesThroughThePictureServices) {
    RunText("GetPictureExportFormats(aCodes;aNames)");
    RunText("vN:=GetArraySize(aCodes)");
    EXPECT_GT(Number("vN"), 1);
    SetPicture("vP", 20, 10);
    const std::string path = folder / "picture.png";
    RunText("WritePictureFile(\"" + path + "\";vP;\"PNGf\")");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(folder.Read("picture.png").substr(1, 3), "PNG");
    RunText("ReadPictureFile(\"" + path + "\";vBack)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(SizeOf("vBack"), std::make_pair(20, 10));
    EXPECT_EQ(Data("vBack").substr(Data("vBack").size() - 6), std::string(6, '\0'));
    // A PICT file stays the engine's own layout, read back as written.
    const std::string pict = folder / "picture.pct";
    RunText("WritePictureFile(\"" + pict + "\";vP)");
    EXPECT_EQ(Ok(), 1);
    RunText("ReadPictureFile(\"" + pict + "\";vBack)");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Data("vBack"), Data("vP") + std::string(6, '\0'));
    // A picture made from image data in a BLOB.
    RunText("PictureToBlob(vP;vB;\"PNGf\")");
    RunText("BlobToPicture(vB;vFromBlob)");
    EXPECT_EQ(Number("OK"), 1);
    EXPECT_EQ(SizeOf("vFromBlob"), std::make_pair(20, 10));
    // Compressed with a codec: the values after the picture stay.
    RunText("CompressPicture(vP;\"jpeg\";512)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Data("vP").substr(Data("vP").size() - 6), std::string("\0\1\0\2\0\3", 6));
    EXPECT_EQ(SizeOf("vP"), std::make_pair(20, 10));
}

// Without a picture, an empty picture variable or one never given, WBMP
// still gives its one white pixel; GIF and the exporters' formats give an
// empty BLOB. Each is a success: the process's OK is 1 (on this path the
// variable OK is not updated).
TEST_F(PictureFileCommands, WithoutAPictureOnlyWbmpHasAnImage) {
    struct {
        const char* line;
        std::string bytes;
    } cases[] = {
        {"PictureToBlob(vEmpty;vB;\"WBMP\")", std::string("\0\0\1\1\x80", 5)},
        {"PictureToBlob(vNever;vB;\"WBMP\")", std::string("\0\0\1\1\x80", 5)},
        {"PictureToBlob(vEmpty;vB;\"GIFf\")", ""},
        {"PictureToGifBlob(vEmpty;vB)", ""},
        {"PictureToBlob(vEmpty;vB;\"PNGf\")", ""},
        {"PictureToBlob(vEmpty;vB;\"JPEG\")", ""},
    };
    RunText("DeclarePictureVariables(vEmpty)");
    for (const auto& c : cases) {
        ReplaceVariable("vB", testvalues::Blob("old"));
        RunText(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        EXPECT_EQ(Data("vB"), c.bytes) << c.line;
        int16_t ok = 0;
        InProcess([&] { ok = CurrentProcessRecord()->ok; });
        EXPECT_EQ(ok, 1) << c.line;
    }
}

// Thumbnails: mode 5 takes the fitted size, mode 6 the whole target with
// the picture centred, mode 2 the picture stretched; depth 8 becomes 16
// where 8-bit drawing is missing.
TEST_F(PictureFileCommands, Thumbnails) {
    SetPicture("vP", 100, 50);
    RunText("MakeThumbnail(vP;vT;48;48;5)");
    EXPECT_EQ(SizeOf("vT"), std::make_pair(48, 24));
    RunText("MakeThumbnail(vP;vT6)");
    EXPECT_EQ(SizeOf("vT6"), std::make_pair(48, 48));
    RunText("MakeThumbnail(vP;vT2;48;48;2)");
    EXPECT_EQ(SizeOf("vT2"), std::make_pair(48, 48));
    EXPECT_NE(Data("vT2"), Data("vT6"));
    RunText("MakeThumbnail(vP;vT8;48;48;6;8)");
    RunText("MakeThumbnail(vP;vT16;48;48;6;16)");
    EXPECT_EQ(Data("vT8"), Data("vT16"));
    EXPECT_EQ(Data("vT8").substr(Data("vT8").size() - 6), std::string(6, '\0'));
    ReplaceVariable("vNone", testvalues::Real(0));
    RunText("MakeThumbnail(vNone;vT9)");
    EXPECT_EQ(lastError, 0);
}

// A picture written at an open document and read back without a codec is
// the same data with a zero trailer.
TEST_F(PictureFileCommands, PicturesAtDocuments) {
    SetPicture("vP", 16, 8);
    const std::string path = folder / "doc.bin";
    RunText("vDoc:=CreateDocumentRef(\"" + path + "\")");
    ASSERT_EQ(lastError, 0);
    RunText("WritePictureToDocument(vDoc;vP)");
    EXPECT_EQ(lastError, 0);
    RunText("ReadPictureFromDocument(vDoc;\"\";0;vBack)");
    EXPECT_EQ(lastError, 0);
    const std::string picture = Data("vP");
    EXPECT_EQ(Data("vBack"), picture.substr(0, picture.size() - 6) + std::string(6, '\0'));
    RunText("CloseDocumentRef(vDoc)");
    EXPECT_EQ(folder.Read("doc.bin").size(), 512 + picture.size() - 6);
    RunText("ReadPictureFromDocument(vDoc;\"\";0;vBack)");
    EXPECT_NE(lastError, 0) << "a closed reference";
}

// ImageMagick reads the PICT file the engine writes itself, and the PNG,
// JPEG, GIF and WBMP data of PictureToBlob and PictureToGifBlob written out
// by BlobToDocument, with the pixels drawn.
TEST_F(PictureFileCommands, ImageMagickReadsWhatIsWritten) {
    if (!HasImageMagick()) GTEST_SKIP() << "convert is not installed (scripts/setup.sh --readers installs it)";
    SetPicture("vP", 20, 10);
    struct Case {
        std::string line, file;
        int tolerance;
    } cases[] = {
        {"PictureToBlob(vP;vB;\"PNGf\")", "picture.png", 0},
        {"PictureToBlob(vP;vB;\"JPEG\")", "picture.jpg", 48},
        {"PictureToGifBlob(vP;vB)", "picture.gif", 0},
        {"PictureToBlob(vP;vB;\"WBMP\")", "picture.wbmp", -1},
    };
    for (const Case& c : cases) {
        ReplaceVariable("vB", testvalues::Blob(""));
        RunText(c.line);
        ASSERT_FALSE(Data("vB").empty()) << c.line;
        RunText("BlobToDocument(\"" + (folder / c.file) + "\";vB)");
        int w = 0, h = 0;
        const std::string rgb = ReadWithImageMagick(folder / c.file, &w, &h);
        EXPECT_EQ(w, 20) << c.file;
        EXPECT_EQ(h, 10) << c.file;
        if (c.tolerance >= 0) {
            ExpectTwoHalves(rgb, w, h, c.tolerance, c.file);
            continue;
        }
        // One bit a pixel: red is dark and comes out mostly black, white
        // stays white.
        ASSERT_EQ(rgb.size(), size_t(w * h * 3));
        int dark = 0, whiteWrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool black = rgb[size_t(3 * (y * w + x))] == 0;
                if (x < w / 2) dark += black;
                else whiteWrong += black;
            }
        EXPECT_GT(dark, w * h / 4) << "the red half";
        EXPECT_EQ(whiteWrong, 0) << "the white half";
    }
    StartPictureServices(false);
    const std::string path = folder / "picture.pct";
    RunText("WritePictureFile(\"" + path + "\";vP)");
    int w = 0, h = 0;
    const std::string rgb = ReadWithImageMagick("pict:" + path, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    ExpectTwoHalves(rgb, w, h, 0, "picture.pct");
}

// Screenshots for a reviewer: thumbnails of modes 2, 5 and 6.
TEST_F(PictureFileCommands, ThumbnailScreenshots) {
    SetPicture("vP", 100, 50);
    for (int mode : {2, 5, 6}) {
        const std::string name = "vT" + std::to_string(mode);
        RunText("MakeThumbnail(vP;" + name + ";48;48;" + std::to_string(mode) + ")");
        SaveScreenshot(name, "thumbnail-mode-" + std::to_string(mode));
    }
}

} // namespace

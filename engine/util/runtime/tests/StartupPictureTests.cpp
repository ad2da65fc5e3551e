// The start-up picture centred in the main window with a beta build's
// version under it, the names the debugger gives a form object's method, and
// a print job ended only while it is open.
#include "engine/services/EngineGlobals.h"
#include "engine/services/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fixture on the drawing port of the base class, with a resource file of its own in a temporary
// folder. The tests change the engine version and the main window, which are global, so TearDown
// puts the version back and clears the window.
class StartupPicture : public DrawingPort {
protected:
    void SetUp() override {
        DrawingPort::SetUp();
        savedVersion_ = gShell.engineVersion;
        // The process id in the name keeps test processes running at the same time out of each
        // other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("qz_splash_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        gShell.engineVersion = savedVersion_;
        // The window may point at this fixture's port, which does not outlive the test.
        gMainWindow.window = nullptr;
        // -1 means that no file was opened. An open one is closed before its folder is removed.
        if (file_ > 0) TbxCloseResFile(file_);
        std::filesystem::remove_all(folder_);
        DrawingPort::TearDown();
    }
    // A toolbox resource file holding 'PICT' 5002, made current.
    void ToolboxStartupPicture(int16_t width, int16_t height, uint32_t colour) {
        const std::string path = (folder_ / "splash.RSR").string();
        TbxCreateResFile(path.c_str());
        file_ = TbxOpenResFile(path.c_str());
        ASSERT_GE(file_, 1);
        Handle picture = PictureOfPixels(std::vector<uint32_t>(size_t(width) * size_t(height), colour), width, height);
        TbxAddResource(picture, MakeFourCharCode("PICT"), 5002, reinterpret_cast<const uint8_t*>("\0"));
        TbxUpdateResFile(file_);
        TbxCloseResFile(file_);
        // Closed and opened again, so that the picture is loaded from the file and not found as
        // the handle just added.
        file_ = TbxOpenResFile(path.c_str());
        ASSERT_GE(file_, 1);
    }
    uint32_t savedVersion_ = 0;
    std::filesystem::path folder_;
    int16_t file_ = -1;
};

// The top hexadecimal digit decides: 0xB0010674 >> 28 is 0xB and draws the text, while the same
// number with 0xF or 0 on top draws nothing.
TEST_F(StartupPicture, OnlyABetaBuildShowsItsVersion) {
    const uint32_t versions[] = {0xB0010674u, 0xF0010674u, 0x00010674u};
    for (uint32_t version : versions) {
        gShell.engineVersion = version;
        // Font, size and face are given known values first, so the checks after the drawing can
        // tell that they were put back.
        TbxTextFont(3);
        TbxTextSize(20);
        TbxTextFace(0);
        ClearDrawingLog();
        DrawVersionText();
        const std::vector<std::string> drawn = Recorded("DrawText ");
        if (version >> 28 != 0xB) {
            EXPECT_TRUE(drawn.empty()) << std::hex << version;
            continue;
        }
        ASSERT_EQ(drawn, (std::vector<std::string>{"Version B0010674, Beta, Not Debug"}));
        EXPECT_EQ(port_.txFont, 3) << "the port's font is put back";
        EXPECT_EQ(port_.txSize, 20);
        EXPECT_EQ(port_.txFace, 0);
        // Where it went: in the default font, bold, 5 pixels in.
        int16_t font, size;
        // The drawing has restored the port's font, so the one it used is selected again: the
        // width, ascent and line height below all depend on it.
        GetDefaultListFont(&font, &size);
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(1);
        FontInfo info;
        TbxGetFontInfo(&info);
        // 33 is the length of the whole text.
        const int16_t width = TbxTextWidth("Version B0010674, Beta, Not Debug", 0, 33);
        // The line's bottom lies 5 pixels above the port's bottom edge; going up by the line
        // height and down by the ascent gives the baseline.
        const int16_t baseline = int16_t(port_.portRect.bottom - 5 - CurrentLineHeight() + info.ascent);
        // The pen is still where the drawing left it, at the end of the text, so its position
        // gives both the left margin and the baseline.
        Point pen;
        TbxGetPen(&pen);
        EXPECT_EQ(pen.h, 5 + width);
        EXPECT_EQ(pen.v, baseline);
    }
}

TEST_F(StartupPicture, TheToolboxPictureStandsInForAMissingOne) {
    // Centred in 400 × 300, a 40 × 20 picture starts at (400 - 40) / 2 = 180 and (300 - 20) / 2 =
    // 140.
    ToolboxStartupPicture(40, 20, 0x00FF00);
    gMainWindow.window = &port_;
    gShell.engineVersion = 0xF0010674u;
    // The picture number is a field of the current process's record, so a process must exist and
    // be current before the loop sets it.
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    // Number 0, and a number whose 'MEPI' the engine's resources lack.
    for (int16_t number : {int16_t(0), int16_t(3)}) {
        CurrentProcessRecord()->startupPicture = number;
        const Rect all = port_.portRect;
        // Erased in each round, so that the second number cannot pass on pixels the first one
        // drew.
        TbxEraseRect(&all);
        DrawStartupSplash();
        // The port is 400 × 300: the picture lies at (180, 140) to (220, 160).
        EXPECT_EQ(Pixel(180, 140), 0x00FF00u) << number;
        // The right and bottom edges are exclusive: (219, 159) is the picture's last pixel and
        // (220, 160) is already background.
        EXPECT_EQ(Pixel(219, 159), 0x00FF00u);
        EXPECT_EQ(Pixel(179, 140), 0xFFFFFFu);
        EXPECT_EQ(Pixel(220, 160), 0xFFFFFFu);
    }
    ClearTestProcesses();
    // Without a main window nothing is drawn.
    gMainWindow.window = nullptr;
    ClearDrawingLog();
    DrawStartupSplash();
    EXPECT_TRUE(Recorded("DrawPicture").empty());
}

TEST_F(StartupPicture, TheDebuggerNamesAnObjectsFieldOrVariable) {
    Handle field = NewFieldObjectRecord();
    FormObjectAs<FieldObjectRecord>(field)->methodNumber = 0x12345;
    FormObjectAs<FieldObjectRecord>(field)->field = 1;
    Handle variable = NewActiveObjectRecord();
    FormObjectAs<ActiveObjectRecord>(variable)->methodNumber = 77;
    // A length byte of 9 and nine characters, ten bytes in all.
    std::memcpy(FormObjectAs<ActiveObjectRecord>(variable)->variableName, "\x09vQuantity", 10);
    Handle text = NewFormObjectOfType(kTextObjectType);
    EXPECT_EQ(GetObjectLinkedNumber(field), 0x2345) << "the number's low 16 bits";
    EXPECT_EQ(GetObjectLinkedNumber(variable), 77);
    EXPECT_EQ(GetObjectLinkedNumber(text), -1);
    EXPECT_EQ(GetObjectLinkedNumber(0), -1);

    // A definition of one field, "Name", given for a field of table 0.
    Handle definition = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize);
    const int16_t count = 1;
    // The definition starts with its 16-bit field count, and the field's descriptor starts with
    // its name, length byte first.
    std::memcpy(TbxDeref(definition), &count, 2);
    std::memcpy(FieldDescriptorOf(definition, 1), "\x04Name", 5);
    uint8_t expected[256];
    GetFieldFullName(definition, 1, expected);
    uint8_t name[64];
    GetObjectSourceName(definition, field, name, 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]),
              std::string(reinterpret_cast<char*>(expected + 1), expected[0]));
    // The name is compared with what GetFieldFullName gives, so two empty results would agree;
    // this check rules that out.
    EXPECT_NE(std::string(reinterpret_cast<char*>(name + 1), name[0]).find("Name"), std::string::npos);
    struct Case {
        Handle object;
        int16_t size;
        std::string name;
    } cases[] = {{variable, 64, "vQuantity"}, {variable, 4, "vQu"}, {text, 64, ""}, {field, 1, ""}};
    for (const Case& c : cases) {
        // The fill value makes a write past the given size visible: with size 4, name[4] must
        // still be 0x55. For 64 that byte would lie outside the array, so it is not looked at.
        std::memset(name, 0x55, sizeof name);
        GetObjectSourceName(definition, c.object, name, c.size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), c.name) << c.size;
        if (c.size < 64) {
            EXPECT_EQ(name[c.size], 0x55) << "nothing past the buffer";
        }
    }
    DisposeFormObject(field);
    DisposeFormObject(variable);
    DisposeFormObject(text);
    TbxDisposeHandle(definition);
}

// A non-zero DocumentClosed means there is no open job, and the owner is left alone. Once it is 0,
// ending the job clears the owner.
TEST_F(StartupPicture, APrintJobIsEndedOnlyWhileOpen) {
    PrintJobOwner = 4;
    DocumentClosed = 1;
    EndPrintingIfOpen();
    EXPECT_EQ(PrintJobOwner, 4);
    DocumentClosed = 0;
    EndPrintingIfOpen();
    EXPECT_EQ(PrintJobOwner, 0);
}

} // namespace

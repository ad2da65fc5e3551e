// The stand-alone picture editor and its resize dialog run on their engine
// forms, through the engine's own callback entry as in the program: the
// form opens, the user (a responder) answers, and the controllers read what
// the form holds. Each form is saved as a screenshot.
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessWindows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/pictures/editor/StandaloneEditor.h"
#include "engine/tools/pictures/tests/PictureTestSupport.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace {

// Answers every engine form with `answer` after letting the test look at it
// (and saves it as screenshots/dialog-NAME.png).
class FormUser final : public win32::DialogResponder {
public:
    FormUser() { win32::SetDialogResponder(this); }
    ~FormUser() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->name);
        if (WindowPtr window = dialog->window ? TbxWindowFromReference(dialog->window) : nullptr) {
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/dialog-" + dialog->name + ".png");
        }
        if (look) look(dialog);
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string answer = "bOK";
    std::function<void(win32::EngineDialog*)> look;
    std::vector<std::string> shown;
};

bool gAnswerYes = true;
bool AnswerQuestion(const uint8_t*) { return gAnswerYes; }

class StandaloneEditorRun : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        ClockUseManual(600);
        std::ostringstream err;
        ASSERT_GT(OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err), 0) << err.str();
        // Forms are read through the engine's byte-swap descriptions.
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
        LoadInternationalTables();
        InitTextServices();
        InitHostBridge(PluginCallback);
        // The framework's looks, as the program starts them.
        InitGraphics();
        StartTestScheduler();
        // As the program's scheduler: the windows are registered, with the
        // form each shows.
        CreateWindowRegistry(10);
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        SetPictureEditorAsk(AnswerQuestion);
        gAnswerYes = true;
    }
    void TearDown() override {
        // The forms' check boxes keep their icons: give them back.
        ReleaseCheckIcons();
        SetPictureEditorAsk(nullptr);
        ClearTestProcesses();
        DisposeWindowRegistry();
        ShutdownGraphics();
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        TbxResetInternationalSettings();
        DisposeByteSwapDescriptions();
        ResetEngineResourceFiles();
        TbxResetResources();
        ClockUseReal();
    }
};

TEST_F(StandaloneEditorRun, TheResizeDialogShowsTheSizeAndGivesBackWhatTheUserTyped) {
    FormUser user;
    user.look = [](win32::EngineDialog* dialog) {
        EXPECT_EQ(dialog->numbers["sizeH"], 20);
        EXPECT_EQ(dialog->numbers["sizeV"], 10);
        EXPECT_EQ(dialog->numbers["bAjust"], 1);
        dialog->numbers["sizeH"] = 64;
        dialog->numbers["sizeV"] = 48;
        dialog->numbers["bAjust"] = 0;
    };
    ResizePictureDialog dialog(nullptr, 20, 10);
    EXPECT_FALSE(dialog.RunModal(0)) << "accepted";
    EXPECT_EQ(user.shown, std::vector<std::string>{"ice_ResizePict"});
    EXPECT_TRUE(dialog.accepted);
    EXPECT_TRUE(dialog.changed);
    EXPECT_EQ(dialog.newWidth, 64);
    EXPECT_EQ(dialog.newHeight, 48);
    EXPECT_EQ(dialog.scale, 0);
}

TEST_F(StandaloneEditorRun, ServiceFourHundredTwoRunsTheEditorOnItsFormAndGivesTheEditedPicture) {
    Handle original = PictBuilder(40, 30).Fore(0xFFFF, 0, 0).PaintRect(5, 5, 25, 20).Make();
    const Bytes before = BytesOf(original);
    struct Case {
        const char* answer;
        bool yes;
        bool edited;
    } cases[] = {{"bOK", true, true}, {"bCancel", false, false}};
    for (const Case& c : cases) {
        FormUser user;
        user.answer = c.answer;
        gAnswerYes = c.yes;
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.handle.SetHandle(original);
        block.text[0] = 5;
        std::memcpy(block.text + 1, "Logo!", 5);
        PluginCallback(402, &block);
        EXPECT_EQ(user.shown, std::vector<std::string>{"ice_EditorAlone"});
        Handle answer = block.long1.GetHandle();
        ASSERT_NE(answer, 0u) << c.answer;
        EXPECT_NE(answer, original);
        // Accepted: the picture as the editor encodes it; refused: as it was.
        EXPECT_EQ(BytesOf(answer) == before, !c.edited) << c.answer;
        DrawnPicture drawn = DrawPicture(answer);
        ASSERT_EQ(drawn.width, 40);
        EXPECT_EQ(drawn.pixels[size_t(10 * 40 + 10)] & 0xFFFFFF, 0xFF0000u) << c.answer;
        TbxDisposeHandle(answer);
    }
    TbxDisposeHandle(original);
}

TEST_F(StandaloneEditorRun, TheEditorViewIsMadeInTheAreaOfItsFormAndShowsThePicture) {
    // Blue on white: a colour the form itself never draws.
    Handle picture = PictBuilder(40, 30).Fore(0, 0, 0xFFFF).PaintRect(5, 5, 25, 20).Make();
    StandalonePictureEditor editor(nullptr, kEditPictKind, picture, nullptr, nullptr);
    FormUser user;
    int32_t blue = 0, outside = 0;
    bool shown = false;
    user.look = [&](win32::EngineDialog* dialog) {
        ASSERT_NE(editor.view, nullptr) << "the form made the area's pane";
        ASSERT_NE(editor.view->GetCanvas(), nullptr);
        EXPECT_EQ(editor.view->GetCanvas()->document, editor.document) << "the canvas edits the picture";
        WindowPtr window = TbxWindowFromReference(dialog->window);
        ASSERT_NE(window, nullptr);
        const Surface* surface = TbxPortSurface(window);
        ASSERT_NE(surface, nullptr);
        // The objects' rectangles are global: the window's place less its origin.
        Rect frame{};
        GetWindowRectGlobal(window, &frame);
        const int32_t dx = frame.left - window->portRect.left, dy = frame.top - window->portRect.top;
        for (const auto& [name, rect] : dialog->objects) {
            if (name != "ext") continue;
            shown = true;
            // The view lies over the area, in window coordinates.
            EXPECT_EQ(editor.view->x, rect.left - dx);
            EXPECT_EQ(editor.view->y, rect.top - dy);
            EXPECT_EQ(editor.view->width, rect.right - rect.left);
            for (int32_t y = 0; y < surface->height; ++y)
                for (int32_t x = 0; x < surface->width; ++x) {
                    if ((surface->At(x, y) & 0xFFFFFF) != 0x0000FF) continue;
                    const bool inside =
                        x >= rect.left - dx && x < rect.right - dx && y >= rect.top - dy && y < rect.bottom - dy;
                    ++(inside ? blue : outside);
                }
        }
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/picture-editor-alone.png");
    };
    editor.RunModal(0);
    EXPECT_TRUE(shown) << "the form has the area \"ext\"";
    // The 20 x 15 blue rectangle at the canvas's zoom, all of it inside the area.
    EXPECT_GE(blue, 20 * 15);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(editor.view, nullptr) << "the pane went with the form";
    PictureResult result = editor.TakeResult();
    EXPECT_NE(result.handle, 0u) << "accepted: the picture comes back";
    if (result.handle) TbxDisposeHandle(result.handle);
}

} // namespace

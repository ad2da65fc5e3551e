// The dialogs a person answers, driven by the events a person's mouse and
// keys post, with the clock run by hand: each test saves the screen with the
// dialog on it as a PNG.
#include "platform/desktop/PersonDialogs.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/FileDialogTemplate.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace win32;

// What the test does each time a dialog has drawn itself: the steps, in
// order, each given the dialog's window.
std::deque<std::function<void(WindowPtr)>> gSteps;
void NextStep(WindowPtr dialog) {
    if (gSteps.empty()) return;
    auto step = std::move(gSteps.front());
    gSteps.pop_front();
    step(dialog);
}

void PostKey(uint8_t character, uint16_t modifiers = 0) {
    EventQueuePost(ToolboxEvent{kKeyDown, character, 0, Point{0, 0}, modifiers});
}
void PostKeys(const std::string& text) {
    for (char c : text) PostKey(uint8_t(c));
}
// A click at a point of the dialog's window (local coordinates).
void PostClick(WindowPtr dialog, int16_t h, int16_t v) {
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(dialog);
    Point where{v, h};
    TbxLocalToGlobal(&where);
    TbxSetPort(saved);
    EventQueuePost(ToolboxEvent{kMouseDown, 0, 0, where, 0});
    EventQueuePost(ToolboxEvent{kMouseUp, 0, 0, where, kButtonUp});
}

void SaveScreen(const std::string& name) {
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveScreenPng(std::string(QZ_SCREENSHOT_DIR) + "/" + name));
}

class PersonDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ClockUseManual(1000);
        EventQueueReset();
        SetPersonAtScreen(true);
        SetDialogResponder(PersonDialogResponder());
        SetPersonDialogObserver(NextStep);
        gSteps.clear();
        record.lStructSize = 76;
        record.lpstrFilter = "Structures (*.QZB)\0*.QZB\0All files\0*.*\0";
        record.nFilterIndex = 1;
        name[0] = 0;
        record.lpstrFile = name;
        record.nMaxFile = sizeof name;
    }
    void TearDown() override {
        EXPECT_TRUE(gSteps.empty()) << "a dialog the test expected never showed";
        SetPersonDialogObserver(nullptr);
        SetDialogResponder(nullptr);
        SetPersonAtScreen(false);
        EventQueueReset();
        ResetInput();
        TbxResetWindows();
        ClockUseReal();
    }
    TempFolder folder;
    OPENFILENAMEA record{};
    char name[1024];
};

// The file dialog's list: its box's top-left inside the window, and rows
// 16 high under a line.
constexpr int16_t kListLeft = 16, kListTop = 40, kRow = 16;

TEST_F(PersonDialogs, AFileTwoFoldersDownIsChosenWithKeysAndADoubleClick) {
    std::filesystem::create_directories(folder / "Alpha/Beta");
    std::filesystem::create_directories(folder / "Gamma");
    folder.Write("Alpha/Beta/file.QZB", "x");
    folder.Write("Alpha/Beta/zeta.QZB", "x");
    folder.Write("Alpha/Beta/notes.txt", "x");
    folder.Write("top.QZB", "x");
    const std::string initial = folder.path();
    record.lpstrInitialDir = initial.c_str();
    gSteps.push_back([](WindowPtr dialog) {
        SaveScreen("desktop-open-dialog.png");
        // "a" selects Alpha, Return opens it; a double click on its first
        // row (Beta) opens that; "f" and Return choose file.QZB.
        PostKey('a');
        PostKey(13);
        PostClick(dialog, kListLeft + 40, kListTop + 1 + kRow / 2);
        PostClick(dialog, kListLeft + 40, kListTop + 1 + kRow / 2);
        PostKey('f');
        PostKey(13);
    });
    ASSERT_TRUE(GetOpenFileNameA(&record));
    EXPECT_EQ(std::string(name), folder / "Alpha/Beta/file.QZB");
    EXPECT_EQ(record.nFilterIndex, 1u);
}

TEST_F(PersonDialogs, EscapeCancels) {
    const std::string initial = folder.path();
    record.lpstrInitialDir = initial.c_str();
    gSteps.push_back([](WindowPtr) { PostKey(27); });
    EXPECT_FALSE(GetOpenFileNameA(&record));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(TbxFrontWindow()) << "the dialog's window is gone";
}

// The caller's template button (the data file's New): shown in the row of
// buttons with the label its hook gave it; a click reaches the hook, whose
// Cancel closes the dialog with no file chosen.
bool gTemplateButtonPressed = false;
UINT_PTR NewButtonHook(HWND hook, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextA(GetDlgItem(hook, 6702), "New");
    } else if (message == WM_COMMAND && (wParam & 0xFFFF) == 6702) {
        gTemplateButtonPressed = true;
        PostMessageA(GetParent(hook), WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}

TEST_F(PersonDialogs, TheCallersTemplateButtonIsShownAndPressed) {
    const std::string initial = folder.path();
    record.lpstrInitialDir = initial.c_str();
    record.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    record.lpfnHook = NewButtonHook;
    record.lpTemplateName = MakeIntResourceA(6701);
    record.hInstance = FileDialogTemplateModule(folder / "dialogs.RSR");
    ASSERT_NE(record.hInstance, nullptr);
    gTemplateButtonPressed = false;
    // The button is the first at the left of the bottom row (16, 300; 80 by
    // 22): its label's dark pixels lie inside it.
    constexpr int16_t kButtonLeft = 16, kButtonTop = 300;
    gSteps.push_back([](WindowPtr dialog) {
        SaveScreen("desktop-open-new-button.png");
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(dialog);
        Point corner{kButtonTop, kButtonLeft};
        TbxLocalToGlobal(&corner);
        TbxSetPort(saved);
        const Rect label{int16_t(corner.v + 4), int16_t(corner.h + 20), int16_t(corner.v + 18), int16_t(corner.h + 60)};
        Surface screen;
        ComposeScreen(screen);
        int dark = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x) dark += (screen.Row(y)[x] & 0xFF) < 0x40;
        EXPECT_GT(dark, 10) << "the button's label is drawn";
        PostClick(dialog, kButtonLeft + 40, kButtonTop + 11);
    });
    EXPECT_FALSE(GetOpenFileNameA(&record));
    EXPECT_TRUE(gTemplateButtonPressed);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(std::string(name), "");
    EXPECT_FALSE(TbxFrontWindow()) << "the dialog's window is gone";
    FreeLibrary(record.hInstance);
}

TEST_F(PersonDialogs, ASaveOverAnExistingFileAsksFirst) {
    folder.Write("existing.QZD", "old");
    const std::string initial = folder.path();
    record.lpstrInitialDir = initial.c_str();
    // The name typed, Return: the question comes; its Cancel goes back to
    // the dialog, which asks again on Return, and Replace saves.
    gSteps.push_back([](WindowPtr) {
        PostKeys("existing.QZD");
        PostKey(13);
    });
    gSteps.push_back([](WindowPtr) {
        SaveScreen("desktop-save-replace.png");
        PostKey(27);
        PostKey(13);
    });
    gSteps.push_back([](WindowPtr) { PostKey(13); });
    ASSERT_TRUE(GetSaveFileNameA(&record));
    EXPECT_EQ(std::string(name), folder / "existing.QZD");
    EXPECT_EQ(folder.Read("existing.QZD"), "old") << "the dialog only chooses; the caller writes";
}

TEST_F(PersonDialogs, AFolderIsChosenAndBackspaceGoesUp) {
    std::filesystem::create_directories(folder / "One/Two");
    std::string path = folder / "One";
    gSteps.push_back([](WindowPtr) {
        SaveScreen("desktop-folder-dialog.png");
        PostKey(13); // opens Two
        PostKey(8);  // back to One
        PostKey(8);  // up to the test's folder
        PostKey(3);  // Enter: the default button chooses the folder open
    });
    ASSERT_TRUE(PersonDialogResponder()->ChooseFolder("Export to", &path));
    EXPECT_EQ(path, folder.path());
}

TEST_F(PersonDialogs, AColourIsPickedFromTheSwatchesOrTyped) {
    COLORREF colour = 0x000000;
    // The swatch of the top row's last column (white), then OK by Return.
    gSteps.push_back([](WindowPtr dialog) {
        SaveScreen("desktop-colour-dialog.png");
        PostClick(dialog, 16 + 7 * 42 + 10, 12 + 10);
        PostKey(13);
    });
    ASSERT_TRUE(PersonDialogResponder()->ChooseColor(&colour));
    EXPECT_EQ(colour, 0xFFFFFFu);
    // The red field typed (it has the keys first): 255, 0, 0 is red.
    colour = 0;
    gSteps.push_back([](WindowPtr) {
        PostKeys("200");
        PostKey(13);
    });
    ASSERT_TRUE(PersonDialogResponder()->ChooseColor(&colour));
    EXPECT_EQ(colour, 0x0000C8u);
}

TEST_F(PersonDialogs, ThePrintDialogTakesPagesAndCopies) {
    PrintDialogChoices choices;
    choices.minPage = 1;
    choices.maxPage = 9;
    choices.toPage = 9;
    // "From" pressed, 2 to 4, three copies: Tab moves on from each field.
    gSteps.push_back([](WindowPtr dialog) {
        SaveScreen("desktop-print-dialog.png");
        PostClick(dialog, 185, 52);
        PostKeys("2\t4\t3");
        PostKey(13);
    });
    ASSERT_TRUE(PersonDialogResponder()->AnswerPrintDialog(&choices));
    EXPECT_TRUE(choices.pageRange);
    EXPECT_EQ(choices.fromPage, 2);
    EXPECT_EQ(choices.toPage, 4);
    EXPECT_EQ(choices.copies, 3);

    PrintDialogChoices setup;
    setup.pageSetup = true;
    gSteps.push_back([](WindowPtr dialog) {
        SaveScreen("desktop-page-setup-dialog.png");
        PostClick(dialog, 225, 50); // Landscape
        PostKey(27);
    });
    EXPECT_FALSE(PersonDialogResponder()->AnswerPrintDialog(&setup)) << "Escape cancels";
}

TEST_F(PersonDialogs, APlainAlertIsAWindowThePersonAnswers) {
    EngineDialog alert;
    alert.name = "daccord";
    alert.texts["mess0"] = "Delete the 12 selected records?";
    gSteps.push_back([](WindowPtr) {
        SaveScreen("desktop-plain-alert.png");
        PostKey(13);
    });
    EXPECT_EQ(PersonDialogResponder()->AnswerEngineDialog(&alert), "bOK");
    gSteps.push_back([](WindowPtr) { PostKey(27); });
    EXPECT_EQ(PersonDialogResponder()->AnswerEngineDialog(&alert), "bCancel");
}

} // namespace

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

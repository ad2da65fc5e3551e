// The common dialogs answered by a scripted responder, the hook protocol,
// and module resources read as data.
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/tests/FileDialogTemplate.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Plays the user. A test puts its steps in file, which drives the session as clicks and typing
// would; with no steps set, the file dialog returns without a choice. Folder and colour requests
// get fixed answers.
class Script final : public DialogResponder {
public:
    std::function<void(FileDialogSession*)> file;
    void RunFileDialog(FileDialogSession* session) override {
        if (file) file(session);
    }
    bool ChooseFolder(const std::string&, std::string* path) override {
        *path = "/tmp/chosen";
        return true;
    }
    bool ChooseColor(COLORREF* colour) override {
        *colour = 0x123456;
        return true;
    }
};

// What the hook saw.
struct HookLog {
    // Notification codes in the order they arrived.
    std::vector<UINT> codes;
    // Stays -1 until a type change reports the selected filter.
    int32_t selection = -1;
    bool initDialog = false;
};
// Global because the hook is a plain function with no context of its own; SetUp clears it for each
// test.
HookLog gLog;

// Runs on the child dialog that holds the template's controls. The standard controls, such as the
// type box, the name box and Cancel, belong to its parent, so they are looked up there.
UINT_PTR Hook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent(dialog);
    if (message == WM_INITDIALOG) {
        // At this message lParam points to the caller's record; finding the size that SetUp stored
        // shows that the right one came through.
        gLog.initDialog = reinterpret_cast<OPENFILENAMEA*>(lParam)->lStructSize == 76;
        SetWindowTextA(GetDlgItem(dialog, 6702), "Other");
    } else if (message == WM_NOTIFY) {
        UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        gLog.codes.push_back(code);
        if (code == CDN_TYPECHANGE) {
            // The list counts from 0 and nFilterIndex from 1, so choosing filter 2 is logged as 1.
            gLog.selection = int32_t(SendMessageA(GetDlgItem(parent, kTypeBoxId), CB_GETCURSEL, 0, 0));
            // Changes the proposed name while the dialog is open; the scripted save expects this
            // name in its final path.
            SetWindowTextA(GetDlgItem(parent, kNameBoxId), "report.csv");
        }
        // Puts the template's button 10 pixels below Cancel at the same size. GetWindowRect
        // answers in screen coordinates but MoveWindow wants the child dialog's, hence the
        // conversion between them.
        if (code == CDN_INITDONE) {
            RECT cancel;
            GetWindowRect(GetDlgItem(parent, IDCANCEL), &cancel);
            POINT at{cancel.left, cancel.bottom + 10};
            ScreenToClient(dialog, &at);
            MoveWindow(GetDlgItem(dialog, 6702), at.x, at.y, cancel.right - cancel.left,
                       cancel.bottom - cancel.top, TRUE);
        }
    } else if (message == WM_COMMAND && (wParam & 0xFFFF) == 6702) {
        // The low word of wParam is the control's number. Cancel is posted, not sent, so the
        // parent handles it after this hook has returned.
        PostMessageA(parent, WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}

class CommonDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCommonDialogs();
        ResetModuleResources();
        TbxResetResources();
        gLog = HookLog{};
        record.lStructSize = 76;
        // Pairs of description and pattern, ended by an empty string: the written final zero
        // closes the last pattern and the literal's own terminator closes the list.
        record.lpstrFilter = "Text (*.txt)\0*.txt\0Comma separated (*.csv)\0*.csv\0";
        record.nFilterIndex = 1;
        std::strcpy(name, "report.txt");
        // The buffer serves both ways: it holds the proposed name going in and the chosen path
        // coming out.
        record.lpstrFile = name;
        record.nMaxFile = sizeof name;
        record.lpstrInitialDir = "/data";
    }
    void TearDown() override {
        ResetCommonDialogs();
        ResetModuleResources();
        TbxResetResources();
    }
    // A module holding the template: 'DLOG' 6701 and its 'DITL' with button 6702.
    HMODULE TemplateModule() { return FileDialogTemplateModule(folder / "dialogs.RSR"); }

    TempFolder folder;
    OPENFILENAMEA record{};
    char name[2048];
    Script script;
};

TEST_F(CommonDialogs, WithoutAResponderEveryDialogIsCancelled) {
    EXPECT_FALSE(GetSaveFileNameA(&record));
    // Zero tells a cancelled dialog from one that failed, since both answer FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(GetOpenFileNameA(&record));
    BROWSEINFOA info{};
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
    CHOOSECOLORA colour{};
    colour.lStructSize = kChooseColorRecordSize;
    EXPECT_FALSE(ChooseColorA(&colour));
    // A size that is not the record's must be refused with an error, not reported as a cancel.
    record.lStructSize = 100;
    EXPECT_FALSE(GetOpenFileNameA(&record));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(CommonDialogs, ScriptedSaveDrivesTheHook) {
    SetDialogResponder(&script);
    record.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
    record.lpfnHook = Hook;
    script.file = [](FileDialogSession* s) {
        EXPECT_EQ(s->GetFileName(), "report.txt");
        EXPECT_EQ(s->GetFilterPattern(2), "*.csv");
        // Choosing the filter makes the hook replace report.txt with report.csv, so this has to
        // come before OK.
        s->ChooseFilter(2);
        s->PressControl(IDOK);
    };
    ASSERT_TRUE(GetSaveFileNameA(&record));
    EXPECT_TRUE(gLog.initDialog);
    EXPECT_EQ(gLog.selection, 1);
    EXPECT_EQ(std::string(name), "/data/report.csv");
    EXPECT_EQ(record.nFilterIndex, 2u);
    // The file name begins after the six characters of "/data/".
    EXPECT_EQ(record.nFileOffset, 6);
    ASSERT_GE(gLog.codes.size(), 2u);
    EXPECT_EQ(gLog.codes.front(), CDN_INITDONE);
}

TEST_F(CommonDialogs, TheTemplateButtonClosesTheDialogAsCancelled) {
    SetDialogResponder(&script);
    record.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    record.lpfnHook = Hook;
    record.lpTemplateName = MakeIntResourceA(6701);
    record.hInstance = TemplateModule();
    ASSERT_NE(record.hInstance, nullptr);
    // Starts true, so the false expected below proves both that the script got past the button and
    // that typing was refused once the dialog had closed.
    bool afterPress = true;
    script.file = [&](FileDialogSession* s) {
        EXPECT_EQ(s->GetControlText(6702), "Other");
        EXPECT_TRUE(s->PressControl(6702));
        afterPress = s->TypeFileName("late");
    };
    EXPECT_FALSE(GetOpenFileNameA(&record));
    EXPECT_FALSE(afterPress);
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // The module has no dialog with this number, so the call fails with a resource error, not a
    // cancel.
    record.lpTemplateName = MakeIntResourceA(1234);
    EXPECT_FALSE(GetOpenFileNameA(&record));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_FINDRESFAILURE);
}

TEST_F(CommonDialogs, FolderAndColourComeFromTheResponder) {
    SetDialogResponder(&script);
    BROWSEINFOA info{};
    PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&info);
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(item, path));
    EXPECT_STREQ(path, "/tmp/chosen");
    // The item belongs to the caller, who frees it once the path has been read.
    ILFree(item);
    CHOOSECOLORA colour{};
    colour.lStructSize = kChooseColorRecordSize;
    ASSERT_TRUE(ChooseColorA(&colour));
    EXPECT_EQ(colour.rgbResult, 0x123456u);
}

// The toolbox's colour picker is the common colour dialog: the responder's
// colour widened to 16-bit channels, and nothing without one.
TEST_F(CommonDialogs, TheToolboxColourPickerAsksTheResponder) {
    // A length-prefixed string: 7, then seven characters. The literal is split because the C of
    // "Colour" is a hex digit and would otherwise join the \x07 escape.
    static const uint8_t prompt[] = "\x07" "Colour:";
    const RGBColor start{0x1111, 0x2222, 0x3333};
    RGBColor chosen{};
    EXPECT_FALSE(TbxGetColor(Point{-1, -1}, prompt, &start, &chosen));
    Script script;
    SetDialogResponder(&script);
    ASSERT_TRUE(TbxGetColor(Point{-1, -1}, prompt, &start, &chosen));
    // The local script hides the fixture's, and the responder is cleared while that object still
    // exists.
    SetDialogResponder(nullptr);
    // A COLORREF keeps red in its lowest byte, so 0x123456 has red 56, green 34 and blue 12.
    // Repeating the byte widens it to 16 bits: 0x56 becomes 0x5656.
    EXPECT_EQ(chosen.red, 0x5656);
    EXPECT_EQ(chosen.green, 0x3434);
    EXPECT_EQ(chosen.blue, 0x1212);
    SysEnvRec environment{};
    EXPECT_EQ(TbxSysEnvirons(1, &environment), 0);
    EXPECT_EQ(environment.hasColorQD, 1);
    TbxSetFractEnable(1);
    EXPECT_TRUE(TbxFractEnabled());
    TbxSetFractEnable(0);
}

TEST_F(CommonDialogs, ModuleResourcesAreDataOnly) {
    // Without the data-file flag the call asks for code to be loaded, which is not supported. The
    // file was never written, yet the error is about the request and not a missing file.
    EXPECT_EQ(LoadLibraryExA((folder / "x").c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    folder.Write("notes.txt", "not a resource file");
    EXPECT_EQ(LoadLibraryExA((folder / "notes.txt").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
    HMODULE module = TemplateModule();
    // A name of "#" and digits stands for the numeric resource 6701.
    HRSRC found = FindResourceA(module, "#6701", "DITL");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module, found), 16u);
    EXPECT_EQ(FindResourceA(module, "#6701", "NONE"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    // The first call closed the module, so its handle no longer names one.
    EXPECT_FALSE(FreeLibrary(module));
}

} // namespace

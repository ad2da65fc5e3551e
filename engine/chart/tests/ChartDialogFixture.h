// What the tests of the chart editor's dialogs share: the engine's resource
// file (whose "ct_" forms the engine runs), a test process to run them in, a
// started chart component with an offscreen area named "Sales" whose default
// folder is the test's own, and a responder scripted as a user: file
// dialogs answered by the names given in turn, alerts and engine dialogs by
// a script, each one kept.
#pragma once

#include "engine/services/DocumentDialogs.h"
#include "engine/services/InternationalTables.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/lang/text/TextServices.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline std::string PascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Answers the file dialogs with the names given in turn (an empty name
// cancels) and the engine's dialogs through a script; keeps what each showed.
class ScriptedUser final : public win32::DialogResponder {
public:
    ScriptedUser() { win32::SetDialogResponder(this); }
    ~ScriptedUser() override { win32::SetDialogResponder(nullptr); }
    void RunFileDialog(win32::FileDialogSession* session) override {
        fileDialogs.push_back({session->IsSaveDialog(), session->GetFilterPattern(1), session->GetTitle()});
        if (files.empty()) return;
        const std::string name = files.front();
        files.erase(files.begin());
        if (name.empty()) return;
        session->TypeFileName(name);
        session->PressControl(1);
    }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(*dialog);
        if (dialog->name.empty() || dialog->name.rfind("ct_", 0) != 0) {
            alerts.push_back(dialog->texts["mess0"]);
            return confirm ? "bOK" : "";
        }
        return answer ? answer(dialog) : std::string();
    }
    // A pop-up list or menu: the line scripted (0 keeps the one shown).
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t selected) override {
        listsShown.push_back(lines);
        return listChoice ? listChoice : selected;
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }

    struct FileDialog {
        bool save;
        std::string pattern;
        std::string title;
    };
    std::vector<std::string> files;
    std::vector<FileDialog> fileDialogs;
    std::vector<win32::EngineDialog> shown;
    std::vector<std::string> alerts;
    std::function<std::string(win32::EngineDialog*)> answer;
    bool confirm = true;
    int32_t listChoice = 0;
    std::vector<std::vector<std::string>> listsShown;
};

// The pixels of an engine dialog's window inside one of its objects (by
// name) that are of the colour (0xRRGGBB), or with `other`, that are not;
// -1 when there is no such object or window.
inline int DialogPixels(const win32::EngineDialog& dialog, const std::string& object, uint32_t colour, bool other) {
    WindowPtr window = dialog.window ? TbxWindowFromReference(dialog.window) : nullptr;
    const Surface* surface = window ? TbxPortSurface(window) : nullptr;
    if (!surface) return -1;
    const Point origin = WindowOriginOnScreen(window);
    for (const auto& [name, r] : dialog.objects) {
        if (name != object) continue;
        int count = 0;
        for (int v = r.top; v < r.bottom; ++v)
            for (int h = r.left; h < r.right; ++h) {
                const int x = h - origin.h - window->portRect.left, y = v - origin.v - window->portRect.top;
                if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) continue;
                count += ((surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)] & 0xFFFFFF) == colour) != other;
            }
        return count;
    }
    return -1;
}
// The pixels inside the object that are not white.
inline int DialogInk(const win32::EngineDialog& dialog, const std::string& object) {
    return DialogPixels(dialog, object, 0xFFFFFF, true);
}

class ChartDialogFixture : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        TbxSetResFileFlipProc(TbxHomeResFile(swaps), FlipEngineFileResource);
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        LoadExtensionTable();
        chart = std::make_unique<StartedChart>();
        ASSERT_EQ(CreateOffscreenArea(&handle), 0);
        area = AreaRecord(handle);
        std::memcpy(area->areaName, "\x05Sales", 6);
        // The default folder is the test's own.
        int16_t wd = 0;
        ASSERT_EQ(TbxGetFolderVolumeRef(-1, FolderIdOf(), &wd), noErr);
        ASSERT_EQ(TbxSetVol(nullptr, wd), noErr);
    }
    void TearDown() override {
        CloseAreaDocumentFile(area);
        chart.reset();
        ReleaseCheckIcons();
        DisposeExtensionTable();
        TbxSetFileTypeMap(0);
        TbxSetVol(nullptr, 0);
        ClearTestProcesses();
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    // The folder's own id, through a file location of a name inside it.
    int32_t FolderIdOf() const {
        FSSpec inside{};
        TbxPathToFSSpec(PathOf("x").c_str(), &inside);
        return inside.parID;
    }
    // A chart of the type on the page, selected.
    Handle AddSelectedChart(uint8_t type) {
        const Handle record = NewTestChart(area, kValueReal, {{10, 20, 15}, {5, 8, 6}}, Rect{0, 0, 200, 300}, type);
        Handle object = 0;
        const UnitsRect frame{0, 0, -200 * 1024, 300 * 1024};
        EXPECT_EQ(CreateChartObject(area, &frame, record, &object), noErr);
        EXPECT_EQ(AddObjectToArea(area, object), noErr);
        SetObjectSelected(object, true);
        RebuildSelectionGroup(area);
        return object;
    }
    Handle AddRectangle(int32_t top) {
        Handle object = 0;
        constexpr int32_t P = 1024;
        const UnitsRect box{top * P, 10 * P, (top - 40) * P, 90 * P};
        EXPECT_EQ(CreateShapeObject(area, &box, 0, &object), noErr);
        EXPECT_EQ(AddObjectToArea(area, object), noErr);
        return object;
    }
    std::string Error(int16_t number) {
        uint8_t text[256];
        ChartErrorText(number, text);
        return PascalText(text);
    }

    std::unique_ptr<StartedChart> chart;
    Handle handle = 0;
    ChartArea* area = nullptr;
};



// The label editor through the label-printing command: the dialog
// "Labels_Editor" answered by a scripted responder that turns to the sheet
// page and presses its controls as a user would; what the document holds
// afterwards, the beeps, what the editor shows, and its screenshots.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/app/Progress.h"
#include "engine/db/Selections.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/db/Structure.h"
#include "engine/lang/Arrays.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Values.h"
#include "engine/tools/reports/LabelsInternal.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class LabelEditor : public PrintTest {
protected:
    // The command prints labels only for a table with an output form.
    void SetUp() override {
        PrintTest::SetUp();
        MakeOutputForm("field 2 10 18 100 field=2 size=10", Areas{{20, 20}, 0, {}, 20});
    }

    // A document whose label holds a field list (the name), a text, a
    // rectangle and a picture.
    void MakeDocument() {
        InProcess([] {
            ResetLabelsForTests();
            ASSERT_TRUE(NewLabelDocument(true));
            const Point at{10, 10};
            ASSERT_NE(AddFieldToElement(0, &at, 1, 2, 0, true), 0);
            const uint8_t text[] = "Dear customer";
            const Point textAt{40, 12};
            ASSERT_NE(AddTextElement(text, 13, &textAt), 0);
            const int16_t frame = AddShapeElement(kLabelRectangle, Rect{4, 4, 100, 240}, 0);
            ASSERT_NE(frame, 0);
            // An outline only: its fill transparent.
            LabelElementsPtr()[frame].thickness = 1;
            LabelElementsPtr()[frame].fillBackColor = -256;
            std::memset(LabelElementsPtr()[frame].fillPattern, 0, 8);
            GrafPort port{};
            TbxOpenCPort(&port);
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            TbxSetPort(&port);
            const Rect bounds{0, 0, 30, 30};
            Handle picture = TbxOpenPicture(&bounds);
            TbxPaintOval(&bounds);
            TbxClosePicture();
            TbxSetPort(saved);
            TbxCloseCPort(&port);
            const int16_t element = AddPictureElement(picture);
            ASSERT_NE(element, 0);
            LabelElementsPtr()[element].rect = Rect{60, 200, 90, 230};
            DeselectAllElements();
            LabelElementsPtr()[3].selected = 1;
        });
    }
    static void Shot(win32::EngineDialog* d, const std::string& name) {
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        if (WindowPtr w = TbxWindowFromReference(d->window))
            SavePortPng(w, std::string(QZ_SCREENSHOT_DIR) + "/" + name + ".png");
    }
    // The number of pixels of the window inside a rectangle (global) that
    // are not white.
    static int Ink(win32::EngineDialog* d, const std::string& object) {
        WindowPtr w = TbxWindowFromReference(d->window);
        if (!w) return -1;
        for (const auto& [name, r] : d->objects)
            if (name == object) return CountPortInk(w, r);
        return -1;
    }
    static int CountPortInk(WindowPtr w, const win32::RECT& r) {
        const Point origin = WindowOriginOnScreen(w);
        const Surface* surface = TbxPortSurface(w);
        if (!surface) return -1;
        int ink = 0;
        for (int v = r.top; v < r.bottom; ++v)
            for (int h = r.left; h < r.right; ++h) {
                const int x = h - origin.h - w->portRect.left, y = v - origin.v - w->portRect.top;
                if (x < 0 || y < 0 || x >= surface->width || y >= surface->height) continue;
                if ((surface->pixels[size_t(y) * size_t(surface->width) + size_t(x)] & 0xFFFFFF) != 0xFFFFFF) ++ink;
            }
        return ink;
    }
};

} // namespace

TEST_F(LabelEditor, TheSheetPageStepsCountsShowsLengthsInItsUnitAndPrintsWhenAccepted) {
    Order(1, "Ann");
    Order(2, "Bob");
    InProcess([] { SelectAllRecords(1); });
    MakeDocument();
    // Three project methods, the second hidden: the method list offers the
    // other two after "No method".
    Handle directory = TbxNewHandleClear(3 * 44);
    const char* methods[] = {"\012PrintStamp", "\006Hidden", "\005Other"};
    for (int i = 0; i < 3; ++i) std::memcpy(TbxDeref(directory) + 44 * i, methods[i], size_t(methods[i][0]) + 1);
    TbxDeref(directory)[44 + 34] = 1;
    const Handle savedDirectory = gStructure.methodDirectory;
    const int32_t savedCount = gStructure.methodCount;
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 3;
    std::vector<std::string> methodList;
    int asks = 0;
    std::string widthInMillimetres;
    int labelInk = -1, previewInk = -1;
    std::vector<std::string> script;
    // 2 x 7 to start: eighteen steps bring the labels down to 25, a
    // nineteenth is refused; one step across and back.
    for (int i = 0; i < 19; ++i) script.push_back("b_Down_Up");
    script.push_back("b_Accross_Up");
    script.push_back("b_Accross_Down");
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Labels_Editor") return "";
        const int ask = asks++;
        if (ask == 0) {
            TypedValue list{};
            GetDialogValue(LabelEditorContext(), "dd_Proc2Run", &list);
            for (int32_t i = 1; i <= ArraySize(&list); ++i) {
                uint8_t item[256];
                GetTextElementAsPString(&list, i, item, 255);
                methodList.emplace_back(reinterpret_cast<const char*>(item + 1), item[0]);
            }
            labelInk = Ink(d, "ext_EtikArea");
            Shot(d, "labels_editor_label");
            GotoDialogPage(LabelEditorContext(), 2);
            if (WindowPtr w = TbxWindowFromReference(d->window)) {
                GrafPtr saved = nullptr;
                TbxGetPort(&saved);
                TbxSetPort(w);
                TbxInvalRect(&w->portRect);
                TbxSetPort(saved);
            }
            d->runOnEvents = true;
            return "";
        }
        if (ask == 1) {
            previewInk = Ink(d, "ext_LabelArea1");
            Shot(d, "labels_editor_sheet");
            // Millimetres chosen: the lengths the next step shows are in
            // them. (Set in the dialog itself: the responder's view takes a
            // number equal to a live list's reference for that list.)
            SetDialogNumber(LabelEditorContext(), "dd_Unit_Grid", 2);
        }
        if (ask == 2) widthInMillimetres = d->texts["v_Margin_Right"];
        const size_t step = size_t(ask - 1);
        return step < script.size() ? script[step] : "b_LabelsPrint";
    };
    const int beeps = TbxSysBeepCount();
    RunText("PrintRecordsWithForm([Orders];\":::\";*)");
    gStructure.methodDirectory = savedDirectory;
    gStructure.methodCount = savedCount;
    TbxDisposeHandle(directory);
    EXPECT_EQ(methodList, (std::vector<std::string>{"No method", "PrintStamp", "Other"}));
    EXPECT_EQ(widthInMillimetres, "89.9") << "255 points in millimetres";
    EXPECT_GT(labelInk, 0);
    EXPECT_GT(previewInk, 0);
    EXPECT_EQ(Ok(), 1);
    EXPECT_FALSE(Pages().empty());
    const std::vector<int16_t>& durations = TbxSysBeepDurations();
    ASSERT_EQ(TbxSysBeepCount() - beeps, 1);
    EXPECT_EQ(durations.back(), 5) << "a count past 25 is refused";
    InProcess([] {
        ASSERT_NE(LabelDocumentPtr(), nullptr);
        EXPECT_EQ(LabelDocumentPtr()->labelsDown, 25);
        EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 2);
        EXPECT_EQ(InterruptedFlag, 0);
    });
}

// The label editor through the label-printing command: the dialog
// "Labels_Editor" answered by a scripted responder that turns to the sheet
// page, presses its controls, types into its boxes and drops on its edit
// area as a user would; what the document holds afterwards, the beeps,
// what the editor shows (its captions without its texts too), and its
// screenshots.
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/Progress.h"
#include "engine/db/Selections.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/model/RecordListState.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Resources.h"
#include "engine/db/Structure.h"
#include "engine/core/Arrays.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/tools/reports/tests/LabelFiles.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

namespace {

// Posts the keys as typed, then asks the dialog to take them.
void TypeKeys(win32::EngineDialog* d, const std::string& keys) {
    for (char ch : keys) {
        ToolboxEvent key{};
        key.kind = kKeyDown;
        key.message = uint8_t(ch);
        EventQueuePost(key);
    }
    d->runOnEvents = true;
}
// Asks the dialog again with nothing else to do (a key released).
void AskAgain(win32::EngineDialog* d) {
    ToolboxEvent idle{};
    idle.kind = kKeyUp;
    EventQueuePost(idle);
    d->runOnEvents = true;
}
const std::string kEraseEntry(12, '\b');

} // namespace

TEST_F(LabelEditor, SizesAndFormatsTypedIntoTheirBoxesReachTheSelectedElement) {
    Order(1, "Ann");
    InProcess([] { SelectAllRecords(1); });
    MakeDocument();
    std::string bottomCaption, rightCaption, sizeShown;
    int16_t size = 0;
    std::string format;
    int asks = 0;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Labels_Editor") return "";
        switch (asks++) {
        case 0:
            bottomCaption = d->texts["txt_Margin_Bottom"];
            rightCaption = d->texts["txt_Margin_Right"];
            // The field list alone selected; its size typed, then Tab.
            DeselectAllElements();
            LabelElementsPtr()[1].selected = 1;
            GotoDialogObject(LabelEditorContext(), "dd_FontSize");
            TypeKeys(d, kEraseEntry + "14\t");
            return "";
        case 1:
            sizeShown = d->texts["dd_FontSize"];
            size = LabelElementsPtr()[1].fontSize;
            GotoDialogObject(LabelEditorContext(), "dd_FormatStr");
            TypeKeys(d, kEraseEntry + "###\t");
            return "";
        default: {
            const uint8_t* f = LabelElementsPtr()[1].format;
            format.assign(reinterpret_cast<const char*>(f + 1), f[0]);
            return "";
        }
        }
    };
    RunText("PrintRecordsWithForm([Orders];\":::\";*)");
    EXPECT_FALSE(bottomCaption.empty());
    EXPECT_NE(bottomCaption, "Not found");
    EXPECT_NE(bottomCaption, rightCaption);
    EXPECT_EQ(sizeShown, "14 Points");
    EXPECT_EQ(size, 14);
    EXPECT_EQ(format, "###");
    EXPECT_EQ(Ok(), 0) << "the editor was cancelled";
}

TEST_F(LabelEditor, TextsAndFieldsDroppedOnTheEditAreaBecomeElements) {
    Order(1, "Ann");
    InProcess([] { SelectAllRecords(1); });
    MakeDocument();
    int asks = 0;
    intptr_t accepted = -1, foreign = -1;
    int16_t before = 0, afterText = 0, afterField = 0;
    std::string dropped;
    int16_t droppedTable = 0, droppedField = 0;
    // Drops from one of the dialog's objects (none: from elsewhere): where
    // the drag began and the point of the drop in the edit area; the
    // area's answer to the drag.
    auto drop = [](const char* source, Point at) {
        DialogContext* dialog = LabelEditorContext();
        Handle object = 0;
        if (source) ForEachDialogObject(dialog, [&](Handle o) {
            auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(o));
            if (header->type == kActiveObjectType &&
                NameEquals(reinterpret_cast<ActiveObjectRecord*>(header)->variableName, source))
                object = o;
            return object == 0;
        });
        DragDescription* drag = CurrentDragDescription();
        drag->sourceObject = object;
        drag->sourceRow = 0;
        Rect area{};
        GetDialogVariableObjectRect(dialog, "ext_EtikArea", &area);
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.mouseV = int16_t(area.top + at.v);
        CurrentFormEvent.mouseH = int16_t(area.left + at.h);
        LabelEditAreaProcedure(nullptr, nullptr, nullptr, &area, 80);
        const intptr_t reply = CurrentFormEvent.firstValue;
        if (reply == 0) LabelEditAreaProcedure(nullptr, nullptr, nullptr, &area, 82);
        drag->sourceObject = 0;
        return reply;
    };
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name != "Labels_Editor") return "";
        const int ask = asks++;
        if (ask == 0) {
            // The second line of the fields list: the field "name".
            d->texts["v_Static_Text"] = "Dropped here";
            d->numbers["hl_FilesFields"] = 2;
            AskAgain(d);
            return "";
        }
        if (ask == 1) {
            before = LabelDocumentPtr()->elementCount;
            foreign = drop(nullptr, Point{20, 20});
            accepted = drop("v_Static_Text", Point{30, 30});
            afterText = LabelDocumentPtr()->elementCount;
            const LabelElement& text = LabelElementsPtr()[afterText];
            dropped = ElementText(text);
            drop("hl_FilesFields", Point{60, 30});
            afterField = LabelDocumentPtr()->elementCount;
            const LabelElement& list = LabelElementsPtr()[afterField];
            if (list.kind == kLabelFieldList && list.fieldList) {
                droppedTable = TbxDerefAs<int16_t>(list.fieldList)[0];
                droppedField = TbxDerefAs<int16_t>(list.fieldList)[1];
            }
        }
        return "";
    };
    RunText("PrintRecordsWithForm([Orders];\":::\";*)");
    EXPECT_EQ(accepted, 0) << "a drag from the dialog is taken";
    EXPECT_EQ(foreign, 1) << "a drag from outside the dialog is refused";
    EXPECT_EQ(afterText, before + 1);
    EXPECT_EQ(dropped, "Dropped here");
    EXPECT_EQ(afterField, afterText + 1);
    EXPECT_EQ(droppedTable, 1);
    EXPECT_EQ(droppedField, 2);
}

namespace {

// The editor over a copy of the engine's resource file without the
// editor's texts (string list 1300).
class LabelEditorWithoutTexts : public LabelEditor {
protected:
    void SetUp() override {
        copyFolder = std::filesystem::path(::testing::TempDir()) /
                     ("labels_without_texts_" + std::to_string(::getpid()));
        std::filesystem::create_directories(copyFolder);
        const std::filesystem::path copy = copyFolder / std::filesystem::path(QZ_ENGINE_RESOURCE_FILE).filename();
        std::filesystem::copy_file(QZ_ENGINE_RESOURCE_FILE, copy, std::filesystem::copy_options::overwrite_existing);
        const int16_t saved = TbxCurResFile();
        const int16_t file = TbxOpenResFile(copy.c_str());
        ASSERT_GT(file, 0);
        if (Handle texts = TbxGet1Resource(MakeFourCharCode("STR#"), 1300)) {
            TbxRmveResource(texts);
            TbxDisposeHandle(texts);
        }
        TbxCloseResFile(file);
        // Opened before the data file's fixture opens the engine's own file,
        // the copy's chain does not reach that file; the first method line
        // takes the open copy as the engine's.
        ASSERT_GT(TbxOpenResFile(copy.c_str()), 0);
        TbxUseResFile(saved);
        ::setenv("QZ_TEST_ENGINE_RESOURCE_FILE", copy.c_str(), 1);
        LabelEditor::SetUp();
    }
    void TearDown() override {
        LabelEditor::TearDown();
        ::unsetenv("QZ_TEST_ENGINE_RESOURCE_FILE");
        std::filesystem::remove_all(copyFolder);
    }
    std::filesystem::path copyFolder;
};

} // namespace

TEST_F(LabelEditorWithoutTexts, BothMarginCaptionsSayNotFound) {
    Order(1, "Ann");
    InProcess([] { SelectAllRecords(1); });
    MakeDocument();
    std::string bottom, right;
    user.engine = [&](win32::EngineDialog* d) -> std::string {
        if (d->name == "Labels_Editor") {
            bottom = d->texts["txt_Margin_Bottom"];
            right = d->texts["txt_Margin_Right"];
        }
        return "";
    };
    RunText("PrintRecordsWithForm([Orders];\":::\";*)");
    EXPECT_EQ(bottom, "Not found");
    EXPECT_EQ(right, "Not found");
}

// The chart editor's File menu through its handler, with the standard file
// dialogs and the engine's "ct_" forms answered by a scripted responder:
// saving as, into the open file and as a picture, importing a picture,
// the named copy, the question about unsaved changes and the choice after a
// failed save into the field.
#include "engine/chart/document/ChartFileMenu.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/chart/tests/ChartDialogFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using ChartFileMenu = ChartDialogFixture;

} // namespace

TEST_F(ChartFileMenu, SavingANeverSavedDocumentAsksForANameAndThenSavesInPlace) {
    AddRectangle(100);
    area->modified = 1;
    ScriptedUser user;
    user.files = {""};
    HandleChartFileMenu(area, 4);
    ASSERT_EQ(user.fileDialogs.size(), 1u) << "item 4 on a document never saved acts as item 5";
    EXPECT_TRUE(user.fileDialogs[0].save);
    EXPECT_EQ(user.fileDialogs[0].pattern, "*.QCT");
    EXPECT_EQ(user.fileDialogs[0].title, "Save the chart document as:");
    EXPECT_TRUE(user.shown.empty()) << "cancelling shows nothing";
    EXPECT_EQ(area->documentFile, 0);

    user.files = {"Revenue"};
    HandleChartFileMenu(area, 4);
    ASSERT_NE(area->documentFile, 0);
    EXPECT_EQ(PascalText(area->documentName), "Revenue.QCT") << "the type's extension is added";
    EXPECT_EQ(area->modified, 0);
    const auto saved = FileBytes(folder / "Revenue.QCT");
    ASSERT_FALSE(saved.empty());

    // Saved again into its own file, with no dialog.
    AddRectangle(50);
    area->modified = 1;
    HandleChartFileMenu(area, 4);
    EXPECT_EQ(user.fileDialogs.size(), 2u);
    EXPECT_EQ(area->modified, 0);
    EXPECT_GT(FileBytes(folder / "Revenue.QCT").size(), saved.size());
    EXPECT_TRUE(user.alerts.empty());

    // Opened into another area through item 2: the two objects, and the
    // content counts as the user's file until accepted.
    CloseAreaDocumentFile(area);
    Handle other = 0;
    ASSERT_EQ(CreateOffscreenArea(&other), 0);
    ChartArea* reader = AreaRecord(other);
    user.files = {PathOf("Revenue.QCT")};
    HandleChartFileMenu(reader, 2);
    EXPECT_EQ(user.fileDialogs.back().save, false);
    EXPECT_EQ(user.fileDialogs.back().pattern, "*.QCT");
    EXPECT_EQ(ObjectListCount(reader->objectList), 2);
    EXPECT_EQ(reader->untrustedContent, 1);
    EXPECT_EQ(reader->unstored, 1);
    EXPECT_TRUE(user.alerts.empty());
    CloseAreaDocumentFile(reader);
}

TEST_F(ChartFileMenu, PicturesOfNoSelectionOrAnEmptyPageAreRefused) {
    ScriptedUser user;
    user.files = {"Drawing.pct", "Selection.pct"};
    HandleChartFileMenu(area, 6);
    ASSERT_EQ(user.alerts.size(), 1u);
    EXPECT_EQ(user.alerts[0], Error(16)) << "an empty page";
    AddRectangle(100);
    HandleChartFileMenu(area, 7);
    ASSERT_EQ(user.alerts.size(), 2u);
    EXPECT_EQ(user.alerts[1], Error(15)) << "nothing selected";
    EXPECT_EQ(user.fileDialogs[1].title, "Save the selection as a picture:");
    EXPECT_FALSE(std::filesystem::exists(folder / "Drawing.pct"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Selection.pct"));
}

TEST_F(ChartFileMenu, APictureFileGoesOutInFileOrderAndComesBackTheSame) {
    AddRectangle(100);
    Handle made = 0;
    ASSERT_EQ(PictureOfObjects(area, area->objectList, &made), noErr);
    const std::vector<uint8_t> picture(TbxDeref(made), TbxDeref(made) + TbxGetHandleSize(made));
    TbxDisposeHandle(made);

    ScriptedUser user;
    user.files = {"Drawing"};
    HandleChartFileMenu(area, 6);
    EXPECT_TRUE(user.alerts.empty());
    const auto bytes = FileBytes(folder / "Drawing.PCT");
    ASSERT_EQ(bytes.size(), 512 + picture.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512), std::vector<uint8_t>(512, 0));
    // Size and frame most significant byte first; the rest as it is.
    for (int i = 0; i < 10; i += 2) {
        EXPECT_EQ(bytes[512 + i], picture[i + 1]);
        EXPECT_EQ(bytes[512 + i + 1], picture[i]);
    }
    EXPECT_TRUE(std::equal(picture.begin() + 10, picture.end(), bytes.begin() + 522));

    Handle back = 0;
    ASSERT_EQ(ReadPictureFile(area, 0, reinterpret_cast<const uint8_t*>("\x0B" "Drawing.PCT"), &back), noErr);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(back), TbxDeref(back) + TbxGetHandleSize(back)), picture);
    TbxDisposeHandle(back);

    // Item 3 adds it to the document as a picture object.
    user.files = {PathOf("Drawing.PCT")};
    HandleChartFileMenu(area, 3);
    EXPECT_EQ(ObjectListCount(area->objectList), 2);
    EXPECT_EQ(area->untrustedContent, 1);

    // A file of its header alone imports nothing and reports nothing.
    std::ofstream(folder / "Empty.PCT", std::ios::binary) << std::string(512, '\0');
    user.files = {PathOf("Empty.PCT")};
    HandleChartFileMenu(area, 3);
    EXPECT_EQ(ObjectListCount(area->objectList), 2);
    EXPECT_TRUE(user.alerts.empty());
}

TEST_F(ChartFileMenu, AFailedPictureExportLeavesTheOldFile) {
    AddRectangle(100);
    std::ofstream(folder / "Old.PCT", std::ios::binary) << "old picture";
    TbxFailNextFileTransfers(1);
    const OSErr err = WritePictureFile(area, 0, 0, reinterpret_cast<const uint8_t*>("\x07Old.PCT"), area->objectList);
    EXPECT_NE(err, noErr);
    const auto bytes = FileBytes(folder / "Old.PCT");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old picture");
}

TEST_F(ChartFileMenu, TheNamedCopyIsWrittenBesideAfterAskingToReplace) {
    AddRectangle(100);
    ScriptedUser user;
    HandleChartFileMenu(area, 8);
    ASSERT_TRUE(std::filesystem::exists(folder / "Sales_.QCT"));
    EXPECT_TRUE(user.alerts.empty()) << "no question for a new file";
    const auto first = FileBytes(folder / "Sales_.QCT");

    AddRectangle(50);
    user.confirm = false;
    HandleChartFileMenu(area, 8);
    EXPECT_EQ(user.alerts.size(), 1u) << "the file exists: asked first";
    EXPECT_EQ(FileBytes(folder / "Sales_.QCT"), first) << "not confirmed: left alone";
    user.confirm = true;
    HandleChartFileMenu(area, 8);
    EXPECT_NE(FileBytes(folder / "Sales_.QCT"), first);

    // A name never leads out of the folder.
    std::memcpy(area->areaName, "\x06../Q\\4", 7);
    HandleChartFileMenu(area, 8);
    EXPECT_TRUE(std::filesystem::exists(folder / ".._Q_4_.QCT"));
    EXPECT_EQ(area->documentFile, 0) << "a copy is not the area's document";
}

TEST_F(ChartFileMenu, UnsavedChangesAreAskedAboutBeforeANewDocument) {
    AddRectangle(100);
    area->modified = 1;
    area->settings[kSetAskToSave] = 1;
    std::memcpy(area->documentName, "\x08Plan.QCT", 9);
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("vCancel");
    };
    HandleChartFileMenu(area, 1);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].name, "ct_SaveChanges");
    EXPECT_NE(user.shown[0].texts["vMessage"].find("\"Plan.QCT\"?"), std::string::npos);
    EXPECT_EQ(ObjectListCount(area->objectList), 1) << "cancel keeps the document";
    EXPECT_EQ(area->modified, 1);

    user.answer = [](win32::EngineDialog*) { return std::string("vDiscard"); };
    HandleChartFileMenu(area, 1);
    EXPECT_EQ(ObjectListCount(area->objectList), 0) << "discard replaces it unsaved";
    EXPECT_TRUE(user.fileDialogs.empty());
}

TEST_F(ChartFileMenu, WithoutCancelAllowedTheQuestionCannotBeCancelled) {
    ScriptedUser user;
    user.answer = [](win32::EngineDialog*) { return std::string("vCancel"); };
    EXPECT_EQ(RunSaveChangesDialog(area, false), 1) << "an answer it cannot give counts as save";
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_FALSE(user.shown[0].enabled["vCancel"]);
    EXPECT_EQ(RunSaveChangesDialog(area, true), 2);
    EXPECT_TRUE(user.shown[1].enabled.count("vCancel") == 0 || user.shown[1].enabled["vCancel"]);
    // Closed otherwise: cancel when allowed, else save, never a silent discard.
    user.answer = nullptr;
    EXPECT_EQ(RunSaveChangesDialog(area, true), 2);
    EXPECT_EQ(RunSaveChangesDialog(area, false), 1);
}

TEST_F(ChartFileMenu, TheAutoSaveErrorDialogOffersOnlyWhatWasNotTried) {
    ScriptedUser user;
    user.answer = [](win32::EngineDialog* d) {
        SaveDialogScreenshot(*d);
        return std::string("bOK");
    };
    EXPECT_EQ(RunAutoSaveErrorDialog(area, 1 | 2), 4);
    ASSERT_EQ(user.shown.size(), 1u);
    auto& shown = user.shown[0];
    EXPECT_EQ(shown.name, "ct_AutoSaveError");
    EXPECT_FALSE(shown.enabled["vPict"]);
    EXPECT_FALSE(shown.enabled["vData"]);
    EXPECT_TRUE(shown.enabled.count("vFile") == 0 || shown.enabled["vFile"]);
    EXPECT_EQ(shown.numbers["vFile"], 1);
    EXPECT_EQ(shown.numbers["vPict"], 0);

    EXPECT_EQ(RunAutoSaveErrorDialog(area, 0), 1) << "the picture first when untried";
    EXPECT_EQ(RunAutoSaveErrorDialog(area, 1), 2);
    user.answer = nullptr;
    EXPECT_EQ(RunAutoSaveErrorDialog(area, 0), 0) << "cancelled";
}

namespace {

// ImageMagick's identify of a file ("FORMAT WIDTH HEIGHT"); empty when
// ImageMagick is not there.
std::string Identify(const std::string& path) {
    FILE* pipe = popen(("identify -format '%m %w %h' '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return {};
    char line[256] = {0};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line) : std::string();
}

bool HasImageMagick() {
    FILE* pipe = popen("identify -version 2>/dev/null", "r");
    if (!pipe) return false;
    char line[256] = {0};
    const bool found = fgets(line, sizeof line, pipe) && std::string(line).find("ImageMagick") != std::string::npos;
    pclose(pipe);
    return found;
}

} // namespace

TEST_F(ChartFileMenu, ImageMagickReadsASelectionSavedAsAPicture) {
    if (!HasImageMagick()) GTEST_SKIP() << "imagemagick is not installed (scripts/setup.sh --readers installs it)";
    const Handle shape = AddRectangle(100);
    SetObjectSelected(shape, true);
    RebuildSelectionGroup(area);
    ScriptedUser user;
    user.files = {"Shape"};
    HandleChartFileMenu(area, 7);
    ASSERT_TRUE(user.alerts.empty());
    const auto bytes = FileBytes(folder / "Shape.PCT");
    ASSERT_GT(bytes.size(), 522u);
    // The frame (top, left, bottom, right), most significant byte first
    // after the size.
    auto word = [&](size_t at) { return int16_t(bytes[at] << 8 | bytes[at + 1]); };
    const int width = word(520) - word(516), height = word(518) - word(514);
    EXPECT_EQ(Identify((folder / "Shape.PCT").string()),
              "PICT " + std::to_string(width) + " " + std::to_string(height));
}

TEST_F(ChartFileMenu, ItemFourteenOpensOrLeavesTheEditorWhenAllowed) {
    const struct {
        int8_t kind;
        bool enabled;
        uint8_t wanted;
    } cases[] = {{kAreaFullEditing, true, 1}, {kAreaInEditorWindow, true, 0}, {kAreaFullEditing, false, 9}};
    for (const auto& c : cases) {
        area->kind = c.kind;
        area->editorWanted = 9;
        area->menuStates[2][0] = c.enabled ? 1 | 1 << 14 : 1;
        HandleChartFileMenu(area, 14);
        EXPECT_EQ(area->editorWanted, c.wanted) << int(c.kind) << " " << c.enabled;
    }
    area->kind = kAreaOffscreen;
}

TEST_F(ChartFileMenu, AnExternalWindowTakesTheDocumentsNameAndTheChartSuffix) {
    ChartGlobals* state = chart->State();
    const uint8_t suffix[5] = {4, '(', 'C', 'T', ')'};
    std::memcpy(state->preferences + 3, suffix, sizeof suffix);
    area->madeByRoutine = 0;
    area->inExternalWindow = 1;
    EngineRecorder engine{66};
    SetEngineWindowTitle(area, reinterpret_cast<const uint8_t*>("\x05Sales"));
    ASSERT_NE(engine.Last(66), nullptr);
    const EngineCallbackBlock* block = engine.Last(66);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->text + 1), block->text[0]), "Sales (CT)");
    EXPECT_EQ(block->handle.Get(), int32_t(uint32_t(handle))) << "the area is the window's key";
    // Without a suffix the name stands alone; an area a routine made has no
    // window to title.
    state->preferences[3] = 0;
    SetEngineWindowTitle(area, reinterpret_cast<const uint8_t*>("\x05Sales"));
    EXPECT_EQ(engine.Last(66)->text[0], 5);
    area->madeByRoutine = 1;
    engine.sent.clear();
    SetEngineWindowTitle(area, reinterpret_cast<const uint8_t*>("\x05Sales"));
    EXPECT_TRUE(engine.sent.empty());
}

// An editor window's document name: the window's title as it is, a fresh
// default name for each new document (numbered from the second), and for a
// title that is a default name; each announced to the engine with the
// chart suffix. A form area keeps its own name.
TEST_F(ChartFileMenu, AnEditorWindowsDocumentIsNamedByItsTitleOrAFreshDefaultName) {
    ChartGlobals* state = chart->State();
    const uint8_t suffix[5] = {4, '(', 'C', 'T', ')'};
    std::memcpy(state->preferences + 3, suffix, sizeof suffix);
    state->untitledCount = 0;
    const Rect frame{40, 40, 300, 400};
    WindowPtr window = TbxNewCWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x0cSales report"), false, 0,
                                     nullptr, false, 0);
    ASSERT_NE(window, nullptr);
    const int8_t kind = area->kind;
    area->kind = kAreaInEditorWindow;
    area->editorWindow = window;
    area->madeByRoutine = 0;
    EngineRecorder engine{66};
    const auto text = [](const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); };
    const auto title = [&] {
        uint8_t t[256];
        TbxGetWTitle(window, t);
        return text(t);
    };
    struct Step {
        const char* what;
        const char* windowTitle;  // set before, unless null
        bool newDocument;         // through the File menu's New, else kept
        const char* name;
    } steps[] = {
        {"the window's own title", "Sales report", false, "Sales report"},
        {"a new document", nullptr, true, "Untitled chart"},
        {"the next new document", nullptr, true, "Untitled chart 2"},
        {"a title that is a default name", "Untitled chart 9", false, "Untitled chart 2"},
        {"an empty title", "", false, "Untitled chart 2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.windowTitle) {
            uint8_t t[256] = {uint8_t(std::strlen(s.windowTitle))};
            std::memcpy(t + 1, s.windowTitle, t[0]);
            TbxSetWTitle(window, t);
        }
        engine.sent.clear();
        if (s.newDocument) HandleChartFileMenu(area, 1);
        else SetAreaTitle(area, false);
        EXPECT_EQ(title(), s.name);
        EXPECT_EQ(text(area->areaName), s.name);
        ASSERT_NE(engine.Last(66), nullptr);
        EXPECT_EQ(text(engine.Last(66)->text), std::string(s.name) + " (CT)");
    }
    // A form area keeps its name and tells the engine nothing.
    area->kind = kAreaFullEditing;
    std::memcpy(area->areaName, "\x05Sales", 6);
    engine.sent.clear();
    SetAreaTitle(area, true);
    EXPECT_EQ(text(area->areaName), "Sales");
    EXPECT_TRUE(engine.sent.empty());
    area->kind = kind;
    area->editorWindow = nullptr;
    TbxDisposeWindow(window);
}

namespace {

// The document a picture file campaign imports into, and its folder.
ChartArea* gImportArea = nullptr;
std::filesystem::path gImportFolder;

std::vector<uint8_t> HandleBytes(Handle h) {
    return h ? std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::vector<uint8_t>();
}

// A picture file of any bytes imported into the document: refused or
// empty, the document, its undo record and the live handles stay as they
// were; accepted, the new object exported as a picture file reads back as
// the very picture written.
int ImportPictureFileInput(const uint8_t* data, size_t size) {
    ChartArea* area = gImportArea;
    {
        std::ofstream out(gImportFolder / "Fuzz.PCT", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    DiscardChartUndo(area);
    const int16_t count = ObjectListCount(area->objectList);
    const int32_t live = TbxLiveHandleCount();
    OpenChartDocument(area, true, MakeFourCharCode("PICT"), 0, reinterpret_cast<const uint8_t*>("\x08" "Fuzz.PCT"));
    if (ObjectListCount(area->objectList) == count) {
        FuzzCheck(area->undoKind == 0, "a refused file leaves no undo record");
        FuzzCheck(TbxLiveHandleCount() == live, "a refused file leaves nothing allocated");
        return 0;
    }
    Handle list = 0;
    NewObjectList(0, &list);
    for (int16_t i = count; i < ObjectListCount(area->objectList); i++)
        AppendObjectToList(ObjectListAt(area->objectList, i), list);
    Handle made = 0, back = 0;
    FuzzCheck(PictureOfObjects(area, list, &made) == noErr, "an imported picture is drawn again");
    FuzzCheck(WritePictureFile(area, 0, 0, reinterpret_cast<const uint8_t*>("\x09" "Again.PCT"), list) == noErr,
              "an imported picture is exported");
    FuzzCheck(ReadPictureFile(area, 0, reinterpret_cast<const uint8_t*>("\x09" "Again.PCT"), &back) == noErr,
              "an exported picture reads");
    FuzzCheck(HandleBytes(back) == HandleBytes(made), "exported and imported again, the same picture");
    TbxDisposeHandle(made);
    TbxDisposeHandle(back);
    DisposeChartHandle(list);
    // The import taken back: the document as it was.
    UndoOrRedo(area);
    DiscardChartUndo(area);
    return 1;
}

} // namespace

TEST_F(ChartFileMenu, PictureFilesOfAnyBytesImportWholeOrNotAtAll) {
    AddRectangle(100);
    Handle made = 0;
    ASSERT_EQ(PictureOfObjects(area, area->objectList, &made), noErr);
    ASSERT_EQ(WritePictureFile(area, 0, 0, reinterpret_cast<const uint8_t*>("\x08" "Seed.PCT"), area->objectList),
              noErr);
    TbxDisposeHandle(made);
    const std::vector<uint8_t> seed = FileBytes(folder / "Seed.PCT");
    ASSERT_GT(seed.size(), 522u);
    gImportArea = area;
    gImportFolder = folder;
    // The watch an import shows is made once and kept.
    TbxGetCursor(4);
    // The header's end, the picture's size and frame, its first opcodes.
    const std::vector<FuzzSeed> seeds = {{seed, {510, 512, 514, 516, 518, 520, 522, 524, 530}}};
    const FuzzCounts counts = RunFuzzCampaign(&ImportPictureFileInput, seeds, 30, 10, 0x5043);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
    EXPECT_EQ(ObjectListCount(area->objectList), 1) << "every import taken back";
    gImportArea = nullptr;
}

// The hot links an area publishes tell the engine what their data depend
// on: the fields their texts show and the hot links their objects take
// their content from; where the data went: a field, and after Save As the
// document's file, from which the engine reads them from then on.
TEST_F(ChartFileMenu, HotLinksTellTheEngineTheirFieldsLinksAndNewFile) {
    DisposeHotLinks();
    // The hot link "Costs" another publisher gives.
    const uint8_t* costs = reinterpret_cast<const uint8_t*>("\005Costs");
    const int32_t pict = int32_t(MakeFourCharCode("PICT"));
    ASSERT_EQ(HostPublishHotLink(costs, pict, 0, 0, 0, nullptr, -32000, -32000), 0);
    // A text showing field 3 of table 2 and a rectangle linked to "Costs".
    Handle text = NewTestTextObject(area, "T ", UnitsRect{-10 * 1024, 10 * 1024, -30 * 1024, 120 * 1024});
    const int16_t field = 3;
    InsertTestFieldReference(area, text, 2, 2, field, "123");
    ASSERT_EQ(AddObjectToArea(area, text), noErr);
    const Handle linked = AddRectangle(100);
    ASSERT_EQ(SetObjectLink(linked, 1, MakeFourCharCode("PICT"), costs), noErr);
    Handle list = 0;
    ASSERT_EQ(NewObjectList(0, &list), noErr);
    AppendObjectToList(text, list);
    AppendObjectToList(linked, list);
    const uint8_t* sales = reinterpret_cast<const uint8_t*>("\005Sales");
    ASSERT_EQ(PublishHotLink(area, sales, list), noErr) << "a new name is taken by the engine";
    DisposeChartHandle(list);

    auto record = [&](const uint8_t* name) -> const HotLinkRecord* {
        for (int32_t n = 1; n <= gHotLinks.count; n++)
            if (std::memcmp(HotLinkAt(n)->name, name, size_t(name[0]) + 1) == 0) return HotLinkAt(n);
        return nullptr;
    };
    const HotLinkRecord* published = record(sales);
    ASSERT_NE(published, nullptr);
    ASSERT_GE(published->bitmapTables, 2);
    EXPECT_EQ(TbxDeref(published->fieldBitmap)[kHotLinkBitmapRow], 1 << field) << "field 3 of table 2";
    ASSERT_EQ(published->relatedCount, 1);
    int16_t related = 0;
    std::memcpy(&related, TbxDeref(published->relatedLinks) + 2, 2);
    EXPECT_EQ(HotLinkAt(related), record(costs)) << "it depends on the link its rectangle shows";

    // Its data stored in a field of the current record.
    UpdateAllHotLinks(area, 2, 4);
    published = record(sales);
    EXPECT_TRUE(published->bound);
    EXPECT_EQ(published->table, 2);
    EXPECT_EQ(published->field, 4);

    // Saved under a new name: the engine knows the file and its folder.
    ScriptedUser user;
    user.files = {"Sales"};
    HandleChartFileMenu(area, 5);
    ASSERT_NE(area->documentFile, 0);
    published = record(sales);
    EXPECT_FALSE(published->bound);
    EXPECT_EQ(PascalText(published->fileName), "Sales.QCT");
    EXPECT_EQ(published->folder, area->documentVolume);
    EXPECT_TRUE(published->bitmapTables >= 2 && published->relatedCount == 1) << "what it depends on stays";
    DisposeHotLinks();
}


// The text editors: the "HECO" stream pinned byte for byte and read back by
// the edit field, placeholders expanded once and texts without them stored
// unchanged, read-only entries, the size limit of a stored text, and the
// editor view drawn with its dock bars.
#include "engine/forms/dialogs/TextEditor.h"

#include "engine/services/Alerts.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/text/TextEditField.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr ResType kText = 0x48455458; // 'HETX'

// A source whose entries may be made read-only.
class Source : public TextEntrySource {
public:
    using TextEntrySource::TextEntrySource;
    bool OpenEntry(ResType type, int16_t id, bool* readOnly) override {
        ++opens;
        bool opened = TextEntrySource::OpenEntry(type, id, readOnly);
        if (readOnly) *readOnly = locked;
        return opened;
    }
    void ReleaseEntry(ResType type, int16_t id) override {
        ++releases;
        TextEntrySource::ReleaseEntry(type, id);
    }
    bool locked = false;
    int opens = 0, releases = 0;
};

std::vector<uint8_t> Bytes(ResourceFile* file, ResType type, int16_t id) {
    uint8_t isRecord = 0;
    Handle h = file->GetResource(type, id, &isRecord);
    if (!h) return {};
    auto* p = static_cast<const uint8_t*>(file->LockResource(h));
    std::vector<uint8_t> out(p, p + file->GetResourceSize(h));
    file->UnlockResource(h);
    file->ReleaseResource(h);
    return out;
}

std::vector<uint8_t> Long(int32_t v) {
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
}

std::string FieldText(TextEditField* field) {
    Handle h = field->CopyTextHandle(true);
    if (!h) return {};
    std::string text(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    TbxDisposeHandle(h);
    return text;
}

class TextEditors : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        folder = std::filesystem::temp_directory_path() / ("qz_texts_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        file = new ToolboxResourceFile((folder / "Texts.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        engineFile = new ToolboxResourceFile(QZ_ENGINE_RESOURCE_FILE, false);
        ASSERT_TRUE(engineFile->IsOpen());
        savedServices = GetEngineServices();
        InitTextServices();
        source = new Source(file);
        window = OpenWindow(420, 260);
        TbxSetPort(window->GetWindow());
    }
    void TearDown() override {
        delete view;
        delete source;
        delete engineFile;
        delete file;
        GetEngineServices() = savedServices;
        TbxResetInternationalSettings();
        TbxResetResources();
        std::filesystem::remove_all(folder);
        ViewFixture::TearDown();
    }
    TextEditorView* MakeView() {
        AreaCreationRecord record;
        record.left = 0, record.top = 0, record.right = 420, record.bottom = 260;
        view = new TextEditorView(nullptr, &record, engineFile);
        return view;
    }
    void Store(int16_t id, const std::string& text) {
        PluginTextEngine engine;
        engine.field->InsertText(text.data(), int32_t(text.size()), true);
        ASSERT_TRUE(engine.SaveText(source, kText, id));
    }
    int32_t Key(uint8_t character, uint8_t keyCode = 0) {
        AreaEventRecord record{};
        record.eventCode = 3;
        record.firstValue = intptr_t(int32_t(0x80000000u | uint32_t(keyCode) << 8 | character));
        view->HandleAreaEvent(&record);
        return int32_t(record.firstValue);
    }

    std::filesystem::path folder;
    ToolboxResourceFile* file = nullptr;
    ToolboxResourceFile* engineFile = nullptr;
    Source* source = nullptr;
    WindowView* window = nullptr;
    TextEditorView* view = nullptr;
    EngineServices savedServices{};
};

TEST_F(TextEditors, StreamBytesArePinnedAndTheFieldReadsThemBack) {
    MakeView();
    TextEditField* field = view->GetTextField();
    field->InsertText("Hello", 5, true);
    field->SetSelection(0, 2);
    field->SetBold(true);
    field->SetSelection(1, 4);
    ASSERT_EQ(view->SaveText(source, kText, 7), TextSaveResult::Written);
    EXPECT_FALSE(view->IsTextModified());

    std::vector<uint8_t> bytes = Bytes(file, kText, 7);
    field->SetSelection(0, 5);
    Handle scrap = field->GetStyleHandle();
    ASSERT_NE(scrap, 0);
    std::vector<uint8_t> expected = {'O', 'C', 'E', 'H', 128, 0, 0, 0};
    auto scrapLength = Long(TbxGetHandleSize(scrap));
    expected.insert(expected.end(), scrapLength.begin(), scrapLength.end());
    auto* scrapBytes = static_cast<const uint8_t*>(TbxDeref(scrap));
    expected.insert(expected.end(), scrapBytes, scrapBytes + TbxGetHandleSize(scrap));
    TbxDisposeHandle(scrap);
    auto textLength = Long(5);
    expected.insert(expected.end(), textLength.begin(), textLength.end());
    for (char c : std::string("Hello")) expected.push_back(uint8_t(c));
    for (int32_t v : {0, 0, 1, 4}) {
        auto l = Long(v);
        expected.insert(expected.end(), l.begin(), l.end());
    }
    EXPECT_EQ(bytes, expected);
    // Two runs: bold "He", plain "llo".
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 2);

    RectShape frame(0, 0, 200, 100);
    TextEditField reader(nullptr, &frame);
    ASSERT_TRUE(reader.LoadTextResource(file, kText, 7, true));
    EXPECT_EQ(FieldText(&reader), "Hello");
    int32_t start = -1, end = -1;
    reader.GetSelection(&start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 4);
    uint8_t face = 0;
    reader.SetSelection(0, 1);
    reader.GetFace(&face);
    EXPECT_EQ(face, kFaceBold);
    reader.SetSelection(3, 4);
    reader.GetFace(&face);
    EXPECT_EQ(face, 0);
}

TEST_F(TextEditors, MarkersExpandOnceAndPlainTextsComeBackUnchanged) {
    // The table: text, the marker, its replacement, the text after.
    struct Case {
        const char* text;
        const char* marker;
        const char* replacement;
        const char* after;
    } cases[] = {
        {"no markers here", "#N", "Ann", "no markers here"},
        {"a#Nb#N", "#N", "#N#N", "a#N#Nb#N#N"},
        {"#D#D", "#D", "x", "xx"},
        {"#H", "#H", "", ""},
    };
    for (const Case& c : cases) {
        RectShape frame(0, 0, 200, 100);
        TextEditField field(nullptr, &frame);
        field.InsertText(c.text, int32_t(std::strlen(c.text)), true);
        uint8_t replacement[256];
        replacement[0] = uint8_t(std::strlen(c.replacement));
        std::memcpy(replacement + 1, c.replacement, replacement[0]);
        EXPECT_TRUE(ReplaceMarkers(&field, c.marker, replacement)) << c.text;
        EXPECT_EQ(FieldText(&field), c.after) << c.text;
    }

    // A whole expansion of a text without markers stores the same text.
    Store(3, "Plain text, nothing to expand.");
    PluginTextEngine engine;
    ASSERT_TRUE(engine.ExpandMarkers(source, kText, 3));
    EXPECT_EQ(source->opens, 1);
    EXPECT_EQ(source->releases, 1);
    PluginTextEngine again;
    ASSERT_TRUE(again.LoadText(source, kText, 3));
    EXPECT_EQ(FieldText(again.field), "Plain text, nothing to expand.");
    // The date placeholder is expanded when the entry is.
    Store(4, "Today: #D.");
    ASSERT_TRUE(engine.ExpandMarkers(source, kText, 4));
    ASSERT_TRUE(again.LoadText(source, kText, 4));
    uint8_t date[256];
    GetMarkerDate(date);
    EXPECT_GT(date[0], 0);
    EXPECT_EQ(FieldText(again.field), "Today: " + std::string(reinterpret_cast<char*>(date + 1), date[0]) + ".");
}

TEST_F(TextEditors, ReadOnlyEntryRefusesTypingEditCommandsAndSaving) {
    Store(5, "Locked text");
    source->locked = true;
    MakeView();
    ASSERT_TRUE(view->OpenText(source, kText, 5, false));
    EXPECT_TRUE(view->IsReadOnly());
    EXPECT_EQ(view->FindCommand(kTextEditorLockCommand)->GetValueLong(), 1);
    std::vector<uint8_t> before = Bytes(file, kText, 5);

    EXPECT_EQ(Key('x'), kAreaResultHandled);
    for (int32_t command : {1, 2, 3, 5, 6}) EXPECT_FALSE(view->HandleMessage(view, command, 0)) << command;
    EXPECT_EQ(FieldText(view->GetTextField()), "Locked text");
    view->SetTextModified(true);
    EXPECT_EQ(view->SaveIfChanged(true), TextSaveResult::Unchanged);
    EXPECT_EQ(Bytes(file, kText, 5), before);
    EXPECT_EQ(source->releases, 1);

    // An editable entry takes the same commands and saves.
    source->locked = false;
    Store(6, "Open text");
    ASSERT_TRUE(view->OpenText(source, kText, 6, false));
    EXPECT_FALSE(view->IsReadOnly());
    view->GetTextField()->SetSelection(0, 4);
    EXPECT_TRUE(view->HandleMessage(view, 6, 0));
    EXPECT_EQ(FieldText(view->GetTextField()), " text");
    EXPECT_TRUE(view->HandleMessage(view, kInsertDateCommand, 0));
    EXPECT_EQ(view->SaveIfChanged(false), TextSaveResult::Written);
}

TEST_F(TextEditors, TooLongTextIsNotWrittenAndStaysModified) {
    Store(8, "Previous text");
    MakeView();
    ASSERT_TRUE(view->OpenText(source, kText, 8, false));
    std::vector<uint8_t> before = Bytes(file, kText, 8);
    TextEditField* field = view->GetTextField();
    std::string longText(32700, 'a');
    ASSERT_TRUE(field->InsertText(longText.data(), int32_t(longText.size()), true));
    view->SetTextModified(true);
    // Three style runs push the stream past the limit.
    field->SetSelection(10, 20);
    field->SetBold(true);
    field->SetSelection(30, 40);
    field->SetItalic(true);
    LastAlertMessage()[0] = 0;
    EXPECT_EQ(view->SaveIfChanged(false), TextSaveResult::NotWritten);
    EXPECT_TRUE(view->IsTextModified());
    EXPECT_EQ(Bytes(file, kText, 8), before);
    std::string alert(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]);
    EXPECT_NE(alert.find("too long"), std::string::npos) << alert;
    Handle big = TbxNewHandle(kTextStreamLimit);
    EXPECT_FALSE(StoreTextResource(file, kText, 8, big));
    TbxDisposeHandle(big);
}

TEST_F(TextEditors, ViewDrawsStyledTextWithItsDockBars) {
    MakeView();
    EXPECT_EQ(CountTextEditors(), 1);
    EXPECT_NE(view->FindCommand(kInsertNameCommand), nullptr);
    EXPECT_EQ(view->FindCommand(kTextEditorLockCommand)->GetValueLong(), 0);
    TextEditField* field = view->GetTextField();
    const char* text = "A styled text in the editor view.\rBold, italic and underlined words.";
    field->InsertText(text, int32_t(std::strlen(text)), true);
    field->SetSelection(34, 38);
    field->SetBold(true);
    field->SetSelection(40, 46);
    field->SetItalic(true);
    field->SetSelection(51, 61);
    field->SetUnderline(true);
    field->SetSelection(0, 0);
    view->InsertName(false);
    EXPECT_EQ(FieldText(field).substr(0, 3), "#NA");
    // The engine draws an area by its update event.
    Rect area{0, 0, 260, 420};
    AreaEventRecord update{};
    update.eventCode = 6;
    update.firstValue = reinterpret_cast<intptr_t>(&area);
    view->HandleAreaEvent(&update);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/text-editor.png"));
    delete view;
    view = nullptr;
    EXPECT_EQ(CountTextEditors(), 0);
}

} // namespace

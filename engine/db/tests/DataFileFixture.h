// Tests of the data file: the byte-swap descriptions read from the engine's
// resource file, the manual clock, a temporary folder, and a data file state
// put back after each test (its segment files closed).
#pragma once

#include "engine/db/DataFile.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class DataFileTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Opens an existing file as the next segment, with the given allocated
    // end and unit; answers its file reference.
    int16_t AddOpenSegment(const std::string& name, int32_t allocatedEnd, int32_t unit = 128);
    // Creates a file of the given bytes in the folder.
    void WriteFile(const std::string& name, const Bytes& bytes) const;
    Bytes ReadFile(const std::string& name) const;
    // The name of segment n of the test data files.
    static std::string SegmentName(int16_t n);
    TempFolder folder;
};

// A new data file laid out in the folder: segment 1 "Base.QZD" with the unit,
// and segments 2 and up "Base.QZS", "Base2.QZS", ... (unit 128), in the
// host's byte order or the other one.
void LayOutTestDataFile(DataFileTest& test, int16_t segments, int32_t unit, bool native);

// Writes what the cache flush would: changed record address pages and page
// lists, the index address pages, page lists and descriptors, dirty bitmap
// pages, the bitmap directories, the segment table and the table directory.
void WriteChangedAddressTables();

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/forms/model/FormDrawing.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"

#include <deque>
#include <functional>

// The engine's resource file opened as the program opens it (host order,
// the layout descriptions, the international tables), for tests that run
// the engine's own dialogs; closed again at the end.
class EngineDialogResources {
public:
    EngineDialogResources() {
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        if (file < 1) return;
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        ownDescriptions_ = !gUtil.byteSwap && LoadByteSwapDescriptions("") == noErr;
        LoadInternationalTables();
    }
    ~EngineDialogResources() {
        // The dialogs drew through the engine's kept offscreen world.
        ResetOffscreenDrawing();
        if (file > 0) TbxCloseResFile(file);
        if (ownDescriptions_) DisposeByteSwapDescriptions();
    }
    EngineDialogResources(const EngineDialogResources&) = delete;
    EngineDialogResources& operator=(const EngineDialogResources&) = delete;
    int16_t file = -1;

private:
    bool ownDescriptions_ = false;
};

// Answers each engine dialog with the next scripted object, after letting a
// hook change its variables as a user would; keeps the dialogs it was shown.
class ScriptedResponder final : public win32::DialogResponder {
public:
    ScriptedResponder() { win32::SetDialogResponder(this); }
    ~ScriptedResponder() override { win32::SetDialogResponder(nullptr); }
    std::deque<std::string> answers;
    std::function<void(win32::EngineDialog*)> edit;
    std::vector<win32::EngineDialog> shown;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        if (edit) edit(dialog);
        shown.push_back(*dialog);
        if (answers.empty()) return std::string();
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Each file dialog takes the next answer: kAcceptProposed accepts the
    // name the dialog proposes, another name is typed and accepted, an empty
    // one (or none left) cancels. The names the dialogs proposed are kept.
    static constexpr const char* kAcceptProposed = "*";
    std::deque<std::string> files;
    std::vector<std::string> proposed;
    void RunFileDialog(win32::FileDialogSession* session) override {
        proposed.push_back(session->GetFileName());
        if (files.empty()) return;
        std::string answer = files.front();
        files.pop_front();
        if (answer.empty()) return;
        if (answer != kAcceptProposed) session->TypeFileName(answer);
        session->PressControl(1);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

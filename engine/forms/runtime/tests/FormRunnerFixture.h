// The runner tests' fixture: the form runtime's small database whose table
// "People" has two stored forms in a resource file of the engine resource
// manager ("Input", 'FOQZ' 10: a field and a box reaching 300 x 200;
// "Output", 'FOQZ' 11: one field), a window current as the process's form
// window, and a loop hook through which a test plays the user.
#pragma once

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/services/Alerts.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/model/tests/FormStreams.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Names the n-th entry of a table's form list and its stored form.
inline void SetFormListEntry(Handle list, int16_t n, const std::string& name, int16_t id) {
    uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + (n - 1) * kFormListEntrySize;
    entry[kFormListNameOffset] = uint8_t(name.size());
    std::memcpy(entry + kFormListNameOffset + 1, name.data(), name.size());
    std::memcpy(entry + kFormListIdOffset, &id, 2);
}
// A form list of "Input" and "Output", the default input and output forms.
inline Handle NewInputOutputFormList(int16_t inputId, int16_t outputId) {
    Handle list = TbxNewHandleClear(kFormListHeaderSize + 2 * kFormListEntrySize);
    const int16_t header[3] = {2, 1, 2};
    std::memcpy(TbxDeref(list), header, 6);
    SetFormListEntry(list, 1, "Input", inputId);
    SetFormListEntry(list, 2, "Output", outputId);
    return list;
}
// The input form (the first field over a box reaching 300 x 200) and the
// output form (the first field).
inline std::vector<uint8_t> InputFormBytes() {
    return FormStream::Form(1).Field(1, 0, 0, "").NoAttributes().End().Shape(2, 10, 20, 200, 300).End().bytes;
}
inline std::vector<uint8_t> OutputFormBytes() {
    return FormStream::Form(1).Field(1, 0, 0, "").NoAttributes().End().bytes;
}

// The window the runner tests' forms run in: 400 x 300 at (10, 45).
inline WindowPtr NewRunnerWindow() {
    Rect bounds{45, 10, 345, 410};
    return TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4Main"), true, 0, InFrontOfAll(), false,
                        0);
}

class FormRunnerTest : public FormRuntimeTest {
public:
    static constexpr int16_t kInputId = 10, kOutputId = 11;
    void SetUp() override {
        FormRuntimeTest::SetUp();
        gFormRunner = FormRunnerState{};
        InitResourceManager();
        path = std::filesystem::temp_directory_path() / ("qz_runner_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        LayOutTestDefinition(GetTableDefinition(1));
        list = NewInputOutputFormList(kInputId, kOutputId);
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
        StoreForm(kInputId, InputFormBytes());
        StoreForm(kOutputId, OutputFormBytes());
        window = NewRunnerWindow();
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        LastAlertMessage()[0] = 0;
        LastError = 0;
    }
    void TearDown() override {
        // The error dialog takes a new memory reserve once it has shown.
        if (gErrors.MemoryReserve) TbxDisposeHandle(gErrors.MemoryReserve);
        gErrors.MemoryReserve = 0;
        gFormRunner = FormRunnerState{};
        gFormRuntime.stepObserver = nullptr;
        ProcessRecord* p = CurrentProcessRecord();
        if (p && p->windowLevelCount > 0) CloseProcessWindowsToLevel(0);
        TbxSetPort(nullptr);
        TbxDisposeWindow(window);
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
        TbxDisposeHandle(list);
        ResetResourceManager();
        std::filesystem::remove(path);
        FormRuntimeTest::TearDown();
    }
    void Entry(int16_t n, const std::string& name, int16_t id) { SetFormListEntry(list, n, name, id); }
    void SetFormGroup(int16_t n, int16_t group) {
        std::memcpy(TbxDeref(list) + kFormListHeaderSize + (n - 1) * kFormListEntrySize + kFormListGroupOffset,
                    &group, 2);
    }
    void StoreForm(int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode("FOQZ"), id);
        UpdateResourceFile(file);
    }
    static std::string Alert() {
        return std::string(reinterpret_cast<char*>(LastAlertMessage() + 1), LastAlertMessage()[0]);
    }
    static std::string ListText(int16_t list, int16_t item) {
        uint8_t text[256] = {};
        GetIndexedString(text, list, item);
        return std::string(reinterpret_cast<char*>(text + 1), text[0]);
    }
    // The steps of the life cycle the form went through, in order.
    static std::vector<std::string>& Steps() {
        static std::vector<std::string> steps;
        return steps;
    }
    static void Watch() {
        Steps().clear();
        gFormRuntime.stepObserver = [](const char* step, const FormState*) {
            std::string s(step);
            if (s == "LoadFormForEvent" || s == "ShowFormRecord" || s == "LeaveFormRecord" ||
                s == "RefreshAreasBeforeClose" || s == "CloseFormForEvent")
                Steps().push_back(s);
        };
    }
    // The hook the loops call at every pass: the test's user.
    static std::function<void(FormState*)>& User() {
        static std::function<void(FormState*)> user;
        return user;
    }
    static void Play(std::function<void(FormState*)> user) {
        User() = std::move(user);
        gFormRunner.loopHook = [](FormState* form) { User()(form); };
    }
    // Ends the form with the closing action (1 cancel).
    static void End(FormState* form, uint8_t action) {
        form->endOfEntry = 1;
        form->closingAction = action;
        form->cancelled = action == 1 || action == 7;
    }

    std::filesystem::path path;
    int16_t file = 0;
    Handle list = 0;
    WindowPtr window = nullptr;
};

// The compiled-code manager's tests: a structure's compiled resources made
// by the builder and installed in an engine resource file, a test process,
// and the engine's resource file for the compiled-code message dialog,
// whose showings a responder keeps.
#pragma once

#include "engine/lang/CompiledCode.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/lang/tests/CompiledResourceBuilder.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Keeps each engine dialog shown, answering none.
class ShownDialogs final : public win32::DialogResponder {
public:
    std::vector<win32::EngineDialog> shown;
    std::function<void(win32::EngineDialog*)> onShow;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(*dialog);
        if (onShow) onShow(dialog);
        return std::string();
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// Interprocess variables around the header copy at 512, process variables
// around the process block at 64 of a 256-byte area, and three segments:
// 1 relocatable with a descriptor, 2 stored already relocated, 3 without a
// trailer.
TestCompiledImage StandardCompiledImage();

class CompiledFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the image's resources and loads them (selector 1): the code.
    int16_t Load(const TestCompiledImage& image, int32_t argument = 0);
    // Runs one selector with the name (when given) in the call words.
    CompiledCallWords& Call(int16_t selector, const char* name = nullptr);
    // The storage of a variable by name (4 or 13), null when none.
    uint8_t* Variable(const char* name, bool interprocess);
    // The compiled-code messages shown since the last call, by code.
    std::vector<int> Messages();

    CompiledResourceFile resources;
    ShownDialogs dialogs;
    int16_t engineFile = -1;
    bool ownDescriptions = false;
    uint8_t nameBuffer[256] = {};
    size_t messagesSeen = 0;
};

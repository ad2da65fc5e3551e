// Web tests: the engine's resource file open (for its 'ISO ' tables and
// pages), the text layer's state fresh, and optionally one language process
// current whose web settings a test changes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/Processes.h"
#include "platform/toolbox/MacTypes.h"

class WebTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes a process current and answers its web fields.
    WebRequestState& UseProcess();

private:
    int16_t resourceFile_ = 0;
    bool process_ = false;
};

// A handle's bytes as a string, and a string's bytes as a new handle.
std::string HandleText(Handle h);
Handle TextHandle(const std::string& text);
std::string PText(const uint8_t* p);

// A command harness with a structure in a temporary folder (the default
// folder of the document commands) and another temporary folder as the
// current directory, with what the tests of the document, channel,
// transfer and sound commands check about both.
#pragma once

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Arrays.h"
#include "engine/commands/tests/CommandHarness.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/tests/TempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testvalues {
// A number result: a long, or a real (as functions answer).
inline int32_t LongOf(const TypedValue& v) {
    if (v.type == 1) {
        double d = 0;
        std::memcpy(&d, reinterpret_cast<const uint8_t*>(&v) + 2, 8);
        return int32_t(d);
    }
    if (v.type == 6) return reinterpret_cast<const uint8_t*>(&v)[2];
    int32_t x = 0;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&v) + 2, 4);
    return x;
}
inline double RealOf(const TypedValue& v) {
    double x = 0;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&v) + 2, 8);
    return x;
}
} // namespace testvalues

class DocumentCommandFixture : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        char cwd[4096];
        saved_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (chdir(current_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
        ResetFolders();
        ASSERT_EQ(TbxPathToFSSpec((structure_ / "base.QZB").c_str(), &location_), fnfErr);
        savedLocation_ = StructureFileLocation;
        StructureFileLocation = &location_;
    }
    void TearDown() override {
        // The extension table the tests fill is the shell's global.
        DisposeExtensionTable();
        StructureFileLocation = savedLocation_;
        if (chdir(saved_.c_str()) != 0) ADD_FAILURE() << "chdir back";
        CommandHarness::TearDown();
    }
    // Runs a command as a function, the last result released first.
    void RunFunction(int16_t command) {
        InProcess([&] { DisposeValue(&result); });
        result.type = kUndefinedValue;
        Run(int16_t(-command));
    }
    // Empties both folders (the structure folder keeps "sub").
    void ResetFolders() {
        for (const TempFolder* f : {&structure_, &current_}) {
            std::error_code ignored;
            for (auto& e : std::filesystem::directory_iterator(f->path(), ignored)) {
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
                std::filesystem::remove_all(e.path(), ignored);
            }
        }
        std::filesystem::create_directory(structure_ / "sub");
    }
    // Every entry under a folder, folders ending with "/", sorted.
    static std::vector<std::string> Tree(const std::string& root) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (auto& e : std::filesystem::recursive_directory_iterator(root, ignored)) {
            std::string name = e.path().string().substr(root.size() + 1);
            if (e.is_directory() && !e.is_symlink()) name += "/";
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    // The elements 1..n of a text array variable.
    std::vector<std::string> TextArray(const std::string& name) {
        std::vector<std::string> out;
        TypedValue v = Variable(name);
        InProcess([&] {
            for (int32_t i = 1; i <= ArraySize(&v); ++i) {
                uint8_t text[256];
                GetTextElementAsPString(&v, i, text, 255);
                out.emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
            }
        });
        return out;
    }

    TempFolder structure_;
    TempFolder current_;

private:
    std::string saved_;
    FSSpec location_{};
    FSSpec* savedLocation_ = nullptr;
};

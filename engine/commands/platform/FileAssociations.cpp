/*
 * Turns string list 181 into registry entries under HKEY_CLASSES_ROOT. RegisterFileAssociations
 * walks the list in groups of four items, read through Item and written through SetDefault. The
 * first empty extension ends the walk, so the list carries no count and a gap would cut off the
 * groups after it.
 */
#include "engine/commands/platform/FileAssociations.h"

#include "engine/util/platform/DocumentHelpers.h"
#include "engine/util/UtilState.h"
#include "platform/win32/Files.h"
#include "platform/win32/Registry.h"

#include <cstring>
#include <string>

namespace {

constexpr int16_t kAssociationList = 181;

void SetDefault(const std::string& key, const std::string& value) {
    win32::RegSetValueA(win32::HKEY_CLASSES_ROOT, key.c_str(), win32::REG_SZ, value.c_str(),
                        win32::DWORD(value.size()));
}

std::string Item(int16_t index) {
    char text[256];
    GetIndexedStringAsWindowsText(text, kAssociationList, index);
    return text;
}

} // namespace

void RegisterFileAssociations() {
    if (gUtil.DoubleByteMode) return;
    char program[256];
    if (win32::GetModuleFileNameA(nullptr, program, sizeof program) == 0) program[0] = 0;
    // Every start sets the same keys: one write of the registry for all.
    win32::RegistryBatch batch;
    for (int16_t group = 0;; ++group) {
        // Items count from 1: group 0 takes items 1 to 4, group 2 takes 9 to 12.
        std::string extension = Item(int16_t(4 * group + 1));
        if (extension.empty()) return;
        std::string type = Item(int16_t(4 * group + 2));
        std::string description = Item(int16_t(4 * group + 3));
        std::string icon = Item(int16_t(4 * group + 4));
        SetDefault(extension, type);
        if (extension == ".QZB" || extension == ".QZC") {
            // Both the program and the document are quoted: a path holding
            // blanks must not start another program.
            SetDefault(type + "\\shell\\open\\command", "\"" + std::string(program) + "\" \"%1\"");
            // The shell passes the opened path by DDE to the application named in the next key,
            // putting it in place of %1.
            SetDefault(type + "\\shell\\open\\ddeexec", "[open(%1)]");
            SetDefault(type + "\\shell\\open\\ddeexec\\application", "QZ");
        }
        SetDefault(type, description);
        // The suffix is appended as it stands, so the list item must bring its own separator.
        SetDefault(type + "\\DefaultIcon", std::string(program) + icon);
    }
}

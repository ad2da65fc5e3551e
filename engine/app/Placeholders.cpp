#include "engine/app/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/app/EngineResources.h"
#include "engine/app/Placeholders.h"
#include "engine/app/ConsoleResponder.h"
#include "engine/app/EngineMenus.h"

#include "engine/db/Cache.h"
#include "engine/db/WriteBack.h"

#include "engine/lang/Placeholders.h"
#include "engine/db/Cache.h"
#include "engine/lang/Errors.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/dialogs/Placeholders.h"
#include "engine/lang/Processes.h"
#include "engine/db/Placeholders.h"
#include "engine/lang/Placeholders.h"
#include "engine/lang/NamedFlags.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/commands/Placeholders.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/util/text/TextHelpers.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <vector>

#include <climits>
#include <new>
#include <unistd.h>


// --- State a language process carries ---


// Placeholder until the user's settings are kept: code shows styled.
uint8_t PlainCodeDisplay = 0;

// Placeholder until the shell names the notification owner: any process.
int16_t NotificationOwnerProcess = 0;
// --- Document dialogs and the file-extension table ---

namespace {
Handle gExtensionTable = 0;

ExtensionEntry* ExtensionEntries(int32_t* count) {
    Handle table = GetExtensionTable();
    *count = table ? TbxGetHandleSize(table) / int32_t(sizeof(ExtensionEntry)) : 0;
    return table ? reinterpret_cast<ExtensionEntry*>(TbxDeref(table)) : nullptr;
}

// The extension of a type: the table's, else its first three characters.
void ExtensionOfType(uint32_t type, char* extension) {
    int32_t count;
    ExtensionEntry* entries = ExtensionEntries(&count);
    for (int32_t i = 0; i < count && entries[i].type; ++i)
        if (entries[i].type == type) {
            std::memcpy(extension, entries[i].extension, 3);
            return;
        }
    for (int i = 0; i < 3; ++i) extension[i] = char(std::toupper(int(uint8_t(type >> (24 - 8 * i)))));
}

// The file of a name in the structure's folder.
OSErr LocationInStructureFolder(const uint8_t* name, FSSpec* location) {
    std::string path(reinterpret_cast<const char*>(name + 1), name[0]);
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos && StructureFileLocation) {
        std::string structure = TbxFSpPath(StructureFileLocation);
        size_t slash = structure.rfind('/');
        if (slash != std::string::npos) path = structure.substr(0, slash + 1) + path;
    }
    return TbxPathToFSSpec(path.c_str(), location);
}

void AppendExtension(uint8_t* name, uint32_t type) {
    char extension[3];
    ExtensionOfType(type, extension);
    if (name[0] > 251) name[0] = 251;
    name[++name[0]] = '.';
    std::memcpy(name + name[0] + 1, extension, 3);
    name[0] = uint8_t(name[0] + 3);
}

bool HasExtension(const uint8_t* name) {
    for (int i = name[0]; i >= 1; --i) {
        if (name[i] == '.') return true;
        if (name[i] == '\\' || name[i] == '/') return false;
    }
    return false;
}

// The framework's dialog (a save dialog starting at the suggested file when
// one is given); the chosen file's path into the name.
bool RunFrameworkFileDialog(bool save, uint32_t type, const uint8_t* prompt, uint8_t* name,
                            const char* suggestedPath = nullptr) {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return false;
    FileDialog dialog;
    char extension[4] = {};
    ExtensionOfType(type, extension);
    dialog.AddFilter(new FileTypeFilter(extension, type, 0));
    if (prompt && prompt[0]) {
        MacHandleString title;
        SetStringFromMacChars(&title, prompt + 1, prompt[0]);
        dialog.SetTitle(&title);
    }
    std::unique_ptr<DiskFile> suggested;
    if (save && suggestedPath) suggested = std::make_unique<DiskFile>(suggestedPath, type, 0);
    DiskFile* file = save ? environment->RunSaveFileDialog(&dialog, suggested.get()) : environment->RunOpenFileDialog(&dialog);
    if (!file) return false;
    std::string path = file->AnsiName();
    delete file;
    name[0] = uint8_t(std::min<size_t>(path.size(), 254));
    std::memcpy(name + 1, path.data(), name[0]);
    return true;
}
} // namespace

void DisposeExtensionTable() {
    if (gExtensionTable && TbxIsValidHandle(gExtensionTable)) TbxDisposeHandle(gExtensionTable);
    gExtensionTable = 0;
}

// Placeholder until the shell builds the table from 'ExtW': empty, tests add entries.
Handle GetExtensionTable() {
    if (!gExtensionTable || !TbxIsValidHandle(gExtensionTable)) {
        gExtensionTable = TbxNewHandleClear(int32_t(sizeof(ExtensionEntry)));
        if (gExtensionTable) std::memcpy(TbxDeref(gExtensionTable) + 4, "???", 4);
    }
    return gExtensionTable;
}

// Placeholder until the shell builds the table: the entry goes before the end marker.
void AddExtensionForFileType(uint32_t type, const char* extension, const char* description) {
    int32_t count;
    ExtensionEntry* entries = ExtensionEntries(&count);
    if (!entries) return;
    for (int32_t i = 0; i + 1 < count; ++i)
        if (entries[i].type == type) return;
    TbxSetHandleSize(gExtensionTable, (count + 1) * int32_t(sizeof(ExtensionEntry)));
    if (TbxMemError() != noErr) return;
    entries = reinterpret_cast<ExtensionEntry*>(TbxDeref(gExtensionTable));
    entries[count] = entries[count - 1];
    ExtensionEntry& e = entries[count - 1];
    std::memset(&e, 0, sizeof e);
    e.type = type;
    std::memcpy(e.extension, extension, std::min<size_t>(std::strlen(extension), 3));
    std::strncpy(e.description, description, sizeof e.description - 1);
}

// Placeholder until the shell's document dialogs exist: a named file needs
// no dialog; otherwise the framework's open dialog (never its New button).
int16_t OpenDocumentDialog(uint8_t* name, uint32_t typeCode, uint8_t, DocumentReply* reply, const uint8_t* prompt) {
    DocumentReply answer{};
    // The data file's dialog (any file): headless, "--create-data" presses New.
    if (!name[0] && typeCode == 0 && ConsoleAnswersNewDataFile()) {
        if (reply) *reply = answer;
        return 1;
    }
    if (name[0]) {
        uint32_t type = typeCode == 0x40404040 ? MakeFourCharCode("TEXT")
                        : typeCode == MakeFourCharCode("----") ? MakeFourCharCode("QZSE")
                                                               : typeCode;
        if (LocationInStructureFolder(name, &answer.location) == fnfErr) {
            AppendExtension(name, type);
            LocationInStructureFolder(name, &answer.location);
        }
        answer.good = 1;
    } else if (NoteConsoleFileDialog(), RunFrameworkFileDialog(false, typeCode, prompt, name)) {
        answer.good = TbxPathToFSSpec(std::string(reinterpret_cast<char*>(name + 1), name[0]).c_str(),
                                      &answer.location) == noErr;
    } else {
        name[0] = 0;
    }
    if (reply) *reply = answer;
    return 0;
}

// Placeholder until the shell's document dialogs exist: a named file needs
// no dialog unless asking is forced; otherwise the framework's save dialog,
// starting at the proposed name. With no one to ask (no responder, or the
// console's), a data file takes the proposed name.
int16_t SaveDocumentDialog(uint8_t* name, const uint8_t* prompt, uint8_t askAlways, uint32_t type, uint8_t,
                           DocumentReply* reply, uint8_t dataFileVariant) {
    if (type == 0) type = MakeFourCharCode("TEXT");
    DocumentReply answer{};
    bool headless = !win32::GetDialogResponder() || ConsoleAnswersNewDataFile();
    std::string proposed;
    if (name[0] && askAlways && !(dataFileVariant && headless)) {
        uint8_t named[256];
        std::memcpy(named, name, size_t(name[0]) + 1);
        if (!HasExtension(named)) AppendExtension(named, type);
        FSSpec location;
        OSErr err = LocationInStructureFolder(named, &location);
        if (err == noErr || err == fnfErr) proposed = TbxFSpPath(&location);
    }
    if (name[0] && (!askAlways || (dataFileVariant && headless))) {
        if (!HasExtension(name)) AppendExtension(name, type);
        OSErr err = LocationInStructureFolder(name, &answer.location);
        answer.good = err == noErr || err == fnfErr;
    } else if (RunFrameworkFileDialog(true, type, prompt, name, proposed.empty() ? nullptr : proposed.c_str())) {
        // A data file is found again by its extension (its segments and
        // resource file by theirs): a name chosen without one gets its type's.
        if (dataFileVariant && !HasExtension(name)) AppendExtension(name, type);
        OSErr err = TbxPathToFSSpec(std::string(reinterpret_cast<char*>(name + 1), name[0]).c_str(),
                                    &answer.location);
        answer.good = err == noErr || err == fnfErr;
    } else {
        name[0] = 0;
    }
    if (reply) *reply = answer;
    return 0;
}


// Placeholder until help tips exist: there are none to build.
void StructureHelpTips() {}
// Placeholder until the Help menu exists: there is none to build.
void BuildHelpMenu() {}
// Placeholders until help tips exist: no object to make or delete.
bool CreateHelpTips(int16_t) { return false; }
void DeleteHelpTips() {}

// Placeholder until the menu bars build the plug-ins menu: there is none to remove.
void RemovePluginsMenu() {}

// Placeholder until help tips exist: no tip has a text.
void LookUpHelpTipEntry(int16_t, int16_t* list, int16_t* index) {
    *list = 0;
    *index = 0;
}
// Placeholder until the user event loop keeps it (declared with the record
// lists, its readers): clear; tests set it.
int16_t UserEnvironmentFlag = 0;
// Placeholder until the request dialog has its form: nothing is entered and
// the request counts as cancelled.
bool RunRequestDialog(const uint8_t*, const uint8_t*, uint8_t* entry, const uint8_t*) {
    if (entry) entry[0] = 0;
    return false;
}

// The file-extension table and the document dialogs.
#include "engine/services/DocumentDialogs.h"

#include "engine/services/Alerts.h"
#include "engine/services/ConsoleResponder.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/lang/Commands.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/Collation.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStrings.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/DialogResponder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr FourCharCode kExtensionType = MakeFourCharCode("ExtW");
constexpr FourCharCode kDocumentTypesType = MakeFourCharCode("QZTY");
constexpr uint8_t kEndMarker[kExtensionTableEndSize] = {0, 0, 0, 0, '?', '?', '?', 0};
// The application's string list of the dialogs: 2 the title of the data and
// log file dialogs, 5 the title of saving a data file, 7 the description of
// a type the table does not know.
constexpr int16_t kDialogStrings = 128;
constexpr int16_t kDataDialogTitle = 2;
constexpr int16_t kSaveDataTitle = 5;
constexpr int16_t kUnknownTypeDescription = 7;
constexpr int16_t kNewButtonLabel = 8;
constexpr int16_t kUnreachableFile = 19;

Handle gExtensionTable = 0;

constexpr uint32_t T(const char (&code)[5]) { return MakeFourCharCode(code); }

// The entries before the end marker.
int32_t EntryCount(Handle table) {
    int32_t size = TbxGetHandleSize(table) - kExtensionTableEndSize;
    return size > 0 ? size / int32_t(sizeof(ExtensionEntry)) : 0;
}

ExtensionEntry* Entries(Handle table) { return reinterpret_cast<ExtensionEntry*>(TbxDeref(table)); }

const ExtensionEntry* FindEntry(uint32_t type) {
    Handle table = GetExtensionTable();
    if (!table || type == 0) return nullptr;
    const ExtensionEntry* entries = Entries(table);
    for (int32_t i = 0, n = EntryCount(table); i < n && entries[i].type; ++i)
        if (entries[i].type == type) return &entries[i];
    return nullptr;
}

void AppendBytes(Handle table, const void* bytes, int32_t size) {
    int32_t at = TbxGetHandleSize(table);
    TbxSetHandleSize(table, at + size);
    if (TbxMemError() == noErr) std::memcpy(TbxDeref(table) + at, bytes, size_t(size));
}

// The extension of a type: the table's, else its first three characters
// upper-cased.
void ExtensionOfType(uint32_t type, char* extension) {
    if (const ExtensionEntry* e = FindEntry(type)) {
        std::memcpy(extension, e->extension, 3);
        return;
    }
    for (int i = 0; i < 3; ++i) extension[i] = char(std::toupper(int(uint8_t(type >> (24 - 8 * i)))));
}

// The file of a name in the structure's folder (a name holding a path
// stays as it is).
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

// Whether the name has an extension after its last separator.
bool HasExtension(const uint8_t* name) {
    for (int i = name[0]; i >= 1; --i) {
        if (name[i] == '.') return true;
        if (name[i] == '\\' || name[i] == '/') return false;
    }
    return false;
}

std::string PathOf(const uint8_t* name) { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }

// The four types of 'QZTY' 0 (its zero entries left out); false when the
// resource is missing or shorter than four types.
bool DocumentTypesResource(std::vector<uint32_t>* types) {
    Handle list = TbxGetResource(kDocumentTypesType, 0);
    if (!list || TbxGetHandleSize(list) < 16) return false;
    for (int i = 0; i < 4; ++i) {
        uint32_t type;
        std::memcpy(&type, TbxDeref(list) + 4 * i, 4);
        if (type) types->push_back(type);
    }
    return true;
}

// The type a code stands for when a name is given (0: any file, no
// extension is added).
uint32_t NamedFileType(uint32_t code) {
    std::vector<uint32_t> types = DocumentTypesOfCode(code);
    if (code == 0x40404040) return T("TEXT");
    return types.empty() || types.front() == kAnyFileType ? 0 : types.front();
}

// The environment's extension for a type, as the reply carries it.
uint32_t EnvironmentExtension(uint32_t type) {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment && type ? environment->GetExtensionForType(type) : 0;
}

// Types the dialog registers with the environment for the time it runs, so
// its filters show the table's extensions; removed again afterwards.
class TemporaryFileTypes {
public:
    void Add(uint32_t type, const char* extension) {
        SystemEnvironment* environment = GetSystemEnvironment();
        if (!environment || type == kAnyFileType || environment->GetExtensionForType(type)) return;
        uint32_t code = uint32_t(uint8_t(extension[0])) | uint32_t(uint8_t(extension[1])) << 8 |
                        uint32_t(uint8_t(extension[2])) << 16;
        environment->AddFileType(type, 0, code, false);
        added_.push_back(type);
    }
    ~TemporaryFileTypes() {
        if (SystemEnvironment* environment = GetSystemEnvironment())
            for (uint32_t type : added_) environment->RemoveFileType(type);
    }

private:
    std::vector<uint32_t> added_;
};

// One filter for a type: the table's description (else the application's
// default description) under the table's extension.
void AddTypeFilter(FileDialog* dialog, TemporaryFileTypes* registered, uint32_t type) {
    char extension[4] = {};
    char description[34] = {};
    if (!FindExtensionOfFileType(type, extension, description)) {
        uint8_t text[256];
        GetIndexedString(text, kDialogStrings, kUnknownTypeDescription);
        std::memcpy(description, text + 1, std::min<size_t>(text[0], 33));
        ExtensionOfType(type, extension);
    }
    for (int i = 0; i < 3; ++i) extension[i] = char(std::toupper(uint8_t(extension[i])));
    registered->Add(type, extension);
    dialog->AddFilter(new FileTypeFilter(description, type, 0));
}

void SetDialogTitle(FileDialog* dialog, int16_t item) {
    uint8_t text[256];
    GetIndexedString(text, kDialogStrings, item);
    MacHandleString title;
    SetStringFromMacChars(&title, text + 1, text[0]);
    dialog->SetTitle(&title);
}

// The framework's dialogs have no default name for an open dialog: the
// caller's prompt, when given, is shown as the title instead.
void SetPromptTitle(FileDialog* dialog, const uint8_t* prompt) {
    if (!prompt || !prompt[0]) return;
    MacHandleString title;
    SetStringFromMacChars(&title, prompt + 1, prompt[0]);
    dialog->SetTitle(&title);
}

// Runs the framework's dialog; a chosen file's path goes into the name (at
// most 254 characters; *cut tells that it was longer), its type into
// *chosenType.
bool RunDialog(FileDialog* dialog, bool save, const char* suggestedPath, uint8_t* name, uint32_t* chosenType,
               bool* cut = nullptr) {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (!environment) return false;
    std::unique_ptr<DiskFile> suggested;
    if (save && suggestedPath) {
        uint32_t type = dialog->CountFilters() ? dialog->GetSelectedFirstType() : 0;
        suggested = std::make_unique<DiskFile>(suggestedPath, type, 0);
    }
    DiskFile* file = save ? environment->RunSaveFileDialog(dialog, suggested.get()) : environment->RunOpenFileDialog(dialog);
    if (!file) return false;
    std::string path = file->AnsiName();
    *chosenType = file->GetFileType();
    delete file;
    if (cut) *cut = path.size() > 254;
    name[0] = uint8_t(std::min<size_t>(path.size(), 254));
    std::memcpy(name + 1, path.data(), name[0]);
    return true;
}

void Finish(const uint8_t* name, uint8_t setDocument, const DocumentReply& answer, DocumentReply* reply) {
    if (setDocument) SetDocumentVariable(name);
    if (reply) *reply = answer;
}

} // namespace

std::vector<uint32_t> DocumentTypesOfCode(uint32_t code) {
    switch (code) {
    case T("!!!!"): return {T("BAS5"), T("BASY")};
    case T("$$$$"): return {T("dat5"), T("dax5")};
    case T("----"): return {T("QZSE")};
    case T("////"): return {T("dat5"), T("data")};
    case T("daxx"): return {T("dax5")};
    case 0:
    case 0x40404040: return {kAnyFileType};
    case T("****"): {
        std::vector<uint32_t> types;
        if (!DocumentTypesResource(&types) || types.empty()) return {kAnyFileType};
        return types;
    }
    default: return {code};
    }
}

namespace {

// Empties (or makes) the table and fills it from the 'ExtW' resources.
void BuildExtensionTable() {
    if (gExtensionTable && TbxIsValidHandle(gExtensionTable)) TbxSetHandleSize(gExtensionTable, 0);
    else gExtensionTable = TbxNewHandle(0);
    if (!gExtensionTable) return;
    for (int16_t n = TbxCountResources(kExtensionType); n >= 1; --n) {
        Handle resource = TbxGetIndResource(kExtensionType, n);
        if (!resource) continue;
        int32_t whole = TbxGetHandleSize(resource) / int32_t(sizeof(ExtensionEntry));
        for (int32_t i = 0; i < whole; ++i) {
            ExtensionEntry entry;
            std::memcpy(&entry, TbxDeref(resource) + i * int32_t(sizeof entry), sizeof entry);
            // A zero type would end the table early; an unterminated
            // description would run into the next entry.
            if (entry.type == 0) continue;
            entry.description[sizeof entry.description - 1] = 0;
            AppendBytes(gExtensionTable, &entry, sizeof entry);
        }
    }
    AppendBytes(gExtensionTable, kEndMarker, kExtensionTableEndSize);
    if (!gUtil.DoubleByteMode) {
        const uint8_t* toAnsi = GetMacToAnsiTable();
        ExtensionEntry* entries = Entries(gExtensionTable);
        for (int32_t i = 0, n = EntryCount(gExtensionTable); i < n; ++i)
            for (char& c : entries[i].description) {
                if (c == 0) break;
                c = char(toAnsi[uint8_t(c)]);
            }
    }
}

} // namespace

void LoadExtensionTable() {
    BuildExtensionTable();
    if (gExtensionTable) TbxSetFileTypeMap(gExtensionTable);
}

void RefreshExtensionTable() {
    if (gExtensionTable && TbxIsValidHandle(gExtensionTable)) LoadExtensionTable();
}

Handle GetExtensionTable() {
    if (!gExtensionTable || !TbxIsValidHandle(gExtensionTable)) {
        gExtensionTable = 0;
        BuildExtensionTable();
    }
    return gExtensionTable;
}

void DisposeExtensionTable() {
    if (gExtensionTable && TbxIsValidHandle(gExtensionTable)) TbxDisposeHandle(gExtensionTable);
    gExtensionTable = 0;
}

bool FindExtensionOfFileType(uint32_t type, char* extension, char* description) {
    const ExtensionEntry* e = FindEntry(type);
    if (!e) return false;
    if (extension) {
        std::memcpy(extension, e->extension, 3);
        extension[3] = 0;
    }
    if (description) std::memcpy(description, e->description, sizeof e->description);
    return true;
}

void AddExtensionForFileType(uint32_t type, const char* extension, const char* description) {
    Handle table = GetExtensionTable();
    if (!table || type == 0 || FindEntry(type)) return;
    const int32_t count = EntryCount(table);
    const int32_t entrySize = int32_t(sizeof(ExtensionEntry));
    TbxSetHandleSize(table, TbxGetHandleSize(table) + entrySize);
    if (TbxMemError() != noErr) return;
    ExtensionEntry& e = Entries(table)[count];
    std::memset(&e, 0, sizeof e);
    e.type = type;
    std::memcpy(e.extension, extension, std::min<size_t>(std::strlen(extension), 3));
    std::strncpy(e.description, description, sizeof e.description - 1);
    std::memcpy(TbxDeref(table) + (count + 1) * entrySize, kEndMarker, kExtensionTableEndSize);
    TbxSetFileTypeMap(table);
}

int16_t OpenDocumentDialog(uint8_t* name, uint32_t typeCode, uint8_t setDocument, DocumentReply* reply,
                           const uint8_t* prompt) {
    DocumentReply answer{};
    // The data file's dialog (any file): headless, "--create-data" answers New.
    if (!name[0] && typeCode == 0 && ConsoleAnswersNewDataFile()) {
        if (reply) *reply = answer;
        return 1;
    }
    if (name[0]) {
        uint32_t type = NamedFileType(typeCode);
        if (LocationInStructureFolder(name, &answer.location) == fnfErr && type) {
            AppendExtension(name, type);
            LocationInStructureFolder(name, &answer.location);
        }
        answer.good = 1;
        answer.extension = EnvironmentExtension(type);
        Finish(name, setDocument, answer, reply);
        return 0;
    }
    ShowPendingDebugWindow(nullptr);
    NoteConsoleFileDialog();
    FileDialog dialog;
    TemporaryFileTypes registered;
    std::vector<uint32_t> types = DocumentTypesOfCode(typeCode);
    if (types.size() == 1 && types.front() == kAnyFileType) dialog.AddFilter(new FileTypeFilter("Custom", kAnyFileType, 0));
    else
        for (uint32_t type : types) AddTypeFilter(&dialog, &registered, type);
    if (typeCode == T("////") || typeCode == T("QLOG")) SetDialogTitle(&dialog, kDataDialogTitle);
    SetPromptTitle(&dialog, prompt);
    // The data file's and the log file's dialogs offer a new file: their
    // New button ends the dialog with no file chosen and the answer 1.
    const bool offersNew = typeCode == 0 || typeCode == T("QLOG");
    if (offersNew) {
        uint8_t label[256];
        GetIndexedString(label, kDialogStrings, kNewButtonLabel);
        MacHandleString text;
        SetStringFromMacChars(&text, label + 1, label[0]);
        dialog.SetTexts(&text, nullptr);
    }
    uint32_t chosenType = 0;
    int16_t index = 0;
    for (;;) {
        bool cut = false;
        if (!RunDialog(&dialog, false, nullptr, name, &chosenType, &cut)) {
            name[0] = 0;
            // New is the New button alone: the answer 1 without a file.
            if (offersNew && dialog.WasExtraButtonPressed()) index = 1;
            break;
        }
        if (!cut && TbxPathToFSSpec(PathOf(name).c_str(), &answer.location) == noErr) {
            answer.good = 1;
            answer.extension = EnvironmentExtension(chosenType);
            index = int16_t(std::max<int32_t>(dialog.GetSelectedIndex(), 1));
            break;
        }
        // A file the engine cannot name (a path too long, a character its
        // names cannot hold) is no answer: the user is told and asked again.
        answer.location = FSSpec{};
        name[0] = 0;
        uint8_t message[256];
        GetIndexedString(message, kDialogStrings, kUnreachableFile);
        ShowAlert(message);
    }
    Finish(name, setDocument, answer, reply);
    return index;
}

int16_t SaveDocumentDialog(uint8_t* name, const uint8_t* prompt, uint8_t askAlways, uint32_t type,
                           uint8_t setDocument, DocumentReply* reply, uint8_t dataFileVariant) {
    if (type == 0) type = T("TEXT");
    DocumentReply answer{};
    // The data file a method asked the restart to create: its place is
    // known, so the creation asks nothing (once).
    if (dataFileVariant && type == kDataFileType && gPendingDataFile.present && gPendingDataFile.create &&
        gPendingDataFile.location.name[0]) {
        answer.location = gPendingDataFile.location;
        answer.good = 1;
        answer.extension = EnvironmentExtension(type);
        std::memcpy(name, answer.location.name, size_t(answer.location.name[0]) + 1);
        gPendingDataFile.location.name[0] = 0;
        Finish(name, setDocument, answer, reply);
        return 0;
    }
    bool headless = !win32::GetDialogResponder() || ConsoleAnswersNewDataFile();
    int16_t index = 0;
    if (name[0] && (!askAlways || (dataFileVariant && headless))) {
        if (!HasExtension(name)) AppendExtension(name, type);
        OSErr err = LocationInStructureFolder(name, &answer.location);
        answer.good = err == noErr || err == fnfErr;
        answer.extension = EnvironmentExtension(type);
        Finish(name, setDocument, answer, reply);
        return 0;
    }
    std::string proposed;
    if (name[0]) {
        uint8_t named[256];
        std::memcpy(named, name, size_t(name[0]) + 1);
        if (!HasExtension(named)) AppendExtension(named, type);
        FSSpec location;
        OSErr err = LocationInStructureFolder(named, &location);
        if (err == noErr || err == fnfErr) proposed = TbxFSpPath(&location);
    }
    FileDialog dialog;
    TemporaryFileTypes registered;
    AddTypeFilter(&dialog, &registered, type);
    if (dataFileVariant && type == T("dat5")) SetDialogTitle(&dialog, kSaveDataTitle);
    SetPromptTitle(&dialog, prompt);
    uint32_t chosenType = 0;
    if (RunDialog(&dialog, true, proposed.empty() ? nullptr : proposed.c_str(), name, &chosenType)) {
        // A data file is found again by its extension (its segments and
        // resource file by theirs): a name chosen without one gets its type's.
        if (dataFileVariant && !HasExtension(name)) AppendExtension(name, type);
        OSErr err = TbxPathToFSSpec(PathOf(name).c_str(), &answer.location);
        answer.good = err == noErr || err == fnfErr;
        answer.extension = EnvironmentExtension(chosenType ? chosenType : type);
        index = int16_t(std::max<int32_t>(dialog.GetSelectedIndex(), 1));
    } else {
        name[0] = 0;
    }
    Finish(name, setDocument, answer, reply);
    return index;
}

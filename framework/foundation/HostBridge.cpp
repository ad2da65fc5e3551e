// The host bridge: its calling convention, its life and the application
// services (application information, resource files, paths, alerts, user,
// pictures, formulas).
#include "framework/foundation/HostBridge.h"

#include "framework/foundation/EngineResourceFile.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/dialogs/Dialogs.h"
#include "platform/toolbox/International.h"

#include <cstring>

// --- The convention ---

bool HostBridge::IsSentPositive(int16_t selector) {
    // Expects the absolute value, as Call passes it; a negative selector would fall through to the
    // default.
    switch (selector) {
    case kSelConvertRegion:
    case kSelGetEventCallbackData:
    case kSelConvertPicture:
    case kSelDisposeValue:
    case 500:
    case 501:
    case 502:
    case 503:
    case kSelMakeDropTarget:
    case kSelGetDropEntries:
        return true;
    default:
        return false;
    }
}

int16_t HostBridge::Call(int16_t selector, EngineCallbackBlock* block) {
    // Callers may pass either sign. After this step -500 and 500 are the same request and both go
    // out as 500, while a selector outside the positive list goes out negated.
    if (selector < 0) selector = int16_t(-selector);
    EngineCallbackEntry entry = GetFoundationGlobals().engineCallback;
    if (!entry) {
        // No engine behind the bridge: every request is one without a handler.
        block->result = -1;
        return block->result;
    }
    entry(IsSentPositive(selector) ? selector : int16_t(-selector), block);
    return block->result;
}

void HostBridge::RegisterResourceEntries(const EngineResourceEntries* entries) {
    // Only the pointer is kept, so the table must outlive its use by the served resource files.
    GetFoundationGlobals().resourceEntries = entries;
}

const EngineResourceEntries* HostBridge::GetResourceEntries() {
    return GetFoundationGlobals().resourceEntries;
}

// --- Life ---

HostBridge::HostBridge(EngineCallbackEntry callback) {
    // The callback has to be in the globals before RefreshApplicationInfo runs, because Call looks
    // it up there. The two name strings must exist by then too, since the refresh writes into
    // them.
    GetFoundationGlobals().engineCallback = callback;
    structureName_ = new UnicodeString255;
    dataName_ = new UnicodeString255;
    formDialogs_ = new PointerList;
    RefreshApplicationInfo();
}

HostBridge::~HostBridge() {
    delete formDialogs_;
    // Must come before appResourceFile_ is deleted: the names are released through that file.
    ReleaseLanguageNames();
    FoundationGlobals& globals = GetFoundationGlobals();
    // The published file is withdrawn only if it is still this bridge's own; one published by
    // somebody else stays.
    if (globals.appResourceFile == appResourceFile_) {
        globals.appResourceFile = nullptr;
        if (globals.systemEnvironment) globals.systemEnvironment->SetApplicationResourceFile(-1);
    }
    delete appResourceFile_;
    delete engineResourceFile_;
    delete servedResourceFile_;
    delete structureName_;
    delete dataName_;
}

HostBridge* GetHostBridge() {
    return GetFoundationGlobals().hostBridge;
}

HostBridge* InitHostBridge(EngineCallbackEntry callback) {
    // The old bridge goes first so that its language names are released through its own file. A
    // new bridge has no file yet when it starts and would merely clear the globals. GetHostBridge
    // answers null until the new constructor has finished.
    DisposeHostBridge();
    HostBridge* bridge = new HostBridge(callback);
    GetFoundationGlobals().hostBridge = bridge;
    return bridge;
}

void DisposeHostBridge() {
    FoundationGlobals& globals = GetFoundationGlobals();
    delete globals.hostBridge;
    globals.hostBridge = nullptr;
}

ToolboxResourceFile* GetAppResourceFile() {
    return GetFoundationGlobals().appResourceFile;
}

// --- Application information ---

void HostBridge::RefreshApplicationInfo() {
    // Besides reading the flags and names, a refresh replaces the application file, the served
    // file and the form dialog list. Pointers obtained earlier from their getters are dead
    // afterwards, and the new list starts out empty.
    EngineCallbackBlock block = NewRequestBlock();
    bool done = Call(kSelApplicationInfo, &block) == 0;
    // A failed request may have left part of an answer in the block. Starting again from a zeroed
    // one makes the flags and the version 0 and the names empty.
    if (!done) block = NewRequestBlock();
    uint32_t flags = uint32_t(block.long1.Get());
    uint32_t word = uint32_t(block.handle.Get());
    // Each flag is one bit moved down to 0 or 1: a flags word of 0x0C000000 has bits 27 and 26
    // set, so compiled_ and programFolder_ both become 1.
    compiled_ = (flags >> 27) & 1;
    programFolder_ = (flags >> 26) & 1;
    unusedFlag1_ = (flags >> 25) & 1;
    unusedFlag2_ = (word >> 30) & 1;
    engineVersion_ = block.long2.Get();
    GetRequestText(structureName_, block.text, kRequestTextMax, kAnsiKind);
    GetRequestText(dataName_, block.alphaValue, kAlphaValueReadMax, kAnsiKind);
    // A failed request names no resource file (reference -1: closed).
    ReplaceApplicationFiles(done ? int16_t(block.longValue.Get()) : -1);
    delete servedResourceFile_;
    servedResourceFile_ = new EngineResourceFile;
    delete formDialogs_;
    formDialogs_ = new PointerList;
}

// The language names kept from the application resource file go back to it.
void HostBridge::ReleaseLanguageNames() {
    FoundationGlobals& globals = GetFoundationGlobals();
    if (globals.languageNames && appResourceFile_)
        appResourceFile_->ReleaseResource(globals.languageNames);
    // Both globals are reset even when there is no file to release through, so that no handle from
    // a departed file stays published.
    globals.languageNames = 0;
    globals.languageNamesLooked = false;
}

// Replaces the application resource file by one over the reference (not
// owned) and publishes it; -1 publishes a closed file.
void HostBridge::ReplaceApplicationFiles(int16_t resourceFile) {
    FoundationGlobals& globals = GetFoundationGlobals();
    // Has to run while the old file still exists, for the names go back through it.
    ReleaseLanguageNames();
    delete appResourceFile_;
    appResourceFile_ = new ToolboxResourceFile(resourceFile);
    globals.appResourceFile = appResourceFile_;
    if (globals.systemEnvironment)
        globals.systemEnvironment->SetApplicationResourceFile(resourceFile);
}

// --- Resource files and paths ---

ToolboxResourceFile* HostBridge::OpenEngineResourceFile() {
    EngineCallbackBlock block = NewRequestBlock();
    // The same selector opens and closes the file: flagA 1 asks for it, and
    // CloseEngineResourceFile sends 0.
    block.flagA = 1;
    if (Call(kSelEngineResourceFile, &block) != 0) return nullptr;
    int16_t reference = int16_t(block.long1.Get());
    if (reference == 0) return nullptr;
    // Reached only with a usable reference, so a failed request leaves the file opened earlier in
    // place. A successful one ends the previous object, and pointers to it with it.
    delete engineResourceFile_;
    engineResourceFile_ = new ToolboxResourceFile(reference);
    return engineResourceFile_;
}

void HostBridge::CloseEngineResourceFile() {
    delete engineResourceFile_;
    engineResourceFile_ = nullptr;
    EngineCallbackBlock block = NewRequestBlock();
    block.flagA = 0;
    Call(kSelEngineResourceFile, &block);
}

void HostBridge::ReadPath(int16_t selector, StringObject* path) {
    EngineCallbackBlock block = NewRequestBlock();
    // A zero length byte makes the path empty, whatever the engine wrote before it failed.
    if (Call(selector, &block) != 0) block.text[0] = 0;
    GetRequestText(path, block.text, kRequestTextMax, kAnsiKind);
}

void HostBridge::GetModulePath(StringObject* path) {
    ReadPath(kSelModulePath, path);
}

void HostBridge::GetStructureFolderPath(StringObject* path) {
    ReadPath(kSelStructureFolder, path);
}

void HostBridge::GetAppDataFolderPath(StringObject* path) {
    ReadPath(kSelAppDataFolder, path);
}

namespace {

// The 1-based position of the last separator of a length-prefixed ANSI path
// that is not the second byte of a two-byte character; 0 when none.
int32_t LastSeparator(const uint8_t* path) {
    // Byte 0 is the length, so the characters are path[1] to path[length], and an empty path skips
    // the loop. The scan runs backwards to meet the last separator first.
    for (int32_t i = path[0]; i >= 1; --i) {
        if (path[i] != '\\' && path[i] != '/') continue;
        // In two-byte character sets the second byte can have the code of a backslash. The toolbox
        // call takes a 0-based offset into the text without its length byte, hence path + 1 and i
        // - 1; its answer 1 marks a second byte.
        if (TbxCharacterByteType(path + 1, int16_t(i - 1), 0) != 1) return i;
    }
    return 0;
}

} // namespace

void HostBridge::GetApplicationFolder(StringObject* path) {
    if (programFolder_)
        GetModulePath(path);
    else
        GetStructureFolderPath(path);
    uint8_t bytes[256];
    PutRequestText(bytes, path, kRequestTextMax, kAnsiKind);
    // The separator's position doubles as the number of characters to keep: for "C:/App/x.exe" it
    // is 7, which leaves "C:/App/". Without a separator the count is 0. The text comes from the
    // copy in bytes because path is also the destination.
    path->SetFromChars(bytes + 1, 0, LastSeparator(bytes), kAnsiKind);
}

bool HostBridge::HasFolderSeparator(StringObject* path) {
    uint8_t bytes[256];
    PutRequestText(bytes, path, kRequestTextMax, kAnsiKind);
    return LastSeparator(bytes) != 0;
}

FolderSpec* HostBridge::GetPathFolder() {
    char buffer[260] = {};
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(int32_t(MakeFourCharCode("PATH")));
    // The engine writes the path into this local buffer through the pointer, with long4 telling it
    // the size. The last byte is then forced to zero, so FolderSpec gets a terminated string even
    // if the answer filled the buffer.
    block.long3.SetPointer(buffer);
    block.long4 = int32_t(sizeof buffer);
    if (Call(kSelPathOfFileSpec, &block) != 0) return nullptr;
    buffer[sizeof buffer - 1] = 0;
    return new FolderSpec(buffer);
}

// --- Alerts ---

bool HostBridge::AskWithText(int16_t selector, StringObject* text) {
    uint8_t message[256];
    PutRequestText(message, text, kRequestTextMax);
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.SetPointer(message);
    // A yes needs both a successful request and a non-zero answer, so a failed question counts as
    // a no. ShowAlert ignores this result.
    return Call(selector, &block) == 0 && block.long2.Get() != 0;
}

void HostBridge::ShowAlert(StringObject* text) {
    AskWithText(kSelShowAlert, text);
}

bool HostBridge::AskConfirmation(StringObject* text) {
    return AskWithText(kSelAskConfirmation, text);
}

void HostBridge::ShowAlertFromResource(ResourceFile* file, int16_t id, int16_t index) {
    UnicodeString255 item;
    if (file) file->GetIndexedString(&item, id, index);
    if (item.GetLength() > 0) ShowAlert(&item);
}

bool HostBridge::AskConfirmationFromResource(ResourceFile* file, int16_t id, int16_t index) {
    UnicodeString255 item;
    if (file) file->GetIndexedString(&item, id, index);
    // With no file or an empty text the user isn't asked, and the answer is no.
    return item.GetLength() > 0 && AskConfirmation(&item);
}

// --- Look, user, instance ---

int32_t HostBridge::GetCurrentLookIndex() {
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelCurrentLook, &block) == 0 ? block.long1.Get() : 0;
}

int16_t HostBridge::GetCurrentUser() {
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelCurrentUser, &block) == 0 ? int16_t(block.long1.Get()) : 0;
}

StringObject* HostBridge::GetCurrentUserName() {
    EngineCallbackBlock block = NewRequestBlock();
    if (Call(kSelCurrentUserName, &block) != 0) block.text[0] = 0;
    // A string is made even when the request failed, then with empty text; the caller owns it.
    StringObject* name = new UnicodeString255;
    GetRequestText(name, block.text, kRequestTextMax);
    return name;
}

void* HostBridge::GetAppInstance() {
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelAppInstance, &block) == 0 ? block.long1.GetPointer() : nullptr;
}

// --- Text comparison ---

int32_t HostBridge::CompareTexts(const uint8_t* text1, int32_t length1, const uint8_t* text2,
                                 int32_t length2) {
    // The text that holds the wildcard is the pattern; the other the subject.
    bool swapped = length1 > 0 && std::memchr(text1, GetWildcardCharacter(), size_t(length1));
    // Only text1 is searched for the wildcard, so text1 is the pattern when both texts hold one,
    // and text2 is when neither does.
    const uint8_t* subject = swapped ? text2 : text1;
    const uint8_t* pattern = swapped ? text1 : text2;
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.SetPointer(subject);
    block.long4 = swapped ? length2 : length1;
    block.long3.SetPointer(pattern);
    block.SetRealAsLong(swapped ? length1 : length2);
    // A failed request answers 0, which callers can't tell from equal texts.
    if (Call(kSelCompareTexts, &block) != 0) return 0;
    int32_t answer = block.long2.Get();
    if (answer == 0) return 0;
    // The engine compares subject with pattern. After a swap text1 is the pattern, so the sign is
    // turned round: an answer of 1 becomes -1 for text1 against text2. Any answer other than 0 and
    // 1 counts as the opposite order.
    if (answer == 1) return swapped ? -1 : 1;
    return swapped ? 1 : -1;
}

// --- Pictures ---

namespace {

// The reference to an array of 5 accepts only literals of four characters and a zero, which is why
// "EMF " and "WMF " carry a trailing space.
void* ConvertEnginePicture(Handle picture, const char (&format)[5]) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(picture);
    block.long2.Set(int32_t(MakeFourCharCode(format)));
    block.long1.Set(0);
    if (HostBridge::Call(kSelConvertPicture, &block) != 0) return nullptr;
    return block.long1.GetPointer();
}

} // namespace

void* HostBridge::GetPictureAsEnhMetafile(Handle picture) {
    return ConvertEnginePicture(picture, "EMF ");
}

void* HostBridge::GetPictureAsMetafile(Handle picture) {
    return ConvertEnginePicture(picture, "WMF ");
}

int32_t HostBridge::EditPicture(Handle picture, int32_t value, StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(picture);
    block.long4 = value;
    PutRequestText(block.text, name, kRequestTextMax);
    return Call(kSelEditPicture, &block) == 0 ? block.long1.Get() : 0;
}

// --- Formulas and URLs ---

int32_t HostBridge::EditFormula(StringObject* text, int16_t table, Handle* tokens) {
    // Cleared before anything can fail, so a caller sees either a token list or 0. A non-zero
    // result does not promise tokens: tokenizing may fail after a successful edit, and the result
    // stays that of the editor.
    if (tokens) *tokens = 0;
    HandleManager* manager = GetHandleManager();
    // The editor works on a separate handle in the Macintosh set; the caller's text changes only
    // when the editor answers non-zero.
    Handle handle = text->NewTextHandle(kMacKind, false);
    if (!handle) return 0;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(handle);
    block.long1.Set(table);
    // long1 carries the table number in and the editor's answer out.
    int32_t result = Call(kSelEditFormula, &block) == 0 ? block.long1.Get() : 0;
    if (result != 0) {
        text->SetFromHandle(handle, kMacKind);
        // The same block tokenizes the edited text; the editor's answer took
        // the table's place, which goes back first. The token list that comes
        // back goes to the caller who asked for it, else back to the engine.
        block.long1.Set(table);
        if (Call(kSelTokenize, &block) == 0 && block.long1.Get() != 0) {
            if (tokens) {
                *tokens = block.long1.GetHandle();
            } else {
                // A fresh block is used so that nothing left over from the edit and tokenize
                // requests travels with the disposal.
                EngineCallbackBlock dispose = NewRequestBlock();
                dispose.handle.SetHandle(block.long1.GetHandle());
                Call(kSelDisposeTokens, &dispose);
            }
        }
    }
    // The text handle remains this method's own through both requests, and it is disposed of
    // whether or not they succeeded.
    manager->DisposeHandle(handle);
    return result;
}

void HostBridge::OpenUrl(StringObject* text) {
    Handle handle = text->NewTextHandle(kAnsiKind, false);
    if (!handle) return;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(handle);
    Call(kSelOpenUrl, &block);
    // The handle is freed only after the call has returned, since the engine reads the address
    // from it. The request's result isn't reported to the caller.
    GetHandleManager()->DisposeHandle(handle);
}

// --- The object editor ---

bool HostBridge::RunObjectEditor(FieldReference* reference) {
    ObjectEditorDialog dialog(nullptr, reference);
    // RunModal answers true for a cancelled run, the reverse of what this method answers.
    bool cancelled = dialog.RunModal(0);
    // The run answers "not cancelled" also when the form never opened, so
    // only a run that reached its accept counts.
    return !cancelled && dialog.WasAccepted();
}

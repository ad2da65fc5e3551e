// The document, folder and system information commands: listings of
// volumes, folders and documents, paths tested and created, document
// properties, size and position, copies, moves and deletions, shortcuts,
// type-extension mapping, and the engine's and the system's facts.
#include "engine/commands/DocumentCommands.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EventLog.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/CommandTable.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Files.h"
#include "platform/win32/Paths.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>
#include <cstring>

namespace {

ProcessRecord* Process() { return CurrentProcessRecord(); }

// Stores the state in the process record first, then lets SetOKVariable follow it. Commands here
// typically set 0 on entry and 1 at the very end, so an early return leaves 0.
void SetOk(int16_t ok) {
    if (ProcessRecord* p = Process()) p->ok = ok;
    SetOKVariable();
}

// Adds the whole suffix or nothing: a length byte can't count past 255, so 253 characters plus
// three more leave the text unchanged. Callers get no sign of this.
void Append(uint8_t* text, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (text[0] + n > 255) return;
    std::memcpy(text + 1 + text[0], suffix, n);
    text[0] = uint8_t(text[0] + n);
}

// Fills the text array parameter n with the names, in order.
class TextArrayParameter {
public:
    // The variable is read and emptied into a local array value, which collects the names until
    // the destructor hands it back. With no variable, item_ stays null and the other methods do
    // nothing.
    TextArrayParameter(CommandCall* call, int16_t n) {
        if (ReadVariable(call, n, &item_, &array_)) ClearToTextArray(&array_);
    }
    ~TextArrayParameter() {
        // The caller's variable receives the filled array here, at the end of the scope, so an
        // object of this class must live until the last Add.
        if (item_) SetVariableParameter(item_, &array_);
    }
    void Add(const uint8_t* name) {
        if (item_) AppendTextElement(&array_, name);
    }

private:
    void* item_ = nullptr;
    TypedValue array_{};
};

// A document reference (a time value) as a file reference number.
bool DocumentReference(CommandCall* call, int16_t n, int16_t* ref) {
    // The value's type separates the two ways to name a document: a time value is an open
    // document's reference, anything else is left for the caller to read as a path. On false, ref
    // is not written.
    TypedValue* v = ValueParameter(call, n);
    if (!v || v->type != kTimeValue) return false;
    *ref = int16_t(GetLongParameter(call, n));
    return true;
}

// Shared body of ListFolders and ListDocuments: builds a search pattern from the path, walks the
// entries of the wanted sort and stores their names in parameter 2.
void Listing(CommandCall* call, bool folders) {
    SetOk(0);
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    if (err == noErr) {
        // Adds a separator if the path lacks one, then the wildcard: C:\Docs becomes C:\Docs\*.*.
        // An empty path has no last character and gets the separator too.
        uint8_t last = path[0] ? path[path[0]] : 0;
        if (last != '\\' && last != '/') Append(path, "\\");
        Append(path, "*.*");
        uint8_t name[256];
        uint8_t found = 0;
        win32::HANDLE search = nullptr;
        err = FindFirstFileEntry(path, name, folders, &search, &found);
        if (err == noErr) {
            // Created only once the search has succeeded, so after a failure the caller's array
            // keeps its former contents.
            TextArrayParameter array(call, 2);
            int index = 0;
            while (found) {
                ++index;
                // The entries for the folder itself and its parent are left out of folder
                // listings, and only when they come first and second; an entry elsewhere in the
                // order is kept.
                bool dots = folders && ((index == 1 && name[0] == 1 && name[1] == '.') ||
                                        (index == 2 && name[0] == 2 && name[1] == '.' && name[2] == '.'));
                if (!dots) array.Add(name);
                found = uint8_t(FindNextFileEntry(search, name, folders));
            }
            SetOk(1);
            return;
        }
    }
    // The pattern was appended to this buffer, so the parameter is read again for the message to
    // show the path as the caller gave it.
    ReadPathParameter(call, 1, path);
    ReportErrorWithName(104, err, path);
}

void DateParts(const DateTimeRecord& r, DateTimeRecord* date, DateTimeRecord* time) {
    *date = r;
    *time = r;
}

} // namespace

// Fills a length-prefixed string, so path needs room for 256 bytes. Even on bdNamErr it holds a
// usable beginning of the text, which callers put in their error message; with no text at all it
// is empty and the answer is paramErr.
OSErr ReadPathParameter(CommandCall* call, int16_t n, uint8_t* path) {
    path[0] = 0;
    Handle text = GetTextParameter(call, n);
    if (!text) return paramErr;
    int32_t length = TbxGetHandleSize(text);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(text));
    OSErr err = noErr;
    // A length byte can't describe more than 255 characters, and a zero byte would end the path
    // early in calls that take zero-terminated text.
    if (length > 255 || std::memchr(bytes, 0, size_t(length))) {
        err = bdNamErr;
        length = std::min<int32_t>(length, 255);
    }
    path[0] = uint8_t(length);
    std::memcpy(path + 1, bytes, size_t(length));
    // The handle from GetTextParameter is released here; bytes points into it and must not be used
    // afterwards.
    DisposeHandleChecked(text);
    // Cuts a rejected path at its first zero byte: two letters, a zero and two more letters leave
    // a length of 2.
    if (err) path[0] = uint8_t(std::find(path + 1, path + 1 + path[0], 0) - (path + 1));
    return err;
}

void GetWindowsEngineFolderPath(uint8_t* buffer) {
    GetWindowsFolderPath(buffer);
    // An empty path means the folder was not found and stays empty. The limit leaves room for the
    // four characters that may follow: 249 grow to 253 at most.
    if (buffer[0] == 0 || buffer[0] >= 250) return;
    if (buffer[buffer[0]] != '/') Append(buffer, "/");
    Append(buffer, "QZ/");
}

// Gets the folder by building the path of a one-letter file beside the structure and then dropping
// that letter, which leaves the separator at the end. The location is copied first, so the global
// keeps its real name.
void GetStructureFolderPath(uint8_t* buffer) {
    buffer[0] = 0;
    if (!StructureFileLocation) return;
    FSSpec letter = *StructureFileLocation;
    letter.name[0] = 1;
    letter.name[1] = 'a';
    GetFileSpecPath(buffer, &letter);
    if (buffer[0]) --buffer[0];
}

void GetModulePath(uint8_t* buffer) { GetProgramFilePath(buffer); }

// Writes a length-prefixed number, highest digit first and padded with zeros: 0x1A with four
// digits gives 001A. Digits above the requested count are dropped, and out needs one byte more
// than digits.
void HexDigits(uint32_t value, int digits, uint8_t* out) {
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = uint8_t(digits);
    for (int i = 0; i < digits; ++i)
        out[1 + i] = uint8_t(kHex[(value >> (4 * (digits - 1 - i))) & 15]);
}

// --- Volumes and folders ---

void ListVolumes(CommandCall* call) {
    TextArrayParameter array(call, 1);
    // Volumes are addressed by index from 1, and the first index that answers an error ends the
    // list. Unavailable volumes are skipped without ending it.
    for (int16_t n = 1;; ++n) {
        uint8_t name[256];
        HVolumeParam block{0, name, 0, n};
        if (TbxPBHGetVInfo(&block) != noErr) break;
        if (IsVolumeAvailable(name)) array.Add(name);
    }
}

void GetVolumeSize(CommandCall* call) {
    uint8_t name[256], root[256];
    OSErr err = ReadPathParameter(call, 1, name);
    double total = 0, available = 0;
    if (err == noErr) {
        // The query works on its own copy, so name still holds the caller's text for the error
        // message.
        std::memcpy(root, name, size_t(name[0]) + 1);
        err = GetVolumeSpace(root, &total, &available);
    }
    if (err != noErr) {
        ReportErrorWithName(104, err, name);
        return;
    }
    // The variables receive total, used and available space in that order; used space is derived
    // as the difference. After an error none of them is written.
    SetRealVariableParameter(call, 2, total);
    SetRealVariableParameter(call, 3, total - available);
    SetRealVariableParameter(call, 4, available);
}

void ListFolders(CommandCall* call) { Listing(call, true); }

void ListDocuments(CommandCall* call) { Listing(call, false); }

void CreateFolder(CommandCall* call) {
    SetOk(0);
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    if (err == noErr) {
        uint8_t name[256];
        // The conversion and trimming happen in a copy; path stays in the engine's own characters
        // for the error message.
        std::memcpy(name, path, size_t(path[0]) + 1);
        TbxTextMacToWin(name + 1, name[0]);
        // A trailing separator names the folder itself.
        while (name[0] > 1 && (name[name[0]] == '\\' || name[name[0]] == '/'))
            --name[0];
        int32_t created = 0;
        err = TbxDirCreate(0, 0, name, &created);
    }
    if (err != noErr) {
        ReportErrorWithName(103, err, path);
        return;
    }
    SetOk(1);
}

// Answers 1 for a document, 0 for a folder and otherwise the error code, without raising an error
// or touching OK.
void TestPathName(CommandCall* call) {
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    if (err != noErr) {
        SetLongResult(call, err);
        return;
    }
    uint8_t name[256];
    std::memcpy(name, path, size_t(path[0]) + 1);
    TbxTextMacToWin(name + 1, name[0]);
    CInfoPBRec record{name, 0, 0, 0, 0, 0, 0};
    err = TbxPBGetCatInfo(&record);
    if (err == noErr) {
        // Bit 0x10 of the attributes marks a folder.
        SetLongResult(call, (record.ioFlAttrib & 0x10) ? 0 : 1);
        return;
    }
    // A share root ("\\server\share", a trailing separator allowed) is a
    // folder when its volume answers.
    if (err == fnfErr && path[0] > 5 && path[1] == '\\' && path[2] == '\\') {
        uint8_t share[256];
        std::memcpy(share, path, size_t(path[0]) + 1);
        if (share[share[0]] == '\\') --share[0];
        int separators = 0;
        for (int i = 1; i <= share[0]; ++i) {
            // Steps character by character because the second byte of a double-byte character can
            // have the value of a backslash and must not be counted.
            int16_t width = 1;
            CharLengthAt(share + 1, i - 1, share[0], &width);
            if (width == 1 && share[i] == '\\') ++separators;
            if (width == 2) ++i;
        }
        // Three separators are exactly a share root: two in front of the server and one before the
        // share. A deeper path has four or more and keeps its error.
        if (separators == 3 && win32::GetDriveTypeA(WindowsPathOf(share).c_str()) == win32::DRIVE_FIXED) err = 0;
    }
    SetLongResult(call, err);
}

// --- Document properties ---

void GetDocumentProperties(CommandCall* call) {
    SetOk(0);
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    uint8_t locked = 0, hidden = 0;
    DateTimeRecord created{}, modified{};
    // Each step runs only if the one before succeeded, and the variables are written after both,
    // so the caller never gets half of the properties.
    if (err == noErr) err = GetDocumentFlags(path, &locked, &hidden);
    if (err == noErr) err = GetDocumentDates(path, &created, &modified);
    if (err != noErr) {
        ReportErrorWithName(75, err, path);
        return;
    }
    SetBooleanVariableParameter(call, 2, locked);
    SetBooleanVariableParameter(call, 3, hidden);
    DateTimeRecord date, time;
    // Both copies carry the full moment; the date and time setters that follow each receive their
    // own record.
    DateParts(created, &date, &time);
    SetDateVariableParameter(call, 4, &date);
    SetTimeVariableParameter(call, 5, &time);
    DateParts(modified, &date, &time);
    SetDateVariableParameter(call, 6, &date);
    SetTimeVariableParameter(call, 7, &time);
    SetOk(1);
}

void SetDocumentProperties(CommandCall* call) {
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    uint8_t locked = 0, hidden = 0;
    // Whether the parameter was given is kept apart from its value: without it the lock is neither
    // lifted nor set.
    bool hasLocked = GetOptionalBooleanParameter(call, 2, &locked);
    // The lock is lifted first and set last, so that the other changes can
    // still be made.
    if (err == noErr && hasLocked && !locked) err = SetDocumentReadOnly(path, false);
    if (err == noErr && GetOptionalBooleanParameter(call, 3, &hidden)) err = SetDocumentHidden(path, hidden != 0);
    DateTimeRecord cd{}, ct{}, md{}, mt{};
    // Dates change only when all four parameters are present; the first missing one ends the test
    // and leaves both moments as they are.
    if (err == noErr && GetOptionalDateParameter(call, 4, &cd) && GetOptionalTimeParameter(call, 5, &ct) &&
        GetOptionalDateParameter(call, 6, &md) && GetOptionalTimeParameter(call, 7, &mt)) {
        // Joins the date of one parameter with the time of the next into a single moment.
        DateTimeRecord created{cd.year, cd.month, cd.day, ct.hour, ct.minute, ct.second, 0};
        DateTimeRecord modified{md.year, md.month, md.day, mt.hour, mt.minute, mt.second, 0};
        err = SetDocumentDates(path, &created, &modified);
    }
    if (err == noErr && hasLocked && locked) err = SetDocumentReadOnly(path, true);
    // A failure is recorded in LastToolboxError alone: this command raises no error and leaves OK
    // as it was. Changes made before the failing step remain.
    if (err != noErr) gUtil.LastToolboxError = err;
}

void GetDocumentLength(CommandCall* call) {
    SetOk(0);
    // The result is 0 from the start, so a failure returns a defined number along with OK 0.
    SetRealResult(call, 0);
    int16_t ref;
    uint8_t path[256] = {0};
    OSErr err;
    double size = 0;
    // An open document is measured through its reference, which is checked first; otherwise the
    // path is used. In the first case path stays empty, and so does the name in an error message.
    if (DocumentReference(call, 1, &ref)) {
        int32_t length = 0;
        err = CheckDocumentReference(ref);
        if (err == noErr) err = TbxGetEOF(ref, &length);
        size = length;
    } else {
        err = ReadPathParameter(call, 1, path);
        if (err == noErr) err = GetDocumentSize(path, &size);
    }
    if (err != noErr) {
        ReportErrorWithName(75, err, path);
        return;
    }
    SetRealResult(call, size);
    SetOk(1);
}

void SetDocumentSize(CommandCall* call) {
    SetOk(0);
    int16_t ref = int16_t(GetLongParameter(call, 1));
    double size = GetRealParameter(call, 2);
    // Brought into range before the conversion, since converting a double that does not fit an
    // int32_t is undefined in C++: 3000000000 becomes 2147483647, and any negative size becomes
    // -1.
    int32_t length = size < 0 ? -1 : size > 2147483647.0 ? 2147483647 : int32_t(size);
    OSErr err = CheckDocumentReference(ref);
    if (err == noErr) err = TbxSetEOF(ref, length);
    if (err != noErr) {
        // The code is stored in both error globals before the error is raised, so it is already
        // there for whatever runs in response.
        gUtil.LastToolboxError = err;
        LastError = err;
        RaiseCommandError(err, call);
        return;
    }
    SetOk(1);
}

void GetDocumentPosition(CommandCall* call) {
    int32_t position = -1;
    int16_t ref = int16_t(GetLongParameter(call, 1));
    // Set back to -1 on failure because the position call may have written to the variable before
    // failing.
    if (CheckDocumentReference(ref) != noErr || TbxGetFPos(ref, &position) != noErr) position = -1;
    SetLongResult(call, position);
}

void SetDocumentPosition(CommandCall* call) {
    int16_t ref = int16_t(GetLongParameter(call, 1));
    int32_t offset = GetLongParameter(call, 2);
    // Mode 1, the default, counts from the start, 2 from the end and 3 from the current position.
    // Any other mode returns without moving or recording an error.
    int32_t mode = 1;
    GetOptionalLongParameter(call, 3, &mode);
    if (mode < 1 || mode > 3) return;
    if (CheckDocumentReference(ref) != noErr) {
        gUtil.LastToolboxError = rfNumErr;
        return;
    }
    int32_t base = 0;
    if (mode == 2) TbxGetEOF(ref, &base);
    if (mode == 3) TbxGetFPos(ref, &base);
    // The sum is taken in 64 bits so that it can't wrap. A target before the start becomes the
    // start: base 100 with offset -150 turns the offset into -100, and the position into 0.
    if (int64_t(base) + offset < 0) offset = -base;
    // The base is already included, so the move is an absolute one whatever the mode.
    OSErr err = TbxSetFPos(ref, fsFromStart, base + offset);
    if (err != noErr) gUtil.LastToolboxError = err;
}

// --- Types and extensions ---

void GetDocumentTypeFromName(CommandCall* call) {
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    uint8_t extension[5] = {0};
    // Searches backwards for the last dot and stops at a separator, so a dot in a folder's name is
    // not taken for an extension.
    for (int i = name[0]; i >= 1; --i) {
        if (name[i] == '\\' || name[i] == '/') break;
        if (name[i] == '.') {
            // Keeps at most four characters, with a to z raised to capitals: notes.Jpeg gives
            // JPEG. A dot at the very end gives an empty extension.
            int n = std::min(4, name[0] - i);
            for (int k = 0; k < n; ++k) {
                uint8_t c = name[i + 1 + k];
                extension[1 + k] = c >= 97 && c <= 127 ? uint8_t(c - 32) : c;
            }
            extension[0] = uint8_t(n);
            break;
        }
    }
    Handle table = GetExtensionTable();
    if (table && extension[0]) {
        int32_t count = TbxGetHandleSize(table) / int32_t(sizeof(ExtensionEntry));
        const auto* entries = reinterpret_cast<const ExtensionEntry*>(TbxDeref(table));
        // Table entries hold three characters filled up with blanks, so the extension is brought
        // to that form: C gains two blanks, and JPEG is looked up as JPE.
        uint8_t padded[3] = {' ', ' ', ' '};
        std::memcpy(padded, extension + 1, std::min<size_t>(3, extension[0]));
        // An entry of type 0 ends the table, even if the handle is larger.
        for (int32_t i = 0; i < count && entries[i].type != 0; ++i) {
            if (std::memcmp(entries[i].extension, padded, 3) == 0) {
                // Unpacks the type code into four characters, highest byte first.
                uint8_t type[5] = {4};
                for (int k = 0; k < 4; ++k)
                    type[1 + k] = uint8_t(entries[i].type >> (24 - 8 * k));
                SetStringResult(call, type);
                return;
            }
        }
    }
    // With no matching entry the extension itself is the answer, in capitals and up to four
    // characters long; without an extension it is empty.
    SetStringResult(call, extension);
}

void ReturnEmptyDocumentText(CommandCall* call) {
    static const uint8_t kEmpty[1] = {0};
    SetStringResult(call, kEmpty);
}

void IgnoreDocumentCommand(CommandCall*) {}

void SetDocumentTypeByExtension(CommandCall* call) {
    uint8_t path[256], typeText[256];
    OSErr err = ReadPathParameter(call, 1, path);
    GetStringParameter(call, 2, typeText);
    // Short type texts are filled with blanks and longer ones cut to four characters, then packed
    // highest byte first, as the table stores them.
    uint8_t code[4] = {' ', ' ', ' ', ' '};
    std::memcpy(code, typeText + 1, std::min<size_t>(4, typeText[0]));
    uint32_t type = uint32_t(code[0]) << 24 | uint32_t(code[1]) << 16 | uint32_t(code[2]) << 8 | code[3];
    char extension[4] = {0};
    if (Handle table = GetExtensionTable()) {
        int32_t count = TbxGetHandleSize(table) / int32_t(sizeof(ExtensionEntry));
        const auto* entries = reinterpret_cast<const ExtensionEntry*>(TbxDeref(table));
        for (int32_t i = 0; i < count && entries[i].type != 0; ++i) {
            if (entries[i].type != type) continue;
            std::memcpy(extension, entries[i].extension, 3);
            // Removes the blanks that fill up a short extension, from the end, so that they don't
            // become part of the file name.
            for (int k = 2; k >= 0 && extension[k] == ' '; --k)
                extension[k] = 0;
            break;
        }
    }
    if (err == noErr) {
        // The new name: the old one without its extension, then the type's
        // (none when the table has no entry for the type).
        uint8_t renamed[256];
        // The new name is made in the engine's characters and converted only at the rename; path
        // itself stays whole for the error message.
        std::memcpy(renamed, path, size_t(path[0]) + 1);
        RemoveFileExtension(renamed);
        if (extension[0]) {
            Append(renamed, ".");
            Append(renamed, extension);
        }
        FSSpec location;
        uint8_t name[256];
        std::memcpy(name, path, size_t(path[0]) + 1);
        TbxTextMacToWin(name + 1, name[0]);
        err = TbxFSMakeFSSpec(0, 0, name, &location);
        if (err == noErr) {
            // The rename takes the last component alone.
            int start = renamed[0];
            // Stops on the last separator, or at 0 when there is none, so the name begins one
            // further on. In C:\a.txt the separator is character 3 of 8, which leaves five
            // characters.
            while (start > 0 && renamed[start] != '\\' && renamed[start] != '/')
                --start;
            uint8_t leaf[256];
            leaf[0] = uint8_t(renamed[0] - start);
            std::memcpy(leaf + 1, renamed + 1 + start, leaf[0]);
            TbxTextMacToWin(leaf + 1, leaf[0]);
            // Length and characters are compared together; if the name is already right, the
            // rename is skipped.
            if (std::memcmp(leaf, location.name, size_t(leaf[0]) + 1) != 0) err = TbxFSpRename(&location, leaf);
        }
    }
    if (err != noErr) ReportErrorWithName(75, err, path);
}

// --- Copies, moves, deletions, shortcuts ---

void MoveDocument(CommandCall* call) {
    SetOk(0);
    uint8_t source[256], target[256];
    OSErr err = ReadPathParameter(call, 1, source);
    // Reading either path can fail, and the move is tried only with both. The message names the
    // source even when the target was at fault.
    if (err == noErr) err = ReadPathParameter(call, 2, target);
    if (err == noErr) err = MoveDocumentFile(source, target);
    if (err != noErr) {
        ReportErrorWithName(109, err, source);
        return;
    }
    SetOk(1);
}

void CopyDocument(CommandCall* call) {
    SetOk(0);
    uint8_t source[256], target[256];
    OSErr err = ReadPathParameter(call, 1, source);
    if (err == noErr) err = ReadPathParameter(call, 2, target);
    // A star as third parameter is passed on as the last argument; the error handling is the same
    // as in MoveDocument.
    if (err == noErr) err = CopyDocumentFile(source, target, IsStarParameter(call, 3));
    if (err != noErr) {
        ReportErrorWithName(110, err, source);
        return;
    }
    SetOk(1);
}

void DeleteFolder(CommandCall* call) {
    SetOk(0);
    uint8_t path[256];
    OSErr err = ReadPathParameter(call, 1, path);
    if (err == noErr) {
        std::string text = WindowsPathOf(path);
        // The attributes are asked for first, so that a missing path and a path to a document both
        // give fnfErr. RemoveDirectoryA refuses a folder that still has contents, which is
        // reported as fBsyErr.
        win32::DWORD attributes = win32::GetFileAttributesA(text.c_str());
        if (attributes == win32::INVALID_FILE_ATTRIBUTES || !(attributes & win32::FILE_ATTRIBUTE_DIRECTORY))
            err = fnfErr;
        else if (!win32::RemoveDirectoryA(text.c_str()))
            err = fBsyErr;
    }
    if (err != noErr) {
        ReportErrorWithName(110, err, path);
        return;
    }
    SetOk(1);
}

void ResolveShortcut(CommandCall* call) {
    SetOk(0);
    static const uint8_t kEmpty[1] = {0};
    // Emptied before anything can fail: each early return below leaves an empty path and OK 0,
    // without an error message.
    SetStringVariableParameter(call, 2, kEmpty);
    Handle text = GetTextParameter(call, 1);
    if (!text) return;
    LockHandle(text);
    MacHandleString linkPath;
    SetStringFromMacChars(&linkPath, reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text));
    DisposeHandleChecked(text);
    int32_t length = linkPath.GetLength();
    // Characters count from 1.
    bool hasSuffix = length >= 4 && linkPath.GetCharAt(length - 3) == u'.';
    // Compares the last three characters with the suffix letter by letter, each in either case. In
    // a path of 8 characters the dot is number 5 and the letters are 6 to 8.
    for (int32_t i = 0; hasSuffix && i < 3; ++i) {
        char16_t ch = linkPath.GetCharAt(length - 2 + i);
        hasSuffix = ch == u"lnk"[i] || ch == u"LNK"[i];
    }
    // The caller may leave the suffix out; it is added before the link is looked up.
    if (!hasSuffix) linkPath.AppendText(".lnk", kAnsiKind);
    DiskFile link(&linkPath, 0, 0);
    if (!link.RefreshInfo()) return;
    FileSpec* target = link.ResolveAlias();
    if (!target) return;
    MacHandleString name;
    target->GetNameWithExtension(&name);
    uint8_t result[256];
    result[0] = uint8_t(name.CopyMacCharacters(result + 1, 255));
    // The resolved target belongs to this method, and its name has already been copied out.
    delete target;
    SetStringVariableParameter(call, 2, result);
    SetOk(1);
}

// --- System facts ---

void GetMachineName(CommandCall* call) {
    uint8_t name[256];
    GetComputerNameText(name);
    SetStringResult(call, name);
}

void GetSystemUserName(CommandCall* call) {
    uint8_t name[256];
    GetUserNameText(name);
    SetStringResult(call, name);
}

void GetEngineFolderPath(CommandCall* call) {
    uint8_t path[256];
    GetWindowsEngineFolderPath(path);
    SetStringResult(call, path);
}

void GetTemporaryFolder(CommandCall* call) {
    uint8_t path[256];
    GetTempFolderPath(path);
    SetStringResult(call, path);
}

// Kind 0, also used when the parameter is missing, is the Windows folder; the others go through a
// table of folder ids. Paths found end with a slash, and an unknown kind or a failed query gives
// an empty text.
void GetSpecialFolderPath(CommandCall* call) {
    int32_t kind = 0;
    GetOptionalLongParameter(call, 1, &kind);
    uint8_t path[256] = {0};
    if (kind == 0) {
        GetWindowsFolderPath(path);
        if (path[0] && path[path[0]] != '/') Append(path, "/");
        SetStringResult(call, path);
        return;
    }
    // Indexed by kind, with -1 for kinds that have no folder: kind 3 asks for id 26, while kind 2
    // gives an empty path. Entry 0 is not reached, as kind 0 has returned above.
    static const int kIds[12] = {0, 20, -1, 26, 24, 7, -1, -1, 22, 11, -1, -1};
    int id = kind >= 1 && kind <= 11 ? kIds[kind] : -1;
    char text[win32::MAX_PATH + 1];
    if (id >= 0 && win32::SHGetFolderPathA(nullptr, id, nullptr, 0, text) == win32::S_OK) {
        WindowsTextToPString(text, path);
        Append(path, "/");
    }
    SetStringResult(call, path);
}

void GetStructurePath(CommandCall* call) {
    uint8_t path[256] = {0};
    if (StructureFileLocation) GetFileSpecPath(path, StructureFileLocation);
    SetStringResult(call, path);
}

void GetDataSegmentPath(CommandCall* call) {
    int32_t n = 1;
    GetOptionalLongParameter(call, 1, &n);
    static const uint8_t kEmpty[1] = {0};
    // The range is checked on the full 32-bit number before it is cut to 16 bits, so a large
    // number can't wrap round to a valid segment. Out of range, or without an entry, the path is
    // empty.
    const DataSegment* entry = n >= 1 && n <= DataSegmentCount() ? SegmentEntry(int16_t(n)) : nullptr;
    SetStringResult(call, entry ? entry->path : kEmpty);
}

void ListDataSegments(CommandCall* call) {
    TextArrayParameter array(call, 1);
    // Segments without an entry are left out, so a position in the array need not equal the
    // segment's number.
    for (int16_t n = 1; n <= DataSegmentCount(); ++n)
        if (const DataSegment* entry = SegmentEntry(n)) array.Add(entry->path);
}

void GetEnginePath(CommandCall* call) {
    uint8_t path[256];
    GetModulePath(path);
    SetStringResult(call, path);
}

void IsStructureReadOnly(CommandCall* call) {
    // The structure is read-only when its file cannot be written.
    bool readOnly = false;
    if (StructureFileLocation) {
        std::string path = TbxFSpPath(StructureFileLocation);
        // The path comes as UTF-8 and the call takes ANSI text, so it is converted first.
        win32::DWORD attributes = win32::GetFileAttributesA(win32::AnsiFromUtf8(path).c_str());
        // If the attributes can't be read, the answer is false, the same as for a structure
        // without a location.
        readOnly = attributes != win32::INVALID_FILE_ATTRIBUTES && (attributes & win32::FILE_ATTRIBUTE_READONLY);
    }
    SetBooleanResult(call, readOnly ? 1 : 0);
}

void GetEngineVersionText(CommandCall* call) {
    uint8_t text[16];
    // With a star the full 32-bit version is given as eight digits, otherwise its low 16 bits as
    // four.
    if (IsStarParameter(call, 1)) HexDigits(gShell.engineVersion, 8, text);
    else HexDigits(gShell.engineVersion & 0xFFFF, 4, text);
    SetStringResult(call, text);
}

void ReturnFixedOne(CommandCall* call) { SetLongResult(call, 1); }

void AskEnvironment(CommandCall* call) {
    uint8_t selector[256];
    GetStringParameter(call, 1, selector);
    // A selector is four characters. A shorter one gives -1 and leaves the variable alone;
    // characters after the fourth are ignored.
    if (selector[0] < 4) {
        SetLongResult(call, -1);
        return;
    }
    FourCharCode code = FourCharCode(selector[1]) << 24 | FourCharCode(selector[2]) << 16 |
                        FourCharCode(selector[3]) << 8 | selector[4];
    int32_t response = 0;
    OSErr err = TbxGestalt(code, &response);
    // Written whatever the outcome; the method has to look at the result, which is the error code,
    // to know whether the response counts.
    SetLongVariableParameter(call, 2, response);
    SetLongResult(call, err);
}

void LogEvent(CommandCall* call) {
    int32_t kind = 0;
    GetOptionalLongParameter(call, 2, &kind);
    uint8_t message[256];
    GetStringParameter(call, 1, message);
    // Kind 1 is a warning and 2 an error; any other number, and a missing parameter, logs as
    // information.
    uint32_t id = kind == 1 ? kEventCommandWarning : kind == 2 ? kEventCommandError : kEventCommandInformation;
    LogSystemEvent(id, {message});
}

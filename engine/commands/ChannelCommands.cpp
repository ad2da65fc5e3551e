// The document and communication channel commands: documents opened,
// created (as replacements renamed over the old document at close),
// appended to, closed and deleted by reference; the process's channel to a
// serial port or a document; bytes sent and received through the channel's
// character maps; the file-type extension table and the folder chooser.
#include "engine/commands/Channels.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/CommandTable.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Serial.h"
#include "platform/win32/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr OSErr kTimedOut = -9990;
constexpr OSErr kUserAborted = -9994;
constexpr int32_t kDelimitedLimit = 32600;
constexpr uint32_t kAnyType = 0x3F3F3F3F; // '????': any type

void SetOk(ProcessRecord* p, int16_t ok) {
    if (p) p->ok = ok;
    SetOKVariable();
}

int16_t OutputDriver(int16_t port) { return int16_t(-(2 * port + 5)); }
int16_t InputDriver(int16_t port) { return int16_t(-(2 * port + 4)); }

// The Command, Shift and Option keys all held.
bool AbortKeysHeld() {
    uint8_t keys[16];
    TbxGetKeys(keys);
    auto down = [&](int code) { return (keys[code >> 3] >> (7 - (code & 7))) & 1; };
    return down(55) && down(56) && down(58); // Command, Shift, Option
}

// Ends a port wait: the abort keys or the time-out; 0 to go on.
OSErr WaitEnds(ProcessRecord* p, uint32_t started) {
    if (AbortKeysHeld()) return kUserAborted;
    if (p->channelTimeout > 0 && int32_t(TbxTickCount() - started) > p->channelTimeout) return kTimedOut;
    return 0;
}

void Wait(ProcessRecord* p) {
    DelayProcess(p->processNumber, 10);
    YieldProcess();
}

// The documents the document commands opened: the file reference and the
// process record that opened it.
struct OpenDocument {
    int16_t ref;
    int16_t record;
};
struct DocumentReferences {
    std::vector<OpenDocument> open;
};
DocumentReferences gDocuments;

int16_t CurrentRecordNumber() {
    ProcessRecord* p = CurrentProcessRecord();
    return p ? p->recordNumber : 0;
}

void RememberDocument(int16_t ref) { gDocuments.open.push_back({ref, CurrentRecordNumber()}); }

// Closes a document the running process opened; rfNumErr for any other.
OSErr CloseDocument(int16_t ref) {
    int16_t record = CurrentRecordNumber();
    for (auto at = gDocuments.open.begin(); at != gDocuments.open.end(); ++at) {
        if (at->ref != ref || at->record != record) continue;
        gDocuments.open.erase(at);
        return CloseFileChecked(ref);
    }
    gUtil.LastToolboxError = rfNumErr;
    return rfNumErr;
}

// A document reference given as parameter n (a time value).
bool DocumentReferenceParameter(CommandCall* call, int16_t n, int16_t* ref) {
    TypedValue* v = ValueParameter(call, n);
    if (!v || v->type != kTimeValue) return false;
    *ref = int16_t(GetLongParameter(call, n));
    return true;
}

// Makes a document the channel for one command, and puts the channel back.
class ChannelOverride {
public:
    ChannelOverride(ProcessRecord* p, int16_t ref) : p_(p) {
        saved_[0] = p->channelOutput;
        saved_[1] = p->channelInput;
        document_ = p->channelIsDocument;
        p->channelOutput = p->channelInput = ref;
        p->channelIsDocument = 1;
    }
    ~ChannelOverride() {
        p_->channelOutput = saved_[0];
        p_->channelInput = saved_[1];
        p_->channelIsDocument = document_;
    }
    ChannelOverride(const ChannelOverride&) = delete;
    ChannelOverride& operator=(const ChannelOverride&) = delete;

private:
    ProcessRecord* p_;
    int16_t saved_[2];
    uint8_t document_;
};

void SetDocumentReferenceResult(CommandCall* call, int16_t ref) {
    TypedValue* r = call->result;
    if (!r) return;
    r->type = kTimeValue;
    r->kind = 0;
    int32_t value = ref;
    std::memcpy(reinterpret_cast<uint8_t*>(r) + 2, &value, 4);
}

uint32_t FourCharCodeOf(const uint8_t* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | (i < text[0] ? text[1 + i] : ' ');
    return code;
}

// Opens a document for 264, 265 and 266.
void OpenDocumentCommand(CommandCall* call, bool create, bool append) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    SetDocumentReferenceResult(call, 0);
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err == bdNamErr) {
        ReportErrorWithName(create ? 76 : 75, err, name);
        return;
    }
    uint32_t type = create ? MakeFourCharCode("TEXT") : kAnyType;
    int32_t mode = -1;
    TypedValue* second = ValueParameter(call, 2);
    if (second && (second->type == kLongValue || second->type == kRealValue || second->type == kIntegerValue)) {
        mode = GetLongParameter(call, 2);
    } else if (second) {
        uint8_t text[256];
        GetStringParameter(call, 2, text);
        if (text[0] >= 4) type = FourCharCodeOf(text);
    }
    if (!create && !append) GetOptionalLongParameter(call, 3, &mode);
    // Names become the platform's code page for the file layer.
    TbxTextMacToWin(name + 1, name[0]);
    DocumentReply reply{};
    if (create) SaveDocumentDialog(name, nullptr, 0, type, 0, &reply, 0);
    else OpenDocumentDialog(name, type, 0, &reply, nullptr);
    if (mode == 3 && reply.good && !create) {
        FSSpec probe;
        uint8_t leaf[256];
        std::memcpy(leaf, reply.location.name, size_t(reply.location.name[0]) + 1);
        if (TbxFSMakeFSSpec(reply.location.vRefNum, reply.location.parID, leaf, &probe) == fnfErr) {
            name[0] = 0;
            OpenDocumentDialog(name, type, 0, &reply, nullptr);
        }
    }
    TbxTextWinToMac(name + 1, name[0]);
    if (!reply.good) return;
    if (mode == 3) {
        SetOk(p, 1);
        return;
    }
    int16_t ref = 0;
    if (create) {
        // The new document replaces the old one only when it is closed
        // whole: a crash or a full disk leaves the old one as it was.
        err = TbxFSpOpenReplacement(&reply.location, EngineCreatorCode, type, &ref);
        if (err != noErr) {
            ReportErrorWithName(76, err, name);
            return;
        }
    } else {
        int8_t permission = mode == 0 ? fsRdWrPerm : mode == 1 ? fsWrPerm : mode == 2 ? fsRdPerm : fsCurPerm;
        err = TbxFSpOpenDF(&reply.location, permission, &ref);
        if (err != noErr) {
            ReportErrorWithName(75, err, name);
            return;
        }
        int32_t length = 0;
        if (append) TbxGetEOF(ref, &length);
        TbxSetFPos(ref, fsFromStart, length);
    }
    RememberDocument(ref);
    SetOk(p, 1);
    SetDocumentReferenceResult(call, ref);
}

bool IsPortCode(int32_t code) {
    return code == 0 || code == 20 || code == 30 || code == 40 || code == 1 || code == 21 || code == 31 ||
           code == 41 || (code >= 101 && code <= 499);
}

int16_t PortOfCode(int32_t code) {
    if (code >= 101) return int16_t(code % 100);
    return (code % 10) == 1 ? 1 : 2;
}

} // namespace

// --- The channel ---

bool ChannelIsPort(const ProcessRecord* p) { return p->channelOutput < 0 || p->channelInput < 0; }

void SerialDeviceOfPort(int16_t port, char* device, int32_t size) {
    char key[32];
    std::snprintf(key, sizeof key, "SerialPort%d", port);
    win32::GetPrivateProfileStringA("QZ", key, "", device, win32::DWORD(size), "QZ.INI");
}

void CloseChannel(ProcessRecord* p) {
    if (p->channelIsDocument) {
        if (p->channelOutput) CloseFileChecked(p->channelOutput);
        FlushAllVolumes();
    } else {
        if (p->channelOutput) TbxCloseDriver(p->channelOutput);
        if (p->channelInput) TbxCloseDriver(p->channelInput);
    }
    p->channelOutput = p->channelInput = 0;
    p->channelIsDocument = 0;
}

void CloseProcessChannel(ProcessRecord* record) {
    if (!record) return;
    CloseChannel(record);
    // Documents the process left open can no longer be named by anyone:
    // closed with it, so that what it wrote is kept.
    for (size_t i = 0; i < gDocuments.open.size();) {
        if (gDocuments.open[i].record != record->recordNumber) {
            ++i;
            continue;
        }
        CloseFileChecked(gDocuments.open[i].ref);
        gDocuments.open.erase(gDocuments.open.begin() + std::ptrdiff_t(i));
    }
    if (record->channelInputBuffer) TbxDisposeHandle(record->channelInputBuffer);
    record->channelInputBuffer = 0;
    record->channelInputCount = 0;
}

bool ChannelWrite(ProcessRecord* p, const uint8_t* bytes, int32_t count) {
    if (!p->channelOutput) {
        ReportError(52, notOpenErr);
        p->channelUserCancel = 1;
        return false;
    }
    if (count <= 0) return true;
    OSErr err = noErr;
    if (p->channelIsDocument) {
        int32_t n = count;
        err = TbxFSWrite(p->channelOutput, &n, bytes);
        if (err != noErr) ReportError(42, err);
    } else {
        SerialWriteBlock block{0, p->channelOutput, bytes, count, 0};
        TbxSerWriteAsync(&block);
        uint32_t started = TbxTickCount();
        while (block.ioResult == 1) {
            if ((err = WaitEnds(p, started)) != 0) break;
            YieldProcess();
            TbxSerWritePoll(&block);
        }
        if (err == noErr) err = block.ioResult;
        if (err != noErr) ReportError(52, err);
    }
    if (err != noErr) p->channelUserCancel = 1;
    return err == noErr;
}

int32_t ChannelRead(ProcessRecord* p, uint8_t* out, int32_t count, bool suppressErrors) {
    if (count <= 0) return 0;
    if (!p->channelInput) {
        if (!suppressErrors) ReportError(52, notOpenErr);
        p->channelUserCancel = 1;
        return 0;
    }
    if (p->channelIsDocument) {
        int32_t n = count;
        OSErr err = TbxFSRead(p->channelInput, &n, out);
        if (err != noErr && err != eofErr) {
            if (!suppressErrors) ReportError(41, err);
            p->channelUserCancel = 1;
        } else if (n < count) {
            p->channelUserCancel = 1;
        }
        return n;
    }
    int32_t got = 0;
    uint32_t started = TbxTickCount();
    while (got < count) {
        if (p->channelInputCount > 0) {
            int32_t take = std::min(count - got, p->channelInputCount);
            uint8_t* buffer = reinterpret_cast<uint8_t*>(TbxDeref(p->channelInputBuffer));
            std::memcpy(out + got, buffer, size_t(take));
            std::memmove(buffer, buffer + take, size_t(p->channelInputCount - take));
            p->channelInputCount -= take;
            got += take;
            continue;
        }
        int32_t waiting = 0;
        OSErr err = TbxSerGetBuf(p->channelInput, &waiting);
        if (err == noErr && waiting > 0) {
            // The buffer grows as bytes arrive, never by a length read.
            if (!p->channelInputBuffer) p->channelInputBuffer = TbxNewHandle(0);
            if (p->channelInputBuffer) TbxSetHandleSize(p->channelInputBuffer, waiting);
            if (!p->channelInputBuffer || TbxMemError() != noErr) {
                err = memFullErr;
            } else {
                int32_t n = waiting;
                err = TbxSerRead(p->channelInput, &n, TbxDeref(p->channelInputBuffer));
                p->channelInputCount = n;
                started = TbxTickCount();
            }
        }
        if (err == noErr && waiting == 0) {
            err = WaitEnds(p, started);
            if (err == noErr) Wait(p);
        }
        if (err != noErr) {
            ReportError(52, err);
            p->channelUserCancel = 1;
            break;
        }
    }
    return got;
}

// --- Documents ---

void OpenDocumentRef(CommandCall* call) { OpenDocumentCommand(call, false, false); }

void AppendDocumentRef(CommandCall* call) { OpenDocumentCommand(call, false, true); }

void CreateDocumentRef(CommandCall* call) { OpenDocumentCommand(call, true, false); }

void CloseDocumentRef(CommandCall* call) { CloseDocument(int16_t(GetLongParameter(call, 1))); }

OSErr CheckDocumentReference(int16_t ref) {
    ProcessRecord* p = CurrentProcessRecord();
    if (ref == 0) return rfNumErr;
    if (p && p->channelIsDocument && p->channelOutput == ref) return noErr;
    int16_t record = CurrentRecordNumber();
    for (const OpenDocument& d : gDocuments.open)
        if (d.ref == ref && d.record == record) return noErr;
    return rfNumErr;
}

void ResetDocumentReferences() { gDocuments = DocumentReferences{}; }

void DeleteDocument(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    uint8_t name[256], converted[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err == noErr) {
        std::memcpy(converted, name, size_t(name[0]) + 1);
        TbxTextMacToWin(converted + 1, converted[0]);
        FSSpec location;
        err = TbxFSMakeFSSpec(0, 0, converted, &location);
        if (err == noErr) {
            CInfoPBRec record{converted, 0, 0, 0, 0, 0, 0};
            if (TbxPBGetCatInfo(&record) == noErr && (record.ioFlAttrib & 0x10)) err = fnfErr;
        }
        if (err == noErr) err = TbxFSpDelete(&location);
        if (err == dirNFErr) err = fnfErr;
    }
    if (err != noErr) {
        ReportErrorWithName(110, err, name);
        return;
    }
    SetOk(p, 1);
}

void MapFileTypeToExtension(CommandCall* call) {
    uint8_t type[256], extension[256], description[256] = {0};
    GetStringParameter(call, 1, type);
    GetStringParameter(call, 2, extension);
    GetOptionalStringParameter(call, 3, description);
    if (type[0] != 4) {
        RaiseCommandError(65, call);
        return;
    }
    if (extension[0] < 1 || extension[0] > 3) {
        RaiseCommandError(66, call);
        return;
    }
    char ext[4] = {0}, text[32] = {0};
    std::memcpy(ext, extension + 1, extension[0]);
    std::memcpy(text, description + 1, std::min<size_t>(description[0], 31));
    AddExtensionForFileType(FourCharCodeOf(type), ext, text);
}

void PickFolderPath(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    static const uint8_t kEmpty[1] = {0};
    SetStringResult(call, kEmpty);
    SetOk(p, 0);
    uint8_t message[256] = {0};
    GetOptionalStringParameter(call, 1, message);
    MacHandleString prompt;
    prompt.SetFromPascal(message);
    SystemEnvironment* environment = GetSystemEnvironment();
    FolderSpec* folder = environment ? environment->ChooseFolder(&prompt) : nullptr;
    if (!folder) return;
    MacHandleString path;
    folder->GetFullPath(&path);
    delete folder;
    uint8_t text[256];
    text[0] = uint8_t(path.CopyMacCharacters(text + 1, 255));
    SetStringResult(call, text);
    SetOk(p, 1);
}

// --- Choosing the channel ---

void SetChannel(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    int32_t code = GetLongParameter(call, 1);
    bool document = code == 10 || code == 12 || code == 13;
    if (!IsPortCode(code) && !document && code != 11) {
        RaiseCommandError(29, call);
        return;
    }
    CloseChannel(p);
    if (code == 11) return;
    if (document) {
        uint8_t name[256];
        OSErr err = ReadPathParameter(call, 2, name);
        if (err == paramErr) return;
        if (err != noErr) {
            ReportErrorWithName(26, err, name);
            return;
        }
        TbxTextMacToWin(name + 1, name[0]);
        DocumentReply reply{};
        uint32_t text = MakeFourCharCode("TEXT");
        if (code == 12) SaveDocumentDialog(name, nullptr, 0, text, 0, &reply, 0);
        else OpenDocumentDialog(name, code == 10 ? kAnyType : text, 0, &reply, nullptr);
        TbxTextWinToMac(name + 1, name[0]);
        if (!reply.good) return;
        int16_t ref = 0;
        if (code == 12) {
            err = TbxFSpOpenReplacement(&reply.location, EngineCreatorCode, text, &ref);
            if (err != noErr) {
                ReportErrorWithName(26, err, name);
                return;
            }
        } else {
            err = TbxFSpCreate(&reply.location, EngineCreatorCode, text, 0);
            if (err != noErr && err != dupFNErr) {
                ReportErrorWithName(26, err, name);
                return;
            }
            err = TbxFSpOpenDF(&reply.location, fsRdWrPerm, &ref);
            if (err != noErr) {
                ReportErrorWithName(27, err, name);
                return;
            }
            TbxSetFPos(ref, fsFromStart, 0);
        }
        p->channelOutput = p->channelInput = ref;
        p->channelIsDocument = 1;
        SetOk(p, 1);
        return;
    }
    int16_t port = PortOfCode(code);
    char device[256];
    SerialDeviceOfPort(port, device, sizeof device);
    // The drivers' opening may wait: the process's event traps stay the
    // engine's meanwhile so that it can yield.
    PointEventTrapsAtEngine();
    OSErr err = device[0] ? TbxOpenDriver(device, OutputDriver(port)) : OSErr(openErr);
    if (err == noErr) {
        err = TbxOpenDriver(device, InputDriver(port));
        if (err != noErr) TbxCloseDriver(OutputDriver(port));
    }
    PointEventTrapsAtSaved();
    if (err != noErr) {
        ReportError(27, err);
        return;
    }
    p->channelOutput = OutputDriver(port);
    p->channelInput = InputDriver(port);
    TypedValue* setting = ValueParameter(call, 2);
    if (!setting || setting->type == kTextValue || setting->type == kStringValue) return;
    int16_t word = int16_t(std::lround(GetRealParameter(call, 2)));
    int16_t drivers[2] = {OutputDriver(port), InputDriver(port)};
    bool software = code == 20 || code == 21 || (code >= 201 && code <= 299);
    bool hardware = code == 30 || code == 31 || code == 40 || code == 41 || (code >= 301 && code <= 499);
    SerShk shake{uint8_t(software ? 255 : 0), uint8_t(hardware ? 255 : 0), 17, 19, 112, 128,
                 uint8_t(software ? 255 : 0), uint8_t(hardware ? 255 : 0)};
    for (int16_t d : drivers) {
        TbxSerReset(d, word);
        TbxSerHShake(d, &shake);
        if (hardware) TbxControl(d, 14, &shake);
    }
    SetOk(p, 1);
}

void SetReceiveTimeout(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    int32_t seconds = GetLongParameter(call, 1);
    p->channelTimeout = std::max(0, seconds) * 60;
}

void LoadCharacterMap(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    int32_t direction = 0;
    GetOptionalLongParameter(call, 2, &direction);
    uint8_t* map = direction < 1 ? p->channelOutputMap : p->channelInputMap;
    if (IsStarParameter(call, 1)) {
        for (int b = 0; b < 256; ++b)
            map[b] = uint8_t(b);
        SetOk(p, 1);
        return;
    }
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    int16_t ref = 0;
    if (err == noErr) {
        TbxTextMacToWin(name + 1, name[0]);
        DocumentReply reply{};
        OpenDocumentDialog(name, MakeFourCharCode("FILT"), 0, &reply, nullptr);
        TbxTextWinToMac(name + 1, name[0]);
        if (!reply.good) return;
        err = TbxFSpOpenDF(&reply.location, fsRdPerm, &ref);
    }
    uint8_t read[256];
    int32_t n = 256;
    if (err == noErr) {
        err = TbxFSRead(ref, &n, read);
        // A map shorter than 256 bytes is no map: the old one stays.
        if (err == eofErr || (err == noErr && n < 256)) err = eofErr;
    }
    if (ref) TbxFSClose(ref);
    if (err != noErr) {
        ReportErrorWithName(33, err, name);
        return;
    }
    std::memcpy(map, read, 256);
    SetOk(p, 1);
}

// --- Bytes ---

void SendBytes(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    p->channelUserCancel = 0;
    int16_t ref = 0;
    bool override = DocumentReferenceParameter(call, 1, &ref);
    if (override && CheckDocumentReference(ref) != noErr) {
        ReportError(42, rfNumErr);
        p->channelUserCancel = 1;
        return;
    }
    Handle text = GetTextParameter(call, override ? 2 : 1);
    int32_t length = text ? TbxGetHandleSize(text) : 0;
    if (length == 0) {
        if (text) DisposeHandleChecked(text);
        SetOk(p, 1);
        return;
    }
    {
        std::unique_ptr<ChannelOverride> scope;
        if (override) scope = std::make_unique<ChannelOverride>(p, ref);
        if (!p->channelOutput) {
            ReportError(52, notOpenErr);
            p->channelUserCancel = 1;
        } else {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(text));
            for (int32_t i = 0; i < length; ++i)
                bytes[i] = p->channelOutputMap[bytes[i]];
            ChannelWrite(p, bytes, length);
        }
    }
    DisposeHandleChecked(text);
    if (!p->channelUserCancel) SetOk(p, 1);
}

namespace {
// Stores received bytes into the variable: a string variable up to its
// width, anything else a text.
void StoreReceived(CommandCall* call, int16_t n, const uint8_t* bytes, int32_t length) {
    static const uint8_t kNone[1] = {0};
    SetTextVariableParameterFromBytes(call, n, length > 0 ? bytes : kNone, length);
}
} // namespace

void ReceiveBytes(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    p->channelUserCancel = 0;
    int16_t ref = 0;
    bool override = DocumentReferenceParameter(call, 1, &ref);
    if (override && CheckDocumentReference(ref) != noErr) {
        ReportError(41, rfNumErr);
        p->channelUserCancel = 1;
        return;
    }
    int16_t variable = override ? 2 : 1;
    std::unique_ptr<ChannelOverride> scope;
    if (override) scope = std::make_unique<ChannelOverride>(p, ref);
    TypedValue* what = ValueParameter(call, int16_t(variable + 1));
    std::vector<uint8_t> collected;
    if (what && (what->type == kTextValue || what->type == kStringValue)) {
        uint8_t text[256];
        GetStringParameter(call, int16_t(variable + 1), text);
        uint8_t delimiter = text[0] ? text[1] : 0;
        while (!p->channelUserCancel) {
            uint8_t b;
            if (ChannelRead(p, &b, 1, true) != 1) break;
            b = p->channelInputMap[b];
            if (b == delimiter) break;
            if (int32_t(collected.size()) < kDelimitedLimit) collected.push_back(b);
        }
    } else {
        int32_t count = int32_t(std::lround(GetRealParameter(call, int16_t(variable + 1))));
        count = std::clamp<int32_t>(count, 0, 32767);
        collected.resize(size_t(count));
        int32_t got = ChannelRead(p, collected.data(), count, false);
        collected.resize(size_t(got));
        for (uint8_t& b : collected)
            b = p->channelInputMap[b];
    }
    StoreReceived(call, variable, collected.data(), int32_t(collected.size()));
    if (!p->channelUserCancel) SetOk(p, 1);
}

void ReceiveWaitingBytes(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (p->channelIsDocument || !p->channelInput) return;
    std::vector<uint8_t> bytes;
    if (p->channelInputCount > 0) {
        const uint8_t* buffer = reinterpret_cast<const uint8_t*>(TbxDeref(p->channelInputBuffer));
        bytes.assign(buffer, buffer + p->channelInputCount);
        p->channelInputCount = 0;
    }
    int32_t waiting = 0;
    if (TbxSerGetBuf(p->channelInput, &waiting) == noErr && waiting > 0) {
        size_t had = bytes.size();
        bytes.resize(had + size_t(waiting));
        int32_t n = waiting;
        TbxSerRead(p->channelInput, &n, bytes.data() + had);
        bytes.resize(had + size_t(n));
    }
    for (uint8_t& b : bytes)
        b = p->channelInputMap[b];
    StoreReceived(call, 1, bytes.data(), int32_t(bytes.size()));
}

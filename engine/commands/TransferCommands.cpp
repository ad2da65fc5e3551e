// The variable transfer commands: variables sent and received through the
// process's channel, and saved to and loaded from variable documents.
#include "engine/services/DocumentDialogs.h"
#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/Channels.h"
#include "engine/commands/CommandTable.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/commands/RecordTransfer.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/TransferFormats.h"
#include "engine/core/interp/ValueAccess.h"
#include "platform/toolbox/Catalog.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The cache kind of the block a record is serialized into for sending.
constexpr int16_t kSentRecordKind = 2;

// The field is written before SetOKVariable runs, since that call is handed no value of its own.
void SetOk(ProcessRecord* p, int16_t ok) {
    p->ok = ok;
    SetOKVariable();
}

// The bytes of the channel.
class ChannelSource : public TransferSource {
public:
    explicit ChannelSource(ProcessRecord* p) : p_(p) {}
    int32_t Read(uint8_t* out, int32_t count) override { return ChannelRead(p_, out, count, false); }
    int64_t Remaining() override {
        // A channel that is no document has no end to measure, so -1 stands for an unknown amount.
        // For a document the answer is the distance from the mark to the end, such as 60 at mark
        // 40 of 100 bytes, or 0 when either cannot be read.
        if (!p_->channelIsDocument) return -1;
        int32_t end = 0, at = 0;
        if (TbxGetEOF(p_->channelInput, &end) != noErr || TbxGetFPos(p_->channelInput, &at) != noErr) return 0;
        return end - at;
    }

private:
    ProcessRecord* p_;
};

// The bytes of an open document.
class FileSource : public TransferSource {
public:
    explicit FileSource(int16_t ref) : ref_(ref) {}
    int32_t Read(uint8_t* out, int32_t count) override {
        // The count goes in as the bytes wanted and comes back as the bytes read, so a read that
        // meets the end gives a short count: 10 wanted with 4 left returns 4. Reaching the end is
        // not kept as an error; another failure is, and a later good read does not clear it.
        int32_t n = count;
        OSErr err = TbxFSRead(ref_, &n, out);
        if (err != noErr && err != eofErr) error = err;
        return n;
    }
    int64_t Remaining() override {
        int32_t end = 0, at = 0;
        if (TbxGetEOF(ref_, &end) != noErr || TbxGetFPos(ref_, &at) != noErr) return 0;
        return end - at;
    }
    // LoadVariablesDocument reads this after a damaged entry, to tell a failed read from a
    // document that merely ended early.
    OSErr error = noErr;

private:
    int16_t ref_;
};

// The variable's value, for sending (null when the item is no variable);
// ReleaseSent after.
TypedValue* FetchForSending(CommandCall* call, int16_t n) {
    if (!FetchVariableParameter(call, n)) return nullptr;
    // The value lies in the process's command scratch, which the next fetch uses again, so a
    // caller must finish with it and release it before fetching another.
    return &ProcessCommandScratch().fetched;
}

void ReleaseSent(ProcessRecord* p) {
    TypedValue* fetched = &ProcessCommandScratch().fetched;
    // An element's value is a copy of the command's own.
    if (p->elementIndex != -1 && !(fetched->type >= kTwoDimensionalArray && fetched->type <= kBooleanArray))
        DisposeValue(fetched);
    // Marked undefined even when nothing was disposed, so that the scratch no longer refers to
    // handles that belong to the variable itself.
    fetched->type = kUndefinedValue;
}

} // namespace

// Changes value in place to the type that current has, reading no more of current than its type
// and, for a string, its width. On false the value is left as it came, and the caller still has to
// release it.
bool ConvertForTypedVariable(const TypedValue* current, TypedValue* value) {
    uint8_t want = current->type, have = value->type;
    // Two strings go on to the code below even though their types match, because the received one
    // may be longer than the variable's width.
    if (want == have && want != kStringValue) return true;
    auto isNumber = [](uint8_t t) { return t == kRealValue || t == kLongValue || t == kTimeValue; };
    if (want == kRealValue && isNumber(have)) {
        interp::SetReal(value, interp::NumberAsReal(value));
        return true;
    }
    if ((want == kLongValue || want == kTimeValue) && isNumber(have)) {
        // Reals round to the nearest whole number with halves away from zero: 2.5 becomes 3 and
        // -2.5 becomes -3.
        double x = have == kRealValue ? std::round(interp::RealOf(value)) : double(interp::LongOf(value));
        // The limits are tested before the cast, since casting a double beyond the 32-bit range is
        // undefined in C++; 3000000000.0 becomes 2147483647.
        int32_t n = x >= 2147483647.0 ? INT32_MAX : x <= -2147483648.0 ? INT32_MIN : int32_t(x);
        interp::SetLongValue(value, n, want);
        return true;
    }
    if ((want == kTextValue || want == kStringValue) && (have == kTextValue || have == kStringValue)) {
        int32_t length = 0;
        const uint8_t* chars = interp::CharactersOf(value, &length);
        if (want == kTextValue) {
            if (have == kTextValue) return true;
            Handle h = TbxNewHandle(length);
            if (!h) return false;
            if (length) std::memcpy(TbxDeref(h), chars, size_t(length));
            interp::SetText(value, int16_t(length), h);
            return true;
        }
        int16_t width = interp::Get<int16_t>(current, 2);
        uint8_t text[256];
        // The shortest of the text, the declared width and the 255 that a length byte can hold:
        // 300 characters for a variable of width 20 keep the first 20.
        text[0] = uint8_t(std::min<int32_t>({length, width, 255}));
        std::memcpy(text + 1, chars, text[0]);
        // The characters were copied to the local buffer first because chars may point into the
        // value that is released here.
        interp::Release(value);
        value->type = kStringValue;
        interp::Put(value, 2, width);
        std::memcpy(interp::Bytes(value) + vt::StringText, text, size_t(text[0]) + 1);
        return true;
    }
    return false;
}

namespace {

// Puts a received value (its handles passing) into variable n.
void AssignReceived(CommandCall* call, int16_t n, TypedValue* value) {
    // Takes over the received value on every path: it is stored in the variable, or released when
    // the parameter is no variable or its type cannot be met.
    void* item = FetchVariableParameter(call, n);
    if (!item) {
        interp::Release(value);
        return;
    }
    ProcessRecord* p = CurrentProcessRecord();
    // Copied before ReleaseSent, which marks the scratch undefined. Handles in the copy may be
    // gone after that, so just its type and string width may be used.
    TypedValue current = ProcessCommandScratch().fetched;
    ReleaseSent(p);
    // Conversion applies in compiled mode to a variable that already has a type; otherwise the
    // variable takes the type of the received value.
    if (CompiledModeWord && current.type != kUndefinedValue && !ConvertForTypedVariable(&current, value)) {
        interp::Release(value);
        value->type = kUndefinedValue;
        SetVariableParameter(item, value);
        RaiseCommandError(54, call);
        return;
    }
    SetVariableParameter(item, value);
}

} // namespace

void SendVariables(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    // A flag left set from before would end the loop before the first variable was sent.
    p->channelUserCancel = 0;
    bool port = ChannelIsPort(p);
    for (int16_t n = 1; n <= call->parameterCount && LastError == 0 && !p->channelUserCancel; ++n) {
        TypedValue* value = FetchForSending(call, n);
        if (!value) break;
        std::vector<uint8_t> bytes;
        bool known = EncodeChannelValue(value, port, &bytes);
        // The encoded bytes are a separate copy, so the scratch can be released before the write.
        // A value the encoder does not know sends nothing, and the loop goes on.
        ReleaseSent(p);
        if (known) ChannelWrite(p, bytes.data(), int32_t(bytes.size()));
    }
    if (!p->channelUserCancel) SetOk(p, 1);
}

void ReceiveVariables(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    p->channelUserCancel = 0;
    ChannelSource source(p);
    bool port = ChannelIsPort(p);
    for (int16_t n = 1; n <= call->parameterCount && LastError == 0; ++n) {
        TypedValue value;
        TransferRead read = ReadChannelValue(&source, port, &value);
        if (read == TransferRead::kDamaged) {
            // The cancel flag also serves as the failure mark, keeping ok at 0 below. Variables
            // already received keep their new values.
            p->channelUserCancel = 1;
            break;
        }
        if (read == TransferRead::kValue) AssignReceived(call, n, &value);
    }
    if (!p->channelUserCancel && LastError == 0) SetOk(p, 1);
}

void SaveVariablesDocument(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err != noErr) {
        ReportErrorWithName(28, err, name);
        return;
    }
    // The name is converted in place for the dialog and back afterwards, because the error reports
    // below use it again.
    TbxTextMacToWin(name + 1, name[0]);
    DocumentReply reply{};
    SaveDocumentDialog(name, nullptr, 0, MakeFourCharCode("VAR1"), 0, &reply, 0);
    TbxTextWinToMac(name + 1, name[0]);
    if (!reply.good) return;
    int16_t ref = 0;
    err = TbxFSpOpenReplacement(&reply.location, EngineCreatorCode, MakeFourCharCode("VAR1"), &ref);
    if (err != noErr) {
        ReportErrorWithName(28, err, name);
        return;
    }
    std::vector<uint8_t> bytes;
    bool failed = false;
    for (int16_t n = 2; n <= call->parameterCount && LastError == 0 && !failed; ++n) {
        // Success is assumed from the first variable on, and a failed write or close takes it
        // back.
        SetOk(p, 1);
        TypedValue* value = FetchForSending(call, n);
        if (!value) break;
        bytes.clear();
        bool known = EncodeDocumentEntry(value, &bytes);
        ReleaseSent(p);
        int32_t count = int32_t(bytes.size());
        if (known && (err = TbxFSWrite(ref, &count, bytes.data())) != noErr) failed = true;
    }
    bytes.clear();
    EncodeDocumentEnd(&bytes);
    int32_t count = int32_t(bytes.size());
    // Skipped after an earlier failure, so err still holds the first error when it is reported.
    if (!failed && (err = TbxFSWrite(ref, &count, bytes.data())) != noErr) failed = true;
    if (failed) {
        // A document that could not be written whole does not replace the old one.
        TbxFSDiscard(ref);
        ReportErrorWithName(29, err, name);
        SetOk(p, 0);
        return;
    }
    // The close can fail too, and that counts as a failed save just like a failed write.
    err = CloseFileChecked(ref);
    FlushAllVolumes();
    if (err != noErr) {
        ReportErrorWithName(29, err, name);
        SetOk(p, 0);
    }
}

void LoadVariablesDocument(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    uint8_t name[256];
    OSErr err = ReadPathParameter(call, 1, name);
    if (err != noErr) {
        ReportErrorWithName(30, err, name);
        return;
    }
    TbxTextMacToWin(name + 1, name[0]);
    DocumentReply reply{};
    OpenDocumentDialog(name, MakeFourCharCode("VAR1"), 0, &reply, nullptr);
    TbxTextWinToMac(name + 1, name[0]);
    if (!reply.good) return;
    int16_t ref = 0;
    err = TbxFSpOpenDF(&reply.location, fsRdPerm, &ref);
    if (err != noErr) {
        // A missing document leaves ok at 0 without a message.
        if (err != fnfErr) ReportErrorWithName(30, err, name);
        return;
    }
    SetOk(p, 1);
    FileSource source(ref);
    for (int16_t n = 2; n <= call->parameterCount && LastError == 0; ++n) {
        TypedValue value;
        TransferRead read = ReadDocumentEntry(&source, &value);
        // The end entry is no error: ok stays 1 and the variables beyond it are unchanged.
        if (read == TransferRead::kEnd) break;
        if (read == TransferRead::kDamaged) {
            // A document that ends early or holds a length its type
            // refuses: what came before stays, the rest is unchanged.
            ReportErrorWithName(30, source.error != noErr ? source.error : OSErr(eofErr), name);
            SetOk(p, 0);
            break;
        }
        if (read == TransferRead::kValue) AssignReceived(call, n, &value);
    }
    CloseFileChecked(ref);
}

void SendCurrentRecord(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    // A flag left by an earlier transfer says nothing about this one.
    p->channelUserCancel = 0;
    int16_t first;
    int16_t table = CommandTable(call, &first);
    if (!table) return;
    TableContext* context = GetTableContext(table);
    if (context && context->loaded && context->recordBuffer) {
        Handle definition = GetTableDefinition(table);
        int32_t size = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
        Handle image = CacheAllocate(size + kCachedRecordPrefix, kSentRecordKind);
        if (!image) {
            ReportError(42, memFullErr);
            p->channelUserCancel = 1;
        } else {
            std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
            // The image goes by address, so the call may replace it; the size to send is therefore
            // taken from the block afterwards and not from the earlier estimate.
            OSErr err = SerializeRecord(definition, GetTableContext(table)->recordBuffer, table, 0, -1, &image, 0);
            if (err != noErr) {
                ReportError(42, err);
                p->channelUserCancel = 1;
            } else {
                std::vector<uint8_t> bytes;
                // The cache's prefix at the front of the block stays behind; the channel gets the
                // record bytes after it.
                EncodeChannelRecord(reinterpret_cast<const uint8_t*>(TbxDeref(image)) + kCachedRecordPrefix,
                                    CacheBlockSize(image) - kCachedRecordPrefix, ChannelIsPort(p), &bytes);
                ChannelWrite(p, bytes.data(), int32_t(bytes.size()));
            }
            CacheRelease(image);
        }
    }
    if (!p->channelUserCancel) SetOk(p, 1);
    FinishTableCommand(call);
}

void ReceiveRecord(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetOk(p, 0);
    p->channelUserCancel = 0;
    int16_t first;
    int16_t table = CommandTable(call, &first);
    if (!table || !GetTableContext(table)) return;
    Handle definition = GetTableDefinition(table);
    UnloadCurrentRecord(table);
    // With no record loaded after the unloading, one is loaded here to give the received data a
    // buffer to replace.
    if (!GetTableContext(table)->loaded) {
        LoadCurrentRecord(-3, table, 0, 0);
        TableContext* context = GetTableContext(table);
        if (context->recordBuffer) MarkAllFieldFlags(definition, context->recordBuffer);
    }
    ChannelSource source(p);
    std::vector<uint8_t> data;
    Handle buffer = 0;
    TableContext* context = GetTableContext(table);
    // The order matters: bytes are read from the channel only with a record loaded, and the buffer
    // is built only from bytes read whole. A failure at any step leaves the record's buffer in
    // place and ok at 0.
    if (!context->loaded || !ReadChannelRecord(&source, ChannelIsPort(p), &data) ||
        !(buffer = RecordFromReceivedBytes(&data, definition, table, GetTableContext(table)->recordNumber))) {
        p->channelUserCancel = 1;
    } else {
        context = GetTableContext(table);
        Handle previous = context->recordBuffer;
        // The new buffer is put in place before the previous one is freed, so the context does not
        // point at freed memory in between.
        context->recordBuffer = buffer;
        context->modified = 1;
        MarkAllFieldFlags(definition, buffer);
        MarkAllFieldsModified(table);
        if (previous) FreeRecordBuffer(definition, previous);
    }
    if (!p->channelUserCancel) SetOk(p, 1);
    FinishTableCommand(call);
}

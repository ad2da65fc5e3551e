// Fuzz target for the variable transfer readers: the input is read as a
// variable document ('VAR1'), as the channel format of a document and as
// the channel format of a serial port, each into up to six values. Beyond
// not reading outside the input:
// - an accepted value is well-formed: a text of at most 32767 characters
//   inside its handle, a string no longer than its width (at most 255), a
//   picture or BLOB whose size equals its handle's;
// - an accepted value written again and read back is the same value;
// - a damaged entry yields no value and owns nothing;
// - no handle outlives the input.
// The input is also read as a record in the channel format of a document
// and of a port and rebuilt as a received record is (without a definition,
// every field in its stored type): a refused record holds nothing; an
// accepted one written again has the size computed for it and reads back to
// the same bytes.
#include "engine/db/Records.h"
#include "engine/db/RecordWriting.h"
#include "engine/core/Errors.h"
#include "engine/commands/RecordTransfer.h"
#include "engine/commands/TransferFormats.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <vector>

namespace {

void CheckWellFormed(const TypedValue* v) {
    switch (v->type) {
    case kTextValue: {
        int16_t length = interp::TextLengthOf(v);
        Handle h = interp::TextHandleOf(v);
        FuzzCheck(length >= 0, "text length not negative");
        FuzzCheck(h && TbxGetHandleSize(h) >= length, "text inside its handle");
        break;
    }
    case kStringValue: {
        int16_t width = interp::Get<int16_t>(v, 2);
        FuzzCheck(width >= 0 && width <= 255, "string width within 255");
        FuzzCheck(interp::Bytes(v)[vt::StringText] <= width, "string within its width");
        break;
    }
    case kPictureValue:
    case kBlobValue: {
        Handle h = interp::DataHandleOf(v);
        FuzzCheck(h && TbxGetHandleSize(h) == interp::Get<int32_t>(v, 2), "data size equals its handle");
        break;
    }
    default: break;
    }
}

using Reader = TransferRead (*)(TransferSource*, bool, TypedValue*);

TransferRead ReadDocument(TransferSource* source, bool, TypedValue* v) { return ReadDocumentEntry(source, v); }

bool Encode(int format, const TypedValue* v, std::vector<uint8_t>* out) {
    return format == 0 ? EncodeDocumentEntry(v, out) : EncodeChannelValue(v, format == 2, out);
}

int ReadAll(const uint8_t* data, size_t size, int format) {
    MemorySource source(data, size);
    int accepted = 0;
    for (int n = 0; n < 6; ++n) {
        TypedValue v;
        TransferRead read = format == 0 ? ReadDocument(&source, false, &v) : ReadChannelValue(&source, format == 2, &v);
        if (read == TransferRead::kDamaged || read == TransferRead::kEnd) {
            FuzzCheck(v.type == kUndefinedValue, "a refused entry yields no value");
            break;
        }
        if (read != TransferRead::kValue) continue;
        ++accepted;
        CheckWellFormed(&v);
        std::vector<uint8_t> again;
        FuzzCheck(Encode(format, &v, &again), "an accepted value can be written");
        MemorySource back(again.data(), again.size());
        TypedValue w;
        TransferRead reread =
            format == 0 ? ReadDocument(&back, false, &w) : ReadChannelValue(&back, format == 2, &w);
        FuzzCheck(reread == TransferRead::kValue && SameTransferredValue(&v, &w), "a value reads back equal");
        interp::Release(&w);
        interp::Release(&v);
    }
    return accepted;
}

constexpr int16_t kFuzzTable = 1;

// The stored bytes of a record buffer, as a sender writes them.
std::vector<uint8_t> StoredBytes(Handle buffer) {
    int32_t size = ComputeStoredRecordSize(0, buffer, kFuzzTable, 0);
    Handle image = TbxNewHandleClear(size + kCachedRecordPrefix);
    FuzzCheck(image != 0, "room for the record");
    OSErr err = SerializeRecord(0, buffer, kFuzzTable, 0, -1, &image, 0);
    FuzzCheck(err == noErr, "an accepted record can be written");
    FuzzCheck(TbxGetHandleSize(image) == size + kCachedRecordPrefix, "the computed size is the size written");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(image)) + kCachedRecordPrefix;
    std::vector<uint8_t> out(bytes, bytes + size);
    TbxDisposeHandle(image);
    return out;
}

// A refused record is reported: the texts of the first report stay loaded,
// so one report goes first.
void LoadRecordReportTexts() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    ReportRecordError(0, kDamagedRecordErr, kFuzzTable, 0);
    LastError = 0;
}

int ReadRecord(const uint8_t* data, size_t size, bool port) {
    int32_t handles = TbxLiveHandleCount();
    MemorySource source(data, size);
    std::vector<uint8_t> bytes;
    if (!ReadChannelRecord(&source, port, &bytes)) {
        FuzzCheck(bytes.empty(), "a refused length yields no bytes");
        return 0;
    }
    FuzzCheck(!bytes.empty() && bytes.size() <= size, "the record's bytes lie in the input");
    Handle buffer = RecordFromReceivedBytes(&bytes, 0, kFuzzTable, -3);
    if (!buffer) {
        LastError = 0;
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused record holds nothing");
        return 0;
    }
    std::vector<uint8_t> once = StoredBytes(buffer);
    FreeRecordBuffer(0, buffer);
    std::vector<uint8_t> sent;
    EncodeChannelRecord(once.data(), int32_t(once.size()), port, &sent);
    MemorySource back(sent.data(), sent.size());
    std::vector<uint8_t> received;
    FuzzCheck(ReadChannelRecord(&back, port, &received) && received == once, "a record's bytes travel unchanged");
    Handle again = RecordFromReceivedBytes(&received, 0, kFuzzTable, -3);
    FuzzCheck(again != 0, "a written record reads back");
    FuzzCheck(StoredBytes(again) == once, "a record reads back to the same bytes");
    FreeRecordBuffer(0, again);
    FuzzCheck(TbxLiveHandleCount() == handles, "a received record releases its handles");
    return 1;
}

} // namespace

int FuzzTransfer(const uint8_t* data, size_t size) {
    LoadRecordReportTexts();
    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int accepted = 0;
    for (int format = 0; format < 3; ++format)
        accepted += ReadAll(bytes, size, format);
    for (bool port : {false, true})
        accepted += ReadRecord(bytes, size, port);
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the input");
    return accepted > 0 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Reports record the code without showing anything.
    gErrors.ErrorMessagesOn = 0;
    FuzzTransfer(data, size);
    return 0;
}
#endif

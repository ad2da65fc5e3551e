/*
 * Walks the opcodes of version-2 PICT data without drawing them, to find where a given opcode
 * stands. ScanFor reads an opcode, compares it with those wanted, and otherwise has
 * SkipPictOpcodeData work out how much data to pass over. That function reads the length fields
 * itself and returns only the bytes still to be skipped, or -1 when the walk cannot go on. The
 * scanner must be opened before a search, and MakePictureReader chooses the reader for a picture
 * format.
 */
#include "framework/graphics/PictReader.h"

#include "framework/foundation/Stream.h"
#include "framework/graphics/Picture.h"
#include "platform/toolbox/Pictures.h"

namespace {

constexpr uint16_t kEndOpcode = 0x00FF;

// Skips n bytes that must lie inside the stream.
bool SkipWithin(Stream* stream, int64_t n) {
    // The length is checked in 64 bits before it is narrowed for Skip.
    return stream->HasBytesLeft(n) && stream->Skip(int32_t(n)) == 0;
}

// A pixel pattern (0x0012-0x0014): a dither pattern, or a one-bit pattern, a
// pixel map, its colour table and its rows.
int32_t SkipPixelPattern(Stream* stream) {
    int16_t type = stream->ReadShort();
    if (stream->GetError() != 0) return -1;
    // A dither pattern has only its 8-byte one-bit pattern and a 6-byte RGB colour left.
    if (type == 2) return 14;
    if (!SkipWithin(stream, 8 + 4)) return -1; // one-bit pattern, base address
    int16_t rowBytesWord = stream->ReadShort();
    int16_t top = stream->ReadShort();
    stream->ReadShort(); // left
    int16_t bottom = stream->ReadShort();
    stream->ReadShort(); // right
    // Version, pack type, pack size, resolutions, pixel type, size and
    // components, plane bytes, colour table, reserved: 36 bytes.
    if (stream->GetError() != 0 || !SkipWithin(stream, 36)) return -1;
    if (!SkipWithin(stream, 6)) return -1; // colour table seed and flags
    int16_t entries = stream->ReadShort();
    // The table stores its entry count less one, at 8 bytes an entry: 255 means 256 entries, or
    // 2048 bytes.
    if (stream->GetError() != 0 || !SkipWithin(stream, (int64_t(entries) + 1) * 8)) return -1;
    // The top bit of the word is a flag and not part of the row length.
    int32_t rowBytes = uint16_t(rowBytesWord) & 0x7FFF;
    int32_t rows = int32_t(bottom) - top;
    if (rows < 0) return -1;
    // Rows shorter than 8 bytes are stored unpacked and without counts: 8 rows of 4 bytes leave 32
    // to skip.
    if (rowBytes < 8) {
        int64_t unpacked = int64_t(rows) * rowBytes;
        return stream->HasBytesLeft(unpacked) ? int32_t(unpacked) : -1;
    }
    for (int32_t row = 0; row < rows; ++row) {
        // Each packed row starts with its own byte count, which is a word once rowBytes exceeds
        // 250.
        int32_t count = rowBytes > 250 ? int32_t(uint16_t(stream->ReadShort())) : int32_t(stream->ReadByte());
        if (stream->GetError() != 0 || !SkipWithin(stream, count)) return -1;
    }
    return 0;
}

// Text opcodes: a fixed part, a count byte and the characters, padded to an
// even length.
int32_t SkipText(Stream* stream, int32_t fixedPart) {
    if (!SkipWithin(stream, fixedPart)) return -1;
    int32_t n = stream->ReadByte();
    if (stream->GetError() != 0) return -1;
    // The 1 is the count byte already read. With a fixed part of 4 and 4 characters the total is
    // 9, so a pad byte is added and 5 remain.
    return n + ((fixedPart + 1 + n) & 1);
}

} // namespace

int32_t SkipPictOpcodeData(Stream* stream, uint16_t op) {
    int32_t fixed = PictFixedDataLength(op);
    if (fixed >= 0) return fixed;
    // The bitmap and pixel-map opcodes are not measured, so a scan ends at the first one unless it
    // is itself wanted.
    if (op == 0x0090 || op == 0x0091 || (op >= 0x0098 && op <= 0x009B) || op == kEndOpcode) return -1;
    if (op == 0x0001 || (op >= 0x0070 && op <= 0x0077) || (op >= 0x0080 && op <= 0x0087)) {
        // The size word counts itself.
        int32_t size = uint16_t(stream->ReadShort());
        if (stream->GetError() != 0 || size < 2) return -1;
        return size - 2;
    }
    if ((op >= 0x0024 && op <= 0x0027) || op == 0x002F || (op >= 0x0092 && op <= 0x0097) ||
        (op >= 0x009C && op <= 0x009F) || (op >= 0x00A2 && op <= 0x00AF)) {
        // The cast keeps lengths from 32768 up positive; they would otherwise look like failures.
        int32_t length = uint16_t(stream->ReadShort());
        return stream->GetError() != 0 ? -1 : length;
    }
    if (op == 0x00A1) {
        stream->ReadShort(); // the comment's kind
        int32_t size = uint16_t(stream->ReadShort());
        return stream->GetError() != 0 ? -1 : size;
    }
    if ((op >= 0x00D0 && op <= 0x00FE) || op >= 0x8100) {
        int32_t length = stream->ReadLong();
        // A negative length is refused here, as it would point backwards.
        return stream->GetError() != 0 || length < 0 ? -1 : length;
    }
    switch (op) {
    case 0x0028: return SkipText(stream, 4);
    case 0x0029:
    case 0x002A: return SkipText(stream, 1);
    case 0x002B: return SkipText(stream, 2);
    case 0x002C: return SkipText(stream, 4);
    case 0x0012:
    case 0x0013:
    case 0x0014: return SkipPixelPattern(stream);
    default: return -1;
    }
}

int32_t PictOpcodeScanner::Open() {
    if (IsOpen()) return kStreamAlreadyOpen;
    int32_t error = stream_->OpenForReading();
    if (error != 0) return error;
    // Set only once the stream is open, so a failed opening leaves the marker as it was.
    openMarker_ = stream_->GetLength();
    stream_->SetByteOrder(kMsbFirst, -3);
    return 0;
}

void PictOpcodeScanner::Close() {
    if (!IsOpen()) return;
    stream_->Close();
    openMarker_ = -1;
}

// The stream must stand at an opcode. On success the result is that opcode's offset and the stream
// stands just past its word, ready for its data to be read.
int32_t PictOpcodeScanner::ScanFor(const uint16_t* opcodes, int32_t count) {
    for (;;) {
        int32_t at = stream_->GetPosition();
        uint16_t op = uint16_t(stream_->ReadShort());
        // The end opcode is tested before the wanted ones, so searching for it finds nothing.
        if (at < 0 || stream_->GetError() != 0 || op == kEndOpcode) return -1;
        for (int32_t i = 0; i < count; ++i)
            if (opcodes[i] == op) return at;
        int32_t skip = SkipPictOpcodeData(stream_, op);
        if (skip < 0 || !SkipWithin(stream_, skip)) return -1;
        // Version-2 data is padded to an even length.
        int32_t position = stream_->GetPosition();
        if (position < 0) return -1;
        if ((position & 1) && !SkipWithin(stream_, 1)) return -1;
    }
}

int32_t PictOpcodeScanner::FindOpcode(uint16_t opcode) {
    if (!IsOpen()) return -1;
    // Only a stream at position 0 is moved to the first opcode. Otherwise the search goes on from
    // where it stands, so a caller looking for the next match must first pass over the data of the
    // last.
    if (stream_->GetPosition() == 0 && stream_->SetPosition(FirstOpcodeOffset()) != 0) return -1;
    return ScanFor(&opcode, 1);
}

bool PictOpcodeScanner::FindAnyOpcode(const uint16_t* opcodes, int32_t count) {
    if (!opcodes || count <= 0 || !IsOpen()) return false;
    stream_->SetByteOrder(kMsbFirst, -3);
    // Unlike FindOpcode, this starts again from the first opcode at every call.
    if (stream_->SetPosition(FirstOpcodeOffset()) != 0) return false;
    return ScanFor(opcodes, count) >= 0;
}

// The caller owns the reader returned. A format not listed gives null, while a listed one without
// a scanner gets an UnreadablePictureReader that is told its format.
PictReader* MakePictureReader(int32_t format, Stream* stream, bool inFile) {
    switch (format) {
    case kPictKind:
    case kStreamPictureKind: return new PictOpcodeScanner(stream, inFile);
    case kEnhMetafileKind:
    case kWindowsMetafileKind:
    case kDxfFormat:
    case kEpsfFormat:
    case kBmpFormat:
    case kGifFormat:
    case kPcxFormat:
    case kJpegFormat:
    case kTiffFormat:
    case kPlaceholderKind: return new UnreadablePictureReader(stream, inFile, format);
    default: return nullptr;
    }
}

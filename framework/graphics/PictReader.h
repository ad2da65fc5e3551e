// Picture readers and the PICT opcode scanner.
//
// The framework never draws PICT data itself (the toolbox player and the
// picture import do); what it needs of the format is to walk the opcodes of
// a version-2 picture without drawing them, to answer whether a picture holds
// a QuickTime image (0x8200, 0x8201) or the engine's own long comment, and
// where the compressed image data of a picture file begins.
//
// PICT data in memory: the 10-byte header (size word, frame) and the opcodes
// at offset 10. In a file: a 512-byte block left to applications, the same
// header, and the opcodes at offset 522. Opcodes are big-endian 16-bit words
// on even offsets; version 2 pictures begin with 0x0011 0x02FF. In a
// version-1 picture the first word (0x1101) is no known opcode and a scan
// ends there. 0x00FF ends a picture.
//
// Every length the scanner reads is checked against the stream: a damaged
// picture ends the scan with "not found", never a read outside its bytes.
#pragma once

#include "framework/foundation/RootObject.h"

class Stream;
class Picture;
class PictPicture;

class PictReader : public RootObject {
public:
    PictReader(Stream* stream, bool inFile) : stream_(stream), inFile_(inFile) {}

    // No caller uses it: every reader answers null.
    virtual Picture* ReadPicture() { return nullptr; }
    virtual PictPicture* ReadPict() { return nullptr; }
    virtual Picture* ReadEnhMetafile() { return nullptr; }
    // The readers of formats the framework cannot read answer -2.
    virtual int32_t Open() { return -2; }
    virtual void Close() {}

protected:
    Stream* stream_; // the caller's
    bool inFile_;    // the data starts with the 512-byte file block
};

// The reader of formats 1 (PICT) and 105 (QuickTime picture data).
class PictOpcodeScanner : public PictReader {
public:
    PictOpcodeScanner(Stream* stream, bool inFile) : PictReader(stream, inFile) {}

    // 202 when open already; the stream's error when it cannot be opened;
    // else 0, with the stream's data order big-endian.
    int32_t Open() override;
    void Close() override;
    bool IsOpen() const { return openMarker_ != -1; }

    // The stream position of the next occurrence of the opcode word (the
    // stream then stands just after it), or -1 at the end opcode, an opcode
    // that cannot be skipped, or an error. At position 0 the scan starts at
    // the first opcode; otherwise it continues from the position.
    int32_t FindOpcode(uint16_t opcode);
    // True when any listed opcode occurs; always scans from the first opcode.
    bool FindAnyOpcode(const uint16_t* opcodes, int32_t count);
    // The offset of the first opcode: 522 in a file, 10 in memory.
    int32_t FirstOpcodeOffset() const { return inFile_ ? 522 : 10; }

private:
    // Reads opcodes from the position until one is listed: its position, or -1.
    int32_t ScanFor(const uint16_t* opcodes, int32_t count);

    int32_t openMarker_ = -1; // the stream length while open
};

// The readers of the formats the framework cannot read itself.
class UnreadablePictureReader : public PictReader {
public:
    UnreadablePictureReader(Stream* stream, bool inFile, int32_t format)
        : PictReader(stream, inFile), format_(format) {}
    int32_t GetFormat() const { return format_; }

private:
    int32_t format_;
};

// A new reader of the format: the scanner for 1 and 105, a reader that reads
// nothing for 2-5, 100-104 and 106, null for any other code.
PictReader* MakePictureReader(int32_t format, Stream* stream, bool inFile);

// The data bytes the caller must still skip after the opcode word, or -1 when
// the opcode cannot be skipped. Reads part of the data itself for opcodes of
// variable length.
int32_t SkipPictOpcodeData(Stream* stream, uint16_t opcode);

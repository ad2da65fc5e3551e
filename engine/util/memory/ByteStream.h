// The archive stream: a byte source or sink with a four-byte header and typed
// transfers that swap bytes when the archive is in the other byte order.
//
// Archive header: byte 0 the byte-order flag (0: least significant byte
// first, this engine's order; anything else: the other order, swapped on
// reading), byte 1 reserved (0), bytes 2-3 the version in the archive's
// order (this engine writes 5). After it, whatever the objects wrote:
// 16- and 32-bit integers in the archive's order, rectangles as four 16-bit
// integers (top, left, bottom, right), strings as a 16-bit length and that
// many characters, raw bytes.
//
// Fields: error (status of the last transfer), lastCount (bytes it moved),
// position (offset of the next byte), version (5 until ReadHeader reads one),
// swap (non-zero: every 16- and 32-bit value is swapped on its way).
// Concrete streams supply ReadBytes and WriteBytes and move the position.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

class ByteStream : public RootObject {
public:
    ~ByteStream() override = default;
    virtual int32_t ReadBytes(void* destination, int32_t count) = 0;
    virtual int32_t WriteBytes(const void* source, int32_t count) = 0;
    // The bytes left to read, so that a reader can refuse a stored size
    // beyond them before allocating; INT32_MAX when the stream cannot tell.
    virtual int32_t BytesLeft() { return INT32_MAX; }
    virtual int32_t ReadHeader();
    virtual int32_t WriteHeader();
    // Hooks called after an object has been read or written.
    virtual int32_t EndRead();
    virtual int32_t EndWrite();

    int32_t WriteShort(const int16_t* value);
    int32_t WriteLong(const int32_t* value);
    int32_t WriteRect(const Rect* rect);
    // These swap the variable in place even when the read failed: test the
    // status before using the value.
    int32_t ReadShort(int16_t* value);
    int32_t ReadLong(int32_t* value);
    int32_t ReadRect(Rect* rect);
    int32_t WritePString(const uint8_t* string);
    // Reads a stored string into destination, keeping at most `largest`
    // characters (at most 255) but consuming all of them. A negative stored
    // length is an error (paramErr) and reads nothing more.
    int32_t ReadPString(uint8_t* destination, int16_t largest);

    int32_t error = 0;
    int32_t lastCount = 0;
    int32_t position = 0;
    int16_t version = 5;
    uint8_t swap = 0;
};

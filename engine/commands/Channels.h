// A process's communication channel (a serial port or a document) as the
// transfer commands use it: writing and reading bytes with the channel's
// waits, time-out, abort keys and user-cancel flag.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct ProcessRecord;

// Whether the channel is a serial port (else a document, or none).
bool ChannelIsPort(const ProcessRecord* p);
// Writes the bytes as they are: to a document at its position, to a port
// asynchronously while the process yields. Failures are reported (text 42
// for a document, 52 for a port; -28 without a channel) and set the
// user-cancel flag; false then.
bool ChannelWrite(ProcessRecord* p, const uint8_t* bytes, int32_t count);
// Reads up to count bytes: from a port, waiting (10 ticks at a time) until
// they came, the time-out passed (-9990) or the abort keys were held
// (-9994); from a document, what is there. Answers the count read; a short
// read sets the user-cancel flag. Read errors are reported with text 41
// (52 for a port) unless suppressed.
int32_t ChannelRead(ProcessRecord* p, uint8_t* out, int32_t count, bool suppressErrors);
// Closes the channel (a document is closed and every volume flushed, a
// port's drivers closed); the references become 0.
void CloseChannel(ProcessRecord* p);

// Closes a process's channel (as channel code 11 does) and frees its input
// buffer when the process is released.
void CloseProcessChannel(ProcessRecord* record);

// The serial device of port p: "SerialPort<p>" in section "QZ" of QZ.INI
// (empty when none).
void SerialDeviceOfPort(int16_t port, char* device, int32_t size);

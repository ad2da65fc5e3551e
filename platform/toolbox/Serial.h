// The serial drivers: a port's output and input drivers over a terminal
// device (termios, non-blocking).
//
// A driver is named by its (negative) reference number; the engine names
// port p's pair -(2p + 5) (output) and -(2p + 4) (input). TbxOpenDriver
// binds a reference to a device path; the two references of a pair opened
// on one device share one open descriptor, closed with the last of them.
#pragma once

#include "platform/toolbox/MacTypes.h"

enum : OSErr {
    notOpenErr = -28,   // the driver is not open
    openErr = -23,      // the device cannot be opened
    controlErr = -17,   // a control call the driver does not know
};

// Opens the device for the driver reference (a second open of one
// reference is no error).
OSErr TbxOpenDriver(const char* devicePath, int16_t refNum);
OSErr TbxCloseDriver(int16_t refNum);
// The setting word: speed code in bits 0-9 (115200 / (code + 2) baud,
// rounded to the nearest speed termios knows), data bits in 10-11 (0 five,
// 1 seven, 2 six, 3 eight), parity in 12-13 (0 none, 1 odd, 3 even), stop
// bits in 14-15 (3 two, else one). Raw mode, no echo.
OSErr TbxSerReset(int16_t refNum, int16_t setting);
// The handshake record: XON/XOFF output, CTS, XON, XOFF, error mask, event
// mask, XON/XOFF input, DTR (8 bytes): software flow control both ways and
// hardware (CTS/RTS) flow control as its flags say.
struct SerShk {
    uint8_t fXOn;
    uint8_t fCTS;
    uint8_t xOn;
    uint8_t xOff;
    uint8_t errs;
    uint8_t evts;
    uint8_t fInX;
    uint8_t fDTR;
};
OSErr TbxSerHShake(int16_t refNum, const SerShk* flags);
// Control calls: 14 is the extended handshake (the same record).
OSErr TbxControl(int16_t refNum, int16_t code, const void* parameters);
// The bytes waiting at the input driver.
OSErr TbxSerGetBuf(int16_t refNum, int32_t* count);
// Reads up to *count waiting bytes without waiting; *count the bytes read.
OSErr TbxSerRead(int16_t refNum, int32_t* count, void* buffer);
// An asynchronous write: started by TbxSerWriteAsync, it moves on at each
// TbxSerWritePoll; ioResult is 1 while it runs, then 0 or the error.
struct SerialWriteBlock {
    OSErr ioResult;
    int16_t refNum;
    const uint8_t* buffer;
    int32_t count;
    int32_t done;
};
OSErr TbxSerWriteAsync(SerialWriteBlock* block);
void TbxSerWritePoll(SerialWriteBlock* block);

// Tests: the settings last applied to a reference's device.
struct SerialDriverState {
    bool open;
    int16_t setting;
    SerShk handshake;
    int16_t extendedCalls;
    uint32_t baud;
};
SerialDriverState TbxSerialDriverState(int16_t refNum);
// Tests: closes every driver.
void TbxResetSerialDrivers();

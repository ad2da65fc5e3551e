/*
 * Runs serial ports over termios devices, with a map from driver reference number to descriptor
 * and last applied settings. TbxOpenDriver must come first, since the other calls look the
 * reference up and fail or answer empty state without it. Reset and handshake calls read the
 * device's termios, change their own bits and write it back, recording the settings only on
 * success. Descriptors are non-blocking, so reads take what is waiting and a long write is
 * finished by repeated polls.
 */
#include "platform/toolbox/Serial.h"

#include "platform/toolbox/Resources.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

struct Driver {
    std::string device;
    int fd = -1;
    SerialDriverState state{};
};

std::map<int16_t, Driver>& Drivers() {
    static std::map<int16_t, Driver> drivers;
    return drivers;
}

// An entry with a negative descriptor counts as not open, so callers need only test for null.
Driver* Find(int16_t refNum) {
    auto found = Drivers().find(refNum);
    return found == Drivers().end() || found->second.fd < 0 ? nullptr : &found->second;
}

// Picks the table speed closest to baud; on a tie the lower speed wins, because only a strictly
// smaller distance replaces the best. 23040 is 3840 from 19200 and 15360 from 38400, so it gives
// 19200.
speed_t SpeedFor(uint32_t baud, uint32_t* chosen) {
    static const struct {
        uint32_t baud;
        speed_t code;
    } kSpeeds[] = {{300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},     {2400, B2400},
                   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
                   {115200, B115200}};
    speed_t best = B9600;
    uint32_t bestBaud = 9600, bestDistance = UINT32_MAX;
    for (auto s : kSpeeds) {
        uint32_t distance = s.baud > baud ? s.baud - baud : baud - s.baud;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = s.code;
            bestBaud = s.baud;
        }
    }
    *chosen = bestBaud;
    return best;
}

} // namespace

OSErr TbxOpenDriver(const char* devicePath, int16_t refNum) {
    if (!devicePath || !*devicePath) return openErr;
    // A reference already open keeps its device and settings; the path is not compared.
    if (Find(refNum)) return noErr;
    int fd = -1;
    for (auto& [ref, d] : Drivers())
        if (d.fd >= 0 && d.device == devicePath) fd = dup(d.fd);
    if (fd < 0) fd = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openErr;
    Driver& d = Drivers()[refNum];
    d.device = devicePath;
    d.fd = fd;
    d.state = SerialDriverState{};
    d.state.open = true;
    return noErr;
}

OSErr TbxCloseDriver(int16_t refNum) {
    Driver* d = Find(refNum);
    if (!d) return notOpenErr;
    close(d->fd);
    Drivers().erase(refNum);
    return noErr;
}

OSErr TbxSerReset(int16_t refNum, int16_t setting) {
    Driver* d = Find(refNum);
    if (!d) return notOpenErr;
    uint16_t word = uint16_t(setting);
    struct termios t;
    if (tcgetattr(d->fd, &t) != 0) return ioErr;
    // Must precede the size and parity changes, because raw mode itself sets eight bits and no
    // parity. It also clears IXON, so apply XON/XOFF output control after a reset.
    cfmakeraw(&t);
    uint32_t baud = 0;
    // The divisor is at least 2, so it cannot be zero. For the word 0xCC0A the code is 10, and
    // 115200 / 12 gives 9600 baud; its upper bits select eight data bits, no parity and two stop
    // bits.
    speed_t speed = SpeedFor(115200 / ((word & 0x3FF) + 2), &baud);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB);
    static const tcflag_t kSizes[4] = {CS5, CS7, CS6, CS8};
    t.c_cflag |= kSizes[(word >> 10) & 3] | CREAD | CLOCAL;
    int parity = (word >> 12) & 3;
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 3) t.c_cflag |= PARENB;
    if (((word >> 14) & 3) == 3) t.c_cflag |= CSTOPB;
    if (tcsetattr(d->fd, TCSANOW, &t) != 0) return ioErr;
    d->state.setting = setting;
    d->state.baud = baud;
    return noErr;
}

OSErr TbxSerHShake(int16_t refNum, const SerShk* flags) {
    Driver* d = Find(refNum);
    if (!d) return notOpenErr;
    struct termios t;
    if (tcgetattr(d->fd, &t) != 0) return ioErr;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF);
    if (flags->fXOn) t.c_iflag |= IXON;
    if (flags->fInX) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(flags->xOn);
    t.c_cc[VSTOP] = cc_t(flags->xOff);
    // Either flag turns on the same RTS/CTS control; it goes off only when both are zero.
    if (flags->fCTS || flags->fDTR) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~tcflag_t(CRTSCTS);
    if (tcsetattr(d->fd, TCSANOW, &t) != 0) return ioErr;
    d->state.handshake = *flags;
    return noErr;
}

OSErr TbxControl(int16_t refNum, int16_t code, const void* parameters) {
    Driver* d = Find(refNum);
    if (!d) return notOpenErr;
    if (code != 14 || !parameters) return controlErr;
    OSErr err = TbxSerHShake(refNum, static_cast<const SerShk*>(parameters));
    if (err == noErr) ++d->state.extendedCalls;
    return err;
}

OSErr TbxSerGetBuf(int16_t refNum, int32_t* count) {
    *count = 0;
    Driver* d = Find(refNum);
    if (!d) return notOpenErr;
    int waiting = 0;
    if (ioctl(d->fd, FIONREAD, &waiting) != 0) return ioErr;
    *count = waiting;
    return noErr;
}

OSErr TbxSerRead(int16_t refNum, int32_t* count, void* buffer) {
    Driver* d = Find(refNum);
    // count is both input and output, so the request is saved before it is zeroed for the early
    // returns.
    int32_t wanted = *count;
    *count = 0;
    if (!d) return notOpenErr;
    if (wanted <= 0) return noErr;
    ssize_t n = read(d->fd, buffer, size_t(wanted));
    // Nothing waiting is a normal result: noErr with a count of 0.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? OSErr(noErr) : OSErr(ioErr);
    *count = int32_t(n);
    return noErr;
}

OSErr TbxSerWriteAsync(SerialWriteBlock* block) {
    block->done = 0;
    if (!Find(block->refNum)) return block->ioResult = notOpenErr;
    // Set before the first poll, which ignores a block whose result is not 1. The block keeps only
    // a pointer to the data, so block and buffer must stay valid until ioResult changes. The
    // return value is noErr even if that first poll fails; look at ioResult.
    block->ioResult = 1;
    TbxSerWritePoll(block);
    return noErr;
}

void TbxSerWritePoll(SerialWriteBlock* block) {
    if (block->ioResult != 1) return;
    Driver* d = Find(block->refNum);
    if (!d) {
        block->ioResult = notOpenErr;
        return;
    }
    while (block->done < block->count) {
        ssize_t n = write(d->fd, block->buffer + block->done, size_t(block->count - block->done));
        if (n < 0) {
            // A full output queue leaves ioResult at 1 and done where it stands. If 60 of 100
            // bytes were taken, the next poll continues at byte 60.
            if (errno != EAGAIN && errno != EWOULDBLOCK) block->ioResult = ioErr;
            return;
        }
        block->done += int32_t(n);
    }
    block->ioResult = noErr;
}

SerialDriverState TbxSerialDriverState(int16_t refNum) {
    Driver* d = Find(refNum);
    return d ? d->state : SerialDriverState{};
}

void TbxResetSerialDrivers() {
    for (auto& [ref, d] : Drivers())
        if (d.fd >= 0) close(d.fd);
    Drivers().clear();
}

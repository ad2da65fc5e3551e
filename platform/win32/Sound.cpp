/*
 * Turns wave-out and media control calls into calls on one current sink, falling back to a silent
 * one that refuses every open. A single shared state records whether the wave device and a file
 * are open, and later calls are checked against it before they reach the sink. Wave data goes
 * through open, prepare, write, unprepare and close; a file goes through open, play and close by
 * device id.
 */
#include "platform/win32/Sound.h"

#include "platform/win32/Paths.h"
#include "platform/screen/TickClock.h"

namespace win32 {

namespace {

// No audio device: every open is refused.
class SilentSink : public AudioSink {
public:
    bool OpenWave(const WAVEFORMATEX&) override { return false; }
    void PlayWave(const uint8_t*, size_t) override {}
    void CloseWave() override {}
    bool OpenFile(const std::string&) override { return false; }
    void PlayFile(bool) override {}
    void CloseFile() override {}
};

struct SoundState {
    AudioSink* sink = nullptr;
    bool waveOpen = false;
    bool fileOpen = false;
    MCIDEVICEID fileDevice = 0;
    // Counts up with each file opened, so the id of a closed file does not match the next one: the
    // first open gets 1, the second 2.
    MCIDEVICEID nextDevice = 1;
};

SoundState& S() {
    static SoundState state;
    return state;
}

AudioSink* Sink() {
    static SilentSink silent;
    return S().sink ? S().sink : &silent;
}

// The one wave device's handle.
HWAVEOUT WaveHandle() { return reinterpret_cast<HWAVEOUT>(uintptr_t(1)); }

// The handle is a constant, so it still compares equal after a close; the open flag is what
// rejects it then.
bool IsWave(HWAVEOUT device) { return device == WaveHandle() && S().waveOpen; }

} // namespace

void SetAudioSink(AudioSink* sink) {
    // Resets the whole state, not just the sink: an open wave device or file is forgotten and ids
    // start again from 1. The pointer is kept, not owned, so the sink must outlive its use here.
    S() = SoundState{};
    S().sink = sink;
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, uintptr_t, uintptr_t, DWORD) {
    if (device) *device = nullptr;
    if (!device || !format) return MMSYSERR_INVALHANDLE;
    if (deviceId != WAVE_MAPPER && deviceId != 0) return MMSYSERR_BADDEVICEID;
    // The flag is tested first, so a sink is not asked to open a second time while the device is
    // open.
    if (S().waveOpen || !Sink()->OpenWave(*format)) return MMSYSERR_NODRIVER;
    S().waveOpen = true;
    *device = WaveHandle();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) { return IsWave(device) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; }

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!IsWave(device) || !header) return MMSYSERR_INVALHANDLE;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!IsWave(device) || !header || !(header->dwFlags & WHDR_PREPARED)) return MMSYSERR_INVALHANDLE;
    Sink()->PlayWave(reinterpret_cast<const uint8_t*>(header->lpData), header->dwBufferLength);
    // Set as soon as the sink returns, so a caller polling for the end of the block sees it
    // finished at once.
    header->dwFlags |= WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT) {
    if (!IsWave(device) || !header) return MMSYSERR_INVALHANDLE;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!IsWave(device)) return MMSYSERR_INVALHANDLE;
    Sink()->CloseWave();
    S().waveOpen = false;
    return MMSYSERR_NOERROR;
}

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD flags, void* parameters) {
    switch (message) {
    case MCI_OPEN: {
        auto* open = static_cast<MCI_OPEN_PARMSA*>(parameters);
        if (!open || !(flags & MCI_OPEN_ELEMENT) || !open->lpstrElementName) return MCIERR_CANNOT_LOAD_DRIVER;
        if (!Sink()->OpenFile(ResolveAnsiPath(open->lpstrElementName))) return MCIERR_CANNOT_LOAD_DRIVER;
        S().fileOpen = true;
        S().fileDevice = S().nextDevice++;
        open->wDeviceID = S().fileDevice;
        return 0;
    }
    case MCI_PLAY:
        if (!S().fileOpen || device != S().fileDevice) return MCIERR_INVALID_DEVICE_ID;
        Sink()->PlayFile((flags & MCI_WAIT) != 0);
        return 0;
    case MCI_CLOSE:
        if (!S().fileOpen || device != S().fileDevice) return MCIERR_INVALID_DEVICE_ID;
        Sink()->CloseFile();
        S().fileOpen = false;
        return 0;
    default: return MCIERR_INVALID_DEVICE_ID;
    }
}

DWORD timeGetTime() { return DWORD(ClockMilliseconds()); }

} // namespace win32

// Sound output: the wave-out calls and the media control interface's open,
// play and close, over an audio sink.
//
// Headless there is no audio device: the default sink refuses the wave
// mapper and every file, so nothing is heard and nothing waits. Tests and a
// front end set a sink of their own; a recording sink keeps what it was
// given. Wave writes play at once (the header's done flag is set when the
// write returns); a file played with MCI_NOTIFY returns at once and plays on
// until its device is closed.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <vector>

namespace win32 {

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr UINT WAVE_MAPPER = UINT(-1);
constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr DWORD CALLBACK_NULL = 0;
constexpr DWORD WAVE_ALLOWSYNC = 2;
constexpr DWORD WHDR_DONE = 1;
constexpr DWORD WHDR_PREPARED = 2;
constexpr DWORD WHDR_BEGINLOOP = 4;
constexpr DWORD WHDR_ENDLOOP = 8;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    uintptr_t dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, DWORD flags);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutClose(HWAVEOUT device);

// The media control interface: MCI_OPEN with MCI_OPEN_ELEMENT names a file,
// MCI_PLAY plays it (MCI_WAIT to its end, MCI_NOTIFY ending later), MCI_CLOSE
// closes the device. Errors are non-zero.
using MCIDEVICEID = UINT;
using MCIERROR = DWORD;
constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr DWORD MCI_NOTIFY = 0x1;
constexpr DWORD MCI_WAIT = 0x2;
constexpr DWORD MCI_OPEN_ELEMENT = 0x200;
constexpr UINT MM_MCINOTIFY = 0x3B9;
constexpr MCIERROR MCIERR_CANNOT_LOAD_DRIVER = 266;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
struct MCI_OPEN_PARMSA {
    uintptr_t dwCallback;
    MCIDEVICEID wDeviceID;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
};
struct MCI_PLAY_PARMS {
    uintptr_t dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};
struct MCI_GENERIC_PARMS {
    uintptr_t dwCallback;
};
MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD flags, void* parameters);

// Where sound goes. Open answers false when there is no device.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool OpenWave(const WAVEFORMATEX& format) = 0;
    virtual void PlayWave(const uint8_t* samples, size_t count) = 0;
    virtual void CloseWave() = 0;
    // A file given by its path (UTF-8): true when it can be played.
    virtual bool OpenFile(const std::string& path) = 0;
    virtual void PlayFile(bool waitForEnd) = 0;
    virtual void CloseFile() = 0;
};
// Null: the default sink (no device).
void SetAudioSink(AudioSink* sink);

// A sink that keeps what it is given (tests).
class RecordingAudioSink : public AudioSink {
public:
    bool OpenWave(const WAVEFORMATEX& f) override {
        format = f;
        ++waveOpens;
        return true;
    }
    void PlayWave(const uint8_t* samples, size_t count) override { played.assign(samples, samples + count); }
    void CloseWave() override { ++waveCloses; }
    bool OpenFile(const std::string& path) override {
        events.push_back("open " + path);
        return true;
    }
    void PlayFile(bool waitForEnd) override { events.push_back(waitForEnd ? "play wait" : "play notify"); }
    void CloseFile() override { events.push_back("close"); }

    WAVEFORMATEX format{};
    std::vector<uint8_t> played;
    int waveOpens = 0, waveCloses = 0;
    std::vector<std::string> events;
};

// The multimedia timer: milliseconds from the same clock as the toolbox
// ticks (the manual clock in tests); wraps after 49.7 days.
DWORD timeGetTime();

} // namespace win32

// The beep and the named sound commands.
#include "engine/commands/Sound.h"

#include "engine/commands/CommandTable.h"
#include "engine/commands/ResourceFiles.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Sound.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSoundHeader = 42;

// The one sound file that may be open.
struct SoundFileState {
    bool open = false;
    win32::MCIDEVICEID device = 0;
};
SoundFileState gSoundFile;

uint16_t Word(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// A sampled sound of one buffer command, as the resource manager delivers
// it (header words in host order).
bool IsPlayableHeader(const uint8_t* h) {
    // All five words must match; a sound of any other form is not played and nothing is reported.
    return Word(h) == 1 && Word(h + 2) == 1 && Word(h + 4) == 5 && Word(h + 10) == 1 && Word(h + 12) == 0x8051;
}

void PlayWave(const uint8_t* header, const uint8_t* samples, int32_t count) {
    uint32_t rate;
    std::memcpy(&rate, header + 28, 4);
    // The rate is a fixed-point number with 16 fraction bits, and only its whole part is used:
    // 0x56EE8BA3 gives 22254. With one channel of 8 bits, bytes per second equal samples per
    // second.
    win32::WAVEFORMATEX format{win32::WAVE_FORMAT_PCM, 1, rate >> 16, rate >> 16, 1, 8, 0};
    // The samples go to the device from a block of their own, as the
    // wave output wants.
    std::vector<uint8_t> block(samples, samples + count);
    win32::WAVEHDR wave{};
    wave.lpData = reinterpret_cast<win32::LPSTR>(block.data());
    wave.dwBufferLength = win32::DWORD(count);
    wave.dwFlags = win32::WHDR_BEGINLOOP | win32::WHDR_ENDLOOP;
    wave.dwLoops = 1;
    win32::HWAVEOUT device = nullptr;
    if (win32::waveOutOpen(&device, win32::WAVE_MAPPER, &format, 0, 0, win32::WAVE_ALLOWSYNC) != 0) return;
    win32::waveOutReset(device);
    if (win32::waveOutPrepareHeader(device, &wave, sizeof wave) == 0) {
        if (win32::waveOutWrite(device, &wave, sizeof wave) == 0) {
            // The device reads from the local header and block, so the function must not return
            // before the buffer is marked done. TbxSystemTask runs while it waits.
            while (!(wave.dwFlags & win32::WHDR_DONE))
                TbxSystemTask();
        }
        // Resetting makes the device give the buffer back, which it must do before the header can
        // be unprepared.
        win32::waveOutReset(device);
        win32::waveOutUnprepareHeader(device, &wave, sizeof wave);
    }
    win32::waveOutClose(device);
}

void PlayFile(const uint8_t* name, bool synchronous) {
    std::string path = WindowsPathOf(name);
    // Only one device is remembered, so an earlier file is closed before its identifier is
    // overwritten.
    StopSoundPlayback();
    win32::MCI_OPEN_PARMSA open{};
    open.lpstrElementName = path.c_str();
    if (win32::mciSendCommandA(0, win32::MCI_OPEN, win32::MCI_OPEN_ELEMENT | win32::MCI_WAIT, &open) != 0) return;
    gSoundFile.open = true;
    gSoundFile.device = open.wDeviceID;
    win32::MCI_PLAY_PARMS play{};
    if (synchronous) {
        win32::mciSendCommandA(gSoundFile.device, win32::MCI_PLAY, win32::MCI_WAIT, &play);
        StopSoundPlayback();
    } else {
        // The device stays open after this returns, and gSoundFile keeps its identifier so that
        // StopSoundPlayback can close it later.
        win32::mciSendCommandA(gSoundFile.device, win32::MCI_PLAY, win32::MCI_NOTIFY, &play);
    }
}

} // namespace

void StopSoundPlayback() {
    if (!gSoundFile.open) return;
    win32::MCI_GENERIC_PARMS close{};
    win32::mciSendCommandA(gSoundFile.device, win32::MCI_CLOSE, win32::MCI_WAIT, &close);
    // The reset state makes a second call do nothing.
    gSoundFile = SoundFileState{};
}

void PlaySoundByName(const uint8_t* name, bool synchronous) {
    Handle sound = TbxGetNamedResource(MakeFourCharCode("snd "), name);
    if (!sound) {
        PlayFile(name, synchronous);
        return;
    }
    // The handle's state is saved because the sound is locked and kept from purging while PlayWave
    // reads its samples, and is put back at the end.
    uint8_t state = TbxHGetState(sound);
    TbxHNoPurge(sound);
    TbxLockHandle(sound);
    int32_t size = TbxGetHandleSize(sound);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(sound));
    // A resource of exactly 42 bytes has a header but no samples, so it is skipped.
    if (size > kSoundHeader) {
        uint8_t header[kSoundHeader];
        std::memcpy(header, bytes, kSoundHeader);
        if (IsPlayableHeader(header)) PlayWave(header, bytes + kSoundHeader, size - kSoundHeader);
    }
    TbxHSetState(sound, state);
}

void SoundBeep(CommandCall* call) {
    int32_t duration = 30;
    if (call->parameterCount >= 1) duration = GetLongParameter(call, 1);
    if (duration < 1) return;
    // The limit comes before the cast, because 40000 would otherwise turn into -25536.
    TbxSysBeep(int16_t(duration > 32767 ? 32767 : duration));
}

void PlayNamedSound(CommandCall* call) {
    // The search starts from the top resource file, so the current one is remembered and restored
    // afterwards.
    int16_t current = TbxCurResFile();
    UseTopResourceFile();
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    if (name[0] > 80) name[0] = 80;
    // The mere presence of a second parameter asks for asynchronous play; its value is not read.
    // It affects sound files only, as PlayWave waits to the end.
    PlaySoundByName(name, call->parameterCount < 2);
    TbxUseResFile(current);
}

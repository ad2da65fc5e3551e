// The beep and named sound commands headless and over a recording sink.
#include "engine/commands/tests/DocumentCommandFixture.h"

#include "engine/commands/Sound.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Sound.h"

#include <cstring>

namespace {

// A sampled sound as the resource manager delivers it (host order).
std::vector<uint8_t> SoundResource(uint16_t format, uint16_t commands, const std::string& samples,
                                   uint32_t rate = 22254u << 16 | 0x5D17) {
    // A 42 byte header with the samples straight after it. Fields not set below stay zero.
    std::vector<uint8_t> r(42, 0);
    auto put16 = [&](int at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); };
    auto put32 = [&](int at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
    put16(0, format);
    put16(2, 1);
    put16(4, 5);
    put16(10, commands);
    put16(12, 0x8051);
    put32(16, 20);
    put32(24, uint32_t(samples.size()));
    // The rate is a 16.16 fixed point number: the upper half of the default is 22254, and the
    // playback test expects exactly that, with the fraction dropped.
    put32(28, rate);
    r.insert(r.end(), samples.begin(), samples.end());
    return r;
}

class SoundCommands : public DocumentCommandFixture {
protected:
    // Playback is stopped before the sink is taken away, because an asynchronous sound may still
    // be using it, and the sink is a member that dies with the fixture. The resource file is
    // closed before the base fixture is torn down.
    void TearDown() override {
        StopSoundPlayback();
        win32::SetAudioSink(nullptr);
        if (resources_ > 0) TbxCloseResFile(resources_);
        DocumentCommandFixture::TearDown();
    }
    // A resource file holding named sounds, open and current.
    void OpenSounds(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& sounds) {
        std::string path = structure_ / "sounds.RSR";
        TbxCreateResFile(path.c_str());
        // This first opening is for adding the resources. 0 or a negative reference number means
        // that opening failed.
        resources_ = TbxOpenResFile(path.c_str());
        ASSERT_GT(resources_, 0);
        int16_t id = 128;
        for (auto& [name, bytes] : sounds) {
            // An empty resource still gets a handle, of size zero, and the copy is skipped.
            Handle h = TbxNewHandle(int32_t(bytes.size()));
            if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
            // Resource names carry their length in the first byte, which limits them to 255
            // characters.
            uint8_t pname[256] = {uint8_t(name.size())};
            std::memcpy(pname + 1, name.data(), name.size());
            TbxAddResource(h, MakeFourCharCode("snd "), id++, pname);
        }
        TbxCloseResFile(resources_);
        // Closing and opening again makes the commands read the sounds from the file rather than
        // from the handles just added.
        resources_ = TbxOpenResFile(path.c_str());
        // The sounds are the structure's resources, current in the process.
        InProcess([&] { TbxUseResFile(resources_); });
    }
    // The second parameter is left out for a synchronous sound; 1 asks for an asynchronous one,
    // which the sink records as "play notify" instead of "play wait".
    void Play(const std::string& name, bool async = false) {
        ClearItems();
        AddValue(testvalues::Text(name));
        if (async) AddValue(testvalues::Long(1));
        Run(290);
    }
    int16_t resources_ = 0;
    win32::RecordingAudioSink sink_;
};

TEST_F(SoundCommands, BeepDurations) {
    // The counter is not reset between tests, so the test compares it with its value at the start.
    int before = TbxSysBeepCount();
    ClearItems();
    Run(151);
    EXPECT_EQ(TbxSysBeepCount(), before + 1);
    // Without a parameter the command beeps once; a duration of zero or less must not beep.
    for (int32_t silent : {0, -5}) {
        ClearItems();
        AddValue(testvalues::Long(silent));
        Run(151);
    }
    EXPECT_EQ(TbxSysBeepCount(), before + 1);
}

TEST_F(SoundCommands, ResourcesPlayAsEightBitPcm) {
    OpenSounds({{"chime", SoundResource(1, 1, "\x80\x90\xA0")},
                {"format2", SoundResource(2, 1, "\x80")},
                {"two", SoundResource(1, 2, "\x80")},
                {"bare", SoundResource(1, 1, "")}});
    // Set after the resource file is built and before the first sound, so the counters below start
    // at zero.
    win32::SetAudioSink(&sink_);
    Play("chime");
    EXPECT_EQ(sink_.waveOpens, 1);
    EXPECT_EQ(sink_.waveCloses, 1);
    EXPECT_EQ(sink_.format.wFormatTag, win32::WAVE_FORMAT_PCM);
    EXPECT_EQ(sink_.format.nChannels, 1);
    EXPECT_EQ(sink_.format.wBitsPerSample, 8);
    EXPECT_EQ(sink_.format.nSamplesPerSec, 22254u);
    // One channel of one byte per sample makes the byte rate equal to the sample rate.
    EXPECT_EQ(sink_.format.nAvgBytesPerSec, 22254u);
    EXPECT_EQ(sink_.format.nBlockAlign, 1);
    EXPECT_EQ(sink_.played, (std::vector<uint8_t>{0x80, 0x90, 0xA0}));
    // Each differs from "chime" in one respect that rules out playing: format 2, two commands, or
    // no samples. The count of opened devices therefore stays at 1.
    for (const char* silent : {"format2", "two", "bare"})
        Play(silent);
    EXPECT_EQ(sink_.waveOpens, 1);
}

TEST_F(SoundCommands, HeadlessPlaysNothingAndChangesNothing) {
    OpenSounds({{"chime", SoundResource(1, 1, "\x80")}});
    structure_.Write("tune.wav", "RIFF");
    Handle sound = 0;
    InProcess([&] {
        // The literal is split because a hex escape takes as many hex digits as follow, and the
        // "c" of "chime" is one.
        sound = TbxGetNamedResource(MakeFourCharCode("snd "), reinterpret_cast<const uint8_t*>("\x05" "chime"));
    });
    ASSERT_NE(sound, 0u);
    uint8_t state = TbxHGetState(sound);
    // A first play before the handles are counted, so that whatever it loads and keeps does not
    // show up as a leak.
    Play("chime");
    // The parameters are cleared before both counts, so handles held by them don't enter the
    // difference.
    ClearItems();
    int32_t handles = TbxLiveHandleCount();
    // 7 is a value the command would not set, so finding it again shows that OK was left alone.
    InProcess([] { CurrentProcessRecord()->ok = 7; });
    Play("chime");
    Play("tune.wav");
    Play("tune.wav", true);
    ClearItems();
    EXPECT_EQ(Ok(), 7);
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(TbxHGetState(sound), state);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(SoundCommands, FilesPlayFromTheStructureFolderOneAtATime) {
    structure_.Write("a.wav", "RIFF");
    structure_.Write("b.wav", "RIFF");
    win32::SetAudioSink(&sink_);
    // No end of playback is reported between these calls, so each "close" before the next "open"
    // comes from the command replacing the sound that was still open.
    Play("a.wav", true);
    Play("b.wav", true);
    Play("a.wav");
    std::vector<std::string> expected = {"open " + (structure_ / "a.wav"), "play notify", "close",
                                         "open " + (structure_ / "b.wav"), "play notify", "close",
                                         "open " + (structure_ / "a.wav"), "play wait",   "close"};
    EXPECT_EQ(sink_.events, expected);
}

} // namespace

#include <random>

namespace {

TEST_F(SoundCommands, RandomSoundResourcesAndMapsNeverCrash) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(145);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> sounds;
    int playable = 0;
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bytes;
        if (i % 3 == 0) {
            // A valid header with random samples and rate.
            bytes = SoundResource(1, 1, std::string(size_t(rng() % 40), char(rng())), rng());
            // The random length may be 0, which leaves the bare 42 byte header and nothing to
            // play.
            playable += bytes.size() > 42;
        } else {
            bytes.resize(rng() % 90);
            for (uint8_t& b : bytes)
                b = uint8_t(rng() % 4 == 0 ? rng() : rng() % 6);
            // The length is tested first so that the words below are read from inside the bytes; a
            // resource of 0 to 41 bytes would otherwise be read past its end.
            bool valid = bytes.size() > 42;
            auto word = [&](int at) {
                uint16_t w;
                std::memcpy(&w, bytes.data() + at, 2);
                return w;
            };
            if (valid)
                valid = word(0) == 1 && word(2) == 1 && word(4) == 5 && word(10) == 1 && word(12) == 0x8051;
            playable += valid;
        }
        sounds.push_back({"s" + std::to_string(i), bytes});
    }
    OpenSounds(sounds);
    win32::SetAudioSink(&sink_);
    for (auto& [name, bytes] : sounds)
        Play(name);
    // Each playable sound opens the device once, and the others must not reach it.
    EXPECT_EQ(sink_.waveOpens, playable);
    // Character map documents of random lengths: only 256 bytes or more load.
    for (int i = 0; i < 20; ++i) {
        // 0 to 399 bytes, so lengths fall on both sides of 256.
        size_t length = rng() % 400;
        std::string map(length, '\0');
        for (char& c : map)
            c = char(rng());
        structure_.Write("random.map", map);
        ClearItems();
        AddValue(testvalues::Text("random.map"));
        Run(205);
        EXPECT_EQ(Ok(), length >= 256 ? 1 : 0) << length;
    }
}

} // namespace

/*
 * Checks the BLOB container and its two compression methods, first through handles and then as
 * bare streams. Test content goes into a handle, is compressed and expanded in place, and is
 * copied out again to be compared with the original. The container's layout is parsed here
 * independently of the engine, so a change of format shows even when the engine still reads its
 * own output. The stream tests compare the -lh5- code with an outside encoder and decoder, and
 * check the other method against streams small enough to work out by hand. Handles made by the
 * helpers belong to the calling test, which disposes of them.
 */
#include "engine/db/Compression.h"
#include "engine/db/tests/BlobCompressionFuzz.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TextOf(size_t n) {
    static const char kWords[] = "the cache flush writes changed records to the data file while the user works; ";
    Bytes b(n);
    // Every 97th byte is raised by one, so the text is not purely periodic: byte 0 is 'u' instead
    // of 't'. The content stays highly compressible but is not one endless match.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(kWords[i % (sizeof kWords - 1)] + (i % 97 == 0));
    return b;
}
Bytes RandomOf(size_t n, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}
// An empty vector gives a handle of size 0 and skips the copy.
Handle ToHandle(const Bytes& b) {
    Handle h = TbxNewHandle(int32_t(b.size()));
    if (!b.empty()) std::memcpy(TbxDeref(h), b.data(), b.size());
    return h;
}
Bytes FromHandle(Handle h) {
    Bytes b(size_t(TbxGetHandleSize(h)));
    if (!b.empty()) std::memcpy(b.data(), TbxDeref(h), b.size());
    return b;
}
// The container's numbers are stored high byte first, so they are assembled by hand and do not
// depend on the machine's byte order.
uint32_t Big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct Block {
    // The stored length excludes the 16-byte block header. The flag is 1 for a compressed block
    // and 0 for a raw one.
    uint32_t stored, flag;
    size_t at; // of the stored bytes
};
std::vector<Block> BlocksOf(const Bytes& c) {
    std::vector<Block> blocks;
    // The first block header follows the 12-byte file header. Each step skips a header and its
    // stored bytes, and a tail shorter than 16 bytes ends the walk.
    for (size_t at = 12; at + 16 <= c.size();) {
        Block b{Big32(&c[at]), Big32(&c[at + 12]), at + 16};
        blocks.push_back(b);
        at += 16 + b.stored;
    }
    return blocks;
}

TEST(BlobCompression, BothMethodsRoundTripAroundTheBlockSize) {
    for (int16_t method : {int16_t(1), int16_t(2)}) {
        // 255 is the shortest length that is compressed, since 254 is refused with -5. The others
        // sit just below, on and above one block, then at two full blocks and at two and a part.
        for (size_t n : {size_t(255), size_t(300), size_t(31999), size_t(32000), size_t(32001), size_t(64000),
                         size_t(70000)}) {
            for (bool text : {true, false}) {
                Bytes original = text ? TextOf(n) : RandomOf(n);
                Handle h = ToHandle(original);
                int32_t length = CompressBlob(method, h);
                ASSERT_GT(length, 0) << method << " " << n;
                Bytes c = FromHandle(h);
                ASSERT_EQ(int32_t(c.size()), length);
                EXPECT_EQ(Big32(&c[0]), kCompressedMagic);
                EXPECT_EQ(Big32(&c[4]), method == 1 ? kMethodLzss : kMethodLz3a);
                EXPECT_EQ(Big32(&c[8]), n);
                std::vector<Block> blocks = BlocksOf(c);
                // The block count rounds up: 32000 gives 63999 / 32000 = 1 and 32001 gives 64000 /
                // 32000 = 2. This is asserted because blocks[1] is read below.
                ASSERT_EQ(blocks.size(), (n + 31999) / 32000) << n;
                if (text && n >= 32000) {
                    EXPECT_LT(c.size(), n / 2) << "text compresses";
                }
                if (!text) {
                    // A raw block costs only its header, so 70000 random bytes take 70000 + 12 + 3
                    // * 16 = 70060.
                    EXPECT_EQ(c.size(), n + 12 + 16 * blocks.size()) << "random data is stored raw";
                }
                // Random blocks are raw, and so is the one-byte tail of 32001 bytes of text; the
                // test on the stored length lets that tail through with flag 0.
                for (const Block& b : blocks) EXPECT_EQ(b.flag, text && b.stored > 16 ? 1u : 0u);
                if (n == 32001) {
                    EXPECT_EQ(blocks[1].stored, 1u) << "the remainder of one byte is raw";
                }
                EXPECT_EQ(ExpandBlob(h), int32_t(n));
                EXPECT_EQ(FromHandle(h), original) << method << " " << n;
                TbxDisposeHandle(h);
            }
        }
    }
}

TEST(BlobCompression, WhatIsNotCompressedOrCannotBe) {
    // A null handle is answered with 0, which is neither an error nor a length.
    EXPECT_EQ(CompressBlob(1, 0), 0);
    EXPECT_EQ(ExpandBlob(0), 0);
    // One byte under the minimum. The same plain text has no container mark, so expanding it gives
    // -1.
    Handle shortOne = ToHandle(TextOf(254));
    EXPECT_EQ(CompressBlob(1, shortOne), -5);
    EXPECT_EQ(ExpandBlob(shortOne), -1);
    EXPECT_EQ(FromHandle(shortOne), TextOf(254)) << "refused input is left as it was";
    TbxDisposeHandle(shortOne);

    Bytes looksCompressed = TextOf(400);
    std::memcpy(looksCompressed.data(), "ZoKa", 4);
    Handle h = ToHandle(looksCompressed);
    // Input that already carries the mark is refused with -6 even though the word after it names
    // no method; only expansion looks at that word and answers -2.
    EXPECT_EQ(CompressBlob(2, h), -6);
    EXPECT_EQ(ExpandBlob(h), -2) << "'ZoKa' followed by no known method";
    EXPECT_EQ(FromHandle(h), looksCompressed);
    TbxDisposeHandle(h);

    h = ToHandle(TextOf(1000));
    // The next handle allocation fails, so CompressBlob has to report it and leave the input
    // whole. The failure is lifted before any later helper needs a handle.
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(CompressBlob(1, h), -108);
    TbxClearAllocationFailures();
    EXPECT_EQ(FromHandle(h), TextOf(1000));
    TbxDisposeHandle(h);
}

// Damage in a compressed block: its stored bytes (-3), the checksum of what
// it expands to or the length it should expand to (-4), the method (-2).
TEST(BlobCompression, DamageIsFound) {
    for (int16_t method : {int16_t(1), int16_t(2)}) {
        Handle h = ToHandle(TextOf(5000));
        ASSERT_GT(CompressBlob(method, h), 0);
        Bytes good = FromHandle(h);
        // The flag of the first block, at 12 + 12. It must be 1, since the cases below damage a
        // compressed stream.
        ASSERT_EQ(Big32(&good[24]), 1u);
        struct Case {
            size_t at;
            uint8_t mask;
            int32_t expected;
        };
        // Offsets 40 and the last byte lie in the stored bytes, which start at 28. Offset 16 is
        // the block's second header word and 11 the low byte of the total length, turning 5000
        // (0x1388) into 5001. Offset 7 ends the method word.
        for (Case c : {Case{40, 0x10, -3}, Case{good.size() - 1, 0x01, -3}, Case{16, 0x01, -4}, Case{11, 0x01, -4},
                       Case{7, 0x01, -2}}) {
            Bytes bad = good;
            bad[c.at] ^= c.mask;
            Handle damaged = ToHandle(bad);
            EXPECT_EQ(ExpandBlob(damaged), c.expected) << method << " at " << c.at;
            TbxDisposeHandle(damaged);
        }
        TbxDisposeHandle(h);
    }
}

// A header whose length needs more blocks than the stored bytes hold, or
// more than a handle can, is refused before anything is allocated.
TEST(BlobCompression, ImpossibleLengthsAreRefusedFirst) {
    Handle h = ToHandle(TextOf(600));
    ASSERT_GT(CompressBlob(1, h), 0);
    Bytes good = FromHandle(h);
    // The first is -1 when read as signed and the second is the largest signed value. Twelve and
    // forty full blocks are plausible lengths, but twelve block headers alone would take 192
    // bytes.
    for (uint32_t length : {0xFFFFFFFFu, 0x7FFFFFFFu, 32000u * 12, 32000u * 40}) {
        Bytes bad = good;
        bad[8] = uint8_t(length >> 24);
        bad[9] = uint8_t(length >> 16);
        bad[10] = uint8_t(length >> 8);
        bad[11] = uint8_t(length);
        Handle damaged = ToHandle(bad);
        // Counted after the damaged handle is made, so an equal count later means the refusal left
        // no handle behind.
        int32_t live = TbxLiveHandleCount();
        EXPECT_EQ(ExpandBlob(damaged), -3) << length;
        EXPECT_EQ(FromHandle(damaged), bad);
        EXPECT_EQ(TbxLiveHandleCount(), live);
        TbxDisposeHandle(damaged);
    }
    TbxDisposeHandle(h);
}

TEST(BlobCompression, InformationAndChecksums) {
    // The 9s are answers no call here gives, so a result that was not written would show.
    int16_t method = 9;
    int32_t stored = 9, expanded = 9;
    GetCompressionInfo(0, &method, &stored, &expanded);
    EXPECT_EQ(method, 0);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(expanded, 0);
    for (int16_t m : {int16_t(1), int16_t(2)}) {
        Handle h = ToHandle(TextOf(3000));
        int32_t length = CompressBlob(m, h);
        GetCompressionInfo(h, &method, &stored, &expanded);
        EXPECT_EQ(method, m);
        EXPECT_EQ(stored, length);
        EXPECT_EQ(expanded, 3000);
        TbxDisposeHandle(h);
    }
    // At 40 bytes it is long enough for a container, so it is the missing mark that makes it
    // plain.
    Handle plain = ToHandle(TextOf(40));
    GetCompressionInfo(plain, &method, &stored, &expanded);
    EXPECT_EQ(method, 0);
    EXPECT_EQ(stored, 40);
    EXPECT_EQ(expanded, 40);
    TbxDisposeHandle(plain);

    const uint8_t abcd[] = {0x61, 0x62, 0x63, 0x64};
    // Each unit is XORed into the sum, which then rotates left by one bit. Four bytes act as one
    // big-endian word: 0x61626364 becomes 0xC2C4C6C8. Three go singly: 0x61 gives 0xC2, XOR 0x62
    // and rotate gives 0x140, XOR 0x63 and rotate gives 0x246, which is 582.
    EXPECT_EQ(RotateXorChecksum(abcd, 4), 0xC2C4C6C8u);
    EXPECT_EQ(RotateXorChecksum(abcd, 3), 582u);
    EXPECT_EQ(RotateXorChecksum(abcd, 0), 0u);
}

// --- The -lh5- stream against independent implementations ---------------------

// CRC-16 (polynomial 0xA001, reflected) of an LHA archive entry.
uint16_t Crc16(const Bytes& b) {
    // The sum starts at 0 and is not inverted at the end, as LHA archives expect.
    uint16_t crc = 0;
    for (uint8_t x : b) {
        crc ^= x;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The text the committed stream below was made from.
Bytes SampleText() {
    std::string s;
    char line[160];
    for (int i = 1; i <= 120; ++i) {
        // The text must stay byte for byte the same, down to the closing '\r', or it no longer
        // matches the committed stream. Record 2 says 2 * 7 % 13 = 1 times.
        std::snprintf(line, sizeof line, "Record %d: the quick brown fox jumps over the lazy dog %d times, %s.\r", i,
                      i * 7 % 13, i % 3 ? "again" : "and once more");
        s += line;
    }
    return Bytes(s.begin(), s.end());
}

// The -lh5- data of an archive that an independent encoder (jLHA, level 2
// header) made of SampleText(): 8879 bytes, CRC-16 0x9E60.
const uint8_t kIndependentStream[] = {
#include "engine/db/tests/Lh5Sample.inc"
};

TEST(Lh5Stream, ExpandsWhatAnIndependentEncoderMade) {
    Bytes expected = SampleText();
    // Length and CRC are checked first, so a slip in the sample text is not taken for a decoder
    // error.
    ASSERT_EQ(expected.size(), 8879u);
    ASSERT_EQ(Crc16(expected), 0x9E60);
    Bytes out(expected.size());
    ASSERT_EQ(ExpandLh5(kIndependentStream, int32_t(sizeof kIndependentStream), out.data(), int32_t(out.size())),
              int32_t(out.size()));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ExpandLh5(kIndependentStream, int32_t(sizeof kIndependentStream) / 2, out.data(), int32_t(out.size())),
              -4)
        << "a cut stream is damaged";
}

// Our stream in an LHA archive (level 0 header) is expanded by lhasa.
TEST(Lh5Stream, AnIndependentDecoderExpandsOurs) {
    if (std::system("command -v lhasa >/dev/null 2>&1") != 0) GTEST_SKIP() << "lhasa is not installed";
    namespace fs = std::filesystem;
    // The process number keeps test runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("qz_lh5_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const Bytes& original : {SampleText(), TextOf(100000), RandomOf(20000), Bytes(70000, 'a')}) {
        // Random data does not shrink, so the buffer leaves room for growth: 23524 bytes for the
        // 20000 random ones.
        Bytes stream(original.size() + original.size() / 8 + 1024);
        int32_t n = CompressLh5(original.data(), int32_t(original.size()), stream.data(), int32_t(stream.size()));
        ASSERT_GT(n, 0);
        stream.resize(size_t(n));
        Bytes back(original.size());
        ASSERT_EQ(ExpandLh5(stream.data(), n, back.data(), int32_t(back.size())), int32_t(back.size()));
        ASSERT_EQ(back, original);

        const std::string name = "data.bin";
        Bytes archive;
        // LHA header numbers are low byte first, the reverse of the BLOB container's.
        auto put32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) archive.push_back(uint8_t(v >> (8 * k)));
        };
        // The size leaves out itself and the checksum: 5 bytes of method, 12 of lengths and date,
        // 3 single bytes, the name and 2 of CRC, so 30 for this name.
        archive.push_back(uint8_t(22 + name.size()));
        archive.push_back(0); // header checksum, below
        for (char c : std::string("-lh5-")) archive.push_back(uint8_t(c));
        put32(uint32_t(n));
        put32(uint32_t(original.size()));
        put32(0x00210000); // 1 January 1980
        archive.push_back(0x20);
        archive.push_back(0); // level 0
        archive.push_back(uint8_t(name.size()));
        archive.insert(archive.end(), name.begin(), name.end());
        uint16_t crc = Crc16(original);
        archive.push_back(uint8_t(crc));
        archive.push_back(uint8_t(crc >> 8));
        uint8_t sum = 0;
        // The checksum covers the header after its first two bytes, so it has to be taken before
        // the stream is appended.
        for (size_t i = 2; i < archive.size(); ++i) sum = uint8_t(sum + archive[i]);
        archive[1] = sum;
        archive.insert(archive.end(), stream.begin(), stream.end());
        // A zero where the next header's size would stand ends the archive.
        archive.push_back(0);
        fs::path file = dir / "sample.lzh";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // lhasa opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        fs::path printed = dir / "printed.bin";
        std::string command = "lhasa pq '" + file.string() + "' > '" + printed.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(printed, std::ios::binary);
        Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, original) << original.size();
    }
    fs::remove_all(dir);
}

TEST(Lzrw3aStream, CopiesWhatDoesNotShrinkAndExpandsWhatDoes) {
    // A first byte of 1 marks a plain copy: the four-byte header is followed by the content
    // itself. Asking for 2 bytes where 3 are stored is damage.
    Bytes stored = {1, 0, 0, 0, 'a', 'b', 'c'};
    Bytes out(3);
    EXPECT_EQ(ExpandLzrw3a(stored.data(), 7, out.data(), 3), 3);
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(ExpandLzrw3a(stored.data(), 7, out.data(), 2), -4);
    // The start string is a match from the first byte on.
    Bytes text(36);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("123456789012345678"[i % 18]);
    Bytes packed(100);
    int32_t n = CompressLzrw3a(text.data(), int32_t(text.size()), packed.data(), 100);
    // A four-byte header, one two-byte control word and two copy items of two bytes each; 18 bytes
    // is the longest copy, so 36 bytes need two.
    EXPECT_EQ(n, 4 + 2 + 2 + 2) << "two copies of 18 bytes";
    Bytes back(text.size());
    EXPECT_EQ(ExpandLzrw3a(packed.data(), n, back.data(), int32_t(back.size())), int32_t(back.size()));
    EXPECT_EQ(back, text);
}

} // namespace

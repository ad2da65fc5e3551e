// Chunked form streams for tests, written field by field in either byte
// order: least significant byte first as the engine writes (identifiers
// reversed), or most significant byte first as a writer of the other order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ChunkBuilder {
    bool big;
    std::vector<uint8_t> bytes;
    std::vector<size_t> open;

    explicit ChunkBuilder(bool bigEndian) : big(bigEndian) {}

    ChunkBuilder& Id(const char* id) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(id[big ? i : 3 - i]));
        return *this;
    }
    ChunkBuilder& N16(int16_t v) {
        uint16_t u = uint16_t(v);
        if (big) bytes.insert(bytes.end(), {uint8_t(u >> 8), uint8_t(u)});
        else bytes.insert(bytes.end(), {uint8_t(u), uint8_t(u >> 8)});
        return *this;
    }
    ChunkBuilder& N32(int32_t v) {
        uint32_t u = uint32_t(v);
        return big ? N16(int16_t(u >> 16)).N16(int16_t(u)) : N16(int16_t(u)).N16(int16_t(u >> 16));
    }
    ChunkBuilder& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    ChunkBuilder& Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    // A length byte and the characters, no pad.
    ChunkBuilder& Name(const std::string& text) {
        Byte(uint8_t(text.size()));
        return Bytes(text.data(), text.size());
    }
    // A display format: the name padded to an even size.
    ChunkBuilder& Format(const std::string& text) {
        Name(text);
        return text.size() % 2 ? *this : Byte(0);
    }
    ChunkBuilder& Rect(int16_t top, int16_t left, int16_t bottom, int16_t right) {
        return N16(top).N16(left).N16(bottom).N16(right);
    }
    // Opens a chunk; End patches its length and pads it.
    ChunkBuilder& Chunk(const char* id) {
        Id(id);
        open.push_back(bytes.size());
        return N32(0);
    }
    ChunkBuilder& End() {
        size_t at = open.back();
        open.pop_back();
        Patch(at);
        return *this;
    }
    // A 'FORM' group of the type; EndGroup with the answer closes it.
    size_t Group(const char* type) {
        Id("FORM");
        size_t at = bytes.size();
        N32(0);
        Id(type);
        return at;
    }
    void EndGroup(size_t at) { Patch(at); }

    ChunkBuilder& Draw(int32_t fore, int32_t back, int16_t penWidth, int16_t penHeight) {
        Chunk("DRAW").Bytes(std::string(16, '\0').data(), 16).N16(penWidth).N16(penHeight);
        return N32(fore).N32(back).Byte(1).Byte(1).Byte(0).Byte(0).End();
    }
    ChunkBuilder& Flag(uint8_t keep, int32_t flags, const std::string& sizeObject, const std::string& name,
                       int32_t look) {
        Chunk("FLAG").Byte(keep).N32(flags).N16(0).N16(0x7FFF).N16(0).N16(0x7FFF).N16(0).N16(0);
        Byte(0).Byte(1).Byte(1).Name(sizeObject).Name(name).N32(look).N16(0).Name("");
        return End();
    }

private:
    void Patch(size_t at) {
        uint32_t length = uint32_t(bytes.size() - at - 4);
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = uint8_t(length >> (big ? 24 - 8 * i : 8 * i));
        std::memcpy(bytes.data() + at, b, 4);
        if (length & 1) bytes.push_back(0);
    }
};

// What the pictures tests share: pictures written opcode by opcode, an
// independent reader of the GIF files we write, and the world a picture
// draws into, read back as the writers read it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A version-2 PICT in the in-memory form (size word and frame in host
// order, opcodes big-endian) built one opcode at a time.
class PictBuilder {
public:
    PictBuilder(int16_t width, int16_t height);
    PictBuilder& Fore(uint16_t red, uint16_t green, uint16_t blue);
    PictBuilder& PaintRect(int16_t left, int16_t top, int16_t right, int16_t bottom);
    PictBuilder& FrameRect(int16_t left, int16_t top, int16_t right, int16_t bottom);
    PictBuilder& PaintOval(int16_t left, int16_t top, int16_t right, int16_t bottom);
    PictBuilder& PenSize(int16_t width, int16_t height);
    PictBuilder& Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2);
    PictBuilder& TextSize(int16_t size);
    PictBuilder& Text(int16_t h, int16_t v, const std::string& text);
    // 32-bit pixels (0x00RRGGBB) of a whole-frame direct-bits opcode.
    PictBuilder& Pixels(const std::vector<uint32_t>& pixels);
    // The picture in a new handle.
    Handle Make() const;
    Bytes Finish() const;

private:
    void Word(uint16_t word);
    void RectWords(int16_t left, int16_t top, int16_t right, int16_t bottom);
    int16_t width_, height_;
    Bytes ops_;
};

// The picture drawn as the writers draw it: into a world of its frame,
// erased white first; its pixels (0x00RRGGBB) and the system palette index
// each one maps to.
struct DrawnPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> indexes;
    // The dithered copy the WBMP writer makes (black 0, white 0xFFFFFF).
    std::vector<uint32_t> dithered;
};
DrawnPicture DrawPicture(Handle picture);

// An independent reading of a GIF: header fields, the colour table, the
// transparent index, the codes with the width each was read at, and the
// pixels the LZW codes give. ok is false when anything does not parse.
struct GifReading {
    bool ok = false;
    std::string error;
    int32_t width = 0, height = 0;
    uint8_t flags = 0;
    Bytes table;
    int32_t transparent = -1;
    uint8_t gceFlags = 0;
    int32_t minimumCodeSize = 0;
    std::vector<int32_t> subBlockSizes;
    std::vector<std::pair<int32_t, int32_t>> codes; // code, width
    Bytes pixels;
    bool trailer = false;
};
GifReading ReadGif(const uint8_t* data, size_t size);
GifReading ReadGif(Handle gif);

Bytes BytesOf(Handle h);
// Writes bytes to a file (tests hand them to outside readers).
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
// Whether a program answers its version flag with the text (a stand-in
// answering otherwise counts as missing).
bool ProgramAnswers(const std::string& command, const std::string& mark);
// The output of a command line; empty when it cannot be run.
std::string CommandOutput(const std::string& command);


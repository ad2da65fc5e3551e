// A picture target that keeps only the text: each run with the font, size
// and face in force, everything else passed over.
#pragma once

#include "platform/toolbox/PictureTargets.h"

// Turns a stream of drawing calls into calls of one hook, Run, which a subclass must supply. The
// font, face and size setters only store their value and Text passes on what is stored, so a
// setter counts for later runs, not earlier ones.
class TextRunTarget : public PictureTarget {
public:
    void PenSize(int16_t, int16_t) override {}
    void PenMode(int16_t) override {}
    void PenPattern(const Pattern&) override {}
    void BackPattern(const Pattern&) override {}
    void ForeColor(const RGBColor&) override {}
    void BackColor(const RGBColor&) override {}
    void TextFont(int16_t font) override { font_ = font; }
    void TextFace(int16_t face) override { face_ = face; }
    void TextSize(int16_t size) override { size_ = size; }
    void TextMode(int16_t) override {}
    void ClipRegion(Handle) override {}
    void Line(Point, Point) override {}
    void Shape(uint16_t, int, const Rect&, const Pattern*, int16_t, int16_t) override {}
    void Poly(int, const Point*, int16_t, const Pattern*) override {}
    void Region(int, Handle, const Pattern*) override {}
    void Bits(const BitMap*, const Rect&, const Rect&, int16_t, Handle) override {}
    void Text(Point at, const uint8_t* bytes, int16_t count) override { Run(at, bytes, count, font_, size_, face_); }

protected:
    // The bytes pointer is the caller's own, handed on without a copy.
    virtual void Run(Point at, const uint8_t* bytes, int16_t count, int16_t font, int16_t size, int16_t face) = 0;

private:
    // In force until the first setter call; nothing resets them, so a target used for a second
    // picture starts with the first one's last settings.
    int16_t font_ = 0, size_ = 12, face_ = 0;
};

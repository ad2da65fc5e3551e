// What a recorded picture holds beyond its header: drawings kept as pixels
// and comments, each reaching the picture through the recording port's
// picture-data procedure.
#pragma once

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/win32/Metafiles.h"

#include <cstdint>
#include <vector>

// The picture-data procedure (the putPicProc slot of a port's procedure
// record): takes each piece of opcode bytes, in file order, of what the
// port records. The standard one appends them to the open picture; a
// spooler puts its own in the slot to receive every opcode. As with
// bitsProc, an empty slot (as the standard record leaves it) means the
// standard procedure; so for the comment procedure below.
using PutPicProc = void (*)(const void* data, int16_t byteCount);
void TbxStdPutPic(const void* data, int16_t byteCount);
// The comment procedure (the commentProc slot): the standard one records a
// short comment (0x00A0 kind) when there is no data, else a long one (0x00A1
// kind, size, the data's bytes, padded to an even length).
using CommentProc = void (*)(int16_t kind, int16_t dataSize, Handle data);
void TbxStdComment(int16_t kind, int16_t dataSize, Handle data);
// A comment for whoever reads the picture, through the current port's
// comment procedure (recorded "PicComment <kind> <size>"); nothing is
// recorded into a picture unless the current port is the one recording.
void TbxPicComment(int16_t kind, int16_t dataSize, Handle data);
// The port whose drawing goes into the open picture (the one current at
// TbxOpenPicture); null when none is open.
GrafPtr TbxRecordingPort();
// The handle of the picture being recorded; 0 when none is open.
Handle TbxRecordingPicture();

// Appends, in file order, one direct-bits opcode copying the 32-bit pixels
// (0x00RRGGBB, rows of `width`) onto the destination: a pixel map whose rows
// are PackBits-packed red, green and blue planes. The part of the pixels
// copied is `source` when given, else all of them. The platform's one
// writer of such opcodes.
void AppendDirectBitsOpcode(std::vector<uint8_t>& out, const uint32_t* pixels, int32_t width, int32_t height,
                            const Rect& destination, const Rect* source = nullptr, int16_t mode = 0,
                            Handle maskRegion = 0);
// The same opcode of all the pixels, recorded into the open picture (none:
// nothing); the rows are packed straight into the picture's handle unless
// the recording port has a picture-data procedure of its own.
void RecordDirectBits(const uint32_t* pixels, int32_t width, int32_t height, const Rect& destination);
// One indexed pixel map opcode (4 or 8 bits a pixel, rows of rowBytes,
// most significant pixel first) with its colour table (0x00RRGGBB) onto
// the destination, rows PackBits-packed from 8 bytes up.
void AppendIndexedBitsOpcode(std::vector<uint8_t>& out, const uint8_t* rows, int32_t rowBytes, int32_t width,
                             int32_t height, int16_t depth, const std::vector<uint32_t>& table, const Rect& destination);

// --- The drawing calls' opcodes ---
// While a picture is open, the drawing calls of the port recording it
// append their opcodes to the picture (through the picture-data procedure)
// and leave the port's pixels alone: the pen is hidden while a picture
// records, so what a caller records never shows on the window it records
// in. Before each drawing opcode the recorder appends the opcodes of the
// port state the picture does not hold yet (clip, pen, patterns, colours,
// and for text its font, size, face and mode), so the picture plays the
// same in any port. The state a picture starts from is the player's: the
// normal pen, black on white, the clip wide open.

// Whether the current port's drawing goes into the open picture.
bool RecordsIntoPicture();
// The appenders (true: recorded). A shape kind is the first opcode of its
// family (0x0030 rectangles, 0x0040 rounded rectangles, 0x0050 ovals, 0x0060
// arcs); a verb frame 0, paint 1, erase 2, invert 3, fill 4 (with its
// pattern). a and b are a rounded rectangle's oval size or an arc's start
// and angle.
bool RecordPictureShape(uint16_t kind, int verb, const Rect& rect, const Pattern* fill, int16_t a = 0,
                        int16_t b = 0);
bool RecordPictureLine(Point from, Point to);
bool RecordPicturePoly(int verb, const Point* points, int16_t count, const Pattern* fill);
bool RecordPictureRegion(int verb, Handle region, const Pattern* fill);
// Text at the point (its baseline's start), cut into pieces of 255 bytes by
// the caller.
bool RecordPictureText(Point at, const uint8_t* bytes, int32_t count);
// A transfer into the recording port: a one-bit bit map as a bit-map
// opcode, any other map's pixels as a direct-bits one; only the part of
// the source inside its bounds is kept.
bool RecordPictureBits(const BitMap* source, const Rect& sourceRect, const Rect& destinationRect, int16_t mode,
                       Handle maskRegion);

// The pen, patterns, colours and text mode of a port as its drawing calls
// keep them; false for a port that has no surface.
struct PortDrawingState {
    Point location{0, 0};
    Point size{1, 1};
    int16_t mode = 8;
    Pattern pattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    Pattern backPattern{{0, 0, 0, 0, 0, 0, 0, 0}};
    RGBColor fore{0, 0, 0};
    RGBColor back{65535, 65535, 65535};
    int16_t textMode = 1;
};
bool GetPortDrawingState(GrafPtr port, PortDrawingState* state);
// The pixels of a bit map or pixel map (a one-bit map's ink black); false
// when it has none the drawing calls can read.
bool BitMapPixels(const BitMap* map, Surface& out);
// A region in the pictures' classic form: its size, its bounding box and,
// unless it is a rectangle, each row where it changes with the points where
// it turns on or off (0x7FFF after each row and at the end). A region too
// large for the 16-bit size goes as its bounding box.
void AppendClassicRegion(std::vector<uint8_t>& out, const BandList& bands);
// Starts the recorder's state over (TbxOpenPicture).
void ResetPictureRecorder();
// Opcode bytes handed to the recording port's picture-data procedure.
void PutRecordedPictureData(const std::vector<uint8_t>& bytes);

// Draws the enhanced metafile into the picture being recorded: the metafile
// is played over white into pixels of the picture's frame, which one
// direct-bits opcode then holds (the drawing's vector form is not kept,
// every pixel is). Nothing without a recording or a metafile.
void TbxDrawObjectIntoPicture(win32::HENHMETAFILE metafile);

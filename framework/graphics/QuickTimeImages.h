// QuickTime images met in PICT data, and pictures compressed through
// QuickTime.
//
// The toolbox player cannot decompress the QuickTime image opcodes (0x8200
// compressed, 0x8201 uncompressed); it hands each to the application's image
// hook, which the shell forwards to BuildPictFromImageCallback: the opcode's
// data is wrapped into a small stand-alone PICT, QuickTime turns that into a
// device-independent bitmap, and the bitmap is painted into the player's
// context.
//
// The compression operations recompress a picture or a PICT file with a
// QuickTime codec, and can take the JPEG image out of a compressed PICT
// file and leave it as a file named .jpg.
#pragma once

#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Gdi.h"

class Picture;
class PictureShape;
class StringObject;
class FileSpec;
class Stream;
struct PictImageRequest;

// The image hook's operation: for kPictImageOperation, data is the player's
// PictImageRequest. Answers 0.
intptr_t BuildPictFromImageCallback(intptr_t operation, void* data);

// The opcode's data read through the request's reader, wrapped into a
// stand-alone version-2 PICT (file order) in a new QuickTime handle: its
// frame the destination's size, its clip the bounds, a matrix other than
// the identity fitted to the bounds. 0 when no handle was had, the data
// then read and dropped.
QtHandle BuildImagePict(const PictImageRequest* request);
// Paints QuickTime's bitmap of the picture (a PICT in file order) into the
// rectangle (left, top, right, bottom): unstretched when it has exactly the
// bitmap's size, else stretched. Nothing is drawn without a bitmap.
void DrawDibFromPict(win32::HDC context, QtHandle pict, const int32_t destination[4]);

// QuickTime's spatial settings record, as the picture commands hold it.
#pragma pack(push, 2)
struct CompressionSettings {
    FourCharCode codecType;
    int32_t codec;
    int16_t depth;
    int32_t spatialQuality;
};
#pragma pack(pop)
static_assert(sizeof(CompressionSettings) == 14);

// The quality step of q: minimum 0, low 256, normal 512, high 768, maximum
// 1023, lossless 1024.
int32_t RoundCodecQuality(int32_t quality);

// An empty QuickTime picture, made without joining a picture being recorded.
QtHandle NewEmptyPictureHandle();
// Compresses one stream picture's data into another's (both kind 105).
OSErr TranscodePicture(Picture* source, Picture* destination, const CompressionSettings* settings);
// A toolbox PICT (its header in host order, nothing after its data)
// recompressed with the settings into a new toolbox PICT; 0 with the error
// when nothing came of it. The source stays the caller's.
Handle TranscodePictHandle(Handle pict, const CompressionSettings* settings, OSErr* error);
// The same for two shapes' pictures: other kinds are copied into stream
// pictures first; on success the destination shape holds the stream copy.
OSErr TranscodePictureShapes(PictureShape* source, PictureShape* destination, const CompressionSettings* settings);
// A PICT file compressed into another, or in place without a destination.
OSErr TranscodeFileWithQuickTime(const char* source, const char* destination, int32_t quality, FourCharCode codec);

// Compresses a PICT file into the destination (in place when it is the same
// file, or null). With extraction, the JPEG image is then taken out of the
// compressed file, which becomes that JPEG file, renamed to end in "jpg".
// -43 when a step of the extraction failed; else QuickTime's result.
int32_t CompressPictureFileWithProgress(FileSpec* source, FileSpec* destination, CompressionSettings* settings,
                                        bool showProgress, bool extractJpeg);
int32_t CompressPictureFileDefault(FileSpec* source, FileSpec* destination, CompressionSettings* settings,
                                   bool showProgress);
int32_t CompressPictureFileAsJpeg(FileSpec* source, FileSpec* destination, int32_t quality, bool showProgress);

// The progress of picture work, in a dialog ('DLOG' 9002) of our own with a
// bar and a Stop button (item 1). message: 0 open, 1 update, 2 close;
// completion 0 to 65535; kind 1 to 4 names the work (its title set with
// SetProgressTitle, else item `kind` of 'STR#' 9004). -8967 when the user
// stopped the work (the dialog is then closed), else 0.
constexpr int32_t kProgressStopped = -8967;
int32_t ShowCompressionProgress(int16_t message, int32_t completion, int16_t kind);
// Keeps a copy (the string's Clone) of the title of a kind of work; a null
// string forgets it. The titles go at ShutdownPictureServices.
void SetProgressTitle(int16_t kind, StringObject* title);
void DestroyProgressTitles();
// The box of the progress bar within the dialog.
Rect ProgressBarBox();

// The JPEG image of the first 0x8200 opcode of a PICT file open in the
// stream (512 bytes before the picture): where it starts and how many bytes
// it runs to the end of the opcode's data. A JPEG starts FF D8 FF and any
// marker. False when the walk meets the end, an opcode it cannot skip, or no
// start of an image within the opcode's data.
bool FindCompressedJpeg(Stream* stream, int32_t* start, int32_t* length);

// Our stand-in for the QuickTime calls the framework's picture bridge makes:
// the version, QuickTime memory, and graphics import and export between
// picture files and PICT data. It is real: its importers read PNG, JPEG, BMP
// and GIF files (ImageCodecs.h) into PICT pictures of direct bits, and its
// exporters play a PICT (the toolbox picture player) and write PNG or JPEG.
//
// QuickTime handles hold picture data in file byte order (a PICT's size and
// frame big-endian). In this stand-in they are tokens of the toolbox handle
// table, reached only through the Qt memory calls below.
//
// Tests may make the stand-in answer as a machine without QuickTime
// (QtSetInstalled(false)): the version is then 0 and every import and export
// fails.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>

using QtHandle = Handle;

// The version as Gestalt('qtim') gives it: 0x04000000, or 0 when answering as
// a machine without QuickTime.
int32_t QtGestaltVersion();
void QtSetInstalled(bool installed);
// Tests answer as an older QuickTime (0x03000000) or none (0); installed
// again with 0x04000000.
void QtSetVersion(int32_t version);

// --- Components ---
// One graphics importer ('grip') or exporter ('grex') of this stand-in, as
// GetComponentInfo and the exporter's defaults describe it.
struct QtComponentInfo {
    FourCharCode type;
    FourCharCode subtype;
    const char* name;
    const char* information;
    FourCharCode fileType;
    FourCharCode creator;
    FourCharCode extension;
};
constexpr FourCharCode kQtExporterType = 0x67726578; // 'grex'
constexpr FourCharCode kQtImporterType = 0x67726970; // 'grip'
// The components of the type, in order; the count.
int32_t QtListComponents(FourCharCode type, const QtComponentInfo** components);

// --- QuickTime memory ---
QtHandle QtNewHandle(int32_t size);
void QtDisposeHandle(QtHandle h);
int32_t QtGetHandleSize(QtHandle h);
// True when the handle has the size afterwards.
bool QtSetHandleSize(QtHandle h, int32_t size);
uint8_t* QtLockHandle(QtHandle h);
void QtUnlockHandle(QtHandle h);
// A copy, or 0.
QtHandle QtCopyHandle(QtHandle h);

// Importer and exporter subtypes.
constexpr FourCharCode kQtPictSubtype = 0x50494354; // 'PICT'
constexpr FourCharCode kQtBmpSubtype = 0x424D5066;  // 'BMPf'
constexpr FourCharCode kQtGifSubtype = 0x47494666;  // 'GIFf'
constexpr FourCharCode kQtJpegSubtype = 0x4A504547; // 'JPEG'
constexpr FourCharCode kQtPngSubtype = 0x504E4766;  // 'PNGf'

// Results besides noErr.
constexpr OSErr kQtNoMemory = -108;
constexpr OSErr kQtCannotRead = -2003;    // no importer reads the data
constexpr OSErr kQtNoExporter = -2005;    // no exporter of that subtype
constexpr OSErr kQtNotInstalled = -2010;  // answering as a machine without QuickTime
constexpr OSErr kQtFileNotFound = -43;
constexpr OSErr kQtUserCancelled = -128; // a dialog the user (or its absence) cancelled

// A PICT (file order) in a new QuickTime handle of image bytes: of the
// subtype's format, or of any format read when the subtype is 0.
OSErr QtImportImageToPict(const void* data, size_t size, FourCharCode subtype, QtHandle* pict);
// The same of a file's bytes.
OSErr QtImportFileToPict(const char* path, QtHandle* pict);
// The picture (a PICT in file order) as the bytes of an image file of the
// subtype ('PNGf', 'JPEG'), in a new QuickTime handle. quality 0 to 1024
// for JPEG (0 the lowest), as QuickTime's codec qualities.
OSErr QtExportPict(QtHandle pict, FourCharCode subtype, int32_t quality, QtHandle* out);
// The same written into a file.
OSErr QtExportPictToFile(QtHandle pict, FourCharCode subtype, int32_t quality, const char* path);

// --- Compressed images ---
// The compressed-image opcode (0x8200) this stand-in writes and reads: after
// its 32-bit length, the version, the image matrix (36 bytes), the matte's
// size and rectangle, the mode, the source rectangle, the accuracy and the
// mask's size (68 bytes), the matte and mask data of those sizes, an image
// description (its 32-bit size first, the codec type at offset 4, the width
// and height at 32 and 34, the data size at 44; 86 bytes as written) and the
// codec's data: a JPEG file for 'jpeg', a PNG file for 'png '.
constexpr FourCharCode kQtJpegCodec = 0x6A706567; // 'jpeg'
constexpr FourCharCode kQtPngCodec = 0x706E6720;  // 'png '
constexpr int32_t kQtImageOpcodeFixedBytes = 68;
constexpr int32_t kQtImageDescriptionBytes = 86;

// The source picture (a PICT in file order) played and stored as one
// compressed image of the codec in a PICT of the same frame, which replaces
// the destination handle's bytes (CompressPicture). quality 0 to 1024.
OSErr QtCompressPicture(QtHandle source, QtHandle destination, int32_t quality, FourCharCode codec);
// The same of a PICT file (512 bytes before the picture), written into the
// destination file, or over the source when destination is null
// (FCompressPictureFile without its progress procedure).
OSErr QtCompressPictureFile(const char* source, const char* destination, int32_t quality, FourCharCode codec);

// A packed device-independent bitmap of the picture (GetDIBFromPICT): a
// GlobalAlloc block holding a BITMAPINFOHEADER, no colour table, and 32-bit
// rows bottom up; compressed images in the picture are decoded. Null when
// the picture cannot be played. The caller frees it with GlobalFree.
void* QtGetDIBFromPict(QtHandle pict);

// --- Matrices ---
// A 3 x 3 matrix: a, b, u / c, d, v / tx, ty, w; Fixed 16.16 except u, v and
// w (2.30).
struct QtMatrix {
    int32_t m[3][3];
};
constexpr int16_t kQtIdentityMatrixType = 0;
constexpr int16_t kQtTranslateMatrixType = 1;
constexpr int16_t kQtScaleMatrixType = 2;
constexpr int16_t kQtScaleTranslateMatrixType = 3;
constexpr int16_t kQtLinearMatrixType = 4;
constexpr int16_t kQtLinearTranslateMatrixType = 5;
constexpr int16_t kQtPerspectiveMatrixType = 6;
int16_t QtGetMatrixType(const QtMatrix* matrix);
// The rectangle becomes the bounds of its transformed corners.
void QtTransformRect(const QtMatrix* matrix, Rect* rect);
// The matrix is followed by the map of one rectangle onto the other.
void QtMapMatrix(QtMatrix* matrix, const Rect* from, const Rect* to);

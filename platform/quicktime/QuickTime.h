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

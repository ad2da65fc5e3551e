// Metafiles: drawing recorded as records and played back.
//
// An enhanced-metafile context (CreateEnhMetaFileA) draws nowhere; every
// state change and drawing call made on it is written as one record of the
// published enhanced-metafile format (little-endian, a 108-byte header with
// its description, records of type and size, an end record). The objects
// selected into it are written as creation records the first time, with
// their index in the metafile's own object table. CloseEnhMetaFile answers
// the metafile, a GDI object of the one table holding those bytes.
//
// Playing reads the records back and makes the same calls on another
// context, the recorded picture frame mapped onto the rectangle given (an
// equal size plays pixel for pixel where it was drawn). Records this layer
// does not write are skipped; a record whose size, counts or offsets do not
// fit its bytes ends the play (and is refused by SetEnhMetaFileBits).
//
// Windows metafiles (16-bit records of words) are made from an enhanced one
// by playing it into a Windows-metafile recorder (GetWinMetaFileBits) and
// turned back by playing their records into an enhanced-metafile context
// (SetWinMetaFileBits).
#pragma once

#include "platform/win32/Gdi.h"

namespace win32 {

struct HENHMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
struct HMETAFILE__;
using HMETAFILE = HMETAFILE__*;

enum : DWORD { OBJ_METADC = 4, OBJ_METAFILE = 9 };

struct SIZEL {
    LONG cx;
    LONG cy;
};

// The header record as GetEnhMetaFileHeader gives it (108 bytes).
struct ENHMETAHEADER {
    DWORD iType; // 1
    DWORD nSize;
    RECT rclBounds; // device pixels drawn, inclusive
    RECT rclFrame;  // the picture frame in hundredths of millimetres, inclusive
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription; // UTF-16 characters
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;      // the reference device in pixels
    SIZEL szlMillimeters; // and in millimetres
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108, "the header is 108 bytes in the file");

constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;

struct METAFILEPICT {
    LONG mm;
    LONG xExt; // hundredths of millimetres with MM_ANISOTROPIC
    LONG yExt;
    HMETAFILE hMF;
};

// A context recording into a new enhanced metafile. The reference context
// (null: the screen) gives the device size; `frame` (hundredths of
// millimetres, null: the bounds of what is drawn) the picture frame;
// `description` is the two strings, each ended by a zero, ended by a
// second zero (may be null). Null when `file` is given: metafiles live in
// memory and in picture data only.
HDC CreateEnhMetaFileA(HDC reference, LPCSTR file, const RECT* frame, LPCSTR description);
// Ends the recording and deletes the context; null for another context.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// The metafile's bytes (size only with null bits); 0 for a bad handle or a
// buffer too small.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits);
// A metafile of a copy of the bytes; null (and no object) unless every
// record fits and the header and end record are sound.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits);
// The header (108 bytes, fewer if `size` is smaller; with a null header
// the size it takes). 0 for a bad handle.
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
// A copy of the metafile; `file` must be null.
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE metafile, LPCSTR file);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
// Plays the records into `dc`, the frame mapped onto `rect`; the context's
// state and objects are as before afterwards. FALSE for a bad handle or a
// record that does not fit (the records before it are drawn).
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);

// The Windows-metafile bytes of an enhanced metafile (size with null bits),
// in mapping mode `mapMode` (MM_ANISOTROPIC: a window of the frame's pixels);
// 0 for a bad handle or a buffer too small.
UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* bits, int mapMode, HDC reference);
// An enhanced metafile from Windows-metafile bytes; with MM_ANISOTROPIC in
// `picture` its extents (hundredths of millimetres) are the frame. Null
// unless every record fits.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC reference,
                                const METAFILEPICT* picture);
// A Windows metafile of a copy of the bytes; null unless they are sound.
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* bits);
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, void* bits);
BOOL DeleteMetaFile(HMETAFILE metafile);

} // namespace win32

// Font family enumeration: the routine the system environment hands to
// EnumFontFamiliesA, and the process-wide list of the 156-byte font records
// it keeps (the logical font, full name and style name; no addresses).
#pragma once

#include "platform/win32/Fonts.h"

class ObjectArray;

// Made by the caller for each enumeration.
struct FontEnumerationContext {
    ObjectArray* names;
    ObjectArray* scalableNames;
    uint8_t skipDuplicates;
};

// Called once per family; always answers 1 (go on). A family is taken unless
// skipDuplicates is set and its name is listed already: its record is
// copied to the record list, its name appended to the names and, for a
// family that is not a raster font (output precision 2 or more), to the
// scalable names.
int EnumerateFontFamily(const win32::LOGFONTA* font, const win32::TEXTMETRICA* metrics,
                        win32::DWORD fontType, win32::LPARAM context);
// Frees every record and the list; nothing when there is none.
void ReleaseFontRecords();
// The number of records kept (0 without a list).
int32_t CountFontRecords();

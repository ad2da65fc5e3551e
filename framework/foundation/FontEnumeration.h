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
// The logical font at the start of the record of a face name (ignoring
// case); null when none. Records stay in place while the list lives.
win32::LOGFONTA* FindFontRecord(const char* faceName);
// The logical font of the record at a 0-based index; null outside the list.
win32::LOGFONTA* FontRecordAt(int32_t index);
// A record of a zeroed logical font naming the face (cut to the name
// field's 32 bytes, no zero then), put at the front of the list, which is
// made when there is none.
win32::LOGFONTA* AddFontRecordInFront(const char* faceName);

/*
 * Collects font families during a Win32 enumeration and keeps a process-wide list of their raw
 * records. EnumerateFontFamily fills the caller's name arrays and the list together; the other
 * functions search, extend, count or free that list. Pointers handed out lead into separately
 * allocated records, so they survive growth of the list but not ReleaseFontRecords.
 */
#include "framework/foundation/FontEnumeration.h"

#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FontRecord {
    uint8_t bytes[sizeof(win32::ENUMLOGFONTA)];
};

// The records of the families taken, made on first use. Each record stays
// where it is while the list lives: the font width cache keeps pointers to
// the logical fonts at their starts.
std::vector<std::unique_ptr<FontRecord>>* gFontRecords = nullptr;

} // namespace

int EnumerateFontFamily(const win32::LOGFONTA* font, const win32::TEXTMETRICA*, win32::DWORD,
                        win32::LPARAM data) {
    auto* context = reinterpret_cast<FontEnumerationContext*>(data);
    auto* name = new UnicodeString63;
    name->SetFromAnsiText(font->lfFaceName);
    if (context->skipDuplicates && context->names->FindString(name, 1, true, 0) > 0) {
        delete name;
        return 1;
    }
    if (gFontRecords == nullptr) gFontRecords = new std::vector<std::unique_ptr<FontRecord>>;
    auto record = std::make_unique<FontRecord>();
    // The copy reads a whole ENUMLOGFONTA from the LOGFONTA pointer, as EnumFontFamiliesA
    // supplies; a caller passing a bare LOGFONTA would be read past its end.
    std::memcpy(record->bytes, font, sizeof record->bytes);
    gFontRecords->push_back(std::move(record));
    // The clone gives each array an object of its own.
    if (font->lfOutPrecision >= 2) context->scalableNames->AppendObject(static_cast<StringObject*>(name->Clone()), false);
    context->names->AppendObject(name, false);
    return 1;
}

void ReleaseFontRecords() {
    delete gFontRecords;
    gFontRecords = nullptr;
}

int32_t CountFontRecords() { return gFontRecords ? int32_t(gFontRecords->size()) : 0; }

win32::LOGFONTA* FindFontRecord(const char* faceName) {
    if (!gFontRecords || !faceName) return nullptr;
    for (auto& record : *gFontRecords) {
        auto* font = reinterpret_cast<win32::LOGFONTA*>(record->bytes);
        // A face name may fill its field without a closing zero, so the comparison uses a copy one
        // byte longer.
        char name[sizeof font->lfFaceName + 1] = {};
        std::memcpy(name, font->lfFaceName, sizeof font->lfFaceName);
        if (strcasecmp(name, faceName) == 0) return font;
    }
    return nullptr;
}

win32::LOGFONTA* AddFontRecordInFront(const char* faceName) {
    if (gFontRecords == nullptr) gFontRecords = new std::vector<std::unique_ptr<FontRecord>>;
    auto record = std::make_unique<FontRecord>();
    std::memset(record->bytes, 0, sizeof record->bytes);
    auto* font = reinterpret_cast<win32::LOGFONTA*>(record->bytes);
    std::strncpy(font->lfFaceName, faceName ? faceName : "", sizeof font->lfFaceName);
    // In front, the new record is found before an older one of the same name, and the indexes of
    // the others rise by one.
    gFontRecords->insert(gFontRecords->begin(), std::move(record));
    return font;
}

win32::LOGFONTA* FontRecordAt(int32_t index) {
    if (!gFontRecords || index < 0 || index >= int32_t(gFontRecords->size())) return nullptr;
    return reinterpret_cast<win32::LOGFONTA*>((*gFontRecords)[size_t(index)]->bytes);
}

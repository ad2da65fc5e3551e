#include "framework/foundation/FontEnumeration.h"

#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"

#include <cstring>
#include <vector>

namespace {

struct FontRecord {
    uint8_t bytes[sizeof(win32::ENUMLOGFONTA)];
};

// The records of the families taken, made on first use.
std::vector<FontRecord>* gFontRecords = nullptr;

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
    if (gFontRecords == nullptr) gFontRecords = new std::vector<FontRecord>;
    FontRecord record;
    std::memcpy(record.bytes, font, sizeof record.bytes);
    gFontRecords->push_back(record);
    if (font->lfOutPrecision >= 2) context->scalableNames->AppendObject(static_cast<StringObject*>(name->Clone()), false);
    context->names->AppendObject(name, false);
    return 1;
}

void ReleaseFontRecords() {
    delete gFontRecords;
    gFontRecords = nullptr;
}

int32_t CountFontRecords() { return gFontRecords ? int32_t(gFontRecords->size()) : 0; }

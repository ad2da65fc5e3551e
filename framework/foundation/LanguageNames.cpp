/*
 * Reads the table of language names through a single walker, ForEachLanguage, which hands each key
 * and name to a visitor. One public function uses it to search for a key and stops at the first
 * match; the other collects the entries into arrays. The resource handle and its looked-up flag
 * are shared through the foundation globals.
 */
#include "framework/foundation/LanguageNames.h"

#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"

#include <cstring>

namespace {

constexpr ResType kLanguageNames = 0x58444C4E; // 'XDLN'
constexpr int16_t kLanguageNamesId = 128;

// The kept resource, looked up on first use.
Handle LanguageNames() {
    FoundationGlobals& globals = GetFoundationGlobals();
    ToolboxResourceFile* file = GetAppResourceFile();
    // The flag is set only once a file exists, so calls made earlier try again later. A failed
    // lookup is remembered too and not repeated.
    if (!globals.languageNamesLooked && file) {
        globals.languageNames = file->GetResource(kLanguageNames, kLanguageNamesId, nullptr);
        globals.languageNamesLooked = true;
    }
    return file ? globals.languageNames : Handle(0);
}

// Calls visit(key, name) for each entry that lies whole inside the resource;
// visit answers false to stop.
template <typename Visit> void ForEachLanguage(Visit visit) {
    Handle names = LanguageNames();
    if (!names) return;
    ToolboxResourceFile* file = GetAppResourceFile();
    auto* bytes = static_cast<const uint8_t*>(file->LockResource(names));
    int32_t size = file->GetResourceSize(names);
    if (bytes && size >= 2) {
        uint16_t count;
        std::memcpy(&count, bytes, 2);
        int32_t at = 2;
        // Five bytes are the smallest entry: the key and the name's length byte. An entry at 2
        // with a 7-byte name fills 12 bytes, so the next starts at 14.
        for (uint16_t i = 0; i < count && at + 5 <= size; ++i) {
            int32_t key;
            // Names vary in length, so a key may be unaligned and is copied out bytewise.
            std::memcpy(&key, bytes + at, 4);
            const uint8_t* name = bytes + at + 4;
            if (at + 5 + name[0] > size) break;
            at += 5 + name[0];
            if (!visit(key, name)) break;
        }
    }
    // Names point into the locked bytes, so visitors must take what they need before this.
    file->UnlockResource(names);
}

} // namespace

bool FindLanguageName(int32_t key, StringObject* string) {
    string->Clear();
    ForEachLanguage([&](int32_t entry, const uint8_t* name) {
        if (entry != key) return true;
        string->SetFromPascal(name);
        return false;
    });
    return string->GetLength() > 0;
}

void LoadLanguageList(DynamicArray* keys, ObjectArray* names) {
    ForEachLanguage([&](int32_t key, const uint8_t* name) {
        if (keys) keys->AppendLong(key, false);
        if (names) {
            StringObject* item = new UnicodeString255;
            item->SetFromPascal(name);
            names->AppendObject(item, false);
        }
        return true;
    });
}

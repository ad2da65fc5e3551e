// FileTypeFilter: a description and the file types it stands for, used by
// folder searches and by the standard file dialogs.
//
// The type list and the creator list are parallel: AddType appends to both,
// and only a type the system environment's file-type table knows is added
// ("????" is known and accepts every file). The primary type is the first
// known type added, or the code the filter was made with when that code is
// not a known type (a dialog keeps it to name the filter's own kind).
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"

#include <cstdint>

class LongArray;

class FileTypeFilter : public RootObject {
public:
    FileTypeFilter();
    // The description as length-prefixed ANSI text, a string, or
    // zero-terminated ANSI text.
    FileTypeFilter(const uint8_t* description, uint32_t type, uint32_t creator);
    FileTypeFilter(StringObject* description, uint32_t type, uint32_t creator);
    FileTypeFilter(const char* description, uint32_t type, uint32_t creator);
    ~FileTypeFilter() override;

    // Appends a known type and its creator; the first one becomes primary
    // when none is yet.
    void AddType(uint32_t type, uint32_t creator);
    // Whether a file of this type passes: an empty list passes everything,
    // "????" in the list passes every file.
    bool Accepts(uint32_t type);

    UnicodeString63* GetDescription() { return &description_; }
    uint32_t GetPrimaryType() const { return primaryType_; }
    // A save dialog's filter may name its own primary code apart from its types.
    void SetPrimaryType(uint32_t type) { primaryType_ = type; }
    LongArray* GetTypes() { return types_; }
    LongArray* GetCreators() { return creators_; }

private:
    void Initialise(uint32_t type, uint32_t creator);

    UnicodeString63 description_;
    uint32_t primaryType_ = 0;
    LongArray* types_;
    LongArray* creators_;
};

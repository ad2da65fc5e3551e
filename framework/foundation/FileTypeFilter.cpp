/*
 * Decides whether a file's type passes, using a list of types that it owns together with a
 * parallel list of creators. The constructors that take a description differ only in the form of
 * its text and then share Initialise, which goes through AddType.
 */
#include "framework/foundation/FileTypeFilter.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/SystemEnvironment.h"

FileTypeFilter::FileTypeFilter() : types_(new LongArray), creators_(new LongArray) {}

FileTypeFilter::FileTypeFilter(const uint8_t* description, uint32_t type, uint32_t creator)
    : description_(description), types_(new LongArray), creators_(new LongArray) {
    Initialise(type, creator);
}

FileTypeFilter::FileTypeFilter(StringObject* description, uint32_t type, uint32_t creator)
    : types_(new LongArray), creators_(new LongArray) {
    description_.CopyFrom(description);
    Initialise(type, creator);
}

FileTypeFilter::FileTypeFilter(const char* description, uint32_t type, uint32_t creator)
    : types_(new LongArray), creators_(new LongArray) {
    description_.SetFromAnsiText(description);
    Initialise(type, creator);
}

FileTypeFilter::~FileTypeFilter() {
    delete types_;
    delete creators_;
}

// A code that is not a known type still names the filter.
void FileTypeFilter::Initialise(uint32_t type, uint32_t creator) {
    // Runs first so that a known type becomes primary there. A rejected type leaves the lists
    // empty, so Accepts passes every file although the primary type is set.
    AddType(type, creator);
    if (primaryType_ == 0) primaryType_ = type;
}

void FileTypeFilter::AddType(uint32_t type, uint32_t creator) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // Without a system environment no type can be checked, so none is added.
    if (environment == nullptr || !environment->IsKnownFileType(type)) return;
    types_->AppendLong(int32_t(type), false);
    creators_->AppendLong(int32_t(creator), false);
    if (primaryType_ == 0) primaryType_ = type;
}

bool FileTypeFilter::Accepts(uint32_t type) {
    // List positions count from 1.
    for (int32_t i = 1; i <= types_->GetCount(); ++i) {
        auto listed = uint32_t(types_->GetLong(i));
        if (listed == type || listed == kAnyFileType) return true;
    }
    return types_->GetCount() == 0;
}

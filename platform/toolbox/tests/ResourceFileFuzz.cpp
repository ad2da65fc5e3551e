// Fuzz target for the resource file reader. Built into the unit tests (driven
// there by deterministic mutations of valid files) and, with QZ_FUZZ and
// clang, as a libFuzzer program of its own.
//
// Beyond not crashing, a refused file hands out no entries, and an accepted
// file must hold up: every resource's data lies inside the input, the file
// rewritten reads back as the same resources, and writing that again gives
// the same bytes.
#include "platform/toolbox/ResourceFork.h"

#include <cstdlib>
#include <cstring>

namespace {

bool SameResource(const ForkEntry& a, const uint8_t* aBytes, const ForkEntry& b,
                  const uint8_t* bBytes) {
    return a.type == b.type && a.id == b.id && a.attributes == b.attributes &&
           a.hasName == b.hasName && a.name == b.name && a.size == b.size &&
           (a.size == 0 || std::memcmp(aBytes + a.offset, bBytes + b.offset, a.size) == 0);
}

std::vector<ForkSource> SourcesOf(const std::vector<ForkEntry>& entries, const uint8_t* bytes) {
    std::vector<ForkSource> sources;
    for (const ForkEntry& e : entries)
        sources.push_back({&e, bytes + e.offset, e.size});
    return sources;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ForkHeader header;
    std::vector<ForkEntry> entries;
    if (ReadResourceFork(data, size, &header, &entries) != noErr) {
        // A refused file hands out nothing.
        if (!entries.empty() || header.fileAttributes != 0) std::abort();
        return 0;
    }
    for (const ForkEntry& e : entries)
        if (uint64_t(e.offset) + e.size > size) std::abort();

    // Files that share name bytes between resources may not fit the layout
    // once the names are written out one by one; that is a refusal, not a fault.
    std::vector<uint8_t> first;
    if (WriteResourceFork(header, SourcesOf(entries, data), &first) != noErr) return 0;
    ForkHeader header2;
    std::vector<ForkEntry> entries2;
    if (ReadResourceFork(first.data(), first.size(), &header2, &entries2) != noErr) std::abort();
    if (entries2.size() != entries.size() || header2.fileAttributes != header.fileAttributes ||
        std::memcmp(header2.reserved, header.reserved, kForkReservedSize) != 0)
        std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (!SameResource(entries[i], data, entries2[i], first.data())) std::abort();
    std::vector<uint8_t> second;
    if (WriteResourceFork(header2, SourcesOf(entries2, first.data()), &second) != noErr ||
        second != first)
        std::abort();
    return 0;
}

// What the runtime explorer keeps between openings and the older tab list
// it was built from:
// - "exru" (structure resource, id = minus the current user number, -1
//   without a user): ten bytes, five big-endian 16-bit words: the window's
//   top, left, bottom and right in screen coordinates and the page shown
//   (1 to 4);
// - "TAB#" 857 (engine resource): a big-endian 16-bit count, then that many
//   entries of 66 bytes: a length-prefixed label of up to 63 characters in
//   64 bytes and a 16-bit item reference.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

constexpr FourCharCode kExplorerGeometryResource = MakeFourCharCode("exru");
constexpr int32_t kExplorerGeometrySize = 10;
constexpr FourCharCode kTabListResource = MakeFourCharCode("TAB#");
constexpr int16_t kExplorerTabList = 857;
constexpr int32_t kTabEntrySize = 66;

// The window's place and page when nothing is stored.
constexpr Rect kDefaultExplorerRect{80, 20, 420, 600};

struct ExplorerGeometry {
    Rect rect = kDefaultExplorerRect;
    // 1 to 4; 0 when the record did not say.
    int16_t page = 0;
};

// Reads the record; false (and the geometry left as it was) when the data
// is shorter than ten bytes. A page of 0 stays 0 (the caller takes page 1).
bool ReadExplorerGeometry(const uint8_t* data, int32_t length, ExplorerGeometry* out);
void WriteExplorerGeometry(const ExplorerGeometry& geometry, uint8_t out[kExplorerGeometrySize]);
// The structure's record for the current user into the geometry (the
// default when missing or short); page 1 when the stored page is not 1 to 4.
ExplorerGeometry LoadExplorerGeometry();
// Stores the record for the current user; false when it cannot be written.
bool SaveExplorerGeometry(const ExplorerGeometry& geometry);
// The resource id for the current user.
int16_t ExplorerGeometryId();

struct TabEntry {
    std::string label;
    int16_t reference;
};
// Reads a "TAB#" list: every entry that lies whole inside the data, at most
// the count (a negative count reads none); a label longer than 63
// characters is cut to 63.
std::vector<TabEntry> ReadTabList(const uint8_t* data, int32_t length);
std::vector<uint8_t> WriteTabList(const std::vector<TabEntry>& entries);

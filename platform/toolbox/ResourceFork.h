// The resource file layout: reading a file image into a list of resources and
// writing a list of resources back into a file image.
//
// The layout (every number big-endian):
//   0    16   header: offset of the data section, offset of the map, length
//             of the data section, length of the map (32-bit each)
//   16   240  reserved bytes, kept as read
//   data      each resource's data: a 32-bit length, then that many bytes
//   map       a copy of the header (16), the next-map handle (4), the file
//             reference (2), the file attributes (2), the offset of the type
//             list within the map (2), the offset of the name list within the
//             map (2); then the type list: the number of types minus one (2)
//             and for each type its code (4), its number of resources minus
//             one (2) and the offset of its reference list from the start of
//             the type list (2); then the reference lists, 12 bytes a
//             resource: id (2), offset of its name from the start of the name
//             list (2, 0xFFFF for none), attributes (1), offset of its data
//             from the start of the data section (3), handle (4, zero in the
//             file); then the name list: each name a length byte and the
//             characters.
//
// The canonical file, which the writer always produces: the data section
// starts at 256; the types are in ascending order of their code taken as an
// unsigned number, the resources of a type in ascending (signed) id; the data
// entries, the reference entries and the names all follow that order, packed;
// the map follows the data, and the file is padded with zero bytes to a
// multiple of 4 (so an empty file is the 288-byte empty resource file). The
// reader answers the resources in that same order whatever order the file
// used, so reading a canonical file and writing it back gives the same bytes.
//
// The reader refuses (mapReadErr) any file whose header, map, lists, names or
// data entries reach outside the file or their section, whose map structures
// or data entries overlap, or that names a type twice or a type and id twice.
// It never reads outside the bytes it is given.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

constexpr uint32_t kForkDataStart = 256;
constexpr uint32_t kForkReservedSize = 240;

// What a file holds besides its resources.
struct ForkHeader {
    uint8_t reserved[kForkReservedSize] = {};
    uint16_t fileAttributes = 0;
};

// What the map says of one resource besides where its data is.
struct ForkResource {
    ResType type = 0;
    int16_t id = 0;
    uint8_t attributes = 0; // written as given
    bool hasName = false;
    std::string name; // the characters, at most 255
};

// One resource as the reader found it: its data is `size` bytes at `offset`
// in the image (after the length word).
struct ForkEntry : ForkResource {
    uint32_t offset = 0;
    uint32_t size = 0;
};

// One resource to write; the record and the data are the caller's, the data
// already in file order.
struct ForkSource {
    const ForkResource* resource = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Parses a file image. On noErr the entries are in canonical order; on a
// refusal there are none and the header is all zero.
OSErr ReadResourceFork(const uint8_t* bytes, size_t size, ForkHeader* header,
                       std::vector<ForkEntry>* entries);

// Builds the canonical image of the resources (in any order). Answers
// paramErr when a type and id appear twice and addResFailed when the
// resources do not fit the layout's 16-bit and 24-bit offsets.
OSErr WriteResourceFork(const ForkHeader& header, const std::vector<ForkSource>& resources,
                        std::vector<uint8_t>* image);

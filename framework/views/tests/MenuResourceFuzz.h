// The fuzz target of the menu and key resource readers ('XMNU', 'XMBR',
// 'XKEY', 'XCOM'), shared by the libFuzzer program and the unit tests'
// campaign.
#pragma once

#include <cstddef>
#include <cstdint>

class GraphicsPort;
class ResourceFile;

// Resource ids the target uses in the file.
constexpr int16_t kFuzzedResourceId = 700;
constexpr int16_t kFuzzLeafMenuId = 701;

// The first byte picks the reader, the rest is the resource as the resource
// manager hands it out; menus measure with the port. The resource is added to the file as id 700 and read;
// aborts when an entry past the data was taken, a 'TEXT' item does not read
// back its text, or a menu, registry entry or object outlives the reader.
// 1 when the reader found entries, else 0.
int MenuResourceFuzzInput(ResourceFile* file, GraphicsPort* port, const uint8_t* data, size_t size);

// Records travelling through the channel: the bytes a receiver gets become a
// record buffer of the table.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// Rebuilds a record from the stored bytes a peer sent: when their first word
// reads 256 they came in the other byte order and are flipped first (in
// place), then the stored-record reader makes the buffer. Null when the
// reader refuses them (it reports the damage itself).
Handle RecordFromReceivedBytes(std::vector<uint8_t>* data, Handle definition, int16_t table, int32_t record);

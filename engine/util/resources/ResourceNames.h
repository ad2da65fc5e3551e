// Questions about the current engine resource file (types, ids, sizes, time
// stamps, a free id), the optional names of resources, and the change counts
// that caches read to tell whether their copy is stale.
//
// The name index is the ordinary resource 'NAM#' 128: a 32-bit group count,
// then per group the type (4 bytes), an entry count (32-bit) and entries of a
// 16-bit id followed by a 32-byte length-prefixed name of at most 31
// characters (all in host order in memory).
//
// The change counts are a binary tree of (type, id) nodes ordered by id as a
// signed number, then type as an unsigned one; a greater key goes right. The
// tree is not per file: any CloseResourceFile clears it.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr FourCharCode kNameIndexType = MakeFourCharCode("NAM#");
constexpr int16_t kNameIndexId = 128;

struct ResourceChangeNode {
    ResourceChangeNode* left;
    ResourceChangeNode* right;
    FourCharCode type;
    int16_t id;
    int16_t count;
};

int16_t CountResourceTypes();
int16_t CountResourcesOfType(FourCharCode type);
// '????' for an index outside 1..count.
FourCharCode GetIndexedResourceType(int16_t index);
Handle ListResourceTypes();
Handle GetResourceIds(FourCharCode type);
// The scrambled flag of entry index of the type; *id its id.
bool GetIndexedResourceInfo(FourCharCode type, int16_t index, int16_t* id);
int32_t GetResourceDataSize(FourCharCode type, int16_t id);
int32_t GetResourceTimeStamp(FourCharCode type, int16_t id, uint8_t withScrambled);
// An id of 1..32767 unused for the type in the current file. Random draws
// first; after a bounded number of them, the lowest free id; 0 with -108
// when every id is used.
int16_t UniqueResourceId(FourCharCode type);

void GetResourceName(FourCharCode type, int16_t id, uint8_t* name, uint8_t withScrambled);
void SetResourceName(FourCharCode type, int16_t id, const uint8_t* name, uint8_t withScrambled);
int16_t GetResourceByName(FourCharCode type, const uint8_t* name, uint8_t withScrambled);
Handle ListResourceNames(FourCharCode type, uint8_t withScrambled);

void CountResourceChange(FourCharCode type, int16_t id);
int16_t GetResourceChangeCount(FourCharCode type, int16_t id);
void ClearResourceChangeCounts();

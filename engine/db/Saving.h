// Saving the current record of a table: numbering a new record, space in
// the data file, the user's rights, the trigger, the unique check and the
// write (RecordWriting.h), and the bookkeeping of the address table and the
// table directory.
#pragma once

#include "engine/db/Structure.h"
#include "platform/toolbox/MacTypes.h"

struct RelationWalk;

void SaveCurrentRecord(int16_t table, uint8_t validate);
void SaveRecordOfTable(int16_t table, RelationWalk* walk);
void SaveNewRecord(int16_t table, uint8_t validate);
void SaveModifiedRecord(int16_t table);
// The head of the table's deleted-record chain (the chain moves on), or -1.
int32_t TakeDeletedRecordSlot(int16_t table);
// Whether the data file can take a record of |n| bytes (a positive n is
// added to the reserve's need).
bool HasRoomForRecord(int16_t table, int32_t n);
int16_t CountIndexedFields(Handle definition);
void UpdateHotLinksAfterSave(int16_t table);
void SaveRelatedOneRecords(Handle definition, RelationWalk* walk);
// Whether the current user belongs to the table's access group at the
// offset of its properties entry (2 loading, 4 saving, 6 creating).
bool IsUserInTableGroup(int16_t table, int offset);

// A new record written straight from its serialized image (a cache block:
// the 6-byte prefix, then length bytes), without a record buffer or the
// normal save: a number, space, the keys of its indexed fields (withIndexes),
// the cache entry, the log entry and the address. The record number, or -1
// with the table directory as before and the image freed.
int32_t WriteNewRecordDirect(int16_t table, Handle image, int32_t length, uint8_t withIndexes);
// Inserts the key of every indexed field of a new record's image; false when
// an index could not be claimed or refused the key.
bool UpdateIndexesForNewRecord(Handle definition, Handle image, int32_t record);

// The bytes promised to saved records (each save adds its size + 1024).
struct SaveReserve {
    int64_t total = 0;
};
extern SaveReserve gSaveReserve;
// Tests: the free bytes of a volume as HasRoomForRecord sees them (null:
// the volume's own).
using VolumeFreeBytesHook = int64_t (*)(int16_t volume);
void SetVolumeFreeBytesHook(VolumeFreeBytesHook hook);

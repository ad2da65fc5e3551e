// Serializing a saved record and entering its image in the cache.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Checks unique values (uniqueMode -1; -2 skips the check), serializes the
// record while the keys of its changed indexed fields change, and enters
// the image in the cache marked changed, at |address| (negative for a new
// record). -3 serializes without touching indexes or the cache. 0 or the
// error; after an error the record is not saved and its indexes are as
// they were.
OSErr WriteRecordToDataFile(Handle definition, Handle buffer, int32_t* record, int16_t table, uint8_t isNew,
                            int16_t uniqueMode, int32_t address, int32_t storedSize);
// Appends the stored form of the buffer to the image from its byte 6 and
// updates the indexes (record -1: no index update); the image is resized to
// the length written.
OSErr SerializeRecord(Handle definition, Handle buffer, int16_t table, int16_t mode, int32_t record, Handle* image,
                      uint8_t isNew);
// -9998 (reported with the field's name) when a changed unique field's
// value belongs to another record than this one.
OSErr CheckUniqueFieldValues(Handle definition, Handle buffer, int32_t record);
void MarkChangedFields(Handle definition, Handle buffer, Handle savedCopy);
void RemoveDeletedSubrecordKeys(Handle subtable, Handle deleted, int32_t record);

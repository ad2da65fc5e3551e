// Helpers of the database open that read the structure: a table definition
// with its subtables, and the marks set on the fields at the far end of
// relations.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The code of a structure resource that does not hold what it claims.
constexpr OSErr kErrUntrustedStructure = -9989;

// Loads the 'FIQZ' resource with the id and, recursively, the definitions of
// its subtable fields (their handles replace the ids in the fields), and each
// definition's 'TFQZ' resource (its handle at +10); the table number word
// becomes 0. A missing definition is shown with error text 3; a definition
// shorter than its field count claims, or a subtable that leads back to a
// definition above it, is shown with -9989. Either sets the open-failed flag
// and answers false.
bool LoadTableDefinitionTree(Handle* out, int16_t id);
// Checks every structure resource the open reads before the open writes
// anything: 'PRQZ' 0 and 'WNQZ' 0 hold the entries of the table count, each
// table's 'FIQZ' tree holds its fields with no subtable leading back or
// used twice, 'TPQZ' 0 holds whole entries, 'PAQZ' 0 and 1 hold what their
// counts claim and 'MEQZ' 0 reads whole. 0 when all is sound; the resource
// manager's error for a resource it cannot read; -9989 for one that fails its
// check. Nothing is shown or written.
OSErr ValidateStructureResources();
// Whether the older menu bar resource 'MEQZ' 0 (when present) reads whole.
bool OldMenuBarsAreSound();
// Clears bit 0x0010 of every field of every loaded table and subtable, then
// for each field relating with bit 0x0020 marks the related field with
// 0x0010; with the relating field's 0x0004 the related field also gets
// 0x4000 and loses 0x0800.
void MarkRelatedFields();

// Whether the structure runs compiled code: the compiled-code callback is
// installed or the structure holds 'MX86'.
bool IsDatabaseCompiled();

// The structure's 'BBOX' 0 (two longs and a word, 10 bytes as stored; the
// fifth byte is the flush-after-validation setting), all zero when the
// structure has none.
constexpr int32_t kBBoxSize = 10;
extern uint8_t StructureBBox[kBBoxSize];
void LoadStructureBBox();

// Making and changing a structure: a new structure file with its initial
// resources, tables, fields and relations added through the engine's
// structure-editing calls, the arrangement of the tables' windows after such
// edits. Every call works on an engine resource file given by its reference
// and leaves the current resource file as it found it.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

enum : OSErr {
    kErrTooManyTables = 4001,   // 254 tables reached, or a table number out of range
    kErrNotSubtableField = 4002, // the subtable field given is not one
    kErrBadField = 4003,         // over 100 fields, a field out of range, or no relation possible
};

// The structure editor's measures that fitted windows use.
constexpr int16_t kStructureLineHeight = 16;
constexpr int16_t kStructureTitleHeight = 20;
constexpr int16_t kStructureColumnSpacing = 8;

// Makes a new structure at the location: first its empty toolbox fork (the
// ".RSR" companion, holding the scheduler settings), then the structure
// itself, each written under a temporary name in the target folder, forced to
// the disk and renamed without replacing anything; the folder is then forced
// to the disk too. So a creation stopped at any point leaves either no
// structure at the final name or a complete one. dupFNErr when a structure is
// already there; otherwise 0 or the first error (the temporary files gone).
// A fork left at the final name by an earlier, stopped creation is kept.
OSErr CreateStructureFile(const FSSpec* location);

// Adds the initial resources of a structure to the engine resource file
// ('PRQZ' 0, 'WNQZ' 0, 'Look' 128, 'PAQZ' 0 and 1, 'DBPR' 0, 'LIBA' 0,
// 'TPQZ' 0, 'LEQZ' 0, 'LiHe' 0) and the font settings, and writes the file.
// When toolboxFork is not -1 the scheduler settings of kind 1 go into that
// toolbox resource file. The first error stops, freeing the pending handle.
bool CreateStructureResources(int16_t resourceFile, int16_t toolboxFork = -1);

// Adds a table (or, with subtable set, a subtable definition) to the file:
// its 'TFQZ' and 'FIQZ' resources, and for a table its name slot and
// properties entry. outId receives the new table number, or for a subtable
// the 'FIQZ' id. 4001 past 254 tables.
OSErr CreateTableResources(int16_t resourceFile, const uint8_t* name, uint8_t subtable,
                           uint8_t visible, int16_t left, int16_t top, int16_t* outId);
// Adds a field to a table, or with subtableField (not 0) to the definition of
// that subtable field's subtable. value goes to +34, flags to +48.
OSErr CreateFieldInStructure(int16_t resourceFile, int16_t table, int16_t subtableField,
                             const uint8_t* name, uint8_t type, int16_t value, uint16_t flags,
                             int16_t* outField);
// Relates a field to a field of another table, marking it indexed and to be
// built.
OSErr CreateRelationInStructure(int16_t resourceFile, int16_t table, int16_t field,
                                int16_t relatedTable, int16_t relatedField);
// Arranges the windows of all table definitions so that related tables sit
// near each other, and writes the file.
OSErr FinishStructureEdits(int16_t resourceFile);

// Adds an empty table to the open database: a definition titled with the
// default name ("Table" and the new table number) in the window rect (a
// default one when empty), its 'TFQZ' and 'FIQZ' resources in the structure,
// its name slot and properties entry, its descriptor, a table context in
// every language process and its lock map; then writes the structure. The
// table count grows only when everything was had. *outDefinition receives
// the new definition (null on failure). 0 or the first error; 4001 past 254
// tables.
OSErr AddTableToOpenDatabase(Handle* outDefinition, Rect rect);
// Adds a table with the fields of a definition to the open database: the
// fields lose their index numbers and index states (the indexes are queued
// to be built), relations of picture fields are dropped, the layout is
// recomputed; the data file's directory gets the table's entry first. The
// definition stays the caller's. The error of the directory extension or
// of the addition.
OSErr InstallTableDefinition(Handle definition);

// Writes the hot-link list to the structure's companion file "<structure
// name without .QZB>.lks" in its folder (type 'QZHL'): the record count, then
// per record its first 124 bytes, its subscriber list (count x 2 + 2 bytes)
// and its 64-byte entries, all in host order. A file that could not be
// written whole is deleted. 0 or the first error.
OSErr WriteLksFile();

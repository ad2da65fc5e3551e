// The shell's file associations of the engine's document types, written at
// every start from the engine's string list 181 (groups of extension, type
// name, description and icon suffix).
#pragma once

// Writes the associations into HKEY_CLASSES_ROOT; nothing in double-byte
// mode or when the list's first item is empty. Keys that cannot be written
// are skipped.
void RegisterFileAssociations();

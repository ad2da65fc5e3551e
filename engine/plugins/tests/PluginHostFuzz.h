// The plug-in host's fuzz targets.
//
// PluginResourceFuzzInput: the input is a plug-in's resources, each as a
// 16-bit big-endian length and that many bytes, in this order: 'QBNX',
// 'STR#' (its id taken from the bundle), 'FON#', 'THM#', 'grac' and the
// structure's 'CPEL' 0 (in the file byte order, as a plug-in's file holds
// them); a missing piece leaves the resource out. They become the resource
// file of a library in the program's plug-in folder, which the plug-ins load
// from. A loaded plug-in has only whole routine entries and theme lists that
// name its own routines; a refused one leaves the tables, the open resource
// files and the handle count as they were; the close leaves no file or
// handle either way.
//
// LksFileFuzzInput: the input is a ".lks" file. A refused file leaves the
// hot-link list empty and holds no handle; an accepted one is written back
// by WriteLksFile as it was read, byte for byte but for the handle tokens
// and the fields the reader resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The folder the targets work in: the program's folder of the run (its
// "WinQZX" receives a copy of the library) and the structure's.
void StartPluginHostFuzz(const std::string& folder, const char* library);
void EndPluginHostFuzz();

int PluginResourceFuzzInput(const uint8_t* data, size_t size);
int LksFileFuzzInput(const uint8_t* data, size_t size);

// The input that gives these resources.
std::vector<uint8_t> PluginResourceInput(const std::vector<std::vector<uint8_t>>& resources);

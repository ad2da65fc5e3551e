// Fuzz targets of the explorer's node readers: a stored node, a "QZK#"
// constant list and token lists given to the node factories. Built into the
// unit tests and, with QZ_FUZZ and clang, as the libFuzzer program
// explorer_node_fuzz (the first byte chooses the target); the watch list's two
// alone as watch_list_fuzz.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte is the stream's byte order (0 or 1).
int FuzzStoredExplorerNode(const uint8_t* data, size_t size);
int FuzzConstantList(const uint8_t* data, size_t size);
// The bytes are the token records of a code handle; the first byte chooses
// the token position given to MakeExplorerNodesFromTokens.
int FuzzNodeTokens(const uint8_t* data, size_t size);
// Stored watch-list rows (with the stream header) loaded into a watch list.
int FuzzWatchRows(const uint8_t* data, size_t size);
// The same bytes as another program's 'QZwt' clipboard data pasted into a
// watch list holding a row: that row stays, and clearing the list frees
// everything the paste made.
int FuzzPastedWatchRows(const uint8_t* data, size_t size);
// Tests: forgets the structure and the watch list the targets made.
void EndExplorerNodeFuzz();

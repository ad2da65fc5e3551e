// Byte-swap descriptions: numbered field layouts of stored structures,
// written in a small text language and applied to buffers to convert them
// between a file's byte order and the host's.
//
// The text is read as lines (CR, LF, CR LF or LF CR end a line; empty lines
// are skipped; at most 255 characters a line). Words are separated by space,
// tab, '[' and ']'; a '[' before a word marks it bracketed. A line's first
// word is looked up in the keyword list 'STR#' 10132 (item i + 1 is the
// keyword of element kind i); any other first word starts a structure: its
// name, then its number, then element lines up to the end-of-structure line.
//
// Element kinds and what the walk does at position p:
//   1 bytes, 11 10-byte reals ([n] or a name; n = 1 by default): skipped
//   2, 3 16-bit and 32-bit values: swapped, the host value of the last one
//        kept as the element's last value
//   4 a length byte and its characters; 5 n bytes: skipped
//   6 counted array (a sibling, a description): the description walked k
//     times, k the last value of the named earlier sibling
//   7 fixed array (n, a description): the description walked n times
//   9 structure, 13 case: the children in order
//   12 union (a sibling): the case whose value equals the sibling's last value
//   16, 17 align p to 2 or to 4 (from the start of the walk)
//   8, 14, 15 close a structure, a union and a case; 10 marks the text's end.
// Counts and selectors are always host values: taken after swapping when
// converting from file order, before swapping when converting to it.
//
// A text is refused (the description being parsed is not stored and parsing
// stops; the ones before it stay) for a line over 255 characters, an element
// with more than 60 children, a sibling or description name that names
// nothing earlier, a top-level line that does not start a structure, a
// description number outside 0-32767 or already defined (arrays of other
// descriptions hold on to the first definition), a negative count, byte
// count or array length, or nesting deeper than 32 levels (counting the
// levels of the descriptions arrays repeat).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>

struct SwapElement;

// The text file that, when it lies beside the program, replaces the stored
// descriptions (resource 'Swap' 256) and is deleted once stored.
inline constexpr const char* kByteSwapTextName = "ByteSwap.TXT";
inline constexpr int16_t kByteSwapKeywordList = 10132;
inline constexpr int16_t kByteSwapResourceId = 256;
inline constexpr FourCharCode kByteSwapResourceType = MakeFourCharCode("Swap");

enum : int16_t {
    kSwapTextError = -1,  // a malformed description text
    kSwapOverflow = -193, // the walk passed the end of the data
};

// Loads the descriptions at start-up: from ByteSwap.TXT in the folder of the
// program file when it is there (a text that reads whole then replaces 'Swap'
// 256 in the current toolbox resource file, and the file is deleted once
// stored; a text with a mistake is refused and left where it is, the stored
// copy untouched), otherwise from 'Swap' 256. A program file given without a
// folder has no text beside it. 0, or the error that ends the program.
OSErr LoadByteSwapDescriptions(const std::string& programFile);
// Parses a description text into the table, which keeps the descriptions
// already there. 0, or kSwapTextError with ByteSwapTextErrorLine telling
// where.
OSErr ParseByteSwapDescriptions(const uint8_t* text, int32_t size);
// The line (from 1, empty lines counted) at which the last text parsed was
// refused; 0 when it was read whole.
int32_t ByteSwapTextErrorLine();
// Frees the table and the keyword cache.
void DisposeByteSwapDescriptions();

// Converts data read in the other byte order to host order by description
// number. Nothing for number 0, for noSwap -1 (a file in host order) or for
// a number without a description. size < 0: no end. *walked receives the
// bytes walked. 0, or kSwapOverflow (and SwapOverflowFlag) when the walk
// passed the end of the data or met a value cut by it.
int16_t SwapStructureFromFile(int16_t number, void* data, int16_t noSwap, int32_t* walked,
                              int32_t size);
// The host-to-file walk.
int16_t SwapStructureToFile(int16_t number, void* data, int16_t noSwap, int32_t* walked,
                            int32_t size);
int16_t SwapNamedStructureFromFile(const uint8_t* name, void* data, int16_t noSwap, int32_t size);
int16_t SwapNamedStructureToFile(const uint8_t* name, void* data, int16_t noSwap, int32_t size);
SwapElement* GetSwapDescription(int16_t number);
// Exact byte comparison of the length-prefixed name.
SwapElement* FindSwapDescriptionByName(const uint8_t* name);

uint16_t ByteSwap16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
int16_t SwapShortInPlace(void* address);
int32_t SwapLongInPlace(void* address);

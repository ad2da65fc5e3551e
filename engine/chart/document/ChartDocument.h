// The chart document: the saved form of one area (its settings block, print
// record, drawing objects with their data, and hot links) as one byte
// stream, in a file of type "CTDC" or a memory block, and the stream that
// reads and writes it.
//
// Integers go out in this machine's order (little-endian); documents of
// either order are read, the other one converted field by field. Reals are
// 10-byte extended values, most significant byte first, in every document.
// The stream's errors are sticky: the first one is what an operation
// reports, and every later read or write does nothing.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

constexpr int32_t kChartDocumentVersion = 9;
constexpr int32_t kOldestChartDocumentVersion = 7;
// Errors of the format and the stream.
constexpr OSErr kErrNotAChartDocument = 17;
constexpr OSErr kErrDocumentTooOld = 18;
constexpr OSErr kErrDocumentTooNew = 19;
constexpr OSErr kErrDocumentBadLength = 1000;
constexpr OSErr kErrDocumentPastEnd = 1001;
constexpr OSErr kErrDocumentWriteEmpty = 1002;
// Groups nested deeper than this are refused (1000).
constexpr int kMostGroupNesting = 64;

// The bytes of the reading (or writing) stream: a memory block when the
// area's stream handle is set, else its file.
OSErr ReadDocumentBytes(ChartArea* area, int32_t count, void* destination);
OSErr WriteDocumentBytes(ChartArea* area, int32_t count, const void* source);
// Set while a document of the other byte order is read.
bool DocumentBytesReversed();
// Readers of integers in the document's order, converted to this machine's.
int16_t ReadDocumentShort(ChartArea* area);
int32_t ReadDocumentLong(ChartArea* area);
void WriteDocumentShort(ChartArea* area, int16_t value);
void WriteDocumentLong(ChartArea* area, int32_t value);
// Reals in their 10-byte form.
double ReadDocumentReal(ChartArea* area);
void WriteDocumentReal(ChartArea* area, double value);
// A block's stored form: its int32 length (-1 without one) and its bytes.
OSErr ReadHandleData(ChartArea* area, Handle* block);
void WriteHandleData(ChartArea* area, Handle block);
// Reverses the integers of a paint (14 bytes) or pen (16 bytes) record
// when the document is of the other order (their packed colours too).
void ConvertPaintSpec(uint8_t* paint);
void ConvertPenSpec(uint8_t* pen);
void ConvertShorts(uint8_t* bytes, int count);
void ConvertLongs(uint8_t* bytes, int count);

// The whole document into the handle (made the document's exact size) or
// into the open file from its start (cut to the written length).
OSErr WriteChartDocument(ChartArea* area, Handle memory, int16_t file);
// A whole document from the handle (when given) or the open file at its
// mark: the area's settings, print record, objects and hot links are
// replaced only when all of it was read; a refused document leaves the area
// as it was.
OSErr ReadChartDocument(ChartArea* area, Handle memory, int16_t file);

// Label document files for tests: saving and loading through the chunk
// layer, a file split into its chunks (to damage or reorder them) and
// joined again, the same file in the other byte order, sample elements
// and old fixed records.
#pragma once

#include "engine/tools/reports/Labels.h"

#include <functional>
#include <string>
#include <vector>

// The engine's print settings (US Letter) while a test runs.
void SetUpLabelPrintSettings();
void TearDownLabelPrintSettings();

std::vector<uint8_t> SaveLabelFile();
// ReadLabelDocument over the bytes.
int16_t LoadLabelFile(const std::vector<uint8_t>& bytes);

// The chunks of a file written by this engine (its 'ETI4' group's).
struct LabelChunk {
    std::string id;
    std::vector<uint8_t> data;
};
struct LabelFileChunks {
    std::vector<LabelChunk> chunks;
};
LabelFileChunks SplitLabelFile(const std::vector<uint8_t>& file);
std::vector<uint8_t> JoinLabelFile(const LabelFileChunks& chunks);
LabelChunk* FindChunk(LabelFileChunks* chunks, const std::string& id);
std::vector<LabelChunk*> FindChunks(LabelFileChunks* chunks, const std::string& id);
void SetDescCount(LabelFileChunks* chunks, int16_t count);
// The file as a writer of the other byte order makes it: ids, lengths and
// every 16- and 32-bit field reversed; strings, patterns, print record and
// texts as they are.
std::vector<uint8_t> ReverseLabelFile(const std::vector<uint8_t>& file);

// Four elements: a text "Dear customer" (format "###", frame pattern 0xAA),
// a field list of three fields ((1,1), (1,-2), (1,3), fourth value -77), a
// picture of 14 bytes (frame 0,0,40,60) and a rectangle with an outline of
// "none" (frame back colour -256).
void MakeSampleLabelElements();
// A rectangle at (0, left); its index, 0 when refused.
int16_t AddSampleRectangle(int16_t left);
std::string ElementText(const LabelElement& e);
// An old record in file order (big-endian) of 978 or 986 bytes; the 986
// one has font 3, size 12, bold, 2 labels per record. Each line lists its
// (table, field) pairs.
std::vector<uint8_t> MakeOldLabelRecord(int32_t size, int16_t down, int16_t across,
                                        const std::vector<std::vector<std::pair<int16_t, int16_t>>>& lines);

// The fuzz target (LabelDocumentFuzz.cpp): answers 1 when the input was
// read as a document.
int LabelDocumentFuzzInput(const uint8_t* data, size_t size);

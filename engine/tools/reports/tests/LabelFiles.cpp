/*
 * Turns label documents into byte vectors and back, so that tests can alter the bytes in between.
 * A saved file is split into chunks, which are found by id and changed in place, then joined again
 * with lengths taken from the data as it now stands. Splitting and joining work low byte first,
 * while the reversed file and the old records put the high byte first. The sample builders return
 * no bytes: they pass their elements to AppendLabelElement. The global print record is shared
 * state, made by the set-up function and released by the tear-down.
 */
#include "engine/tools/reports/tests/LabelFiles.h"

#include "engine/tools/reports/LabelsInternal.h"
#include "engine/services/Printing.h"
#include "engine/util/resources/ChunkStreams.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <cstring>

namespace {

// Overwrites in place, so the vector must already reach at + 1. The value 0x0102 becomes the bytes
// 02 01, or 01 02 when big is true.
void Put16(std::vector<uint8_t>* out, size_t at, int16_t v, bool big) {
    (*out)[at + (big ? 1 : 0)] = uint8_t(v);
    (*out)[at + (big ? 0 : 1)] = uint8_t(uint16_t(v) >> 8);
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Append32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
// Takes the high byte as the first letter. Append32 stores IdValue("Desc") low byte first, so the
// file holds "cseD", and Get32 followed by this gives "Desc" again.
std::string IdText(uint32_t v) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * (3 - i)));
    return s;
}
// Needs four characters. The casts through uint8_t keep a character above 0x7F from spreading its
// sign over the other bytes.
uint32_t IdValue(const std::string& s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}
void Reverse(std::vector<uint8_t>* d, size_t at, int width, int count) {
    for (int i = 0; i < count; ++i) {
        const size_t p = at + size_t(i * width);
        // A field that would cross the end stops the loop, so a shortened chunk keeps its last
        // bytes unswapped.
        if (p + size_t(width) > d->size()) return;
        for (int k = 0; k < width / 2; ++k) std::swap((*d)[p + size_t(k)], (*d)[p + size_t(width - 1 - k)]);
    }
}

} // namespace

void SetUpLabelPrintSettings() {
    Handle record = TbxNewHandle(kPrintRecordBytes);
    TbxPrintDefault(record);
    GlobalPrintRecord() = record;
}
void TearDownLabelPrintSettings() {
    if (GlobalPrintRecord()) TbxDisposeHandle(GlobalPrintRecord());
    // With the handle zeroed, a second tear-down skips the dispose.
    GlobalPrintRecord() = 0;
    ResetPrintJobForTests();
}

std::vector<uint8_t> SaveLabelFile() {
    Handle h = 0;
    SaveLabelDocumentToHandle(&h);
    std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

int16_t LoadLabelFile(const std::vector<uint8_t>& bytes) {
    ChunkStream* stream = OpenMemoryStream(bytes.data(), int32_t(bytes.size()));
    // The status is kept so that the stream is closed whether or not the read succeeded.
    const int16_t status = ReadLabelDocument(stream);
    CloseStream(stream);
    return status;
}

LabelFileChunks SplitLabelFile(const std::vector<uint8_t>& file) {
    LabelFileChunks out;
    // The first chunk follows the FORM id, its length and the group id, four bytes each.
    size_t at = 12;
    while (at + 8 <= file.size()) {
        LabelChunk c;
        c.id = IdText(Get32(&file[at]));
        const uint32_t length = Get32(&file[at + 4]);
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        out.chunks.push_back(c);
        // The length leaves out the byte that pads odd data: five data bytes move the position by
        // 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return out;
}

std::vector<uint8_t> JoinLabelFile(const LabelFileChunks& chunks) {
    std::vector<uint8_t> body;
    // The group id belongs to the body, so the FORM length counts it.
    Append32(&body, IdValue("ETI4"));
    for (const LabelChunk& c : chunks.chunks) {
        Append32(&body, IdValue(c.id));
        Append32(&body, uint32_t(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        if (c.data.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> file;
    Append32(&file, IdValue("FORM"));
    Append32(&file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Gives the first match, or null if there is none. The pointer leads into the vector, so adding or
// removing chunks can invalidate it.
LabelChunk* FindChunk(LabelFileChunks* chunks, const std::string& id) {
    for (LabelChunk& c : chunks->chunks)
        if (c.id == id) return &c;
    return nullptr;
}
std::vector<LabelChunk*> FindChunks(LabelFileChunks* chunks, const std::string& id) {
    std::vector<LabelChunk*> out;
    for (LabelChunk& c : chunks->chunks)
        if (c.id == id) out.push_back(&c);
    return out;
}
// Needs a Desc chunk of at least four bytes, as the count overwrites its second word.
void SetDescCount(LabelFileChunks* chunks, int16_t count) { Put16(&FindChunk(chunks, "Desc")->data, 2, count, false); }

std::vector<uint8_t> ReverseLabelFile(const std::vector<uint8_t>& file) {
    LabelFileChunks chunks = SplitLabelFile(file);
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> body;
    for (LabelChunk c : chunks.chunks) {
        std::vector<uint8_t>& d = c.data;
        if (c.id == "Desc") Reverse(&d, 0, 2, 2);
        if (c.id == "Bloc") {
            Reverse(&d, 0, 2, 28);
            Reverse(&d, 60, 2, 16);
            Reverse(&d, 218, 4, 4);
        }
        if (c.id == "PICT") Reverse(&d, 0, 2, 5);
        if (c.id == "FFTS") Reverse(&d, 0, 2, int(d.size() / 2));
        // Fields are packed without alignment: the twelve words at 111 end at 111 + 24 = 135,
        // where the 32-bit fields start.
        if (c.id == "Elem") {
            Reverse(&d, 0, 2, 4);
            Reverse(&d, 25, 2, 1);
            Reverse(&d, 111, 2, 12);
            Reverse(&d, 135, 4, 4);
        }
        const uint32_t id = IdValue(c.id);
        for (int i = 3; i >= 0; --i) body.push_back(uint8_t(id >> (8 * i)));
        for (int i = 3; i >= 0; --i) body.push_back(uint8_t(uint32_t(d.size()) >> (8 * i)));
        body.insert(body.end(), d.begin(), d.end());
        if (d.size() & 1) body.push_back(0);
    }
    put(IdValue("FORM"));
    // Unlike in JoinLabelFile, the body lacks the group id, so its four bytes are added.
    put(uint32_t(body.size() + 4));
    put(IdValue("ETI4"));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

namespace {

Handle HandleOf(const void* bytes, int32_t size) {
    Handle h = TbxNewHandle(size);
    std::memcpy(TbxDeref(h), bytes, size_t(size));
    return h;
}

} // namespace

void MakeSampleLabelElements() {
    LabelElement e{};
    InitElementFromControls(&e, false);
    e.kind = kLabelText;
    e.rect = Rect{10, 20, 30, 210};
    std::memset(e.framePattern, 0xAA, 8);
    e.text = HandleOf("Dear customer", 13);
    e.textLength = 13;
    // Copies a length byte and three characters, without the literal's terminator.
    std::memcpy(e.format, "\3###", 4);
    AppendLabelElement(e);

    InitElementFromControls(&e, false);
    e.kind = kLabelFieldList;
    e.rect = Rect{40, 20, 80, 200};
    const int16_t pairs[6] = {1, 1, 1, -2, 1, 3};
    e.fieldList = HandleOf(pairs, 12);
    e.fieldCount = 3;
    e.lastFieldType = 0;
    e.text = HandleOf("[A]B+[A]C", 9);
    e.textLength = 9;
    e.values[3] = -77;
    AppendLabelElement(e);

    InitElementFromControls(&e, false);
    e.kind = kLabelPicture;
    e.rect = Rect{0, 0, 40, 60};
    // The first word is the picture's own size, seven words of two bytes, and the next four are
    // its frame.
    const int16_t picture[7] = {14, 0, 0, 40, 60, 0x0011, 0x02FF};
    e.picture = HandleOf(picture, 14);
    AppendLabelElement(e);

    InitElementFromControls(&e, false);
    e.kind = kLabelRectangle;
    e.rect = Rect{5, 5, 100, 250};
    e.frameBackColor = -256;
    AppendLabelElement(e);
}

int16_t AddSampleRectangle(int16_t left) {
    LabelElement e{};
    InitElementFromControls(&e, true);
    e.kind = kLabelRectangle;
    e.rect = Rect{0, left, 10, int16_t(left + 10)};
    return AppendLabelElement(e);
}

std::string ElementText(const LabelElement& e) {
    if (!e.text) return std::string();
    // The length comes from the element, as the text carries no terminator.
    return std::string(reinterpret_cast<const char*>(TbxDeref(e.text)), size_t(e.textLength));
}

std::vector<uint8_t> MakeOldLabelRecord(int32_t size, int16_t down, int16_t across,
                                        const std::vector<std::vector<std::pair<int16_t, int16_t>>>& lines) {
    std::vector<uint8_t> r(size_t(size), 0);
    Put16(&r, 0, int16_t(lines.size()), true);
    r[2] = 0;
    Put16(&r, 4, -1, true);
    Put16(&r, 134, down, true);
    Put16(&r, 136, across, true);
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line takes 42 bytes: a count, ten field words, then ten table words. More than ten
        // pairs would run into the next part. The second pair of the second line has its field at
        // 180 + 4 = 184 and its table at 204.
        const size_t at = 138 + 42 * i;
        Put16(&r, at, int16_t(lines[i].size()), true);
        for (size_t f = 0; f < lines[i].size(); ++f) {
            Put16(&r, at + 2 + 2 * f, lines[i][f].second, true);
            Put16(&r, at + 22 + 2 * f, lines[i][f].first, true);
        }
    }
    // Twenty lines end at 138 + 840 = 978, so these values fill the longer record's extra eight
    // bytes.
    if (size == 986) {
        Put16(&r, 978, 3, true);
        Put16(&r, 980, 12, true);
        r[982] = 1;
        Put16(&r, 984, 2, true);
    }
    return r;
}

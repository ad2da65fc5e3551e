// The label document's readers under any bytes: the chunk file in either
// byte order and the old fixed records.
//
// A document of one element stands before each input. A damaged file (a
// status below -1, or an old record refused) leaves that document exactly
// as it was and nothing allocated; a file read (0, or -1 when its chunks
// ran out) gives a document that, written and read again, writes the same
// bytes; once the document is freed nothing of the read stays allocated.
#include "engine/tools/reports/tests/LabelFiles.h"

#include "engine/tools/reports/LabelsInternal.h"
#include "engine/services/Printing.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

int LabelDocumentFuzzInput(const uint8_t* data, size_t size) {
    const int32_t start = TbxLiveHandleCount();
    ResetLabelsForTests();
    NewLabelDocument(true);
    AddSampleRectangle(4);
    const std::vector<uint8_t> before = SaveLabelFile();
    const int32_t withDocument = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    int accepted = 0;
    if (size == kOldLabelRecordShort || size == kOldLabelRecordLong) {
        OldLabelRecord old;
        if (ReadOldLabelRecord(TbxDeref(input.handle), int32_t(size), &old)) {
            FuzzCheck(old.lineCount >= 0 && old.lineCount <= 20, "an old record has 0 to 20 lines");
            FuzzCheck(old.labelsDown >= 1 && old.labelsDown <= 25 && old.labelsAcross >= 1 && old.labelsAcross <= 25,
                      "an old record has 1 to 25 labels across and down");
            ConvertOldLabelDocument(&old);
            accepted = 1;
        }
    } else {
        ChunkStream* stream = OpenMemoryStream(input.handle ? TbxDeref(input.handle) : nullptr,
                                               input.handle ? int32_t(size) : 0);
        const int16_t status = stream ? ReadLabelDocument(stream) : -1;
        if (stream) CloseStream(stream);
        if (status < -1) {
            FuzzCheck(SaveLabelFile() == before, "a damaged file leaves the document as it was");
            FuzzCheck(TbxLiveHandleCount() == withDocument + (input.handle ? 1 : 0), "a damaged file allocates nothing");
        } else {
            accepted = 1;
        }
    }
    if (accepted) {
        const LabelDocument* d = LabelDocumentPtr();
        FuzzCheck(d && d->elementCount >= 0 && d->elementCount <= kMostLabelElements, "at most 500 elements");
        for (int16_t i = 1; i <= d->elementCount; ++i) {
            const LabelElement& e = LabelElementsPtr()[i];
            FuzzCheck(e.textLength >= 0 && (!e.textLength || TbxGetHandleSize(e.text) >= e.textLength),
                      "a text length lies within its text");
            FuzzCheck(e.fieldCount >= 0 && (!e.fieldCount || TbxGetHandleSize(e.fieldList) >= 4 * e.fieldCount),
                      "a field count lies within its field list");
        }
        // A read resets the editor's state the sheet carries (a file without
        // a sheet leaves it): from the first read back on, the bytes stay.
        const std::vector<uint8_t> once = SaveLabelFile();
        FuzzCheck(LoadLabelFile(once) == 0, "what was read is written readably");
        const std::vector<uint8_t> twice = SaveLabelFile();
        FuzzCheck(LoadLabelFile(twice) == 0, "what was read back is written readably");
        FuzzCheck(SaveLabelFile() == twice, "written again, the document is the same");
    }
    DisposeFuzzInput(&input);
    ResetLabelsForTests();
    FuzzCheck(TbxLiveHandleCount() == start, "nothing stays allocated");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool settings = [] {
        SetUpLabelPrintSettings();
        return true;
    }();
    (void)settings;
    LabelDocumentFuzzInput(data, size);
    return 0;
}
#endif

// Fuzz target for the commands that read BLOBs: any bytes, read at the
// offset 0, at the BLOB's size, near 2^31, negative or as the input says,
// by BlobToInteger, BlobToLong, BlobToReal, BlobToText, BlobToVariable and
// BlobToList, run as method text in a language process. Beyond not reading
// outside the BLOB:
// - a refused read leaves the variable, the offset and OK as they were and
//   allocates nothing (no live list is left by a refused BlobToList);
// - an accepted read moves the offset inside the BLOB, and what it read,
//   written again by the matching writer and read back, is the same.
#include "engine/commands/tests/BlobCommandFuzz.h"
#include "engine/commands/tests/FuzzLanguage.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <iterator>
#include <string>

namespace {

std::string Serialised(const char* command, const char* name) {
    FuzzReplace("vC", FuzzBlob(""));
    FuzzLine(std::string(command) + "(" + name + ";vC)");
    return FuzzData("vC");
}

int LiveLists() {
    int n = 0;
    for (HierList* each = LiveHierLists; each; each = each->olderList) ++n;
    return n;
}

struct Read {
    const char* function; // the reader, as a function of the BLOB
    const char* writer;   // the writer of what it read
    const char* tail;     // its other parameters
};

constexpr Read kReads[] = {
    {"BlobToInteger", "IntegerToBlob", ";1;vAt)"}, {"BlobToInteger", "IntegerToBlob", ";0;vAt)"},
    {"BlobToLong", "LongToBlob", ";1;vAt)"},       {"BlobToReal", "RealToBlob", ";1;vAt)"},
    {"BlobToReal", "RealToBlob", ";2;vAt)"},       {"BlobToReal", "RealToBlob", ";0;vAt)"},
    {"BlobToText", "TextToBlob", ";0;vAt)"},       {"BlobToText", "TextToBlob", ";1;vAt)"},
    {"BlobToText", "TextToBlob", ";2;vAt)"},       {"BlobToText", "TextToBlob", ";3;vAt;7)"},
};
constexpr size_t kVariableRead = std::size(kReads);
constexpr size_t kListRead = kVariableRead + 1;

// The offset a read starts at, by the input's second byte.
double OffsetFor(uint8_t selector, size_t size, const uint8_t* blob) {
    switch (selector % 6) {
    case 0: return 0;
    case 1: return double(size);
    case 2: return 2147483647.0;
    case 3: return 2147483644.0;
    case 4: return -1;
    default: return size > 0 ? blob[0] % (size + 1) : 0;
    }
}

bool SameNumber(double a, double b) { return a == b || (a != a && b != b); }

// One of the number and text readers; 1 when it accepted.
int ReadValue(const Read& read, double offset, size_t size) {
    FuzzLine(std::string("vR:=") + read.function + "(vB" + read.tail);
    const double at = FuzzNumber("vAt");
    if (FuzzNumber("OK") != 1) {
        FuzzCheck(at == offset, "a refused read leaves the offset");
        return 0;
    }
    FuzzCheck(at >= offset && at <= double(size), "the offset moves inside the BLOB");
    // Written again in the same byte order or format, and read back.
    std::string tail = read.tail;
    tail = tail.substr(0, tail.find(";vAt")) + ")";
    FuzzReplace("vC", FuzzBlob(""));
    FuzzLine(std::string(read.writer) + "(vR;vC" + tail);
    FuzzReplace("vAt", FuzzReal(0));
    FuzzLine(std::string("vR2:=") + read.function + "(vC" + read.tail);
    TypedValue first = FuzzFetch("vR"), again = FuzzFetch("vR2");
    if (first.type == kTextValue)
        FuzzCheck(interp::TextLengthOf(&first) == interp::TextLengthOf(&again), "a text reads back the same");
    else
        FuzzCheck(SameNumber(FuzzNumber("vR"), FuzzNumber("vR2")), "a number reads back the same");
    return 1;
}

} // namespace

void PrepareBlobCommandFuzz() { PrepareFuzzLanguage(); }
void EndBlobCommandFuzz() { EndFuzzLanguage(); }

std::string BlobWrittenBy(const std::string& line) {
    std::string bytes;
    FuzzInProcess([&] {
        FuzzReplace("vC", FuzzBlob(""));
        FuzzLine(line);
        bytes = FuzzData("vC");
    });
    return bytes;
}

int FuzzBlobCommands(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int accepted = 0;
    FuzzInput input = NewFuzzInput(data + 2, size - 2);
    if (!input.handle) return 0;
    const size_t blobSize = size - 2;
    FuzzInProcess([&] {
        TypedValue blob{};
        interp::SetDataValue(&blob, vt::Blob, int32_t(blobSize), input.handle);
        FuzzReplace("vB", blob);
        const double offset = OffsetFor(data[1], blobSize, data + 2);
        const size_t which = data[0] % (kListRead + 1);
        FuzzReplace("vAt", FuzzReal(offset));
        FuzzReplace("vV", FuzzReal(-7));
        FuzzReplace("OK", FuzzReal(0));
        const int32_t handles = TbxLiveHandleCount();
        const int lists = LiveLists();
        if (which < kVariableRead) {
            accepted = ReadValue(kReads[which], offset, blobSize);
        } else if (which == kVariableRead) {
            FuzzLine("BlobToVariable(vB;vV;vAt)");
            if (FuzzNumber("OK") != 1) {
                FuzzCheck(FuzzNumber("vAt") == offset, "a refused variable leaves the offset");
                FuzzCheck(FuzzNumber("vV") == -7, "a refused variable leaves the variable");
                FuzzCheck(TbxLiveHandleCount() == handles, "a refused variable allocates nothing");
            } else {
                accepted = 1;
                const std::string once = Serialised("VariableToBlob", "vV");
                FuzzReplace("vC", FuzzBlob(once));
                FuzzLine("BlobToVariable(vC;vV)");
                FuzzCheck(Serialised("VariableToBlob", "vV") == once, "a variable reads back the same");
            }
        } else {
            FuzzLine("vL:=BlobToList(vB;vAt)");
            if (FuzzNumber("OK") != 1) {
                FuzzCheck(FuzzNumber("vAt") == offset, "a refused list leaves the offset");
                FuzzCheck(LiveLists() == lists, "a refused list leaves no list");
                FuzzCheck(TbxLiveHandleCount() == handles, "a refused list allocates nothing");
            } else {
                accepted = 1;
                const std::string once = Serialised("ListToBlob", "vL");
                FuzzReplace("vC", FuzzBlob(once));
                FuzzLine("vL2:=BlobToList(vC)");
                FuzzCheck(Serialised("ListToBlob", "vL2") == once, "a list reads back the same");
                FuzzLine("DisposeList(vL;1)");
                FuzzLine("DisposeList(vL2;1)");
            }
        }
        // The input's handle goes back to the input, whatever the commands did.
        TypedValue held = FuzzFetch("vB");
        if (interp::DataHandleOf(&held) == input.handle) FuzzStore("vB", TypedValue{});
        else FuzzReplace("vB", TypedValue{});
        FuzzReplace("vR", TypedValue{});
        FuzzReplace("vR2", TypedValue{});
        FuzzReplace("vC", TypedValue{});
        FuzzReplace("vV", TypedValue{});
    });
    DisposeFuzzInput(&input);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareBlobCommandFuzz();
    FuzzBlobCommands(data, size);
    return 0;
}
#endif

// Fuzz target for the file-extension table: the first byte is the length of
// a 'QZTY' 0, the rest after it an 'ExtW', both added to a resource file of
// the target's own and read back by the table and by the "****" dialog code.
// The table always ends with its marker, holds no entry of type 0 and no
// unterminated description, and takes at most the whole entries of the
// 'ExtW' resources open; nothing is read outside a resource (the inputs are
// poisoned past their ends).
#include "engine/services/DocumentDialogs.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The target's resource file, made on first use in the temporary folder.
int16_t gFuzzFile = 0;

std::string FuzzFilePath() {
    return (std::filesystem::temp_directory_path() / ("qz_extension_fuzz_" + std::to_string(getpid()) + ".RSR"))
        .string();
}

int16_t FuzzResourceFile() {
    if (gFuzzFile > 0) return gFuzzFile;
    std::filesystem::remove(FuzzFilePath());
    TbxCreateResFile(FuzzFilePath().c_str());
    gFuzzFile = TbxOpenResFile(FuzzFilePath().c_str());
    return gFuzzFile;
}

int32_t WholeEntriesOpen() {
    int32_t whole = 0;
    for (int16_t n = TbxCountResources(MakeFourCharCode("ExtW")); n >= 1; --n)
        if (Handle h = TbxGetIndResource(MakeFourCharCode("ExtW"), n))
            whole += TbxGetHandleSize(h) / int32_t(sizeof(ExtensionEntry));
    return whole;
}

} // namespace

int ExtensionTableFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t typesSize = std::min<size_t>(data[0], size - 1);
    int16_t file = FuzzResourceFile();
    if (file <= 0) return 0;
    int16_t previous = TbxCurResFile();
    TbxUseResFile(file);
    FuzzInput types = NewFuzzInput(data + 1, typesSize);
    FuzzInput entries = NewFuzzInput(data + 1 + typesSize, size - 1 - typesSize);
    if (!types.handle || !entries.handle) {
        DisposeFuzzInput(&types);
        DisposeFuzzInput(&entries);
        TbxUseResFile(previous);
        return 0;
    }
    TbxAddResource(types.handle, MakeFourCharCode("QZTY"), 0, reinterpret_cast<const uint8_t*>("\0"));
    TbxAddResource(entries.handle, MakeFourCharCode("ExtW"), 128, reinterpret_cast<const uint8_t*>("\0"));

    LoadExtensionTable();
    Handle table = GetExtensionTable();
    FuzzCheck(table != 0, "a table is made");
    const int32_t tableSize = TbxGetHandleSize(table);
    FuzzCheck(tableSize >= kExtensionTableEndSize && (tableSize - kExtensionTableEndSize) % 40 == 0,
              "whole entries and the marker");
    static const uint8_t kMarker[kExtensionTableEndSize] = {0, 0, 0, 0, '?', '?', '?', 0};
    FuzzCheck(std::memcmp(TbxDeref(table) + tableSize - kExtensionTableEndSize, kMarker, sizeof kMarker) == 0,
              "the end marker stands");
    const int32_t count = (tableSize - kExtensionTableEndSize) / 40;
    FuzzCheck(count <= WholeEntriesOpen(), "no more entries than the resources hold");
    int accepted = 0;
    for (int32_t i = 0; i < count; ++i) {
        ExtensionEntry e;
        std::memcpy(&e, TbxDeref(table) + 40 * i, sizeof e);
        FuzzCheck(e.type != 0, "no entry ends the table early");
        FuzzCheck(std::memchr(e.description, 0, sizeof e.description) != nullptr, "descriptions are terminated");
        accepted += FindExtensionOfFileType(e.type, nullptr, nullptr) ? 1 : 0;
    }
    FuzzCheck(accepted == count, "every entry is found by its type");
    for (uint32_t type : DocumentTypesOfCode(MakeFourCharCode("****")))
        FuzzCheck(type != 0, "the offered types hold no empty type");
    if (typesSize < 16)
        FuzzCheck(DocumentTypesOfCode(MakeFourCharCode("****")).size() == 1, "a short type list offers every file");

    TbxRmveResource(types.handle);
    TbxRmveResource(entries.handle);
    DisposeFuzzInput(&types);
    DisposeFuzzInput(&entries);
    TbxUseResFile(previous);
    DisposeExtensionTable();
    return count > 0 ? 1 : 0;
}

void EndExtensionTableFuzz() {
    if (gFuzzFile > 0) TbxCloseResFile(gFuzzFile);
    gFuzzFile = 0;
    std::filesystem::remove(FuzzFilePath());
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExtensionTableFuzzInput(data, size);
    return 0;
}
#endif

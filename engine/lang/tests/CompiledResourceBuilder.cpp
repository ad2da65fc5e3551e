/*
 * Lays out compiled-code resources byte by byte from a short description and keeps them in a
 * temporary resource file. BuildCompiledResources produces the header, variable tables, image,
 * segments and map as plain byte vectors, which a test may damage before handing them to
 * CompiledResourceFile. That class needs Open first, then Install as often as wanted, then Close.
 * Numbers in the header, segments and map are in host order, while those in the variable tables
 * are big-endian.
 */
#include "engine/lang/tests/CompiledResourceBuilder.h"

#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/toolbox/Memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

constexpr FourCharCode kCode = MakeFourCharCode("MX86");
constexpr FourCharCode kVariables = MakeFourCharCode("VART");
constexpr FourCharCode kMap = MakeFourCharCode("CRCM");

template <typename T> void Append(std::vector<uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Writes the low bytes of the value, most significant first; bytes must be 1 to 4. An offset of
// -200 in four bytes comes out as FF FF FF 38.
void AppendBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> VariableTable(std::vector<TestCompiledVariable> variables) {
    // The entries are stored in name order whatever order the description has, so the standard
    // image's first interprocess entry is GBLOB, not GTOTAL. The parameter is a copy, so the
    // caller's list keeps its order.
    std::sort(variables.begin(), variables.end(),
              [](const TestCompiledVariable& a, const TestCompiledVariable& b) { return a.name < b.name; });
    std::vector<uint8_t> out;
    for (const TestCompiledVariable& v : variables) {
        uint8_t name[32] = {};
        // The name field is a length byte and 31 characters; a longer name is cut, and the rest of
        // the field stays zero. With the offset, type, owned flag and size an entry takes 40
        // bytes.
        name[0] = uint8_t(std::min<size_t>(v.name.size(), 31));
        std::memcpy(name + 1, v.name.data(), name[0]);
        out.insert(out.end(), name, name + 32);
        AppendBig(out, uint32_t(v.offset), 4);
        out.push_back(v.type);
        out.push_back(v.owned ? 1 : 0);
        AppendBig(out, uint16_t(v.size), 2);
    }
    return out;
}

} // namespace

std::vector<uint8_t> BuildSegmentBytes(const TestCompiledSegment& segment) {
    std::vector<uint8_t> out = segment.code;
    if (segment.withDescriptor) {
        // The descriptor starts right after the code. With 40 code bytes and three parameter words
        // it spans 40 to 51, the displacement sits at 52 and the relocation table starts at 54, so
        // the displacement is 40 - 54 = -14.
        const size_t at = out.size();
        Append<int16_t>(out, int16_t(segment.parameterWords.size()));
        Append<uint16_t>(out, segment.resultWord);
        Append<uint16_t>(out, segment.defaultWord);
        for (uint16_t word : segment.parameterWords) Append<uint16_t>(out, word);
        // The displacement from the relocation table back to the descriptor.
        Append<int16_t>(out, int16_t(int32_t(at) - int32_t(out.size() + 2)));
    }
    if (segment.withTrailer) {
        for (int32_t o : segment.relocations) Append<int32_t>(out, o);
        // The count is the high half and the state the low half, so on a little-endian host the
        // state comes first and the count is the segment's last two bytes. The count must fit 16
        // bits.
        Append<uint32_t>(out, uint32_t(segment.relocations.size()) << 16 | segment.state);
    }
    return out;
}

// These offsets follow the order of the longs in BuildCompiledResources and must change with it.
// The long at 24 is a constant zero and the flags at 56 are not a size, so both are left out.
std::vector<size_t> HeaderSizeFields() { return {0, 4, 8, 12, 16, 20, 28, 32, 36}; }

std::vector<TestResource> BuildCompiledResources(const TestCompiledImage& image) {
    std::vector<uint8_t> header;
    for (int32_t field : {image.fixedEntries, int32_t(image.segments.size()), image.keptSegments,
                          int32_t(image.process.size()), image.processAreaSize, image.processBlockOffset, 0,
                          int32_t(image.interprocess.size()), image.codeSize, image.headerCopyOffset, 0, 0, 0, 0,
                          int32_t(image.flags), 0})
        Append<int32_t>(header, field);
    // Both variable tables are listed even when they have no entries; Install then skips them for
    // having no bytes.
    std::vector<TestResource> out{{kCode, 0, header},
                                  {kVariables, 0, VariableTable(image.interprocess)},
                                  {kVariables, 1, VariableTable(image.process)}};
    if (!image.image.empty()) out.push_back({kCode, -3, image.image});
    for (const TestCompiledSegment& segment : image.segments) out.push_back({kCode, segment.id, BuildSegmentBytes(segment)});
    if (!image.segmentMap.empty()) {
        std::vector<uint8_t> map;
        for (int16_t id : image.segmentMap) Append<int16_t>(map, id);
        out.push_back({kMap, 0, map});
    }
    return out;
}

bool CompiledResourceFile::Open(const std::string& name) {
    // Creating the file goes through the framework's disk files.
    if (!GetFoundationGlobals().handleManager) {
        // Remembers that the manager was made here, so that Close deletes this one and leaves one
        // that existed before alone.
        ownHandleManager_ = true;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    }
    if (gResources.dataMarker == 0) InitResourceManager();
    // The process id and the caller's name keep test processes running at the same time from
    // sharing a file.
    path_ = (std::filesystem::temp_directory_path() / ("qz_compiled_" + std::to_string(::getpid()) + "_" + name + ".QZB"))
                .string();
    std::filesystem::remove(path_);
    file_ = CreateResourceFileByPath(path_.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    return file_ > 0;
}

void CompiledResourceFile::RemoveInstalled() {
    UseResourceFile(file_);
    for (Installed& r : installed_) {
        // A resource detached by the code under test is its own now.
        Handle data = FindResourceHandle(r.type, r.id);
        // The handle has to be looked up before this removal, which ends the link from type and id
        // to it.
        RemoveResourceById(r.type, r.id, 1);
        if (data == r.input.handle) DisposeFuzzInput(&r.input);
    }
    installed_.clear();
}

// Earlier resources are taken out first, so their ids are free again. When the list repeats a type
// and id, the first one stays and later ones are skipped.
void CompiledResourceFile::Install(const std::vector<TestResource>& resources) {
    RemoveInstalled();
    UseResourceFile(file_);
    for (const TestResource& r : resources) {
        // A resource without bytes is one the manager reads from the file:
        // in memory alone it cannot be had.
        if (r.bytes.empty() || FindResourceHandle(r.type, r.id)) continue;
        // The room the block has past the bytes is poisoned: a read beyond
        // the resource is caught.
        FuzzInput input = NewFuzzInput(r.bytes.data(), r.bytes.size());
        if (!input.handle) continue;
        AddResource(input.handle, r.type, r.id);
        installed_.push_back({r.type, r.id, input});
    }
}

void CompiledResourceFile::Close() {
    // When Open failed there is no file to empty, but the handle manager below may still have to
    // go.
    if (file_ > 0) {
        RemoveInstalled();
        CloseResourceFile(file_);
        std::filesystem::remove(path_);
    }
    // Clearing this and the ownership flag lets the destructor run after an explicit Close without
    // releasing anything twice.
    file_ = 0;
    if (ownHandleManager_) {
        delete GetFoundationGlobals().handleManager;
        GetFoundationGlobals().handleManager = nullptr;
        ownHandleManager_ = false;
    }
}

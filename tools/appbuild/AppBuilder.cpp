#include "tools/appbuild/AppBuilder.h"

#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/StructureResources.h"
#include "tools/appbuild/MethodCode.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");

struct PString {
    uint8_t bytes[256];
    explicit PString(const std::string& s) {
        bytes[0] = uint8_t(std::min<size_t>(s.size(), 255));
        std::memcpy(bytes + 1, s.data(), bytes[0]);
    }
};

std::string FromPString(const uint8_t* p, size_t capacity) {
    size_t n = std::min<size_t>(p[0], capacity - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

template <class T> T At(Handle h, int32_t offset) {
    T v;
    std::memcpy(&v, TbxDeref(h) + offset, sizeof v);
    return v;
}

std::string Where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

constexpr FourCharCode kWcgi = MakeFourCharCode("wcgi");
constexpr FourCharCode kWlog = MakeFourCharCode("wlog");
constexpr FourCharCode kPath = MakeFourCharCode("path");
constexpr FourCharCode kSsl = MakeFourCharCode("eSSL");
constexpr int32_t kPropertiesWebPort = 68;
constexpr int32_t kPropertiesWebStart = 71;

// The web server's settings, in the current (structure) file: the port and
// the start at open in the structure's properties, the rest as settings.
bool WriteWeb(const WebSpec& web, const std::string& file, std::string* error) {
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    if (!properties || TbxGetHandleSize(properties) < kPropertiesHeaderSize) {
        *error = Where(file, web.line) + "the structure has no properties to hold the web settings";
        return false;
    }
    const uint16_t port = uint16_t(web.port);
    std::memcpy(TbxDeref(properties) + kPropertiesWebPort, &port, 2);
    TbxDeref(properties)[kPropertiesWebStart] = 1;
    MarkResourceChanged(properties);
    if (web.contextless) WriteLongResource(kWcgi, -1, 1);
    if (web.log) WriteLongResource(kWlog, -1, 1);
    if (web.ssl) WriteLongResource(kSsl, -2, 1);
    if (!web.folder.empty()) {
        uint8_t path[256] = {};
        path[0] = uint8_t(web.folder.size());
        std::memcpy(path + 1, web.folder.data(), web.folder.size());
        WriteResourceData(kPath, -1, path, 256, 1);
    }
    if (ResourceManagerError() != noErr) {
        *error = Where(file, web.line) + "the web settings could not be written";
        return false;
    }
    return true;
}

void ReadWeb(Handle properties, WebSpec* web) {
    if (!properties || TbxGetHandleSize(properties) < kPropertiesHeaderSize ||
        !TbxDeref(properties)[kPropertiesWebStart])
        return;
    web->enabled = true;
    web->port = At<uint16_t>(properties, kPropertiesWebPort);
    web->contextless = ReadLongResource(kWcgi, -1, 0) != 0;
    web->log = ReadLongResource(kWlog, -1, 0) != 0;
    web->ssl = ReadLongResource(kSsl, -2, 0) != 0;
    uint8_t path[256] = {};
    if (ReadResourceData(kPath, -1, path, 256, 1) == 0) web->folder = FromPString(path, 256);
}

// The structure's resources, written into the open structure file.
bool WriteStructure(const AppDescription& app, const std::string& file, int16_t ref, std::string* error) {
    // Every field's flags are known before it is made: the relation bits
    // live on the field a relation starts from.
    for (size_t t = 0; t < app.tables.size(); ++t) {
        const TableSpec& table = app.tables[t];
        int16_t number = 0;
        OSErr err = CreateTableResources(ref, PString(table.name).bytes, 0, 1, int16_t(20 + 40 * t), 20, &number);
        if (err != noErr || number != int16_t(t + 1)) {
            *error = Where(file, table.line) + "the engine refused table " + table.name + " (error " +
                     std::to_string(err) + ")";
            return false;
        }
        for (const FieldSpec& f : table.fields) {
            // A new index is to be built at the first open.
            uint16_t flags = f.flags | ((f.flags & kFieldIndexed) ? kFieldRebuildIndex : 0);
            int16_t field = 0;
            err = CreateFieldInStructure(ref, number, 0, PString(f.name).bytes, f.type, f.length, flags, &field);
            if (err != noErr) {
                *error = Where(file, f.line) + "the engine refused field " + f.name + " (error " +
                         std::to_string(err) + ")";
                return false;
            }
        }
    }
    for (const RelationSpec& r : app.relations) {
        OSErr err = CreateRelationInStructure(ref, int16_t(r.table), int16_t(r.field), int16_t(r.relatedTable),
                                              int16_t(r.relatedField));
        if (err != noErr) {
            *error = Where(file, r.line) + "the engine refused the relation (error " + std::to_string(err) + ")";
            return false;
        }
    }
    OSErr err = FinishStructureEdits(ref);
    if (err != noErr) {
        *error = file + ": the engine could not finish the structure (error " + std::to_string(err) + ")";
        return false;
    }
    int16_t saved = CurrentResourceFile();
    UseResourceFile(ref);
    bool ok = WriteMethods(app, file, error);
    if (ok && app.web.enabled) ok = WriteWeb(app.web, file, error);
    if (ok) UpdateResourceFile(ref);
    UseResourceFile(saved);
    return ok;
}

bool MakeFiles(const AppDescription& app, const std::string& file, const std::string& folder, std::string* error) {
    const std::string structurePath = folder + "/" + app.name + ".QZB";
    FSSpec location;
    TbxPathToFSSpec(structurePath.c_str(), &location);
    OSErr err = CreateStructureFile(&location);
    if (err != noErr) {
        *error = file + ": cannot create " + structurePath + " (error " + std::to_string(err) + ")";
        return false;
    }
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1) {
        *error = file + ": cannot open the new structure " + structurePath + " (error " +
                 std::to_string(ResourceManagerError()) + ")";
        return false;
    }
    bool ok = WriteStructure(app, file, ref, error);
    CloseResourceFile(ref);
    if (ok && ResourceManagerError() != noErr) {
        *error = file + ": cannot write " + structurePath + " (error " + std::to_string(ResourceManagerError()) + ")";
        ok = false;
    }
    if (!ok) return false;

    // The data file is named after the structure and made beside it (with
    // no one to answer the file dialog, the proposed name is taken).
    FSSpec* saved = StructureFileLocation;
    StructureFileLocation = &location;
    CreateDataFile(0);
    err = gUtil.LastToolboxError;
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    StructureFileLocation = saved;
    if (err != noErr) {
        *error = file + ": cannot create the data file beside " + structurePath + " (error " + std::to_string(err) + ")";
        return false;
    }
    return true;
}

} // namespace

bool BuildApplication(const AppDescription& app, const std::string& descriptionFile, const std::string& outDir,
                      std::string* error) {
    std::error_code ec;
    fs::path out = fs::absolute(outDir, ec);
    if (fs::exists(out, ec) && (!fs::is_directory(out, ec) || !fs::is_empty(out, ec))) {
        *error = outDir + ": the output folder exists and is not empty";
        return false;
    }
    fs::path parent = out.parent_path();
    fs::create_directories(parent, ec);
    std::string pattern = (parent / ("." + out.filename().string() + ".partial-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        *error = outDir + ": cannot make a temporary folder beside it";
        return false;
    }
    const std::string temp = pattern;
    bool ok = MakeFiles(app, descriptionFile, temp, error);
    if (ok) {
        if (fs::exists(out, ec)) fs::remove(out, ec); // empty, checked above
        fs::rename(temp, out, ec);
        if (ec) {
            *error = outDir + ": cannot move the new files in (" + ec.message() + ")";
            ok = false;
        }
    }
    if (!ok) fs::remove_all(temp, ec);
    return ok;
}

bool ReadStructure(const std::string& structurePath, AppDescription* out, std::string* error) {
    *out = AppDescription();
    FSSpec location;
    if (TbxPathToFSSpec(structurePath.c_str(), &location) != noErr || !fs::is_regular_file(structurePath)) {
        *error = structurePath + ": no such structure file";
        return false;
    }
    int16_t ref = OpenResourceFile(&location);
    if (ref == -1) {
        *error = structurePath + ": not a structure file (error " + std::to_string(ResourceManagerError()) + ")";
        return false;
    }
    int16_t saved = CurrentResourceFile();
    UseResourceFile(ref);
    bool ok = true;
    Handle properties = GetResourceCurrentFile(kPRQZ, 0);
    Handle names = GetResourceCurrentFile(kWNQZ, 0);
    if (!properties || !names || TbxGetHandleSize(properties) < kPropertiesHeaderSize) {
        *error = structurePath + ": not a structure file (no structure properties)";
        ok = false;
    }
    std::string stem = fs::path(structurePath).stem().string();
    out->name = stem;
    const int16_t count = ok ? At<int16_t>(properties, 0) : 0;
    for (int16_t t = 1; ok && t <= count; ++t) {
        int32_t entry = kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1);
        if (TbxGetHandleSize(properties) < entry + kPropertiesEntrySize ||
            TbxGetHandleSize(names) < kTableNameSlotSize * t) {
            *error = structurePath + ": table " + std::to_string(t) + " is missing from the structure";
            ok = false;
            break;
        }
        Handle def = GetResourceCurrentFile(kFIQZ, At<int16_t>(properties, entry));
        if (!def || TbxGetHandleSize(def) < kFieldDescriptorOffset) {
            *error = structurePath + ": the definition of table " + std::to_string(t) + " is missing";
            ok = false;
            break;
        }
        TableSpec table;
        table.name = FromPString(TbxDeref(names) + kTableNameSlotSize * (t - 1), kTableNameSlotSize);
        const int16_t fields = At<int16_t>(def, kDefinitionFieldCount);
        if (TbxGetHandleSize(def) < kFieldDescriptorOffset + kFieldDescriptorSize * fields) {
            *error = structurePath + ": the definition of table " + table.name + " is cut short";
            ok = false;
            break;
        }
        for (int16_t f = 1; f <= fields; ++f) {
            int32_t at = kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
            FieldSpec field;
            field.name = FromPString(TbxDeref(def) + at + kFieldName, 32);
            field.type = TbxDeref(def)[at + kFieldType];
            field.length = field.type == kFieldAlpha ? At<int16_t>(def, at + kFieldCreationValue) : 0;
            field.flags = At<uint16_t>(def, at + kFieldFlags) &
                          (kFieldIndexed | kFieldUnique | kFieldInvisible | kFieldAutomaticRelation |
                           kFieldAutomaticMany);
            int16_t related = At<int16_t>(def, at + kFieldRelatedTable);
            if (related > 0 && field.type != kFieldSubtableType)
                out->relations.push_back(RelationSpec{t, f, related, At<int16_t>(def, at + kFieldRelatedField), 0});
            table.fields.push_back(field);
        }
        out->tables.push_back(table);
    }
    if (ok) ReadWeb(properties, &out->web);
    if (ok) ok = ReadMethods(out, structurePath, error);
    UseResourceFile(saved);
    CloseResourceFile(ref);
    return ok;
}

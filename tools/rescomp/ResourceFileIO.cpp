#include "tools/rescomp/ResourceFileIO.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Resources.h"

#include <cstdio>
#include <cstring>

namespace {

std::string Describe(const char* what, const std::string& path) {
    return std::string(what) + " " + path + " (resource error " + std::to_string(TbxResError()) +
           ")";
}

} // namespace

bool WriteResourceFile(const std::string& path, const std::vector<SourceResource>& resources,
                       std::string& error) {
    std::string temporary = path + ".part";
    std::remove(temporary.c_str());
    TbxCreateResFile(temporary.c_str());
    if (TbxResError() != noErr) {
        error = Describe("cannot create", temporary);
        std::remove(path.c_str());
        return false;
    }
    int16_t previous = TbxCurResFile();
    int16_t refNum = TbxOpenResFile(temporary.c_str());
    bool ok = refNum >= 0;
    if (!ok) error = Describe("cannot open", temporary);
    for (size_t i = 0; ok && i < resources.size(); ++i) {
        const SourceResource& resource = resources[i];
        Handle data = TbxNewHandle(int32_t(resource.data.size()));
        if (!data) {
            error = "out of memory";
            ok = false;
            break;
        }
        if (!resource.data.empty())
            std::memcpy(TbxDeref(data), resource.data.data(), resource.data.size());
        // The manager turns the numbers of the standard types into file order
        // itself when it writes them, so it must be handed them in host order.
        ConvertStandardResource(1, resource.type, int32_t(resource.data.size()), TbxDeref(data));
        uint8_t name[256] = {0};
        name[0] = uint8_t(resource.name.size());
        std::memcpy(name + 1, resource.name.data(), resource.name.size());
        TbxAddResource(data, resource.type, resource.id, name);
        if (TbxResError() != noErr) {
            error = Describe(("cannot add " + FormatResType(resource.type) + " " +
                              std::to_string(resource.id) + " to")
                                 .c_str(),
                             temporary);
            TbxDisposeHandle(data);
            ok = false;
            break;
        }
        if (resource.attributes != 0)
            TbxSetResAttrs(data, int16_t(resource.attributes | resChanged));
    }
    if (ok) {
        TbxUpdateResFile(refNum);
        if (TbxResError() != noErr) {
            error = Describe("cannot write", temporary);
            ok = false;
        }
    }
    if (refNum >= 0) TbxCloseResFile(refNum);
    if (previous > 0) TbxUseResFile(previous);
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        std::remove(path.c_str());
    }
    return ok;
}

bool ReadResourceFile(const std::string& path, std::vector<SourceResource>& resources,
                      std::string& error) {
    int16_t previous = TbxCurResFile();
    int16_t refNum = TbxOpenResFile(path.c_str());
    if (refNum < 0) {
        error = Describe("cannot open", path);
        return false;
    }
    bool ok = true;
    int16_t typeCount = TbxCount1Types();
    for (int16_t t = 1; ok && t <= typeCount; ++t) {
        ResType type = 0;
        TbxGet1IndType(&type, t);
        int16_t count = TbxCount1Resources(type);
        for (int16_t i = 1; i <= count; ++i) {
            Handle h = TbxGet1IndResource(type, i);
            if (!h) {
                error = Describe(
                    ("cannot read " + FormatResType(type) + " number " + std::to_string(i) + " of")
                        .c_str(),
                    path);
                ok = false;
                break;
            }
            SourceResource resource;
            uint8_t name[256] = {0};
            TbxGetResInfo(h, &resource.id, &resource.type, name);
            resource.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
            resource.hasName = name[0] != 0;
            resource.attributes = int16_t(TbxGetResAttrs(h) & ~resChanged);
            int32_t size = TbxGetHandleSize(h);
            const uint8_t* bytes = TbxDeref(h);
            resource.data.assign(bytes, bytes + size);
            ConvertStandardResource(0, type, size, resource.data.data());
            TbxReleaseResource(h);
            resources.push_back(std::move(resource));
        }
    }
    TbxCloseResFile(refNum);
    if (previous > 0) TbxUseResFile(previous);
    return ok;
}

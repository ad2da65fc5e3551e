#include "engine/app/EngineResources.h"

#include "engine/lang/commands/EngineResourceByteOrder.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/ModuleResources.h"

#include <climits>
#include <ostream>
#include <unistd.h>

std::string FindEngineResourceFile() {
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return {};
    std::string path(program, size_t(length));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + kEngineResourceFileName;
}

uint8_t FlipEngineFileResource(int16_t direction, ResType type, int32_t size, void* data) {
    if (FlipResourceData(direction, type, size, data)) return 1;
    return FlipEngineResourceByteOrder(direction, type, size, data);
}

int16_t OpenEngineResourceFile(const std::string& path, std::ostream& err) {
    if (path.empty()) {
        err << "qzengine: cannot find the program's own folder, so not its resource file "
            << kEngineResourceFileName << "\n";
        return -1;
    }
    int16_t refNum = TbxOpenResFile(path.c_str());
    if (refNum < 0) {
        OSErr result = TbxResError();
        err << "qzengine: cannot open the engine's resource file '" << path << "': "
            << (result == fnfErr ? "it is missing (build the project to make it)"
                                 : "it is not a sound resource file")
            << " (error " << result << ")\n";
        return refNum;
    }
    // The file is stored big-endian; every reader of its tables (collation,
    // text services, string lists, the command syntax graphs) expects host
    // order.
    TbxSetResFileFlipProc(refNum, FlipEngineFileResource);
    // The program's own instance stands for this file too: the dialogs find
    // their templates (the file dialogs' extra button) through it.
    win32::SetProgramResourceFile(path.c_str());
    return refNum;
}

// The part of the engine the builder starts: its resource file, the
// framework, the byte-swap descriptions, the resource manager and the text
// services, as the program itself starts them.
#include "engine/services/InternationalTables.h"
#include "tools/appbuild/AppBuilder.h"

#include "engine/services/EngineResources.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/FrameworkStartup.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <sstream>

namespace {
// -1 means that no resource file is open; StopBuilderEngine relies on this to decide whether there
// is one to close.
int16_t gEngineFile = -1;
}

bool StartBuilderEngine(const std::string& enginePath, std::string* error) {
    std::ostringstream why;
    TbxMaxApplZone();
    // The resource file is opened before the framework and the services start. If that fails, the
    // framework has not been started and there is nothing to undo.
    gEngineFile = OpenProgramResourceFile(enginePath, why);
    if (gEngineFile < 0) {
        *error = why.str();
        return false;
    }
    InitFramework(nullptr);
    if (OSErr err = LoadByteSwapDescriptions("")) {
        *error = "cannot load the byte-swap descriptions (error " + std::to_string(err) + ")";
        // This undoes just the two steps taken so far, newest first, because the caller does not
        // call StopBuilderEngine after a failed start.
        ShutdownFramework();
        TbxCloseResFile(gEngineFile);
        gEngineFile = -1;
        return false;
    }
    InitResourceManager();
    LoadInternationalTables();
    InitTextServices();
    return true;
}

void StopBuilderEngine() {
    ResetCommandNameIndex();
    ResetResourceManager();
    DisposeByteSwapDescriptions();
    // The cache lives in the global gUtil and would otherwise outlast the engine, so it is put
    // back to fixed values by hand.
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    ShutdownFramework();
    // The file closes after the framework has shut down, and resetting the number keeps a second
    // call from closing it again.
    if (gEngineFile >= 0) TbxCloseResFile(gEngineFile);
    gEngineFile = -1;
    TbxResetInternationalSettings();
}


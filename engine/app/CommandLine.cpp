#include "engine/app/CommandLine.h"
#include "engine/plugins/Placeholders.h"
#include "engine/app/EngineStartup.h"
#include "platform/toolbox/Startup.h"

#include "engine/app/ConsoleResponder.h"
#include "engine/app/EngineResources.h"
#include "engine/app/FrameWindow.h"
#include "engine/app/MainLoop.h"
#include "engine/app/Placeholders.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/TextServices.h"
#include "framework/foundation/FrameworkStartup.h"

#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/ModuleResources.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QZ_VERSION
#define QZ_VERSION "0.0.0"
#endif

const char* EngineVersion() {
    return QZ_VERSION;
}

namespace {

void PrintHelp(std::ostream& out) {
    out << "Usage: qzengine [options] [structure-file]\n"
           "\n"
           "Opens a packaged database application (a structure file and its data\n"
           "file), runs its methods, shows its forms, and serves its pages over HTTP.\n"
           "\n"
           "Options:\n"
           "  --help      show this help and exit\n"
           "  --version   show the engine's version and exit\n"
           "  --create-data\n"
           "              make a new data file when the structure's cannot be found\n"
           "  --          end of options: what follows is the structure file\n";
}

// Help and version are the whole job when asked for: if they cannot be
// written (a full disk, a closed pipe), the program says so and fails.
int FinishPrinting(std::ostream& out, std::ostream& err, const char* what) {
    errno = 0;
    out.flush();
    if (out.good()) return 0;
    int reason = errno;
    err << "qzengine: cannot write the " << what;
    if (reason) err << ": " << std::strerror(reason);
    err << "\n";
    return 1;
}

// The structure file must be a file we can read; the system's own reason is
// the clearest thing to tell the user when it is not.
bool CheckDocument(const char* document, std::ostream& err) {
    int reason = 0;
    struct stat info;
    if (stat(document, &info) != 0)
        reason = errno;
    else if (S_ISDIR(info.st_mode))
        reason = EISDIR;
    else {
        int fd = open(document, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            reason = errno;
        else
            close(fd);
    }
    if (!reason) return true;
    err << "qzengine: cannot open '" << document << "': " << std::strerror(reason) << "\n";
    return false;
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const char* document = nullptr;
    bool optionsEnded = false;
    bool createData = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded) {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                PrintHelp(out);
                return FinishPrinting(out, err, "help");
            }
            if (std::strcmp(arg, "--version") == 0) {
                out << "qzengine " << EngineVersion() << "\n";
                return FinishPrinting(out, err, "version");
            }
            if (std::strcmp(arg, "--create-data") == 0) {
                createData = true;
                continue;
            }
            if (arg[0] == '-' && arg[1] != 0) {
                err << "qzengine: unknown option '" << arg << "' (try --help)\n";
                return 2;
            }
        }
        if (document) {
            err << "qzengine: one structure file at a time: '" << arg
                << "' is one too many (try --help)\n";
            return 2;
        }
        document = arg;
    }
    if (document && !CheckDocument(document, err)) return 1;
    // The structure (or data file) named is where start-up looks first.
    TbxSetLaunchFiles(document ? std::vector<std::string>{document} : std::vector<std::string>{});
    // Everything past this point reads messages and settings from the
    // engine's own resource file.
    TbxMaxApplZone();
    int16_t engineFile = OpenProgramResourceFile(FindEngineResourceFile(), err);
    if (engineFile < 0) return 1;
    // The framework hands plug-in requests to the engine through this entry.
    InitFramework(PluginCallback);
    if (OSErr result = LoadByteSwapDescriptions(ProgramFileSpec())) {
        err << "qzengine: cannot load the byte-swap descriptions (error " << result;
        if (int32_t line = ByteSwapTextErrorLine()) err << " at line " << line;
        err << ")\n";
        TbxExitToShell();
        ShutdownFramework();
        TbxCloseResFile(engineFile);
        return 1;
    }
    InitResourceManager();
    InitTextServices();
    LoadSubstitutionTable();
    int status = 0;
    if (!document) {
        err << "qzengine: no structure file given (try --help)\n";
        status = 2;
    } else {
        // Headless, the console answers the dialogs: alerts become lines on
        // the error stream.
        InstallConsoleResponder(&err);
        SetConsoleCreatesData(createData);
        WinMain(win32::GetModuleHandleA(nullptr), nullptr, document, win32::SW_SHOW);
        InstallConsoleResponder(nullptr);
        SetConsoleCreatesData(false);
        // A second instance handed its file to the running one: its job is done.
        if (ForwardedToRunningInstance) status = 0;
        else status = !EngineStarted || gMainLoop.openFailed || gEngineStartup.refused ? 1 : 0;
        if (EngineStarted && gMainLoop.openFailed && !gEngineStartup.refused) {
            std::string reason = LastHeldConsoleAlert();
            if (reason.empty() && ConsoleAskedForFile()) {
                // The structure was read; its data file was not to be had.
                std::string data = document;
                size_t dot = data.find_last_of('.');
                if (dot != std::string::npos && data.find('/', dot) == std::string::npos) data.erase(dot);
                struct stat info;
                reason = stat((data + ".QZD").c_str(), &info) == 0 ? "the data file cannot be opened"
                                                                   : "no data file (--create-data makes one)";
            }
            if (reason.empty()) reason = "not a structure file";
            err << "qzengine: cannot open '" << document << "': " << reason << "\n";
        }
    }
    // The program ends here: its resource file goes, with what was read from it.
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    ShutdownFramework();
    TbxCloseResFile(engineFile);
    TbxResetInternationalSettings();
    return status;
}

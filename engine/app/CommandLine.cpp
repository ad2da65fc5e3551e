#include "engine/app/CommandLine.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/app/EngineStartup.h"
#include "platform/toolbox/Startup.h"

#include "engine/services/ConsoleResponder.h"
#include "engine/services/EngineResources.h"
#include "engine/services/FrameWindow.h"
#include "engine/services/MainLoop.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Passwords.h"
#include "engine/util/UtilState.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/LaunchFiles.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/PersonDialogs.h"
#include "platform/win32/Desktop.h"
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
    out << "Usage: qzengine [options] STRUCTURE\n"
           "\n"
           "Opens a database application: its structure file (.QZB) and the data\n"
           "file beside it (.QZD), and runs its project method \"Startup\".\n"
           "The structure file is required; naming a data file opens the structure\n"
           "beside it. Headless, alerts, confirmations (always cancelled) and runtime\n"
           "errors are lines on stderr beginning \"qzengine: \". The program runs\n"
           "until a method quits it or a signal asks it to end; after a runtime\n"
           "error the method stops and the program waits for that quit. An\n"
           "application with web settings serves the files of its web folder over\n"
           "HTTP/1.0 on 127.0.0.1\n"
           "(section [Web] of QZ.INI in the settings folder changes the address),\n"
           "over HTTPS when it asks for it, with cert.pem and key.pem beside it.\n"
           "\n"
           "Options:\n"
           "  --help      show this help and exit\n"
           "  --version   show the engine's version and exit\n"
           "  --create-data\n"
           "              make a new data file beside the structure when it has none\n"
           "  --headless  draw into memory only, as without a display, even when\n"
           "              DISPLAY or WAYLAND_DISPLAY is set\n"
           "  --          end of options: what follows is the structure file\n"
           "\n"
           "Signals: SIGINT (Ctrl-C), SIGTERM and SIGHUP end the run with its data\n"
           "flushed; a second signal ends it at once.\n"
           "\n"
           "Exit status: 0 when the run ended in order; 1 when the database could not\n"
           "be opened, a runtime error was reported during the run, or the data could\n"
           "not be flushed; 2 for a usage error. One copy runs per program folder and\n"
           "user: a second start hands its structure file to the running copy, says so\n"
           "on stderr and ends with status 0; the running copy opens that file when\n"
           "its own database closes (a quit, not a signal).\n"
           "\n"
           "Settings: the registry, preferences and WIN.INI, and the locks and sockets\n"
           "of running copies, are kept in $QZ_CONFIG_DIR when it is set, else in\n"
           "$XDG_CONFIG_HOME/qzengine, else in ~/.config/qzengine.\n"
           "\n"
           "With a display (DISPLAY or WAYLAND_DISPLAY) and without --headless, the\n"
           "program opens one window on the desktop and a person answers its forms,\n"
           "alerts and dialogs there; closing the window quits. Without a display,\n"
           "or with --headless, windows and forms are drawn into memory, alerts are\n"
           "lines on stderr, and a form drawn with no event left to deliver closes\n"
           "as if cancelled, so that the run goes on. Either way, with\n"
           "QZ_SCREENSHOT_DIR set to a folder, each document window is saved there as\n"
           "NN-TITLE.png when first fully drawn and at quit.\n";
}

// Help and version are the whole job when asked for: if they cannot be
// written (a full disk, a closed pipe), the program says so and fails.
// errno is cleared before the printing starts.
int FinishPrinting(std::ostream& out, std::ostream& err, const char* what) {
    out.flush();
    if (out.good()) return 0;
    int reason = errno;
    err << "qzengine: cannot write the " << what;
    if (reason) err << ": " << std::strerror(reason);
    err << "\n";
    return 1;
}

// The structure file must be a regular file we can read; the system's own
// reason is the clearest thing to tell the user when it is not. A pipe or a
// device is refused before anything opens it: a FIFO would block the open for
// ever.
bool CheckDocument(const char* document, std::ostream& err) {
    int reason = 0;
    struct stat info;
    if (stat(document, &info) != 0)
        reason = errno;
    else if (S_ISDIR(info.st_mode))
        reason = EISDIR;
    else if (!S_ISREG(info.st_mode)) {
        err << "qzengine: cannot open '" << document << "': not a regular file\n";
        return false;
    } else {
        int fd = open(document, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            reason = errno;
        else
            close(fd);
    }
    if (!reason) return true;
    err << "qzengine: cannot open '" << document << "': " << std::strerror(reason) << "\n";
    return false;
}

// The kind the file system gives the named file: a structure, a data file
// (whose structure is opened), or something else.
enum class DocumentKind { structure, data, other };

DocumentKind KindOfDocument(const char* document) {
    FSSpec location{};
    FInfo info{};
    if (FileSpecFromPath(document, &location) != noErr || TbxFSpGetFInfo(&location, &info) != noErr)
        return DocumentKind::other;
    if (info.fdType == kStructureFileType || info.fdType == kCompiledStructureFileType) return DocumentKind::structure;
    if (info.fdType == kDataFileType) return DocumentKind::data;
    return DocumentKind::other;
}

// The path with its extension (after the last dot of the file name) replaced.
std::string WithExtension(const std::string& path, const char* extension) {
    std::string stem = path;
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && stem.find('/', dot) == std::string::npos) stem.erase(dot);
    return stem + "." + extension;
}

// Why the open of the document failed, in the user's words: what the open
// itself said when nothing plainer is known.
std::string OpenFailure(const char* document) {
    struct stat info;
    if (KindOfDocument(document) == DocumentKind::data) {
        std::string structure = WithExtension(document, "QZB");
        std::string name = structure.substr(structure.rfind('/') + 1);
        if (stat(structure.c_str(), &info) != 0) return "no structure file beside this data file: " + name;
        // The data file learns where its structure is at the structure's
        // first open: from a fresh or moved pair it leads nowhere.
        if (gDatabase.structure.name[0] == 0 || KindOfDocument(TbxFSpPath(&gDatabase.structure).c_str()) != DocumentKind::structure)
            return "the data file does not lead to its structure file: open " + name + " instead";
    }
    if (gDatabase.structureUnreadable) return "not a structure file";
    // A structure whose log-in nobody completed was read well enough.
    if (LoginWasCancelled()) return "the log-in was cancelled";
    std::string reason = LastHeldConsoleAlert();
    if (reason.empty() && ConsoleAskedForFile()) {
        // The structure was read; its data file was not to be had.
        reason = stat(WithExtension(document, "QZD").c_str(), &info) == 0 ? "the data file cannot be opened"
                                                                         : "no data file (--create-data makes one)";
    }
    return reason.empty() ? "not a structure file" : reason;
}

} // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const char* document = nullptr;
    bool optionsEnded = false;
    bool createData = false;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded) {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                errno = 0;
                PrintHelp(out);
                return FinishPrinting(out, err, "help");
            }
            if (std::strcmp(arg, "--version") == 0) {
                errno = 0;
                out << "qzengine " << EngineVersion() << "\n";
                return FinishPrinting(out, err, "version");
            }
            if (std::strcmp(arg, "--create-data") == 0) {
                createData = true;
                continue;
            }
            if (std::strcmp(arg, "--headless") == 0) {
                headless = true;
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
    // The framework, started by the engine's main routine, reads the engine's
    // resource files through these entries.
    RegisterEngineResourceEntries();
    int status = 0;
    if (!document) {
        err << "qzengine: no structure file given (try --help)\n";
        status = 2;
    } else if (KindOfDocument(document) == DocumentKind::other) {
        // Only a structure or a data file names a database: anything else
        // would open the program's own companion structure instead.
        err << "qzengine: cannot open '" << document << "': not a structure file (.QZB) or data file (.QZD)\n";
        status = 1;
    } else {
        // Headless, the console answers the dialogs: alerts become lines on
        // the error stream. With a display (and no --headless) the frame is
        // a real window and a person answers.
        win32::SetHeadlessRequested(headless);
        const bool desktop = !headless && DisplayAvailable() && OpenDesktopFrontEnd(err);
        InstallConsoleResponder(&err);
        SetConsoleCreatesData(createData);
        // A person answers the dialogs in windows the platform draws.
        if (desktop) win32::SetDialogResponder(PersonDialogResponder());
        WinMain(win32::GetModuleHandleA(nullptr), nullptr, document, win32::SW_SHOW);
        InstallConsoleResponder(nullptr);
        SetConsoleCreatesData(false);
        if (desktop) CloseDesktopFrontEnd();
        win32::SetHeadlessRequested(false);
        // A second instance handed its file to the running one: its job is
        // done, and its user is told where the file went.
        if (ForwardedToRunningInstance) {
            status = 0;
            err << "qzengine: a copy is already running from this program's folder";
            if (RunningInstanceProcess) err << " (process " << RunningInstanceProcess << ")";
            err << ": passed '" << ForwardedDocument << "' to it, which opens it when its database closes\n";
        } else {
            // A runtime error leaves the program waiting for a quit, as a
            // window would; the status still tells a script that it failed.
            status = !EngineStarted || gMainLoop.openFailed || gMainLoop.startupMethodUnreadable ||
                             gEngineStartup.refused || ConsoleReportedError()
                         ? 1
                         : 0;
        }
        if (OSErr swapError = EngineStarted ? gEngineStartup.swapDescriptionsError : OSErr(noErr)) {
            err << "qzengine: cannot load the byte-swap descriptions (error " << swapError;
            if (int32_t line = gEngineStartup.swapDescriptionsLine) err << " at line " << line;
            err << ")\n";
        }
        if (EngineStarted && gMainLoop.openFailed && !gEngineStartup.refused) {
            // The database that failed: the one named here, or one another
            // start asked for when that had closed.
            const std::string failed =
                gMainLoop.openedForAnotherStart.empty() ? std::string(document) : gMainLoop.openedForAnotherStart;
            err << "qzengine: cannot open '" << failed << "': " << OpenFailure(failed.c_str()) << "\n";
        }
    }
    // The program ends here: its resource file goes, with what was read from it.
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    TbxCloseResFile(engineFile);
    TbxResetInternationalSettings();
    return status;
}

// CGI programs and Perl scripts: the request's environment, the child
// process served through poll, and the relay of its output.
#include "engine/web/Cgi.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

// Runs a CGI program, a Perl script or an extension for one web request and sends back what it
// wrote. RunCgiPath splits the URL into script, path info and query, checks them, and has
// BuildCgiEnvironment turn the request into name and value pairs. StartCgiProcess then spawns the
// child with those pairs and collects its standard output into a handle, while an extension gets
// the same pairs in RunIsapiExtension. RelayCgiOutput rewrites the collected header into a full
// reply, unless the output is to go out untouched. Failures travel as kCgi codes and become status
// pages only at the end of RunCgiPath.
extern char** environ;

namespace {

constexpr size_t kPipeChunk = 16384;

// Copies the bytes, so the text outlives the handle, which stays the caller's to dispose. A null
// handle gives an empty text.
std::string HandleText(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // The size test comes first, so the comparison never reads past the end of a short text.
    return text.size() >= at + n && strncasecmp(text.data() + at, prefix, n) == 0;
}

std::string Upper(std::string text) {
    // The cast to uint8_t matters: toupper is undefined for negative values, which a plain char
    // gives for bytes above 127.
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
}

// Carries the environment through the untyped context pointer of SplitPostedFormData to
// AddFormItem.
struct FormItems {
    CgiEnvironment* environment;
};

// Called back for each posted item; adds one FORMVAR_ pair to the environment. Uploaded files are
// passed over, and an item without a value still gets a pair, with empty text.
int16_t AddFormItem(Handle name, Handle value, bool isFile, void* context) {
    if (isFile) return 0;
    // The name goes into a "name=value" entry later, so an equals sign in it would move the split.
    // A field called "a=b" becomes FORMVAR_A_B.
    std::string key = "FORMVAR_" + Upper(HandleText(name));
    for (char& c : key)
        if (c == '=' || c == ',') c = '_';
    Handle iso = value ? TranslateToIso(reinterpret_cast<const uint8_t*>(TbxDeref(value)), TbxGetHandleSize(value),
                                        kIsoPlain)
                       : 0;
    static_cast<FormItems*>(context)->environment->pairs.emplace_back(key, HandleText(iso));
    // Only the translated copy is disposed here; name and value are left alone.
    if (iso) TbxDisposeHandle(iso);
    return 0;
}

// Reads the flags first and adds to them, since F_SETFL replaces the whole set.
void MakeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Ends a child that overran, with what it started (its process group):
// asked first, then forced, and reaped.
void EndChild(pid_t child) {
    // A negative pid addresses the whole process group. This works because StartCgiProcess spawns
    // the child as leader of a new group, whose id equals the child's pid.
    kill(-child, SIGTERM);
    // Twenty rounds of 10 ms give the child about a fifth of a second to leave by itself.
    for (int i = 0; i < 20; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            // The child is reaped, but programs it started may have ignored the first signal, so
            // the rest of the group is forced too.
            kill(-child, SIGKILL);
            return;
        }
        usleep(10000);
    }
    kill(-child, SIGKILL);
    // This wait may block: SIGKILL can't be caught or ignored, and without the wait the child
    // would stay as a zombie.
    waitpid(child, nullptr, 0);
}

}  // namespace

// Pairs are added in a fixed order and duplicates are kept, so a header sent twice gives two
// pairs. With isapi set, ALL_HTTP, ALL_RAW and URL are left out.
CgiEnvironment BuildCgiEnvironment(const CgiRequest& request, bool isapi) {
    CgiEnvironment environment;
    environment.method = request.method;
    environment.body = request.body;
    auto& pairs = environment.pairs;
    pairs.emplace_back("GATEWAY_INTERFACE", "CGI/1.1");
    pairs.emplace_back("SCRIPT_NAME", request.scriptName);
    pairs.emplace_back("SERVER_SOFTWARE", request.serverSoftware);
    pairs.emplace_back("SERVER_PROTOCOL", "HTTP/1.0");
    pairs.emplace_back("SERVER_PORT", std::to_string(request.port));
    pairs.emplace_back("SERVER_PORT_SECURE", request.secure ? "1" : "0");
    pairs.emplace_back("REMOTE_ADDR", request.clientAddress);

    // The header lines after the request line, credentials left out.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string raw;
    // The search skips the request line. A block without any line end has no headers, and the
    // position is then set to its end so the loop doesn't run.
    size_t at = request.headerBlock.find("\r\n");
    at = at == std::string::npos ? request.headerBlock.size() : at + 2;
    while (at < request.headerBlock.size()) {
        size_t end = request.headerBlock.find("\r\n", at);
        if (end == std::string::npos) end = request.headerBlock.size();
        const std::string line = request.headerBlock.substr(at, end - at);
        // After a last line without a line end this lies past the block, which ends the loop.
        at = end + 2;
        const size_t colon = line.find(':');
        // A line counts as a header only with at least one character before its colon.
        if (line.empty() || colon == std::string::npos || colon == 0) continue;
        const std::string name = line.substr(0, colon);
        if (strcasecmp(name.c_str(), "Authorization") == 0 || strcasecmp(name.c_str(), "Proxy-Authorization") == 0)
            continue;
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
        headers.emplace_back(name, line.substr(valueStart));
        // ALL_RAW is built from the accepted lines as received, so the credentials skipped above
        // are missing from it as well.
        raw += line + "\r\n";
    }
    if (!isapi) {
        std::string all;
        for (const auto& [name, value] : headers) {
            // "Accept-Language" becomes HTTP_ACCEPT_LANGUAGE.
            std::string key = "HTTP_" + Upper(name);
            for (char& c : key)
                if (c == '-') c = '_';
            all += key + ":" + value + "\n";
        }
        pairs.emplace_back("ALL_HTTP", all);
        pairs.emplace_back("ALL_RAW", raw);
    }
    pairs.emplace_back("REQUEST_METHOD", request.method);
    if (!isapi) pairs.emplace_back("URL", request.url);
    pairs.emplace_back("QUERY_STRING", request.query);
    pairs.emplace_back("PATH_INFO", request.pathInfo);
    // PATH_TRANSLATED exists only when there is path info, while PATH_INFO is present even when
    // empty.
    if (!request.pathInfo.empty()) {
        // Through the one resolver: outside the web folder the value is empty.
        std::string translated;
        if (ResolveRequestPath(request.pathInfo.data(), int32_t(request.pathInfo.size()), &translated) != 0)
            translated.clear();
        pairs.emplace_back("PATH_TRANSLATED", translated.substr(0, 255));
    }
    for (const auto& [name, value] : headers) {
        // These three headers get their CGI names without the HTTP_ prefix. ALL_HTTP above still
        // lists them with it.
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            pairs.emplace_back("CONTENT_LENGTH", value);
        } else if (strcasecmp(name.c_str(), "Content-Type") == 0) {
            pairs.emplace_back("CONTENT_TYPE", value);
        } else if (strcasecmp(name.c_str(), "Host") == 0) {
            pairs.emplace_back("SERVER_NAME", value);
        } else {
            std::string key = "HTTP_" + Upper(name);
            for (char& c : key)
                if (c == '-') c = '_';
            pairs.emplace_back(key, value);
        }
    }
    // Both pairs are written for requests without a user too, then with empty values.
    pairs.emplace_back("AUTH_TYPE", request.user.empty() ? "" : "Basic");
    pairs.emplace_back("REMOTE_USER", request.user);
    if (request.body) {
        // The items point at the local environment, so they serve only callbacks made during this
        // call. The pairs reference stays valid while they append, because it names the vector and
        // not its storage.
        FormItems items{&environment};
        SplitPostedFormData(request.body, request.boundary, AddFormItem, &items);
    }
    return environment;
}

// The first match wins, whatever its case. The pointer leads into the environment and is good only
// while its pairs are neither changed nor destroyed.
const std::string* FindEnvironmentValue(const CgiEnvironment& environment, const char* name) {
    for (const auto& [key, value] : environment.pairs)
        if (strcasecmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

int32_t StartCgiProcess(const std::string& scriptPath, bool perl, const CgiEnvironment& environment,
                        Handle* output) {
    *output = 0;
    // The engine's own environment, less the names the request sets, then
    // the request's pairs. Values holding a zero byte are cut there.
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        const char* equals = std::strchr(*e, '=');
        // An entry without an equals sign is taken as a name in full.
        const std::string name(*e, equals ? size_t(equals - *e) : std::strlen(*e));
        // The name test ignores case, so an inherited "path_info" also gives way to the request's
        // PATH_INFO.
        if (!FindEnvironmentValue(environment, name.c_str())) entries.emplace_back(*e);
    }
    for (const auto& [name, value] : environment.pairs)
        entries.push_back(name + "=" + std::string(value.c_str()));
    std::vector<char*> envp;
    // The pointers are taken only after the last entry is in place: growing the vector moves its
    // strings and would leave them dangling. Nothing may be added to entries until the spawn is
    // done.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The argument list wants writable characters, hence the local copies, which have to live
    // until the spawn returns.
    std::string interpreter = "perl", script = scriptPath;
    std::vector<char*> argv;
    if (perl) argv.push_back(interpreter.data());
    argv.push_back(script.data());
    argv.push_back(nullptr);
    const size_t slash = scriptPath.find_last_of('/');
    // The script runs in its own folder. "/a/b.pl" gives "/a", "/b.pl" gives "/" because an empty
    // folder name is avoided, and a name without a slash gives ".".
    const std::string folder = slash == std::string::npos ? "." : scriptPath.substr(0, slash ? slash : 1);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies
    // made as 0, 1 and 2. If it inherited the write end of its own input, it would never see that
    // input end.
    if (pipe2(in, O_CLOEXEC) != 0) return kCgiFailed;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return kCgiFailed;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return kCgiFailed;
    }
    // A program that stops reading must not end the engine.
    signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child would inherit the engine's
    // setting. This puts SIGPIPE back to its default there.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 asks for a new group led by the child, which EndChild relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without these flags the signal set and the group given above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = 0;
    // Perl is looked up through PATH, a program is started by its exact path.
    const int spawned = perl ? posix_spawnp(&child, "perl", &actions, &attributes, argv.data(), envp.data())
                             : posix_spawn(&child, script.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The engine has to give up the child's ends. While it held the write end of the output,
    // reading could never reach the end of file.
    close(in[0]), close(out[1]), close(err[1]);
    // posix_spawn returns its error and doesn't set errno. A failure here is reported as a script
    // that was not found.
    if (spawned != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return kCgiNotFound;
    }
    // One loop serves all three pipes, so none may block it. With a blocking write, a large body
    // could leave the engine waiting for the child to read while the child waits for its output to
    // be read.
    MakeNonBlocking(in[1]);
    MakeNonBlocking(out[0]);
    MakeNonBlocking(err[0]);

    // Standard input: the posted body of a POST, then one zero byte.
    std::string input;
    if (environment.method == "POST" && environment.body) input = HandleText(environment.body);
    // The extra byte also means the input is never empty, so the loop always has something to
    // write before it closes the pipe.
    input.push_back('\0');
    size_t written = 0;
    std::string collected;
    int32_t result = 0;
    bool outOpen = true, errOpen = true, inOpen = true, exited = false;
    const uint32_t start = TbxTickCount();
    std::vector<char> chunk(kPipeChunk);
    while (true) {
        pollfd fds[3];
        int n = 0;
        if (inOpen) fds[n++] = {in[1], POLLOUT, 0};
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        // Waits at most 20 ms, so the child's exit and the time limit are checked even when no
        // pipe is active.
        if (n > 0) poll(fds, nfds_t(n), 20);
        for (int i = 0; i < n; ++i) {
            // Hang-up and error events count as well; the read or write below then finds out what
            // happened.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w = write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                // Closing after the last byte gives the child its end of input. A child that
                // stopped reading shows up here as a failed write, and only its input is dropped,
                // not the request.
                if ((w < 0 && errno != EAGAIN) || written == input.size()) {
                    close(in[1]);
                    inOpen = false;
                }
            } else {
                const bool isOut = fds[i].fd == out[0];
                const ssize_t r = read(fds[i].fd, chunk.data(), chunk.size());
                if (r > 0) {
                    // Error output is read and thrown away; left unread, it would fill the pipe
                    // and stall the child.
                    if (isOut) collected.append(chunk.data(), size_t(r));
                } else if (r == 0 || errno != EAGAIN) {
                    // A read error on the output ends the loop below with this code, while one on
                    // the error pipe only closes that pipe.
                    if (r < 0 && isOut) result = kCgiBadGateway;
                    close(fds[i].fd);
                    (isOut ? outOpen : errOpen) = false;
                }
            }
        }
        // The child is reaped once only. After that its pid may belong to another process, so
        // exited also keeps EndChild from signalling it.
        if (!exited && waitpid(child, nullptr, WNOHANG) == child) exited = true;
        // An exit alone isn't enough, since output written just before it may still be in the
        // pipes.
        if ((exited && !outOpen && !errOpen) || result) break;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        if (TbxTickCount() - start > kCgiTimeLimitTicks) {
            result = kCgiTimeout;
            break;
        }
        // Lets the other engine processes run while the child works.
        if (CurrentProcessRecord()) YieldProcess();
    }
    if (inOpen) close(in[1]);
    if (outOpen) close(out[0]);
    if (errOpen) close(err[0]);
    if (!exited) EndChild(child);
    // What was collected before a timeout or a read error is discarded.
    if (result) return result;
    // A program that wrote nothing returns 0 with a null output, which RunCgiPath treats as a
    // failure.
    if (!collected.empty()) {
        *output = TbxNewHandle(int32_t(collected.size()));
        if (!*output) return kCgiFailed;
        std::memcpy(TbxDeref(*output), collected.data(), collected.size());
    }
    return 0;
}

// Turns a program's output, a few header lines and a body, into a complete HTTP reply. The caller
// keeps the handle.
int32_t RelayCgiOutput(Handle output) {
    const std::string text = HandleText(output);
    // The header's end and its line separator.
    size_t headerEnd = text.find("\r\n\r\n");
    std::string separator = "\r\n";
    // If nothing was found, this sum wraps around to a meaningless value. It is replaced below, or
    // the function returns before using it.
    size_t bodyStart = headerEnd + 4;
    if (headerEnd == std::string::npos) {
        headerEnd = text.find("\n\n");
        separator = "\n";
        bodyStart = headerEnd + 2;
    }
    if (headerEnd == std::string::npos) {
        headerEnd = text.find("\r\r");
        separator = "\r";
        bodyStart = headerEnd + 2;
    }
    if (headerEnd == std::string::npos) return SendHttpStatusPage(55);

    std::vector<std::string> lines;
    // For "A: 1", CR LF, "B: 2" and an empty line, headerEnd is 10. The first line ends at 4, the
    // next starts at 6 and ends at 10, and 12 stops the loop.
    for (size_t at = 0; at < headerEnd;) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos || end > headerEnd) end = headerEnd;
        std::string line = text.substr(at, end - at);
        // A bare CR or LF inside a line ends it: nothing more of it is sent.
        const size_t cut = line.find_first_of("\r\n");
        if (cut != std::string::npos) line.resize(cut);
        if (!line.empty()) lines.push_back(line);
        at = end + separator.size();
    }
    std::string status, location;
    bool typed = false;
    for (const std::string& line : lines) {
        // "Status: 404 Not Found" leaves "404 Not Found" for the first reply line. If a header is
        // repeated, the last one counts.
        if (StartsWithNoCase(line, 0, "status:")) {
            size_t from = 7;
            while (from < line.size() && line[from] == ' ') ++from;
            status = line.substr(from);
        } else if (StartsWithNoCase(line, 0, "Content-Type:")) {
            typed = true;
        } else if (StartsWithNoCase(line, 0, "Location:")) {
            location = line;
        }
    }
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    // A Location wins over any Status line. Only that line of the program's header is then
    // relayed, and the body is dropped.
    if (!location.empty()) AppendLine(&out, "HTTP/1.0 302 Moved Temporarily");
    else AppendLine(&out, ("HTTP/1.0 " + (status.empty() ? std::string("200 OK") : status)).c_str());
    uint8_t server[64];
    BuildServerHeader(server, false);
    // Server line and date come as length-prefixed strings, with the count in byte 0 and the text
    // from byte 1.
    AppendBytesToTextBuffer(&out, server + 1, server[0], kAppendUnchanged);
    AppendCString(&out, "\r\n");
    uint8_t date[64];
    FormatReplyHeaderDate(0, date);
    AppendCString(&out, "Date: ");
    AppendBytesToTextBuffer(&out, date + 1, date[0], kAppendUnchanged);
    AppendCString(&out, "\r\n");
    // With the header's end at 4 and a CR LF separator, the body starts at 8, so a text of 10
    // bytes has a body of 2.
    const size_t bodyLength = location.empty() ? text.size() - bodyStart : 0;
    if (location.empty()) {
        if (!typed) AppendContentTypeHtml(&out);
        AppendLine(&out, ("Content-Length: " + std::to_string(bodyLength)).c_str());
        // Status, Server, Date and Content-Length are already written above, so the program's own
        // lines are skipped to avoid sending them twice. Lines without a name before a colon are
        // dropped as well.
        for (const std::string& line : lines) {
            if (line.find(':') == std::string::npos || line[0] == ':' || StartsWithNoCase(line, 0, "status:") ||
                StartsWithNoCase(line, 0, "Server:") || StartsWithNoCase(line, 0, "Date:") ||
                StartsWithNoCase(line, 0, "Content-Length:"))
                continue;
            AppendBytesToTextBuffer(&out, reinterpret_cast<const uint8_t*>(line.data()), int32_t(line.size()),
                                    kAppendUnchanged);
            AppendCString(&out, "\r\n");
        }
    } else {
        AppendBytesToTextBuffer(&out, reinterpret_cast<const uint8_t*>(location.data()), int32_t(location.size()),
                                kAppendUnchanged);
        AppendCString(&out, "\r\n");
    }
    AppendCString(&out, "\r\n");
    if (bodyLength) AppendToBuffer(&out, text.data() + bodyStart, int32_t(bodyLength));
    // The appends aren't checked one by one; the buffer's error is looked at once here, and
    // nothing is sent if it is set.
    int32_t result = out.error;
    if (!result) result = SendWebData(LockBufferData(&out), GetBufferLength(&out));
    // Freed only after sending, because SendWebData is given the buffer's own bytes.
    FreeBuffer(&out);
    return result;
}

int32_t RunCgiPath(const char* method) {
    ProcessRecord* record = CurrentProcessRecord();
    // Outside a process there is no request to answer.
    if (!record) return 0;
    WebRequestState* web = &record->webRequest;
    const uint8_t* requestBytes = reinterpret_cast<const uint8_t*>(LockBufferData(&web->RequestBuffer));
    const int32_t requestLength = GetBufferLength(&web->RequestBuffer);
    Handle rawUrl = ExtractRequestUrl(requestBytes, requestLength, false);
    std::string url = HandleText(rawUrl);
    if (rawUrl) TbxDisposeHandle(rawUrl);

    CgiRequest request;
    request.method = method;
    request.url = url;
    // The question mark is searched from "/cgi-bin/" on. "/cgi-bin/a.pl/x?b=1" leaves
    // "/cgi-bin/a.pl/x" and the query "b=1", which stays undecoded; request.url keeps the whole.
    const size_t question = url.find('?', url.find("/cgi-bin/"));
    if (question != std::string::npos) {
        request.query = url.substr(question + 1);
        url.resize(question);
    }
    // Decoded before anything is checked: "%2e%2e" is "..".
    Handle decodedHandle = 0;
    {
        // If memory runs out here, the decoded text stays empty and the search for "/cgi-bin/"
        // below ends in page 45.
        Handle plain = TbxNewHandle(int32_t(url.size()));
        if (plain) {
            std::memcpy(TbxDeref(plain), url.data(), url.size());
            decodedHandle = DecodeUrlText(plain);
            TbxDisposeHandle(plain);
        }
    }
    std::string decoded = HandleText(decodedHandle);
    if (decodedHandle) TbxDisposeHandle(decodedHandle);
    // Done before the path checks, so a path written with backslashes is split and tested like one
    // with slashes.
    for (char& c : decoded)
        if (c == '\\') c = '/';
    const size_t cgi = decoded.find("/cgi-bin/");
    if (cgi == std::string::npos) return SendHttpStatusPage(45);
    // 9 is the length of "/cgi-bin/". For "/cgi-bin/a.pl/x/y" the name runs from 9 to 13, the
    // script URL is "/cgi-bin/a.pl" and the path info "/x/y".
    const size_t nameStart = cgi + 9;
    const size_t nameEnd = decoded.find('/', nameStart);
    const std::string scriptUrl = decoded.substr(0, nameEnd);
    request.pathInfo = nameEnd == std::string::npos ? std::string() : decoded.substr(nameEnd);
    request.scriptName = decoded.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);

    int32_t result = 0;
    std::string path;
    if (ResolveRequestPath(scriptUrl.data(), int32_t(scriptUrl.size()), &path) != 0) result = kCgiNotFound;
    web->ContextProcess = -2;
    const char* type = "";
    const int32_t kind = result ? 0 : FindMimeTypeForPath(path.c_str(), &type);
    // Only files whose type carries one of these three bits may run; 512 selects the extension
    // route below.
    if (!result && !(kind & (256 | 512 | 1024))) result = kCgiForbidden;
    // The path info isn't part of the script URL resolved above, so it gets its own test. An
    // earlier failure keeps its code.
    if (!result && (request.pathInfo.find("..") != std::string::npos ||
                    request.pathInfo.find("//") != std::string::npos ||
                    request.pathInfo.find("__") != std::string::npos))
        result = kCgiForbidden;
    Handle output = 0;
    if (!result) {
        const int32_t headerEnd = FindTextInBytes("\r\n\r\n", requestBytes, requestLength, 0);
        // Two bytes past the header's end keep the last line's CR LF and leave out the empty line.
        request.headerBlock.assign(reinterpret_cast<const char*>(requestBytes),
                                   size_t(headerEnd < 0 ? requestLength : headerEnd + 2));
        request.body = web->PostedBody;
        request.boundary = web->MultipartBoundary;
        uint8_t server[64];
        BuildServerHeader(server, true);
        request.serverSoftware.assign(reinterpret_cast<const char*>(server + 1), server[0]);
        uint8_t address[32];
        FormatIPv4Address(web->ClientAddress, address);
        request.clientAddress.assign(reinterpret_cast<const char*>(address + 1), address[0]);
        request.port = StructurePort() ? StructurePort() : 80;
        request.secure = web->NetComponent > 0 && IsSecureNetConnection(web->Connection, web->NetComponent);
        request.user.assign(reinterpret_cast<const char*>(web->UserName + 1), web->UserName[0]);
        const bool isapi = (kind & 512) != 0;
        const CgiEnvironment environment = BuildCgiEnvironment(request, isapi);
        if (isapi) {
            // An extension is named by its ".dll" in the URL and loaded from
            // the program's own folder.
            std::string name = request.scriptName.substr(0, request.scriptName.find_last_of('.'));
            result = name.empty() || name.find('/') != std::string::npos
                         ? int32_t(kCgiNotFound)
                         : RunIsapiExtension(IsapiFolder() + "/" + name + ".so", environment, &output);
        } else {
            // The length test demands a name in front of the extension.
            const bool perl = path.size() > 3 && strcasecmp(path.c_str() + path.size() - 3, ".pl") == 0;
            result = StartCgiProcess(path, perl, environment, &output);
        }
        // Other processes may have run during the call, so the record is fetched again and the
        // earlier pointers aren't used.
        record = CurrentProcessRecord();
        web = &record->webRequest;
        if (!result && output) {
            // Extensions and scripts whose name starts with "nph-" write their whole reply
            // themselves, status line included, so it is sent as it stands.
            const bool raw = isapi || (request.scriptName.size() > 3 && strncasecmp(request.scriptName.c_str(), "nph-", 4) == 0);
            result = raw ? SendWebData(TbxDeref(output), TbxGetHandleSize(output)) : RelayCgiOutput(output);
            web = &CurrentProcessRecord()->webRequest;
            web->ReplySent = 1;
            TbxDisposeHandle(output);
            return result;
        }
        if (output) TbxDisposeHandle(output);
        // Success without any output has nothing to send and counts as a failure.
        if (!result) result = kCgiFailed;
    }
    switch (result) {
    case 0: return 0;
    case kCgiForbidden: return SendHttpStatusPage(54);
    case kCgiNotFound: return SendHttpStatusPage(45);
    case kCgiBadGateway: return SendHttpStatusPage(55);
    case kCgiTimeout: return SendHttpStatusPage(53);
    default: return SendHttpStatusPage(51);
    }
}

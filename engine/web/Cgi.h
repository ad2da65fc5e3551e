// Outside programs under the CGI path: CGI/1.1 programs and Perl scripts run
// as child processes, and extension libraries loaded from the program's own
// "ISAPI" folder, with their output relayed to the browser.
//
// A child gets an argument array (never a shell), the merged environment
// and three pipes that the engine serves with poll, writing the posted body
// and reading the output interleaved and yielding to the other language
// processes between polls. A child running past the time limit is ended
// (SIGTERM, then SIGKILL) and reaped. Credentials the browser sent
// (Authorization, Proxy-Authorization) never reach a program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/MacTypes.h"

// What a program is told of its request.
struct CgiRequest {
    std::string headerBlock;  // the request line and the header lines, CR LF each
    Handle body = 0;          // the posted body (not owned)
    Handle boundary = 0;      // its multipart boundary (not owned)
    std::string method;       // "GET" or "POST"
    std::string serverSoftware;
    std::string clientAddress;
    uint16_t port = 80;
    bool secure = false;
    std::string url;
    std::string query;
    std::string pathInfo;
    std::string scriptName;
    std::string user;  // empty without Basic authorization
};

// The environment of one request: ordered name/value pairs.
struct CgiEnvironment {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string method;
    Handle body = 0;
};

// The pairs for a program (isapi false) or an extension.
CgiEnvironment BuildCgiEnvironment(const CgiRequest& request, bool isapi);
// The value of a pair; null when there is none.
const std::string* FindEnvironmentValue(const CgiEnvironment& environment, const char* name);

// Results of the runners and of RunCgiPath's steps.
enum : int32_t { kCgiForbidden = 403, kCgiNotFound = 404, kCgiFailed = 500, kCgiBadGateway = 502,
                 kCgiTimeout = 504 };
// Ticks a program or an extension may take.
constexpr uint32_t kCgiTimeLimitTicks = 30 * 60;

// Runs a program (through "perl" found on PATH when `perl` is set) from
// the script's folder; its standard output in *output (null when it gave
// none). 0, 404 (cannot be started), 500, 502 (pipe failure) or 504.
int32_t StartCgiProcess(const std::string& scriptPath, bool perl, const CgiEnvironment& environment,
                        Handle* output);

// Serves a request for a URL holding "/cgi-bin/" (the method text, "GET"
// or "POST"): 0, or the result of the status page sent.
int32_t RunCgiPath(const char* method);
// Relays a program's output as an HTTP/1.0 reply: its header lines
// rewritten (status, type, length), values cut at CR and LF, the fixed
// lines never taken from the program. The send status.
int32_t RelayCgiOutput(Handle output);

// Extensions: runs the library's request entry points; the output as the
// extension wrote it. 0, 404, 500, 502 or 504.
int32_t RunIsapiExtension(const std::string& libraryPath, const CgiEnvironment& environment, Handle* output);
// Frees the loaded extensions (at the server's end).
void FreeIsapiExtensions();
// The folder extension libraries load from: the program's own "ISAPI"
// folder.
std::string IsapiFolder();

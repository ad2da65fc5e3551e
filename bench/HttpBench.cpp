// The web server against nginx: the built program serving an application
// made by the builder, and nginx (one worker, a generated configuration),
// each serving the same 4 KB and 128 KB files on a loopback port of its own.
// One client in this process keeps 8 HTTP/1.0 requests in flight and times
// batches of 1000. A second program serves a site with contexts: eight live
// contexts are each asked for their menu bar page (one request in flight per
// context) against nginx serving the same bytes as a static file. A page of
// 20 value tags is served through the page cache against nginx serving the
// expanded page, and a program printing 4 KB is run through "/cgi-bin/"
// against the same program spawned and read here. Eight more contexts each
// show an input form of 20 fields and are asked to send it again
// ("QZresync") against nginx serving the same form page.
#include "bench/BenchHarness.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/tests/Loopback.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kInFlight = 8;
constexpr int kBatch = 1000;

bool WaitUntilAnswering(int port) {
    for (int i = 0; i < 1500; ++i) {
        if (LoopbackAnswers(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int none = open("/dev/null", O_WRONLY);
        dup2(none, 1);
        dup2(none, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void End(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// One request to a loopback port; the whole reply ("" when it failed).
std::string AskOnce(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[65536];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    }
    close(fd);
    return reply;
}

constexpr int kContexts = 8;

// The two servers, started once for the whole run.
struct Servers {
    fs::path folder;
    int ours = 0, nginx = 0, oursContexts = 0;
    pid_t oursPid = -1, nginxPid = -1, contextsPid = -1;
    std::string error;
    // The menu bar page request of each live context, and the page's bytes.
    std::vector<std::string> contextRequests;
    size_t menuPageBytes = 0;
    size_t tagPageBytes = 0;
    fs::path script;

    Servers() {
        folder = fs::temp_directory_path() / ("qz_bench_http_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        fs::create_directories(folder / "nginx");
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
        ours = FreeLoopbackPort();
        nginx = FreeLoopbackPort();
        std::ofstream(folder / "app.txt") << "structure Bench\n\ntable Items\nfield Number long\n\nweb " << ours
                                          << " contextless\n\nmethod Startup\nend method\n"
                                          << "method WebConnection\n  SetWebReplyHeader(\"X-Bench: 1\")\n"
                                          << "  SendWebText(" << ReplyExpression() << ")\nend method\n";
        const std::string build = std::string(QZ_APPBUILD) + " " + (folder / "app.txt").string() + " " +
                                  (folder / "app").string() + " > /dev/null 2>&1";
        if (std::system(build.c_str()) != 0) {
            error = "appbuild failed";
            return;
        }
        const fs::path web = folder / "app" / "WebFolder";
        fs::create_directories(web);
        // The builder keeps the application's folder to its owner; nginx's
        // worker runs as another user when started by root and must read it.
        fs::permissions(folder / "app", fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec,
                        fs::perm_options::add);
        for (int size : {4096, 131072}) {
            std::string bytes(size_t(size), 'x');
            for (int i = 0; i < size; ++i) bytes[size_t(i)] = char('a' + i % 26);
            std::ofstream(web / ("f" + std::to_string(size) + ".txt"), std::ios::binary) << bytes;
        }
        // A 4 KB page with 20 value tags, and a program printing 4 KB.
        std::string tags = "<html><body>\n";
        for (int i = 0; i < 20; ++i) tags += "<p>[" + std::to_string(i) + "*7] [\"" + std::string(8, char('a' + i)) + "\"]</p>\n";
        while (tags.size() < 4096 - 16) tags += std::string(60, 'x') + "\n";
        tags += "</body></html>\n";
        std::ofstream(web / "tags.shtml", std::ios::binary) << tags;
        fs::create_directories(web / "cgi-bin");
        script = web / "cgi-bin" / "print.cgi";
        std::ofstream(script) << "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\n'\nhead -c 4096 "
                              << (web / "f4096.txt").string() << "\n";
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        oursPid = Spawn({QZ_ENGINE, "--headless", (folder / "app" / "Bench.QZB").string()});
        if (!WaitUntilAnswering(ours)) {
            error = "qzengine did not answer";
            return;
        }
        if (!StartContextSite(web)) return;
        // nginx serves the page as the tags expand it.
        const std::string expanded = AskOnce(ours, "GET /tags.shtml HTTP/1.0\r\n\r\n");
        const size_t body = expanded.find("\r\n\r\n");
        if (expanded.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos ||
            expanded.find("[") != std::string::npos) {
            error = "the page of tags was not expanded: " + expanded.substr(0, 200);
            return;
        }
        tagPageBytes = expanded.size() - body - 4;
        std::ofstream(web / "reply.html", std::ios::binary) << ReplyText();
        std::ofstream(web / "tags.html", std::ios::binary) << expanded.substr(body + 4);
        const char* nginxPath = "/usr/sbin/nginx";
        if (access(nginxPath, X_OK) != 0) {
            error = "nginx is not installed (scripts/setup.sh --bench installs it)";
            return;
        }
        std::ofstream(folder / "nginx" / "nginx.conf")
            << "worker_processes 1;\ndaemon off;\nerror_log " << (folder / "nginx" / "error.log").string()
            << ";\npid " << (folder / "nginx" / "nginx.pid").string() << ";\n"
            << "events { worker_connections 256; }\n"
            << "http {\n  access_log off;\n  default_type text/plain;\n"
            << "  client_body_temp_path " << (folder / "nginx").string() << ";\n"
            << "  proxy_temp_path " << (folder / "nginx").string() << ";\n"
            << "  fastcgi_temp_path " << (folder / "nginx").string() << ";\n"
            << "  uwsgi_temp_path " << (folder / "nginx").string() << ";\n"
            << "  scgi_temp_path " << (folder / "nginx").string() << ";\n"
            << "  server {\n    listen 127.0.0.1:" << nginx << ";\n    root " << web.string() << ";\n  }\n}\n";
        nginxPid = Spawn({nginxPath, "-p", (folder / "nginx").string(), "-c", (folder / "nginx" / "nginx.conf").string()});
        if (!WaitUntilAnswering(nginx)) error = "nginx did not answer";
    }
    // The twenty alpha fields of the input form, and the form: a label and
    // a field a line.
    // What the contextless method replies, as nginx serves it too.
    static std::string ReplyText() {
        std::string text = "<html><body>";
        while (text.size() < 200) text += "<p>reply</p>";
        return text + "</body></html>";
    }
    // The same as text constants of the method language (at most 80
    // characters each) joined by "+".
    static std::string ReplyExpression() {
        const std::string text = ReplyText();
        std::string expression;
        for (size_t at = 0; at < text.size(); at += 60)
            expression += (at ? "+\"" : "\"") + text.substr(at, 60) + "\"";
        return expression;
    }
    static std::string FormFields() {
        std::string fields;
        for (int i = 1; i <= 20; ++i) fields += "field F" + std::to_string(i) + " alpha 20\n";
        return fields;
    }
    static std::string EntryForm() {
        std::string form = "form Items Entry input 400 560\n";
        for (int i = 1; i <= 20; ++i) {
            const std::string y = std::to_string(10 + 25 * (i - 1));
            form += "  label \"F" + std::to_string(i) + "\" 10 " + y + "\n";
            form += "  field F" + std::to_string(i) + " 90 " + y + " 200 18\n";
        }
        return form + "  button bOK \"OK\" 300 520 70 20 accept\nend form\n";
    }

    // Eight more contexts, each showing the input form (menu 5, item 2),
    // their resync requests, and the form page written to the nginx root.
    // Made on first use, so the other benchmarks see only menu bars.
    std::vector<std::string> formRequests;
    size_t formPageBytes = 0;
    bool StartFormContexts() {
        if (!formRequests.empty()) return true;
        std::string page;
        for (int i = 0; i < kContexts; ++i) {
            const std::string start = AskOnce(oursContexts, "GET / HTTP/1.0\r\n\r\n");
            const size_t at = start.find("Location: ");
            if (at == std::string::npos) return false;
            const std::string location = start.substr(at + 10, start.find("\r\n", at) - at - 10);
            const std::string menus = AskOnce(oursContexts, "GET " + location + " HTTP/1.0\r\n\r\n");
            const std::string form = AskOnce(oursContexts, "GET /QZmenu/1-5-2/%23%23" + IdsIn(menus) + " HTTP/1.0\r\n\r\n");
            const std::string ids = IdsIn(form);
            if (ids.empty() || form.find("QZField-1-21") == std::string::npos) {
                error = "no input form: " + form.substr(0, 300);
                return false;
            }
            formRequests.push_back("GET /QZresync/%23%23" + ids + " HTTP/1.0\r\n\r\n");
            page = AskOnce(oursContexts, formRequests.back());
        }
        const size_t body = page.find("\r\n\r\n");
        if (page.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos ||
            page.find("QZField-1-21") == std::string::npos) {
            error = "no form page sent again: " + page.substr(0, 300);
            return false;
        }
        formPageBytes = page.size() - body - 4;
        std::ofstream(folder / "app" / "WebFolder" / "form.html", std::ios::binary) << page.substr(body + 4);
        return true;
    }
    // The context ids of a page's first link ("" when none).
    static std::string IdsIn(const std::string& page) {
        const size_t at = page.find("/%23%23");
        if (at == std::string::npos) return {};
        return page.substr(at + 7, page.find_first_of("\"/ ", at + 7) - at - 7);
    }

    ~Servers() {
        End(oursPid);
        End(contextsPid);
        End(nginxPid);
        fs::remove_all(folder);
    }

    // The site with contexts and a menu bar of five menus, its eight
    // contexts started, and the menu bar page written to the nginx root.
    bool StartContextSite(const fs::path& nginxRoot) {
        oursContexts = FreeLoopbackPort();
        std::ofstream(folder / "contexts.txt")
            << "structure Menus\n\ntable Items\nfield Number long\n" << FormFields() << "\nweb " << oursContexts
            << "\n\n"
            << "method Startup\nend method\nmethod Run\nend method\n"
            << "method Edit\n  EnterNewRecord([Items])\nend method\n" << EntryForm()
            << "menu File\nitem New Run\nitem Open Run\nitem Close Run\nitem Quit Run\n"
            << "menu Edit\nitem Cut Run\nitem Copy Run\nitem Paste Run\n"
            << "menu Records\nitem Add Run\nitem Find Run\nitem Sort Run\nitem Report Run new-window\n"
            << "menu Tools\nitem Import Run\nitem Export Run\n"
            << "menu Help\nitem About Run\nitem Entry Edit\n";
        const std::string build = std::string(QZ_APPBUILD) + " " + (folder / "contexts.txt").string() + " " +
                                  (folder / "contexts").string() + " > /dev/null 2>&1";
        if (std::system(build.c_str()) != 0) {
            error = "appbuild failed for the site with contexts";
            return false;
        }
        fs::permissions(folder / "contexts", fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        // One copy of the program runs per configuration folder: the second
        // gets its own.
        fs::create_directories(folder / "config2");
        setenv("QZ_CONFIG_DIR", (folder / "config2").c_str(), 1);
        contextsPid = Spawn({QZ_ENGINE, (folder / "contexts" / "Menus.QZB").string()});
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
        if (!WaitUntilAnswering(oursContexts)) {
            error = "qzengine did not answer for the site with contexts";
            return false;
        }
        std::string page;
        for (int i = 0; i < kContexts; ++i) {
            const std::string start = AskOnce(oursContexts, "GET / HTTP/1.0\r\n\r\n");
            const size_t at = start.find("Location: ");
            if (at == std::string::npos) {
                error = "no context was started: " + start.substr(0, 200);
                return false;
            }
            const std::string location = start.substr(at + 10, start.find("\r\n", at) - at - 10);
            contextRequests.push_back("GET " + location + " HTTP/1.0\r\n\r\n");
            page = AskOnce(oursContexts, contextRequests.back());
        }
        const size_t body = page.find("\r\n\r\n");
        if (page.rfind("HTTP/1.0 200", 0) != 0 || body == std::string::npos) {
            error = "no menu bar page: " + page.substr(0, 200);
            return false;
        }
        menuPageBytes = page.size() - body - 4;
        std::ofstream(nginxRoot / "menubar.html", std::ios::binary) << page.substr(body + 4);
        return true;
    }
};

Servers& GetServers() {
    static Servers servers;
    return servers;
}

struct Request {
    int fd = -1;
    size_t sent = 0;
    size_t received = 0;
};

// Sends `count` requests with kInFlight open at a time, slot i sending
// requests[i % size] each time; the bytes received in all (0 when a request
// failed).
size_t RunBatch(int port, const std::vector<std::string>& requests, int count) {
    Request slots[kInFlight];
    int started = 0, finished = 0;
    size_t total = 0;
    auto open = [&](Request& r) {
        r = Request{};
        r.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(r.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ++started;
    };
    for (Request& r : slots)
        if (started < count) open(r);
    char buffer[65536];
    while (finished < count) {
        pollfd fds[kInFlight];
        int n = 0;
        for (Request& r : slots) {
            const std::string& request = requests[size_t(&r - slots) % requests.size()];
            fds[n].fd = r.fd;
            fds[n].events = r.fd < 0 ? 0 : (r.sent < request.size() ? POLLOUT : POLLIN);
            fds[n].revents = 0;
            ++n;
        }
        if (poll(fds, nfds_t(n), 10000) <= 0) return 0;
        for (int i = 0; i < n; ++i) {
            Request& r = slots[i];
            const std::string& request = requests[size_t(i) % requests.size()];
            if (r.fd < 0 || !fds[i].revents) continue;
            if (r.sent < request.size()) {
                const ssize_t k = send(r.fd, request.data() + r.sent, request.size() - r.sent, MSG_NOSIGNAL);
                if (k > 0) r.sent += size_t(k);
                else if (errno != EAGAIN && errno != EINPROGRESS) return 0;
                continue;
            }
            const ssize_t k = recv(r.fd, buffer, sizeof buffer, 0);
            if (k > 0) {
                r.received += size_t(k);
                continue;
            }
            if (k < 0 && errno == EAGAIN) continue;
            close(r.fd);
            r.fd = -1;
            total += r.received;
            ++finished;
            if (r.received == 0) return 0;
            if (started < count) open(r);
        }
    }
    return total;
}

void Serve(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    const int port = ours ? servers.ours : servers.nginx;
    const std::string request = "GET /f" + std::to_string(state.range(0)) + ".txt HTTP/1.0\r\n\r\n";
    for (auto _ : state) {
        const size_t bytes = RunBatch(port, {request}, kBatch);
        if (bytes < size_t(kBatch) * size_t(state.range(0))) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ServeOurs(benchmark::State& state) { Serve(state, true); }
void ServeNginx(benchmark::State& state) { Serve(state, false); }

// Each of the eight contexts asked for its menu bar page, one request in
// flight per context; nginx serves the same page as a file.
void MenuPages(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    const std::vector<std::string> requests =
        ours ? servers.contextRequests : std::vector<std::string>{"GET /menubar.html HTTP/1.0\r\n\r\n"};
    for (auto _ : state) {
        const size_t bytes = RunBatch(ours ? servers.oursContexts : servers.nginx, requests, kBatch);
        if (bytes < size_t(kBatch) * servers.menuPageBytes) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void MenuPagesOurs(benchmark::State& state) { MenuPages(state, true); }
void MenuPagesNginx(benchmark::State& state) { MenuPages(state, false); }

// A 4 KB page of 20 value tags, expanded through the page cache, against
// nginx serving the expanded page.
void TagPage(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    const std::string request = ours ? "GET /tags.shtml HTTP/1.0\r\n\r\n" : "GET /tags.html HTTP/1.0\r\n\r\n";
    for (auto _ : state) {
        if (RunBatch(ours ? servers.ours : servers.nginx, {request}, kBatch) < size_t(kBatch) * servers.tagPageBytes) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void TagPageOurs(benchmark::State& state) { TagPage(state, true); }
void TagPageNginx(benchmark::State& state) { TagPage(state, false); }

// A contextless method that sets a reply field and sends a text for each
// request, against nginx serving the same text as a file.
void MethodReply(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    const std::string request = ours ? "GET /QZCgi/reply HTTP/1.0\r\n\r\n" : "GET /reply.html HTTP/1.0\r\n\r\n";
    for (auto _ : state) {
        if (RunBatch(ours ? servers.ours : servers.nginx, {request}, kBatch) <
            size_t(kBatch) * Servers::ReplyText().size()) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void MethodReplyOurs(benchmark::State& state) { MethodReply(state, true); }
void MethodReplyNginx(benchmark::State& state) { MethodReply(state, false); }

// A program printing 4 KB, asked for through "/cgi-bin/", against the same
// program started here with posix_spawn and read through a pipe.
constexpr int kProgramRuns = 50;
void ProgramOutput(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kProgramRuns; ++i) {
            size_t bytes = 0;
            if (ours) {
                bytes = AskOnce(servers.ours, "GET /cgi-bin/print.cgi HTTP/1.0\r\n\r\n").size();
            } else {
                int out[2];
                if (pipe(out) != 0) break;
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_adddup2(&actions, out[1], 1);
                posix_spawn_file_actions_addclose(&actions, out[0]);
                const std::string path = servers.script.string();
                char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
                pid_t child = 0;
                posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
                posix_spawn_file_actions_destroy(&actions);
                close(out[1]);
                char buffer[16384];
                for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) bytes += size_t(n);
                close(out[0]);
                waitpid(child, nullptr, 0);
            }
            if (bytes < 4096) {
                state.SkipWithError("a run gave too little");
                return;
            }
        }
    }
    state.counters["runs/s"] =
        benchmark::Counter(double(kProgramRuns) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void ProgramOutputOurs(benchmark::State& state) { ProgramOutput(state, true); }

// Each of eight contexts showing a 20-field input form is asked to send it
// again, one request in flight per context; nginx serves the same page.
void FormResync(benchmark::State& state, bool ours) {
    Servers& servers = GetServers();
    if (servers.error.empty()) servers.StartFormContexts();
    if (!servers.error.empty()) {
        state.SkipWithError(servers.error.c_str());
        return;
    }
    const std::vector<std::string> requests =
        ours ? servers.formRequests : std::vector<std::string>{"GET /form.html HTTP/1.0\r\n\r\n"};
    for (auto _ : state) {
        // The pages of the contexts differ in their ids only.
        if (RunBatch(ours ? servers.oursContexts : servers.nginx, requests, kBatch) <
            size_t(kBatch) * (servers.formPageBytes - 64)) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}
void FormResyncOurs(benchmark::State& state) { FormResync(state, true); }
void FormResyncNginx(benchmark::State& state) { FormResync(state, false); }
void ProgramOutputSpawn(benchmark::State& state) { ProgramOutput(state, false); }

}  // namespace

QZ_BENCHMARK_PAIR("Http/tagPage1000", "nginx", TagPageOurs, TagPageNginx)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

QZ_BENCHMARK_PAIR("Http/methodReply1000", "nginx", MethodReplyOurs, MethodReplyNginx)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

QZ_BENCHMARK_PAIR("Http/program50", "posix_spawn", ProgramOutputOurs, ProgramOutputSpawn)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

QZ_BENCHMARK_PAIR("Http/get1000", "nginx", ServeOurs, ServeNginx)
    .Arg(4096)
    .Arg(131072)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

QZ_BENCHMARK_PAIR("Http/contextMenuPage1000", "nginx", MenuPagesOurs, MenuPagesNginx)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

QZ_BENCHMARK_PAIR("Http/formResync1000", "nginx", FormResyncOurs, FormResyncNginx)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->UseRealTime(); });

// The web server as a browser meets it: an application made by the builder
// with a `web` line, run by the real program, asked over loopback by
// Python's http.client (and by raw sockets where a client must misbehave).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/web/tests/Loopback.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "tools/appbuild/AppBuilder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
bool MakeCertificate(const fs::path& certificate, const fs::path& key) {
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    X509* x509 = X509_new();
    bool ok = pkey && x509;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509), -60);
        X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
        X509_set_pubkey(x509, pkey);
        X509_NAME* name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(x509, name);
        ok = X509_sign(x509, pkey, EVP_sha256()) > 0;
    }
    FILE* out = ok ? fopen(certificate.c_str(), "w") : nullptr;
    ok = out && PEM_write_X509(out, x509) == 1;
    if (out) fclose(out);
    out = ok ? fopen(key.c_str(), "w") : nullptr;
    ok = out && PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out) fclose(out);
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return ok;
}

int ConnectTo(const char* address, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (at most the seconds given).
std::string ReadAll(int fd, int seconds) {
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    close(fd);
    return out;
}

class WebRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qz_web_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
        port = FreeLoopbackPort();
    }
    void TearDown() override {
        if (pid > 0) Stop();
        unsetenv("QZ_CONFIG_DIR");
        fs::remove_all(folder);
    }

    // Builds the application (served from its WebFolder; `methods` holds its
    // methods and menus, a Startup among them, else an empty Startup),
    // writes QZ.INI and starts the program; true once it answers.
    bool Run(const std::string& ini, const char* address = "127.0.0.1", const std::string& options = "contextless log",
             const std::string& methods = "") {
        return Build(ini, options, methods) && Launch(address);
    }
    // Run's first part: the application and QZ.INI, not started.
    bool Build(const std::string& ini, const std::string& options, const std::string& methods) {
        std::ofstream(folder / "app.txt") << "structure Site\n\ntable Items\nfield Number long\nfield Name alpha 20\n\n"
                                          << "web " << port << " " << options << "\n\n"
                                          << (methods.empty() ? "method Startup\nend method\n" : methods);
        const std::string build = std::string(QZ_APPBUILD) + " " + (folder / "app.txt").string() + " " +
                                  (folder / "app").string() + " 2>" + (folder / "build.txt").string();
        if (std::system(build.c_str()) != 0) {
            ADD_FAILURE() << Read(folder / "build.txt");
            return false;
        }
        fs::create_directories(folder / "app" / "WebFolder");
        if (options.find("ssl") != std::string::npos &&
            !MakeCertificate(folder / "app" / "cert.pem", folder / "app" / "key.pem")) {
            ADD_FAILURE() << "no certificate";
            return false;
        }
        std::ofstream(folder / "config" / "QZ.INI") << "[Web]\n" << ini;
        return true;
    }
    // Starts the program on the application built before; true once it
    // answers.
    bool Launch(const char* address = "127.0.0.1") {
        pid = fork();
        if (pid == 0) {
            const int fd = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            const int none = open("/dev/null", O_WRONLY);
            dup2(none, 1);
            execl(QZ_ENGINE, QZ_ENGINE, "--headless", (folder / "app" / "Site.QZB").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 3000; ++i) {
            const int fd = ConnectTo(address, port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the server never answered: " << Read(folder / "err.txt");
        return false;
    }

    // SIGTERM ends the program with status 0.
    void Stop() {
        kill(pid, SIGTERM);
        int status = -1;
        for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!WIFEXITED(status)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "the program did not end on SIGTERM";
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << Read(folder / "err.txt");
        }
        pid = -1;
    }

    // Runs a Python http.client script (PORT stands for the port); its output.
    std::string Python(const std::string& script) {
        std::string text = "import http.client, ssl, sys\nPORT = " + std::to_string(port) + "\n" + script;
        std::ofstream(folder / "client.py") << text;
        const std::string command = "timeout 30 python3 " + (folder / "client.py").string() + " > " +
                                    (folder / "client.txt").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read(folder / "client.txt");
        return Read(folder / "client.txt");
    }

    // Runs a command line (PORT and FOLDER stand for the port and the test's
    // folder); its standard output.
    std::string Shell(std::string command) {
        for (size_t at; (at = command.find("PORT")) != std::string::npos;) command.replace(at, 4, std::to_string(port));
        for (size_t at; (at = command.find("FOLDER")) != std::string::npos;) command.replace(at, 6, folder.string());
        std::system((command + " > " + (folder / "shell.txt").string() + " 2>&1").c_str());
        return Read(folder / "shell.txt");
    }

    fs::path folder;
    int port = 0;
    pid_t pid = -1;
};

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A site served with contexts: an authentication method that knows one
// user, a method that stores a record from posted values, a menu bar, and a
// Startup that writes the first stored record's name to found.txt.
const char kContextSite[] =
    "method Startup\n"
    "  If (CountTableRecords([Items])>0)\n"
    "    SelectEveryRecord([Items])\n"
    "    StepToFirstRecord([Items])\n"
    "    $doc:=CreateDocumentRef(\"found.txt\")\n"
    "    SendBytes($doc;[Items]Name)\n"
    "    CloseDocumentRef($doc)\n"
    "  End if\n"
    "end method\n"
    "method WebAuthentication\n"
    "  $0:=($5=\"bob\") & ($6=\"pw\")\n"
    "end method\n"
    "method Hello\n"
    "  vHello:=\"hi\"\n"
    "end method\n"
    "method Save\n"
    "  MakeNewCurrentRecord([Items])\n"
    "  [Items]Name:=vName\n"
    "  StoreCurrentRecord([Items])\n"
    "end method\n"
    "menu File\n"
    "item Hello Hello\n"
    "item Window Hello new-window\n"
    "menu Records\n"
    "item Save Save\n";

TEST_F(WebRun, StaticFilesComeBackByteForByteAndTheLogRecordsThem) {
    ASSERT_TRUE(Run("ReadTimeoutSeconds=2\n"));
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += char(i * 7);
    std::ofstream(folder / "app" / "WebFolder" / "image.gif", std::ios::binary) << bytes;
    const std::string out = Python(
        "c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=10)\n"
        "c.request('GET', '/image.gif')\n"
        "r = c.getresponse()\n"
        "body = r.read()\n"
        "print(r.status, r.getheader('Content-Type'), len(body))\n"
        "sys.stdout.flush()\n"
        "open(sys.argv[0] + '.body', 'wb').write(body)\n"
        "c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=10)\n"
        "c.request('GET', '/missing.html')\n"
        "r = c.getresponse()\n"
        "print(r.status, len(r.read()) > 0)\n");
    EXPECT_EQ(out, "200 image/gif 70000\n404 True\n");
    EXPECT_EQ(Read(folder / "client.py.body"), bytes);
    // Control bytes of a request line reach the log as escapes, never raw.
    const int fd = ConnectTo("127.0.0.1", port);
    const std::string hostile = "GET /a\x01\x1b[2J\x7f\tb HTTP/1.0\r\n\r\n";
    send(fd, hostile.data(), hostile.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 400", 0), 0u);
    Stop();
    // One line per request, with the status and the body length written.
    const std::string log = Read(folder / "app" / "WebLog.txt");
    EXPECT_NE(log.find("127.0.0.1 - - ["), std::string::npos) << log;
    EXPECT_NE(log.find("] \"GET /image.gif HTTP/1.1\" 200 70000\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /missing.html HTTP/1.1\" 404 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /a\\x01\\x1B[2J\\x7F\\x09b HTTP/1.0\" 400 "), std::string::npos) << log;
    for (char c : log) EXPECT_TRUE(c >= 0x20 || c == '\r' || c == '\n') << int(c);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    // After the end the port is free again.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(sock);
}

TEST_F(WebRun, BadAndSlowClientsAreRefusedAndBounded) {
    ASSERT_TRUE(Run("ReadTimeoutSeconds=1\nMaxHeaderBytes=4096\nMaxConnections=2\n"));
    // An oversized header: 400 and the connection closes.
    int fd = ConnectTo("127.0.0.1", port);
    const std::string big = "GET / HTTP/1.0\r\nX: " + std::string(8000, 'a') + "\r\n\r\n";
    send(fd, big.data(), big.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 400", 0), 0u);
    // Half a header, a body shorter than its length, or a body that trickles
    // in a byte at a time: each is told 408 once the request's read time
    // (not each read's) is over, instead of being closed without a word or
    // held for as long as the bytes keep coming.
    struct Slow {
        std::string first;
        int trickle; // bytes sent one by one, 300 ms apart, after the first
    } slow[] = {
        {"GET / HT", 0},
        {"POST /QZACTION/Hello HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", 0},
        {"POST /QZACTION/Hello HTTP/1.0\r\nContent-Length: 40\r\n\r\n", 20},
        {"GET /QZWEBTEST HTTP/1.0\r\nX-Slow: ", 20},
    };
    for (const Slow& c : slow) {
        fd = ConnectTo("127.0.0.1", port);
        const auto start = std::chrono::steady_clock::now();
        send(fd, c.first.data(), c.first.size(), MSG_NOSIGNAL);
        for (int i = 0; i < c.trickle; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
        }
        const std::string reply = ReadAll(fd, 10);
        EXPECT_EQ(reply.rfind("HTTP/1.0 408", 0), 0u) << c.first << reply;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.first;
    }
    // Past the connection limit: 503.
    const int first = ConnectTo("127.0.0.1", port);
    const int second = ConnectTo("127.0.0.1", port);
    send(first, "GET", 3, MSG_NOSIGNAL);
    send(second, "GET", 3, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fd = ConnectTo("127.0.0.1", port);
    send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 503", 0), 0u);
    close(first);
    close(second);
}

TEST_F(WebRun, ListensOnlyWhereItIsTold) {
    ASSERT_TRUE(Run("ListenAddress=127.0.0.2\n", "127.0.0.2"));
    EXPECT_EQ(ConnectTo("127.0.0.1", port), -1);
    const int fd = ConnectTo("127.0.0.2", port);
    ASSERT_GE(fd, 0);
    send(fd, "GET /QZWEBTEST HTTP/1.0\r\n\r\n", 27, MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 200 OK", 0), 0u);
}

// With "ssl" the application serves HTTPS with the certificate and key
// beside its structure, through the SSL library, and nothing in the clear.
TEST_F(WebRun, AnApplicationAskingForSslServesHttps) {
    ASSERT_TRUE(Run("ReadTimeoutSeconds=2\n", "127.0.0.1", "contextless ssl"));
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += char(i * 13);
    std::ofstream(folder / "app" / "WebFolder" / "data.bin", std::ios::binary) << bytes;
    const std::string out = Python(
        "context = ssl.create_default_context(cafile='" + (folder / "app" / "cert.pem").string() + "')\n"
        "context.check_hostname = False\n"
        "c = http.client.HTTPSConnection('127.0.0.1', PORT, timeout=10, context=context)\n"
        "c.request('GET', '/data.bin')\n"
        "version = c.sock.version()\n"
        "r = c.getresponse()\n"
        "body = r.read()\n"
        "print(r.status, version in ('TLSv1.2', 'TLSv1.3'), len(body))\n"
        "sys.stdout.flush()\n"
        "open(sys.argv[0] + '.body', 'wb').write(body)\n");
    EXPECT_EQ(out, "200 True 20000\n");
    EXPECT_TRUE(Read(folder / "client.py.body") == bytes);
    // A request in the clear gets no page.
    const int fd = ConnectTo("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    send(fd, "GET /QZWEBTEST HTTP/1.0\r\n\r\n", 27, MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).find("HTTP/1.0 200"), std::string::npos);
}

// curl meets the contexts: a request without the user's credentials gets
// the 401 with the database's realm, one with them reaches a context and
// follows it home to the menu bar page; posted values reach an action
// method that stores them, and the record is there at the next start.
TEST_F(WebRun, CurlLogsInFollowsTheContextAndPostsToAnAction) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    ASSERT_TRUE(Run("ReadTimeoutSeconds=5\n", "127.0.0.1", "", kContextSite));
    const std::string refused = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/");
    EXPECT_EQ(refused.rfind("HTTP/1.0 401 Unauthorized\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("WWW-Authenticate: Basic realm=\"Site"), std::string::npos) << refused;
    const std::string wrong = Shell("curl -s -i --max-time 20 -u bob:nope http://127.0.0.1:PORT/");
    EXPECT_EQ(wrong.rfind("HTTP/1.0 401", 0), 0u) << wrong;
    const std::string home = Shell("curl -s -i -L --max-time 20 -u bob:pw http://127.0.0.1:PORT/");
    EXPECT_EQ(home.rfind("HTTP/1.0 302 Moved Temporarily\r\n", 0), 0u) << home;
    EXPECT_NE(home.find("Location: /QZHome/%23%23"), std::string::npos) << home;
    EXPECT_NE(home.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << home;
    EXPECT_NE(home.find("<TITLE>Menu Bar 1</TITLE>"), std::string::npos) << home;
    EXPECT_NE(home.find(">Hello</A>"), std::string::npos) << home;
    Shell("curl -s --max-time 20 -u bob:pw --data 'vName=widget&vIgnored=1' http://127.0.0.1:PORT/QZACTION/Save");
    Stop();
    // The next start finds the record the action stored.
    ASSERT_TRUE(Launch());
    for (int i = 0; i < 500 && !fs::exists(folder / "app" / "found.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Read(folder / "app" / "found.txt"), "widget");
}

// curl gets a page with its tags expanded (values in brackets, the default
// syntax) and a Perl script's output.
TEST_F(WebRun, CurlGetsExpandedPagesAndAPerlScriptsOutput) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    if (!OnPath("perl")) GTEST_SKIP() << "perl is not installed (scripts/setup.sh --readers installs it)";
    ASSERT_TRUE(Build("ReadTimeoutSeconds=5\n", "contextless",
                      "method Startup\nend method\n"
                      "method Greeting\n  $0:=\"hello \"+$1\nend method\n"));
    fs::create_directories(folder / "app" / "WebFolder" / "cgi-bin");
    std::ofstream(folder / "app" / "WebFolder" / "page.shtml")
        << "<html><body>[Greeting(\"there\")] [6*7]"
           "<!--#QZIF (1<2)--> yes<!--#QZELSE--> no<!--#QZENDIF--> [\"a<b\"]</body></html>";
    const fs::path script = folder / "app" / "WebFolder" / "cgi-bin" / "sum.pl";
    std::ofstream(script) << "print \"Content-Type: text/plain\\r\\n\\r\\n\";\n"
                             "print \"perl \", join(\"+\", map { $_ * 2 } (1, 2, 3)), \" $ENV{QUERY_STRING}\";\n";
    ASSERT_TRUE(Launch());
    const std::string page = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/page.shtml");
    EXPECT_EQ(page.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << page;
    EXPECT_NE(page.find("<body>hello there 42 yes a&#60;b</body>"), std::string::npos) << page;
    const std::string perl = Shell("curl -s -i --max-time 20 'http://127.0.0.1:PORT/cgi-bin/sum.pl?x=1'");
    EXPECT_EQ(perl.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << perl;
    EXPECT_NE(perl.find("\r\n\r\nperl 2+4+6 x=1"), std::string::npos) << perl;
}

// The README's way to a home page: set once the server runs, it is what a
// browser's first request is sent to, its tags expanded in the browser's
// context; a page the web connection method answers with comes instead.
TEST_F(WebRun, CurlFindsTheHomePageAMethodSetsAndThePageTheConnectionMethodSends) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    ASSERT_TRUE(Build("ReadTimeoutSeconds=5\n", "by-method",
                      "method Startup\n  StartWebService\n  SetWebHomePage(\"home.shtml\")\nend method\n"
                      "method Answer\n  $0:=6*7\nend method\n"
                      "method WebConnection\n"
                      "  If ($1=\"/other.shtml\")\n    SendWebFile(\"other.shtml\";ReturnTrue)\n  End if\n"
                      "end method\n"));
    std::ofstream(folder / "app" / "WebFolder" / "home.shtml") << "<html><body>home [Answer]</body></html>";
    std::ofstream(folder / "app" / "WebFolder" / "other.shtml") << "<html><body>other [Answer]</body></html>";
    ASSERT_TRUE(Launch());
    for (const char* url : {"/", "/page.shtml"}) {
        const std::string home = Shell(std::string("curl -s -i -L --max-time 20 http://127.0.0.1:PORT") + url);
        EXPECT_NE(home.find("Location: /QZHome/%23%23"), std::string::npos) << home;
        EXPECT_NE(home.find("<body>home 42</body>"), std::string::npos) << home;
    }
    const std::string other = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/other.shtml");
    EXPECT_EQ(other.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << other;
    EXPECT_NE(other.find("<body>other 42</body>"), std::string::npos) << other;
}

// curl meets a contextless method's replies: a text, header fields from
// arrays (the status line of X-VERSION and X-STATUS, one line for a
// repeated field), a BLOB's bytes and a redirection; a value carrying CR LF
// never reaches the reply.
TEST_F(WebRun, CurlGetsAContextlessMethodsRepliesAndFields) {
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    ASSERT_TRUE(Run("ReadTimeoutSeconds=5\n", "127.0.0.1", "contextless",
                    "method Startup\nend method\n"
                    "method WebConnection\n"
                    "  If (FindPosition(\"/QZCgi/fields\";$1)>0)\n"
                    "    DeclareTextArray(aN;5)\n"
                    "    DeclareTextArray(aV;5)\n"
                    "    aN{1}:=\"X-VERSION\"\n"
                    "    aV{1}:=\"HTTP/1.0\"\n"
                    "    aN{2}:=\"X-STATUS\"\n"
                    "    aV{2}:=\"203 Partial\"\n"
                    "    aN{3}:=\"X-One\"\n"
                    "    aV{3}:=\"first\"\n"
                    "    aN{4}:=\"X-One\"\n"
                    "    aV{4}:=\"second\"\n"
                    "    aN{5}:=\"X-Split\"\n"
                    "    aV{5}:=\"a\"+CharacterFromCode(13)+CharacterFromCode(10)+\"Injected: yes\"\n"
                    "    SetWebReplyHeader(aN;aV)\n"
                    "    SendWebText(\"<p>fields</p>\")\n"
                    "  End if\n"
                    "  If (FindPosition(\"/QZCgi/blob\";$1)>0)\n"
                    "    TextToBlob(\"raw bytes\";vB;3)\n"
                    "    SendWebBlob(vB;\"application/octet-stream\")\n"
                    "  End if\n"
                    "  If (FindPosition(\"/QZCgi/go\";$1)>0)\n"
                    "    SendWebRedirect(\"http://127.0.0.1/elsewhere.html\")\n"
                    "  End if\n"
                    "  SendWebText(\"<p>plain</p>\")\n"
                    "end method\n"));
    const std::string plain = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/QZCgi/text");
    EXPECT_NE(plain.find(" 200 "), std::string::npos) << plain;
    EXPECT_NE(plain.find("text/html"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\r\n\r\n<p>plain</p>"), std::string::npos) << plain;

    const std::string fields = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/QZCgi/fields");
    EXPECT_EQ(fields.rfind("HTTP/1.0 203 Partial\r\n", 0), 0u) << fields;
    EXPECT_NE(fields.find("X-One: first\r\n"), std::string::npos) << fields;
    EXPECT_EQ(fields.find("second"), std::string::npos) << "one line for a repeated field: " << fields;
    EXPECT_EQ(fields.find("Injected"), std::string::npos) << fields;
    EXPECT_EQ(fields.find("X-Split"), std::string::npos) << fields;
    EXPECT_NE(fields.find("<p>fields</p>"), std::string::npos) << fields;

    const std::string blob = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/QZCgi/blob");
    EXPECT_NE(blob.find("application/octet-stream"), std::string::npos) << blob;
    EXPECT_NE(blob.find("\r\n\r\nraw bytes"), std::string::npos) << blob;

    const std::string go = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/QZCgi/go");
    EXPECT_NE(go.find("Location: http://127.0.0.1/elsewhere.html"), std::string::npos) << go;
}

// A method that shows a form, run by "/QZACTION/" without a context, has no
// one to hand it the next request: its reply is the form's page (or the
// list's), it ends, and its connection slot comes back. 300 of them, by GET
// and POST, leave a server of 4 connections serving the next browser.
TEST_F(WebRun, ContextlessActionsThatShowFormsAnswerAndEnd) {
    const std::string site =
        "method Startup\nend method\n"
        "method New\n  EnterNewRecord([Items])\nend method\n"
        "method Browse\n  SelectEveryRecord([Items])\n  BrowseSelection([Items])\nend method\n"
        "form Items Entry input 400 120\n"
        "  label \"Number\" 10 10\n  field Number 90 10 80 18\n"
        "  button bOK \"OK\" 300 80 70 20 accept\n"
        "end form\n"
        "form Items Rows output\n  label \"Name\" 0 0\n  list-column Name 200\nend form\n";
    ASSERT_TRUE(Run("ReadTimeoutSeconds=2\nMaxConnections=4\n", "127.0.0.1", "", site));
    const std::string out = Python(
        "counts = {}\n"
        "for i in range(300):\n"
        "    c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=10)\n"
        "    if i % 2:\n"
        "        c.request('POST', '/QZACTION/Browse', 'a=1', {'Content-Type': 'application/x-www-form-urlencoded'})\n"
        "    else:\n"
        "        c.request('GET', '/QZACTION/New')\n"
        "    r = c.getresponse()\n"
        "    body = r.read().decode('latin-1')\n"
        "    key = (r.status, 'Data Entry: Entry' in body)\n"
        "    counts[key] = counts.get(key, 0) + 1\n"
        "    c.close()\n"
        "print(sorted(counts.items()))\n"
        "c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=10)\n"
        "c.request('GET', '/QZWEBTEST')\n"
        "print(c.getresponse().status)\n");
    EXPECT_EQ(out, "[((200, False), 150), ((200, True), 150)]\n200\n");
    // A client that leaves before the answer leaves no process behind.
    const std::string request = "GET /QZACTION/New HTTP/1.0\r\n\r\n";
    for (int i = 0; i < 8; ++i) {
        const int fd = ConnectTo("127.0.0.1", port);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int fd = ConnectTo("127.0.0.1", port);
    send(fd, "GET /QZWEBTEST HTTP/1.0\r\n\r\n", 27, MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 200 OK", 0), 0u);
}

// Each request without a context starts one, which then waits minutes for
// its browser's next request. Such contexts hold no connection: 2,000 of
// them one after another never make the server answer 503, the oldest idle
// ones making room, and a new browser is still served.
TEST_F(WebRun, IdleContextsNeverLockNewBrowsersOut) {
    ASSERT_TRUE(Run("ReadTimeoutSeconds=5\nMaxConnections=8\n", "127.0.0.1", "", kContextSite));
    // bob:pw, the user the site's authentication method lets in.
    const std::string request = "GET / HTTP/1.0\r\nAuthorization: Basic Ym9iOnB3\r\n\r\n";
    std::map<std::string, int> statuses;
    for (int i = 0; i < 2000; ++i) {
        const int fd = ConnectTo("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ++statuses[ReadAll(fd, 10).substr(0, 12)];
    }
    EXPECT_EQ(statuses, (std::map<std::string, int>{{"HTTP/1.0 302", 2000}}));
    if (!OnPath("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    const std::string browser = Shell("curl -s -i -L --max-time 20 -u bob:pw http://127.0.0.1:PORT/");
    EXPECT_EQ(browser.rfind("HTTP/1.0 302 Moved Temporarily\r\n", 0), 0u) << browser;
    EXPECT_NE(browser.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << browser;
}

// Headless Chromium draws a context's input form and its Display Selection
// page (kept as screenshots under the build folder); a record posted to the
// form is in the data file after the program quits.
TEST_F(WebRun, ChromiumShowsTheFormsAndAPostedRecordIsStored) {
    if (!OnPath("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --readers installs it)";
    const std::string site =
        "method Startup\n"
        "  If (CountTableRecords([Items])>0)\n"
        "    SelectEveryRecord([Items])\n"
        "    StepToFirstRecord([Items])\n"
        "    $doc:=CreateDocumentRef(\"found.txt\")\n"
        "    SendBytes($doc;[Items]Name)\n"
        "    CloseDocumentRef($doc)\n"
        "  End if\n"
        "end method\n"
        "method New\n  EnterNewRecord([Items])\nend method\n"
        "method Browse\n  SelectEveryRecord([Items])\n  BrowseSelection([Items])\nend method\n"
        "form Items Entry input 400 120\n"
        "  label \"Number\" 10 10\n  field Number 90 10 80 18\n"
        "  label \"Name\" 10 40\n  field Name 90 40 200 18\n"
        "  button bOK \"OK\" 300 80 70 20 accept\n"
        "end form\n"
        "form Items Rows output\n  label \"Name\" 0 0\n  list-column Name 200\nend form\n"
        "menu File\nitem New New\nitem Browse Browse\n";
    ASSERT_TRUE(Run("ReadTimeoutSeconds=5\n", "127.0.0.1", "", site));
    // A context's ids on its menu bar page.
    const char* start =
        "def ids():\n"
        "    c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=20)\n"
        "    c.request('GET', '/')\n"
        "    location = c.getresponse().getheader('Location')\n"
        "    c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=20)\n"
        "    c.request('GET', location)\n"
        "    page = c.getresponse().read().decode('latin-1')\n"
        "    at = page.index('%23%23') + 6\n"
        "    return page[at:page.index('\"', at)]\n";
    fs::create_directories(QZ_SCREENSHOT_DIR);
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    auto shoot = [&](const std::string& item, const char* name) {
        const std::string ids = Python(std::string(start) + "print(ids(), end='')\n");
        const fs::path shot = fs::path(QZ_SCREENSHOT_DIR) / name;
        fs::remove(shot);
        const std::string log = Shell("timeout 60 chromium --headless" + sandbox +
                                      " --disable-gpu --user-data-dir=FOLDER/chromium --window-size=600,300"
                                      " --screenshot=" + shot.string() + " http://127.0.0.1:PORT/QZmenu/1-1-" + item +
                                      "/%23%23" + ids);
        EXPECT_TRUE(fs::exists(shot)) << log;
        Surface image;
        ASSERT_TRUE(LoadSurfacePng(shot.string(), image));
        int64_t dark = 0;
        for (uint32_t pixel : image.pixels) dark += (pixel & 0xFF) < 0x80;
        EXPECT_GT(dark, 50) << name << ": the page shows its objects";
    };
    shoot("1", "web-input-form.png");
    // A record entered through the form's page.
    const std::string posted = Python(std::string(start) +
                                      "for name in ('typed', 'second'):\n"
                                      " c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=20)\n"
                                      " c.request('GET', '/QZmenu/1-1-1/%23%23' + ids())\n"
                                      " page = c.getresponse().read().decode('latin-1')\n"
                                      " at = page.index('Action=\"') + 8\n"
                                      " action = page[at:page.index('\"', at)]\n"
                                      " c = http.client.HTTPConnection('127.0.0.1', PORT, timeout=20)\n"
                                      " c.request('POST', action, 'QZField-1-1=5&QZField-1-2=' + name + '&QZVar.bOK=OK',\n"
                                      "           {'Content-Type': 'application/x-www-form-urlencoded'})\n"
                                      " print(c.getresponse().status)\n");
    EXPECT_EQ(posted, "200\n200\n");
    shoot("2", "web-list-form.png");
    Stop();
    ASSERT_TRUE(Launch());
    for (int i = 0; i < 500 && !fs::exists(folder / "app" / "found.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Read(folder / "app" / "found.txt"), "typed");
}

// Headless Chromium renders the menu bar page of a context; the screenshot
// is kept under the build folder for a reviewer.
TEST_F(WebRun, ChromiumShowsTheMenuBarPage) {
    if (!OnPath("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --readers installs it)";
    // The same site without the authentication method: anybody may enter.
    std::string site = kContextSite;
    const size_t method = site.find("method WebAuthentication");
    site.erase(method, site.find("end method\n", method) + 11 - method);
    ASSERT_TRUE(Run("ReadTimeoutSeconds=5\n", "127.0.0.1", "", site));
    fs::create_directories(QZ_SCREENSHOT_DIR);
    const fs::path shot = fs::path(QZ_SCREENSHOT_DIR) / "web-menu-bar.png";
    fs::remove(shot);
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    const std::string log = Shell("timeout 60 chromium --headless" + sandbox +
                                  " --disable-gpu --user-data-dir=FOLDER/chromium --window-size=800,400"
                                  " --screenshot=" + shot.string() + " http://127.0.0.1:PORT/");
    ASSERT_TRUE(fs::exists(shot)) << log;
    // The menus' title cells are black: a page drawn without them is not
    // the menu bar page.
    Surface image;
    ASSERT_TRUE(LoadSurfacePng(shot.string(), image));
    int64_t black = 0;
    for (uint32_t pixel : image.pixels) black += (pixel & 0xFFFFFF) == 0;
    EXPECT_GT(black, 2000) << "the title cells of the menus";
    // The page it drew: the server answered the redirect and the page.
    const std::string page = Shell("curl -s -L --max-time 20 http://127.0.0.1:PORT/");
    EXPECT_NE(page.find("<TITLE>Menu Bar 1</TITLE>"), std::string::npos) << page;
}

// Users and groups written into a built structure with the engine's own
// calls: user 1 "Designer" and user 2 "bob" have passwords, user 3 "keeper"
// has none and opens the database (the default user); group 1 holds the
// keeper alone and guards loading, saving, adding and deleting the first
// table's records.
bool GuardFirstTable(const fs::path& structure) {
    std::string error;
    if (!StartBuilderEngine(QZ_ENGINE_RESOURCE_FILE, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    FSSpec location;
    TbxPathToFSSpec(structure.c_str(), &location);
    const int16_t ref = OpenResourceFile(&location);
    bool ok = ref != -1;
    if (ok) {
        const int16_t saved = CurrentResourceFile();
        UseResourceFile(ref);
        UserGroupTables& tables = GetUserGroupTables();
        ClearUserGroupTables();
        SetPasswordWorkFactor(0);
        for (const auto& [name, password] : {std::pair<std::string, std::string>{"Designer", "boss"},
                                             {"bob", "pw"}, {"keeper", ""}}) {
            Handle record = TbxNewHandleClear(kUserRecordSize);
            uint8_t* bytes = TbxDeref(record);
            bytes[kUserNameOffset] = uint8_t(name.size());
            std::memcpy(bytes + kUserNameOffset + 1, name.data(), name.size());
            uint8_t typed[32] = {uint8_t(password.size())};
            std::memcpy(typed + 1, password.data(), password.size());
            ScramblePassword(bytes + kUserPasswordOffset, typed);
            tables.users.push_back(record);
        }
        Handle group = TbxNewHandleClear(kGroupRecordSize + 2);
        std::memcpy(TbxDeref(group), "\5Staff", 6);
        const int16_t members = 1, keeper = 3;
        std::memcpy(TbxDeref(group) + kGroupMemberCountOffset, &members, 2);
        std::memcpy(TbxDeref(group) + kGroupMembersOffset, &keeper, 2);
        tables.groups.push_back(group);
        StoreUsersAndGroups(1);
        ClearUserGroupTables();
        Handle properties = GetResourceCurrentFile(MakeFourCharCode("PRQZ"), 0);
        ok = properties && TbxGetHandleSize(properties) >= kPropertiesHeaderSize + kPropertiesEntrySize;
        if (ok) {
            const int16_t staff = 1;
            for (int offset : {kLoadAccessGroup, kSaveAccessGroup, kCreateAccessGroup, kDeleteAccessGroup})
                std::memcpy(TbxDeref(properties) + kPropertiesHeaderSize + offset, &staff, 2);
            MarkResourceChanged(properties);
            WriteLongResource(MakeFourCharCode("dusr"), -1, keeper);
            UpdateResourceFile(ref);
            ok = ResourceManagerError() == noErr;
        }
        UseResourceFile(saved);
        CloseResourceFile(ref);
    }
    StopBuilderEngine();
    return ok;
}

// The same table case as inside the engine, over HTTP: a web user outside
// the first table's groups runs an action that loads, changes, deletes and
// adds its records, and none of it happens; the keeper, inside them, sees
// the one record as it was at the next start.
TEST_F(WebRun, AWebUserOutsideATablesGroupsNeitherLoadsNorChangesItsRecords) {
    const std::string methods =
        "method Startup\n"
        "  If (CountTableRecords([Items])=0)\n"
        "    MakeNewCurrentRecord([Items])\n"
        "    [Items]Name:=\"kept\"\n"
        "    StoreCurrentRecord([Items])\n"
        "  Else\n"
        "    SelectEveryRecord([Items])\n"
        "    StepToFirstRecord([Items])\n"
        "    $doc:=CreateDocumentRef(\"found.txt\")\n"
        "    If (CountTableRecords([Items])=1)\n"
        "      SendBytes($doc;[Items]Name)\n"
        "    Else\n"
        "      SendBytes($doc;\"more\")\n"
        "    End if\n"
        "    CloseDocumentRef($doc)\n"
        "  End if\n"
        "end method\n"
        "method Probe\n"
        "  SelectEveryRecord([Items])\n"
        "  StepToFirstRecord([Items])\n"
        "  $doc:=CreateDocumentRef(\"probe.txt\")\n"
        "  If ([Items]Name=\"kept\")\n"
        "    SendBytes($doc;\"loaded\")\n"
        "  Else\n"
        "    SendBytes($doc;\"nothing\")\n"
        "  End if\n"
        "  CloseDocumentRef($doc)\n"
        "  [Items]Name:=\"changed\"\n"
        "  StoreCurrentRecord([Items])\n"
        "  EraseCurrentRecord([Items])\n"
        "  MakeNewCurrentRecord([Items])\n"
        "  [Items]Name:=\"added\"\n"
        "  StoreCurrentRecord([Items])\n"
        "end method\n";
    ASSERT_TRUE(Build("ReadTimeoutSeconds=5\n", "contextless", methods));
    ASSERT_TRUE(GuardFirstTable(folder / "app" / "Site.QZB"));
    ASSERT_TRUE(Launch());
    const std::string anonymous = Shell("curl -s -i --max-time 20 http://127.0.0.1:PORT/QZACTION/Probe");
    EXPECT_EQ(anonymous.rfind("HTTP/1.0 401", 0), 0u) << anonymous;
    Shell("curl -s --max-time 20 -u bob:pw http://127.0.0.1:PORT/QZACTION/Probe");
    for (int i = 0; i < 500 && !fs::exists(folder / "app" / "probe.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Read(folder / "app" / "probe.txt"), "nothing") << "no record loaded";
    Stop();
    // The keeper's next start: the one record, unchanged.
    ASSERT_TRUE(Launch());
    for (int i = 0; i < 500 && !fs::exists(folder / "app" / "found.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Read(folder / "app" / "found.txt"), "kept");
}

}  // namespace

// The web server as a browser meets it: an application made by the builder
// with a `web` line, run by the real program, asked over loopback by
// Python's http.client (and by raw sockets where a client must misbehave).
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "engine/web/tests/Loopback.h"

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

    // Builds the application (served from its WebFolder), writes QZ.INI and
    // starts the program; true once it answers.
    bool Run(const std::string& ini, const char* address = "127.0.0.1", const std::string& options = "contextless log") {
        std::ofstream(folder / "app.txt") << "structure Site\n\ntable Items\nfield Number long\n\n"
                                          << "web " << port << " " << options << "\n\n"
                                          << "method Startup\nend method\n";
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

    fs::path folder;
    int port = 0;
    pid_t pid = -1;
};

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
    Stop();
    // One line per request, with the status and the body length written.
    const std::string log = Read(folder / "app" / "WebLog.txt");
    EXPECT_NE(log.find("127.0.0.1 - - ["), std::string::npos) << log;
    EXPECT_NE(log.find("] \"GET /image.gif HTTP/1.1\" 200 70000\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /missing.html HTTP/1.1\" 404 "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // After the end the port is free again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
}

TEST_F(WebRun, BadAndSlowClientsAreRefusedAndBounded) {
    ASSERT_TRUE(Run("ReadTimeoutSeconds=1\nMaxHeaderBytes=4096\nMaxConnections=2\n"));
    // An oversized header: 400 and the connection closes.
    int fd = ConnectTo("127.0.0.1", port);
    const std::string big = "GET / HTTP/1.0\r\nX: " + std::string(8000, 'a') + "\r\n\r\n";
    send(fd, big.data(), big.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ReadAll(fd, 10).rfind("HTTP/1.0 400", 0), 0u);
    // Half a header, then silence: closed after the read time-out.
    fd = ConnectTo("127.0.0.1", port);
    send(fd, "GET / HT", 8, MSG_NOSIGNAL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAll(fd, 10), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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

}  // namespace

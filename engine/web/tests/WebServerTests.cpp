// The server over real loopback sockets through the TCP component, and the
// replies through a scripted component that records what is written.
#include "engine/web/WebServer.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/PluginInterface.h"
#include <sys/wait.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/web/tests/Loopback.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/db/Structure.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/web/PageFiles.h"
#include "engine/core/Values.h"
#include "engine/lang/CompiledCode.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebReplies.h"
#include "engine/web/tests/WebFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

namespace fs = std::filesystem;

namespace {

// --- Replies through a scripted component ---

std::vector<std::string> gWrites;
// Takes the place of a real component: it answers the init call and keeps each write as one
// element of gWrites, so a test can count the writes as well as compare their bytes. Calls of
// other kinds leave the block as it came.
void RecordingComponent(NetCallBlock* block) {
    if (block->call == kNetInit) block->value = 2;
    if (block->call == kNetWrite)
        gWrites.emplace_back(reinterpret_cast<const char*>(block->buffer), size_t(block->length));
}

// Fixture for replies without a socket: the running process is given component 1 and a made-up
// connection number, so whatever the reply functions write ends up in gWrites. Files to serve live
// in a temporary WebFolder with one sub-folder, "sub".
class WebReplyTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        ResetWebServer();
        gWrites.clear();
        ASSERT_TRUE(RegisterNetworkComponent(RecordingComponent, nullptr));
        WebRequestState& web = UseProcess();
        // Component 1 is the one just registered. A test that wants another behaviour closes all
        // components and registers its own, which then answers under the same number.
        web.NetComponent = 1;
        web.Connection = 5;
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("qz_web_" + std::to_string(getpid()));
        fs::create_directories(folder_ / "WebFolder" / "sub");
        // The canonical form has the links of the temporary path resolved. The tests compare
        // resolved paths with this root as text, so both sides must be spelled alike.
        SetWebFolderForTests(fs::canonical(folder_ / "WebFolder").c_str());
    }
    // Frees what the tests may leave in the web record: the request header, the custom header and
    // the reply buffer. Other handles a test puts there, such as UrlRest or DecodedUrl, it must
    // dispose itself.
    void TearDown() override {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        if (web.RequestHeaderText) TbxDisposeHandle(web.RequestHeaderText);
        if (web.CustomHeader) TbxDisposeHandle(web.CustomHeader);
        web.RequestHeaderText = web.CustomHeader = 0;
        if (web.ReplyBuffer.handle) FreeBuffer(&web.ReplyBuffer);
        CloseAllNetworkComponents();
        ResetWebServer();
        fs::remove_all(folder_);
        WebTest::TearDown();
    }
    // Creates or replaces a file below WebFolder; a folder in the name must exist already. The
    // stream is a temporary, so the file is closed and complete when the statement ends.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / "WebFolder" / name, std::ios::binary) << bytes;
    }
    // Joins the writes in the order they were made, so a test can compare the bytes of a reply
    // without caring how it was cut into pieces.
    std::string Sent() {
        std::string all;
        for (const std::string& w : gWrites) all += w;
        return all;
    }
    fs::path folder_;
};

TEST_F(WebReplyTest, TypesComeFromTheLastSuffixWithoutRegardToCase) {
    // Only a suffix in the last path segment counts, so "dir.gif/file" has no type. The kind is a
    // set of bits: "x.shtml" has the 16 of "a.html" plus 128, which makes 144. A kind can come
    // without a type, as for "s.acgi".
    struct Case {
        const char* path;
        const char* type;
        int32_t kind;
    } cases[] = {
        {"a.GIF", "image/gif", 32},       {"a.html", "text/html", 16},  {"A.HTML", "text/html", 16},
        {"a.gif.txt", "text/plain", 0},   {"a.txt.txt", "text/plain", 0}, {"a.unknown", "", 0},
        {"noext", "", 0},                 {"dir.gif/file", "", 0},      {"x.shtml", "text/html", 144},
        {"s.acgi", "", 2048},
    };
    for (const Case& c : cases) {
        const char* type;
        EXPECT_EQ(FindMimeTypeForPath(c.path, &type), c.kind) << c.path;
        // EXPECT_STREQ tells a null pointer from an empty string, so a path without a known type
        // must still set the pointer, to "".
        EXPECT_STREQ(type, c.type) << c.path;
    }
    uint8_t line[64];
    BuildServerHeader(line, false);
    EXPECT_EQ(PText(line), "Server: QZ_Kestrel_D/6.74");
    // With true the leading "Server: " is left out and only the value is written.
    BuildServerHeader(line, true);
    EXPECT_EQ(PText(line), "QZ_Kestrel_D/6.74");
}

TEST_F(WebReplyTest, LongRepliesGoOutIn8192BytePieces) {
    // 17000 is two full pieces of 8192 and a rest of 17000 - 16384 = 616, so the full pieces and
    // the short last one are both covered.
    std::string body(17000, 'x');
    EXPECT_EQ(SendWebData(body.data(), int32_t(body.size())), 0);
    ASSERT_EQ(gWrites.size(), 3u);
    EXPECT_EQ(gWrites[0].size(), 8192u);
    EXPECT_EQ(gWrites[1].size(), 8192u);
    EXPECT_EQ(gWrites[2].size(), 616u);
    // Once a write failed nothing more is sent.
    gWrites.clear();
    // Setting the status by hand has the effect of an earlier failed write; SendWebData looks at
    // it before it writes.
    CurrentProcessRecord()->webRequest.TransferStatus = -1;
    SendWebData(body.data(), 10);
    EXPECT_TRUE(gWrites.empty());
}

TEST_F(WebReplyTest, StatusPagesAndFixedReplies) {
    // The argument is the server's own page number, not the HTTP status: 45 answers 404, 53
    // answers 504 and 60 an empty 200.
    SendHttpStatusPage(45);
    std::string page = Sent();
    // Searching backwards from position 0 can match only at the very start, so rfind(text, 0) == 0
    // is the prefix check used throughout these tests.
    EXPECT_EQ(page.rfind("HTTP/1.0 404 Not Found\r\nServer: QZ_Kestrel_D/6.74\r\nContent-Length: ", 0), 0u);
    EXPECT_NE(page.find("Content-type: text/html;Charset=ISO-8859-1\r\n\r\n<HTML>"), std::string::npos);
    // The time-out page says so in its status line, so clients and proxies see a gateway time-out.
    gWrites.clear();
    SendHttpStatusPage(53);
    EXPECT_EQ(Sent().rfind("HTTP/1.0 504 Gateway Time-out\r\n", 0), 0u);
    gWrites.clear();
    SendHttpStatusPage(60);
    EXPECT_EQ(Sent(), "HTTP/1.0 200 OK\r\nServer: QZ_Kestrel_D/6.74\r\nContent-Length: 0\r\n"
                      "Content-type: text/html;Charset=ISO-8859-1\r\n\r\n");
    gWrites.clear();
    SendBadRequest();
    // The body repeats the status line with its line end: 24 characters and CR LF make the 26 of
    // Content-Length.
    EXPECT_EQ(Sent(), "HTTP/1.0 400 Bad request\r\nServer: QZ_Kestrel_D/6.74\r\nContent-Length: 26\r\n\r\n"
                      "HTTP/1.0 400 Bad request\r\n");
    gWrites.clear();
    const uint8_t location[] = "/next\r\nSet-Cookie: x=1";
    // The length is passed explicitly, without the literal's closing NUL.
    SendRedirect(location, int32_t(sizeof location - 1));
    // CR and LF go out as %0D and %0A, so the text after them stays part of the Location value and
    // cannot become a header line of its own. The colon and the space are left as they are.
    EXPECT_NE(Sent().find("Location: /next%0D%0ASet-Cookie: x=1\r\n\r\n"), std::string::npos);
}

TEST_F(WebReplyTest, CustomHeaderLinesNeverRepeatTheFixedOnes) {
    // The lines end in CR, LF and CR LF in turn, and the last one has no end at all. The status
    // line, Server, Content-Length and Date are dropped whatever their case; the two that remain
    // are written with CR LF, the last one too.
    Handle custom = TextHandle("X-A: 1\rhttp/1.1 500 x\nServer: other\r\ncontent-length: 9\nDate: now\nX-B: 2");
    GrowableBuffer out;
    InitBuffer(&out, 0, 1);
    AppendCustomHeaderLines(&out, custom);
    // The buffer carries no closing NUL to rely on, so the text is built from its pointer and
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LockBufferData(&out)), GetBufferLength(&out)),
              "X-A: 1\r\nX-B: 2\r\n");
    FreeBuffer(&out);
    // Appending only reads the custom header; the handle still belongs to the caller.
    TbxDisposeHandle(custom);
}

TEST_F(WebReplyTest, FoldersOfARequestAndTheFolderFallback) {
    fs::create_directories(folder_ / "WebFolder" / "img");
    Write("img/x.gif", "gif");
    Write("sub/in.txt", "in");
    std::ofstream(folder_ / "outside.txt") << "secret";
    const std::string root = fs::canonical(folder_ / "WebFolder").string();
    std::string resolved;
    // A folder missing where a walk looks for it is looked for once more
    // where the last folder step started: never outside the web folder.
    ASSERT_EQ(ResolveWebPath("/sub/in.txt", 11, nullptr, &resolved), 0);
    // "sub" holds no "img", so the walk tries again from where the last folder step started. That
    // is the root, left behind by the call above when it stepped into "sub".
    EXPECT_EQ(ResolveWebPath("img/x.gif", 9, (root + "/sub").c_str(), &resolved), 0);
    EXPECT_EQ(resolved, root + "/img/x.gif");
    // With that memory gone the same call has nowhere to fall back to and answers -43, file not
    // found.
    ForgetLastFolderStep();
    EXPECT_EQ(ResolveWebPath("img/x.gif", 9, (root + "/sub").c_str(), &resolved), -43);
    // "_" first: from the top of the web folder.
    EXPECT_EQ(ResolveWebPath("/_/img/x.gif", 12, (root + "/sub").c_str(), &resolved), 0);

    // The application may move its process's web folder anywhere; files are
    // then served from inside that folder only.
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    Handle path = TextHandle("sub");
    // Moves the web folder of this process from the root to "sub"; the ResolveRequestPath calls
    // below start from there.
    EXPECT_EQ(ResolveUrlToFile(path), 0);
    TbxDisposeHandle(path);
    EXPECT_EQ(ResolveRequestPath("/in.txt", 7, &resolved), 0);
    EXPECT_EQ(resolved, root + "/sub/in.txt");
    // The file exists under the server's web folder but lies outside the moved one, and the moved
    // one is the limit now.
    EXPECT_EQ(ResolveRequestPath("../img/x.gif", 12, &resolved), -43);
    // "__" and the decoded ".." both mean one folder up, so this climbs from "sub" over WebFolder
    // to the temporary folder, which holds outside.txt. Unlike a request path, this call is not
    // held inside the web folder.
    path = TextHandle("__/%2E%2E");
    EXPECT_EQ(ResolveUrlToFile(path), 0);
    TbxDisposeHandle(path);
    EXPECT_EQ(ResolveRequestPath("/outside.txt", 12, &resolved), 0);
    path = TextHandle("missing");
    // A missing folder answers -120, directory not found, where a missing file answers -43.
    EXPECT_EQ(ResolveUrlToFile(path), -120);
    TbxDisposeHandle(path);
    // Zero gives up the process's own folder. The server's web folder applies again, and
    // outside.txt is out of reach once more.
    web.WebFolderDirectory = 0;
    EXPECT_EQ(ResolveRequestPath("/outside.txt", 12, &resolved), -43);
}

TEST_F(WebReplyTest, StaticFilesStayInsideTheWebFolder) {
    std::string bytes;
    // 300 bytes run through all 256 values and begin again, so NUL, CR and LF occur in the body
    // and a reply that treats it as text would differ.
    for (int i = 0; i < 300; ++i) bytes += char(i);
    Write("pic.GIF", bytes);
    Write("base.QZD", "data");
    std::ofstream(folder_ / "outside.txt") << "secret";
    // The link lies inside the web folder and its target outside, so a check of the spelled path
    // alone would let it through.
    fs::create_symlink(folder_ / "outside.txt", folder_ / "WebFolder" / "link.txt");
    EXPECT_EQ(SendStaticFile("/pic.GIF"), 0);
    const std::string sent = Sent();
    EXPECT_EQ(sent.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(sent.find("Content-Type: image/gif\r\nContent-Length: 300\r\n"), std::string::npos);
    ASSERT_GE(sent.size(), bytes.size());
    EXPECT_EQ(sent.substr(sent.size() - bytes.size()), bytes) << "byte for byte";
    // One resolver for every file the server sends: decoded, walked with
    // '/' and '\\' as separators, never above the web folder, never an
    // engine file, never through a link leading out.
    for (const char* name : {"x.QZB", "x.QZS", "x.lks", "key.pem", "web.log"}) Write(name, "private");
    Write("sub/in.txt", "in");
    // Each step of the walk must exist: "/nosuch/../pic.GIF" fails although it would shorten to a
    // file that is there, while "/sub/../pic.GIF" succeeds. An empty segment, as in
    // "/sub//in.txt", is refused, and a folder such as "/sub" is no file to send.
    const struct { const char* url; int32_t status; } paths[] = {
        {"/../outside.txt", -43},     {"/%2e%2e/outside.txt", -43}, {"/__/outside.txt", -43},
        {"/sub/../../outside.txt", -43}, {"\\..\\outside.txt", -43}, {"/C:/outside.txt", -43},
        {"//outside.txt", -43},       {"/sub//in.txt", -43},        {"/link.txt", -43},
        {"/base.QZD", -43},           {"/x.QZB", -43},              {"/x.QZS", -43},
        {"/x.lks", -43},              {"/key.pem", -43},            {"/web.log", -43},
        {"/missing.txt", -43},        {"/sub", -43},                {"/nosuch/../pic.GIF", -43},
        {"/sub/../pic.GIF", 0},       {"/sub/__/pic.GIF", 0},       {"/sub\\in.txt", 0},
        {"/sub/%69n.txt", 0},         {"sub/./in.txt", 0},
    };
    // Each path goes through the resolver alone and through the sender, so the two cannot come to
    // differ without a case failing.
    for (const auto& c : paths) {
        std::string resolved;
        EXPECT_EQ(ResolveWebPath(c.url, int32_t(std::strlen(c.url)), nullptr, &resolved), c.status) << c.url;
        EXPECT_EQ(SendStaticFile(c.url), c.status) << c.url;
    }
    std::string resolved;
    const std::string sub = (fs::canonical(folder_ / "WebFolder" / "sub")).string();
    // The third argument is the folder the walk starts in. One step up from "sub" is still the web
    // folder itself; the two steps up of the last call leave it.
    EXPECT_EQ(ResolveWebPath("../pic.GIF", 10, sub.c_str(), &resolved), 0) << "relative to a page in a sub-folder";
    EXPECT_EQ(resolved, fs::canonical(folder_ / "WebFolder" / "pic.GIF").string());
    EXPECT_EQ(ResolveWebPath("../../outside.txt", 17, sub.c_str(), &resolved), -43);
    // The rest of a URL after its first segment names the file; a NUL in
    // it names none.
    struct UrlCase {
        // A std::string and not a char pointer, because the last case holds a NUL. Its explicit
        // length is 7 for "/QZBin/", 7 for "pic.GIF", 1 for the NUL and 4 for ".txt", together 19;
        // without it the literal would end at the NUL.
        std::string url;
        int32_t status;
    } urls[] = {{"/QZBin/pic.GIF", 0},     {"/QZBin/pic.GIF?x=1", 0},         {"/QZBin", -43},
                {"/QZBin/", -43},          {"/QZBin/../outside.txt", -43},
                {std::string("/QZBin/pic.GIF\0.txt", 19), -43}};
    for (const UrlCase& c : urls) {
        Handle url = TextHandle(c.url);
        // The query is cut off before the name is looked up, so "?x=1" makes no difference.
        EXPECT_EQ(SendStaticFileFromUrl(url), c.status) << c.url;
        TbxDisposeHandle(url);
    }
}

// HTML and images up to 128 KB are served from the page cache while the
// file's date is unchanged; a changed file is read again.
TEST_F(WebReplyTest, StaticFilesGoThroughThePageCache) {
    InitPageCache(1 << 20);
    Write("small.gif", std::string(100, 'a'));
    Write("large.gif", std::string(kCachedStaticFileLimit + 1, 'b'));
    Write("doc.txt", "text");
    // "small.gif" is asked for twice with other files in between, so its second request has to
    // find the entry made by the first.
    for (const char* url : {"/small.gif", "/large.gif", "/doc.txt", "/small.gif"}) EXPECT_EQ(SendStaticFile(url), 0) << url;
    uint8_t name[256];
    int32_t hits = 0;
    // Entries are numbered from 1, and the name comes back with its length in the first byte.
    ASSERT_TRUE(GetPageCacheEntryInfo(1, name, &hits));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "small.gif");
    // The request that loads an entry counts as well: two requests for "small.gif" give 2, and the
    // single one for "page.html" below gives 1.
    EXPECT_EQ(hits, 2);
    EXPECT_FALSE(GetPageCacheEntryInfo(2, name, &hits)) << "too large, or neither HTML nor an image";

    // The statistics page lists the entries (only pages for "/QZHTMLSTATS").
    Write("page.html", "<HTML></HTML>");
    EXPECT_EQ(SendStaticFile("/page.html"), 0);
    for (const bool htmlOnly : {false, true}) {
        gWrites.clear();
        EXPECT_EQ(SendServerStatistics(htmlOnly), 0);
        const std::string stats = Sent();
        // Both sides are true or false together: the picture must be listed when htmlOnly is false
        // and missing when it is true, while the page is listed both times.
        EXPECT_EQ(stats.find("small.gif\t2\r\n") != std::string::npos, !htmlOnly) << stats;
        EXPECT_NE(stats.find("page.html\t1\r\n"), std::string::npos) << stats;
    }

    const fs::path file = folder_ / "WebFolder" / "small.gif";
    const auto date = fs::last_write_time(file);
    Write("small.gif", std::string(50, 'c'));
    // The date is moved on by hand, because the rewrite could fall within the same time stamp as
    // the first write and the cache goes by the date.
    fs::last_write_time(file, date + std::chrono::seconds(10));
    gWrites.clear();
    EXPECT_EQ(SendStaticFile("/small.gif"), 0);
    const std::string sent = Sent();
    EXPECT_NE(sent.find("Content-Length: 50\r\n"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - 50), std::string(50, 'c'));
    // TearDown does not empty the page cache, so the test does it here and leaves no entries to
    // the tests after it.
    ClearPageCache();
}

// A component that takes file writes: it reads what it was asked to send
// from the file and records it, marked, unless the test makes it answer
// otherwise; it calls the connection secure when told.
struct FileWrites {
    int32_t answer = 0;     // the result of a file write
    int32_t sendUpTo = -1;  // with kNetFileEnded: the bytes "sent"
    bool secure = false;
    int count = 0;
    int headers = 0;        // file writes that carried the header
} gFileWrites;
// In a file write the fields of the block change their meaning: buffer is the open file's
// descriptor, value the offset in the file and length the number of bytes wanted, while activity
// and value2 hold the reply header and its length. An ordinary write has the bytes themselves in
// buffer.
void FileWritingComponent(NetCallBlock* block) {
    if (block->call == kNetInit) {
        block->value = 2;
        // Setting this option in the answer to init is how a component says that it takes file
        // writes.
        block->option = kNetOptionFileWrites;
    }
    if (block->call == kNetSecureQuery) block->value = gFileWrites.secure ? 1 : 0;
    if (block->call != kNetWrite) return;
    if (block->option != kNetOptionFileWrites) {
        gWrites.emplace_back(reinterpret_cast<const char*>(block->buffer), size_t(block->length));
        return;
    }
    // Counted before the answer is looked at, so a refused file write counts as asked for.
    ++gFileWrites.count;
    block->result = gFileWrites.answer;
    // A refusal records nothing and leaves the length alone, so all that the engine then sends as
    // a copy appears in gWrites.
    if (gFileWrites.answer == kNetFileWriteRefused) return;
    // The last condition is there for its increment, which never yields 0; it counts the headers
    // that came along with a file.
    if (block->activity && block->value2 > 0 && ++gFileWrites.headers)
        gWrites.emplace_back(reinterpret_cast<const char*>(block->activity), size_t(block->value2));
    const int32_t length = gFileWrites.answer == kNetFileEnded ? gFileWrites.sendUpTo : int32_t(block->length);
    std::string bytes(size_t(length), '\0');
    // pread takes the offset as an argument and leaves the file position of the engine's
    // descriptor where it was.
    EXPECT_EQ(pread(int(block->buffer), bytes.data(), bytes.size(), off_t(block->value)), ssize_t(length));
    gWrites.push_back(bytes);
    // Reports how many bytes were really taken: all that were asked for, or sendUpTo when the file
    // is said to have ended early.
    block->length = length;
}

// A file the page cache does not keep goes to a component that takes file
// writes as one write from the file, with the same bytes as the copy; a
// cached kind, a secure connection, the engine's switch off or a refusal
// send the copy; a file that ended early fails the transfer, so nothing
// follows the short body.
TEST_F(WebReplyTest, StaticFilesGoStraightFromTheFileWhereTheyCan) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += char('a' + i % 26);
    Write("doc.txt", text);
    Write("pic.gif", text);
    // Cuts the Date line out of a reply, because the clock may move on between two replies that
    // are compared. It erases from the CR LF before "Date:" up to the next one, so one line end
    // stays and the lines around it still join properly.
    auto withoutDate = [](std::string reply) {
        const size_t at = reply.find("\r\nDate: ");
        return at == std::string::npos ? reply : reply.erase(at, reply.find("\r\n", at + 2) - at);
    };
    // The copy through the recording component.
    std::string copies[2];
    // First the plain copies, "/doc.txt" in copies[0] and "/pic.gif" in copies[1]; every case
    // below must give the same bytes as one of them.
    for (int i = 0; i < 2; ++i) {
        gWrites.clear();
        ASSERT_EQ(SendStaticFile(i ? "/pic.gif" : "/doc.txt"), 0);
        copies[i] = withoutDate(Sent());
    }
    // The new component takes number 1 again, so the process's NetComponent stays right.
    CloseAllNetworkComponents();
    ASSERT_TRUE(RegisterNetworkComponent(FileWritingComponent, nullptr));
    struct Case {
        const char* url;
        bool secure, switchOff;
        int32_t answer;
        int fileWrites;  // asked of the component
        // A copy of the 20000 bytes goes out in pieces of 8192, 8192 and 3616 after the header, 4
        // writes in all. A file write is recorded as 2, the header and the whole body.
        size_t writes;   // all writes recorded
    } cases[] = {
        {"/doc.txt", false, false, 0, 1, 2},
        {"/pic.gif", false, false, 0, 0, 4},
        {"/doc.txt", true, false, 0, 0, 4},
        {"/doc.txt", false, true, 0, 0, 4},
        {"/doc.txt", false, false, kNetFileWriteRefused, 1, 4},
    };
    for (const Case& c : cases) {
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        // The cases share one process, so the marks of the reply before are cleared; a failed
        // status left standing would stop the next reply.
        web.TransferStatus = 0;
        web.ReplySent = 0;
        gWrites.clear();
        // Replacing the whole struct also puts both counters back to 0.
        gFileWrites = FileWrites{c.answer, -1, c.secure, 0};
        // The switch is global to the engine, so it is turned on again right after the reply and
        // does not leak into the next case.
        AllowNetworkFileWrites(!c.switchOff);
        EXPECT_EQ(SendStaticFile(c.url), 0) << c.url;
        AllowNetworkFileWrites(true);
        EXPECT_EQ(gFileWrites.count, c.fileWrites) << c.url;
        // The header rides with the file where the file goes out whole.
        EXPECT_EQ(gFileWrites.headers, c.answer == 0 ? c.fileWrites : 0) << c.url;
        EXPECT_EQ(gWrites.size(), c.writes) << c.url << " secure " << c.secure << " answer " << c.answer;
        // The comparison gives 1 for "/pic.gif" and 0 for "/doc.txt", the order in which the
        // copies were stored.
        EXPECT_EQ(withoutDate(Sent()), copies[std::strcmp(c.url, "/pic.gif") == 0]) << c.url;
        EXPECT_EQ(web.ReplySent, 1);
    }

    // The file ended after 5000 of its 20000 bytes.
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.TransferStatus = 0;
    // Starts the count afresh, so that WrittenBytes can be compared with the size of this one
    // reply.
    web.WrittenBytes = 0;
    gWrites.clear();
    gFileWrites = FileWrites{kNetFileEnded, 5000, false, 0};
    // The early end comes back as the result and also stays in TransferStatus, which is what keeps
    // SendWebData from writing "more" below.
    EXPECT_EQ(SendStaticFile("/doc.txt"), kNetFileEnded);
    EXPECT_EQ(web.TransferStatus, kNetFileEnded);
    const std::string sent = Sent();
    // The header went out with the file write, before the early end was known, so it still
    // announces all 20000 bytes.
    EXPECT_NE(sent.find("Content-Length: 20000\r\n"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), text.substr(0, 5000));
    EXPECT_EQ(gFileWrites.headers, 1);
    EXPECT_EQ(web.WrittenBytes, int32_t(sent.size())) << "the log counts the header and the short body";
    SendWebData("more", 4);
    EXPECT_EQ(Sent(), sent) << "nothing follows the short body";
}

// Texts and pages the application gives: HTML and XML through the tag
// processor with their type lines, other types unchanged; the length counts
// what is sent; a method's result sends its redirection, data or page.
TEST_F(WebReplyTest, TextPageAndMethodResultReplies) {
    struct Case {
        const char* type;
        const char* typeLine;
    } cases[] = {
        {"text/html", "Content-type: text/html;Charset=ISO-8859-1\r\n"},
        {"text/xml", "Content-type: text/xml\r\n"},
        {"image/png", "Content-type: image/png\r\n"},
    };
    for (const Case& c : cases) {
        gWrites.clear();
        CurrentProcessRecord()->webRequest.ReplySent = 0;
        // \x8E is an e with acute accent in Mac Roman and \xE9 the same letter in ISO-8859-1. It
        // is one byte in both, so the text counts 3 + 4 + 4 = 11 bytes whether it is translated or
        // not.
        Handle text = TextHandle("<b>caf\x8E</b>");
        EXPECT_EQ(SendTextReply(text, c.type), 0) << c.type;
        TbxDisposeHandle(text);
        const std::string sent = Sent();
        SCOPED_TRACE(sent);
        EXPECT_EQ(sent.rfind("HTTP/1.0 200 OK\r\nServer: QZ_Kestrel_D/6.74\r\nDate: ", 0), 0u);
        EXPECT_NE(sent.find("\r\nExpires: "), std::string::npos);
        EXPECT_NE(sent.find(std::string("\r\n") + c.typeLine + "Content-Length: 11\r\n\r\n<b>caf"), std::string::npos);
        // Translated for sending only when it went through the tag processor.
        const char last = std::strcmp(c.type, "image/png") == 0 ? '\x8E' : '\xE9';
        EXPECT_EQ(sent.substr(sent.size() - 5), std::string(1, last) + "</b>");
    }

    Write("page.html", "<HTML>page</HTML>");
    Write("plain.txt", "plain");
    gWrites.clear();
    EXPECT_EQ(SendPageFile("/page.html"), 0);
    // The file has 17 bytes. The page goes out with a CR added at its end, and the length of 18
    // counts it.
    EXPECT_NE(Sent().find("Content-Length: 18\r\n\r\n<HTML>page</HTML>\r"), std::string::npos) << Sent();
    gWrites.clear();
    EXPECT_EQ(SendPageFile("/plain.txt"), 0);
    EXPECT_NE(Sent().find("Content-Type: text/plain\r\n"), std::string::npos) << "sent as a static file";
    EXPECT_EQ(SendPageFile("/missing.html"), -43);
    EXPECT_EQ(SendPageFile("/../page.html"), -43);

    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.ReplySent = 0;
    // With no redirection, no data and no page set, the call answers file not found.
    EXPECT_EQ(SendMethodResult(), -43) << "nothing to send";
    // Page and data are set together to show their order: the first call sends the data and clears
    // it, so only the second comes to the page.
    web.UrlRest = TextHandle("/page.html");
    web.DataReply = TextHandle("data");
    // Nine bytes are the eight of "text/csv" and its closing NUL.
    std::memcpy(web.DataContentType, "text/csv", 9);
    gWrites.clear();
    EXPECT_EQ(SendMethodResult(), 0);
    EXPECT_NE(Sent().find("Content-type: text/csv\r\nContent-Length: 4\r\n\r\ndata"), std::string::npos);
    // The handle is used up by the reply and the field cleared, so the test must not dispose it.
    EXPECT_EQ(web.DataReply, 0u);
    EXPECT_EQ(web.DataContentType[0], 0);
    web.ReplySent = 0;
    gWrites.clear();
    EXPECT_EQ(SendMethodResult(), 0);
    EXPECT_NE(Sent().find("<HTML>page</HTML>"), std::string::npos);
    web.ReplySent = 0;
    // UrlRest is still set, yet the redirection goes first and is used up in its turn.
    web.RedirectLocation = TextHandle("/elsewhere");
    gWrites.clear();
    EXPECT_EQ(SendMethodResult(), 0);
    EXPECT_EQ(Sent().rfind("HTTP/1.0 302 Moved Temporarily\r\n", 0), 0u);
    EXPECT_EQ(web.RedirectLocation, 0u);
    // The page's URL, unlike the data and the redirection, is left in place by the replies and is
    // for the test to free.
    TbxDisposeHandle(web.UrlRest);
    web.UrlRest = 0;

    GrowableBuffer header;
    InitBuffer(&header, 0, 1);
    // Only the header is built here; the 42 stands for the length of a body that the caller would
    // add after it.
    WriteGeneratedPageHeader(&header, 42);
    const std::string generated(reinterpret_cast<const char*>(LockBufferData(&header)), GetBufferLength(&header));
    FreeBuffer(&header);
    EXPECT_EQ(generated.rfind("HTTP/1.0 200 OK\r\nServer: QZ_Kestrel_D/6.74\r\nDate: ", 0), 0u);
    EXPECT_NE(generated.find("\r\nPragma: no-cache\r\nContent-Length: 42\r\nContent-type: text/html"),
              std::string::npos);
    EXPECT_EQ(generated.substr(generated.size() - 4), "\r\n\r\n");
}

// A text reply whose header and body fit in one piece is one write; one
// byte more and the header goes alone, the body after it in its pieces. The
// bytes are the same either way: the header, then the body it counts.
TEST_F(WebReplyTest, ASmallTextReplyIsOneWrite) {
    gWrites.clear();
    // A first reply with a body of one byte measures the header, whose length does not depend on
    // the text except for the digits of Content-Length.
    Handle probe = TextHandle("x");
    ASSERT_EQ(SendTextReply(probe, "text/plain"), 0);
    TbxDisposeHandle(probe);
    // The bodies below have four-digit lengths: three bytes more of header.
    const size_t headerLength = Sent().find("\r\n\r\n") + 4 + 3;
    for (int32_t extra : {-2, -1, 0, 1, 1500}) {
        // The sizes are set around the point where header and body together fill exactly one
        // piece.
        const int32_t size = int32_t(kWebPieceSize - headerLength) + extra;
        std::string text(size_t(size), 0);
        for (int32_t i = 0; i < size; ++i) text[size_t(i)] = char('a' + i % 26);
        Handle body = TextHandle(text);
        CurrentProcessRecord()->webRequest.ReplySent = 0;
        gWrites.clear();
        ASSERT_EQ(SendTextReply(body, "text/plain"), 0) << extra;
        TbxDisposeHandle(body);
        const std::string sent = Sent();
        const size_t end = sent.find("\r\n\r\n") + 4;
        EXPECT_EQ(end, headerLength) << extra;
        EXPECT_NE(sent.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << extra;
        EXPECT_EQ(sent.substr(end), text) << extra;
        // The joined reply must stay below the piece size: extra -2 and -1 give one write, while
        // at 0, where the sum equals the piece size, the header already goes alone.
        const bool joined = int32_t(end) + size < kWebPieceSize;
        // The division rounds up to whole pieces. With extra 0 or 1 the body still fits one piece,
        // so there are 2 writes; with 1500 it needs a second piece and there are 3.
        EXPECT_EQ(gWrites.size(), joined ? 1u : 1u + (size_t(size) + kWebPieceSize - 1) / kWebPieceSize) << extra;
        if (!joined) {
            EXPECT_EQ(gWrites[0].size(), end) << "the header alone";
        }
    }
}

// A request served in a context (here the running process is its own
// context) is finished from what the handler left there, in order:
// redirection, data or page, form, home page.
TEST_F(WebReplyTest, AnActionReplyFinishesFromTheContext) {
    Write("page.html", "<HTML>page</HTML>");
    Write("home.html", "<HTML>home</HTML>");
    ProcessRecord* record = CurrentProcessRecord();
    WebRequestState& web = record->webRequest;
    // Makes each step a reply of its own by clearing ReplySent and the recorded writes. The rest
    // of the record carries over from step to step, so the order of the blocks below matters.
    auto finish = [&](int32_t creationResult = 0) {
        web.ReplySent = 0;
        gWrites.clear();
        return SendActionReply(creationResult);
    };

    // Without a context only the result of creating one counts: -2 passes through, -108, out of
    // memory, becomes -3, and 0 sends nothing.
    web.ContextProcess = 0;
    EXPECT_EQ(finish(-2), -2);
    EXPECT_EQ(finish(-108), -3);
    EXPECT_EQ(finish(0), 0);
    EXPECT_TRUE(Sent().empty());

    // The running process is made its own context, so the fields that SendActionReply reads from
    // the context are the ones set here.
    web.ContextProcess = GetCurrentProcessNumber();
    web.IsContextProcess = 1;
    web.DecodedUrl = TextHandle("/");
    web.RedirectLocation = TextHandle("/QZHome/");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(Sent().rfind("HTTP/1.0 302 Moved Temporarily\r\n", 0), 0u);
    EXPECT_EQ(web.RedirectLocation, 0u);
    EXPECT_EQ(record->abort, 0) << "a redirection of \"/\" keeps the context";
    EXPECT_EQ(web.ClaimedBy, 0) << "released after the step";

    web.UrlRest = TextHandle("/page.html");
    web.PageCounter = 7;
    web.PageCounterLimit = -1;
    web.CloseContextAfterReply = 0;
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(Sent().find("<HTML>page</HTML>"), std::string::npos);
    // Sending a page sets the limit, -1 before, to the current page counter, 7.
    EXPECT_EQ(web.PageCounterLimit, 7);
    TbxDisposeHandle(web.UrlRest);
    web.UrlRest = TextHandle("/missing.html");
    // Set to 1 first, so that its clearing by the missing page can be seen.
    record->ok = 1;
    web.CloseContextAfterReply = 1;
    EXPECT_EQ(finish(), -43);
    EXPECT_EQ(record->ok, 0) << "a page not found clears the context's OK";
    EXPECT_EQ(record->abort, 1) << "the context ends after the reply";
    // Abort was set on the running process itself and is taken back, or it would stand through the
    // steps that follow.
    record->abort = 0;
    TbxDisposeHandle(web.UrlRest);
    web.UrlRest = 0;
    web.CloseContextAfterReply = 0;

    // A form was shown but no page was asked for: the reply is an empty 204, which leaves the
    // browser on the page it has.
    web.FormShown = 1;
    web.PageRequested = 0;
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(Sent().rfind("HTTP/1.0 204 No Content\r\n", 0), 0u);
    web.PageRequested = 1;
    finish();
    // With a page asked for, the form reply puts the limit back from 7 to -1.
    EXPECT_EQ(web.PageCounterLimit, -1);
    web.FormShown = 0;

    // A length byte and nine characters. The home page is reached only because redirection, data,
    // page and form are all unset by now.
    web.HomePage[0] = 9;
    std::memcpy(web.HomePage + 1, "home.html", 9);
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(Sent().find("<HTML>home</HTML>"), std::string::npos);

    // No process has the number after the running one, so the claim belongs to nobody. The reply
    // must drop it and go on, not wait for its release.
    web.ClaimedBy = int16_t(GetCurrentProcessNumber() + 1);
    EXPECT_EQ(finish(), 0) << "a claim of a process that is gone counts as none";
    EXPECT_EQ(web.ClaimedBy, 0);
    web.HomePage[0] = 0;
    web.ContextProcess = 0;
    web.IsContextProcess = 0;
    // TearDown does not free DecodedUrl, so the test does.
    TbxDisposeHandle(web.DecodedUrl);
    web.DecodedUrl = 0;
}

TEST_F(WebReplyTest, IfModifiedSinceAnswersNotModified) {
    Write("a.txt", "hello");
    const fs::path path = folder_ / "WebFolder" / "a.txt";
    struct stat info;
    // The header date has whole seconds, and so has st_mtime, so the two can be compared exactly.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Asks for the file with an If-Modified-Since of t. Each call frees the request header of the
    // one before, and TearDown frees the last. The date is written in GMT, as HTTP dates are.
    auto since = [&](time_t t) {
        char date[64];
        std::tm gmt{};
        gmtime_r(&t, &gmt);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
        WebRequestState& web = CurrentProcessRecord()->webRequest;
        if (web.RequestHeaderText) TbxDisposeHandle(web.RequestHeaderText);
        web.RequestHeaderText = TextHandle(std::string("GET /a.txt HTTP/1.0\r\nIf-Modified-Since: ") + date + "\r\n\r\n\r");
        gWrites.clear();
        SendStaticFile("/a.txt");
        return Sent();
    };
    // A date equal to the file's own counts as not modified; one second earlier, the file is sent.
    EXPECT_EQ(since(info.st_mtime).rfind("HTTP/1.0 304 Not Modified\r\n", 0), 0u);
    EXPECT_EQ(since(info.st_mtime - 1).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

// --- Generated page parts and pictures ---

std::string BufferText(GrowableBuffer& buffer) {
    std::string text(reinterpret_cast<const char*>(LockBufferData(&buffer)), size_t(GetBufferLength(&buffer)));
    FreeBuffer(&buffer);
    return text;
}

TEST_F(WebReplyTest, PageHeadsNameTheContextAndItsSecondWindow) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.IsContextProcess = 1;
    web.ContextNumber = 1234;
    web.PageCounter = 5;
    web.RelativeLinks = 1;
    web.RequestHeaderText = TextHandle("GET / HTTP/1.0\r\nHost: site.example:8080\r\n\r\n\r");
    GrowableBuffer head;
    InitBuffer(&head, 0, 1);
    WriteHtmlHead(&head);
    // "%23" is an encoded "#", so the base address ends in "##1234.5": the context number, a dot
    // and the page counter. The host comes from the request's Host line, port included.
    EXPECT_EQ(BufferText(head), "<HEAD>\r\n<BASE HREF=\"http://site.example:8080/%23%231234.5/\">\r\n");
    // A Host that would end the attribute is written as HTML text.
    TbxDisposeHandle(web.RequestHeaderText);
    web.RequestHeaderText = TextHandle("GET / HTTP/1.0\r\nHost: a\"><script>\r\n\r\n\r");
    InitBuffer(&head, 0, 1);
    WriteHtmlHead(&head);
    // The quote in this Host would close the HREF attribute and let a script tag follow, so the
    // raw tag must not appear in the head.
    EXPECT_EQ(BufferText(head).find("<script>"), std::string::npos);
    // Without a Host the links carry the context again.
    TbxDisposeHandle(web.RequestHeaderText);
    web.RequestHeaderText = TextHandle("GET / HTTP/1.0\r\n\r\n\r");
    web.SecondWindowPending = 1;
    web.SecondWindowProcess = 777;
    InitBuffer(&head, 0, 1);
    WriteHtmlHead(&head);
    // A base address cannot be written without a Host, so WriteHtmlHead switches relative links
    // off itself; the refresh link below then names the context.
    EXPECT_EQ(web.RelativeLinks, 0);
    EXPECT_EQ(BufferText(head), "<HEAD>\r\n<script language=\"JavaScript\">\r\nfunction loadtwo() {\r\n"
                                "sx = \"/QZProcess/%23%23777\"\r\nnewwind = window.open(sx)\r\n"
                                "newwind.location.href = sx\r\n}\r\n</script>\r\n");
    // The body opens the second window once, with the refresh timer of 600
    // ticks in milliseconds.
    GrowableBuffer body;
    InitBuffer(&body, 0, 1);
    // The first byte is the length, 7; the escape ends at "#", which is no hex digit.
    static const uint8_t kColour[] = "\x07#EEEEEE";
    // At 60 ticks to the second, 600 ticks are 10 seconds, the 10000 in the timer call.
    WritePageBodyStart(&body, nullptr, kColour, 600);
    const std::string text = BufferText(body);
    EXPECT_EQ(text.rfind("<BODY onload=\"loadtwo(); wtimer=window.setTimeout('fdrefresh()',10000)\" BGCOLOR=\"#EEEEEE\">\r\n",
                         0),
              0u)
        << text;
    // The refresh address ends in ".0", although the page counter stands at 5.
    EXPECT_NE(text.find("\tlocation.href=\"/QZREFRESH/%23%231234.0\";\r\n"), std::string::npos) << text;
    EXPECT_EQ(web.SecondWindowPending, 0);
    InitBuffer(&body, 0, 1);
    WritePageBodyStart(&body, nullptr, nullptr, 0);
    // The pending mark was cleared by the first body, so this one has no loadtwo call; with no
    // colour and no interval either, the tag stays bare.
    EXPECT_EQ(BufferText(body), "<BODY>\r\n");
    web.IsContextProcess = 0;
    web.ContextNumber = -2;
}

TEST_F(WebReplyTest, PictureTagsTakeAFreshNumberEachTime) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.ContextNumber = 42;
    web.PageCounter = 3;
    static const uint8_t kName[] = "\x05photo";
    Handle first = WriteVariablePictureTag(kName, false, false);
    Handle second = WriteVariablePictureTag(kName, false, false);
    // The check stops after the context number and its dot, because what follows changes from tag
    // to tag. That makes two tags for one picture two addresses, so a browser does not show an old
    // copy from its cache.
    EXPECT_EQ(HandleText(first).rfind("<IMG Src=\"/QZimg/QZVar.photo/%23%2342.", 0), 0u) << HandleText(first);
    EXPECT_NE(HandleText(first), HandleText(second));
    TbxDisposeHandle(first);
    TbxDisposeHandle(second);
    Handle field = WriteFieldPictureTag(2, 3, 7);
    // The third argument follows a "*" in this form, while the tag below joins all three with
    // dots.
    EXPECT_EQ(HandleText(field).rfind("<IMG Src=\"/QZimg/QZField-2-3*7/%23%2342.", 0), 0u) << HandleText(field);
    TbxDisposeHandle(field);
    Handle byNumber = WriteImgFieldTag(2, 3, 7);
    EXPECT_EQ(HandleText(byNumber).rfind("<IMG SRC=\"/QZImgField/2.3.7-", 0), 0u);
    TbxDisposeHandle(byNumber);
}

TEST_F(WebReplyTest, APictureGoesAsTheJpegItHoldsElseAsGif) {
    // A picture whose image opcode holds a JPEG after its 84 bytes of
    // matrix and description.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg bytes";
    std::string pict(10, '\0');
    pict[7] = 10, pict[9] = 10;
    // Each run is given with its length, because most of them hold NUL bytes at which a plain
    // literal would end.
    pict += std::string("\x00\x11\x02\xFF\x0C\x00", 6) + std::string(24, '\0') + std::string("\x00\x1E", 2);
    // 84 bytes and the 14 of the JPEG make 98. The loop writes it high byte first, as 00 00 00 62.
    const uint32_t declared = uint32_t(84 + jpeg.size());
    pict += std::string("\x82\x00", 2);
    for (int shift : {24, 16, 8, 0}) pict += char(declared >> shift);
    pict += std::string(84, '\x11') + jpeg + std::string("\x00\xFF", 2);
    Handle picture = TextHandle(pict);
    // The second argument decides on the Expires line: present here with true, missing below with
    // false.
    EXPECT_EQ(SendPictureAsGif(picture, true, kPictPictureFormat), 0);
    std::string sent = Sent();
    EXPECT_NE(sent.find("\r\nExpires: "), std::string::npos);
    EXPECT_NE(sent.find("Content-type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg),
              std::string::npos)
        << sent;
    // A picture without one goes through the GIF writer (here: no data).
    gWrites.clear();
    // The sender leaves the picture with its caller, so it is freed before the variable takes the
    // next one.
    TbxDisposeHandle(picture);
    picture = TextHandle(std::string(40, '\0'));
    EXPECT_EQ(SendPictureAsGif(picture, false, kPictPictureFormat), 0);
    sent = Sent();
    EXPECT_EQ(sent.find("Expires:"), std::string::npos);
    EXPECT_NE(sent.find("Content-type: image/gif\r\nContent-Length: 0\r\n\r\n"), std::string::npos) << sent;
    TbxDisposeHandle(picture);
    // GIF data goes unchanged.
    gWrites.clear();
    picture = TextHandle("GIF89a...");
    SendPictureAsGif(picture, false, kGifPictureFormat);
    EXPECT_NE(Sent().find("Content-type: image/gif\r\nContent-Length: 9\r\n\r\nGIF89a..."), std::string::npos);
    TbxDisposeHandle(picture);
}

TEST_F(WebReplyTest, ValuesBecomePageText) {
    TypedValue value{};
    value.type = kLongValue;
    const int32_t n = -42;
    // The payload is raw bytes, so the number is copied in rather than written through a cast
    // pointer, which would depend on alignment.
    std::memcpy(value.payload, &n, 4);
    Handle text = FormatValueForHtml(&value, nullptr);
    EXPECT_EQ(HandleText(text), "-42");
    TbxDisposeHandle(text);
    // Starting from an empty value keeps payload bytes of the type before out of the next case.
    value = TypedValue{};
    value.type = kBooleanValue;
    value.payload[0] = 1;
    value.payload[1] = 0x1F; // only the first byte is the boolean
    text = FormatValueForHtml(&value, nullptr);
    EXPECT_EQ(HandleText(text), "1");
    TbxDisposeHandle(text);
    value = TypedValue{};
    value.type = kAlphaValue;
    // Alpha text lies in the payload with its length first.
    value.payload[0] = 3;
    std::memcpy(value.payload + 1, "abc", 3);
    text = FormatValueForHtml(&value, nullptr);
    EXPECT_EQ(HandleText(text), "abc");
    TbxDisposeHandle(text);
    value = TypedValue{};
    value.type = kPointerValue;
    text = FormatValueForHtml(&value, nullptr);
    EXPECT_EQ(HandleText(text), "") << "a type without text";
    TbxDisposeHandle(text);
    // The numbers sit on the edges: 14 and 18 count as arrays while 13 and 19 do not, and 21
    // counts between 20 and 22, which do not.
    for (uint8_t type : {uint8_t(14), uint8_t(18), uint8_t(21)}) EXPECT_TRUE(IsWebArrayValueType(type));
    for (uint8_t type : {uint8_t(13), uint8_t(19), uint8_t(20), uint8_t(22)}) EXPECT_FALSE(IsWebArrayValueType(type));
}

TEST_F(WebReplyTest, ResourceUrlsWithoutAContext) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    web.ContextProcess = -2;
    // Sends one resource URL with the reply marks cleared, so ReplySent afterwards tells whether
    // this call answered.
    auto ask = [&](const char* url) {
        gWrites.clear();
        web.ReplySent = 0;
        Handle h = TextHandle(url);
        int32_t position = 7; // past "/QZImg/"
        const int16_t result = SendResourceUrl(h, &position);
        TbxDisposeHandle(h);
        return result;
    };
    EXPECT_EQ(ask("/QZImg/"), -109) << "no segment after the keyword";
    EXPECT_EQ(ask("/QZImg/QZmenupict"), 0);
    EXPECT_NE(Sent().find("Content-type: image/gif\r\n\r\nGIF89a"), std::string::npos)
        << "menu.gif beside the program: " << Sent();
    EXPECT_EQ(ask("/QZImg/QZtrueres/996"), 0);
    EXPECT_NE(Sent().find("Content-type: image/gif"), std::string::npos);
    // No picture of the structure by that name: not found (404), nothing sent.
    for (const char* url : {"/QZImg/QZres/index.html", "/QZImg/QZres/31999", "/QZImg/QZres/"}) {
        // The result is turned into a status page number only in the light of whether a reply went
        // out already; 45 is the page for 404, as the status page test has it.
        EXPECT_EQ(StatusPageForResult(ask(url), web.ReplySent != 0), 45) << url;
        EXPECT_EQ(Sent(), "") << url;
    }
    web.ContextProcess = 0;
}

TEST_F(WebReplyTest, VariableSegmentsNameTheirScope) {
    // The character after the prefix gives the scope, "." for a process variable and "-" for an
    // interprocess one. In compiled mode ten hex digits turn into the five bytes 03 41 42 43 44,
    // which is "\x03" and "ABCD"; eight digits stay the text they are, as do ten when not
    // compiled.
    struct Case {
        int16_t compiled;
        const char* segment;
        bool names;
        std::string name;
        bool interprocess;
    } cases[] = {
        {0, "QZvar.x", true, "x", false},
        {0, "QZVar-x", true, "x", true},
        {0, "qzvar.total", true, "total", false},
        {0, "QZvarx", false, "", false},
        {0, "Other.x", false, "", false},
        {0, "QZvar.0x0341424344", true, "0x0341424344", false},
        {1, "QZvar.0x0341424344", true, "\x03" "ABCD", false},
        {1, "QZvar.0x03414243", true, "0x03414243", false},
    };
    // The word is global, so it is saved here and put back at the end for the tests that follow.
    const int16_t saved = CompiledModeWord;
    for (const Case& c : cases) {
        CompiledModeWord = c.compiled;
        // The initialiser puts the length in the first byte and zeros in the rest; the characters
        // are copied in behind it.
        uint8_t segment[256] = {uint8_t(std::strlen(c.segment))}, name[256];
        std::memcpy(segment + 1, c.segment, segment[0]);
        bool interprocess = false;
        EXPECT_EQ(ReadQZVarSegment(segment, name, &interprocess), c.names) << c.segment;
        // After a refusal there is no name to compare, so the two checks below do not apply.
        if (!c.names) continue;
        EXPECT_EQ(PText(name), c.name) << c.segment;
        EXPECT_EQ(interprocess, c.interprocess) << c.segment;
    }
    // Written back: the prefix by scope, a compiled name in its "0x" form.
    uint8_t out[256];
    // The leading 5 is the length; the name itself is the five bytes that the compiled case above
    // decoded.
    static const uint8_t kCompiledName[] = {5, 3, 'A', 'B', 'C', 'D'};
    FormatVariableReferenceForUrl(kCompiledName, true, out, false);
    EXPECT_EQ(PText(out), "QZVar-0x0341424344");
    CompiledModeWord = 0;
    FormatVariableReferenceForUrl(reinterpret_cast<const uint8_t*>("\x05total"), false, out, false);
    EXPECT_EQ(PText(out), "QZVar.total");
    // With the last argument true the prefix is left out and the bare name remains.
    FormatVariableReferenceForUrl(reinterpret_cast<const uint8_t*>("\x05total"), false, out, true);
    EXPECT_EQ(PText(out), "total");
    FormatFieldItemName(2, 14, out);
    EXPECT_EQ(PText(out), "QZField-2-14");
    CompiledModeWord = saved;
}

TEST_F(WebReplyTest, ARelayedPageComesOnlyFromThisMachine) {
    WebRequestState& web = CurrentProcessRecord()->webRequest;
    GetWebServerSettings().relayPages = 1;
    const std::string header = "GET /p HTTP/1.0\r\n\r\n";
    // The body starts with its lengths, each followed by a tab: 19 for the header and, in third
    // place, 4 for "page".
    web.PostedBody = TextHandle(std::to_string(header.size()) + "\t0\t4\t" + header + "page");
    web.ClientAddress = 0x0A000001;
    // The refusal is itself a complete reply, so the result is still 0; the 403 and the empty
    // DataReply tell the two outcomes apart.
    EXPECT_EQ(HandleRelayedPage(), 0);
    EXPECT_EQ(Sent().rfind("HTTP/1.0 403 Forbidden", 0), 0u) << Sent();
    EXPECT_EQ(web.DataReply, 0u);
    // The same body from the loopback address is taken.
    web.ClientAddress = 0x7F000001;
    EXPECT_EQ(HandleRelayedPage(), 0);
    EXPECT_EQ(HandleText(web.DataReply), "page");
    // The page waits in DataReply, and UrlRest is set to "BLOB" beside it instead of naming a
    // file.
    EXPECT_EQ(HandleText(web.UrlRest), "BLOB");
    // Accepting the page fills several fields that TearDown does not free, so each one in use is
    // disposed here.
    for (Handle* h : {&web.PostedBody, &web.DataReply, &web.UrlRest, &web.DecodedUrl, &web.HttpVersion}) {
        if (*h) TbxDisposeHandle(*h);
        *h = 0;
    }
}

// --- The server over loopback ---

class WebServerTest : public WebTest {
protected:
    // Everything StartWebServer needs comes first: the scheduler, the network components and a
    // port in the structure's properties. The clock is manual, so limits counted in ticks pass
    // only when a test moves it.
    void SetUp() override {
        WebTest::SetUp();
        ResetWebServer();
        StartTestScheduler();
        ClockUseManual(1000);
        folder_ = fs::temp_directory_path() / ("qz_webserver_" + std::to_string(getpid()));
        fs::create_directories(folder_ / "WebFolder");
        std::ofstream(folder_ / "WebFolder" / "index.html") << "<HTML>hello</HTML>";
        ASSERT_TRUE(LoadNetworkComponentsFrom(QZ_NETWORK_FOLDER));
        port_ = FreeLoopbackPort();
        savedProperties_ = gStructure.properties;
        gStructure.properties = TbxNewHandleClear(80);
        // A port above 32767 turns negative in this type but keeps its 16 bits, and just the two
        // bytes are copied to offset 68, where the server finds its port.
        int16_t port = int16_t(port_);
        std::memcpy(TbxDeref(gStructure.properties) + 68, &port, 2);
        ASSERT_TRUE(StartWebServer(1));
        // These tests ask for files: the server runs without contexts.
        GetWebServerSettings().contextless = 1;
        SetWebFolderForTests(fs::canonical(folder_ / "WebFolder").c_str());
    }
    // The server is stopped and its processes run to their end before the records and the
    // components they use go away. The structure then gets its own properties back, and the clock
    // runs for real again.
    void TearDown() override {
        StopWebServer();
        RunUntilAllEnded();
        ClearTestProcesses();
        CloseAllNetworkComponents();
        TbxDisposeHandle(gStructure.properties);
        gStructure.properties = savedProperties_;
        ResetWebServer();
        fs::remove_all(folder_);
        ClockUseReal();
        WebTest::TearDown();
    }
    // A client; a window above 0 sets its receive buffer first.
    int Connect(int window = 0) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer must be set before connecting, since TCP settles the scaling of the
        // window in the handshake.
        if (window > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Only now non-blocking. The kernel completes the connection before the server runs, but a
        // blocking read later would stop the one thread that also runs the server's processes.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        return fd;
    }
    // Runs scheduler steps until the server closed the connection; the reply.
    std::string Exchange(int fd, const std::string& request, int steps = 4000) {
        // An empty request sends nothing and only waits for the answer, for a connection that has
        // already sent its part.
        if (!request.empty()) {
            EXPECT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        }
        std::string reply;
        // The limit on steps makes a server that never closes a failed comparison rather than a
        // test that hangs.
        for (int i = 0; i < steps; ++i) {
            ScheduleProcesses(1);
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) reply.append(buffer, size_t(n));
            // Zero means the server closed the connection. A negative result only means that
            // nothing has come yet, and the loop goes on.
            if (n == 0) break;
        }
        // The descriptor is closed here, so a caller must not use it again.
        close(fd);
        return reply;
    }
    // Collects what the kernel still holds, waiting up to about 100 ms, without running the
    // scheduler. It is for connections whose server has already stopped, and it closes the
    // descriptor too.
    static std::string ReadAllNow(int fd) {
        std::string out;
        char buffer[4096];
        for (int i = 0; i < 100; ++i) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) out.append(buffer, size_t(n));
            if (n == 0) break;
            usleep(1000);
        }
        close(fd);
        return out;
    }
    fs::path folder_;
    int port_ = 0;
    Handle savedProperties_ = 0;
};

TEST_F(WebServerTest, AnswersOverLoopbackAndStartsOnce) {
    const int16_t processes = ProcessCount();
    EXPECT_TRUE(StartWebServer(1)) << "already running";
    EXPECT_EQ(ProcessCount(), processes) << "nothing new created";
    const std::string reply = Exchange(Connect(), "GET /index.html HTTP/1.0\r\nHost: x\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-Type: text/html\r\nContent-Length: 18\r\n"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 18), "<HTML>hello</HTML>");
    EXPECT_EQ(Exchange(Connect(), "GET /nothing.html HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404 Not Found", 0), 0u);
    EXPECT_EQ(Exchange(Connect(), "GETX /index.html HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 501 Not Implemented", 0), 0u);
    EXPECT_EQ(Exchange(Connect(), "HEAD / HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 OK\r\nServer: QZ_Kestrel_D/6.74\r\nContent-Length: 0\r\n\r\n");
    // Refused requests count like served ones: one file, one 404, one 501 and one HEAD make 4.
    EXPECT_EQ(GetWebServerState().requests, 4);
}

// Over a real socket a file goes out from the kernel with the same bytes as
// the copy through the engine, at the sizes around the 8192-byte pieces;
// a file cut while it is being sent ends the reply short and closes it,
// where the copy (read whole before the header) sends it all.
TEST_F(WebServerTest, FilesSentFromTheKernelMatchTheCopy) {
    auto withoutDate = [](std::string reply) {
        const size_t at = reply.find("\r\nDate: ");
        return at == std::string::npos ? reply : reply.erase(at, reply.find("\r\n", at + 2) - at);
    };
    for (int size : {0, 1, 8191, 8192, 8193, 131072}) {
        std::string bytes(size_t(size), 0);
        // The term i / 251 tells the pieces apart. 8192 * 7 is a multiple of 256, so i * 7 alone
        // would repeat exactly from piece to piece, and a piece sent twice or in the wrong place
        // would go unseen.
        for (int i = 0; i < size; ++i) bytes[size_t(i)] = char(i * 7 + i / 251);
        std::ofstream(folder_ / "WebFolder" / "f.txt", std::ios::binary) << bytes;
        std::string replies[2];
        for (int copy = 0; copy < 2; ++copy) {
            // The first pass lets the file go out from the kernel, the second forces the copy. A
            // ".txt" file is not kept by the page cache, so both passes read it from disk.
            AllowNetworkFileWrites(copy == 0);
            replies[copy] = withoutDate(Exchange(Connect(), "GET /f.txt HTTP/1.0\r\n\r\n"));
        }
        AllowNetworkFileWrites(true);
        EXPECT_EQ(replies[0], replies[1]) << size;
        EXPECT_NE(replies[0].find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos) << size;
        EXPECT_EQ(replies[0].substr(replies[0].find("\r\n\r\n") + 4), bytes) << size;
    }

    // 4 MB to a client with a small window, cut to 2 MB once 64 KB arrived.
    const int size = 4 << 20;
    std::string bytes(size_t(size), 0);
    // A period of 253 does not divide the piece size, so bytes from a wrong offset would show here
    // as well.
    for (int i = 0; i < size; ++i) bytes[size_t(i)] = char(i % 253);
    const fs::path file = folder_ / "WebFolder" / "big.txt";
    for (int copy = 0; copy < 2; ++copy) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        AllowNetworkFileWrites(copy == 0);
        // With a small window the server can send little ahead of the reads, so most of the 4 MB
        // is still unsent when the file is cut.
        const int fd = Connect(4096);
        const std::string request = "GET /big.txt HTTP/1.0\r\n\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        std::string reply;
        bool cut = false;
        for (int i = 0; i < 200000; ++i) {
            ScheduleProcesses(1);
            char buffer[65536];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) reply.append(buffer, size_t(n));
            if (n == 0) break;
            // Done once, when more than 64 KB have come and the transfer is surely under way.
            if (!cut && reply.size() > 65536) {
                ASSERT_EQ(truncate(file.c_str(), 2 << 20), 0);
                cut = true;
            }
        }
        close(fd);
        AllowNetworkFileWrites(true);
        ASSERT_TRUE(cut);
        EXPECT_NE(reply.find("Content-Length: 4194304\r\n"), std::string::npos);
        const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        if (copy) {
            EXPECT_EQ(body, bytes) << "the copy was read before the header";
        } else {
            // The first 2 MB are still in the file after the cut and must all arrive.
            EXPECT_GE(body.size(), size_t(2 << 20));
            EXPECT_LT(body.size(), size_t(size)) << "closed short, never padded";
            // Compared with EXPECT_TRUE, so that a failure does not print megabytes of text.
            EXPECT_TRUE(body == bytes.substr(0, body.size())) << "a prefix of the file";
        }
    }
}

TEST_F(WebServerTest, HeaderBlocksAreBoundedInSizeAndTime) {
    // The header sent below is more than twice as long as this limit.
    GetWebServerSettings().maxHeaderBytes = 1000;
    const std::string big = "GET / HTTP/1.0\r\nX: " + std::string(2000, 'a') + "\r\n\r\n";
    EXPECT_EQ(Exchange(Connect(), big).rfind("HTTP/1.0 400 Bad request", 0), 0u);
    // A header that stops half-way is told so once its time is up.
    GetWebServerSettings().readTimeoutSeconds = 1;
    const int fd = Connect();
    ASSERT_EQ(send(fd, "GET / HT", 8, 0), 8);
    for (int i = 0; i < 50; ++i) ScheduleProcesses(1);
    // The pending read's own limit runs on the real clock.
    ClockAdvanceTicks(61);
    usleep(1100000);
    // The request was begun above, so nothing more is sent; the scheduler runs until the server
    // has answered and closed.
    const std::string reply = Exchange(fd, "");
    EXPECT_EQ(reply.rfind("HTTP/1.0 408 Request Time-out\r\n", 0), 0u) << reply;
}

TEST_F(WebServerTest, ConnectionsPastTheLimitGet503) {
    GetWebServerSettings().maxConnections = 1;
    const int first = Connect();
    // Half a request line keeps the one allowed connection waiting for the rest.
    ASSERT_EQ(send(first, "GET / HT", 8, 0), 8);
    for (int i = 0; i < 50; ++i) ScheduleProcesses(1);
    int32_t current = 0, highest = 0;
    GetWebConnectionCounts(&current, &highest);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(Exchange(Connect(), "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 503 Service Unavailable", 0), 0u);
    GetWebConnectionCounts(&current, &highest);
    EXPECT_EQ(current, 1) << "the count did not grow";
    close(first);
}

// The limit of QZ.INI holds while the connections under it only idle: one
// past it is accepted and answered 503 at once (not left in the kernel's
// backlog, where it waited until an idle one timed out).
TEST_F(WebServerTest, TheConnectionLimitHoldsWhileConnectionsIdle) {
    // The server that SetUp started is stopped, because the limit is to come from the QZ.INI read
    // at a start.
    StopWebServer();
    const fs::path config = folder_ / "config";
    fs::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    std::ofstream(config / "QZ.INI") << "[Web]\nMaxConnections=3\nReadTimeoutSeconds=1\n";
    ASSERT_TRUE(StartWebServer(1));
    // Removed again straight after the start, so that later tests do not read this file.
    unsetenv("QZ_CONFIG_DIR");
    SetWebFolderForTests(fs::canonical(folder_ / "WebFolder").c_str());
    ASSERT_EQ(GetWebServerSettings().maxConnections, 3);
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(Connect());
        ASSERT_EQ(send(idle.back(), "GET / HT", 8, 0), 8);
    }
    // Steps until all three have a process of their own; before that the limit would not be
    // reached.
    for (int i = 0; i < 200 && CountConnectionProcesses(false) < 3; ++i) ScheduleProcesses(1);
    ASSERT_EQ(CountConnectionProcesses(false), 3);
    for (int i = 0; i < 4; ++i) {
        // 400 steps instead of the usual 4000, because the refusal must come at once and not after
        // a wait.
        const std::string reply = Exchange(Connect(), "GET /index.html HTTP/1.0\r\n\r\n", 400);
        EXPECT_EQ(reply.rfind("HTTP/1.0 503 Service Unavailable", 0), 0u) << i << ": " << reply;
    }
    EXPECT_EQ(CountConnectionProcesses(false), 3) << "the refused ones made no process";
    // Once the idle ones go, their processes end without a reply and a
    // request is served again.
    for (int fd : idle) shutdown(fd, SHUT_WR);
    for (int i = 0; i < 400 && CountConnectionProcesses(true) > 0; ++i) ScheduleProcesses(1);
    EXPECT_EQ(CountConnectionProcesses(true), 0);
    for (int fd : idle) EXPECT_EQ(Exchange(fd, ""), "");
    const std::string served = Exchange(Connect(), "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(served.rfind("HTTP/1.0 200 OK", 0), 0u) << served;
}

// A body length that is no number or passes the limit is refused before any
// body is read, and a decoded NUL or other control character in a path
// never reaches the file system.
TEST_F(WebServerTest, BadLengthsAndControlCharactersAreRefused) {
    // Makes 1001 the first length that is refused. The cases answered 413 send no body at all, so
    // the answer also shows that the server does not wait for one.
    GetWebServerSettings().maxBodyBytes = 1000;
    struct Case {
        std::string request;
        // Just the three digits after the version are compared, whatever words follow them.
        std::string status;
    } cases[] = {
        {"POST /index.html HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n", "413"},
        {"POST /index.html HTTP/1.0\r\nContent-Length: 1001\r\n\r\n", "413"},
        {"POST /index.html HTTP/1.0\r\nContent-Length: -5\r\n\r\n", "400"},
        {"POST /index.html HTTP/1.0\r\nContent-Length: 5x\r\n\r\n", "400"},
        {"GET /index.html%00.txt HTTP/1.0\r\n\r\n", "400"},
        {"GET /index.html%0a HTTP/1.0\r\n\r\n", "400"},
        {"GET /index.html?a=%00 HTTP/1.0\r\n\r\n", "200"},
        // A method the server does not serve is not implemented; a request
        // line that starts with no method word at all is a bad request.
        {"PUT /index.html HTTP/1.0\r\n\r\n", "501"},
        {"DELETE /index.html HTTP/1.1\r\nHost: x\r\n\r\n", "501"},
        {"G(T /index.html HTTP/1.0\r\n\r\n", "400"},
        {" GET /index.html HTTP/1.0\r\n\r\n", "400"},
        // Two lengths that disagree leave the body's end in doubt.
        {"POST /index.html HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", "400"},
        {"GET /index.html HTTP/1.0\r\nContent-Length: 0\r\nContent-Length:  0\r\n\r\n", "200"},
        // Lines ending in a bare LF, or a mix, are read as lines.
        {"GET /index.html HTTP/1.0\n\n", "200"},
        {"GET /index.html HTTP/1.0\nHost: x\r\n\n", "200"},
        {"PUT /index.html HTTP/1.0\n\n", "501"},
        // A resource URL naming no picture of the structure.
        {"GET /QZImg/QZres/index.html HTTP/1.0\r\n\r\n", "404"},
        {"GET /QZImg/QZres/4242 HTTP/1.0\r\n\r\n", "404"},
    };
    for (const Case& c : cases) {
        const std::string reply = Exchange(Connect(), c.request);
        EXPECT_EQ(reply.rfind("HTTP/1.0 " + c.status, 0), 0u) << c.request << reply;
    }
}

TEST_F(WebServerTest, AnIdleConnectionProcessEndsAfterItsWait) {
    Exchange(Connect(), "GET /index.html HTTP/1.0\r\n\r\n");
    // The process outlives its request and waits for another one, which is why it still counts
    // here.
    EXPECT_EQ(CountIdleConnectionProcesses(), 1);
    // 301 ticks are just over five seconds, past the wait of an idle process; the steps after it
    // let the process notice and end.
    ClockAdvanceTicks(301);
    for (int i = 0; i < 20; ++i) ScheduleProcesses(1);
    EXPECT_EQ(CountIdleConnectionProcesses(), 0);
    EXPECT_EQ(CountConnectionProcesses(false), 0);
    StopWebServer();
    EXPECT_EQ(GetWebServerState().serverProcess, 0);
    EXPECT_EQ(GetWebServerState().running, 0);
}

TEST_F(WebServerTest, StoppingWaitsForEveryWebProcess) {
    // Two processes wait in the middle of a header.
    const int first = Connect(), second = Connect();
    ASSERT_EQ(send(first, "GET / HT", 8, 0), 8);
    ASSERT_EQ(send(second, "GET / HT", 8, 0), 8);
    for (int i = 0; i < 50; ++i) ScheduleProcesses(1);
    ASSERT_EQ(CountConnectionProcesses(false), 2);
    // The test takes no step of its own between this call and the checks, so the call itself must
    // see the waiting processes to their end.
    StopWebServer();
    EXPECT_EQ(CountConnectionProcesses(false), 0);
    EXPECT_EQ(GetWebServerState().serverProcess, 0);
    // Nothing was written on these connections: a stop closes them without the 408 that a timeout
    // would send.
    EXPECT_EQ(ReadAllNow(first), "") << "the waiting connections were closed";
    EXPECT_EQ(ReadAllNow(second), "");
}

// A plug-in stops and starts the server and reads its port through the
// callback entry; curl, a real client, fetches a file of the web folder
// while the server runs and is refused once it stopped.
TEST_F(WebServerTest, APluginStartsAndStopsTheServerForARealClient) {
    if (std::system("command -v curl > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "curl is not installed (scripts/setup.sh --readers installs it)";
    // Makes the call and hands back the result left in the block. Selector 173 stops the server,
    // 172 starts it, and 174 puts its port in long1 and its process in long2.
    auto call = [](int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    };
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    ASSERT_EQ(call(173, &block), 0);
    EXPECT_EQ(GetWebServerState().running, 0);
    ASSERT_EQ(call(172, &block), 0);
    // The start just made is a new one, so the test's settings are given again, as SetUp does
    // after its own start.
    GetWebServerSettings().contextless = 1;
    SetWebFolderForTests(fs::canonical(folder_ / "WebFolder").c_str());
    // Cleared, so that the port and the process read below can only come from this call.
    std::memset(&block, 0, sizeof block);
    ASSERT_EQ(call(174, &block), 0);
    EXPECT_EQ(block.long1.Get(), port_);
    EXPECT_NE(block.long2.Get(), 0) << "the server's process";

    // curl runs beside the scheduler, which serves it.
    auto fetch = [&](std::string* body) {
        const fs::path out = folder_ / "curl.out";
        const std::string url = "http://127.0.0.1:" + std::to_string(block.long1.Get()) + "/index.html";
        // curl needs a process of its own because the server runs in this one, a step at a time;
        // waiting for curl without taking steps would leave it without an answer.
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "--max-time", "20", "-o", out.c_str(), url.c_str(), static_cast<char*>(nullptr));
            // Reached only when curl could not be started. _exit leaves the child at once, so it
            // runs none of the test program's own exit code.
            _exit(127);
        }
        int status = 0;
        // WNOHANG keeps the wait from blocking. 200000 rounds of at least 100 microseconds last 20
        // seconds or more, as long as curl is allowed to take.
        for (int i = 0; i < 200000 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
            ScheduleProcesses(1);
            usleep(100);
        }
        std::ifstream in(out);
        // If curl wrote no file, the stream yields nothing and the body is empty.
        body->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string body;
    EXPECT_EQ(fetch(&body), 0);
    EXPECT_EQ(body, "<HTML>hello</HTML>");
    // A block of its own for the stop, since fetch still takes the port from the first one.
    EngineCallbackBlock stop;
    std::memset(&stop, 0, sizeof stop);
    ASSERT_EQ(call(173, &stop), 0);
    // 7 is curl's exit code for a failed connection; any answer over HTTP, even an error page,
    // would give 0 here.
    EXPECT_EQ(fetch(&body), 7) << "connection refused";
}

}  // namespace

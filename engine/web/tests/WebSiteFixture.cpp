/*
 * Builds a small database application in the test's folder, opens it, and serves it over loopback
 * from the scheduler that the test itself steps. Client and server therefore share one thread: Ask
 * writes a request, runs scheduler steps and collects the reply, while Get and Post format
 * requests for it and StatusOf, HeaderOf and BodyOf take the reply apart. Engine work goes through
 * InProcess, or through a process context as in VariableText. The engine keeps its state in
 * globals, so SetUp fills them in a fixed order and TearDown resets them for the next test.
 */
#include "engine/web/tests/WebSiteFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineResources.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/MenuBars.h"
#include "engine/services/Progress.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Values.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebServer.h"
#include "engine/web/tests/Base64Text.h"
#include "engine/web/tests/Loopback.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "tools/appbuild/AppBuilder.h"

namespace {
// The cache flush process is one no process answers to: records are written
// from the site's own processes.
constexpr int16_t kNoSuchProcess = 999;

}  // namespace

// Methods() supplies the tail of the description. StoredNames reads table 1, field 1 as
// length-prefixed text, so Items and its alpha field Name have to stay first.
std::string WebSiteTest::Description() const {
    return "structure Site\n"
           "table Items\n"
           "field Name alpha 20\n"
           "field Count long\n"
           "field Photo picture\n"
           "method Startup\n"
           "end method\n" +
           Methods();
}

// The steps depend on each other: the cache area exists before the database opens, the application
// is built before its location is taken, and the port is stored before the server starts. A failed
// ASSERT leaves SetUp early, but googletest still calls TearDown, which then meets a half-built
// state.
void WebSiteTest::SetUp() {
    ResourceFixture::SetUp();
    // The engine's file as the program opens it: commands run with their
    // shipped syntax.
    std::ostringstream err;
    programFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    ASSERT_GE(programFile, 1) << err.str();
    ResetCommandSyntax();
    LoadInternationalTables();
    StartTestScheduler();
    ASSERT_TRUE(InitCacheArea(4 << 20));
    AppDescription app;
    std::string error;
    ASSERT_TRUE(ParseDescription(Description(), "site", &app, &error)) << error;
    ASSERT_TRUE(BuildApplication(app, "site", PathOf("app"), &error)) << error;
    location = LocationOf("app/" + app.name + ".QZB");
    gScheduler.EngineProcessNumbers[0] = kNoSuchProcess;
    ASSERT_EQ(OpenDatabase(&location), 0);
    // The open's table contexts, which scheduler steps replace by a
    // process's: freed at the end.
    openContexts = CurrentTableContexts;
    ResetWebServer();
    ASSERT_TRUE(LoadNetworkComponentsFrom(QZ_NETWORK_FOLDER));
    port = FreeLoopbackPort();
    ASSERT_NE(gStructure.properties, Handle(0));
    const uint16_t wire = uint16_t(port);
    // StartWebServer is passed no port here; the number goes into the structure's properties at
    // bytes 68 and 69, in the machine's own byte order. This has to follow OpenDatabase, which the
    // handle check above relies on.
    std::memcpy(TbxDeref(gStructure.properties) + 68, &wire, 2);
    std::filesystem::create_directories(PathOf("app/WebFolder"));
    ASSERT_TRUE(StartWebServer(1));
    // canonical resolves symbolic links and throws when the path doesn't exist, so the folder is
    // created first.
    SetWebFolderForTests(std::filesystem::canonical(PathOf("app/WebFolder")).c_str());
}

// Stopping comes first, then up to 20000 steps let the processes end while the network components,
// contexts and database state they may use still exist. Only after that are the globals reset and
// the files closed.
void WebSiteTest::TearDown() {
    StopWebServer();
    RunUntilAllEnded(20000);
    CloseAllNetworkComponents();
    ResetWebServer();
    ResetWebContexts();
    ResetMenuBars();
    gStructure.menuBars.clear();
    UseTestPasswordSystem(false);
    // SetUsers lowers the work factor to 0, and this puts 7 back for later tests.
    SetPasswordWorkFactor(7);
    ResetBusyCursor();
    // Scheduler steps may have left another process's contexts in the global, so the set saved at
    // the open goes back before the freeing call.
    CurrentTableContexts = openContexts;
    FreeTestTableContexts();
    ResetDatabaseState();
    ClearTestProcesses();
    gScheduler.EngineProcessNumbers[0] = 0;
    ResetErrorReporting();
    // A form with areas that closed leaves its last area event behind.
    CurrentFormEvent = FormEventRecord{};
    ResetProgressState();
    DisposeExtensionTable();
    ResetCacheDirectory();
    FreeCacheArea();
    ResetCommandNameIndex();
    GetInternationalTables() = InternationalTables{};
    TbxResetInternationalSettings();
    LastError = 0;
    ResetCommandSyntax();
    if (programFile >= 1) TbxCloseResFile(programFile);
    programFile = -1;
    ResourceFixture::TearDown();
}

// Sends the request and returns the raw reply, status line included. The end of the reply is the
// server closing the connection (recv gives 0). After 20000 steps without a close, whatever has
// arrived is returned, which may be an empty string.
std::string WebSiteTest::Ask(const std::string& request, const std::function<void()>& eachStep) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The blocking connect succeeds before a server process has run, because the kernel completes
    // the handshake for a listening socket. The socket turns non-blocking only afterwards, as a
    // blocked send or recv would stop the thread that has to run the server.
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    std::string reply;
    for (int i = 0; i < 20000; ++i) {
        if (sent < request.size()) {
            // A full socket buffer gives -1 and the same bytes are tried again in the next round.
            // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a
            // SIGPIPE that would end the test program.
            const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
        }
        ScheduleProcesses(1);
        // Runs after the scheduler step and before the read, so a test can look at or change
        // engine state while the request is in progress.
        if (eachStep) eachStep();
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) reply.append(buffer, size_t(n));
        if (n == 0) break;
    }
    close(fd);
    // The processes settle (a connection ends, a context goes back to wait).
    for (int i = 0; i < 20; ++i) ScheduleProcesses(1);
    return reply;
}

// Extra headers must each end with CR LF, since the blank line that closes the head is added
// directly after them.
std::string WebSiteTest::Get(const std::string& url, const std::string& headers) {
    return Ask("GET " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

// Content-Length counts the bytes of the body: "a=1" gives 3.
std::string WebSiteTest::Post(const std::string& url, const std::string& body, const std::string& headers) {
    return Ask("POST " + url + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n" + headers + "\r\n" + body);
}

// For "HTTP/1.0 404 Not Found" the prefix takes 9 characters and the next three give 404. An
// empty, short or differently versioned reply gives 0.
int WebSiteTest::StatusOf(const std::string& reply) {
    if (reply.compare(0, 9, "HTTP/1.0 ") != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.substr(9, 3).c_str());
}

// Matches the name with its exact case and a line break before it, so "Type" does not find
// "Content-Type". The first match wins, and a missing header gives an empty string.
std::string WebSiteTest::HeaderOf(const std::string& reply, const std::string& name) {
    const size_t end = reply.find("\r\n\r\n");
    const std::string head = reply.substr(0, end);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // The 4 covers the CR LF before the name and the colon and space after it. For the last header
    // the second find returns npos, and substr then runs to the end of the head.
    const size_t start = at + 4 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

// A reply without the blank line gives the same empty string as a reply with an empty body.
std::string WebSiteTest::BodyOf(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

std::string WebSiteTest::Basic(const std::string& credentials) { return BasicAuthorizationLine(credentials); }

// Credentials have the form name:password, so "a:b" becomes "Basic YTpi". The closing CR LF lets
// the line be passed as the headers of Get or Post.
std::string BasicAuthorizationLine(const std::string& credentials) {
    return "Authorization: Basic " + Base64Text(credentials) + "\r\n";
}

std::vector<int16_t> WebSiteTest::Contexts() {
    std::vector<int16_t> out;
    for (int16_t n = 1; n <= ProcessCount(); ++n)
        if (LiveWebContext(n)) out.push_back(n);
    return out;
}

// The condition is tested before each step and once more after the last, so zero steps still test
// it once. Moving the clock one tick per step lets waits measured in ticks run out.
bool WebSiteTest::StepUntil(const std::function<bool()>& done, int steps) {
    for (int i = 0; i < steps; ++i) {
        if (done()) return true;
        ClockAdvanceTicks(1);
        ScheduleProcesses(1);
    }
    return done();
}

// Runs work inside a launched process and steps the scheduler until it has finished; false means
// that 4000 steps were not enough.
bool WebSiteTest::InProcess(const std::function<void()>& work) {
    bool done = false;
    LaunchTestProcess(
        [&] {
            work();
            done = true;
        },
        "site", 1, 200000);
    return RunStepsUntil([&] { return done; }, 4000);
}

// Returns the names in selection order, duplicates included, and skips a record that did not load.
std::vector<std::string> WebSiteTest::StoredNames() {
    std::vector<std::string> names;
    EXPECT_TRUE(InProcess([&] {
        SelectAllRecords(1);
        const int32_t count = GetTableContext(1)->count;
        for (int32_t i = 0; i < count; ++i) {
            LoadCurrentRecord(GetSelectedRecordNumber(i, 1), 1, 0, 0);
            // The context is fetched again after each load instead of being kept from before it.
            const TableContext* context = GetTableContext(1);
            if (context->loaded) {
                TypedValue value{};
                GetFieldValue(GetTableDefinition(1), context->recordBuffer, 1, &value);
                // The payload is a Pascal string: byte 0 holds the length and the characters
                // follow, so they are copied out before the value is disposed.
                names.emplace_back(reinterpret_cast<const char*>(value.payload + 1), value.payload[0]);
                DisposeValue(&value);
            }
            UnloadCurrentRecord(1);
        }
    }));
    return names;
}

// Gives a variable's value as text as the given process sees it. Numbers appear in decimal, a
// boolean as 1 or 0, and a type not handled below as an empty string.
std::string WebSiteTest::VariableText(int16_t process, const std::string& name) {
    // "<>" marks an interprocess variable.
    const bool interprocess = name.rfind("<>", 0) == 0;
    const std::string bare = interprocess ? name.substr(2) : name;
    // A length byte and the name share 32 bytes, so the name without its "<>" can have at most 31.
    // "<>Count" is stored as 5 followed by "Count".
    uint8_t designator[32] = {uint8_t(bare.size())};
    std::memcpy(designator + 1, bare.data(), bare.size());
    ProcessContextScope scope(process);
    TypedValue value{};
    if (interprocess) FetchInterprocessVariable(designator, &value);
    else FetchVariable(designator, &value);
    uint8_t text[256] = {};
    if (value.type == kTextValue || value.type == kAlphaValue || value.type == kStringValue) {
        CopyValueToPString(&value, text);
    } else if (value.type == kRealValue) {
        double x;
        std::memcpy(&x, value.payload, 8);
        // The cast drops the fraction toward zero: 3.9 gives "3" and -2.5 gives "-2".
        const std::string s = std::to_string(int64_t(x));
        text[0] = uint8_t(s.size());
        std::memcpy(text + 1, s.data(), s.size());
    } else if (value.type == kLongValue || value.type == kIntegerValue || value.type == kBooleanValue) {
        int32_t x = 0;
        if (value.type == kLongValue) std::memcpy(&x, value.payload, 4);
        else if (value.type == kBooleanValue) x = value.payload[0] != 0;
        else {
            // Going through a signed 16-bit variable keeps the sign, so the bytes FF FF give -1
            // and not 65535.
            int16_t w;
            std::memcpy(&w, value.payload, 2);
            x = w;
        }
        const std::string s = std::to_string(x);
        text[0] = uint8_t(s.size());
        std::memcpy(text + 1, s.data(), s.size());
    }
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Replaces the whole user list with the given name and password pairs. The work factor stays at 0
// until TearDown.
void WebSiteTest::SetUsers(const std::vector<std::pair<std::string, std::string>>& users) {
    ClearUserGroupTables();
    UserGroupTables& tables = GetUserGroupTables();
    for (const auto& [name, password] : users) {
        Handle record = TbxNewHandleClear(112);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(record));
        // The name is a Pascal string at byte 4 of a zeroed 112-byte record, and it has to end
        // before kUserPasswordOffset.
        bytes[4] = uint8_t(name.size());
        std::memcpy(bytes + 5, name.data(), name.size());
        // Stored as the engine stores it (the quickest work factor).
        uint8_t typed[256] = {uint8_t(password.size())};
        std::memcpy(typed + 1, password.data(), password.size());
        SetPasswordWorkFactor(0);
        ScramblePassword(bytes + kUserPasswordOffset, typed);
        tables.users.push_back(record);
    }
    // Computed after the loop so that it reflects the finished user list.
    AllRightsFlag = ComputeAllRightsFlag(CurrentUser);
}

// Each menu is a title with item strings of the form "shown=method". For example, "*Open=DoOpen"
// sets the item's flag byte to 1, shows "Open" and stores "DoOpen" as its method. A leading "-"
// clears the style byte instead, and only one such prefix is removed.
void WebSiteTest::SetMenuBar(const std::vector<std::pair<std::string, std::vector<std::string>>>& menus) {
    const int16_t saved = CurrentResourceFile();
    // AddResource adds to the current resource file, so the structure's file is made current here
    // and the earlier one is restored at the end.
    UseResourceFile(StructureResourceRef);
    std::vector<uint8_t> bar(size_t(kMenuBarMenusOffset + kMenuBarEntrySize * menus.size()), 0);
    const int16_t menuCount = int16_t(menus.size());
    std::memcpy(bar.data(), &menuCount, 2);
    for (size_t m = 0; m < menus.size(); ++m) {
        const auto& [title, items] = menus[m];
        std::vector<uint8_t> menu(size_t(kMenuRecordItemsOffset + kMenuItemRecordSize * items.size()), 0);
        const int16_t itemCount = int16_t(items.size());
        std::memcpy(menu.data(), &itemCount, 2);
        menu[kMenuRecordTitleOffset] = uint8_t(title.size());
        std::memcpy(menu.data() + kMenuRecordTitleOffset + 1, title.data(), title.size());
        for (size_t i = 0; i < items.size(); ++i) {
            std::string text = items[i];
            uint8_t* item = menu.data() + kMenuRecordItemsOffset + kMenuItemRecordSize * i;
            item[kMenuItemStyleOffset] = 0x01;
            if (!text.empty() && text[0] == '*') {
                item[kMenuItemFlagsOffset] = 0x01;
                text.erase(0, 1);
            } else if (!text.empty() && text[0] == '-') {
                item[kMenuItemStyleOffset] = 0;
                text.erase(0, 1);
            }
            const size_t equals = text.find('=');
            // Without an equals sign the position is npos, so the whole text is shown and the
            // method name stays empty.
            const std::string shown = text.substr(0, equals);
            const std::string method = equals == std::string::npos ? "" : text.substr(equals + 1);
            item[0] = uint8_t(shown.size());
            std::memcpy(item + 1, shown.data(), shown.size());
            item[kMenuItemMethodOffset] = uint8_t(method.size());
            std::memcpy(item + kMenuItemMethodOffset + 1, method.data(), method.size());
        }
        Handle h = TbxNewHandle(int32_t(menu.size()));
        std::memcpy(TbxDeref(h), menu.data(), menu.size());
        const int16_t id = int16_t(300 + m);
        AddResource(h, MakeFourCharCode("MENQ"), id);
        // The bar refers to its menus by resource number: the third menu gets 302, stored in the
        // third entry.
        std::memcpy(bar.data() + kMenuBarMenusOffset + kMenuBarEntrySize * m, &id, 2);
    }
    Handle h = TbxNewHandle(int32_t(bar.size()));
    std::memcpy(TbxDeref(h), bar.data(), bar.size());
    AddResource(h, MakeFourCharCode("BAQZ"), 201);
    gStructure.menuBars.clear();
    // The list keeps the same handle that was added as resource 201, not a copy, so it must not be
    // disposed here.
    gStructure.menuBars.push_back({201, h});
    UseResourceFile(saved);
}

// Binary mode writes the bytes unchanged, and an existing file of that name is replaced.
void WebSiteTest::WriteWebFile(const std::string& name, const std::string& bytes) {
    std::ofstream(PathOf("app/WebFolder/" + name), std::ios::binary) << bytes;
}

// The document reference and channel commands through the dispatcher:
// documents in a temporary structure folder, serial ports over a pty pair.
#include "engine/commands/tests/DocumentCommandFixture.h"

#include "engine/core/ProcessRecord.h"
#include "engine/commands/Channels.h"
#include "platform/toolbox/Serial.h"
#include "platform/win32/Profile.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

class ChannelCommands : public DocumentCommandFixture {
protected:
    void SetUp() override {
        DocumentCommandFixture::SetUp();
        setenv("QZ_CONFIG_DIR", config_.path().c_str(), 1);
    }
    void TearDown() override {
        InProcess([] { CloseProcessChannel(CurrentProcessRecord()); });
        TbxResetSerialDrivers();
        if (pty_ >= 0) close(pty_);
        unsetenv("QZ_CONFIG_DIR");
        DocumentCommandFixture::TearDown();
    }
    // A document reference from 264-266.
    int16_t Open(int16_t command, const std::string& name, const TypedValue* second = nullptr) {
        ClearItems();
        AddValue(testvalues::Text(name));
        if (second) AddValue(*second);
        RunFunction(command);
        return int16_t(testvalues::LongOf(result));
    }
    void Send(int16_t ref, const std::string& text) {
        ClearItems();
        if (ref) AddValue(testvalues::Time(ref));
        AddValue(testvalues::Text(text));
        Run(103);
    }
    void Close(int16_t ref) {
        ClearItems();
        AddValue(testvalues::Long(ref));
        Run(267);
    }
    void Channel(int32_t code, const TypedValue* second = nullptr) {
        ClearItems();
        AddValue(testvalues::Long(code));
        if (second) AddValue(*second);
        Run(77);
    }
    std::string Receive(const TypedValue& countOrDelimiter) {
        ClearItems();
        AddVariable("got");
        AddValue(countOrDelimiter);
        Run(104);
        return testvalues::TextOf(Variable("got"));
    }
    // A pty pair whose slave is port p's device; the master end is pty_.
    void MakePort(int16_t port) {
        pty_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(pty_, 0);
        ASSERT_EQ(grantpt(pty_), 0);
        ASSERT_EQ(unlockpt(pty_), 0);
        std::string key = "SerialPort" + std::to_string(port);
        ASSERT_TRUE(win32::WritePrivateProfileStringA("QZ", key.c_str(), ptsname(pty_), "QZ.INI"));
    }
    // The pty's line discipline hands bytes on asynchronously: waits (at
    // most 5 seconds) until the port's input holds count bytes, so that a
    // receive finds them at once.
    static void AwaitPortInput(int16_t driver, int32_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int32_t have = 0;
        while (TbxSerGetBuf(driver, &have) == noErr && have < count && std::chrono::steady_clock::now() < deadline)
            sched_yield();
    }
    std::string ReadPty() {
        pollfd ready{pty_, POLLIN, 0};
        poll(&ready, 1, 5000);
        std::string out;
        char buffer[512];
        ssize_t n;
        while ((n = read(pty_, buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }
    static std::string TypeAndCreator(const std::string& path) {
        uint8_t record[60] = {};
        if (getxattr(path.c_str(), "user.AFP_AfpInfo", record, sizeof record) != 60) return "";
        return std::string(reinterpret_cast<char*>(record + 16), 8);
    }

    TempFolder config_;
    int pty_ = -1;
};

TEST_F(ChannelCommands, SummaryDocumentWrittenThroughReferences) {
    int16_t ref = Open(266, "summary.txt");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Ok(), 1);
    for (const char* line : {"total 3\r", "", "average 1.5\r"}) {
        Send(ref, line);
        EXPECT_EQ(Ok(), 1);
    }
    Close(ref);
    EXPECT_EQ(structure_.Read("summary.txt"), "total 3\raverage 1.5\r");
    EXPECT_EQ(TypeAndCreator(structure_ / "summary.txt").substr(0, 4), "TEXT");
    EXPECT_EQ(Tree(structure_.path()), Sorted({"sub/", "summary.txt"}));
    EXPECT_TRUE(Tree(current_.path()).empty());
}

TEST_F(ChannelCommands, ReplacingKeepsTheOldDocumentUntilClose) {
    structure_.Write("report.txt", "old bytes");
    // A writer that dies between creation and close leaves the old document.
    pid_t child = fork();
    if (child == 0) {
        int16_t ref = Open(266, "report.txt");
        Send(ref, "new");
        _exit(ref > 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(structure_.Read("report.txt"), "old bytes");
    EXPECT_EQ(Tree(structure_.path()), Sorted({"sub/", "report.txt"}));
    // The same through the channel (code 12).
    TypedValue name = testvalues::Text("report.txt");
    Channel(12, &name);
    EXPECT_EQ(Ok(), 1);
    Send(0, "channel");
    EXPECT_EQ(structure_.Read("report.txt"), "old bytes");
    name = testvalues::Text("report.txt"); // the harness released the last one
    Channel(11);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(structure_.Read("report.txt"), "channel");
    // Code 13 opens an existing document for reading and writing at 0.
    Channel(13, &name);
    EXPECT_EQ(Ok(), 1);
    Send(0, "C");
    Channel(11);
    EXPECT_EQ(structure_.Read("report.txt"), "Channel");
    // A locked document is refused; an open one too.
    chmod((structure_ / "report.txt").c_str(), 0444);
    EXPECT_EQ(Open(266, "report.txt"), 0);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, -45);
    chmod((structure_ / "report.txt").c_str(), 0644);
    int16_t reading = Open(264, "report.txt");
    ASSERT_GT(reading, 0);
    EXPECT_EQ(Open(266, "report.txt"), 0);
    EXPECT_EQ(lastError, -47);
    Close(reading);
    EXPECT_EQ(Tree(structure_.path()), Sorted({"sub/", "report.txt"}));
}

// The file layer numbers the engine's own files from the same pool as the
// documents a method opens: a reference the document commands did not open
// for this process, or one already closed, must never reach a file call.
TEST_F(ChannelCommands, OnlyReferencesOpenedByTheDocumentCommandsAreAccepted) {
    structure_.Write("engine.QZB", "structure bytes");
    FSSpec location;
    ASSERT_EQ(TbxPathToFSSpec((structure_ / "engine.QZB").c_str(), &location), noErr);
    int16_t engineFile = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &engineFile), noErr);
    int16_t stale = Open(266, "old.txt");
    ASSERT_GT(stale, 0);
    Close(stale);
    for (int16_t forged : {engineFile, stale, int16_t(0x7123)}) {
        SetVariable("forged", testvalues::Time(forged));
        RunText("SendBytes(forged;\"overwritten\")");
        EXPECT_EQ(Ok(), 0) << forged;
        EXPECT_EQ(lastError, rfNumErr) << forged;
        ClearItems();
        AddValue(testvalues::Time(forged));
        AddVariable("got");
        AddValue(testvalues::Long(4));
        Run(104);
        EXPECT_EQ(Ok(), 0) << forged;
        EXPECT_EQ(lastError, rfNumErr) << forged;
        EXPECT_EQ(Variable("got").type, kUndefinedValue) << forged;
        RunText("CloseDocumentRef(forged)");
    }
    // The engine's file is still open and untouched.
    int32_t length = 0;
    EXPECT_EQ(TbxGetEOF(engineFile, &length), noErr);
    EXPECT_EQ(TbxFSClose(engineFile), noErr);
    EXPECT_EQ(structure_.Read("engine.QZB"), "structure bytes");
    // A reference of another process is refused as well; its own works.
    int16_t mine = Open(266, "mine.txt");
    ASSERT_GT(mine, 0);
    InProcess([&] { CurrentProcessRecord()->recordNumber += 1; });
    Send(mine, "not yours");
    EXPECT_EQ(lastError, rfNumErr);
    InProcess([&] { CurrentProcessRecord()->recordNumber -= 1; });
    SetVariable("mine", testvalues::Time(mine));
    RunText("SendBytes(mine;\"kept\")");
    EXPECT_EQ(Ok(), 1);
    RunText("CloseDocumentRef(mine)");
    EXPECT_EQ(structure_.Read("mine.txt"), "kept");
}

TEST_F(ChannelCommands, OpeningModesAndAppending) {
    structure_.Write("data.txt", "abc");
    TypedValue append{};
    int16_t ref = Open(265, "data.txt");
    ASSERT_GT(ref, 0);
    Send(ref, "def");
    Close(ref);
    EXPECT_EQ(structure_.Read("data.txt"), "abcdef");
    TypedValue readOnly = testvalues::Long(2);
    ref = Open(264, "data.txt", &readOnly);
    ASSERT_GT(ref, 0);
    Send(ref, "x");
    EXPECT_EQ(Ok(), 0);
    ClearItems();
    AddValue(testvalues::Time(ref));
    AddVariable("got");
    AddValue(testvalues::Long(4));
    Run(104);
    EXPECT_EQ(testvalues::TextOf(Variable("got")), "abcd");
    Close(ref);
    TypedValue resolveOnly = testvalues::Long(3);
    EXPECT_EQ(Open(264, "data.txt", &resolveOnly), 0);
    EXPECT_EQ(Ok(), 1);
    (void)append;
    // Deleting: a folder is refused with -43, a document goes.
    ClearItems();
    AddValue(testvalues::Text("sub"));
    Run(159);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, -43);
    ClearItems();
    AddValue(testvalues::Text("data.txt"));
    Run(159);
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Tree(structure_.path()), Sorted({"sub/"}));
}

TEST_F(ChannelCommands, DocumentChannelBytesAndMaps) {
    // Without a channel: an empty text is sent (OK 1), anything else fails.
    Send(0, "");
    EXPECT_EQ(Ok(), 1);
    Send(0, "x");
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, -28);
    // A map that upper-cases 'a'..'z' on the way out.
    std::string map(256, 0);
    for (int b = 0; b < 256; ++b)
        map[size_t(b)] = char(b >= 'a' && b <= 'z' ? b - 32 : b);
    structure_.Write("upper.map", map);
    ClearItems();
    AddValue(testvalues::Text("upper.map"));
    Run(205);
    EXPECT_EQ(Ok(), 1);
    TypedValue name = testvalues::Text("chan.txt");
    Channel(12, &name);
    EXPECT_EQ(Ok(), 1);
    Send(0, "hello;world");
    Channel(11);
    EXPECT_EQ(structure_.Read("chan.txt"), "HELLO;WORLD");
    // Reading back: through the inverse map on the way in.
    std::string lower(256, 0);
    for (int b = 0; b < 256; ++b)
        lower[size_t(b)] = char(b >= 'A' && b <= 'Z' ? b + 32 : b);
    structure_.Write("lower.map", lower);
    ClearItems();
    AddValue(testvalues::Text("lower.map"));
    AddValue(testvalues::Long(1));
    Run(205);
    name = testvalues::Text("chan.txt");
    Channel(10, &name);
    EXPECT_EQ(Receive(testvalues::Text(";")), "hello");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Receive(testvalues::Text(";")), "world"); // no delimiter: to the end
    EXPECT_EQ(Ok(), 0);
    // A short map is refused and the old one stays.
    structure_.Write("short.map", "abc");
    ClearItems();
    AddValue(testvalues::Text("short.map"));
    Run(205);
    EXPECT_EQ(Ok(), 0);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->channelOutputMap[uint8_t('a')], 'A'); });
    // The star resets it.
    ClearItems();
    AddStar();
    Run(205);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->channelOutputMap[uint8_t('a')], 'a'); });
    // Codes outside the list change nothing; time-outs never go negative.
    Channel(5);
    ClearItems();
    AddValue(testvalues::Long(-3));
    Run(268);
    InProcess([] { EXPECT_EQ(CurrentProcessRecord()->channelTimeout, 0); });
}

TEST_F(ChannelCommands, SerialPortOverAPty) {
    MakePort(2);
    // 102 is the printer port like 0: drivers -9 and -8.
    TypedValue setting = testvalues::Long(10 | (3 << 10) | (1 << 14)); // 9600 baud, 8 bits, 1 stop
    Channel(302, &setting);
    EXPECT_EQ(Ok(), 1);
    InProcess([] {
        EXPECT_EQ(CurrentProcessRecord()->channelOutput, -9);
        EXPECT_EQ(CurrentProcessRecord()->channelInput, -8);
    });
    SerialDriverState out = TbxSerialDriverState(-9);
    EXPECT_TRUE(out.open);
    EXPECT_EQ(out.baud, 9600u);
    EXPECT_EQ(out.handshake.fCTS, 255);
    EXPECT_EQ(out.handshake.fXOn, 0);
    EXPECT_EQ(out.extendedCalls, 1);
    Send(0, "ping");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(ReadPty(), "ping");
    ASSERT_EQ(write(pty_, "pong\nrest", 9), 9);
    tcdrain(pty_);
    AwaitPortInput(-8, 9);
    EXPECT_EQ(Receive(testvalues::Text("\n")), "pong");
    EXPECT_EQ(Ok(), 1);
    EXPECT_EQ(Receive(testvalues::Long(2)), "re");
    ClearItems();
    AddVariable("got");
    Run(172);
    EXPECT_EQ(testvalues::TextOf(Variable("got")), "st");
    Channel(11);
    EXPECT_FALSE(TbxSerialDriverState(-9).open);
    // A port without a device in the settings cannot be opened.
    Channel(1);
    EXPECT_EQ(Ok(), 0);
    EXPECT_EQ(lastError, openErr);
}

} // namespace

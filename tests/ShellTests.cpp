// The program run as a user runs it: small applications made by the builder,
// run by the real program with no window system. Alerts are lines on the
// error stream; the quit command and SIGTERM/SIGINT/SIGHUP end a run with
// status 0 (1 when a runtime error was reported), and the sanitizers' leak
// report, when there is one, fails the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShellRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qz_shell_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "config");
        setenv("QZ_CONFIG_DIR", (folder / "config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QZ_CONFIG_DIR");
        fs::remove_all(folder);
    }

    // Builds an application of one table whose start-up method has the
    // lines, and the rest of the description after it (more methods).
    fs::path Build(const std::string& startup, const std::string& rest = "") {
        std::ofstream(folder / "app.txt") << "structure Shell\n\ntable Items\nfield Number long indexed\n\n"
                                             "method Startup\n"
                                          << startup << "end method\n"
                                          << rest;
        std::string command = std::string(QZ_APPBUILD) + " " + (folder / "app.txt").string() + " " +
                              (folder / "app").string() + " 2>" + (folder / "build.txt").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << Read(folder / "build.txt");
        return folder / "app" / "Shell.QZB";
    }

    // Starts the program on the structure, its error stream into err.txt.
    pid_t Start(const fs::path& structure, const char* option = nullptr) {
        fs::remove(folder / "err.txt");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            int none = open("/dev/null", O_WRONLY);
            dup2(none, 1);
            // A developer's desktop session changes nothing: the run stays in memory.
            if (option)
                execl(QZ_ENGINE, QZ_ENGINE, "--headless", option, structure.c_str(), static_cast<char*>(nullptr));
            else
                execl(QZ_ENGINE, QZ_ENGINE, "--headless", structure.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits for the program's end (at most a minute): its exit status, -1
    // when it did not end by itself.
    int Finish(pid_t pid) {
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    // Waits until the error stream holds the text (at most a minute).
    bool WaitForText(const std::string& text) {
        for (int i = 0; i < 6000; ++i) {
            if (Read(folder / "err.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string Errors() { return Read(folder / "err.txt"); }

    // Method lines that keep the start-up method running until the run is
    // asked to end: without them a headless run with nothing left ends.
    static constexpr const char* kKeepRunning = "  While (1=1)\n  End while\n";

    fs::path folder;
};

TEST_F(ShellRun, TheStartupMethodRunsAndTheQuitCommandEndsTheRun) {
    fs::path structure = Build("  ShowAlertMessage(\"hello from the start-up method\")\n"
                               "  QuitEngineCommand\n"
                               "  ShowAlertMessage(\"not shown\")\n");
    EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: hello from the start-up method\n");
}

TEST_F(ShellRun, AConfirmationAsksAndIsCancelledHeadless) {
    fs::path structure = Build("  AskConfirmation(\"Go on?\")\n"
                               "  ShowAlertMessage(\"answer \"+ToText(OK))\n"
                               "  QuitEngineCommand\n");
    EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: Go on?\nqzengine: answer 0\n");
}

// The users-and-groups editor waits for a person: headless it is refused
// at once with a word and OK 0, and the method goes on.
TEST_F(ShellRun, TheUsersEditorIsRefusedHeadlessWithAWord) {
    fs::path structure = Build("  EditUsersAndGroups\n"
                               "  ShowAlertMessage(\"answer \"+ToText(OK))\n"
                               "  QuitEngineCommand\n");
    EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: the users-and-groups editor needs a person at the screen: it was not opened\n"
                        "qzengine: answer 0\n");
}

// A method that does not end keeps the program running until a signal
// asks it to end; it ends in order with status 0.
TEST_F(ShellRun, ASignalEndsARunThatDoesNotQuit) {
    fs::path structure = Build(std::string("  ShowAlertMessage(\"saved\")\n") + kKeepRunning);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        pid_t pid = Start(structure);
        ASSERT_TRUE(WaitForText("saved")) << Errors();
        kill(pid, signal);
        EXPECT_EQ(Finish(pid), 0) << Errors();
        EXPECT_EQ(Errors(), "qzengine: saved\n");
    }
}

// Records made by one run are there for the next: the first run fills the
// empty table and is ended by a signal, which must flush what it made; the
// second finds the 200 records, reports them and quits by itself.
TEST_F(ShellRun, RecordsMadeBeforeASignalAreThereAtTheNextRun) {
    fs::path structure = Build("  If (CountTableRecords([Items])=0)\n"
                               "    For ($i;1;200)\n"
                               "      MakeNewCurrentRecord([Items])\n"
                               "      [Items]Number:=$i*3\n"
                               "      StoreCurrentRecord([Items])\n"
                               "    End for\n"
                               "    ShowAlertMessage(\"saved\")\n"
                               "    While (1=1)\n"
                               "    End while\n"
                               "  Else\n"
                               "    SelectEveryRecord([Items])\n"
                               "    ShowAlertMessage(ToText(CountTableRecords([Items]))+\" \"+ToText(SumField([Items]Number)))\n"
                               "    QuitEngineCommand\n"
                               "  End if\n");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        for (const auto& entry : fs::directory_iterator(structure.parent_path()))
            if (entry.path().extension() == ".QZD") fs::remove(entry.path());

        pid_t pid = Start(structure, "--create-data");
        ASSERT_TRUE(WaitForText("saved")) << Errors();
        kill(pid, signal);
        ASSERT_EQ(Finish(pid), 0) << Errors();
        EXPECT_EQ(Errors(), "qzengine: saved\n");

        // 3 + 6 + ... + 600
        EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
        EXPECT_EQ(Errors(), "qzengine: 200 60300\n");
    }
}

// Each broken start exits 1 with one line on stderr that names the file, and
// creates or changes no file.
TEST_F(ShellRun, ARefusedStartSaysSoInOneLineAndChangesNothing) {
    fs::path structure = Build("  QuitEngineCommand\n");
    fs::path data = structure.parent_path() / "Shell.QZD";
    auto randomBytes = [](const fs::path& path) {
        std::string bytes;
        for (int i = 0; i < 5000; ++i) bytes += char((i * 7919 + 13) % 251);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void()> damage;
        fs::path named;
    } cases[] = {
        {"missing structure", [&] { fs::remove(structure); }, structure},
        {"a folder in its place", [&] { fs::remove(structure); fs::create_directory(structure); }, structure},
        {"random bytes", [&] { randomBytes(structure); }, structure},
        {"truncated structure", [&] { fs::resize_file(structure, 3000); }, structure},
        {"missing data file", [&] { fs::remove(data); }, structure},
        {"data file of random bytes", [&] { randomBytes(data); }, structure},
        {"data file cut to 10 bytes", [&] { fs::resize_file(data, 10); }, structure},
    };
    const fs::path pristine = folder / "pristine";
    fs::copy(structure.parent_path(), pristine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(structure.parent_path());
        fs::copy(pristine, structure.parent_path());
        c.damage();
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(structure.parent_path()))
            before[entry.path().filename()] = entry.is_regular_file() ? Read(entry.path()) : "folder";
        EXPECT_EQ(Finish(Start(structure)), 1);
        std::string errors = Errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.named.string()), std::string::npos) << errors;
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::directory_iterator(structure.parent_path()))
            after[entry.path().filename()] = entry.is_regular_file() ? Read(entry.path()) : "folder";
        EXPECT_TRUE(before == after);
    }
}

// A runtime error stops the method; with nothing left to run the program
// says so and ends with status 1, so that a script sees the failure.
TEST_F(ShellRun, ARuntimeErrorMakesTheRunFail) {
    fs::path structure = Build("  ShowAlertMessage(\"before\")\n"
                               "  $x:=\"abc\"+1\n"
                               "  ShowAlertMessage(\"not shown\")\n");
    EXPECT_EQ(Finish(Start(structure)), 1) << Errors();
    // The message names what was wrong, then the line.
    EXPECT_EQ(Errors(), "qzengine: before\n"
                        "qzengine: This operator cannot combine values of these two types. $x:=\"abc\"+1\n"
                        "qzengine: nothing left to run: all processes ended\n");
}

// Headless, a run that has nothing left to do (its start-up method ended
// without quitting, or there is none) says so and ends in order with status
// 0, its records flushed, instead of waiting for ever; a structure without
// its start-up method says so first.
TEST_F(ShellRun, ARunWithNothingLeftToDoSaysSoAndEnds) {
    fs::path structure = Build("  MakeNewCurrentRecord([Items])\n"
                               "  [Items]Number:=7\n"
                               "  StoreCurrentRecord([Items])\n"
                               "  ShowAlertMessage(\"stored\")\n");
    EXPECT_EQ(Finish(Start(structure, "--create-data")), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: stored\nqzengine: nothing left to run: all processes ended\n");

    // Another application of the same table whose method is not "Startup".
    std::ofstream(folder / "app.txt") << "structure Shell\n\ntable Items\nfield Number long indexed\n\n"
                                         "method Report\n"
                                         "  ShowAlertMessage(ToText(CountTableRecords([Items])))\n"
                                         "end method\n";
    std::string command = std::string(QZ_APPBUILD) + " " + (folder / "app.txt").string() + " " +
                          (folder / "other").string() + " 2>" + (folder / "build.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << Read(folder / "build.txt");
    EXPECT_EQ(Read(folder / "build.txt"), "appbuild: warning: the application has no method \"Startup\": "
                                          "it does nothing when it starts\n");
    EXPECT_EQ(Finish(Start(folder / "other" / "Shell.QZB", "--create-data")), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: the structure has no start-up method \"Startup\"\n"
                        "qzengine: nothing left to run: no start-up method\n");
}

// What is not a database is refused with a line that names the file and says
// what is wrong with it; nothing waits on a pipe.
TEST_F(ShellRun, FilesThatAreNotDatabasesAreRefusedByName) {
    fs::path structure = Build("  QuitEngineCommand\n");
    fs::path app = structure.parent_path();
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += char((i * 7919 + 13) % 251);
    std::ofstream(folder / "notes.txt") << "hello\n";
    std::ofstream(folder / "Text.QZB") << "hello\n";
    std::ofstream(folder / "Empty.QZB");
    std::ofstream(folder / "Random.QZB", std::ios::binary) << bytes;
    fs::copy_file(app / "Shell.QZB", folder / "NoExtension");
    fs::copy_file(app / "Shell.QZD", folder / "Lone.QZD");
    ASSERT_EQ(mkfifo((folder / "Pipe.QZB").c_str(), 0600), 0);
    const std::string notStructure = "not a structure file";
    struct Case {
        fs::path named;
        std::string reason;
    } cases[] = {
        {folder / "notes.txt", "not a structure file (.QZB) or data file (.QZD)"},
        {folder / "NoExtension", "not a structure file (.QZB) or data file (.QZD)"},
        {folder / "Text.QZB", notStructure},
        {folder / "Empty.QZB", notStructure},
        {folder / "Random.QZB", notStructure},
        {folder / "Lone.QZD", "no structure file beside this data file: Lone.QZB"},
        {folder / "Pipe.QZB", "not a regular file"},
        {"/dev/null", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(Finish(Start(c.named)), 1);
        EXPECT_EQ(Errors(), "qzengine: cannot open '" + c.named.string() + "': " + c.reason + "\n");
    }
    // A data file runs its structure once that has opened it.
    EXPECT_EQ(Finish(Start(app / "Shell.QZD")), 1);
    EXPECT_EQ(Errors(), "qzengine: cannot open '" + (app / "Shell.QZD").string() +
                            "': the data file does not lead to its structure file: open Shell.QZB instead\n");
    EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
    EXPECT_EQ(Finish(Start(app / "Shell.QZD")), 0) << Errors();
}

// A second start while a copy runs hands its file, made absolute, to the
// running copy, says so and ends with status 0. The running copy opens that
// database once its own closes (here its method quits when the test says
// so), drops a request for the database it has open, and a signal ends it
// without opening anything.
TEST_F(ShellRun, ASecondStartsFileOpensLater) {
    fs::path structure = Build("  ShowAlertMessage(\"running\")\n"
                               "  Repeat\n"
                               "    DelayProcessFor(GetCurrentProcess;3)\n"
                               "  Until (TestPathName(\"quit.now\")=1)\n"
                               "  QuitEngineCommand\n");
    std::ofstream(folder / "other.txt") << "structure Other\n\ntable Notes\nfield Number long\n\n"
                                           "method Startup\n"
                                           "  ShowAlertMessage(\"other opened\")\n"
                                           "  QuitEngineCommand\n"
                                           "end method\n";
    std::string command = std::string(QZ_APPBUILD) + " " + (folder / "other.txt").string() + " " +
                          (folder / "other").string() + " 2>" + (folder / "build.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << Read(folder / "build.txt");
    const fs::path other = folder / "other" / "Other.QZB";
    auto secondStart = [&](const std::string& named) {
        std::string line = "cd " + folder.string() + " && " + QZ_ENGINE + " --headless " + named + " 2>second.txt";
        EXPECT_EQ(std::system(line.c_str()), 0) << Read(folder / "second.txt");
        return Read(folder / "second.txt");
    };
    const std::string waiting = "': it opens when the database here closes\n";

    pid_t first = Start(structure);
    ASSERT_TRUE(WaitForText("running")) << Errors();
    secondStart("app/Shell.QZB");
    EXPECT_TRUE(WaitForText("qzengine: another start asked to open '" + structure.string() + "', which is open here\n"))
        << Errors();
    EXPECT_EQ(secondStart("other/Other.QZB"),
              "qzengine: a copy is already running from this program's folder (process " + std::to_string(first) +
                  "): passed '" + other.string() + "' to it, which opens it when its database closes\n");
    ASSERT_TRUE(WaitForText("qzengine: another start asked to open '" + other.string() + waiting)) << Errors();
    std::ofstream(folder / "app" / "quit.now") << "now\n";
    EXPECT_EQ(Finish(first), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: running\n"
                        "qzengine: another start asked to open '" + structure.string() + "', which is open here\n"
                        "qzengine: another start asked to open '" + other.string() + waiting +
                        "qzengine: the database here closes: opening '" + other.string() +
                        "', which another start asked for\n"
                        "qzengine: other opened\n");

    // A signal ends the program: the request is not carried out.
    fs::remove(folder / "app" / "quit.now");
    first = Start(structure);
    ASSERT_TRUE(WaitForText("running")) << Errors();
    secondStart("other/Other.QZB");
    ASSERT_TRUE(WaitForText(waiting)) << Errors();
    kill(first, SIGTERM);
    EXPECT_EQ(Finish(first), 0) << Errors();
    EXPECT_EQ(Errors().find("other opened"), std::string::npos) << Errors();
}

// Once an application has opened (the first open stores the settings it
// lacks, and the data file learns where its structure is), later runs leave
// the structure file and its resource file byte for byte as they were: an
// application kept under version control shows no change it did not make.
TEST_F(ShellRun, RunsLeaveAnUnchangedApplicationAsItWas) {
    fs::path structure = Build("  QuitEngineCommand\n");
    fs::path resources = structure.parent_path() / "Shell.RSR";
    ASSERT_EQ(Finish(Start(structure)), 0) << Errors();
    const std::string structureBytes = Read(structure), resourceBytes = Read(resources);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Finish(Start(structure)), 0) << Errors();
        EXPECT_TRUE(Read(structure) == structureBytes) << "run " << run;
        EXPECT_TRUE(Read(resources) == resourceBytes) << "run " << run;
    }
}

// An application on a read-only medium (a CD, a share mounted read-only, a
// folder the user may not write) opens and quits cleanly: the open stores
// nothing that did not change, and the quit has nothing to write. Root
// writes through file modes, so as root the folder is mounted read-only in
// a mount namespace of the run's own.
TEST_F(ShellRun, AnApplicationInAReadOnlyFolderOpensAndQuits) {
    fs::path structure = Build("  ShowAlertMessage(\"running\")\n"
                               "  QuitEngineCommand\n");
    const fs::path app = structure.parent_path();
    ASSERT_EQ(Finish(Start(structure)), 0) << Errors();
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::directory_iterator(app)) before[entry.path()] = Read(entry.path());

    const bool root = geteuid() == 0;
    auto setWritable = [&](bool writable) {
        const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
        for (const auto& entry : before) fs::permissions(entry.first, write, how);
        fs::permissions(app, write, how);
    };
    if (!root) setWritable(false);
    fs::remove(folder / "err.txt");
    pid_t pid = fork();
    if (pid == 0) {
        if (root && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     mount(app.c_str(), app.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                     mount(nullptr, app.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            _exit(77);
        int fd = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        execl(QZ_ENGINE, QZ_ENGINE, "--headless", structure.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const int status = Finish(pid);
    if (!root) setWritable(true);
    if (status == 77) GTEST_SKIP() << "no mount namespace here to make the folder read-only for root";
    EXPECT_EQ(status, 0) << Errors();
    // The open says once that the data file opens read-only, and why.
    EXPECT_EQ(Errors(), "qzengine: The data file " + (app / "Shell.QZD").string() + " cannot be written (" +
                            (root ? "read-only file system" : "permission denied") +
                            "): it is opened read-only, and nothing can be stored in it.\n"
                            "qzengine: running\n");
    for (const auto& entry : before) EXPECT_TRUE(Read(entry.first) == entry.second) << entry.first;
}

// A data file that cannot be written, or whose folder takes no new file (its
// journal is kept there), opens read-only: the open says so once, naming the
// file and the system's reason, the application runs on what it can read,
// and the data file is left as it was. Root writes through permissions: for
// the folder it runs as the unprivileged user "nobody".
TEST_F(ShellRun, AnUnwritableDataFileOrFolderOpensReadOnlyAndSaysWhy) {
    fs::path structure = Build("  ShowAlertMessage(\"records: \"+ToText(CountTableRecords([Items])))\n"
                               "  QuitEngineCommand\n");
    const fs::path app = structure.parent_path(), data = app / "Shell.QZD";
    ASSERT_EQ(Finish(Start(structure)), 0) << Errors();
    const std::string bytes = Read(data);
    const bool root = geteuid() == 0;
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const std::string readOnly = ": it is opened read-only, and nothing can be stored in it.\n";
    const struct {
        const char* what;
        fs::path locked;
        std::string says;
    } cases[] = {
        {"the data file", data,
         "qzengine: The data file " + data.string() + " cannot be written (permission denied)" + readOnly},
        {"its folder", app,
         "qzengine: No file can be made beside the data file " + data.string() +
             " (permission denied), where its journal is kept" + readOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(c.locked, write, fs::perm_options::remove);
        const bool asNobody = root && c.locked == app;
        const std::vector<fs::path> owned = {folder, folder / "config", app, data, structure, app / "Shell.RSR"};
        // "nobody" must be able to reach the folder: a private temporary
        // folder above it is opened to passers-by for the run.
        std::vector<fs::path> opened;
        for (fs::path p = folder.parent_path(); asNobody && p.has_relative_path(); p = p.parent_path()) {
            if ((fs::status(p).permissions() & fs::perms::others_exec) != fs::perms::none) continue;
            fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
            opened.push_back(p);
        }
        for (const fs::path& p : owned) {
            if (asNobody) {
                ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0) << p;
            }
        }
        fs::remove(folder / "err.txt");
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open((folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(fd, 2);
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
            execl(QZ_ENGINE, QZ_ENGINE, "--headless", structure.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const int status = Finish(pid);
        fs::permissions(c.locked, write, fs::perm_options::add);
        for (const fs::path& p : opened) fs::permissions(p, fs::perms::others_exec, fs::perm_options::remove);
        for (const fs::path& p : owned) {
            if (asNobody) {
                EXPECT_EQ(chown(p.c_str(), 0, 0), 0) << p;
            }
        }
        if (status == 77) GTEST_SKIP() << "the user \"nobody\" cannot be taken here";
        EXPECT_EQ(status, 0) << Errors();
        EXPECT_EQ(Errors(), c.says + "qzengine: records: 0\n");
        EXPECT_TRUE(Read(data) == bytes) << "the data file as it was";
    }
}

// Without a data file the open asks for one: "--create-data" answers New and
// the data file is made beside the structure; without it the run is refused.
TEST_F(ShellRun, CreateDataMakesAMissingDataFileAndChangesNothingWhenOneOpens) {
    fs::path structure = Build("  ShowAlertMessage(\"running\")\n"
                               "  QuitEngineCommand\n");
    fs::path app = structure.parent_path();
    auto dataFiles = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(app))
            if (entry.path().extension() == ".QZD") files[entry.path().filename()] = Read(entry.path());
        return files;
    };
    for (const auto& entry : dataFiles()) fs::remove(app / entry.first);
    EXPECT_EQ(Finish(Start(structure)), 1);
    EXPECT_EQ(Errors(), "qzengine: cannot open '" + structure.string() + "': no data file (--create-data makes one)\n");
    EXPECT_TRUE(dataFiles().empty());

    EXPECT_EQ(Finish(Start(structure, "--create-data")), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: running\n");
    auto made = dataFiles();
    ASSERT_EQ(made.size(), 1u);

    // With a data file to open the option changes nothing: no other file is made.
    EXPECT_EQ(Finish(Start(structure, "--create-data")), 0) << Errors();
    EXPECT_EQ(dataFiles().size(), 1u);
}

// A kill -9 before the first flush of a new data file leaves the file as
// its creation made it (its tables added at the open): the next run stores
// records into it and the run after reads every one of them back. (The
// tables' page lists must not lie in space the file's bitmaps call free, or
// the next run's records are written over them.)
TEST_F(ShellRun, AKillBeforeTheFirstFlushLeavesADataFileTheNextRunsContinue) {
    fs::path structure = Build("  If (TestPathName(\"stored.txt\")=1)\n"
                               "    SelectEveryRecord([Items])\n"
                               "    ShowAlertMessage(ToText(CountTableRecords([Items]))+\" \"+ToText(SumField([Items]Number)))\n"
                               "    QuitEngineCommand\n"
                               "  Else\n"
                               "    For ($i;1;300)\n"
                               "      MakeNewCurrentRecord([Items])\n"
                               "      [Items]Number:=$i\n"
                               "      StoreCurrentRecord([Items])\n"
                               "    End for\n"
                               "    ShowAlertMessage(\"stored\")\n"
                               "  End if\n" +
                               std::string(kKeepRunning));
    const fs::path app = structure.parent_path();
    for (const auto& entry : fs::directory_iterator(app))
        if (entry.path().extension() == ".QZD") fs::remove(entry.path());
    pid_t pid = Start(structure, "--create-data");
    ASSERT_TRUE(WaitForText("stored")) << Errors();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The next run stores its records and ends in order (they are flushed);
    // the run after that reads them.
    pid = Start(structure);
    ASSERT_TRUE(WaitForText("stored")) << Errors();
    kill(pid, SIGTERM);
    ASSERT_EQ(Finish(pid), 0) << Errors();
    std::ofstream(app / "stored.txt") << "yes\n";
    EXPECT_EQ(Finish(Start(structure)), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: 300 45150\n");
}

// The map entry of each stored method names its code; the code's own header
// names it too. A start-up method whose entry leads to another method's code
// (the two entries' ids swapped) or whose code is damaged is not run: the
// run says the start-up method cannot be read and fails with status 1, the
// other method's work is not done, and the structure is left as it was.
TEST_F(ShellRun, AStartupMethodThatCannotBeReadFailsTheRun) {
    fs::path structure = Build("  ShowAlertMessage(\"start-up ran\")\n"
                               "  QuitEngineCommand\n",
                               "method Other\n"
                               "  MakeNewCurrentRecord([Items])\n"
                               "  [Items]Number:=7\n"
                               "  StoreCurrentRecord([Items])\n"
                               "  ShowAlertMessage(\"other ran\")\n"
                               "  QuitEngineCommand\n"
                               "end method\n");
    ASSERT_EQ(Finish(Start(structure, "--create-data")), 0) << Errors();
    ASSERT_EQ(Errors(), "qzengine: start-up ran\n");
    const std::string pristine = Read(structure);
    // The entries of the method codes ('CCQZ') in the structure's map.
    auto codeEntries = [](std::string& file) {
        std::vector<char*> entries;
        int32_t map = 0;
        std::memcpy(&map, file.data() + 8, 4);
        int16_t types = 0;
        std::memcpy(&types, file.data() + map, 2);
        size_t at = size_t(map) + 2;
        for (int16_t t = 0; t < types; ++t) {
            int16_t count = 0;
            std::memcpy(&count, file.data() + at, 2);
            if (std::memcmp(file.data() + at + 2, "ZQCC", 4) == 0)
                for (int16_t i = 0; i < count; ++i) entries.push_back(file.data() + at + 6 + 20 * i);
            at += 6 + 20 * size_t(count);
        }
        return entries;
    };
    struct Case {
        const char* damage;
        std::function<void(std::string&)> apply;
    } cases[] = {
        {"ids swapped", [&](std::string& file) {
             std::vector<char*> entries = codeEntries(file);
             ASSERT_EQ(entries.size(), 2u);
             std::swap_ranges(entries[0] + 14, entries[0] + 16, entries[1] + 14);
         }},
        {"code overwritten", [&](std::string& file) {
             // Each code's bytes after its 8-byte header.
             for (char* entry : codeEntries(file)) {
                 int32_t offset = 0, stored = 0;
                 std::memcpy(&offset, entry + 4, 4);
                 std::memcpy(&stored, entry + 8, 4);
                 std::fill(file.begin() + offset + 8, file.begin() + offset + stored, char(0xFF));
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        std::string damaged = pristine;
        c.apply(damaged);
        std::ofstream(structure, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_EQ(Finish(Start(structure)), 1) << Errors();
        EXPECT_EQ(Errors().find("ran"), std::string::npos) << Errors();
        EXPECT_NE(Errors().find("the start-up method \"Startup\" cannot be read"), std::string::npos) << Errors();
        EXPECT_TRUE(Read(structure) == damaged);
    }
}

// An application made by the builder has no users. The users a method makes
// are numbered after the Designer (1) and the Administrator (2), which the
// first one brings into being: none of them takes a privileged number, and
// one after another is made.
TEST_F(ShellRun, UsersAMethodMakesAreNumberedAfterTheDesignerAndTheAdministrator) {
    fs::path structure = Build("  $a:=SetUserProperties(-1;\"alice\";\"\";\"alice's secret\";0;CurrentDate)\n"
                               "  $b:=SetUserProperties(-1;\"bob\";\"\";\"bob's secret\";0;CurrentDate)\n"
                               "  GetUserList(aNames;aNumbers)\n"
                               "  ShowAlertMessage(ToText($a)+\" \"+ToText($b)+\" \"+ToText(GetArraySize(aNames)))\n"
                               "  QuitEngineCommand\n");
    EXPECT_EQ(Finish(Start(structure, "--create-data")), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: 3 4 4\n");
}

} // namespace

// A form whose first display draws a chart into its chart area (long enough
// for the process to be switched out while its window waits for its first
// update): the method goes on to its end, the form closes as if cancelled
// and the run ends by itself.
TEST_F(ShellRun, AFormThatDrawsAChartWhileLoadingStillClosesAndTheRunEnds) {
    std::ofstream(folder / "app.txt") << R"(structure Shell

table Items
field Number long indexed

method Startup
  DeclareTextArray(aNames;3)
  DeclareRealArray(aValues;3)
  For ($i;1;3)
    aNames{$i}:="Item "+ToText($i)
    aValues{$i}:=$i*100
  End for
  $window:=OpenFormWindow([Items];"Chart")
  RunTableFormDialog([Items];"Chart")
  CloseWindowOfProcess
  ShowAlertMessage("closed")
  QuitEngineCommand
end method

form Items Chart input 560 340
  label "Values" 10 8
  chart vChart 10 30 540 300
  form-method
    If (GetFormEvent=1)
      DrawChartFromData(vChart;1;aNames;aValues)
    End if
  end method
end form
)";
    std::string command = std::string(QZ_APPBUILD) + " " + (folder / "app.txt").string() + " " +
                          (folder / "app").string() + " 2>" + (folder / "build.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << Read(folder / "build.txt");
    EXPECT_EQ(Finish(Start(folder / "app" / "Shell.QZB")), 0) << Errors();
    EXPECT_EQ(Errors(), "qzengine: closed\n");
}

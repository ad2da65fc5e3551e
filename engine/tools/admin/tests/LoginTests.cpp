// The start-up log-in through the dialog responder: the default user, the
// two dialogs, names matched with the wildcard, what is cut before it is
// compared, and a typed password that is never drawn, kept or written.
#include "engine/db/Passwords.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/Users.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/lang/text/TextServices.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <functional>

namespace {

// Answers the log-in dialogs from a script: each step sees the dialog, may
// type into it, and answers the object that ends it ("" cancels).
class Script : public win32::DialogResponder {
public:
    // One step answers one call of AnswerEngineDialog, in order, so a log-in that is refused and
    // asked again uses up a further step.
    std::vector<std::function<std::string(win32::EngineDialog*)>> steps;
    std::vector<win32::EngineDialog> seen;
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // The copy is taken before the step runs, so the tests read the dialog as the program
        // presented it, without what the step types.
        seen.push_back(*dialog);
        // With no step left the answer is a cancel. A test can thus cancel by giving no steps, and
        // a log-in that keeps asking still comes to an end.
        if (next >= steps.size()) return "";
        return steps[next++](dialog);
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    // Assigning Script{} sets this to 0 and empties steps and seen, while the object stays at the
    // address given to SetDialogResponder, so it need not be registered again.
    size_t next = 0;
};

// Types a name (none: the one shown stays) and a password and presses OK.
std::function<std::string(win32::EngineDialog*)> Type(const std::string& name, const std::string& password) {
    // Captured by value, because the strings passed to Type are usually temporaries, gone by the
    // time the dialog calls this.
    return [=](win32::EngineDialog* d) {
        if (!name.empty()) d->texts["username"] = name;
        d->texts["password"] = password;
        return std::string("bOK");
    };
}

// The fixture prepares a structure file, one current process and three users. Users are numbered
// from 1 in the order given to MakeUsers: Ann is 1, Ben 2 and Cid, who has an empty password, 3.
class Login : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
        LoadInternationalTables();
        InitTextServices();
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        // MakeTestProcessCurrent must come first, since this writes into the record of whichever
        // process is current.
        CurrentProcessRecord()->engineContext = 1;
        EventQueueReset();
        win32::SetDialogResponder(&script);
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        properties = TbxNewHandleClear(kPropertiesHeaderSize);
        // The global and the fixture share one handle. The fixture owns it, and tests change its
        // bytes through properties to switch the kind of dialog.
        gStructure.properties = properties;
        // Set before MakeUsers, which scrambles the passwords of the users it creates.
        SetPasswordWorkFactor(0);
        MakeUsers({{"Ann", "alpha"}, {"Ben", "beta"}, {"Cid", ""}});
        CurrentUser = 0;
        DefaultLoginUser = 0;
    }
    // The responder goes first because script dies with the fixture. TearDown also runs when an
    // assertion ends SetUp early, hence the check on engineFile.
    void TearDown() override {
        win32::SetDialogResponder(nullptr);
        SetDrawingRecording(false);
        ClearDrawingLog();
        EventQueueReset();
        DefaultLoginUser = 0;
        CurrentPassword[0] = 0;
        UseTestPasswordSystem(false);
        // Cleared before the handle is disposed, so the global never points at a freed handle.
        gStructure.properties = 0;
        TbxDisposeHandle(properties);
        SetPasswordWorkFactor(7);
        ClearTestProcesses();
        StructureResourceRef = 0;
        if (engineFile > 0) TbxCloseResFile(engineFile);
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    // Users of the user table (and of the second one), with their passwords.
    void MakeUsers(const std::vector<std::pair<std::string, std::string>>& users,
                   const std::vector<std::pair<std::string, std::string>>& second = {}) {
        // The loop below only appends, so MakeUsers counts on empty tables after this call.
        // MakeUsers({}) is used later for just that, a table without users.
        UseTestPasswordSystem(false);
        UserGroupTables& t = GetUserGroupTables();
        for (auto* list : {&users, &second})
            for (const auto& [name, password] : *list) {
                Handle record = TbxNewHandleClear(kUserRecordSize);
                uint8_t* r = TbxDeref(record);
                // Name and password are both a length byte followed by the characters; the rest of
                // the record stays zero from TbxNewHandleClear.
                r[kUserNameOffset] = uint8_t(name.size());
                std::memcpy(r + kUserNameOffset + 1, name.data(), name.size());
                // Room for the length byte and at most 31 characters; a longer test password would
                // write past the array.
                uint8_t typed[32] = {uint8_t(password.size())};
                std::memcpy(typed + 1, password.data(), password.size());
                // The record receives the scrambled form, so the plain password stays in the local
                // buffer.
                ScramblePassword(r + kUserPasswordOffset, typed);
                (list == &users ? t.users : t.secondUsers).push_back(record);
            }
    }
    int16_t Uses(int16_t user) {
        int16_t uses;
        // Copied bytewise, as the count lies at a byte offset that need not be aligned for an
        // int16_t.
        std::memcpy(&uses, TbxDeref(GetUserRecord(user)) + kUserUsesOffset, 2);
        return uses;
    }
    void Shoot(const win32::EngineDialog& d, const std::string& name) {
        WindowPtr window = d.window ? TbxWindowFromReference(d.window) : nullptr;
        // A failed assertion returns from Shoot alone; the step that called it still goes on to
        // answer the dialog.
        ASSERT_NE(window, nullptr);
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/" + name));
    }

    Script script;
    int16_t engineFile = 0;
    Handle properties = 0;
};

TEST_F(Login, ADefaultUserWithAPasswordGetsTheNameDialogWithItsNameSet) {
    DefaultLoginUser = 2;
    const int16_t uses = Uses(2);
    // Both steps pass an empty name, so the name the program filled in stands: "wrong" is refused
    // for Ben, then "beta" is accepted.
    script.steps = {Type("", "wrong"), Type("", "beta")};
    const int beeps = TbxSysBeepCount();
    // In these tests 1 is passed when DefaultLoginUser names a user and 0 when it is 0.
    AskStartupPassword(1);
    ASSERT_EQ(script.seen.size(), 2u);
    EXPECT_EQ(script.seen[0].name, "PassBootNoList");
    EXPECT_EQ(script.seen[0].texts["username"], "Ben");
    EXPECT_EQ(script.seen[0].selections.count("username"), 0u) << "the name is not entered";
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "a wrong password beeps and the dialog stays";
    EXPECT_EQ(CurrentUser, 2);
    EXPECT_EQ(AllRightsFlag, 0);
    EXPECT_EQ(CurrentPassword[0], 0) << "nothing of the password is kept";
    // Two attempts raise the count by one: the refused password does not count as a use.
    EXPECT_EQ(Uses(2), uses + 1);
    EXPECT_GE(TbxModalLoopEnds(), 1);
}

TEST_F(Login, ADefaultUserWithoutAPasswordNeedsNoDialogUnlessShiftIsHeld) {
    DefaultLoginUser = 3;
    const int16_t uses = Uses(3);
    AskStartupPassword(1);
    // The script has no steps, but a dialog would still have been recorded in seen before being
    // cancelled.
    EXPECT_TRUE(script.seen.empty());
    EXPECT_EQ(CurrentUser, 3);
    EXPECT_EQ(Uses(3), uses + 1);
    // With Shift held the dialog comes; a cancel keeps the user there was.
    EventQueueSetKey(0x10, true);
    AskStartupPassword(1);
    // Released straight after the call, so the key does not stay down for what follows.
    EventQueueSetKey(0x10, false);
    ASSERT_EQ(script.seen.size(), 1u);
    // Although a default user is set, Shift brings the list dialog and not the name dialog.
    EXPECT_EQ(script.seen[0].name, "PassBootList");
    EXPECT_TRUE(LoginWasCancelled());
    EXPECT_EQ(CurrentUser, 3);
}

TEST_F(Login, TypedNamesMatchWithTheWildcardUserTableFirst) {
    // Bea and Bob share a password, so it cannot decide between them: "B@" fits both and must give
    // Bea, from the user table.
    MakeUsers({{"Ann", "alpha"}, {"Bea", "beta"}}, {{"Bob", "beta"}});
    TbxDeref(properties)[7] = 1; // no user list
    const struct {
        std::string name;
        int16_t user;
    } cases[] = {{"B@", 2}, {"Bo@", -11}, {"Ann", 1}};
    for (const auto& c : cases) {
        script = Script{};
        script.steps = {Type(c.name, "beta"), Type("Ann", "alpha")};
        AskStartupPassword(0);
        // CurrentUser is not reset between rounds; as neighbouring cases expect different numbers,
        // a log-in that changed nothing would fail here.
        EXPECT_EQ(CurrentUser, c.user) << c.name;
    }
}

// The list selects its first line when shown: the user takes it away.
std::string AcceptNobody(win32::EngineDialog* d) {
    d->numbers["listpass"] = 0;
    d->texts["password"] = "";
    return "bOK";
}

TEST_F(Login, AcceptingTheListWithNobodyChosenLeavesNoUser) {
    script.steps = {AcceptNobody};
    AskStartupPassword(0);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].name, "PassBootList");
    EXPECT_NE(script.seen[0].texts["listpass"].find("Ben"), std::string::npos) << "the users listed";
    EXPECT_EQ(CurrentUser, 0);
    // User 0 has no rights while the table holds users; the end of this test shows the opposite
    // for an empty table.
    EXPECT_EQ(AllRightsFlag, 0);
    EXPECT_EQ(CurrentPassword[0], 0);
    EXPECT_FALSE(IsCurrentUserInGroup(1));
    // Chosen in the list with its password.
    script = Script{};
    script.steps = {[](win32::EngineDialog* d) {
        d->numbers["listpass"] = 1;
        d->texts["password"] = "alpha";
        return std::string("bOK");
    }};
    AskStartupPassword(0);
    EXPECT_EQ(CurrentUser, 1);
    EXPECT_EQ(AllRightsFlag, 1) << "the designer";
    // An empty user table: user 0 has every right.
    MakeUsers({});
    script = Script{};
    script.steps = {AcceptNobody};
    AskStartupPassword(0);
    EXPECT_EQ(CurrentUser, 0);
    EXPECT_EQ(AllRightsFlag, 1);
}

TEST_F(Login, LongNamesAreCutAndPasswordsComparedWhole) {
    const std::string name30(30, 'n'), password = "0123456789ABCDEtail";
    MakeUsers({{"Ann", "alpha"}, {name30, password}});
    TbxDeref(properties)[7] = 1;
    // The typed name has 33 characters and the stored one 30, so user 2 is found only once "xyz"
    // is cut off. The password has 19 characters.
    script.steps = {Type(name30 + "xyz", password)};
    AskStartupPassword(0);
    EXPECT_EQ(CurrentUser, 2);
    RemoveTrapPatches();
}

TEST_F(Login, TheTypedPasswordIsNeverDrawnKeptOrWritten) {
    const std::string secret = "beta";
    MakeUsers({{"Ann", "alpha"}, {"Ben", secret}, {"Cid", "gamma"}});
    // Recording stays on across both log-ins below, so one pass over the log checks both dialogs.
    SetDrawingRecording(true);
    ClearDrawingLog();
    // The list dialog, three users, a password typed (shown, then photographed).
    script.steps = {[&](win32::EngineDialog* d) {
                        d->numbers["listpass"] = 2;
                        d->texts["password"] = secret;
                        // With runOnEvents set, the empty answer does not cancel: the dialog
                        // handles its events and then asks the responder again, which runs the
                        // next step with the window on screen.
                        d->runOnEvents = true;
                        return std::string();
                    },
                    [&](win32::EngineDialog* d) {
                        Shoot(*d, "login-list.png");
                        return std::string("bOK");
                    }};
    AskStartupPassword(0);
    EXPECT_EQ(CurrentUser, 2);
    // The name dialog with a default user's name, the password typed.
    DefaultLoginUser = 3;
    script = Script{};
    script.steps = {[&](win32::EngineDialog* d) {
                        d->texts["password"] = "gamma";
                        d->runOnEvents = true;
                        return std::string();
                    },
                    [&](win32::EngineDialog* d) {
                        Shoot(*d, "login-name.png");
                        return std::string("bOK");
                    }};
    AskStartupPassword(1);
    EXPECT_EQ(CurrentUser, 3);
    SetDrawingRecording(false);
    size_t texts = 0;
    for (const std::string& line : DrawingLog()) {
        // Finding the word at position 0 means that the line starts with it; the comparison adds 1
        // or 0 to the count.
        texts += line.rfind("DrawText", 0) == 0 || line.rfind("DrawString", 0) == 0;
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("gamma"), std::string::npos) << line;
    }
    // Without this the searches above would also pass on an empty log.
    EXPECT_GT(texts, 3u) << "the dialogs were drawn";
    EXPECT_FALSE(LoginWasCancelled());
    EXPECT_EQ(CurrentPassword[0], 0);
    // What the log-in stores (the users' use counts) holds no password.
    StoreUsersAndGroups(1);
    // The users go into the resource file first and the file is then updated, so the bytes read
    // back include what the log-in changed.
    UpdateResourceFile(StructureResourceRef);
    const Bytes file = Read("Base.QZB");
    // Built from a range, so zero bytes in the file do not end the string early and all of it is
    // searched.
    const std::string bytes(file.begin(), file.end());
    for (const std::string& typed : {secret, std::string("gamma")})
        EXPECT_EQ(bytes.find(typed), std::string::npos) << typed;
}

TEST_F(Login, AnOlderPasswordIsRewrittenAsAVerifierAtTheLogIn) {
    uint8_t* field = TbxDeref(GetUserRecord(2)) + kUserPasswordOffset;
    // Wipes what MakeUsers stored, then builds the older form: a plain length byte of 4 and four
    // characters scrambled with kPasswordKeyA.
    std::memset(field, 0, kPasswordFieldSize);
    field[0] = 4;
    std::memcpy(field + 1, "beta", 4);
    ScrambleWithKey(field + 1, 4, kPasswordKeyA);
    TbxDeref(properties)[7] = 1;
    script.steps = {Type("Ben", "beta")};
    AskStartupPassword(0);
    EXPECT_EQ(CurrentUser, 2);
    // Fetched again instead of reusing the earlier pointer, because the log-in rewrites the user's
    // password and a pointer into a handle's data may not outlast that.
    field = TbxDeref(GetUserRecord(2)) + kUserPasswordOffset;
    EXPECT_EQ(field[0], kVerifierMark);
    // "\4" is the length byte; the escape ends there because b is not an octal digit.
    EXPECT_TRUE(PasswordMatches(field, reinterpret_cast<const uint8_t*>("\4beta")));
}

TEST_F(Login, TheOpensStepAsksOnlyWhenUsersNeedAPassword) {
    // Passwords on: the dialog; a cancel stops the open.
    EXPECT_EQ(RunOpenPasswordStep(), 3);
    EXPECT_TRUE(LoginWasCancelled());
    script = Script{};
    script.steps = {AcceptNobody};
    EXPECT_EQ(RunOpenPasswordStep(), 0);
    EXPECT_EQ(CurrentUser, 0);
    // User 1 without a password: no dialog, every right, the marker.
    MakeUsers({{"Ann", ""}, {"Ben", "beta"}});
    script = Script{};
    // Ben does have a password, yet no dialog comes: user 1 having none is enough.
    EXPECT_EQ(RunOpenPasswordStep(), 0);
    EXPECT_TRUE(script.seen.empty());
    EXPECT_EQ(AllRightsFlag, 1);
    EXPECT_EQ(std::memcmp(CurrentPassword, kNoPasswordMarker, sizeof kNoPasswordMarker), 0);
    // Damaged users: user 0, no rights, no dialog.
    MakeUsers({});
    // An empty table alone would give user 0 all rights; with the error mark set it gives none.
    GetUserGroupTables().errorMark = 1;
    EXPECT_EQ(RunOpenPasswordStep(), 0);
    EXPECT_TRUE(script.seen.empty());
    EXPECT_EQ(CurrentUser, 0);
    EXPECT_EQ(AllRightsFlag, 0);
    // TearDown does not clear the mark itself, so it is taken back here.
    GetUserGroupTables().errorMark = 0;
}

// Keys typed into the log-in dialog's password entry, as the desktop sends
// them: the window registry and the trap patches in place as in the program.
// The typed text stays in the entry while the dialog idles, shows as one
// bullet per character with the caret after them, and OK takes it.
TEST_F(Login, TypedKeysReachThePasswordEntryAndOKTakesThem) {
    CreateWindowRegistry(10);
    InstallTrapPatches();
    struct Case {
        const char* typed;
        int16_t user;
    };
    // "bet" is the right password less its last character, so a comparison that stopped at the
    // typed length would wrongly let it in.
    for (const Case& c : {Case{"beta", 2}, Case{"bet", 0}}) {
        SCOPED_TRACE(c.typed);
        const std::string typed = c.typed;
        DefaultLoginUser = 2;
        script = Script{};
        SetDrawingRecording(true);
        ClearDrawingLog();
        // Stays at -1 if the dialog reports no selection for the entry, which makes the caret
        // check below fail.
        std::pair<int, int> caret{-1, -1};
        script.steps = {[&](win32::EngineDialog* d) {
                            // The characters are posted as key events and not put into texts, so
                            // they reach the entry through the dialog's own event handling.
                            for (char k : typed) {
                                ToolboxEvent key{};
                                key.kind = kKeyDown;
                                key.message = uint8_t(k);
                                EventQueuePost(key);
                            }
                            d->runOnEvents = true;
                            return std::string();
                        },
                        [&](win32::EngineDialog* d) {
                            // A selection is a start and an end; equal values mean a bare caret,
                            // (4, 4) after "beta" and (3, 3) after "bet".
                            if (d->selections.count("password")) caret = d->selections["password"];
                            Shoot(*d, "login-typed-" + typed + ".png");
                            return std::string("bOK");
                        }};
        const int beeps = TbxSysBeepCount();
        AskStartupPassword(1);
        SetDrawingRecording(false);
        const int end = int(typed.size());
        EXPECT_EQ(caret, std::make_pair(end, end)) << "the caret after what was typed";
        bool bullets = false;
        for (const std::string& line : DrawingLog()) {
            // One line with a run of exactly that many bullets is enough: for "beta" it must hold
            // four in a row but not five. Lines drawn with fewer, while typing goes on, do not
            // count.
            bullets |= line.find(std::string(typed.size(), '\xA5')) != std::string::npos &&
                       line.find(std::string(typed.size() + 1, '\xA5')) == std::string::npos;
            EXPECT_EQ(line.find(typed), std::string::npos) << line;
        }
        EXPECT_TRUE(bullets) << "one bullet per typed character";
        EXPECT_EQ(CurrentUser, c.user);
        // A wrong password beeps, keeps the dialog open, and the cancel
        // that follows (no more steps) keeps nobody logged in.
        EXPECT_EQ(TbxSysBeepCount(), beeps + (c.user ? 0 : 1));
        EXPECT_EQ(LoginWasCancelled(), c.user == 0);
        // A cancel keeps the user there was, so without this the "bet" round would still find user
        // 2 from the "beta" round.
        CurrentUser = 0;
    }
    // Taken down in the reverse order of the set-up: the patches first, then the registry.
    RemoveTrapPatches();
    DisposeWindowRegistry();
}

} // namespace

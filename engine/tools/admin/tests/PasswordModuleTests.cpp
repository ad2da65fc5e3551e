// The external password module: found in the program's folder only, bound
// to the structure at its first open, asked for the current user, the
// access checks and the lists. The module is the test's own shared object.
#include "engine/tools/admin/PasswordModule.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/win32/Libraries.h"

#include <dlfcn.h>

#include <filesystem>

namespace {

constexpr FourCharCode kBinding = MakeFourCharCode("PWxx");

class PasswordModule : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        program = folder / "program";
        beside = folder / "structure";
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(beside);
        win32::SetProgramFolderForTests(program.string());
        UseTestPasswordSystem(false);
    }
    void TearDown() override {
        UnloadPasswordModule();
        if (control) Control(4, 0);
        if (library) dlclose(library);
        win32::SetProgramFolderForTests("");
        UseTestPasswordSystem(false);
        StructureResourceRef = 0;
        ResourceFixture::TearDown();
    }
    // Puts the module into a folder (as "Gatekeep.386"); the test holds it
    // loaded too, to set its answers.
    void Install(const std::filesystem::path& where) {
        const std::filesystem::path path = where / kPasswordModuleFile;
        std::filesystem::copy_file(QZ_TEST_PASSWORD_MODULE, path, std::filesystem::copy_options::overwrite_existing);
        if (!library) {
            library = dlopen(path.c_str(), RTLD_NOW);
            ASSERT_NE(library, nullptr) << dlerror();
            control = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(dlsym(library, "TestModuleControl"));
            ASSERT_NE(control, nullptr);
            Control(4, 0);
        }
    }
    int32_t Control(int32_t what, int32_t value) { return control(what, value); }
    std::vector<uint8_t> Binding() {
        Handle h = GetResource(kBinding, 0, 0);
        return h ? std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::vector<uint8_t>{};
    }

    std::filesystem::path program, beside;
    void* library = nullptr;
    int32_t (*control)(int32_t, int32_t) = nullptr;
};

TEST_F(PasswordModule, TheFirstOpenBindsTheStructureAndLaterOpensMustMatch) {
    EXPECT_EQ(LoadPasswordModule(0), 0) << "no module and no binding";
    EXPECT_EQ(PasswordModuleLoaded, 0);
    Install(program);
    const int16_t current = CurrentResourceFile();
    EXPECT_EQ(LoadPasswordModule(0), 0);
    EXPECT_EQ(CurrentResourceFile(), current);
    EXPECT_EQ(PasswordModuleLoaded, 1);
    EXPECT_EQ(PasswordModuleActive, 1);
    EXPECT_EQ(Binding(), (std::vector<uint8_t>{0, 7})) << "the module's identifier, big-endian";
    UnloadPasswordModule();
    EXPECT_EQ(Control(-2, 0), 1) << "closed once";
    EXPECT_EQ(PasswordModuleLoaded, 0);

    // Another module (another identifier), then none at all: refused.
    Control(1, 9);
    EXPECT_EQ(LoadPasswordModule(0), kPasswordModuleRefused);
    EXPECT_EQ(PasswordModuleActive, 0);
    UnloadPasswordModule();
    std::filesystem::remove(program / kPasswordModuleFile);
    EXPECT_EQ(LoadPasswordModule(0), kPasswordModuleRefused);
    // The binding check skipped: nothing refused, nothing written.
    EXPECT_EQ(LoadPasswordModule(1), 0);
    EXPECT_EQ(Binding(), (std::vector<uint8_t>{0, 7}));
}

TEST_F(PasswordModule, SkippingTheBindingCheckWritesNothing) {
    Install(program);
    EXPECT_EQ(LoadPasswordModule(1), 0);
    EXPECT_EQ(PasswordModuleActive, 1);
    EXPECT_TRUE(Binding().empty());
    // A module whose open fails gives its own code.
    UnloadPasswordModule();
    Control(2, 33);
    EXPECT_EQ(LoadPasswordModule(0), 33);
    EXPECT_EQ(PasswordModuleActive, 0);
    EXPECT_TRUE(Binding().empty());
}

TEST_F(PasswordModule, AModuleBesideTheStructureIsNeverLoaded) {
    Install(beside);
    EXPECT_EQ(LoadPasswordModule(0), 0);
    EXPECT_EQ(PasswordModuleLoaded, 0);
    EXPECT_EQ(Control(-1, 0), 0) << "never called";
}

TEST_F(PasswordModule, TheModuleAnswersTheChecksTheUserAndTheLists) {
    Install(program);
    ASSERT_EQ(LoadPasswordModule(0), 0);
    // The log-in is the module's: its user, no dialog.
    AskStartupPassword(1);
    EXPECT_EQ(CurrentUser, 2);
    EXPECT_FALSE(LoginWasCancelled());
    // Ben (2) belongs to group 4 only; group 0 never reaches the module.
    const int before4 = Control(-4, 0), before7 = Control(-7, 0);
    EXPECT_TRUE(IsCurrentUserInGroup(0));
    EXPECT_EQ(Control(-4, 0), before4);
    EXPECT_EQ(Control(-7, 0), before7);
    EXPECT_TRUE(IsCurrentUserInGroup(4));
    EXPECT_FALSE(IsCurrentUserInGroup(5));
    EXPECT_EQ(Control(-4, 0), before4 + 2);
    // Ann (1) has all rights: every check passes without selector 4.
    CurrentUser = 1;
    EXPECT_TRUE(IsCurrentUserInGroup(5));
    EXPECT_TRUE(IsCurrentUserInGroup(-3));
    EXPECT_EQ(Control(-4, 0), before4 + 2);
    EXPECT_TRUE(IsPrivilegedUser(1));
    EXPECT_FALSE(IsPrivilegedUser(3));
    EXPECT_FALSE(IsUserDeleted(99)) << "nobody is deleted while the module answers";
    // The lists: position 1 is none, position p > 1 entry p - 1.
    EXPECT_EQ(GetModuleEntryCount(), 3);
    EXPECT_EQ(UserNumberToListPosition(2), 3);
    EXPECT_EQ(UserNumberToListPosition(42), 1);
    EXPECT_EQ(ListPositionToUserNumber(4), 3);
    EXPECT_EQ(ListPositionToUserNumber(1), 0);
    uint8_t name[256];
    int32_t number = -1;
    GetModuleUserInfo(9, name, &number);
    EXPECT_EQ(name[0], 0) << "a failed entry is emptied";
    EXPECT_EQ(number, 0);
    GetModuleEntryName(3, name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Cid");
    // A user the module does not give: the log-in is cancelled, the user kept.
    Control(3, 0);
    AskStartupPassword(1);
    EXPECT_TRUE(LoginWasCancelled());
    EXPECT_EQ(CurrentUser, 1);
}

} // namespace

// Drives the register, password and binding fuzz targets with every
// truncation and deterministic mutations of what the writers made, and with
// random bytes.
#include "engine/tools/admin/tests/RegistersFuzz.h"

#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Passwords.h"
#include "engine/util/UtilState.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace {

class RegistersFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        // The campaigns derive a key for many inputs, so the cheapest factor is set: 1000
        // iterations at 0, against 4000 at 2. It is a global setting, which is why TearDown puts 7
        // back.
        SetPasswordWorkFactor(0);
    }
    void TearDown() override {
        EndRegistersFuzz();
        SetPasswordWorkFactor(7);
        TbxResetResources();
    }
};

// A register as the engine writes it, in file order: one report made in a
// ".QZR" of its own and read back.
FuzzBytes Made(bool records) {
    // A folder apart from the targets' own, so removing it at the end can't take their files
    // along. The bytes come back empty when no register was written, which the caller asserts
    // against.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("qz_register_seed_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    UseDamageRegisterFileForTests((folder + "/Seed.QZD").c_str());
    if (records)
        AddDamagedRecord(1, 77);
    else
        AddDamagedIndex(77);
    FuzzBytes bytes;
    const int16_t ref = TbxOpenResFile((folder + "/Seed.QZR").c_str());
    if (ref > 0) {
        if (Handle h = TbxGet1Resource(MakeFourCharCode(records ? "RegR" : "RegI"), 1))
            bytes.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        TbxCloseResFile(ref);
    }
    UseDamageRegisterFileForTests(nullptr);
    std::filesystem::remove_all(folder);
    return bytes;
}

TEST_F(RegistersFuzz, RegistersInTheFileAreReplacedOrKept) {
    std::vector<FuzzSeed> seeds;
    for (bool records : {true, false}) {
        FuzzBytes made = Made(records);
        ASSERT_FALSE(made.empty());
        // FuzzRegisterFile takes an even first byte as "RegR" and an odd one as "RegI". The choice
        // is put in front of the register's bytes.
        FuzzBytes seed{uint8_t(records ? 0 : 1)};
        seed.insert(seed.end(), made.begin(), made.end());
        EXPECT_EQ(FuzzRegisterFile(seed.data(), seed.size()), 1) << "a sound register is kept";
        // The size at 12, the count at 40, the capacity at 44.
        seeds.push_back({seed, {13, 41, 45}});
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzRegisterFile, seeds, 40, 40, 20261104);
    // Both outcomes have to turn up, or the campaign would have exercised just one of the target's
    // two branches.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 40);
}

TEST_F(RegistersFuzz, StoredPasswordsMatchOnlyTheirOwnForm) {
    std::vector<FuzzSeed> seeds;
    for (const char* password : {"", "open", "0123456789abcdefgh"}) {
        FuzzBytes field(kPasswordFieldSize);
        // A length byte and then the text. The longest password here has 18 characters, well
        // within the array.
        uint8_t typed[32] = {uint8_t(std::strlen(password))};
        std::memcpy(typed + 1, password, typed[0]);
        ScramblePassword(field.data(), typed);
        // The text is appended without its length byte, because FuzzPasswordField works the length
        // out from what follows the field.
        field.insert(field.end(), password, password + std::strlen(password));
        EXPECT_EQ(FuzzPasswordField(field.data(), field.size()), 1) << password;
        // Bytes 0 and 1 are singled out because they decide how a field is read: the length or
        // mark, then a verifier's work factor.
        seeds.push_back({field, {0, 1}});
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzPasswordField, seeds, 60, 200, 20261105);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 100);
}

TEST_F(RegistersFuzz, ABindingIsReadAndNeverWrittenWithoutAModule) {
    // One binding that names something, one of zeros and one without any bytes. The first counts
    // as accepted in the target's answer, the other two as refused.
    std::vector<FuzzSeed> seeds{{{0, 7}, {0}}, {{0, 0}, {}}, {{}, {}}};
    for (const FuzzSeed& seed : seeds) FuzzModuleBinding(seed.bytes.data(), seed.bytes.size());
    FuzzCounts counts = RunFuzzCampaign(FuzzModuleBinding, seeds, 50, 100, 20261106);
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 0);
}

} // namespace

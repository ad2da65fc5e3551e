// Passwords as they are kept: the scrambling of the users-and-groups data,
// the verifiers and the older form they replace, checked by an outside
// reader of the key derivation.
#include "engine/db/Passwords.h"

#include "engine/util/UtilState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

std::vector<uint8_t> Stored(const std::string& password) {
    std::vector<uint8_t> field(kPasswordFieldSize, 0xAA);
    EXPECT_TRUE(ScramblePassword(field.data(), P(password).data()));
    return field;
}

class Passwords : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUtilState();
        SetPasswordWorkFactor(0);
    }
    void TearDown() override { SetPasswordWorkFactor(7); }
};

TEST_F(Passwords, ScramblingTwiceRestoresAndAnEmptyKeyChangesNothing) {
    std::mt19937 rng(7);
    for (int32_t size : {1, 2, 11, 4096, 32767}) {
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (uint8_t& b : data) b = uint8_t(rng());
        std::vector<uint8_t> copy = data;
        ScrambleWithKeyOf(copy.data(), size, nullptr);
        EXPECT_NE(copy, data) << size;
        ScrambleWithKeyOf(copy.data(), size, nullptr);
        EXPECT_EQ(copy, data) << size;
        const uint8_t empty[1] = {0};
        ScrambleWithKey(copy.data(), size, empty);
        EXPECT_EQ(copy, data) << "an empty key, " << size;
    }
    // The count is the low 16 bits taken as signed: 40000 bytes scramble
    // nothing, 65537 bytes their first byte only.
    std::vector<uint8_t> large(65537, 0x55), same = large;
    ScrambleWithKeyOf(large.data(), 40000, nullptr);
    EXPECT_EQ(large, same);
    ScrambleWithKeyOf(large.data(), 65537, nullptr);
    EXPECT_NE(large[0], same[0]);
    EXPECT_EQ(large[1], same[1]);
}

TEST_F(Passwords, AVerifierMatchesOnlyItsOwnPassword) {
    std::vector<uint8_t> field = Stored("sesame");
    EXPECT_EQ(field[0], kVerifierMark);
    EXPECT_EQ(field[1], 0) << "the work factor set";
    EXPECT_TRUE(PasswordMatches(field.data(), P("sesame").data()));
    for (const char* other : {"Sesame", "sesam", "sesame!", "", "secret"})
        EXPECT_FALSE(PasswordMatches(field.data(), P(other).data())) << other;
    // A fresh salt each time: another verifier, the same password.
    std::vector<uint8_t> again = Stored("sesame");
    EXPECT_NE(again, field);
    EXPECT_TRUE(PasswordMatches(again.data(), P("sesame").data()));
    // The password's text is nowhere in the field.
    const std::string bytes(field.begin(), field.end());
    EXPECT_EQ(bytes.find("sesame"), std::string::npos);
    // An empty password stays length 0 and matches the empty text alone.
    std::vector<uint8_t> none = Stored("");
    EXPECT_EQ(none, std::vector<uint8_t>(kPasswordFieldSize, 0));
    EXPECT_TRUE(PasswordMatches(none.data(), P("").data()));
    EXPECT_FALSE(PasswordMatches(none.data(), P("x").data()));
}

// No beginning of a long password passes for it, nor a longer text.
TEST_F(Passwords, PasswordsAreCheckedWhole) {
    std::vector<uint8_t> field = Stored("0123456789abcdefXYZ");
    EXPECT_TRUE(PasswordMatches(field.data(), P("0123456789abcdefXYZ").data()));
    EXPECT_FALSE(PasswordMatches(field.data(), P("0123456789abcde").data()));
    EXPECT_FALSE(PasswordMatches(field.data(), P("0123456789abcdefXYZQ").data()));
}

TEST_F(Passwords, TheOlderFormIsStillAcceptedAndAnUnknownFormNever) {
    std::vector<uint8_t> older(kPasswordFieldSize, 0);
    const std::string text = "tulip";
    older[0] = uint8_t(text.size());
    std::memcpy(older.data() + 1, text.data(), text.size());
    ScrambleWithKey(older.data() + 1, int32_t(text.size()), kPasswordKeyA);
    EXPECT_TRUE(IsOlderPasswordForm(older.data()));
    EXPECT_TRUE(PasswordMatches(older.data(), P("tulip").data()));
    EXPECT_FALSE(PasswordMatches(older.data(), P("tulips").data()));
    EXPECT_FALSE(PasswordMatches(older.data(), P("tulid").data()));
    // A verifier whose work factor passes the cap, and a length no form has.
    std::vector<uint8_t> capped = Stored("tulip");
    for (uint8_t factor : {uint8_t(11), uint8_t(200), uint8_t(255)}) {
        capped[1] = factor;
        EXPECT_FALSE(PasswordMatches(capped.data(), P("tulip").data())) << int(factor);
    }
    std::vector<uint8_t> odd(kPasswordFieldSize, 0);
    odd[0] = 16;
    EXPECT_FALSE(PasswordMatches(odd.data(), P("").data()));
}

TEST_F(Passwords, TheMarkersAreDistinctAndNotTypable) {
    EXPECT_NE(std::memcmp(kCancelledLoginMarker, kNoPasswordMarker, sizeof kNoPasswordMarker), 0);
    EXPECT_EQ(kCancelledLoginMarker[0], 8);
    EXPECT_LT(kCancelledLoginMarker[1], 32);
    std::memcpy(CurrentPassword, kCancelledLoginMarker, sizeof kCancelledLoginMarker);
    EXPECT_TRUE(LoginWasCancelled());
    CurrentPassword[0] = 0;
    EXPECT_FALSE(LoginWasCancelled());
}

// The one outside reader of the verifier: OpenSSL's key derivation command,
// given the stored salt and iterations, derives the stored key.
TEST_F(Passwords, OpensslDerivesTheSameKeyFromTheStoredSaltAndIterations) {
    if (std::system("command -v openssl > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not installed (scripts/setup.sh --readers installs it)";
    for (int16_t factor : {0, 2}) {
        SetPasswordWorkFactor(factor);
        std::vector<uint8_t> field = Stored("Open Sesame");
        ASSERT_EQ(field[1], factor);
        char salt[9];
        std::snprintf(salt, sizeof salt, "%02x%02x%02x%02x", field[2], field[3], field[4], field[5]);
        const std::string command = "openssl kdf -keylen 10 -kdfopt digest:SHA256 -kdfopt 'pass:Open Sesame' "
                                    "-kdfopt hexsalt:" + std::string(salt) + " -kdfopt iter:" +
                                    std::to_string(1000 << factor) + " PBKDF2 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ASSERT_EQ(pclose(pipe), 0) << output;
        std::string expected;
        for (int i = 6; i < 16; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, i < 15 ? "%02X:" : "%02X", field[size_t(i)]);
            expected += hex;
        }
        EXPECT_EQ(output.substr(0, expected.size()), expected) << output;
    }
}

} // namespace

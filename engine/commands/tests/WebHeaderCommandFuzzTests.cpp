// Short campaigns of the web header and group membership fuzz targets,
// seeded with real request headers, reply fields and group records.
#include "engine/commands/tests/WebHeaderCommandFuzz.h"

#include "engine/db/Users.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs two fuzz campaigns and checks that each target both takes and refuses more than a handful
// of its inputs. Seeds are raw bytes: for the web header target a mode byte and then text, for the
// group target three length bytes and then four group records. RunFuzzCampaign starts from these
// seeds and must run between the target's Prepare and End calls, which hold the resources it
// needs.
FuzzSeed Seed(uint8_t mode, const std::string& text) {
    FuzzSeed seed;
    seed.bytes.push_back(mode);
    seed.bytes.insert(seed.bytes.end(), text.begin(), text.end());
    return seed;
}

TEST(WebHeaderCommandFuzz, RequestHeadersAndReplyFields) {
    PrepareWebHeaderCommandFuzz();
    const std::string request = "GET /a?b=1 HTTP/1.1\r\nHost: example\r\nAccept: */*\r\nX-Long: " +
                                std::string(300, 'v') + "\r\n\r\nbody";
    // Seeds with zero bytes inside give their length, since a string made from a bare literal ends
    // at the first zero. Split literals keep an escape from taking in the next character: "\0201"
    // would read as \020 and then 1.
    std::vector<FuzzSeed> seeds = {
        Seed(0, request),
        Seed(1, request),
        Seed(1, "GET / HTTP/1.0\rNoColon\r\n"),
        Seed(2, std::string("X-VERSION\0HTTP/1.1\0X-STATUS\0" "201 Created\0Set-Cookie\0a=1\0Set-Cookie\0b=2", 60)),
        Seed(2, std::string("Bad Name\0v\0Good\0line\r\nSplit: x", 30)),
        Seed(3, "Cache-Control: no-store\r\nX-Frame-Options: DENY\r\n"),
        Seed(3, "X-One: 1\nX-Two: 2\rX-Three: 3"),
        Seed(3, "Refused: a\x01" "b\r\n"),
    };
    const FuzzCounts counts = RunFuzzCampaign(FuzzWebHeaderCommands, seeds, 30, 200, 0x4EAD);
    EndWebHeaderCommandFuzz();
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 20);
}

TEST(GroupMembershipFuzz, DamagedGroupRecords) {
    PrepareGroupMembershipFuzz();
    // Group records: 32 name bytes, the member count, the owner, the members.
    auto record = [](std::vector<int16_t> members, int16_t count) {
        std::string bytes(size_t(kGroupMembersOffset), '\0');
        // The count is stored as given, whatever the members are: record({15002}, 9) claims nine
        // members and holds one.
        std::memcpy(bytes.data() + kGroupMemberCountOffset, &count, 2);
        for (int16_t m : members) bytes.append(reinterpret_cast<const char*>(&m), 2);
        return bytes;
    };
    auto seed = [&](const std::vector<std::string>& records) {
        FuzzSeed s;
        // The sizes of the first three records, less 8, lead the seed, so there must be at least
        // three records and the fourth has no length byte. The offset below starts at 3, behind
        // those bytes, and has to grow by the current record's size before i moves on.
        for (size_t i = 0; i < 3; ++i) s.bytes.push_back(uint8_t(records[i].size() - 8));
        for (const std::string& r : records) s.bytes.insert(s.bytes.end(), r.begin(), r.end());
        // Member counts, to be made huge.
        for (size_t i = 0, at = 3; i < records.size(); at += records[i].size(), ++i)
            s.sizeFields.push_back(at + kGroupMemberCountOffset);
        return s;
    };
    std::vector<FuzzSeed> seeds = {
        seed({record({3, 15002}, 2), record({4, 15001}, 2), record({15004}, 1), record({5}, 1)}),
        seed({record({15002}, 9), record({15003, 3}, 2), record({15001, -7}, 2), record({}, 0)}),
        seed({record({15001}, 1), record({15002}, 1), record({15003}, 1), record({15004, 4}, 2)}),
    };
    const FuzzCounts counts = RunFuzzCampaign(FuzzGroupMembership, seeds, 40, 100, 0x6E0F);
    EndGroupMembershipFuzz();
    EXPECT_GT(counts.accepted, 10);
    EXPECT_GT(counts.refused, 10);
}

} // namespace

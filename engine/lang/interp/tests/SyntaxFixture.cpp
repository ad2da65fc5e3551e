/*
 * Builds a syntax resource in memory from node lists and serves it from a temporary resource file.
 * BuildSyntaxResource lays out the offset table and graphs; the SyntaxResourceFile constructor
 * writes those bytes to a new handle and adds it to the file it has just opened. Both constructor
 * and destructor reset the command syntax, so graphs loaded for one fixture do not carry over into
 * the next.
 */
#include "engine/lang/interp/tests/SyntaxFixture.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<uint8_t> BuildSyntaxResource(const SyntaxGraphs& graphs) {
    // The map is ordered, so its last key sizes the table. Commands 1 and 3 give four entries in
    // 16 bytes, the shared empty graph at 16 and the first real graph at 20.
    int16_t highest = graphs.empty() ? 0 : graphs.rbegin()->first;
    std::vector<uint8_t> bytes(size_t(highest + 1) * 4, 0);
    // An empty graph that every command without one of its own points at.
    uint32_t empty = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 4, 0);
    for (int16_t n = 0; n <= highest; ++n) std::memcpy(bytes.data() + 4 * n, &empty, 4);
    for (const auto& [command, nodes] : graphs) {
        uint32_t offset = uint32_t(bytes.size());
        std::memcpy(bytes.data() + 4 * command, &offset, 4);
        // Each graph opens with its node count and a zero word, four bytes ahead of the nodes.
        int16_t head[2] = {int16_t(nodes.size()), 0};
        bytes.resize(bytes.size() + 4 + nodes.size() * sizeof(SyntaxNode));
        std::memcpy(bytes.data() + offset, head, 4);
        for (size_t i = 0; i < nodes.size(); ++i) {
            const FixtureNode& f = nodes[i];
            SyntaxNode node{f.kind, 0, f.alternative, f.optional, f.transition, f.needsMore, 0, f.next, f.secondNext};
            std::memcpy(bytes.data() + offset + 4 + i * sizeof(SyntaxNode), &node, sizeof node);
        }
    }
    return bytes;
}

SyntaxResourceFile::SyntaxResourceFile(const SyntaxGraphs& graphs) {
    // Process id plus serial keeps folders apart, both between test processes and between fixtures
    // in one process.
    static int serial = 0;
    folder = (fs::temp_directory_path() / ("syntax-" + std::to_string(getpid()) + "-" + std::to_string(++serial)))
                 .string();
    fs::create_directories(folder);
    std::string path = folder + "/Syntax.RSR";
    TbxCreateResFile(path.c_str());
    refNum = TbxOpenResFile(path.c_str());
    std::vector<uint8_t> bytes = BuildSyntaxResource(graphs);
    Handle data = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(data), bytes.data(), bytes.size());
    TbxAddResource(data, kSyntaxResourceType, 0, reinterpret_cast<const uint8_t*>("\0"));
    ResetCommandSyntax();
}

SyntaxResourceFile::~SyntaxResourceFile() {
    ResetCommandSyntax();
    if (refNum > 0) TbxCloseResFile(refNum);
    fs::remove_all(folder);
}

/*
 * Checks how a command number leads to its syntax graph: a test resource file is built from
 * literal graphs, and FindCommandSyntax is asked for commands inside and outside it. Null means
 * there is no usable graph, so callers must test the pointer before reading nodes.
 */
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/interp/tests/SyntaxFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandSyntax, WithoutTheResourceNoCommandHasAGraph) {
    ResetCommandSyntax();
    EXPECT_FALSE(HasCommandSyntax());
    EXPECT_EQ(FindCommandSyntax(1), nullptr);
}

TEST(CommandSyntax, GraphsReadThroughTheOffsetTable) {
    SyntaxResourceFile file({
        {3, {{kNumberParameter, 2, -1, 3, 1, 2, 1}, {kEndOfList}, {kTextParameter}}},
        {7, {{kEndOfList}}},
    });
    ASSERT_TRUE(HasCommandSyntax());
    CommandSyntax* syntax = FindCommandSyntax(3);
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(syntax->nodeCount, 3);
    const SyntaxNode& first = syntax->nodes[0];
    EXPECT_EQ(first.kind, kNumberParameter);
    EXPECT_EQ(first.next, 2);
    EXPECT_EQ(first.secondNext, -1);
    EXPECT_EQ(first.alternative, 3);
    EXPECT_EQ(first.optional, 1);
    EXPECT_EQ(first.transition, 2);
    EXPECT_EQ(first.needsMore, 1);
    EXPECT_EQ(syntax->nodes[2].kind, kTextParameter);
    EXPECT_EQ(FindCommandSyntax(7)->nodeCount, 1);
    // Command 5 lies between 3 and 7, so it has a place in the table and yields an empty graph,
    // not null.
    EXPECT_EQ(FindCommandSyntax(5)->nodeCount, 0) << "a command without a graph of its own";
    EXPECT_EQ(FindCommandSyntax(8), nullptr) << "beyond the offset table";
    EXPECT_EQ(FindCommandSyntax(-1), nullptr);
}

TEST(CommandSyntax, AGraphReachingPastTheResourceIsNotUsed) {
    SyntaxResourceFile file({{1, {{kNumberParameter}, {kEndOfList}}}});
    CommandSyntax* syntax = FindCommandSyntax(1);
    ASSERT_NE(syntax, nullptr);
    // Claim more nodes than the resource holds: the lookup refuses the graph.
    syntax->nodeCount = 3;
    // The changed count is seen because the returned pointer leads into the loaded resource
    // itself, and the bounds are checked on each lookup, not once at loading.
    EXPECT_EQ(FindCommandSyntax(1), nullptr);
    syntax->nodeCount = 2;
    EXPECT_NE(FindCommandSyntax(1), nullptr);
}

} // namespace

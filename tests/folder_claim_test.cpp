// The hold runs take on a folder they write into: the first to come alone
// sweeps, the others join without sweeping, and ifAlone tells whether the
// folder is shared. flock holds per open of the folder, so two claims in
// one process stand for two runs.
#include "base/folder_claim.h"

#include <gtest/gtest.h>

#include <string>

#include "worldbuilder.h"

namespace {

TEST(FolderClaim, OnlyARunAloneSweepsOrRemovesTheFolder) {
    const std::string dir = wb::tempDir("claim");
    int sweeps = 0;
    const auto sweep = [&sweeps] { ++sweeps; };

    FolderClaim first, second;
    ASSERT_TRUE(first.take(dir, sweep));
    EXPECT_EQ(sweeps, 1);
    ASSERT_TRUE(second.take(dir, sweep));
    EXPECT_EQ(sweeps, 1) << "swept beside a live run";

    int called = 0;
    EXPECT_FALSE(first.ifAlone([&called] { ++called; }));
    EXPECT_EQ(called, 0);
    // The failed attempt kept the shared hold: a third run still finds it.
    FolderClaim third;
    ASSERT_TRUE(third.take(dir, sweep));
    EXPECT_EQ(sweeps, 1);
    third.release();

    second.release();
    EXPECT_TRUE(first.ifAlone([&called] { ++called; }));
    EXPECT_EQ(called, 1);
    // The hold is shared again afterwards: a newcomer joins without sweeping.
    ASSERT_TRUE(second.take(dir, sweep));
    EXPECT_EQ(sweeps, 1);
    second.release();
    first.release();
    ASSERT_TRUE(second.take(dir, sweep));
    EXPECT_EQ(sweeps, 2);
}

TEST(FolderClaim, AMissingFolderIsNotHeldAndNothingIsSwept) {
    const std::string dir = wb::tempDir("claim-missing") + "/none";
    bool swept = false;
    FolderClaim claim;
    EXPECT_FALSE(claim.take(dir, [&swept] { swept = true; }));
    EXPECT_FALSE(claim.held());
    EXPECT_FALSE(swept);
    // Without a hold there is no one to share with.
    bool called = false;
    EXPECT_TRUE(claim.ifAlone([&called] { called = true; }));
    EXPECT_TRUE(called);
}

}  // namespace

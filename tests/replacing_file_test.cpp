// Output files replace the earlier file only when complete; temporary files
// never stay behind; devices and links are treated as what they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/cleanup.h"
#include "base/replacing_file.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

// lstat looks at the link itself, where stat would follow it and report the target's type. A path
// that cannot be examined counts as no link.
bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(ReplacingFile, ReplacesOnlyOnCommitAndLeavesNoTemporaryFile) {
    for (bool existed : {false, true}) {
        const std::string dir = wb::tempDir("replace");
        const std::string path = dir + "/map.png";
        if (existed) {
            ASSERT_TRUE(wb::writeText(path, "old"));
        }
        ReplacingFile out;
        ASSERT_TRUE(out.open(path, "wb"));
        EXPECT_FALSE(out.direct());
        fputs("new picture", out.file());
        // Until the commit the name holds the earlier file (or nothing).
        EXPECT_EQ(tu::slurp(path), existed ? "old" : "");
        // The temporary file sits in the same directory as its target: beside the old file that
        // makes two entries, without one it is the only entry.
        EXPECT_EQ(tu::listDir(dir).size(), existed ? 2u : 1u);
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(tu::slurp(path), "new picture");
        EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"map.png"});
    }
}

TEST(ReplacingFile, DiscardAndDestructionKeepTheEarlierFile) {
    const std::string dir = wb::tempDir("discard");
    const std::string path = dir + "/map.png";
    ASSERT_TRUE(wb::writeText(path, "old"));
    {
        ReplacingFile out;
        ASSERT_TRUE(out.open(path, "w+b"));
        fputs("half a pic", out.file());
        out.discard();
        // The null pointer shows that the stream is closed; after discard() nothing may be written
        // through file().
        EXPECT_EQ(out.file(), nullptr);
    }
    {
        // Here the destructor alone has to drop the temporary file, where the block above called
        // discard().
        ReplacingFile out;
        ASSERT_TRUE(out.open(path, "wb"));
        fputs("half a pic", out.file());
    }  // never committed
    EXPECT_EQ(tu::slurp(path), "old");
    EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"map.png"});
}

TEST(ReplacingFile, ALinkKeepsPointingAtTheReplacedFile) {
    const std::string dir = wb::tempDir("link");
    mkdir((dir + "/real").c_str(), 0755);
    ASSERT_TRUE(wb::writeText(dir + "/real/map.png", "old"));
    // A relative target counts from the directory holding the link, not from the process's working
    // directory, so open() has to resolve real/map.png against dir.
    ASSERT_EQ(symlink("real/map.png", (dir + "/link.png").c_str()), 0);
    ReplacingFile out;
    ASSERT_TRUE(out.open(dir + "/link.png", "wb"));
    fputs("new", out.file());
    ASSERT_TRUE(out.commit());
    // Renaming over the link's own name would have put a regular file in its place and left
    // real/map.png with the old bytes.
    EXPECT_TRUE(isLink(dir + "/link.png"));
    EXPECT_EQ(tu::slurp(dir + "/real/map.png"), "new");
    EXPECT_EQ(tu::listDir(dir + "/real"), std::vector<std::string>{"map.png"});

    // A dangling link: the file it points to is created.
    ASSERT_EQ(symlink("real/later.png", (dir + "/dangling.png").c_str()), 0);
    // The same object is opened again after a commit, which must therefore leave it reusable.
    ASSERT_TRUE(out.open(dir + "/dangling.png", "wb"));
    fputs("later", out.file());
    ASSERT_TRUE(out.commit());
    EXPECT_TRUE(isLink(dir + "/dangling.png"));
    EXPECT_EQ(tu::slurp(dir + "/real/later.png"), "later");
}

TEST(ReplacingFile, DevicesAreWrittenDirectlyAndTheirErrorsReported) {
    ReplacingFile out;
    ASSERT_TRUE(out.open("/dev/null", "wb"));
    EXPECT_TRUE(out.direct());
    fputs("gone", out.file());
    EXPECT_TRUE(out.commit());

    // Linux's /dev/full refuses each write with ENOSPC. The short text fits in the stream's
    // buffer, so fputs succeeds and the error appears only when commit() flushes.
    ASSERT_TRUE(out.open("/dev/full", "wb"));
    EXPECT_TRUE(out.direct());
    fputs("no room", out.file());
    errno = 0;
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(errno, ENOSPC);
}

// The file standard output goes to is a regular file, but renaming over it
// would cut the program's messages off: it is written directly, by its own
// name or through /dev/stdout.
TEST(ReplacingFile, TheFileStandardOutputGoesToIsWrittenDirectly) {
    const std::string dir = wb::tempDir("stdout");
    const std::string path = dir + "/log.txt";
    ASSERT_TRUE(wb::writeText(path, ""));
    // Text still buffered for standard output would otherwise be flushed into log.txt after the
    // switch.
    fflush(stdout);
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    // The results are kept in variables and checked after descriptor 1 is restored, since a
    // failure message printed before that would end up in log.txt.
    bool byName = false, byDevice = false;
    {
        ReplacingFile out;
        byName = out.open(path, "ab") && out.direct();
        out.discard();
        byDevice = out.open("/dev/stdout", "ab") && out.direct();
        out.discard();
    }
    dup2(saved, 1);
    close(saved);
    EXPECT_TRUE(byName);
    EXPECT_TRUE(byDevice);
    EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"log.txt"});
}

TEST(ReplacingFile, NamesThatCannotBeCreatedFailWithTheirReason) {
    const std::string dir = wb::tempDir("cannot");
    ReplacingFile out;
    errno = 0;
    // An existing directory cannot be the target, and open() has to say so itself and not leave it
    // to the rename at commit.
    EXPECT_FALSE(out.open(dir, "wb"));
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_FALSE(out.open(dir + "/missing/map.png", "wb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(tu::listDir(dir).empty());
}

// A write that fails (here for the file-size limit) leaves the earlier file
// and no temporary one. Run in a child, since the limit holds per process.
TEST(ReplacingFile, AFailedWriteKeepsTheEarlierFile) {
    const std::string dir = wb::tempDir("fsize");
    const std::string path = dir + "/map.png";
    ASSERT_TRUE(wb::writeText(path, "old"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process; once it is ignored, a write beyond the limit fails
        // with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ReplacingFile out;
        if (!out.open(path, "wb")) _exit(2);
        // 5000 bytes against a limit of 1000. The result of fwrite is not looked at, so commit()
        // must notice the failure wherever it occurred.
        const std::string big(5000, 'x');
        fwrite(big.data(), 1, big.size(), out.file());
        // Exit codes: 0 committed, 1 failed with EFBIG as wanted, 2 not opened, 3 failed for
        // another reason. _exit skips destructors, so the temporary file must already be gone when
        // commit() returns false, and it keeps the child from running on into the test runner's
        // code.
        _exit(out.commit() ? 0 : (errno == EFBIG ? 1 : 3));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(tu::slurp(path), "old");
    EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"map.png"});
}

TEST(Cleanup, RemovesWhatIsStillRegisteredNewestFirst) {
    const std::string dir = wb::tempDir("cleanup");
    mkdir((dir + "/cache").c_str(), 0755);
    ASSERT_TRUE(wb::writeText(dir + "/cache/piece.png", "p"));
    mkdir((dir + "/tiles.tmp").c_str(), 0755);
    mkdir((dir + "/tiles.tmp/sub").c_str(), 0755);
    ASSERT_TRUE(wb::writeText(dir + "/tiles.tmp/sub/x0y0z0.png", "t"));
    ASSERT_TRUE(wb::writeText(dir + "/kept.png", "k"));
    // The directory is registered before the file inside it. Removal in the order of registration
    // would meet a directory that is not empty, and EmptyDir, unlike Tree, does not remove
    // contents.
    cleanup::add(dir + "/cache", cleanup::Kind::EmptyDir);
    cleanup::add(dir + "/cache/piece.png", cleanup::Kind::File);
    cleanup::add(dir + "/tiles.tmp", cleanup::Kind::Tree);
    const int kept = cleanup::add(dir + "/kept.png", cleanup::Kind::File);
    // Forgetting the handle is what saves kept.png, which was registered like the piece.
    cleanup::forget(kept);
    ReplacingFile out;
    // Nothing is registered by hand for this file: open() does it, so the temporary file goes too,
    // and map.png never appears without a commit.
    ASSERT_TRUE(out.open(dir + "/map.png", "wb"));
    cleanup::removeRegistered();
    // The piece went before its directory, which was then empty.
    EXPECT_EQ(tu::listDir(dir), std::vector<std::string>{"kept.png"});
}

}  // namespace

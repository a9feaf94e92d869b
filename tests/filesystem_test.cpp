// Directory listing: opening, entry records, early end and path length cut.
#include "world/filesystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "worldbuilder.h"

namespace {

void writeFile(const std::string& path, size_t bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::string data(bytes, 'x');
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Lists path with Dir and returns the entries in listing order.
std::vector<DirEntry> listAll(std::string path, EntryDetail detail = EntryDetail::kTypeAndSize) {
    std::vector<DirEntry> out;
    DirEntry file;
    DIR* dir = Dir::open(&path[0], file, detail);
    if (dir == nullptr) return out;
    do {
        out.push_back(file);
    } while (Dir::next(dir, &path[0], file, detail));
    Dir::close(dir);
    return out;
}

std::vector<std::string> names(const std::vector<DirEntry>& files) {
    std::vector<std::string> out;
    for (const DirEntry& f : files) out.push_back(f.name);
    return out;
}

}  // namespace

TEST(Dir, ReportsEveryEntryWithTypeAndSize) {
    const std::string tmp = wb::tempDir("fs");
    ASSERT_FALSE(tmp.empty());
    writeFile(tmp + "/c.0.0.dat", 1234);
    writeFile(tmp + "/empty", 0);
    std::filesystem::create_directory(tmp + "/1a");
    std::map<std::string, DirEntry> byName;
    for (const DirEntry& f : listAll(tmp)) byName[f.name] = f;
    ASSERT_EQ(byName.size(), 5u);
    for (const char* n : {".", "..", "1a"}) {
        ASSERT_TRUE(byName.count(n)) << n;
        EXPECT_TRUE(byName[n].isdir) << n;
    }
    ASSERT_TRUE(byName.count("c.0.0.dat"));
    EXPECT_FALSE(byName["c.0.0.dat"].isdir);
    EXPECT_EQ(byName["c.0.0.dat"].filesize, 1234);
    ASSERT_TRUE(byName.count("empty"));
    EXPECT_FALSE(byName["empty"].isdir);
    EXPECT_EQ(byName["empty"].filesize, 0);
}

// Without sizes, plain entries are taken from the listing and links are
// still followed: the same entries, in the same order, with the same type.
TEST(Dir, TypeOnlyListingMatchesTheFullOne) {
    const std::string tmp = wb::tempDir("fs");
    ASSERT_FALSE(tmp.empty());
    writeFile(tmp + "/c.0.0.dat", 12);
    std::filesystem::create_directory(tmp + "/1a");
    ASSERT_EQ(symlink((tmp + "/1a").c_str(), (tmp + "/toDir").c_str()), 0);
    ASSERT_EQ(symlink((tmp + "/c.0.0.dat").c_str(), (tmp + "/toFile").c_str()), 0);
    ASSERT_EQ(symlink((tmp + "/nowhere").c_str(), (tmp + "/broken").c_str()), 0);
    const std::vector<DirEntry> full = listAll(tmp);
    const std::vector<DirEntry> typed = listAll(tmp, EntryDetail::kType);
    EXPECT_EQ(names(typed), names(full));
    ASSERT_EQ(typed.size(), 6u);  // ".", "..", the file, the directory and the two good links
    for (size_t i = 0; i < typed.size() && i < full.size(); ++i)
        EXPECT_EQ(typed[i].isdir, full[i].isdir) << typed[i].name;
    std::map<std::string, bool> isdir;
    for (const DirEntry& f : typed) isdir[f.name] = f.isdir;
    EXPECT_TRUE(isdir["toDir"]);
    EXPECT_FALSE(isdir["toFile"]);
    EXPECT_TRUE(isdir["1a"]);
    EXPECT_FALSE(isdir["c.0.0.dat"]);
}

TEST(Dir, OpenFailsOnWhatIsNotADirectory) {
    const std::string tmp = wb::tempDir("fs");
    ASSERT_FALSE(tmp.empty());
    writeFile(tmp + "/plain", 10);
    std::string plain = tmp + "/plain";
    std::string missing = tmp + "/missing";
    DirEntry file;
    EXPECT_EQ(Dir::open(&plain[0], file), nullptr);
    EXPECT_EQ(Dir::open(&missing[0], file), nullptr);
    EXPECT_EQ(Dir::open(nullptr, file), nullptr);
}

// An entry whose status cannot be read (a dangling link, a link loop) is
// passed over: every other entry is still listed, in directory order.
TEST(Dir, UnreadableEntriesArePassedOver) {
    const std::string tmp = wb::tempDir("fs");
    ASSERT_FALSE(tmp.empty());
    for (const char* n : {"a", "b", "c", "d"}) writeFile(tmp + "/" + n, 1);
    ASSERT_EQ(symlink((tmp + "/nowhere").c_str(), (tmp + "/broken").c_str()), 0);
    ASSERT_EQ(symlink((tmp + "/loop").c_str(), (tmp + "/loop").c_str()), 0);

    std::vector<std::string> order;
    DIR* raw = opendir(tmp.c_str());
    ASSERT_NE(raw, nullptr);
    while (struct dirent* e = readdir(raw)) order.push_back(e->d_name);
    closedir(raw);
    std::vector<std::string> expected;
    for (const std::string& n : order) {
        if (n != "broken" && n != "loop") expected.push_back(n);
    }
    EXPECT_EQ(names(listAll(tmp)), expected);
}

// The full entry path is built in 1000 bytes: 999 characters still reach
// the entry, one more cuts the name, so the entry cannot be queried and is
// left out.
TEST(Dir, FullPathIsCutAt999Characters) {
    struct Case {
        size_t fullLength;
        bool entryListed;
    };
    const Case cases[] = {{998, true}, {999, true}, {1000, false}, {1001, false}};
    for (const Case& c : cases) {
        const std::string tmp = wb::tempDir("fs");
        ASSERT_FALSE(tmp.empty());
        // Nest directories until the path plus "/abc" has the wanted length.
        std::string path = tmp;
        size_t target = c.fullLength - 4;
        while (path.size() < target) {
            size_t left = target - path.size();
            size_t part = std::min<size_t>(200, left - 1);
            if (left - (part + 1) == 1) --part;  // never leave a single character
            path += "/" + std::string(part, 'd');
            ASSERT_TRUE(std::filesystem::create_directory(path)) << path.size();
        }
        ASSERT_EQ(path.size(), target);
        writeFile(path + "/abc", 3);
        // The same with and without sizes: a cut path is never taken from
        // the listing alone.
        for (EntryDetail detail : {EntryDetail::kTypeAndSize, EntryDetail::kType}) {
            std::vector<std::string> listed = names(listAll(path, detail));
            bool found = false;
            for (const std::string& n : listed) found = found || n == "abc";
            EXPECT_EQ(found, c.entryListed)
                << "full path length " << c.fullLength << (detail == EntryDetail::kType ? ", type only" : "");
            // "." and ".." still fit, so the directory itself always opens.
            EXPECT_FALSE(listed.empty());
        }
    }
}

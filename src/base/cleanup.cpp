/*
 * Keeps the list of unfinished output and deletes it on failure or interrupt. Two locks share the
 * work: the recursive lock() spans a whole commit or removal, while registryLock() covers a single
 * access to the list. Where both are needed lock() is taken first, and keeping that order avoids a
 * deadlock.
 */
#include "base/cleanup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace cleanup {

namespace {

struct Entry {
    int handle;
    std::string path;
    Kind kind;
};

std::mutex& registryLock() {
    static std::mutex m;
    return m;
}

std::vector<Entry>& entries() {
    // Never destroyed: an interrupt may come while the process exits.
    static std::vector<Entry>* list = new std::vector<Entry>();
    return *list;
}

// Handles count up and are not reused, so a stale one cannot match a newer entry.
int nextHandle = 0;
bool runComplete = false;  // guarded by lock()

void removeEntry(const Entry& e) {
    switch (e.kind) {
        case Kind::File: std::remove(e.path.c_str()); break;
        case Kind::Tree: removeTree(e.path); break;
        case Kind::EmptyDir: rmdir(e.path.c_str()); break;
    }
}

// REQUIRES: the caller holds lock().
void removeAllEntries() {
    std::lock_guard<std::mutex> guard(registryLock());
    std::vector<Entry>& list = entries();
    // Newest first empties a directory of files registered after it before its own rmdir, which
    // would fail on a non-empty one.
    for (size_t i = list.size(); i-- > 0;) removeEntry(list[i]);
    list.clear();
}

}  // namespace

std::recursive_mutex& lock() {
    // Never destroyed: an interrupt may come while the process exits.
    static std::recursive_mutex* m = new std::recursive_mutex();
    return *m;
}

int add(const std::string& path, Kind kind) {
    std::lock_guard<std::mutex> guard(registryLock());
    entries().push_back(Entry{nextHandle, path, kind});
    return nextHandle++;
}

void forget(int handle) {
    std::lock_guard<std::mutex> guard(registryLock());
    std::vector<Entry>& list = entries();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].handle != handle) continue;
        // Erasing keeps the remaining entries in order of age, which removeAllEntries relies on.
        list.erase(list.begin() + long(i));
        return;
    }
}

void removeRegistered() {
    Guard commit(lock());
    removeAllEntries();
}

bool abandonRun() {
    // Locked by hand because a Guard would release it on the successful return.
    lock().lock();
    if (runComplete) {
        lock().unlock();
        return false;
    }
    removeAllEntries();
    return true;  // lock() stays held: the process ends next
}

void setRunComplete(bool complete) {
    Guard guard(lock());
    runComplete = complete;
}

bool entryNames(const std::string& dir, std::vector<std::string>& names) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = readdir(d)) {
        // Copied, as the next readdir may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return true;
}

bool removeTree(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link to a directory is removed itself and its target
    // stays.
    if (lstat(path.c_str(), &st) != 0) return true;  // already gone
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        entryNames(path, names);
        // Results are ignored here because anything left behind makes the rmdir below fail.
        for (const std::string& name : names) removeTree(path + "/" + name);
        return rmdir(path.c_str()) == 0;
    }
    return std::remove(path.c_str()) == 0;
}

}  // namespace cleanup

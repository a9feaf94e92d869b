// An output file that replaces NAME only once it is complete.
//
// The bytes go to a temporary file in NAME's directory; commit() flushes
// and closes it and renames it over NAME, so NAME holds either the earlier
// file or the whole new one, never a part. Only a regular file, or a name
// not taken yet, is replaced so: a NAME that exists and is something else
// (a device such as /dev/stdout or /dev/full, a FIFO) is written directly,
// since a temporary file beside a device and a rename over it would be
// wrong; so is the file standard output or error goes to (-file
// /dev/stdout redirected to a file). A NAME that is a symbolic link has the
// file it points to replaced; the link stays. Until it is committed the
// temporary file is registered for removal on failure or interrupt
// (base/cleanup.h).
#ifndef VORLITH_BASE_REPLACING_FILE_H
#define VORLITH_BASE_REPLACING_FILE_H

#include <cstdio>
#include <string>

class ReplacingFile {
public:
    ReplacingFile() = default;
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Opens the file that will become path, with fopen's mode ("wb", "w+b",
    // "w"). Returns false with errno set when it cannot be created (a path
    // naming a directory fails with EISDIR, a write-protected file with
    // EACCES, a name in a directory that cannot be written too).
    bool open(const std::string& path, const char* mode);
    // The open stream; null before open() and after commit() or discard().
    FILE* file() const { return file_; }
    // Whether the bytes go straight to the named file (not a regular file).
    bool direct() const { return direct_; }
    // Flushes and closes the stream, then puts the file in place. Returns
    // false with errno set when a write, the close or the rename failed;
    // the temporary file is removed then and the earlier file left alone.
    bool commit();
    // Closes and removes the temporary file; the earlier file stays.
    void discard();

private:
    std::string target_;  // the file that is replaced (links resolved)
    std::string temp_;    // the temporary file; empty when writing directly
    FILE* file_ = nullptr;
    bool direct_ = false;
    int cleanupHandle_ = -1;
};

// The file a path names once symbolic links are followed (as far as they
// lead; a dangling link names the file it would point to). Returns path
// itself when it is no link.
std::string resolveLinks(const std::string& path);

#endif

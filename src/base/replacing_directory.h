// A directory's output files, replaced only by a complete new set.
//
// An output made of many files (the tiles of -split, a web map's page and
// tile tree) is written into a staging directory; commit() then moves it
// into the directory PATH, holding the cleanup lock (base/cleanup.h), so a
// run that fails or is interrupted leaves PATH with its earlier output, and
// one that commits leaves the whole new one. What belongs to the output is the owner's
// rule over the names of PATH's entries (for tiles: the tile file names;
// for a web map: its page files and its whole tiles/ subtree). On commit
//   - every entry of the staging directory (a file, or a directory with all
//     below it) takes the place of PATH's entry of that name;
//   - every entry of PATH that the rule claims but this output did not
//     write is removed, so nothing of a larger earlier output stays;
//   - every other entry of PATH is left as it was, so PATH may be "." or a
//     folder full of other files.
// A commit that fails puts PATH back as it was.
//
// The staging directory is PATH/.vorlith-XXXXXX, inside PATH rather than
// beside it: PATH's parent may not be writable (PATH "." in a home
// directory) or may be another file system (PATH a mount point), and a
// move into PATH must be a rename. Until commit or discard the staging
// directory, and PATH itself when open() created it, are registered for
// removal on failure or interrupt (base/cleanup.h). From open() to discard
// (or the end of the object) the run holds PATH (base/folder_claim.h); a
// run that opens PATH while no other run holds it first removes the staging
// directories that dead runs left there.
#ifndef VORLITH_BASE_REPLACING_DIRECTORY_H
#define VORLITH_BASE_REPLACING_DIRECTORY_H

#include <functional>
#include <string>
#include <vector>

#include "base/folder_claim.h"

// What open() found.
enum class DirectoryOpen {
    Opened,       // the staging directory is ready
    NoDirectory,  // PATH is no directory and could not be created as one
    NotWritable,  // PATH is a directory, but no staging directory can be made in it
};

class ReplacingDirectory {
public:
    // Tells whether an entry of PATH, by its name, belongs to the output.
    using Rule = std::function<bool(const std::string& name)>;

    ReplacingDirectory() = default;
    // Discards what was not committed.
    ~ReplacingDirectory();
    ReplacingDirectory(const ReplacingDirectory&) = delete;
    ReplacingDirectory& operator=(const ReplacingDirectory&) = delete;

    // Creates PATH when it does not exist (one level, as mkdir) and the
    // staging directory inside it. owned: the rule for PATH's entries.
    // Returns Opened, or the failure with errno set: for NoDirectory the
    // reason mkdir gave (ENOENT for a missing parent, EACCES), or ENOTDIR
    // when PATH is something else; for NotWritable mkdtemp's reason.
    DirectoryOpen open(const std::string& path, Rule owned);

    // The directory the new output is written into; empty unless open.
    const std::string& staging() const { return staging_; }

    // Puts the staging directory's entries in place of PATH's output as
    // described above and removes the staging directory.
    // REQUIRES: open() returned Opened; nothing writes into the staging
    // directory any more.
    // Returns false with errno set when a move failed; PATH is then as it
    // was before and the staging directory is removed.
    bool commit();

    // Removes the staging directory with everything in it, and PATH when
    // open() created it, it is empty and no other run holds it; PATH's
    // output stays as it was. Gives the hold on PATH up.
    void discard();

private:
    std::string path_;
    std::string staging_;
    Rule owned_;
    int stagingHandle_ = -1;
    int createdHandle_ = -1;  // PATH, when open() created it
    FolderClaim claim_;       // the hold on PATH
};

#endif

// The files of a resource pack or of the game's jar: a zip file, or a
// folder holding the pack's files. Entries are looked up by the exact names
// the caller builds; a name stored in the zip is never turned into a path.
#ifndef VORLITH_COLORS_PACK_FILES_H
#define VORLITH_COLORS_PACK_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What reading one entry gave.
enum class EntryRead { kFound, kMissing, kTooLarge, kDamaged };

class PackFiles {
public:
    // Opens the zip file or the folder at path; null when it is neither
    // (missing, not a zip, a zip whose directory is damaged), with why
    // saying so in a few words.
    static std::unique_ptr<PackFiles> open(const char* path, std::string& why);
    virtual ~PackFiles() = default;

    // Reads the entry of that name ("assets/minecraft/textures/...") into
    // out. An entry whose header gives more than maxBytes is kTooLarge and
    // not inflated; no entry is inflated past the size its header gives. An
    // entry that cannot be read to its end, or holds more or other bytes
    // than its header says (a damaged stream, a wrong checksum), is
    // kDamaged. out is cleared unless the result is kFound.
    virtual EntryRead read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) = 0;
};

// Returns whether path names a zip file (by its first bytes) or a folder
// holding pack.mcmeta.
bool isPackPath(const char* path);

#endif

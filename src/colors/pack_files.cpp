#include "colors/pack_files.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/platform.h"

namespace {

// The local file header that begins every zip file that is not empty, and
// the end record that makes up an empty one.
bool startsLikeZip(const char* path) {
    FILE* fp = openRegularFile(path);
    if (fp == nullptr) return false;
    unsigned char head[4] = {};
    const size_t n = fread(head, 1, 4, fp);
    fclose(fp);
    return n == 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// A zip file read with minizip. Its directory is read once into a map from
// entry name to place, as minizip itself finds a name by reading the
// directory from its start.
class ZipPack : public PackFiles {
public:
    explicit ZipPack(unzFile zip) : zip_(zip) {}
    ~ZipPack() override { unzClose(zip_); }

    // Reads the directory. Returns false when an entry of it cannot be read.
    bool index() {
        std::vector<char> name(65536);
        for (int at = unzGoToFirstFile(zip_); at != UNZ_END_OF_LIST_OF_FILE; at = unzGoToNextFile(zip_)) {
            unz_file_info64 info;
            unz64_file_pos pos;
            if (at != UNZ_OK ||
                unzGetCurrentFileInfo64(zip_, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr,
                                        0) != UNZ_OK ||
                unzGetFilePos64(zip_, &pos) != UNZ_OK)
                return false;
            // The first entry of a name is the one found.
            places_.emplace(std::string(name.data(), std::min<size_t>(info.size_filename, name.size() - 1)),
                            pos);
        }
        return true;
    }

    EntryRead read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        const auto place = places_.find(name);
        if (place == places_.end()) return EntryRead::kMissing;
        unz64_file_pos pos = place->second;
        unz_file_info64 info;
        if (unzGoToFilePos64(zip_, &pos) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return EntryRead::kDamaged;
        if (info.uncompressed_size > maxBytes) return EntryRead::kTooLarge;
        if (unzOpenCurrentFile(zip_) != UNZ_OK) return EntryRead::kDamaged;
        out.resize(size_t(info.uncompressed_size));
        size_t total = 0;
        EntryRead result = EntryRead::kFound;
        while (total < out.size()) {
            const int n = unzReadCurrentFile(zip_, out.data() + total, unsigned(out.size() - total));
            if (n <= 0) {
                result = EntryRead::kDamaged;
                break;
            }
            total += size_t(n);
        }
        // minizip stops at the size the entry's header gives; a stream that
        // holds more, or other bytes, fails the entry's checksum here.
        uint8_t more;
        if (result == EntryRead::kFound && unzReadCurrentFile(zip_, &more, 1) != 0)
            result = EntryRead::kDamaged;
        if (unzCloseCurrentFile(zip_) != UNZ_OK) result = EntryRead::kDamaged;
        if (result != EntryRead::kFound) out.clear();
        return result;
    }

private:
    unzFile zip_;
    std::map<std::string, unz64_file_pos> places_;
};

class FolderPack : public PackFiles {
public:
    explicit FolderPack(std::string dir) : dir_(std::move(dir)) {}

    EntryRead read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        const std::string path = dir_ + "/" + name;
        FileStatus st{};
        if (_stat(path.c_str(), &st) != 0) return EntryRead::kMissing;
        if ((st.st_mode & kModeTypeMask) != kModeRegular) return EntryRead::kDamaged;
        if (uint64_t(st.st_size) > maxBytes) return EntryRead::kTooLarge;
        FILE* fp = openRegularFile(path.c_str());
        if (fp == nullptr) return EntryRead::kDamaged;
        out.resize(maxBytes + 1);
        const size_t n = fread(out.data(), 1, out.size(), fp);
        const bool failed = ferror(fp) != 0;
        fclose(fp);
        if (failed || n > maxBytes) {
            out.clear();
            return failed ? EntryRead::kDamaged : EntryRead::kTooLarge;
        }
        out.resize(n);
        return EntryRead::kFound;
    }

private:
    std::string dir_;
};

}  // namespace

std::unique_ptr<PackFiles> PackFiles::open(const char* path, std::string& why) {
    if (dirExists(path)) {
        if (fileExists((std::string(path) + "/pack.mcmeta").c_str()))
            return std::unique_ptr<PackFiles>(new FolderPack(path));
        why = "a folder without pack.mcmeta, so no resource pack";
        return nullptr;
    }
    if (!fileExists(path)) {
        why = "no such file";
        return nullptr;
    }
    unzFile zip = unzOpen64(path);
    if (zip == nullptr) {
        why = "not a readable zip file (no zip directory found)";
        return nullptr;
    }
    std::unique_ptr<ZipPack> pack(new ZipPack(zip));
    if (!pack->index()) {
        why = "not a readable zip file (its directory is damaged)";
        return nullptr;
    }
    return std::unique_ptr<PackFiles>(pack.release());
}

bool isPackPath(const char* path) {
    if (dirExists(path)) return fileExists((std::string(path) + "/pack.mcmeta").c_str());
    return startsLikeZip(path);
}

#include "colors/pack_files.h"

#include <zip.h>

#include <cstdio>
#include <cstring>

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

class ZipPack : public PackFiles {
public:
    explicit ZipPack(zip_t* zip) : zip_(zip) {}
    ~ZipPack() override { zip_discard(zip_); }

    EntryRead read(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) override {
        out.clear();
        const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_ENC_RAW);
        if (index < 0) return EntryRead::kMissing;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0) return EntryRead::kDamaged;
        if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > maxBytes) return EntryRead::kTooLarge;
        zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (file == nullptr) return EntryRead::kDamaged;
        // One byte more than allowed: an entry whose header lies about its
        // size shows itself by filling it.
        out.resize(maxBytes + 1);
        size_t total = 0;
        EntryRead result = EntryRead::kFound;
        while (total < out.size()) {
            const zip_int64_t n = zip_fread(file, out.data() + total, out.size() - total);
            if (n < 0) {
                result = EntryRead::kDamaged;
                break;
            }
            if (n == 0) break;
            total += size_t(n);
        }
        zip_fclose(file);
        if (result == EntryRead::kFound && total > maxBytes) result = EntryRead::kTooLarge;
        if (result == EntryRead::kFound && (st.valid & ZIP_STAT_SIZE) != 0 && total != st.size)
            result = EntryRead::kDamaged;
        if (result != EntryRead::kFound) {
            out.clear();
            return result;
        }
        out.resize(total);
        return result;
    }

private:
    zip_t* zip_;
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
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_RDONLY, &error);
    if (zip == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        why = std::string("not a readable zip file (") + zip_error_strerror(&e) + ")";
        zip_error_fini(&e);
        return nullptr;
    }
    return std::unique_ptr<PackFiles>(new ZipPack(zip));
}

bool isPackPath(const char* path) {
    if (dirExists(path)) return fileExists((std::string(path) + "/pack.mcmeta").c_str());
    return startsLikeZip(path);
}

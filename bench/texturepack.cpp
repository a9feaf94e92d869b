// The time to read block colours from a jar-sized zip: 1,000 textures of
// 25 KB each (80 x 80 RGBA noise, which does not compress), 25 MB in all,
// named as the textures the reader looks for (and, past those, others it
// passes over). Prints the zip's size and the best of five readings.
// Usage: texturepack [DIR]   (the zip is written to DIR, default /tmp)
#include <png.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "colors/colors.h"
#include "colors/texture_pack.h"

namespace {

std::vector<uint8_t> noisePng(uint32_t seed) {
    constexpr int kSide = 80;
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    for (uint8_t& v : rgba) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = std::string(argc > 1 ? argv[1] : "/tmp") + "/texturepack-bench.zip";
    std::vector<std::string> names = textureEntries();
    for (int i = 0; names.size() < 1000; ++i)
        names.push_back("assets/minecraft/textures/item/other_" + std::to_string(i) + ".png");
    names.resize(1000);
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t i = 0; i < names.size(); ++i) pictures.push_back(noisePng(uint32_t(i) + 1));

    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return 1;
    for (size_t i = 0; i < names.size(); ++i)
        if (zip_file_add(z, names[i].c_str(), zip_source_buffer(z, pictures[i].data(), pictures[i].size(), 0),
                         0) < 0)
            return 1;
    if (zip_close(z) != 0) return 1;
    FILE* fp = fopen(path.c_str(), "rb");
    fseek(fp, 0, SEEK_END);
    const long bytes = ftell(fp);
    fclose(fp);

    // What the reader prints is not measured: the figure goes to stderr.
    if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
    const size_t looked = textureEntries().size();
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        loadColors();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = applyTexturePack(path.c_str());
        fflush(stdout);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!ok) return 1;
        if (ms < best) best = ms;
    }
    std::fprintf(stderr,
                 "%zu textures (%zu of them looked for), %.1f MB zip: colours read in %.0f ms (best of 5)\n",
                 names.size(), looked < names.size() ? looked : names.size(), double(bytes) / 1e6, best);
    remove(path.c_str());
    return 0;
}

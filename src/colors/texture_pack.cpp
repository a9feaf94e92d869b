#include "colors/texture_pack.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "colors/block_appearances.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "colors/mcregion_kinds.h"
#include "colors/pack_files.h"

namespace {

// When the game tints a texture with its default colour.
enum class TextureTint : uint8_t { kNone, kAlways, kWhenGrey };

struct AppearanceTexture {
    const char* modern;  // under textures/block/, "" for none
    const char* legacy;  // under textures/blocks/, "" for none
    uint32_t tint;       // 0xRRGGBB
    TextureTint tinted;
    bool fixedAlpha;  // the row's alpha is the table's convention
};

#include "colors/generated/appearance_textures.inc"

// The largest side of a texture, and the most pixels of a picture decoded
// whole (a colour map, or an interlaced texture, which libpng cannot stop
// reading after its first frame).
constexpr png_uint_32 kMaxTextureSide = 1024;
constexpr uint64_t kMaxPicturePixels = 4u << 20;
constexpr const char* kTextures = "assets/minecraft/textures/";

// ---------------------------------------------------------------------------
// PNG decoding from memory

struct MemoryCursor {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* c = static_cast<MemoryCursor*>(png_get_io_ptr(png));
    if (c->bytes->size() - c->at < n) png_error(png, "truncated");
    memcpy(out, c->bytes->data() + c->at, n);
    c->at += n;
}

// libpng's own handlers print to standard error; a damaged picture is
// reported by the caller instead.
void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// Asks libpng for 8-bit RGBA whatever the stored form.
void expandToRgba(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// The rows of the picture to decode, or the reason there are none.
PictureRead rowsToRead(png_uint_32 w, png_uint_32 h, bool firstFrame, bool interlaced, png_uint_32& rows) {
    rows = h;
    if (firstFrame) {
        if (h % w != 0) return PictureRead::kOddSize;
        if (w > kMaxTextureSide) return PictureRead::kTooLarge;
        if (!interlaced) rows = w;
    }
    return uint64_t(w) * rows > kMaxPicturePixels ? PictureRead::kTooLarge : PictureRead::kOk;
}

// libpng reports errors by a long jump back to setjmp, past any
// destructor: the two functions that call it hold no objects that have one.

// Reads the header and sets up 8-bit RGBA rows. Returns false for a damaged
// header.
bool readHeader(png_structp png, png_infop info, png_uint_32& w, png_uint_32& h, bool& interlaced) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    expandToRgba(png, info);
    return w > 0 && png_get_rowbytes(png, info) == size_t(w) * 4;
}

// Reads the first count rows (all of them when interlaced). Returns false
// for damaged pixel data.
bool readRows(png_structp png, png_bytep* rows, png_uint_32 count, bool interlaced) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (interlaced) {
        png_read_image(png, rows);
        return true;
    }
    for (png_uint_32 y = 0; y < count; ++y) png_read_row(png, rows[y], nullptr);
    return true;
}

PictureRead decodeWith(png_structp png, png_infop info, bool firstFrame, RgbaImage& out) {
    png_uint_32 w = 0, h = 0, rows = 0;
    bool interlaced = false;
    if (!readHeader(png, info, w, h, interlaced)) return PictureRead::kDamaged;
    const PictureRead size = rowsToRead(w, h, firstFrame, interlaced, rows);
    if (size != PictureRead::kOk) return size;
    std::vector<uint8_t> pixels(size_t(w) * rows * 4);
    std::vector<png_bytep> rowPointers(rows);
    for (png_uint_32 y = 0; y < rows; ++y) rowPointers[y] = pixels.data() + size_t(w) * 4 * y;
    if (!readRows(png, rowPointers.data(), rows, interlaced)) return PictureRead::kDamaged;
    // Of an interlaced strip, read whole, the first frame is kept.
    out.width = int(w);
    out.height = int(firstFrame ? w : h);
    pixels.resize(size_t(w) * out.height * 4);
    out.rgba.swap(pixels);
    return PictureRead::kOk;
}

}  // namespace

PictureRead decodePicture(const std::vector<uint8_t>& bytes, bool firstFrame, RgbaImage& out) {
    out = RgbaImage{};
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return PictureRead::kDamaged;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PictureRead::kDamaged;
    }
    MemoryCursor cursor{&bytes, 0};
    png_set_read_fn(png, &cursor, readFromMemory);
    png_set_user_limits(png, 1u << 16, 1u << 20);
    const PictureRead result = decodeWith(png, info, firstFrame, out);
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != PictureRead::kOk) out = RgbaImage{};
    return result;
}

namespace {

const char* describe(EntryRead r) {
    return r == EntryRead::kTooLarge ? "larger than a texture can be" : "damaged in the zip file";
}
const char* describe(PictureRead r) {
    switch (r) {
        case PictureRead::kOddSize: return "neither square nor a strip of square frames";
        case PictureRead::kTooLarge: return "a picture too large for a texture";
        default: return "not a readable PNG picture";
    }
}

// Reads and decodes one entry. Returns false with why when it is there but
// cannot be read; missing is set when it is not there.
bool readPicture(PackFiles& pack, const std::string& entry, bool firstFrame, RgbaImage& out, bool& missing,
                 std::string& why) {
    std::vector<uint8_t> bytes;
    const EntryRead r = pack.read(entry, kMaxTextureBytes, bytes);
    missing = r == EntryRead::kMissing;
    if (missing) return false;
    if (r != EntryRead::kFound) {
        why = describe(r);
        return false;
    }
    const PictureRead p = decodePicture(bytes, firstFrame, out);
    if (p != PictureRead::kOk) why = describe(p);
    return p == PictureRead::kOk;
}

}  // namespace

bool readPackPicture(const char* path, const std::string& entry, RgbaImage& out, std::string& why) {
    const std::unique_ptr<PackFiles> pack = PackFiles::open(path, why);
    if (pack == nullptr) return false;
    bool missing = false;
    if (readPicture(*pack, entry, false, out, missing, why)) return true;
    if (missing) why = "no " + entry;
    return false;
}

namespace {

// A texture's colour as getTileRGBA gives a tile's, alpha unscaled.
struct TextureColor {
    int r = 0, g = 0, b = 0, a = 0, noise = 0;
};

// Whether every visible pixel is grey: the game's tinted water of 1.12 is
// grey, its earlier and later water already blue.
bool isGrey(const RgbaImage& image) {
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const uint8_t* p = &image.rgba[i];
        if (p[3] != 0 && (abs(p[0] - p[1]) > 8 || abs(p[1] - p[2]) > 8)) return false;
    }
    return true;
}

// The pictures of one pack, each read once, and what could not be read.
class PackTextures {
public:
    explicit PackTextures(PackFiles& pack) : pack_(pack) {}

    // The colour of an appearance's texture with its tint; false when the
    // pack has no readable texture for it.
    bool colorOf(const AppearanceTexture& t, TextureColor& c) {
        const RgbaImage* image = find("block/", t.modern);
        if (image == nullptr) image = find("blocks/", t.legacy);
        if (image == nullptr) return false;
        const bool tinted =
            t.tinted == TextureTint::kAlways || (t.tinted == TextureTint::kWhenGrey && isGrey(*image));
        if (!tinted)
            return averagePixels(image->rgba.data(), size_t(image->width) * 4, image->width, image->height,
                                 10, c.r, c.g, c.b, c.a, c.noise);
        const int tint[3] = {int(t.tint >> 16 & 255), int(t.tint >> 8 & 255), int(t.tint & 255)};
        std::vector<uint8_t> px(image->rgba);
        for (size_t i = 0; i < px.size(); ++i)
            if (i % 4 != 3) px[i] = uint8_t(px[i] * tint[i % 4] / 255);
        return averagePixels(px.data(), size_t(image->width) * 4, image->width, image->height, 10, c.r, c.g,
                             c.b, c.a, c.noise);
    }

    int found() const { return found_; }
    int failed() const { return failed_; }
    // The first entry that could not be read, and why.
    const std::string& firstFailure() const { return firstFailure_; }

private:
    // The decoded texture folder/name.png, or null.
    const RgbaImage* find(const char* folder, const char* name) {
        if (*name == '\0') return nullptr;
        const std::string entry = std::string(kTextures) + folder + name + ".png";
        auto it = cache_.find(entry);
        if (it == cache_.end()) it = cache_.emplace(entry, load(entry)).first;
        return it->second.get();
    }

    std::unique_ptr<RgbaImage> load(const std::string& entry) {
        std::unique_ptr<RgbaImage> image(new RgbaImage);
        bool missing = false;
        std::string why;
        if (readPicture(pack_, entry, true, *image, missing, why)) {
            ++found_;
            return image;
        }
        if (!missing && failed_++ == 0) firstFailure_ = entry + ": " + why;
        return nullptr;
    }

    PackFiles& pack_;
    std::unordered_map<std::string, std::unique_ptr<RgbaImage>> cache_;
    int found_ = 0;
    int failed_ = 0;
    std::string firstFailure_;
};

// Whether a shape fills its sprite, as the table's alpha conventions count it.
bool fillsSprite(BlockShape shape) { return shape == BlockShape::kFullBlock || shape == BlockShape::kGrass; }

void applyToAppearances(PackTextures& textures) {
    for (size_t i = 0; i < kAppearanceCount; ++i) {
        TextureColor c;
        if (!textures.colorOf(kAppearanceTextures[i], c)) continue;
        std::array<uint8_t, 8>& e = g_AppearanceColors[i];
        int a = c.a;
        if (kAppearanceTextures[i].fixedAlpha)
            a = e[PALPHA];
        else if (!fillsSprite(kAppearanceRows[i].shape) && a > 254)
            a = 254;
        e[PRED] = uint8_t(c.r);
        e[PGREEN] = uint8_t(c.g);
        e[PBLUE] = uint8_t(c.b);
        e[PALPHA] = uint8_t(a);
        e[NOISE] = uint8_t(c.noise);
        e[BRIGHTNESS] = colorBrightness(c.r, c.g, c.b);
    }
}

// The appearance of every McRegion kind (cell value): that of the first
// id and data value drawn as it; kNoAppearance for none.
std::array<uint16_t, 256> kindAppearances() {
    std::array<uint16_t, 256> out;
    out.fill(kNoAppearance);
    for (int id = 0; id < 256; ++id)
        for (int d = 0; d < 16; ++d) {
            uint16_t& a = out[mcRegionKind(id, d)];
            if (a == kNoAppearance) a = kNumericAppearance[id][d];
        }
    return out;
}

// The colour table's entries that an atlas sets, from their kind's texture,
// scaled and kept as extractColors does.
void applyToKinds(PackTextures& textures) {
    static const std::array<uint16_t, 256> kinds = kindAppearances();
    for (int v = 1; v < 255; ++v) {
        if (v == block::kTorch || kTextureTiles[v][0] < 0 || kinds[size_t(v)] == kNoAppearance) continue;
        TextureColor c;
        if (!textures.colorOf(kAppearanceTextures[kinds[size_t(v)]], c)) continue;
        const int a = c.a * kTextureTiles[v][2] / 10;
        setTextureColor(v, c.r, c.g, c.b, a > 255 ? 255 : a, c.noise);
    }
}

}  // namespace

std::vector<std::string> textureEntries() {
    std::vector<std::string> out;
    std::unordered_map<std::string, bool> seen;
    for (const char* folder : {"block/", "blocks/"})
        for (const AppearanceTexture& t : kAppearanceTextures) {
            const char* name = folder[5] == '/' ? t.modern : t.legacy;
            const std::string entry = std::string(kTextures) + folder + name + ".png";
            if (*name != '\0' && seen.emplace(entry, true).second) out.push_back(entry);
        }
    return out;
}

bool applyTexturePack(const char* path) {
    std::string why;
    const std::unique_ptr<PackFiles> pack = PackFiles::open(path, why);
    if (pack == nullptr) {
        puts("Error: could not read the textures of a resource pack or jar.");
        printf("%s: %s\n", path, why.c_str());
        return false;
    }
    PackTextures textures(*pack);
    applyToAppearances(textures);
    applyToKinds(textures);
    if (textures.failed() > 0) {
        printf("Note: %d textures could not be read; their blocks keep their colours.\n", textures.failed());
        printf("%s: %s%s\n", path, textures.firstFailure().c_str(),
               textures.failed() > 1 ? ", and others" : "");
    }
    if (textures.found() == 0 && textures.failed() == 0) {
        puts("Note: no block textures found in a resource pack or jar; its blocks keep their colours.");
        printf("%s: nothing under assets/minecraft/textures/block/ or textures/blocks/\n", path);
        return true;
    }
    printf("Loaded %d block textures from %s\n", textures.found(), path);
    return true;
}

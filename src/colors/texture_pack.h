// Block colours from the player's own game: the textures of the game's jar
// or of a resource pack (a zip, or a folder with pack.mcmeta), one picture
// per texture under assets/minecraft/textures/block/ (1.13 and later) or
// assets/minecraft/textures/blocks/ (1.5 to 1.12). Each appearance's colour
// is the average of the texture its top is drawn from, as the generated
// tables name it (colors/generated/appearance_textures.inc).
#ifndef VORLITH_COLORS_TEXTURE_PACK_H
#define VORLITH_COLORS_TEXTURE_PACK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest entry read for one texture or colour map, compressed or
// stored: a picture of a pack is a few kilobytes, and a larger one is
// refused before it is inflated any further.
constexpr size_t kMaxTextureBytes = 4u << 20;

// An 8-bit RGBA picture, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// What decoding a PNG entry gave.
enum class PictureRead { kOk, kDamaged, kOddSize, kTooLarge };

// Decodes a PNG of any colour type and depth into 8-bit RGBA. With
// firstFrame the picture is a texture: a square, or a strip of square
// frames one under the other (an animation), of which only the first is
// decoded; a texture that is neither is kOddSize. Without it the whole
// picture is decoded.
PictureRead decodePicture(const std::vector<uint8_t>& png, bool firstFrame, RgbaImage& out);

// Reads the picture entry (a name inside the pack, "assets/minecraft/...")
// of the pack at path, whole. Returns false with why (a few words) when the
// pack or the entry cannot be read.
bool readPackPicture(const char* path, const std::string& entry, RgbaImage& out, std::string& why);

// The entries applyTexturePack looks for, each once: the textures under
// textures/block/, then those under textures/blocks/.
std::vector<std::string> textureEntries();

// Sets the colour of every appearance (g_AppearanceColors) and of the
// colour table's entries of the McRegion kinds that an atlas has a tile for
// (colors/extractcolors.h: every one but the torch) whose texture the pack
// at path holds: the average of the texture's first frame with its default
// tint; where the table's alpha is a convention, it is kept. The others
// keep the colours they had, so that packs applied one after the other
// stack, the later over the earlier. Prints what it read, and a note for
// textures it could not read.
// Returns false, changing nothing, when path is no pack it can read.
bool applyTexturePack(const char* path);

#endif

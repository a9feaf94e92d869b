// Named block ids: the game's ids of the Alpha and Beta versions, and the
// ids 231 to 254 that the chunk decoder derives from data values (leaf,
// half-step, log and wool kinds). The colour table (colors.cpp) holds the
// colour of each.
#ifndef VORLITH_COLORS_BLOCK_IDS_H
#define VORLITH_COLORS_BLOCK_IDS_H

#include <cstdint>

namespace block {

// Names the block ids so that code can compare and index by them; each value is also a row number
// in the colour table. Ids up to 122 are the game's own, while 231 to 254 stand for variants that
// share one game id and differ only in their data value. Numbers without a name here, such as 19,
// 36, 47 and 123 to 230, have no built-in colour either, so loadColors leaves their rows all 0.
// Air is the one named id that a colours file cannot change, because loadColorsFromFile rejects
// ids below 1.
constexpr uint8_t kAir = 0;
constexpr uint8_t kStone = 1;
constexpr uint8_t kGrass = 2;
constexpr uint8_t kDirt = 3;
constexpr uint8_t kCobblestone = 4;
constexpr uint8_t kWoodenPlanks = 5;
constexpr uint8_t kSapling = 6;
constexpr uint8_t kBedrock = 7;
// Flowing and still water are separate ids with equal built-in colours, as are the two lava ids; a
// colours file has to change both rows to keep them alike.
constexpr uint8_t kWaterFlowing = 8;
constexpr uint8_t kWater = 9;
constexpr uint8_t kLavaFlowing = 10;
constexpr uint8_t kLava = 11;
constexpr uint8_t kSand = 12;
constexpr uint8_t kGravel = 13;
constexpr uint8_t kGoldOre = 14;
constexpr uint8_t kIronOre = 15;
constexpr uint8_t kCoalOre = 16;
constexpr uint8_t kLog = 17;
// Leaves of data 1 to 3 have their own ids, kSpruceLeaves and kBirchLeaves, so a test for leaves
// has to cover all three.
constexpr uint8_t kLeaves = 18;
constexpr uint8_t kGlass = 20;
constexpr uint8_t kLapisLazuliOre = 21;
constexpr uint8_t kLapisLazuliBlock = 22;
constexpr uint8_t kDispenser = 23;
constexpr uint8_t kSandstone = 24;
constexpr uint8_t kNoteBlock = 25;
constexpr uint8_t kBed = 26;
constexpr uint8_t kPoweredRail = 27;
constexpr uint8_t kDetectorRail = 28;
constexpr uint8_t kStickyPiston = 29;
constexpr uint8_t kCobweb = 30;
constexpr uint8_t kTallGrass = 31;
constexpr uint8_t kDeadBush = 32;
constexpr uint8_t kPiston = 33;
constexpr uint8_t kPistonHead = 34;
// White wool keeps the game's id; the other fifteen colours are at 240 to 254.
constexpr uint8_t kWool = 35;
constexpr uint8_t kDandelion = 37;
constexpr uint8_t kRose = 38;
constexpr uint8_t kBrownMushroom = 39;
constexpr uint8_t kRedMushroom = 40;
constexpr uint8_t kGoldBlock = 41;
constexpr uint8_t kIronBlock = 42;
constexpr uint8_t kDoubleStep = 43;
// Has the same colour as kDoubleStep but alpha 254 instead of 255, the value used for blocks that
// do not fill their sprite.
constexpr uint8_t kStep = 44;
constexpr uint8_t kBricks = 45;
constexpr uint8_t kTNT = 46;
constexpr uint8_t kMossStone = 48;
constexpr uint8_t kObsidian = 49;
constexpr uint8_t kTorch = 50;
constexpr uint8_t kFire = 51;
constexpr uint8_t kMonsterSpawner = 52;
constexpr uint8_t kWoodenStairs = 53;
constexpr uint8_t kChest = 54;
constexpr uint8_t kRedstoneWire = 55;
constexpr uint8_t kDiamondOre = 56;
constexpr uint8_t kDiamondBlock = 57;
constexpr uint8_t kCraftingTable = 58;
constexpr uint8_t kCrops = 59;
constexpr uint8_t kFarmland = 60;
constexpr uint8_t kFurnace = 61;
constexpr uint8_t kBurningFurnace = 62;
constexpr uint8_t kSignPost = 63;
constexpr uint8_t kWoodenDoor = 64;
constexpr uint8_t kLadder = 65;
constexpr uint8_t kRails = 66;
constexpr uint8_t kCobblestoneStairs = 67;
constexpr uint8_t kIronDoor = 71;
constexpr uint8_t kRedstoneOre = 73;
constexpr uint8_t kGlowingRedstoneOre = 74;
constexpr uint8_t kRedstoneTorchOff = 75;
constexpr uint8_t kRedstoneTorchOn = 76;
constexpr uint8_t kSnow = 78;
constexpr uint8_t kIce = 79;
constexpr uint8_t kSnowBlock = 80;
constexpr uint8_t kCactus = 81;
constexpr uint8_t kClay = 82;
constexpr uint8_t kSugarCane = 83;
constexpr uint8_t kJukebox = 84;
constexpr uint8_t kFence = 85;
constexpr uint8_t kPumpkin = 86;
constexpr uint8_t kNetherrack = 87;
constexpr uint8_t kSoulSand = 88;
constexpr uint8_t kGlowstone = 89;
constexpr uint8_t kPortal = 90;
constexpr uint8_t kJackOLantern = 91;
constexpr uint8_t kCake = 92;
constexpr uint8_t kRepeaterOff = 93;
constexpr uint8_t kRepeaterOn = 94;
constexpr uint8_t kLockedChest = 95;
constexpr uint8_t kTrapdoor = 96;
// Its built-in colour, alpha and noise equal those of kStone, so the two look the same unless a
// colours file separates them.
constexpr uint8_t kHiddenSilverfish = 97;
constexpr uint8_t kStoneBricks = 98;
constexpr uint8_t kHugeBrownMushroom = 99;
constexpr uint8_t kHugeRedMushroom = 100;
constexpr uint8_t kIronBars = 101;
constexpr uint8_t kGlassPane = 102;
constexpr uint8_t kMelon = 103;
constexpr uint8_t kPumpkinStem = 104;
constexpr uint8_t kMelonStem = 105;
constexpr uint8_t kVines = 106;
constexpr uint8_t kFenceGate = 107;
constexpr uint8_t kBrickStairs = 108;
constexpr uint8_t kStoneBrickStairs = 109;
constexpr uint8_t kMycelium = 110;
constexpr uint8_t kLilyPad = 111;
constexpr uint8_t kNetherBrick = 112;
constexpr uint8_t kNetherBrickFence = 113;
constexpr uint8_t kNetherBrickStairs = 114;
constexpr uint8_t kNetherWart = 115;
constexpr uint8_t kEnchantmentTable = 116;
constexpr uint8_t kBrewingStand = 117;
constexpr uint8_t kCauldron = 118;
constexpr uint8_t kEndPortal = 119;
constexpr uint8_t kEndPortalFrame = 120;
constexpr uint8_t kEndStone = 121;
constexpr uint8_t kDragonEgg = 122;
// First of the derived ids. Leaves data 1 and 3 both map here and data 2 to the next id, so this
// group has no plain offset from data to id.
constexpr uint8_t kSpruceLeaves = 231;
constexpr uint8_t kBirchLeaves = 232;
// Half-steps of data 1 to 5 follow in order, id = 232 + data: brick, data 4, is 236. Their
// built-in alpha is 254, like that of kStep.
constexpr uint8_t kSandstoneHalfStep = 233;
constexpr uint8_t kWoodenHalfStep = 234;
constexpr uint8_t kCobblestoneHalfStep = 235;
constexpr uint8_t kBrickHalfStep = 236;
constexpr uint8_t kStoneBrickHalfStep = 237;
// Logs follow id = 237 + data for data 1 and 2; other logs use kLog.
constexpr uint8_t kSpruceLog = 238;
constexpr uint8_t kBirchLog = 239;
// Dyed wool follows id = 239 + data for data 1 to 15, so red, data 14, is 253. The order must stay
// that of the data values.
constexpr uint8_t kOrangeWool = 240;
constexpr uint8_t kMagentaWool = 241;
constexpr uint8_t kLightBlueWool = 242;
constexpr uint8_t kYellowWool = 243;
constexpr uint8_t kLimeWool = 244;
constexpr uint8_t kPinkWool = 245;
constexpr uint8_t kGrayWool = 246;
constexpr uint8_t kLightGrayWool = 247;
constexpr uint8_t kCyanWool = 248;
constexpr uint8_t kPurpleWool = 249;
constexpr uint8_t kBlueWool = 250;
constexpr uint8_t kBrownWool = 251;
constexpr uint8_t kGreenWool = 252;
constexpr uint8_t kRedWool = 253;
// Highest named id, and the last row dumpColorsToFile writes; 255 has no built-in colour.
constexpr uint8_t kBlackWool = 254;

}  // namespace block

#endif

// Writes the biome tables of src/colors/generated/ from the npm package
// minecraft-data:
//   biomes_1_12.inc     the biomes of Minecraft 1.12 (id, name, temperature,
//                       rainfall), for worlds up to 1.12;
//   biomes_unified.inc  one id space for every world from 1.13 on: the
//                       numeric ids of 1.17 keep their numbers, biomes that
//                       only exist by name (1.18 on) get ids from 176 up;
//                       with temperature, rainfall and water colour;
//   biome_names.inc     every name of those biomes, sorted, with its id:
//                       the 1.17 names and the 1.21 names, so that a biome
//                       renamed in 1.18 is found under both.
//
// The build and the tests only read the committed output; run this again
// only to regenerate it, from the top of the work tree:
//
//   npm install --prefix /tmp/vorlith-gen-biomes minecraft-data@3.119.0
//   node scripts/gen-biome-table.mjs /tmp/vorlith-gen-biomes
//
// The argument is the npm prefix the package was installed into. The
// version is pinned: another one is refused, so that the output only
// changes when this file says so.
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const PACKAGE = "minecraft-data";
const VERSION = "3.119.0";
const DATA = "minecraft-data/data/";
const BIOMES_1_12 = "pc/1.12/biomes.json";
const IDS = "pc/1.17/biomes.json";  // the last numeric ids (1.17.1 shares this file)
const NAMES = "pc/1.21.11/biomes.json";  // the newest names and temperatures
const RAINFALL = "pc/1.19/biomes.json";  // the newest file that still lists rainfall
const OUTPUT_1_12 = "src/colors/generated/biomes_1_12.inc";
const OUTPUT_UNIFIED = "src/colors/generated/biomes_unified.inc";
const OUTPUT_NAMES = "src/colors/generated/biome_names.inc";
const FIRST_NAMED_ID = 176;
const NO_BIOME = 255;

// The biomes 1.18 renamed: 1.17 name -> 1.18 name. Worlds of 1.18 on store
// the new name; it takes the old biome's id.
const RENAMED = {
    mountains: "windswept_hills",
    snowy_tundra: "snowy_plains",
    jungle_edge: "sparse_jungle",
    stone_shore: "stony_shore",
    giant_tree_taiga: "old_growth_pine_taiga",
    wooded_mountains: "windswept_forest",
    wooded_badlands_plateau: "wooded_badlands",
    gravelly_mountains: "windswept_gravelly_hills",
    tall_birch_forest: "old_growth_birch_forest",
    giant_spruce_taiga: "old_growth_spruce_taiga",
    shattered_savanna: "windswept_savanna",
};

// The biomes 1.18 removed (a world upgraded to 1.18 turns them into others);
// they keep their 1.17 rows for worlds of 1.13 to 1.17.
const REMOVED = [
    "snowy_mountains", "mushroom_field_shore", "desert_hills", "wooded_hills", "taiga_hills",
    "mountain_edge", "jungle_hills", "birch_forest_hills", "snowy_taiga_hills", "giant_tree_taiga_hills",
    "badlands_plateau", "deep_warm_ocean", "desert_lakes", "taiga_mountains", "swamp_hills",
    "modified_jungle", "modified_jungle_edge", "tall_birch_hills", "dark_forest_hills",
    "snowy_taiga_mountains", "giant_spruce_taiga_hills", "modified_gravelly_mountains",
    "shattered_savanna_plateau", "modified_wooded_badlands_plateau", "modified_badlands_plateau",
    "bamboo_jungle_hills",
];

// The downfall of the biomes newer than the last file with rainfall.
const LATE_RAINFALL = { cherry_grove: 0.8, pale_garden: 0.8 };

// The water colours of 1.13 on; every other biome has the default.
const DEFAULT_WATER = 0x3f76e4;
const WATER = {
    swamp: 0x617b64, swamp_hills: 0x617b64,
    frozen_ocean: 0x3938c9, deep_frozen_ocean: 0x3938c9, frozen_river: 0x3938c9,
    cold_ocean: 0x3d57d6, deep_cold_ocean: 0x3d57d6,
    snowy_taiga: 0x3d57d6, snowy_taiga_hills: 0x3d57d6, snowy_taiga_mountains: 0x3d57d6,
    snowy_beach: 0x3d57d6,
    lukewarm_ocean: 0x45adf2, deep_lukewarm_ocean: 0x45adf2,
    warm_ocean: 0x43d5ee, deep_warm_ocean: 0x43d5ee,
    meadow: 0x0e4ecf,
    mangrove_swamp: 0x3a7a6a,
    cherry_grove: 0x5db7ef,
    pale_garden: 0x76889d,
};

function fail(message) {
    console.error(`gen-biome-table: ${message}`);
    process.exit(1);
}

// The installed package's data folder, after checking that it is the
// pinned version.
function dataRoot(prefix) {
    const root = join(prefix, "node_modules", PACKAGE);
    let version;
    try {
        version = JSON.parse(readFileSync(join(root, "package.json"), "utf8")).version;
    } catch (e) {
        fail(`no ${PACKAGE} under ${prefix} (${e.message}); install it as the top of this file says`);
    }
    if (version !== VERSION) fail(`${PACKAGE} ${version} found, ${VERSION} expected`);
    return join(root, DATA);
}

// One biome file, checked: ids 0-254 without repeats, names of the form the
// tables print, a number for each of the keys asked.
function readBiomes(root, file, keys) {
    const biomes = JSON.parse(readFileSync(join(root, file), "utf8"));
    const ids = new Set(), names = new Set();
    for (const b of biomes) {
        if (!Number.isInteger(b.id) || b.id < 0 || b.id >= NO_BIOME) fail(`${file}: biome id ${b.id} outside 0-254`);
        if (ids.has(b.id)) fail(`${file}: biome id ${b.id} twice`);
        if (!/^[a-z0-9_]+$/.test(b.name)) fail(`${file}: biome ${b.id} has the name ${JSON.stringify(b.name)}`);
        if (names.has(b.name)) fail(`${file}: biome ${b.name} twice`);
        ids.add(b.id);
        names.add(b.name);
        for (const key of keys)
            if (typeof b[key] !== "number" || !Number.isFinite(b[key])) fail(`${file}: biome ${b.name} has no ${key}`);
    }
    return biomes;
}

// The 1.12 list: every id of 0-39 and 127 present, the others among the
// mutated ids 129-167.
function biomes1_12(root) {
    const biomes = readBiomes(root, BIOMES_1_12, ["temperature", "rainfall"]);
    const seen = new Set(biomes.map((b) => b.id));
    for (let id = 0; id <= 39; ++id) if (!seen.has(id)) fail(`1.12 biome ${id} missing`);
    if (!seen.has(127)) fail("1.12 biome 127 missing");
    for (const id of seen)
        if (id > 39 && id !== 127 && (id < 129 || id > 167)) fail(`biome ${id} is no 1.12 id`);
    return [...biomes].sort((a, b) => a.id - b.id);
}

// The unified rows and the name index. A 1.17 biome keeps its id and takes
// the 1.21 row of its name (its new name when 1.18 renamed it); a removed
// one keeps its 1.17 row; a biome of 1.21 without a 1.17 id gets the next
// id from 176 on, in the order of the names.
function unifiedBiomes(root, old) {
    const ids = readBiomes(root, IDS, ["temperature", "rainfall"]);
    const names = readBiomes(root, NAMES, ["temperature"]);
    const rain = new Map(readBiomes(root, RAINFALL, ["rainfall"]).map((b) => [b.name, b.rainfall]));
    const byNewName = new Map(names.map((b) => [b.name, b]));
    const rows = [], index = new Map();
    const named = (name, id) => {
        if (index.has(name) && index.get(name) !== id) fail(`name ${name} has ids ${index.get(name)} and ${id}`);
        index.set(name, id);
    };
    const rainfallOf = (name) => {
        const r = rain.has(name) ? rain.get(name) : LATE_RAINFALL[name];
        if (typeof r !== "number") fail(`no rainfall for ${name}`);
        return r;
    };
    for (const b of ids) {
        if (b.id >= FIRST_NAMED_ID) fail(`1.17 id ${b.id} reaches the named ids`);
        const newName = RENAMED[b.name] ?? b.name;
        const now = byNewName.get(newName);
        if (!now && !REMOVED.includes(b.name)) fail(`1.17 biome ${b.name} is neither in 1.21 nor removed`);
        if (now && REMOVED.includes(b.name)) fail(`removed biome ${b.name} is in 1.21`);
        if (RENAMED[b.name] && !now) fail(`renamed biome ${b.name}: no ${newName} in 1.21`);
        if (now) rows.push({ id: b.id, name: newName, temperature: now.temperature, rainfall: rainfallOf(newName) });
        else rows.push({ id: b.id, name: b.name, temperature: b.temperature, rainfall: b.rainfall });
        named(b.name, b.id);
        named(newName, b.id);
    }
    for (const b of old) if (index.get(b.name) !== b.id) fail(`1.12 biome ${b.id} ${b.name} is not so in 1.17`);
    let next = FIRST_NAMED_ID;
    for (const b of [...names].sort((a, c) => (a.name < c.name ? -1 : 1))) {
        if (index.has(b.name)) continue;
        if (next >= NO_BIOME) fail("more named biomes than ids below 255");
        rows.push({ id: next, name: b.name, temperature: b.temperature, rainfall: rainfallOf(b.name) });
        named(b.name, next++);
    }
    for (const name of Object.keys(WATER)) if (!index.has(name)) fail(`water colour of unknown biome ${name}`);
    for (const r of rows) r.water = WATER[r.name] ?? DEFAULT_WATER;
    rows.sort((a, b) => a.id - b.id);
    // Byte order, as the C++ look-up compares.
    const sorted = [...index].sort(([a], [b]) => (a < b ? -1 : 1));
    return { rows, names: sorted };
}

// A C++ float literal that reads back as the package's decimal.
function floatLiteral(value) {
    const text = Number.isInteger(value) ? value.toFixed(1) : String(value);
    if (/e/i.test(text)) fail(`number ${value} has no plain decimal form`);
    return `${text}f`;
}

function hex(value) {
    return `0x${value.toString(16).toUpperCase().padStart(6, "0")}`;
}

function header(sources, what) {
    return [
        `// Generated by scripts/gen-biome-table.mjs from ${PACKAGE} ${VERSION}`,
        `// (${sources.map((s) => "data/" + s).join(", ")}); do not edit by hand.`,
        ...what.map((line) => `// ${line}`),
    ];
}

function render1_12(biomes) {
    const lines = header([BIOMES_1_12], ["One BiomeRow per biome of Minecraft 1.12, in id order:",
                                         "{id, name, temperature, rainfall}."]);
    for (const b of biomes)
        lines.push(`{${b.id}, "${b.name}", ${floatLiteral(b.temperature)}, ${floatLiteral(b.rainfall)}},`);
    return lines.join("\n") + "\n";
}

function renderUnified(rows) {
    const lines = header([IDS, NAMES, RAINFALL], [
        "One BiomeRow per biome from 1.13 on, in id order: the ids of 1.17,",
        `then the biomes known by name only from ${FIRST_NAMED_ID} on.`,
        "{id, name, temperature, rainfall, water colour}; the name is the 1.21 one.",
    ]);
    for (const b of rows)
        lines.push(`{${b.id}, "${b.name}", ${floatLiteral(b.temperature)}, ${floatLiteral(b.rainfall)}, ${hex(b.water)}},`);
    return lines.join("\n") + "\n";
}

function renderNames(names) {
    const lines = header([IDS, NAMES], ["Every biome name of 1.13 to 1.21 with its id, sorted by name:",
                                        "{name, id}."]);
    for (const [name, id] of names) lines.push(`{"${name}", ${id}},`);
    return lines.join("\n") + "\n";
}

const prefix = process.argv[2];
if (!prefix) fail("usage: node scripts/gen-biome-table.mjs NPM_PREFIX");
const top = join(dirname(fileURLToPath(import.meta.url)), "..");
const root = dataRoot(prefix);
const old = biomes1_12(root);
const unified = unifiedBiomes(root, old);
const outputs = [
    [OUTPUT_1_12, render1_12(old), `${old.length} biomes`],
    [OUTPUT_UNIFIED, renderUnified(unified.rows), `${unified.rows.length} biomes`],
    [OUTPUT_NAMES, renderNames(unified.names), `${unified.names.length} names`],
];
for (const [file, text, count] of outputs) {
    const out = join(top, file);
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, text);
    console.log(`${file}: ${count}`);
}

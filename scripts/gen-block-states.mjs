#!/usr/bin/env node
// Writes src/colors/generated/: the appearance table of the numeric block ids
// of Minecraft 1.12 (gen-block-table.mjs) and, after its rows, the rows of the
// named blocks of 1.13-1.21, with the table that finds the appearance of a
// named block state. Run it through scripts/gen-block-table.sh, which installs
// the pinned npm packages into a scratch folder and passes that folder here.
//
// Where the facts come from:
// - Every block name of minecraft-data's block lists from 1.13 to the newest
//   1.21 (pc/VERSION/blocks.json), with its properties and their values; a
//   name that a later version dropped (grass, sign, grass_path, chain) keeps
//   the properties of the last list that has it.
// - A name 1.12 had (legacy.json names its flattened states) keeps the rows
//   of the numeric table: the state that an id:data flattens to has the
//   appearance of that id:data, so a converted world looks the same.
// - Every other name's rows are made as the 1.12 rows are (makeRow), from
//   the newest block state files, models and textures of minecraft-assets.
// - The key of a block: the properties that change its look from above.
//   For a 1.12 name those the 1.12 key reads (appearanceKey), for a newer
//   one its slab type and those of KEY_CANDIDATES whose values show other
//   textures; waterlogged (the block is drawn as the water around it) and
//   snowy (drawn as snow) for both. A property that ends up changing no
//   appearance is left out of the key.

import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {Assets, PINNED, appearanceKey, buildTable, checkVersions, CROPS_BY_AGE, DOUBLE_PLANTS, FLOWERS, makeRow,
        parseState, shapeOf} from './gen-block-table.mjs';

// The newest block list and assets read.
const NEWEST = '1.21.11';

// ---------------------------------------------------------------------------
// Names

// Names renamed since 1.13, to the 1.13 name that 1.12's blocks flatten to.
const LEGACY_NAME_OF = {short_grass: 'grass', dirt_path: 'grass_path', oak_sign: 'sign', oak_wall_sign: 'wall_sign'};

// Names of 1.13 and later that look the same as another: the wall-mounted
// forms of torches, signs, banners, heads and coral fans, waxed copper, cakes
// with a candle, and the chain that 1.21.9 renamed.
function modernBase(name) {
    if (name === 'chain') return 'iron_chain';
    if (name.endsWith('candle_cake')) return 'cake';
    return name.replace(/^waxed_/, '').replace(/_wall_(torch|sign|hanging_sign|banner|skull|head|fan)$/, '_$1')
        .replace(/^wall_torch$/, 'torch');
}

const AIR = ['air', 'cave_air', 'void_air'];
// Blocks that only live in water and are drawn as the water they fill.
const WATER_LOOK = ['water', 'seagrass', 'tall_seagrass', 'kelp', 'kelp_plant', 'bubble_column'];
// Properties of a newer block kept in its key where their values show other
// textures (crop ages, lit bulbs, berries, the halves of tall plants, ...).
const KEY_CANDIDATES = ['age', 'lit', 'berries', 'half', 'bloom', 'leaves', 'creaking_heart_state'];

// ---------------------------------------------------------------------------
// Shapes and colours of the newer families

const COLOURS = ['white', 'orange', 'magenta', 'light_blue', 'yellow', 'lime', 'pink', 'gray', 'light_gray', 'cyan',
                 'purple', 'blue', 'brown', 'green', 'red', 'black'];
const NEW_FLOWERS = ['cornflower', 'lily_of_the_valley', 'wither_rose', 'torchflower', 'closed_eyeblossom',
                     'open_eyeblossom', 'cactus_flower', 'pitcher_plant', 'spore_blossom', 'firefly_bush'];
const NEW_CROPS = ['sweet_berry_bush', 'torchflower_crop', 'pitcher_crop'];
const NEW_PLANTS = ['mangrove_propagule', 'nether_sprouts', 'crimson_roots', 'warped_roots', 'hanging_roots',
                    'bamboo', 'bamboo_sapling', 'sea_pickle', 'small_dripleaf', 'big_dripleaf_stem', 'glow_lichen',
                    'turtle_egg', 'pale_hanging_moss', 'cave_vines', 'cave_vines_plant', 'weeping_vines',
                    'weeping_vines_plant', 'twisting_vines', 'twisting_vines_plant', 'crimson_fungus',
                    'warped_fungus', 'attached_pumpkin_stem', 'attached_melon_stem', 'dead_bush', 'azalea',
                    'flowering_azalea'];
const NEW_TORCH_LIKE = ['lantern', 'soul_lantern', 'lightning_rod', 'candle', 'amethyst_cluster', 'small_amethyst_bud',
                        'medium_amethyst_bud', 'large_amethyst_bud', 'pointed_dripstone', 'brewing_stand', 'bell',
                        'conduit', 'heavy_core'];
const NEW_HALF_HIGH = ['stonecutter', 'campfire', 'soul_campfire', 'sculk_sensor', 'calibrated_sculk_sensor',
                       'sculk_shrieker', 'cake'];

// The shape of a row of a newer block: the 1.12 families (shapeOf), and the
// families 1.13 and later added to them.
function modernShapeOf(key, base) {
    const old = shapeOf(key, base);
    if (old !== 'kFullBlock' || /_slab\[type=double\]$/.test(key)) return old;
    const bare = base.replace(/^(waxed_)?((exposed|weathered|oxidized)_)?/, '');
    if (['pink_petals', 'wildflowers', 'leaf_litter', 'sculk_vein', 'frogspawn', 'resin_clump', 'big_dripleaf']
            .includes(base))
        return 'kThinLayer';
    if (base.endsWith('_torch') || base.endsWith('_banner') || base.endsWith('_candle') || base.endsWith('_lantern') ||
        NEW_TORCH_LIKE.includes(bare))
        return 'kTorch';
    if (base.endsWith('_bars') || base.endsWith('_chain') || bare === 'iron_chain' || base === 'scaffolding')
        return 'kFence';
    if (['soul_fire', 'short_grass', 'bush', 'short_dry_grass', 'tall_dry_grass'].includes(base)) return 'kFire';
    if (base.endsWith('_bed') || base.endsWith('candle_cake') || base.endsWith('_skull') || base.endsWith('_head') ||
        NEW_HALF_HIGH.includes(base))
        return 'kHalfStep';
    if (NEW_FLOWERS.includes(base) || NEW_CROPS.includes(base) || NEW_PLANTS.includes(base) ||
        base.endsWith('_coral') || base.endsWith('_coral_fan') || base.endsWith('_sapling'))
        return 'kPlant';
    return 'kFullBlock';
}

// The top of blocks the game draws from an entity texture, as in
// TEXTURE_OVERRIDES of the 1.12 rows: beds, signs, chests and heads.
function modernOverrides() {
    const o = {};
    for (const c of COLOURS) o[`${c}_bed`] = {file: `entity/bed/${c}`, regions: [[6, 6, 16, 16], [6, 28, 16, 16]]};
    for (const wood of ['spruce', 'birch', 'jungle', 'acacia', 'dark_oak', 'mangrove', 'cherry', 'pale_oak', 'bamboo',
                        'crimson', 'warped'])
        o[`${wood}_sign`] = {file: `entity/signs/${wood}`, regions: [[2, 2, 24, 12]]};
    const lid = [[14, 0, 14, 14]];
    for (const stage of ['', 'exposed_', 'weathered_', 'oxidized_']) {
        const file = `entity/chest/copper${stage ? '_' + stage.slice(0, -1) : ''}`;
        o[`${stage}copper_chest`] = o[`waxed_${stage}copper_chest`] = {file, regions: lid};
    }
    const head = [[8, 0, 8, 8]];
    o.wither_skeleton_skull = {file: 'entity/skeleton/wither_skeleton', regions: head};
    o.zombie_head = {file: 'entity/zombie/zombie', regions: head};
    o.creeper_head = {file: 'entity/creeper/creeper', regions: head};
    o.player_head = {file: 'entity/player/wide/steve', regions: head};
    return o;
}

// HAND-PICKED COLOURS: blocks whose look no single texture gives, as
// [red, green, blue, alpha, noise]. The dragon head is the dragon's dark
// scales; the piglin head its pink snout and skin.
const HAND_COLOURS = {
    dragon_head: [27, 27, 33, 255, 2],
    piglin_head: [214, 150, 128, 255, 2],
};

// Rows that take the colour of a row of their family: a banner is the cloth
// of its colour, as its wool.
function familyOf(base) {
    const m = /^(.*)_banner$/.exec(base);
    return m && COLOURS.includes(m[1]) ? `${m[1]}_wool` : null;
}

// ---------------------------------------------------------------------------
// Block lists

function readJson(...parts) { return JSON.parse(fs.readFileSync(path.join(...parts))); }

// Every block name of 1.13 and later with its properties ({name, values,
// def}: the value names and the default's index), the newest list first.
function blockNames(dataDir) {
    const paths = readJson(dataDir, 'dataPaths.json').pc;
    const num = (v) => v.split('.').map(Number);
    const versions = Object.keys(paths)
                         .filter((v) => /^1\.(1[3-9]|2[01])(\.\d+)?$/.test(v))
                         .sort((a, b) => { const [x, y] = [num(a), num(b)]; return y[1] - x[1] || (y[2] ?? 0) - (x[2] ?? 0); });
    if (versions[0] !== NEWEST) throw new Error(`the newest block list is ${versions[0]}, not ${NEWEST}`);
    const blocks = new Map();
    for (const v of versions) {
        for (const b of readJson(dataDir, paths[v].blocks, 'blocks.json')) {
            if (blocks.has(b.name)) continue;
            // Older lists leave out the values of integer properties, which
            // count from 0 in the properties of the names only they have.
            const valuesOf = (s) => s.type === 'bool' ? ['true', 'false']
                                  : s.values ?? Array.from({length: s.num_values}, (_, i) => String(i));
            const props = b.states.map((s) => ({name: s.name, values: valuesOf(s)}));
            // State ids count the properties' values with the last one fastest.
            let rest = b.defaultState - b.minStateId;
            for (let i = props.length - 1; i >= 0; --i) {
                props[i].def = rest % props[i].values.length;
                rest = Math.floor(rest / props[i].values.length);
            }
            blocks.set(b.name, {name: b.name, props, version: v});
        }
    }
    return blocks;
}

const defaults = (block) => Object.fromEntries(block.props.map((p) => [p.name, p.values[p.def]]));

// Every combination of the values of the named properties of block, as
// {props (the default state with those values), index} in the order the
// lookup numbers them: the first property's value changes fastest.
function combinations(block, keys) {
    const ps = keys.map((k) => block.props.find((q) => q.name === k));
    const total = ps.reduce((n, p) => n * p.values.length, 1);
    const out = [];
    for (let index = 0; index < total; ++index) {
        const props = defaults(block);
        let rest = index;
        for (const p of ps) {
            props[p.name] = p.values[rest % p.values.length];
            rest = Math.floor(rest / p.values.length);
        }
        out.push({props, index});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Appearances of named states

class StateTable {
    constructor(root, table) {
        this.table = table;
        this.rows = [...table.rows];
        this.indexOf = new Map(table.indexOf);
        this.assets = new Assets(path.join(root, 'node_modules/minecraft-assets'), NEWEST);
        this.overrides = modernOverrides();
        this.bySignature = new Map();  // base and look of a newer row -> its index
        this.legacyNames = new Set(table.legacyStates.map(([, , s]) => parseState(s).name));
        this.handColoured = new Set();
        this.familyColoured = new Set();
        this.water = this.indexOf.get('water');
        this.air = this.indexOf.get('air');
        this.snow = this.indexOf.get('snow_block');
    }

    legacyName(name) {
        const old = LEGACY_NAME_OF[name] ?? name;
        return this.legacyNames.has(old) ? old : null;
    }

    // The appearance index of a state of block (props: every property).
    appearance(block, props) {
        const name = block.name;
        if (AIR.includes(name)) return this.air;
        if (WATER_LOOK.includes(name)) return this.water;
        if (props.waterlogged === 'true' && props.type !== 'double' && !name.endsWith('_leaves')) return this.water;
        if (props.snowy === 'true') return this.snow;
        const old = this.legacyName(name);
        if (old) {
            const {base, key} = appearanceKey({name: old, props});
            return this.indexOf.get(key) ?? this.newRow(block, props, base, key);
        }
        const base = modernBase(name);
        const kept = this.keptProperties(block).filter((k) => k !== 'waterlogged' && k !== 'snowy');
        const key = kept.length ? `${base}[${kept.map((k) => `${k}=${props[k]}`).join(',')}]` : base;
        return this.indexOf.get(key) ?? this.newRow(block, props, base, key);
    }

    // The properties of a newer block its rows are named by: a slab's type,
    // and the candidates whose values show different textures.
    keptProperties(block) {
        if (block.kept) return block.kept;
        const state = (k, v) => ({...defaults(block), [k]: v});
        const textureOf = (props) => {
            try {
                return this.assets.topTexture(block.name, props).texture;
            } catch {
                return null;
            }
        };
        block.kept = block.props.map((p) => p.name).filter((k) => {
            if (k === 'type' && block.name.endsWith('_slab')) return true;
            if (!KEY_CANDIDATES.includes(k)) return false;
            const p = block.props.find((q) => q.name === k);
            return new Set(p.values.map((v) => textureOf(state(k, v)))).size > 1;
        });
        return block.kept;
    }

    // A row for an appearance 1.12 does not have; rows of one base that come
    // out alike are one row.
    newRow(block, props, base, key) {
        const row = this.makeModernRow(block, props, base, key);
        const signature = `${base}|${row.texture}|${row.shape}|${[row.r, row.g, row.b, row.a, row.noise]}`;
        if (this.bySignature.has(signature)) return this.bySignature.get(signature);
        const index = this.rows.length;
        this.rows.push(row);
        this.indexOf.set(key, index);
        this.bySignature.set(signature, index);
        return index;
    }

    makeModernRow(block, props, base, key) {
        const shape = modernShapeOf(key, base);
        const hand = HAND_COLOURS[base];
        if (hand) {
            this.handColoured.add(block.name);
            const [r, g, b, a, noise] = hand;
            const textures = {modern: '', legacy: '', tint: 0, tintMode: 'none', fixedAlpha: true};
            return {key, firstId: NEWEST, texture: 'hand-picked', r, g, b, a: shape === 'kFullBlock' ? a : Math.min(a, 254), noise, shape, textures};
        }
        const family = familyOf(base);
        if (family) {
            this.familyColoured.add(block.name);
            const f = this.rows[this.indexOf.get(family)];
            return {...f, key, firstId: NEWEST, texture: `as ${family}`, a: shape === 'kFullBlock' ? f.a : Math.min(f.a, 254), shape};
        }
        const state = this.representative(block, props);
        let row;
        try {
            row = makeRow(this.assets, state, base, key, NEWEST, this.overrides, modernShapeOf);
        } catch (e) {
            throw new Error(`${key}: ${e.message}`);
        }
        return row;
    }

    // The 1.12 rows name the texture of their 1.13 model; where the newest
    // game renamed it, the newest model's top texture of the same state.
    // Returns how many rows were renamed.
    renameOldTextures() {
        const has = (name) => fs.existsSync(path.join(this.assets.textureDir, 'blocks', `${name}.png`));
        const modernOf = Object.fromEntries(Object.entries(LEGACY_NAME_OF).map(([m, old]) => [old, m]));
        let renamed = 0;
        for (const row of this.rows.slice(0, this.table.rows.length)) {
            const t = row.textures;
            if (!t.modern || has(t.modern) || !t.state) continue;
            try {
                const name = modernBase(modernOf[t.state.name] ?? t.state.name);
                const top = this.assets.topTexture(name, t.state.props).texture;
                const short = top && top.replace(/^(minecraft:)?block\//, '');
                if (short && has(short)) [t.modern, renamed] = [short, renamed + 1];
            } catch {
                // No newest block state for it: the 1.13 name stays.
            }
        }
        return renamed;
    }

    // The state a row's colour is taken from: the given one turned the ways
    // the block can face, as the 1.12 rows choose it.
    representative(block, props) {
        const turns = block.props.filter((p) => ['facing', 'axis'].includes(p.name));
        // A name the newest files no longer have is drawn as the one it became.
        const name = this.assets.states[block.name] ? block.name : modernBase(block.name);
        let states = [{name, props}];
        for (const t of turns) states = states.flatMap((s) => t.values.map((v) => ({name, props: {...s.props, [t.name]: v}})));
        return this.assets.representative(states);
    }

    // The key properties of block and the appearance of each combination of
    // their values; properties that change no appearance are dropped.
    entry(block) {
        const old = this.legacyName(block.name);
        let keys = block.props.map((p) => p.name).filter((k) => {
            if (k === 'waterlogged' || k === 'snowy') return true;
            if (old) {
                const p = block.props.find((q) => q.name === k);
                const keysOf = p.values.map((v) => appearanceKey({name: old, props: {...defaults(block), [k]: v}}).key);
                return new Set(keysOf).size > 1;
            }
            return this.keptProperties(block).includes(k);
        });
        for (;;) {
            const appearances = combinations(block, keys).map(({props}) => this.appearance(block, props));
            const idle = keys.findIndex((k, i) => {
                const n = block.props.find((p) => p.name === k).values.length;
                const stride = keys.slice(0, i).reduce((s, q) => s * block.props.find((p) => p.name === q).values.length, 1);
                return appearances.every((a, c) => a === appearances[c - (Math.floor(c / stride) % n) * stride]);
            });
            if (idle < 0) return {name: block.name, keys, appearances};
            keys = keys.filter((_, i) => i !== idle);
        }
    }
}

// ---------------------------------------------------------------------------
// Output

function writeAppearances(rows, numeric, outDir) {
    const lines = [
        '// The appearance of every block of Minecraft 1.12 (block id and data value)',
        '// and 1.13-1.21 (block state): a colour and a shape for each, and the',
        '// appearance of each id:data. Generated by scripts/gen-block-states.mjs (run',
        '// scripts/gen-block-table.sh) from',
        `// minecraft-data ${PINNED['minecraft-data']} (pc/common/legacy.json, the block lists to ${NEWEST}) and`,
        `// minecraft-assets ${PINNED['minecraft-assets']} (the 1.12 textures with the 1.13 block models, then the ${NEWEST} ones).`,
        '// Do not edit by hand: change the generator and run it again.',
        '// Each row: name, red, green, blue, alpha, noise, shape; the comment names',
        '// the first id:data of the row (or the version of the files) and the',
        '// texture averaged.',
        '',
        '// clang-format off',
        'const AppearanceRow kAppearanceRows[kAppearanceCount] = {',
    ];
    const numericRows = rows.filter((r) => r.firstId !== NEWEST);
    const nameWidth = Math.max(...numericRows.map((r) => r.key.length)) + 3;
    const rowWidth = nameWidth + 52;
    for (const r of rows) {
        const name = `{"${r.key}",`.padEnd(nameWidth);
        const nums = [r.r, r.g, r.b, r.a, r.noise].map((v) => String(v).padStart(3)).join(', ');
        lines.push(`    ${name} ${nums}, BlockShape::${r.shape}},`.padEnd(rowWidth) + ` // ${r.firstId} ${r.texture}`);
    }
    lines.push('};', '', '// By block id, then data value; 0xFFFF (kNoAppearance) where 1.12 has no such block.');
    lines.push('const uint16_t kNumericAppearance[256][16] = {');
    for (let id = 0; id < 256; ++id) {
        const cells = numeric[id].map((v) => (v === null ? '0xFFFF' : String(v)).padStart(6));
        lines.push(`    {${cells.join(',')}},  // ${id}`);
    }
    lines.push('};', '// clang-format on', '');
    fs.writeFileSync(path.join(outDir, 'block_appearances.inc'), lines.join('\n'));
}

function writeCounts(rows, entries, outDir) {
    const count = [
        '// The sizes of the generated block tables. Generated by',
        '// scripts/gen-block-states.mjs with block_appearances.inc and',
        '// block_states.inc beside it.',
        '#ifndef VORLITH_COLORS_GENERATED_BLOCK_APPEARANCE_COUNT_H',
        '#define VORLITH_COLORS_GENERATED_BLOCK_APPEARANCE_COUNT_H',
        '',
        '#include <cstdint>',
        '',
        '// The rows of the appearance table.',
        `constexpr uint16_t kAppearanceCount = ${rows.length};`,
        '// The block names of the block-state table.',
        `constexpr uint16_t kBlockStateCount = ${entries.length};`,
        '',
        '#endif',
        '',
    ];
    fs.writeFileSync(path.join(outDir, 'block_appearance_count.h'), count.join('\n'));
}

function writeStates(entries, outDir) {
    const valueLists = [];  // distinct value lists, flattened into kStateValues
    const valueStart = new Map();
    const flatValues = [];
    const props = [];  // distinct {name, first, count, def}
    const propIndex = new Map();
    const propIds = [];
    const appearances = [];
    const blocks = [];
    for (const e of entries) {
        const firstProp = propIds.length;
        for (const k of e.keys) {
            const p = e.block.props.find((q) => q.name === k);
            const list = p.values.join(',');
            if (!valueStart.has(list)) {
                valueStart.set(list, flatValues.length);
                flatValues.push(...p.values);
                valueLists.push(list);
            }
            const sig = `${k}|${list}|${p.def}`;
            if (!propIndex.has(sig)) {
                propIndex.set(sig, props.length);
                props.push({name: k, first: valueStart.get(list), count: p.values.length, def: p.def});
            }
            propIds.push(propIndex.get(sig));
        }
        blocks.push({name: e.name, first: appearances.length, firstProp, count: e.keys.length});
        appearances.push(...e.appearances);
    }
    const lines = [
        '// The block states of Minecraft 1.13-1.21 by name: for each block, the',
        '// properties that change its look from above and the appearance',
        '// (kAppearanceRows) of each combination of their values. Generated by',
        '// scripts/gen-block-states.mjs; do not edit by hand.',
        '',
        '// clang-format off',
        `const char* const kStateValues[${flatValues.length}] = {`,
    ];
    for (let i = 0; i < flatValues.length; i += 12)
        lines.push(`    ${flatValues.slice(i, i + 12).map((v) => `"${v}"`).join(', ')},`);
    lines.push('};', '', '// Name, first value (kStateValues), number of values, the default value.');
    lines.push(`const StateKeyProperty kStateKeyProperties[${props.length}] = {`);
    for (const p of props) lines.push(`    {"${p.name}", ${p.first}, ${p.count}, ${p.def}},`);
    lines.push('};', '', '// The key properties of the blocks (kStateKeyProperties), block by block.');
    lines.push(`const uint8_t kBlockKeyProperties[${Math.max(propIds.length, 1)}] = {`);
    for (let i = 0; i < propIds.length; i += 24) lines.push(`    ${propIds.slice(i, i + 24).join(', ')},`);
    lines.push('};', '', '// The appearance of every combination of every block\'s key properties,',
               '// the first property\'s value changing fastest.');
    lines.push(`const uint16_t kStateAppearances[${appearances.length}] = {`);
    for (let i = 0; i < appearances.length; i += 16) lines.push(`    ${appearances.slice(i, i + 16).join(', ')},`);
    lines.push('};', '', '// Name, first appearance (kStateAppearances), first key property', '// (kBlockKeyProperties), number of key properties.');
    lines.push('const BlockStateEntry kBlockStates[kBlockStateCount] = {');
    for (const b of blocks) lines.push(`    {"${b.name}", ${b.first}, ${b.firstProp}, ${b.count}},`);
    lines.push('};', '// clang-format on', '');
    fs.writeFileSync(path.join(outDir, 'block_states.inc'), lines.join('\n'));
}

// Where a texture pack keeps the texture of every row, for the program's
// averaging of a player's own textures.
function writeTextures(rows, outDir) {
    const lines = [
        '// The texture of every appearance (kAppearanceRows, row by row) in a',
        '// resource pack or the game\'s jar: its name under',
        '// assets/minecraft/textures/block/ (1.13 and later) and under',
        '// assets/minecraft/textures/blocks/ (1.5-1.12), "" where it has none; the',
        '// game\'s default tint of the texture, and when it applies; whether the',
        '// row\'s alpha is a convention of the table, kept whatever the texture\'s.',
        '// Generated by scripts/gen-block-states.mjs; do not edit by hand.',
        '',
        '// clang-format off',
        'const AppearanceTexture kAppearanceTextures[kAppearanceCount] = {',
    ];
    const mode = {none: 'TextureTint::kNone', always: 'TextureTint::kAlways', grey: 'TextureTint::kWhenGrey'};
    for (const r of rows) {
        const t = r.textures;
        const hex = t.tint ? `0x${t.tint.map((v) => v.toString(16).padStart(2, '0')).join('')}` : '0x000000';
        lines.push(`    {"${t.modern}", "${t.legacy}", ${hex}, ${mode[t.tintMode]}, ${t.fixedAlpha}},  // ${r.key}`);
    }
    lines.push('};', '// clang-format on', '');
    fs.writeFileSync(path.join(outDir, 'appearance_textures.inc'), lines.join('\n'));
}

// The id:data of 1.12 and the state each flattens to, for the test that
// compares both lookups.
function writeLegacyStates(legacyStates, outDir) {
    const lines = [
        '// Every block id and data value of Minecraft 1.12 with the block state it',
        `// becomes in 1.13 (minecraft-data ${PINNED['minecraft-data']} pc/common/legacy.json), as id,`,
        '// data, name, properties. Generated by scripts/gen-block-states.mjs for',
        '// the tests.',
        '',
        '// clang-format off',
        'const LegacyState kLegacyStates[] = {',
    ];
    for (const [id, data, text] of legacyStates) {
        const {name, props} = parseState(text);
        lines.push(`    {${id}, ${data}, "${name}", "${Object.entries(props).map(([k, v]) => `${k}=${v}`).join(',')}"},`);
    }
    lines.push('};', '// clang-format on', '');
    fs.writeFileSync(path.join(outDir, 'legacy_states.inc'), lines.join('\n'));
}

// ---------------------------------------------------------------------------

if (process.argv[2] === '--packages') {
    // The npm install arguments, for scripts/gen-block-table.sh.
    console.log(Object.entries(PINNED).map(([pkg, version]) => `${pkg}@${version}`).join(' '));
    process.exit(0);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.argv[2] ?? '/tmp/vorlith-gen-blocks';
checkVersions(root);
const table = buildTable(root);
const states = new StateTable(root, table);
const blocks = blockNames(path.join(root, 'node_modules/minecraft-data/minecraft-data/data'));
const entries = [...blocks.values()].sort((a, b) => (a.name < b.name ? -1 : 1)).map((b) => ({...states.entry(b), block: b}));
const outDir = path.join(here, '..', 'src', 'colors', 'generated');
fs.mkdirSync(outDir, {recursive: true});
writeAppearances(states.rows, table.numeric, outDir);
writeCounts(states.rows, entries, outDir);
writeStates(entries, outDir);
writeLegacyStates(table.legacyStates, outDir);
const renamedTextures = states.renameOldTextures();
writeTextures(states.rows, outDir);
const newRows = states.rows.length - table.rows.length;
console.log(`${states.rows.length} appearances (${table.rows.length} of 1.12, ${newRows} new), ` +
            `${entries.length} block names, ${states.handColoured.size} hand-coloured and ` +
            `${states.familyColoured.size} family-coloured names, ${renamedTextures} textures renamed since 1.13 -> ` +
            `${path.relative(process.cwd(), outDir)}`);

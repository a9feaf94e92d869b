#!/usr/bin/env node
// The numeric part of the appearance table: the appearance of every block id
// (0-255) and data value of Minecraft 1.12, and the code that makes a row
// (texture, colour, alpha, shape) of any appearance. scripts/gen-block-states.mjs
// builds on it, adds the named blocks of 1.13-1.21 and writes
// src/colors/generated/. Run it through scripts/gen-block-table.sh, which
// installs the npm packages at the versions below into a scratch folder:
//
//   bash scripts/gen-block-table.sh            (or, with the packages in DIR:
//   node scripts/gen-block-states.mjs DIR)
//
// Nothing of npm goes into the project: the build and the tests compile the
// generated files, which are committed.
//
// Where the facts come from:
// - minecraft-data's pc/common/legacy.json names the flattened block state of
//   every id:data of 1.12 ("35:14" -> "minecraft:red_wool").
// - An appearance is that name with only the properties that change how the
//   block looks from above in a 4 x 4 sprite (APPEARANCE_PROPERTIES); names
//   that look alike are merged (MERGED_NAMES).
// - Its texture: the 1.13 block state and model files of minecraft-assets
//   say, for the flattened state, which texture the top face of the model
//   shows (the side or the crossed planes of a plant where there is no top).
//   That names a 1.13 texture; the 1.12 texture with the same pixels is the
//   one averaged (1.13 renamed the files but kept their pictures). The few
//   that 1.13 redrew have a 1.12 file of the same name or a line in
//   TEXTURE_RENAMES. Blocks the game draws from an entity texture, and the
//   models whose top face is the wrong choice, are in TEXTURE_OVERRIDES.
// - Its colour: the average of the texture (the first frame of an animated
//   strip) as colors/extractcolors.cpp getTileRGBA takes it: fully
//   transparent pixels do not count, alpha is the mean alpha of the counted
//   pixels, and the noise is their spread around the average, measured the
//   same way. Textures that the game tints (grass, leaves, vines, lily pad,
//   stems, redstone dust, ...) are multiplied by the game's default tint
//   (tintOf) pixel by pixel before averaging.
// - Its alpha then follows the conventions of the built-in colour table
//   (FIXED_ALPHA, and at most 254 for every shape that does not fill its
//   sprite, so that culling sees through it).
// - Its shape: one of the BlockShape values of output/block_shapes.h, by
//   the block's family (shapeOf).

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

export const PINNED = {'minecraft-data': '3.119.0', 'minecraft-assets': '1.19.0'};

// ---------------------------------------------------------------------------
// Appearance keys

// Block names that look the same as another from above.
export const MERGED_NAMES = {
    wall_torch: 'torch',
    redstone_wall_torch: 'redstone_torch',
    wall_sign: 'sign',
    white_wall_banner: 'white_banner',
    skeleton_wall_skull: 'skeleton_skull',
};

// The properties kept in an appearance, by block name; every other one
// (facing, axis, the shape of stairs and rails, powered, water level, the age
// of blocks whose texture does not change with it, ...) is dropped. Each rule
// returns the kept properties as [name, value] pairs.
export const CROPS_BY_AGE = ['wheat', 'carrots', 'potatoes', 'beetroots', 'nether_wart', 'cocoa', 'pumpkin_stem',
                      'melon_stem'];
export const DOUBLE_PLANTS = ['sunflower', 'lilac', 'tall_grass', 'large_fern', 'rose_bush', 'peony'];
export const APPEARANCE_PROPERTIES = [
    [(n) => n.endsWith('_slab'), (p) => [['type', p.type]]],
    [(n) => DOUBLE_PLANTS.includes(n) || n.endsWith('_door'), (p) => [['half', p.half]]],
    [(n) => CROPS_BY_AGE.includes(n), (p) => [['age', p.age]]],
    [(n) => n === 'redstone_lamp' || n === 'redstone_torch', (p) => [['lit', p.lit]]],
    // A full stack of snow is a cube; the chorus flower of age 5 is the
    // dead one; farmland of moisture 7 is the wet one.
    [(n) => n === 'snow', (p) => (p.layers === '8' ? [['layers', '8']] : [])],
    [(n) => n === 'chorus_flower', (p) => (p.age === '5' ? [['age', '5']] : [])],
    [(n) => n === 'farmland', (p) => (p.moisture === '7' ? [['moisture', '7']] : [])],
];

export function parseState(state) {
    const m = /^minecraft:([a-z0-9_]+)(?:\[(.*)\])?$/.exec(state);
    if (!m) throw new Error(`unexpected block state ${state}`);
    const props = {};
    for (const kv of m[2] ? m[2].split(',') : []) {
        const [k, v] = kv.split('=');
        props[k] = v;
    }
    return {name: m[1], props};
}

export function appearanceKey({name, props}) {
    const base = MERGED_NAMES[name] ?? name;
    const rule = APPEARANCE_PROPERTIES.find(([match]) => match(base));
    const kept = rule ? rule[1](props) : [];
    for (const [k, v] of kept) if (v === undefined) throw new Error(`${name} has no property ${k}`);
    return {base, key: kept.length ? `${base}[${kept.map(([k, v]) => `${k}=${v}`).join(',')}]` : base};
}

// ---------------------------------------------------------------------------
// Shapes

export const FLOWERS = ['dandelion', 'poppy', 'blue_orchid', 'allium', 'azure_bluet', 'red_tulip', 'orange_tulip',
                 'white_tulip', 'pink_tulip', 'oxeye_daisy'];
export const RAILS = ['rail', 'powered_rail', 'detector_rail', 'activator_rail'];

// The shape of an appearance, by its family. Small things fixed to a block
// (buttons, levers, hooks, banners, end rods) are drawn like torches, tripwire
// like redstone wire, and the blocks lower than half a cube but higher than a
// layer (beds, cakes, skulls, daylight detectors) like half-steps.
export function shapeOf(key, base) {
    if (/_slab\[type=top\]$/.test(key)) return 'kTopHalfStep';
    if (/_slab\[type=bottom\]$/.test(key)) return 'kHalfStep';
    if (base.endsWith('_carpet') || base.endsWith('_pressure_plate') || base.endsWith('trapdoor')) return 'kThinLayer';
    if (key === 'snow') return 'kThinLayer';
    if (RAILS.includes(base)) return 'kRail';
    if (['torch', 'redstone_torch', 'end_rod', 'lever', 'tripwire_hook', 'white_banner'].includes(base) ||
        base.endsWith('_button'))
        return 'kTorch';
    if (base === 'redstone_wire' || base === 'tripwire') return 'kRedstoneWire';
    if (base.endsWith('_fence') || base.endsWith('_fence_gate') || base.endsWith('glass_pane') ||
        base.endsWith('_wall') || ['iron_bars', 'vine', 'chorus_plant'].includes(base))
        return 'kFence';
    if (base === 'grass_block') return 'kGrass';
    if (['grass', 'fern', 'tall_grass', 'large_fern', 'fire'].includes(base)) return 'kFire';
    if (['red_bed', 'cake', 'skeleton_skull', 'daylight_detector'].includes(base)) return 'kHalfStep';
    if (FLOWERS.includes(base) || DOUBLE_PLANTS.includes(base) || CROPS_BY_AGE.includes(base) ||
        base.endsWith('_sapling') || base.endsWith('_mushroom') || base === 'flower_pot' ||
        base.startsWith('potted_') || ['dead_bush', 'cobweb', 'lily_pad', 'sugar_cane'].includes(base))
        return 'kPlant';
    return 'kFullBlock';
}

// ---------------------------------------------------------------------------
// Alpha

// Blocks the game does not draw, or draws only as an entity in motion.
export const INVISIBLE = ['air', 'barrier', 'structure_void', 'moving_piston', 'light'];

// Alpha values of the built-in colour table that are conventions rather than
// the texture's own transparency (see colors/colors.cpp kDefaultColors):
// water is faint, glass nearly clear (stained glass a little less, so that its
// colour shows), leaves and vines half-seen, and so on.
export const FIXED_ALPHA = [
    [(b) => b === 'water', 36],
    [(b) => b === 'glass' || b === 'glass_pane', 40],
    [(b) => b.endsWith('_stained_glass') || b.endsWith('_stained_glass_pane'), 64],
    [(b) => b.endsWith('_leaves') || b === 'vine', 180],
    [(b) => b === 'torch' || b === 'fire' || b === 'redstone_wire', 200],
    [(b) => b === 'ice' || b === 'frosted_ice', 159],
    [(b) => b.endsWith('_fence') || b.endsWith('_fence_gate') || b.endsWith('_wall'), 225],
    [(b) => b === 'ladder', 32],
    [(b) => ['nether_portal', 'end_portal', 'end_gateway'].includes(b), 127],
    [(b) => b === 'cobweb', 190],
    [(b) => RAILS.includes(b), 250],
    [(b) => b.endsWith('trapdoor'), 240],
];

export function alphaOf(base, shape, textureAlpha) {
    if (INVISIBLE.includes(base)) return 0;
    const fixed = FIXED_ALPHA.find(([match]) => match(base));
    const a = fixed ? fixed[1] : textureAlpha;
    return shape === 'kFullBlock' || shape === 'kGrass' ? a : Math.min(a, 254);
}

// ---------------------------------------------------------------------------
// Tints

const GRASS = 0x91bd59, FOLIAGE = 0x77ab2f, SPRUCE = 0x619961, BIRCH = 0x80a755, WATER = 0x3f76e4;
const MANGROVE = 0x92c648, DRY_FOLIAGE = 0xa0803f;
const LILY_PAD = 0x208030;
const UNTINTED = ['bamboo_sapling', 'cherry_leaves', 'pale_oak_leaves'];  // the game's colour of a lily pad placed in the world

const rgbOf = (v) => [(v >> 16) & 255, (v >> 8) & 255, v & 255];

// The stem's tint grows from green to brown with its age, as in the game.
const stemTint = (age) => [age * 32, 255 - age * 8, age * 4];

// The tint of a texture the game colours at run time, for a block with the
// given appearance. Redstone dust takes its fully powered colour (the game's
// red 0.4 + 0.6 p, green 0.7 p^2 - 0.5, blue 0.6 p^2 - 0.7 at p = 1), the
// bright red a map reader knows it by.
export function tintOf(base, key) {
    // Models with a tint index that the game draws in their own colours
    // (1.13 and later), and mangrove leaves, which have a fixed tint.
    if (UNTINTED.includes(base)) return null;
    if (base === 'mangrove_leaves') return rgbOf(MANGROVE);
    if (['grass_block', 'grass', 'fern', 'tall_grass', 'large_fern', 'sugar_cane', 'potted_fern'].includes(base))
        return rgbOf(GRASS);
    if (base === 'spruce_leaves') return rgbOf(SPRUCE);
    if (base === 'birch_leaves') return rgbOf(BIRCH);
    if (base.endsWith('_leaves') || base === 'vine') return rgbOf(FOLIAGE);
    if (base === 'lily_pad') return rgbOf(LILY_PAD);
    if (base === 'water') return rgbOf(WATER);
    if (base === 'pumpkin_stem' || base === 'melon_stem') return stemTint(Number(/age=(\d+)/.exec(key)[1]));
    if (base === 'redstone_wire') return [255, 51, 0];
    // Blocks of 1.13 and later.
    if (['short_grass', 'bush', 'pink_petals', 'wildflowers', 'potted_short_grass'].includes(base)) return rgbOf(GRASS);
    if (base === 'attached_pumpkin_stem' || base === 'attached_melon_stem') return stemTint(7);
    if (base === 'water_cauldron' || base === 'bubble_column') return rgbOf(WATER);
    if (base === 'leaf_litter') return rgbOf(DRY_FOLIAGE);
    throw new Error(`${key}: its texture is tinted, but no tint is known for it`);
}

// ---------------------------------------------------------------------------
// Textures

// 1.13 textures redrawn from 1.12 whose 1.12 file has another name.
const TEXTURE_RENAMES = {purple_shulker_box: 'shulker_top_purple'};

// Appearances whose model does not show the right texture from above: the
// blocks the game draws as entities (their models hold only a particle
// texture), and a few models whose top face is not what the eye sees. A
// region [x, y, w, h] names the part of an entity texture that is the top.
export const TEXTURE_OVERRIDES = {
    red_bed: {file: 'entity/bed/red', regions: [[6, 6, 16, 16], [6, 28, 16, 16]]},
    chest: {file: 'entity/chest/normal', regions: [[14, 0, 14, 14]]},
    trapped_chest: {file: 'entity/chest/trapped', regions: [[14, 0, 14, 14]]},
    ender_chest: {file: 'entity/chest/ender', regions: [[14, 0, 14, 14]]},
    sign: {file: 'entity/sign', regions: [[2, 2, 24, 12]]},
    white_banner: {file: 'entity/banner_base', regions: [[1, 1, 20, 40]]},
    skeleton_skull: {file: 'entity/skeleton/skeleton', regions: [[8, 0, 8, 8]]},
    // modern: the name of the same texture from 1.13 on.
    beacon: {file: 'blocks/beacon', modern: 'beacon'},  // the glass shell is the top face of its model
    'sunflower[half=upper]': {file: 'blocks/double_plant_sunflower_front', modern: 'sunflower_front'},
    // Every data value of a huge mushroom is one appearance: its cap.
    brown_mushroom_block: {file: 'blocks/mushroom_block_skin_brown', modern: 'brown_mushroom_block'},
    red_mushroom_block: {file: 'blocks/mushroom_block_skin_red', modern: 'red_mushroom_block'},
};

// A PNG decoder for the textures of minecraft-assets: grey, grey + alpha,
// RGB, RGBA (8 bits per channel) or palette and grey of 1, 2, 4 or 8 bits,
// not interlaced. Returns RGBA.
export function readPng(file) {
    const buf = fs.readFileSync(file);
    let pos = 8, width = 0, height = 0, depth = 0, type = 0, interlace = 0, palette = null, trns = null;
    const idat = [];
    while (pos < buf.length) {
        const len = buf.readUInt32BE(pos), kind = buf.toString('latin1', pos + 4, pos + 8);
        const data = buf.subarray(pos + 8, pos + 8 + len);
        if (kind === 'IHDR') {
            [width, height, depth, type, interlace] = [data.readUInt32BE(0), data.readUInt32BE(4), data[8], data[9], data[12]];
        } else if (kind === 'PLTE') palette = data;
        else if (kind === 'tRNS') trns = data;
        else if (kind === 'IDAT') idat.push(data);
        pos += 12 + len;
    }
    const channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[type];
    const packed = (type === 0 || type === 3) && [1, 2, 4].includes(depth);
    if ((depth !== 8 && !packed) || interlace !== 0 || !channels) throw new Error(`${file}: a PNG this decoder does not read`);
    const raw = zlib.inflateSync(Buffer.concat(idat));
    // Filters work on bytes, a step of one pixel (at least a byte) apart.
    const stride = Math.ceil((width * channels * depth) / 8);
    const step = Math.max(1, (channels * depth) / 8);
    const bytes = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        for (let x = 0; x < stride; ++x) {
            const a = x >= step ? bytes[y * stride + x - step] : 0;
            const b = y > 0 ? bytes[(y - 1) * stride + x] : 0;
            const c = x >= step && y > 0 ? bytes[(y - 1) * stride + x - step] : 0;
            let v = raw[y * (stride + 1) + 1 + x];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            bytes[y * stride + x] = v & 255;
        }
    }
    // One byte per sample: packed samples unpacked, grey scaled to 0-255.
    const px = Buffer.alloc(width * height * channels);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width * channels; ++x) {
            if (!packed) {
                px[y * width * channels + x] = bytes[y * stride + x];
                continue;
            }
            const bit = x * depth, byte = bytes[y * stride + (bit >> 3)];
            const v = (byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
            px[y * width * channels + x] = type === 0 ? Math.floor((v * 255) / ((1 << depth) - 1)) : v;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; ++i) {
        const s = px.subarray(i * channels, (i + 1) * channels);
        let pixel;
        if (type === 6) pixel = [s[0], s[1], s[2], s[3]];
        else if (type === 2) pixel = [s[0], s[1], s[2], 255];
        else if (type === 0) pixel = [s[0], s[0], s[0], 255];
        else if (type === 4) pixel = [s[0], s[0], s[0], s[1]];
        else pixel = [...palette.subarray(s[0] * 3, s[0] * 3 + 3), trns && s[0] < trns.length ? trns[s[0]] : 255];
        rgba.set(pixel, i * 4);
    }
    return {width, height, rgba};
}

// The pixels of the given regions of an image, or of its first square frame
// (animated textures are a vertical strip of frames).
export function pixelsOf(image, regions) {
    const out = [];
    for (const [x0, y0, w, h] of regions ?? [[0, 0, image.width, image.width]]) {
        for (let y = y0; y < y0 + h; ++y) {
            for (let x = x0; x < x0 + w; ++x) out.push([...image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 4)]);
        }
    }
    return out;
}

// The average and noise of the pixels, exactly as getTileRGBA takes them
// from a tile (with its alpha factor 10: the plain mean alpha).
export function averageOf(pixels) {
    let sumR = 0, sumG = 0, sumB = 0, sumA = 0, n = 0;
    for (const [r, g, b, a] of pixels) {
        if (a === 0) continue;
        sumR += r, sumG += g, sumB += b, sumA += a, ++n;
    }
    if (n === 0) throw new Error('a texture without a visible pixel');
    const r = Math.floor(sumR / n), g = Math.floor(sumG / n), b = Math.floor(sumB / n), a = Math.floor(sumA / n);
    let spread = 0;
    const weight = 3 * n;
    for (const [pr, pg, pb, pa] of pixels) {
        if (pa === 0) continue;
        const dr = pr - r, dg = pg - g, db = pb - b;
        spread += (dr * dr + dg * dg + db * db) / weight;
    }
    const divisor = Math.floor((n * n - 1) / 12);
    let noise = 0;
    if (divisor !== 0) {
        const v = (spread * 8) / divisor;
        noise = v > 255 ? 255 : Math.trunc(v);
    }
    return {r, g, b, a: Math.min(a, 255), noise};
}

const isGrey = (pixels) => pixels.every(([r, g, b, a]) => a === 0 || (Math.abs(r - g) <= 8 && Math.abs(g - b) <= 8));

// ---------------------------------------------------------------------------
// Models

// How alike two texture names are: the words they share, less a little for
// each word of a that b lacks, and more when they differ only in their
// underscores.
function nameLikeness(a, b) {
    const words = new Set(b.split('_'));
    const own = a.split('_');
    const shared = own.filter((w) => words.has(w)).length;
    return shared - 0.1 * (own.length - shared) + (a.replaceAll('_', '') === b.replaceAll('_', '') ? 10 : 0);
}

export class Assets {
    // The block state and model files of the given version of
    // minecraft-assets. The 1.13 ones name 1.13 textures, which are found
    // among the 1.12 files by their pixels (textureFile); every later
    // version's files name textures of its own folder.
    constructor(assetsRoot, version = '1.13') {
        const data = path.join(assetsRoot, 'minecraft-assets', 'data');
        this.version = version;
        this.states = JSON.parse(fs.readFileSync(path.join(data, version, 'blocks_states.json')));
        this.models = JSON.parse(fs.readFileSync(path.join(data, version, 'blocks_models.json')));
        this.dir112 = path.join(data, '1.12');
        this.dir113 = path.join(data, '1.13');
        this.textureDir = version === '1.13' ? this.dir112 : path.join(data, version);
        if (version !== '1.13') return;
        // 1.12 block textures by the hash of their first frame.
        this.byPixels = new Map();
        for (const f of fs.readdirSync(path.join(this.dir112, 'blocks')).sort()) {
            if (!f.endsWith('.png')) continue;
            const h = this.hashOf(path.join(this.dir112, 'blocks', f));
            if (!this.byPixels.has(h)) this.byPixels.set(h, []);
            this.byPixels.get(h).push(f.slice(0, -4));
        }
    }

    // The file (blocks/NAME, without .png, under textureDir) of the texture
    // a model names ("minecraft:block/NAME").
    textureFile(name) {
        if (this.version === '1.13') return this.texture112(name);
        const short = name.replace(/^(minecraft:)?block\//, '');
        if (fs.existsSync(path.join(this.textureDir, 'blocks', `${short}.png`))) return `blocks/${short}`;
        throw new Error(`no ${this.version} texture ${name}`);
    }

    hashOf(file) {
        return crypto.createHash('sha1').update(Buffer.from(pixelsOf(readPng(file)).flat())).digest('hex');
    }

    // The 1.12 texture (blocks/NAME, without .png) that shows the 1.13 texture "block/NAME".
    texture112(name113) {
        const short = name113.replace(/^(minecraft:)?block\//, '');
        const file113 = path.join(this.dir113, 'blocks', `${short}.png`);
        const same = fs.existsSync(file113) ? this.byPixels.get(this.hashOf(file113)) : undefined;
        // Several 1.12 files can hold the same picture (the four grey leaves);
        // the one whose name is nearest is named in the table's comments.
        if (same) return `blocks/${same.reduce((a, b) => (nameLikeness(b, short) > nameLikeness(a, short) ? b : a))}`;
        const renamed = TEXTURE_RENAMES[short] ?? short;
        if (fs.existsSync(path.join(this.dir112, 'blocks', `${renamed}.png`))) return `blocks/${renamed}`;
        throw new Error(`no 1.12 texture shows the 1.13 texture ${name113}`);
    }

    // The variant of a block state: the first one (or the first multipart
    // piece) whose condition the properties meet, as {model, x}, x being
    // the model's turn about the east-west axis.
    variantOf(name, props) {
        const def = this.states[name];
        if (!def) throw new Error(`no block state file for ${name}`);
        const meets = (cond) => Object.entries(cond).every(([k, v]) => String(v).split('|').includes(props[k]));
        const first = (m) => (Array.isArray(m) ? m[0] : m);
        if (def.variants) {
            for (const [key, variant] of Object.entries(def.variants)) {
                if (key === '' || key === 'normal' || meets(Object.fromEntries(key.split(',').map((kv) => kv.split('=')))))
                    return first(variant);
            }
            return first(Object.values(def.variants)[0]);
        }
        const parts = def.multipart;
        const part = parts.find((p) => !p.when || (p.when.OR ? p.when.OR.some(meets) : meets(p.when))) ?? parts[0];
        return first(part.apply);
    }

    // Which of the states of one appearance its colour is taken from: the
    // model's own top is the top in the world only for a model that is not
    // turned over, and blocks that can face any way (dispensers, pistons,
    // observers) face sideways most often.
    representative(states) {
        const score = (s) => (this.variantOf(s.name, s.props).x ? 2 : 0) + (['up', 'down'].includes(s.props.facing) ? 1 : 0);
        return states.reduce((a, b) => (score(b) < score(a) ? b : a));
    }

    // The model's textures (with the parents' under them) and its elements
    // (the nearest model's that has some).
    resolve(modelName) {
        const textures = {};
        let elements = null;
        for (let m = modelName; m;) {
            const model = this.models[m.replace(/^(minecraft:)?block\//, '')];
            if (!model) break;
            for (const [k, v] of Object.entries(model.textures ?? {})) if (!(k in textures)) textures[k] = v;
            if (!elements && model.elements) elements = model.elements;
            m = model.parent;
        }
        const lookup = (ref) => {
            // A newer model may name a texture variable without its '#'.
            if (ref && !ref.startsWith('#') && !ref.includes('/') && ref in textures) ref = `#${ref}`;
            for (let i = 0; i < 10 && ref && ref.startsWith('#'); ++i) ref = textures[ref.slice(1)];
            return ref && !ref.startsWith('#') ? ref : null;
        };
        return {textures, elements: elements ?? [], lookup};
    }

    // The texture seen from above and whether the game tints it: the top
    // face of the widest element that has one, else the first face of the
    // first element (the crossed planes of plants), else the particle
    // texture. Potted plants show their plant, doors the half they are (the
    // top face of a door's model is only its edge).
    topTexture(name, props) {
        const {textures, elements, lookup} = this.resolve(this.variantOf(name, props).model);
        if (name.endsWith('_door')) return {texture: lookup(props.half === 'upper' ? '#top' : '#bottom'), tinted: false};
        const faces = (e) => Object.entries(e.faces ?? {}).filter(
            ([, f]) => !name.startsWith('potted_') || !['#flowerpot', '#dirt'].includes(f.texture));
        let best = null, bestArea = -1;
        for (const e of elements) {
            const up = faces(e).find(([side]) => side === 'up');
            const area = (e.to[0] - e.from[0]) * (e.to[2] - e.from[2]);
            if (up && area > bestArea) [best, bestArea] = [up[1], area];
        }
        if (!best) best = elements.map(faces).find((f) => f.length)?.[0][1];
        if (best) return {texture: lookup(best.texture), tinted: best.tintindex !== undefined};
        return {texture: lookup(textures.particle ?? null), tinted: false};
    }
}

// ---------------------------------------------------------------------------
// The table

export function checkVersions(root) {
    for (const [pkg, version] of Object.entries(PINNED)) {
        const file = path.join(root, 'node_modules', pkg, 'package.json');
        const found = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file)).version : 'none';
        if (found !== version) throw new Error(`${pkg} ${version} is needed in ${root}, found ${found}`);
    }
}

export function buildTable(root) {
    const legacy = JSON.parse(
        fs.readFileSync(path.join(root, 'node_modules/minecraft-data/minecraft-data/data/pc/common/legacy.json')));
    const assets = new Assets(path.join(root, 'node_modules/minecraft-assets'));
    const byKey = new Map();  // appearance key -> {base, key, firstId, index, states}
    const numeric = Array.from({length: 256}, () => new Array(16).fill(null));
    const legacyStates = [];  // [id, data, state text] of every id:data of the table
    const entries = Object.entries(legacy.blocks)
                        .map(([k, v]) => [...k.split(':').map(Number), v])
                        .sort((x, y) => x[0] - y[0] || x[1] - y[1]);
    for (const [id, data, stateText] of entries) {
        if (id > 255 || data > 15) continue;
        const state = parseState(stateText);
        legacyStates.push([id, data, stateText]);
        const {base, key} = appearanceKey(state);
        if (!byKey.has(key)) byKey.set(key, {base, key, firstId: `${id}:${data}`, index: byKey.size, states: []});
        byKey.get(key).states.push(state);
        numeric[id][data] = byKey.get(key).index;
    }
    const rows = [...byKey.values()].map((a) => makeRow(assets, assets.representative(a.states), a.base, a.key, a.firstId));
    const indexOf = new Map([...byKey.values()].map((a) => [a.key, a.index]));
    return {rows, numeric, indexOf, legacyStates};
}

// Besides the colour, a row says where a texture pack keeps its texture, for
// the program's own averaging of a player's textures (textures): the names
// under textures/block/ (1.13 and later) and textures/blocks/ (1.12), '' where
// the row has none there (entity textures, blocks of one version only, rows
// without a texture); how the game tints it (tint: 0xRRGGBB, and tintMode
// 'always', 'grey' for a texture tinted only when it is grey, or 'none'); and
// whether its alpha is a convention of the table (fixedAlpha) rather than the
// texture's.
export function makeRow(assets, state, base, key, firstId, overrides = TEXTURE_OVERRIDES, shapeFn = shapeOf) {
    const shape = shapeFn(key, base);
    const textures = {modern: '', legacy: '', tint: 0, tintMode: 'none', fixedAlpha: true, state};
    if (INVISIBLE.includes(base)) return {key, firstId, texture: '-', r: 0, g: 0, b: 0, a: 0, noise: 0, shape, textures};
    const override = overrides[key] ?? overrides[base];
    let file, regions, tint = null;
    if (override) {
        [file, regions] = [override.file, override.regions];
        if (file.startsWith('blocks/') && !regions) {
            if (assets.version === '1.13') [textures.legacy, textures.modern] = [file.slice(7), override.modern ?? ''];
            else textures.modern = file.slice(7);
        }
    } else {
        const top = assets.topTexture(state.name, state.props);
        if (!top.texture) throw new Error(`${key}: its model names no texture`);
        file = assets.textureFile(top.texture);
        if (top.tinted) tint = tintOf(base, key);
        if (assets.version === '1.13') {
            textures.legacy = file.slice(7);
            textures.modern = top.texture.replace(/^(minecraft:)?block\//, '');
        } else {
            textures.modern = file.slice(7);
        }
        if (tint) [textures.tint, textures.tintMode] = [tint, 'always'];
    }
    if (base === 'water' && textures.tintMode === 'none') [textures.tint, textures.tintMode] = [tintOf(base, key), 'grey'];
    let pixels = pixelsOf(readPng(path.join(assets.textureDir, `${file}.png`)), regions);
    if (base === 'water' && isGrey(pixels)) tint = tintOf(base, key);
    if (tint) pixels = pixels.map(([r, g, b, a]) => [r, g, b].map((v, i) => Math.floor((v * tint[i]) / 255)).concat(a));
    const c = averageOf(pixels);
    const texture = file.replace(/^blocks\//, '') + (tint ? ' tinted' : '');
    textures.fixedAlpha = FIXED_ALPHA.some(([match]) => match(base));
    return {key, firstId, texture, ...c, a: alphaOf(base, shape, c.a), shape, textures};
}

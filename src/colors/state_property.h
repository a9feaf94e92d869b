// One property of a block state as a chunk names it ("type" = "top" of a
// slab, "waterlogged" = "true"), the strings left where the chunk's parsed
// document holds them.
#ifndef VORLITH_COLORS_STATE_PROPERTY_H
#define VORLITH_COLORS_STATE_PROPERTY_H

#include <string_view>

struct StateProperty {
    std::string_view key;
    std::string_view value;
};

#endif

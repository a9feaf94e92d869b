#include "colors/block_appearances.h"

#include <cstdint>

#include "colors/generated/block_appearances.inc"

#include "draw_png.h"

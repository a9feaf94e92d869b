#include "extractcolors.h"

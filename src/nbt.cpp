#include "nbt.h"

#include "worldloader.h"

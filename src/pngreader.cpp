#include "pngreader.h"

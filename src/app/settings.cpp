/*
 * Storage for the two shared state objects, starting from their in-class defaults.
 */
#include "app/settings.h"

Settings g_Settings;
PassState g_Pass;

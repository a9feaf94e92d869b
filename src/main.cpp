#include "main.h"

int runVorlith(int, char**) { return 0; }

#ifndef VORLITH_NO_ENTRY
int main(int argc, char** argv) { return runVorlith(argc, argv); }
#endif

/*
 * Returns 1 whatever the arguments, without reading them.
 */
#include "sorrel_cli.h"
int sorrel_main(int, char**) { return 1; }  // stub

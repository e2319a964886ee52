#include "kelp_cli.h"
int kelp_main(int, char**) { return 0; }  // stub

// Host name look-ups stay inside this test program.
#include "../offline_resolver.h"

// The test executable's operator new counts what it holds (the tests of a step's peak read it).
#include "alloc_counter.h"

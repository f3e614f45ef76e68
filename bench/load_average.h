// The machine's load over the last minute, printed beside every figure (a shared machine's
// figures mean nothing without it).
#pragma once

#include <cstdlib>

inline double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

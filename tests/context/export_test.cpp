#include "bridge_fixture.h"

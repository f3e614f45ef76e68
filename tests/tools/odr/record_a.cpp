// One half of the one-definition check's fixture (with record_b.cpp; never part of a program).
#include "record.h"

int record_total(const Record *r) { return r->count + r->flags; }

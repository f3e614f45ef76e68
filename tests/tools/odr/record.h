/*
 * Declares the two-int record and the total taken over it.
 */
#pragma once

struct Record {
    int count;
    int flags;
};

int record_total(const Record *r);

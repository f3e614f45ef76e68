// The other half, in three forms (RECORD_B_LAYOUT): 0 includes the shared declaration; 1
// declares the record again with a field put in front (what a copied or stale declaration
// gives); 2 keeps a record of its own under the same name inside an anonymous namespace, which
// has no linkage and is allowed.
#if RECORD_B_LAYOUT == 1
struct Record {
    long long id;
    int count;
    int flags;
};
int record_total(const Record *r);
#else
#include "record.h"
#endif
#if RECORD_B_LAYOUT == 2
namespace {
struct Record {
    long long id;
    int count;
};
int own_total(const Record &r) { return int(r.id) + r.count; }
}  // namespace
#endif

int main() {
    ::Record shared{};
#if RECORD_B_LAYOUT == 2
    return record_total(&shared) + own_total({});
#else
    return record_total(&shared);
#endif
}

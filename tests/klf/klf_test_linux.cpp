/*
 * Copies the old value, or notes that there was none, before changing it, so that the destructor
 * can restore either state.
 */
#include "klf_test.h"

#include <stdlib.h>

namespace klf_test {

Scoped_Env::Scoped_Env(const char *name, const char *value) : name_(name) {
    if (const char *old = ::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

Scoped_Env::~Scoped_Env() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace klf_test

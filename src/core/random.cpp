#include "core/random.h"

#include "core/core.h"

namespace core {

Random_Generator *thread_random_generator() {
    thread_local Random_Generator generator(random_u64());
    return &generator;
}

}  // namespace core

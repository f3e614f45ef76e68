// The per-thread pseudo-random generator that randomisation and the random built-ins draw from,
// seeded once per thread from the operating system's source.
#pragma once

#include <random>

namespace core {

using Random_Generator = std::mt19937_64;

// The calling thread's generator.
Random_Generator *thread_random_generator();

}  // namespace core

// A driver that cannot make one storage: see refused_storage_linux.cpp.
#pragma once

#include <atomic>

namespace kri_test {

// The size in bytes of a buffer storage the driver is made to refuse; 0 refuses none.
extern std::atomic<long long> refused_storage_bytes;

}  // namespace kri_test

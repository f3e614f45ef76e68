#include "kri/kri_internal.h"

namespace kri {

const Backend gl_backend = {};

}  // namespace kri

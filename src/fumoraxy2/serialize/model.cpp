// Value types of the parameter model that have no generic form but a stored one.
#include "fumoraxy2/serialize/serialize_internal.h"

namespace serialize {

bool is_bit_set_type(graph::Type_Id type) {
    type = graph::base_type(type);
    if (!type) return false;
    if (type->kind == graph::Type_Kind::Int) return type->size <= 8;
    return type->kind == graph::Type_Kind::Opaque && type->size >= 1 && type->size <= 8;
}

bool is_integer_quad(graph::Type_Id type) {
    type = graph::base_type(type);
    if (!type || type->kind != graph::Type_Kind::Array || type->count != 4) return false;
    graph::Type_Id elem = graph::base_type(type->elem);
    return elem && elem->kind == graph::Type_Kind::F64 && type->size == 4 * sizeof(f64);
}

}  // namespace serialize

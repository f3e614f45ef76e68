// Small builders shared by the curve tests.
#pragma once

#include "curve/curve.h"

#include <initializer_list>

namespace curve_test {

using namespace curve;

// A key given in full, as the editors or a file would leave it.
struct Key_Spec {
    f64 position = 0;
    f64 value = 0;
    Tangent_Mode mode = Tangent_Mode::Bezier;  // both tangents
    Tangent left{Tangent_Mode::Bezier, 0, 0};  // mode replaced by `mode`
    Tangent right{Tangent_Mode::Bezier, 0, 0};
    Tangent_Handle_Type handle_type = Tangent_Handle_Type::Free;
};

inline Key_Array make_keys(std::initializer_list<Key_Spec> specs) {
    Key_Array keys;
    for (const Key_Spec &s : specs) {
        auto k = std::make_unique<Key>();
        k->position = s.position;
        k->value = s.value;
        k->handle_type = s.handle_type;
        k->tangents[tangent_left] = {s.mode, s.left.delta_time, s.left.delta_value};
        k->tangents[tangent_right] = {s.mode, s.right.delta_time, s.right.delta_value};
        keys.push_back(std::move(k));
    }
    return keys;
}

}  // namespace curve_test

// The simulator's settings enumerations as the graph sees them: their enumerator names (and
// values, should an enumeration ever leave gaps) and their declared names, all taken from the
// simulator's own name tables, which the one enumeration list generates.
//
// Every file that hands one of these enumerations to the graph (a node field, a parameter
// default) includes this header; the graph refuses, at compile time, an enumeration whose names
// it cannot find.
#pragma once

#include "fumoraxy2/simulator/enums/enums.h"
#include "graph/type_info.h"

#include <array>
#include <span>
#include <string_view>

namespace nodes::detail {

template <class E>
inline constexpr auto simulator_enumerator_names = [] {
    constexpr auto &rows = fumoraxy_simulator::Enum_Traits<E>::values;
    std::array<std::string_view, std::size(rows)> names{};
    for (core::usize i = 0; i < names.size(); i++) names[i] = rows[i].name;
    return names;
}();

template <class E>
inline constexpr auto simulator_enumerator_values = [] {
    constexpr auto &rows = fumoraxy_simulator::Enum_Traits<E>::values;
    std::array<core::i64, std::size(rows)> values{};
    for (core::usize i = 0; i < values.size(); i++) values[i] = rows[i].value;
    return values;
}();

template <class E>
constexpr bool simulator_values_are_positions() {
    for (core::usize i = 0; i < simulator_enumerator_values<E>.size(); i++)
        if (simulator_enumerator_values<E>[i] != static_cast<core::i64>(i)) return false;
    return true;
}

}  // namespace nodes::detail

namespace fumoraxy_simulator {

// Found by argument-dependent lookup from the graph's type information.
template <Settings_Enum E>
constexpr std::span<const std::string_view> enumerator_names(E) {
    return nodes::detail::simulator_enumerator_names<E>;
}
// Empty while the values are the positions 0, 1, 2... (the graph's default reading).
template <Settings_Enum E>
constexpr std::span<const core::i64> enumerator_values(E) {
    if constexpr (nodes::detail::simulator_values_are_positions<E>()) return {};
    else return nodes::detail::simulator_enumerator_values<E>;
}

}  // namespace fumoraxy_simulator

#define FUMO_ENUM(name, storage) GRAPH_TYPE_NAME(fumoraxy_simulator::name)
#include "fumoraxy2/simulator/enums/types_enums.def"

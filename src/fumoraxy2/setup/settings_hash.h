// The settings hash: a 64-bit FNV-1 fold of everything the set-up produced in a frame, which the
// frame protocol (`begin_settings_hash`, `end_settings_hash`, `simulate_frame` in
// simulation_setup.h) compares with the two frames before to skip the render of a still scene.
//
// Values are folded field by field through the generated field lists of
// settings_hash_fields.h, never as raw memory: the bytes between fields and the values of
// pointers do not count, so two records with equal fields hash equal wherever they live.
//   integers, floats, booleans, enums  their bytes as laid out in memory
//   strings                            the bytes of the text (an empty string adds nothing)
//   fixed arrays, vectors              the elements in index order (a length adds nothing)
//   records                            the fields in declaration order, "no hash" fields left out
//   variants                           the active alternative (its index adds nothing)
//   pointers to records                the record pointed to; a null pointer eight zero bytes
//   maps                               the exclusive-or of one fresh hash per entry (key, then
//                                      value, then a multiply by the prime), folded as eight
//                                      bytes: the same for equal contents in any storage order
// A field of any other kind does not compile; such a field must be tagged "no hash" in the
// lists of scripts/settings_hash_fields.py, which writes settings_hash_fields.h.
#pragma once

#include "core/hash.h"
#include "fumoraxy2/setup/settings_hash_fields.h"

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace main {

namespace settings_hash_detail {

using core::u64;
using core::u8;
using core::usize;

template <class>
inline constexpr bool always_false = false;

template <class T>
concept Has_Field_List = requires { settings_fields::Record_Fields<T>::count; };

template <class T>
concept Plain_Bytes = std::is_arithmetic_v<T> || std::is_enum_v<T>;

template <class T>
struct Is_Std_Array : std::false_type {};
template <class E, usize N>
struct Is_Std_Array<std::array<E, N>> : std::true_type {
    using element = E;
};
template <class T>
struct Is_Vector : std::false_type {};
template <class E, class A>
struct Is_Vector<std::vector<E, A>> : std::true_type {};
template <class T>
struct Is_Variant : std::false_type {};
template <class... V>
struct Is_Variant<std::variant<V...>> : std::true_type {};
template <class T>
struct Is_Map : std::false_type {};
template <class K, class V, class C, class A>
struct Is_Map<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct Is_Map<std::unordered_map<K, V, H, E, A>> : std::true_type {};

inline u64 fold_bytes(u64 hash, const void *bytes, usize size) {
    return core::fnv1_64({static_cast<const u8 *>(bytes), size}, hash);
}

template <class T>
u64 fold(u64 hash, const T &value) {
    if constexpr (Plain_Bytes<T>) {
        return fold_bytes(hash, &value, sizeof value);
    } else if constexpr (Is_Std_Array<T>::value) {
        using E = typename Is_Std_Array<T>::element;
        // Arrays of plain values have no bytes between their elements.
        if constexpr (Plain_Bytes<E>) return fold_bytes(hash, value.data(), sizeof value);
        for (const E &e : value) hash = fold(hash, e);
        return hash;
    } else if constexpr (Is_Vector<T>::value) {
        if constexpr (std::is_same_v<typename T::value_type, bool>) {
            for (bool e : value) hash = fold(hash, e);  // one byte each, as a bool field
        } else {
            for (const auto &e : value) hash = fold(hash, e);
        }
        return hash;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return fold_bytes(hash, value.data(), value.size());
    } else if constexpr (Is_Variant<T>::value) {
        return std::visit([hash](const auto &alternative) { return fold(hash, alternative); }, value);
    } else if constexpr (Is_Map<T>::value) {
        // Each entry's hash ends with one more multiply: an FNV-1 hash ends with an exclusive-or
        // of the last byte, which the exclusive-or of the entries would let two changes cancel.
        u64 entries = 0;
        for (const auto &[key, mapped] : value)
            entries ^= fold(fold(core::FNV64_OFFSET_BASIS, key), mapped) * core::FNV64_PRIME;
        return fold_bytes(hash, &entries, sizeof entries);
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        static_assert(Has_Field_List<P>, "a pointer field that the settings hash cannot walk: tag it no hash");
        if (value) return fold(hash, *value);
        const u64 zeros = 0;
        return fold_bytes(hash, &zeros, sizeof zeros);
    } else if constexpr (Has_Field_List<T>) {
        settings_fields::Record_Fields<T>::visit(value, [&hash](const char *, const auto &field, auto tag) {
            if constexpr (decltype(tag)::value) hash = fold(hash, field);
        });
        return hash;
    } else {
        static_assert(always_false<T>, "Unhandled type: a settings field of a kind the hash does not fold");
        return hash;
    }
}

// The number of members of an aggregate: the most initialisers that `T{...}` takes when each
// converts to any member type (no brace elision happens then).
struct Any_Member {
    template <class T>
    operator T &() const;
};
template <class T, usize... I>
constexpr bool takes_initialisers(std::index_sequence<I...>) {
    return requires { T{(void(I), Any_Member{})...}; };
}
template <class T, usize Lo, usize Hi>
constexpr usize search_member_count() {
    if constexpr (Lo == Hi) {
        return Lo;
    } else {
        constexpr usize mid = (Lo + Hi + 1) / 2;
        if constexpr (takes_initialisers<T>(std::make_index_sequence<mid>{}))
            return search_member_count<T, mid, Hi>();
        else
            return search_member_count<T, Lo, mid - 1>();
    }
}
template <class T>
constexpr usize aggregate_member_count() {
    static_assert(std::is_aggregate_v<T>);
    return search_member_count<T, 0, 512>();
}

}  // namespace settings_hash_detail

// `hash` with `value` folded in by the rules above.
template <class T>
core::u64 fold_settings_hash(core::u64 hash, const T &value) {
    return settings_hash_detail::fold(hash, value);
}

// Folds `value` into hash 0 of the simulator context.
template <class T>
void simulator_hash_update_with_type_info(fumoraxy_simulator::Context *ctx, const T &value) {
    ctx->hashes[0] = settings_hash_detail::fold(ctx->hashes[0], value);
}

}  // namespace main

// References to tagged entries that a subgraph node exposes.
#include "fumoraxy2/param_tags/param_tags.h"

#include "kri/kri.h"

namespace main {

std::optional<u16> parse_subgraph_param_tag_ref(std::string_view name) {
    if (name.size() < SUBGRAPH_PARAM_TAG_REF_PREFIX.size() || !name.starts_with(SUBGRAPH_PARAM_TAG_REF_PREFIX))
        return std::nullopt;
    i64 value = 0;
    if (!kri::parse_integer(name.substr(SUBGRAPH_PARAM_TAG_REF_PREFIX.size()), &value)) return std::nullopt;
    return u16(u64(value) & 0xffff);
}

}  // namespace main

// The layout rows that the force node types share: the chaos, masking and gizmo tabs and the
// falloff rows of the General tab.
#pragma once

#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes::force_layout {

using Res = std::vector<std::string>;

inline void append_chaos(Res *res) { append_all(res, {"chaos_scale", "chaos_speed", "chaos_intensity", "chaos_seed"}); }

inline void append_masking(Res *res) {
    append_all(res, {"weighting_constant", "weighting_velocity", "weighting_temperature", "weighting_smoke",
                     "smoke_range", "temperature_range"});
}

// visual_enable; while it is set the rows of the gizmo mode, visual_limit last.
template <class T>
void append_visual(const T *f, Res *res) {
    res->emplace_back("visual_enable");
    if (!f->visual_enable) return;
    res->emplace_back("visual_mode");
    if (f->visual_mode == fs::Vector_Grid_Vis_Mode::_2D_Grid) {
        append_all(res, {"visual_density", "visual_axis", "visual_offset_x", "visual_offset_y", "visual_offset_z",
                         "visual_size", "visual_min_size", "visual_heatmap"});
    } else {
        append_all(res, {"visual_arrow_type", "visual_density", "visual_min_size", "visual_size", "visual_arrow_color",
                         "visual_arrow_thiccness"});
    }
    res->emplace_back("visual_limit");
}

// falloff_type, then (unless it is None) the segment rows of a line, the falloff rows and
// falloff_exponent for Custom.
template <class T>
void append_falloff(const T *f, Res *res) {
    res->emplace_back("falloff_type");
    if (f->falloff_type == fs::Falloff_Type::None) return;
    if constexpr (requires { f->use_segment; }) {
        res->emplace_back("use_segment");
        if (f->use_segment) res->emplace_back("segment_length");
    }
    append_all(res, {"falloff_inverse", "falloff_percent", "falloff_distance", "falloff_start"});
    if (f->falloff_type == fs::Falloff_Type::Custom) res->emplace_back("falloff_exponent");
}

// The tabs that every force but Vorticles shares; false for a tab it does not answer.
template <class T>
bool append_shared_tab(T *f, std::string_view tab, Res *res) {
    if (tab == "Transform") append_transform_params(f, res);
    else if (tab == "Masking") append_masking(res);
    else if (tab == "Visual") append_visual(f, res);
    else return false;
    return true;
}

}  // namespace nodes::force_layout

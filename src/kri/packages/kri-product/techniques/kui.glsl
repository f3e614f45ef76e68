// The user interface's draw list (see the UI renderer): one non-indexed draw whose vertex k
// reads vertex word k of b_vertices; the word names the primitive kind, the quad corner and
// the record's word offset in b_records. Texture numbers 2 to 9 sample u_texture0..7.
#pragma QWZ name kui
#pragma QWZ uniform mat4x4 u_proj
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture0
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture1
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture2
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture3
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture4
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture5
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture6
#pragma QWZ uniform sampler2D(rgba_unorm8) u_texture7
#pragma QWZ buffer uint[] b_vertices
#pragma QWZ buffer float[] b_records
#pragma QWZ configuration general FOR_MAIN
#pragma QWZ shader vertex
#pragma QWZ import ui_vertex
#pragma QWZ output vec2 vs_position
#pragma QWZ output vec4 vs_color
#pragma QWZ output vec2 vs_uv
#pragma QWZ output uint(flat) vs_kind
#pragma QWZ output vec2(flat) vs_origin
#pragma QWZ output vec2(flat) vs_size
#pragma QWZ output vec4(flat) vs_radii
#pragma QWZ output float(flat) vs_thickness
#pragma QWZ output uint(flat) vs_clip
#pragma QWZ output uint(flat) vs_sampler
#pragma QWZ output float(flat) vs_dash
#pragma QWZ shader fragment
#pragma QWZ import ui_fragment
#pragma QWZ input vec2 vs_position
#pragma QWZ input vec4 vs_color
#pragma QWZ input vec2 vs_uv
#pragma QWZ input uint(flat) vs_kind
#pragma QWZ input vec2(flat) vs_origin
#pragma QWZ input vec2(flat) vs_size
#pragma QWZ input vec4(flat) vs_radii
#pragma QWZ input float(flat) vs_thickness
#pragma QWZ input uint(flat) vs_clip
#pragma QWZ input uint(flat) vs_sampler
#pragma QWZ input float(flat) vs_dash
#pragma QWZ output vec4 fs_color

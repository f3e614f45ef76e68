// Render: record, descriptors, rows and channel links, frame counts, render-settings names,
// layouts and the metadata round trip; the Camera's aspect row.
#include "nodes_test.h"

#include "core/format.h"

#include <cstring>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using graph::type_id;
namespace fs = fumoraxy_simulator;
using C = fs::Capture_Type;

// The helpers here give the tests two views of a node's channel routing: the links stored on the
// source channels, written as text, and the number of links stored on the destination channels.
// Linking, pruning and removal must keep both sides in step.
class Render_Test : public Nodes_Fixture {
protected:
    Node_Render *render() { return add<Node_Render>(); }
    // "<row>.<channel>" of every link of the node, from the source side, and the count seen
    // from the destination side.
    static std::vector<std::string> links_of(Node_Render *r, usize *from_destinations = nullptr) {
        // Entries come out by source row, then source channel, then the order in which the links
        // were made. The tests compare whole vectors, so a link made later appears later within
        // its channel.
        std::vector<std::string> out;
        usize back = 0;
        // The inner loop visits four channels whatever the row's channel_count is, so a stale link
        // beyond that count still shows up in the result.
        for (usize i = 0; i < r->rows.size(); i++)
            for (int c = 0; c < 4; c++) {
                // A source channel may feed several destinations, hence the loop over its links.
                for (const Node_Render_Channel *d : r->rows[i]->src.channels[c].links) {
                    i64 row, index;
                    // A link is a bare pointer to the destination channel, so its row and channel
                    // numbers have to be worked out from the node. They follow the current row
                    // order and change when rows are inserted or removed.
                    node_render_channel_to_indices(&r->node, d, &row, &index);
                    out.push_back(core::format("%d.%d>%d.%d", i, c, row, index));
                }
                back += r->rows[i]->dst.channels[c].links.size();
                // A destination channel takes at most one source. This is checked on each call, so
                // a test that only asks for the text also guards the rule.
                EXPECT_LE(r->rows[i]->dst.channels[c].links.size(), 1u);
            }
        if (from_destinations) *from_destinations = back;
        return out;
    }
};

// Checks the static record first, then a sample of parameter descriptors on a live node, then the
// flags of the full range of 60 parameters, and last the capture type table.
TEST_F(Render_Test, RecordAndDescriptors) {
    const graph::Node_Info_Base &info = node_render_info.base;
    EXPECT_EQ(info.label, "Render");
    EXPECT_EQ(info.parameter_count, 60);
    EXPECT_TRUE(info.exporter);
    EXPECT_FALSE(info.toggleable);
    EXPECT_TRUE(node_render_info.output_pins.empty());
    ASSERT_EQ(node_render_info.input_pins.size(), 2u);
    for (const Pin_Info &p : node_render_info.input_pins) EXPECT_TRUE(p.singleton);
    Node_Render *r = render();
    // Each row starts with the parameter index and its key, so inserting a parameter in the middle
    // shifts the later indices and fails here. The bounds are followed by their kind, and the last
    // column is the default in its own value type, such as Integer{64} or a pair of f64.
    const Descriptor_Row rows[] = {
        {1, "export_mode", "Export Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {2, "sizes.flipbook_col_row", "Flipbook Columns / Rows", "", {1, 16}, B::Hard_Min, 1, std::array<f64, 2>{8, 8}},
        {3, "sizes.sprite_size", "Image Size", "", {1, 16384}, B::Hard_Both, 1, std::array<f64, 2>{256, 256}},
        {7, "unbounded_num_frames", "Number of Frames", "", {0, 256}, B::Hard_Min, 1, graph::Integer{64}},
        {11, "filename", "Filename", "", {0, 0}, B::Soft, 1, std::string("$(project)_$(safename)")},
        {12, "directory", "Directory", "", {0, 0}, B::Soft, 1, std::string()},
        {25, "render.motion_vector.outer_blur_radius", "MV outer blur radius", "pixels", {0.1, 8}, B::Hard_Both, 1, 4.0},
        {38, "render.derivative_normal.derivative_normal_med", "Medium frequencies", "%", {0, 2500}, B::Hard_Min, 3, 300.0},
        {48, "render.six_point.six_points_exposure", "Exposure adjustment", "", {-1, 1}, B::Soft, 1, 0.0},
        {59, "render.six_point.six_points_per_direction_params", "Per direction parameters", "", {0, 0}, B::Soft, 1, false},
    };
    expect_descriptor_rows(&r->node, rows);
    expect_defaults_within_bounds(&r->node);
    // The flags are tested as exact sets: the index is compared on the right-hand side, so a flag
    // that is missing where expected and one that is set elsewhere both fail, with the index
    // printed.
    for (i64 i = 0; i < 60; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(&r->node, i);
        EXPECT_EQ(p->no_overrides, i != 0 && i != 13) << i;  // strings get it at registration
        EXPECT_EQ((p->flags & graph::Parameter_Flags::Label_Owned) != 0, i == 0) << i;
        EXPECT_EQ((p->flags & graph::Parameter_Flags::Enum_Buttons) != 0, i == 1) << i;
        // Parameters 0 and 5 are the two without a description; a new parameter without one fails
        // here.
        EXPECT_EQ(p->description.empty(), i == 0 || i == 5) << i;
    }
    // The text is compared in full, including the blank lines between the options.
    EXPECT_EQ(graph::get_parameter_info(&r->node, 16)->description,
              "Determines how alpha values for emissive pixels are generated.\n\nNone - alpha is left unmodified.\n\n"
              "Black to alpha - converts the black component of pixels to alpha.\n\nLuminance - computes an alpha "
              "value based on the luminance of the pixel.");
    // The capture table.
    EXPECT_EQ(get_capture_type_info(C::Shapes_Emissive_Scattering)->destination_name, "Emissive + Scattering Shapes");
    EXPECT_EQ(get_capture_type_info(C::Shapes_Shadow_RGB)->channel_count, 3);
    EXPECT_TRUE(get_capture_type_info(C::Shapes_Shadow_RGB)->color);
    EXPECT_FALSE(get_capture_type_info(C::Albedo)->color);
    // A value with no entry in the table yields a null pointer, so code that takes a capture type
    // from a number has to check the result before reading a field.
    EXPECT_EQ(get_capture_type_info(static_cast<C>(27)), nullptr);
}

// Covers what a new node starts with, then how node_render_add_row places a row, sets its channel
// count and inherits hdr.
TEST_F(Render_Test, NewNodeRowsAndLinks) {
    Node_Render *r = render();
    EXPECT_EQ(r->display_scale_multiplier, 100.0);
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0]->dst.name, "Render All");
    EXPECT_EQ(r->rows[0]->dst.channel_count, 4);
    EXPECT_EQ(r->rows[1]->dst.name, "Alpha");
    EXPECT_EQ(r->rows[1]->dst.channel_count, 1);
    // The first three channels of Render All feed themselves, while its fourth is fed by the Alpha
    // row: "1.0>0.3" reads as row 1, channel 0 into row 0, channel 3.
    EXPECT_EQ(links_of(r), (std::vector<std::string>{"0.0>0.0", "0.1>0.1", "0.2>0.2", "1.0>0.3"}));
    // The Alpha row's own destination starts without a source; its capture goes into Render All
    // instead.
    EXPECT_TRUE(r->rows[1]->dst.channels[0].links.empty());

    Node_Render_Row *depth = node_render_add_row(&r->node, C::Depth, false);
    EXPECT_EQ(depth->dst.name, "Depth");
    EXPECT_EQ(depth->dst.channel_count, 1);
    Node_Render_Row *all = node_render_add_row(&r->node, C::Render_All, true);
    // Passing true places the new row at the front, so indices taken before the call no longer
    // point at the same rows.
    EXPECT_EQ(r->rows[0].get(), all);
    // This row has three channels, unlike the Render All row of a new node, which has four. Its
    // fourth source channel therefore has no link.
    EXPECT_EQ(all->dst.channel_count, 3);
    EXPECT_TRUE(all->src.channels[3].links.empty());
    // A colour row takes hdr from the last colour row; others keep false.
    r->rows[1]->src.hdr = true;
    EXPECT_TRUE(node_render_add_row(&r->node, C::Smoke, false)->src.hdr);
    // The Smoke row added just before has hdr set, so the false here shows that the row's own
    // capture type decides whether the value is inherited.
    EXPECT_FALSE(node_render_add_row(&r->node, C::Motion_Vector, false)->src.hdr);
}

// Follows one node through relinking, pruning and row removal. The steps build on each other: each
// expected list starts from the links the step before left behind.
TEST_F(Render_Test, LinkRemoveAndPrune) {
    Node_Render *r = render();
    // The rows are held by pointer, so these addresses stay valid while other rows are added or
    // removed. After alpha's row is removed below, the test no longer uses that pointer.
    Node_Render_Row *a = r->rows[0].get();
    Node_Render_Row *alpha = r->rows[1].get();
    // A second source into a fed destination takes it over; the same pair twice stays one link.
    node_render_link_channels(&alpha->src.channels[0], &a->dst.channels[0]);
    node_render_link_channels(&alpha->src.channels[0], &a->dst.channels[0]);
    usize back = 0;
    // "0.0>0.0" is gone because its destination was taken over, and "1.0>0.0" comes last because
    // it was made after "1.0>0.3". The repeated call adds nothing.
    EXPECT_EQ(links_of(r, &back), (std::vector<std::string>{"0.1>0.1", "0.2>0.2", "1.0>0.3", "1.0>0.0"}));
    // Four links on the source side and four on the destination side: the takeover also cleared
    // the old link from both ends.
    EXPECT_EQ(back, 4u);
    EXPECT_TRUE(a->src.channels[0].links.empty());
    // Prune: a smaller channel count and links from beyond a capture's channels.
    a->dst.channel_count = 2;
    // Alpha captures a single channel, so a link from its channel 2 is accepted here but has
    // nothing to carry.
    node_render_link_channels(&alpha->src.channels[2], &alpha->dst.channels[0]);
    r->node.vtable->update(&r->node);
    // Pruning happens in update, not when the count changes or the link is made. With two
    // destination channels left in row 0, "0.2>0.2" and "1.0>0.3" go; "1.2>1.0" goes because the
    // capture lacks that channel. The two links within range stay.
    EXPECT_EQ(links_of(r, &back), (std::vector<std::string>{"0.1>0.1", "1.0>0.0"}));
    EXPECT_EQ(back, 2u);
    // Removing rows.
    node_render_add_row(&r->node, C::Depth, false);
    // Depth sits at index 2 with its own channel linked to itself. Once Alpha at index 1 is gone,
    // Depth moves up and its link reads "1.0>1.0".
    node_render_remove_row(&r->node, alpha);
    // Two rows remain, so 1 is the last index that still names a row.
    EXPECT_EQ(r->export_preview_idx, 1);
    EXPECT_EQ(links_of(r), (std::vector<std::string>{"0.1>0.1", "1.0>1.0"}));
    // Alpha was feeding this channel. Removing a row has to clear its links at the other end too,
    // or the destination would keep a pointer to a channel of the removed row.
    EXPECT_TRUE(a->dst.channels[0].links.empty());
    node_render_remove_row(&r->node, r->rows[1].get());
    node_render_remove_row(&r->node, r->rows[0].get());
    // The index is 0 even with no rows left, so a reader must check that rows is not empty before
    // using it.
    EXPECT_EQ(r->export_preview_idx, 0);
    EXPECT_TRUE(r->rows.empty());
}

// First the frame count for both export modes, then the Export tab, which warns when a flipbook is
// asked for more frames than it has cells.
TEST_F(Render_Test, FramesAndTheFlipbookWarning) {
    Node_Render *r = render();
    struct Case {
        Export_Image_Mode mode;
        f64 cols, rows, frames, cached_cols;
        bool cached;
        f64 expected;
    };
    // A frame count that is not a number falls back to the cell count: 4 by 4 gives 16.
    const f64 nan = std::nan("");
    // A flipbook gives the smaller of the requested frames and the cells: 20 requested in 4 by 4
    // cells gives 16, and 10 gives 10. With cached set, 2 by 4 cells give 8 although 10 were
    // requested. Columns of 2.5 round to 3, so 3 by 2 gives 6. A sequence has no cell limit and
    // rounds 20.5 to 21.
    const Case cases[] = {
        {Export_Image_Mode::Flipbook, 4, 4, 20, 0, false, 16},
        {Export_Image_Mode::Flipbook, 4, 4, 10, 0, false, 10},
        {Export_Image_Mode::Flipbook, 4, 4, 10, 2, true, 8},  // the export's sizes, always the cells
        {Export_Image_Mode::Flipbook, 4, 4, nan, 0, false, 16},
        {Export_Image_Mode::Flipbook, 2.5, 2, 40, 0, false, 6},  // rounded columns
        {Export_Image_Mode::Sequence, 4, 4, 20.5, 0, false, 21},
    };
    for (const Case &c : cases) {
        r->export_mode = c.mode;
        r->sizes.flipbook_col_row = {c.cols, c.rows};
        // Only the columns differ between the two sets of sizes, so the result tells which set was
        // used.
        r->cached_sizes.flipbook_col_row = {c.cached_cols, c.rows};
        r->unbounded_num_frames = c.frames;
        EXPECT_EQ(node_render_get_num_frames(&r->node, c.cached), c.expected) << c.frames;
    }
    r->export_mode = Export_Image_Mode::Flipbook;
    r->sizes.flipbook_col_row = {4.0, 4.0};
    // Index 6 is the place of unbounded_num_frames in the full list checked below; a row added
    // ahead of it shifts this index. The layout is built anew on each call, so it reflects the
    // values set just before.
    auto frames_row = [&] { return layout(&r->node, "Export")[6]; };
    r->unbounded_num_frames = 20;
    EXPECT_EQ(frames_row(), "#attention unbounded_num_frames The number of frames exceeds the maximum number of frames "
                            "and will be truncated -- increase the rows or columns to fix this instead of the number of "
                            "frames");
    // Exactly as many frames as cells, 16 for 4 by 4, is still within the limit and gives no
    // warning.
    r->unbounded_num_frames = 16;
    EXPECT_EQ(frames_row(), "unbounded_num_frames");
    EXPECT_EQ(layout(&r->node, "Export"),
              (Entries{"export_mode", "sizes.flipbook_size", "sizes.flipbook_col_row", "#flipbook_col_row", "#space",
                       "first_frame", "unbounded_num_frames", "stride_frames", "numbering_offset", "absolute_frames",
                       "#space", "#filepath", "#export_now"}));
    EXPECT_EQ(layout(&r->node, "Render Passes"), (Entries{"#capture_types"}));
}

// The Render Settings tab depends on which capture types are present and on a few settings; the
// second half checks that the Render and Camera nodes compare aspect ratios over their link.
TEST_F(Render_Test, SettingsNamesAndAspectRows) {
    Node_Render *r = render();
    const Entries common = {"render.common.blend_mode", "render.common.invert_render_alpha",
                            "render.common.shapes_rendering", "render.common.shapes_masking",
                            "render.common.invert_shapes_alpha", "render.common.volume_occludes_particles",
                            "render.common.particles_occlude_volume", "render.common.render_volume",
                            "render.common.render_particles"};
    EXPECT_EQ(layout(&r->node, "Render Settings"), common);  // Render All and Alpha have none
    // The attenuation parameters are left out of this list because they depend on
    // six_points_per_direction_params and are appended separately below.
    const Entries six = {"render.six_point.six_points_world_space", "render.six_point.six_points_black_background",
                         "render.six_point.six_points_density_boost", "render.six_point.six_points_exposure",
                         "render.six_point.six_points_gamma", "render.six_point.six_points_blacks",
                         "render.six_point.six_points_whites", "render.six_point.six_points_per_direction_params"};
    // The two six-point rows surround the Depth row on purpose: their section must appear once,
    // and it follows the depth section although a six-point row was added first.
    node_render_add_row(&r->node, C::Sixpoint_BBF, false);
    node_render_add_row(&r->node, C::Depth, false);
    node_render_add_row(&r->node, C::Sixpoint_TLR, false);
    Entries expected = common;
    expected.insert(expected.end(), {"#space", "render.depth.depth_min", "render.depth.depth_max", "#space"});
    expected.insert(expected.end(), six.begin(), six.end());
    // With per-direction parameters off, one attenuation value serves; turning them on below
    // replaces it with six, split into two groups of three by a space.
    expected.push_back("render.six_point.six_points_global_att_pc");
    EXPECT_EQ(layout(&r->node, "Render Settings"), expected);
    r->render.six_point.six_points_per_direction_params = true;
    r->render.common.blend_mode = fs::Blend_Mode::Straight_Alpha;
    expected = common;
    // Straight_Alpha brings in one extra row directly after blend_mode, hence the insertion at
    // position 1.
    expected.insert(expected.begin() + 1, "render.common.emissive_alpha_mode");
    expected.insert(expected.end(), {"#space", "render.depth.depth_min", "render.depth.depth_max", "#space"});
    expected.insert(expected.end(), six.begin(), six.end());
    expected.insert(expected.end(), {"render.six_point.six_points_global_att_pc_up", "render.six_point.six_points_global_att_pc_lt",
                                     "render.six_point.six_points_global_att_pc_rg", "#space",
                                     "render.six_point.six_points_global_att_pc_dn", "render.six_point.six_points_global_att_pc_bk",
                                     "render.six_point.six_points_global_att_pc_fr"});
    EXPECT_EQ(layout(&r->node, "Render Settings"), expected);

    // Aspect rows: the Render node's Export tab and the Camera's Display tab.
    Node_Camera *camera = add<Node_Camera>();
    // The warning on the Render node names the camera by this label, while the warning on the
    // Camera node uses fixed words.
    camera->node.label = "Main cam";
    link(&camera->node, "Camera", &r->node, "Camera");
    // 1920 / 1080 and 1600 / 900 are both 16:9, so the first check finds no mismatch although the
    // sizes differ.
    camera->display_resolution = graph::Image_Dimensions{1920.0, 1080.0};
    r->export_mode = Export_Image_Mode::Sequence;
    r->sizes.sprite_size = graph::Image_Dimensions{1600.0, 900.0};
    // Searches for the key inside the entry because a warning puts "#attention" in front of it. If
    // the row is missing, the empty string makes the comparison fail.
    auto camera_row = [&] {
        for (const std::string &e : layout(&camera->node, "Display"))
            if (e.find("display_resolution") != std::string::npos) return e;
        return std::string();
    };
    EXPECT_EQ(layout(&r->node, "Export")[1], "sizes.sprite_size");
    EXPECT_EQ(camera_row(), "display_resolution");
    // A square camera against 16:9 must put the warning on both nodes.
    camera->display_resolution = graph::Image_Dimensions{1000.0, 1000.0};
    EXPECT_EQ(layout(&r->node, "Export")[1],
              "#attention sizes.sprite_size Main cam's aspect ratio does not match Render node's aspect ratio");
    EXPECT_EQ(camera_row(), "#attention display_resolution Camera's aspect ratio does not match Render node's aspect ratio");
    // Flipbook: the aspect of one cell.
    r->export_mode = Export_Image_Mode::Flipbook;
    // The whole sheet is 2:1, but a cell is 2048 / 8 = 256 by 1024 / 4 = 256. That is square like
    // the camera's 1000 by 1000, so both warnings vanish.
    r->sizes.flipbook_size = graph::Image_Dimensions{2048.0, 1024.0};
    r->sizes.flipbook_col_row = {8.0, 4.0};
    EXPECT_EQ(layout(&r->node, "Export")[1], "sizes.flipbook_size");
    EXPECT_EQ(camera_row(), "display_resolution");
}

// Writes a node whose rows differ from those of a new node, reads the entries into a second node
// and compares the two. Then it reads a sparse set of entries into that same node.
TEST_F(Render_Test, MetadataRoundTrip) {
    Node_Render *a = render();
    node_render_add_row(&a->node, C::Sixpoint_TLR, true)->src.background_color = {0.25, 0.5, 1};
    Node_Render_Row *temp = node_render_add_row(&a->node, C::Temperature, false);
    temp->dst.name = "heat";
    a->rows[1]->src.hdr = true;
    // A link between different rows shows that the routing itself is stored and not rebuilt from
    // the row types.
    node_render_link_channels(&a->rows[0]->src.channels[2], &temp->dst.channels[0]);
    const std::vector<graph::Metadata_Entry> entries = write_metadata(&a->node);
    // Four rows, two from the new node and two added, with six entries each, plus one for the
    // links: 25 entries, so the links sit at index 24.
    ASSERT_EQ(entries.size(), 4 * 6 + 1u);
    EXPECT_EQ(entries[0].key, "row.0.active");
    EXPECT_EQ(entries[3].key, "row.0.dst.name");
    EXPECT_EQ(entries[24].key, "channel_links");
    const auto bytes = std::get<std::span<const u8>>(entries[24].value);
    // A link takes 32 bytes: four i64 holding a row and a channel for each end.
    ASSERT_EQ(bytes.size(), 32u * links_of(a).size());
    i64 first[4];
    // Copying avoids reading i64 values through a byte pointer that may not be aligned for them.
    std::memcpy(first, bytes.data(), 32);
    EXPECT_EQ(std::vector<i64>(first, first + 4), (std::vector<i64>{0, 0, 0, 0}));

    Node_Render *b = render();
    Error_Log_Capture log;
    read_metadata(&b->node, entries);
    EXPECT_TRUE(log.lines.empty());
    // The second node already had its two starting rows, so equal sizes show that reading replaces
    // the rows instead of adding to them. It also has to hold before the loop indexes both nodes.
    ASSERT_EQ(b->rows.size(), a->rows.size());
    for (usize i = 0; i < a->rows.size(); i++) {
        EXPECT_EQ(b->rows[i]->src.type, a->rows[i]->src.type);
        EXPECT_EQ(b->rows[i]->src.hdr, a->rows[i]->src.hdr);
        EXPECT_EQ(b->rows[i]->src.background_color, a->rows[i]->src.background_color);
        EXPECT_EQ(b->rows[i]->dst.name, a->rows[i]->dst.name);
        EXPECT_EQ(b->rows[i]->dst.channel_count, a->rows[i]->dst.channel_count);
    }
    EXPECT_EQ(links_of(b), links_of(a));

    // Only row 0's "active": one default row; a gap ends the rows.
    read_metadata(&b->node, {{"row.0.active", true}, {"row.2.active", true}, {"row.2.dst.name", std::string_view("x")}});
    // The four rows read before are gone, and row 2 is ignored because there is no row 1 ahead of
    // it.
    ASSERT_EQ(b->rows.size(), 1u);
    EXPECT_EQ(b->rows[0]->src.type, C::Render_Viewport);
    EXPECT_EQ(b->rows[0]->dst.name, "Render Viewport");
    EXPECT_EQ(b->rows[0]->dst.channel_count, 3);
    // Links come from the "channel_links" entry alone; without it a row that was read stays
    // unlinked, unlike one made by node_render_add_row.
    EXPECT_TRUE(links_of(b).empty());
}

// Values outside the model must not stop the read: each is replaced, limited or dropped, and a
// single log line counts them by kind.
TEST_F(Render_Test, OutOfModelMetadataIsRefused) {
    const i64 records[] = {0, 0, 0, 0,   // fine
                           0, 7, 0, 1,   // channel 7
                           5, 0, 0, 1,   // row 5
                           -1, 0, 0, 2}; // row -1
    // The buffer is 128 + 5 bytes, which makes four whole records of 32 bytes and a remainder too
    // short for a fifth.
    std::vector<u8> bytes(sizeof(records) + 5);  // and a cut-short tail
    std::memcpy(bytes.data(), records, sizeof(records));
    Node_Render *r = render();
    r->node.label = "Beauty";
    Error_Log_Capture log;
    // The entry holds a view of the bytes and does not own them, so the vector has to outlive the
    // call.
    read_metadata(&r->node, {{"row.0.active", true},
                             {"row.0.src.type", i64{200}},
                             {"row.0.dst.channel_count", i64{9}},
                             {"row.1.active", true},
                             {"row.1.dst.channel_count", i64{-3}},
                             {"channel_links", std::span<const u8>(bytes)}});
    // A bad value does not cost the row: type 200 falls back to the default type, a count of 9 is
    // limited to 4, and -3 is raised to 1.
    ASSERT_EQ(r->rows.size(), 2u);
    EXPECT_EQ(r->rows[0]->src.type, C::Render_Viewport);
    EXPECT_EQ(r->rows[0]->dst.channel_count, 4);
    EXPECT_EQ(r->rows[1]->dst.channel_count, 1);
    EXPECT_EQ(links_of(r), (std::vector<std::string>{"0.0>0.0"}));
    // One line for the whole read, naming the node by its label. The three dropped links are
    // channel 7, row 5 and row -1; the cut-short tail is not counted.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Beauty"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("1 capture types"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("2 channel counts"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("3 channel links"), std::string::npos) << log.lines[0];
}

}  // namespace
}  // namespace nodes_test

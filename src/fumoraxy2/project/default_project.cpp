// The built-in default project as data: a combustion simulation of a torus emitter with its
// volume processing, scene, shading, lights, camera, render and both exports. The build runs
// this through the project writer and embeds the document in the program; it is stamped with
// the program version 1.0.3 so that loading it migrates it like any document of that version.
#include "core/log.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "graph/generic_nodes.h"
#include "graph/graph.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace main {

namespace {

// Ends the program at the first mismatch between this data and the node types, so no document is
// written from a half-built project. The views need not end in a null character, hence the
// explicit lengths in the format.
[[noreturn]] void fail(std::string_view what, std::string_view node, std::string_view name) {
    std::fprintf(stderr, "default project: %.*s: %.*s %.*s\n", int(what.size()), what.data(), int(node.size()),
                 node.data(), int(name.size()), name.data());
    std::abort();
}

// Turns a parameter's name into its index in the node type's table. An unknown name does not
// return, so callers use the result without checking it.
i64 parameter(graph::Node *node, std::string_view name) {
    auto it = node->info->parameter_name_map.find(name);
    if (it == node->info->parameter_name_map.end()) fail("no parameter", node->info->label, name);
    return it->second;
}

void set(graph::Node *node, std::string_view name, graph::Parameter_Value value) {
    if (graph::set_parameter_value(node, parameter(node, name), value) != graph::Error::None)
        fail("value refused", node->info->label, name);
}

// Finds the enumerator by its name and stores its position in the parameter's list of names. The
// calls below therefore keep their meaning if the enumerators are reordered, while a renamed one
// stops the program.
void set_enum(graph::Node *node, std::string_view name, std::string_view value_name) {
    const i64 index = parameter(node, name);
    const std::span<const std::string_view> names = graph::get_parameter_enum_names(node, index);
    for (usize i = 0; i < names.size(); i++) {
        if (names[i] != value_name) continue;
        if (graph::set_parameter_enum_value(node, index, i64(i)) != graph::Error::None)
            fail("enumerator refused", node->info->label, value_name);
        return;
    }
    fail("no enumerator", node->info->label, value_name);
}

void randomize(graph::Node *node, std::string_view name) {
    if (graph::add_parameter_randomization(node, parameter(node, name)) != graph::Error::None)
        fail("no randomisation", node->info->label, name);
}

// Finds both pins by their labels, not by parameter names, and joins them. Pins that exist only
// after add_parameter_pin must be added before this is called. If two pins share a label, the last
// one is taken.
void link(graph::Node *from, std::string_view output, graph::Node *to, std::string_view input) {
    graph::Output_Pin *out = nullptr;
    for (graph::Output_Pin *p : from->outputs)
        if (p->info->label == output) out = p;
    graph::Input_Pin *in = nullptr;
    for (graph::Input_Pin *p : to->inputs)
        if (p->info->label == input) in = p;
    if (!out) fail("no output pin", from->info->label, output);
    if (!in) fail("no input pin", to->info->label, input);
    const graph::Link_Check check = graph::link_pins_checked(out, in, false);
    // The reason given by the link check takes the place of the pin's name in the message.
    if (!check.ok) fail("link refused", to->info->label, check.message);
}

// Adds nodes and groups to one graph and hands out node ids by counting up from `next_id`. The ids
// follow the order of the add calls, so inserting a node in the middle shifts the id of each later
// one.
struct Author {
    graph::Registry *registry = nullptr;
    graph::Context *graph = nullptr;
    u64 next_id = 0x5EED0001;

    template <class T>
    graph::Node *add(f64 x, f64 y) {
        graph::Node *node = graph::new_node(registry, graph::type_id<T>());
        // The type has no node to take a label from here, so the message carries the C++ type name
        // instead.
        if (!node) fail("type not registered", "", typeid(T).name());
        node->id = next_id++;  // fixed, so that every build writes the same document
        node->pos = {x, y};
        graph::add_node_without_selecting(graph, node);
        return node;
    }

    // A group is given a rectangle but no list of nodes, so its position and size have to be kept
    // in step with the node positions by hand.
    void group(std::string comment, std::array<f64, 2> pos, std::array<f64, 2> size, i64 color) {
        graph::Group *g = graph::new_group(std::move(comment));
        g->pos = pos;
        g->size = size;
        g->color_idx = color;
        graph::add_existing_group(graph, g);
    }
};

}  // namespace

// Builds the project in a fixed order: nodes, parameter values, the extra pin, links, groups, node
// updates and last the project around the graph. The caller gets the project and has to release it
// with delete_project. A name that does not match the node types ends the program and does not
// return null.
Project *author_default_project(graph::Registry *registry, const Default_Project_Options &options) {
    Author a;
    a.registry = registry;
    a.graph = graph::new_context(registry);
    a.graph->id = 0x5EED0000;

    // The nodes, in the order exports number their folders.
    graph::Node *simulation = a.add<nodes::Node_Simulation>(0, 0);
    graph::Node *emitter = a.add<nodes::Node_Emitter>(-400, 0);
    graph::Node *shape = a.add<nodes::Node_Shape_Primitive>(-700, 0);
    graph::Node *volume = a.add<nodes::Node_Volume>(300, 0);
    graph::Node *scene = a.add<nodes::Node_Scene>(600, 0);
    graph::Node *render = a.add<nodes::Node_Render>(900, 0);
    graph::Node *camera = a.add<nodes::Node_Camera>(600, -300);
    graph::Node *ground = a.add<nodes::Node_Ground>(300, 300);
    graph::Node *skybox = a.add<nodes::Node_Skybox>(300, 450);
    graph::Node *sun = a.add<nodes::Node_Light_Directional>(0, 450);
    graph::Node *ambient = a.add<nodes::Node_Light_Ambient>(0, 600);
    graph::Node *shading = a.add<nodes::Node_Shading>(300, 600);
    graph::Node *export_particles = a.add<nodes::Node_Export_Particles>(300, -600);
    graph::Node *export_vdb = a.add<nodes::Node_Export_VDB>(600, -600);
    graph::Node *emitter_noise = a.add<nodes::Node_Force_Noise>(-400, 300);
    graph::Node *simulation_noise = a.add<nodes::Node_Force_Noise>(-100, 300);
    graph::Node *gradient = a.add<graph::Node_Color_Gradient>(0, 800);
    graph::Node *particles = a.add<nodes::Node_Particles_Emitter>(-400, -300);
    // Stays null without an import file; the link step further down tests for that. Because the
    // import nodes come after the 18 fixed ones, their number does not alter the ids of those.
    graph::Node *import = nullptr;
    if (!options.import_file.empty()) {
        import = a.add<nodes::Node_Import>(300, 150);
        graph::node_cast<nodes::Node_Import>(import)->filename = options.import_file;
    }
    // These further import nodes are placed 150 apart, at heights 300, 450, 600 and so on, and are
    // left without links.
    for (usize k = 0; k < options.more_import_files.size(); k++) {
        graph::Node *more = a.add<nodes::Node_Import>(300, 300 + 150 * f64(k));
        graph::node_cast<nodes::Node_Import>(more)->filename = options.more_import_files[k];
    }

    // Simulation: the domain, time and loop, as version 1.0.3 stored them (the advection
    // offset in voxels per frame; loading converts it).
    set(simulation, "requested_num_voxels", std::array<f64, 3>{f64(options.num_voxels[0]), f64(options.num_voxels[1]),
                                                               f64(options.num_voxels[2])});
    set(simulation, "num_voxels", std::array<f64, 3>{f64(options.num_voxels[0]), f64(options.num_voxels[1]),
                                                     f64(options.num_voxels[2])});
    set(simulation, "requested_voxel_size", 0.1);
    set(simulation, "voxel_size", 0.1);
    // Given by name, like the other enumerations here, so the text must match the node type's own
    // list exactly.
    set_enum(simulation, "simulation_mode", "Combustion");
    set(simulation, "timestep", 60.0);
    set(simulation, "repeat_frames", 128.0);
    set(simulation, "loop_bounds", std::array<f64, 2>{64, 127});
    {
        // Reads the offset a new simulation node starts with and scales a copy; the node changes
        // only through `set`.
        auto *s = graph::node_cast<nodes::Node_Simulation>(simulation);
        std::array<f64, 3> offset = s->advection_offset;
        // The factor is 0.1 * 60 = 6, from the voxel size and the timestep set above, so a
        // component of 0.5 becomes 3. Whoever changes one of those two values has to change it
        // here as well.
        for (f64 &c : offset) c *= 0.1 * 60;
        set(simulation, "advection_offset", offset);
    }

    randomize(emitter, "divergence_rnd_seed");
    set_enum(shape, "type", "Torus");
    // Covers the four modulation slots by building their parameter names, from
    // modulations.0.noise_seed to modulations.3.noise_seed.
    for (int k = 0; k < 4; k++) randomize(volume, "modulations." + std::to_string(k) + ".noise_seed");
    set_enum(scene, "hdr_tonemapping_mode", "Lottes");
    set_enum(scene, "rendering_style", "Realistic");

    // Render: a flipbook of 8 x 8 sprites of 256 pixels on 2048-pixel pages, as PNG (or the
    // sprites as a sequence of images).
    set_enum(render, "export_mode", options.image_sequence ? "Sequence" : "Flipbook");
    set(render, "sizes.flipbook_col_row", std::array<f64, 2>{8, 8});
    set(render, "sizes.sprite_size", std::array<f64, 2>{256, 256});
    set(render, "sizes.flipbook_size", std::array<f64, 2>{2048, 2048});
    set_enum(render, "file_type", "Png");
    set(render, "filename", std::string("$(project)_$(safename)"));
    set(render, "directory", std::string(options.variations > 0 ? "$(projectdir)/$(project)_$(variation)"
                                                                : "$(projectdir)/$(project)"));
    // A count of 64 leaves the parameter untouched, at the value the node was created with.
    if (options.export_frames != 64) set(render, "unbounded_num_frames", f64(options.export_frames));

    set_enum(camera, "exposed.projection", "Perspective");
    set(camera, "exposed.position", std::array<f64, 3>{20, -20, 12.012178620634375});
    set(camera, "exposed.yaw", 45.0);
    set(camera, "exposed.pitch", 0.0);
    set(camera, "exposed.roll", 0.0);
    set(camera, "exposed.field_of_view", 60.0);
    if (!options.backplate_file.empty()) {
        auto *c = graph::node_cast<nodes::Node_Camera>(camera);
        c->use_back_plate = true;
        c->backplate_filename = options.backplate_file;
    }

    set_enum(ground, "ground_style", "Grid");
    set_enum(skybox, "background_style", "Atmosphere");

    // Both export nodes share the frame count and the folder; the particle export alone may also
    // be switched to a single file.
    for (graph::Node *e : {export_particles, export_vdb}) {
        set(e, "num_frames", f64(options.export_frames));
        set(e, "directory", std::string("$(projectdir)/$(project)"));
    }
    if (options.single_file_particles) set(export_particles, "single_file", true);

    randomize(emitter_noise, "seed");
    randomize(simulation_noise, "seed");
    {
        // Fire: black through deep red and orange to pale yellow.
        auto *g = graph::node_cast<graph::Node_Color_Gradient>(gradient);
        // Each key is a colour as red, green, blue and alpha, followed by its position. The
        // positions rise from 0 to 1.
        g->color_gradient.keys = {
            {{0.0, 0.0, 0.0, 1.0}, 0.0},
            {{0.6, 0.05, 0.0, 1.0}, 0.35},
            {{1.0, 0.45, 0.05, 1.0}, 0.65},
            {{1.0, 0.9, 0.55, 1.0}, 1.0},
        };
    }
    // Switched off, the node still stays in the graph with its links, so ids and connections are
    // the same with and without particles.
    particles->on = options.particles;
    randomize(particles, "seed");

    // The fire colour is driven through its pin by the gradient; the pin only stays while the
    // flames are coloured from it.
    set_enum(shading, "flames_coloring_source", "Exposed_Color_Gradient");
    // The parameter is called flames_Ramp_color, while link finds the new pin by the label "Fire
    // color". Without this step the gradient's link below would stop the program for want of an
    // input pin.
    if (graph::add_parameter_pin(shading, parameter(shading, "flames_Ramp_color")) != graph::Error::None)
        fail("no pin", "Shading", "Fire color");

    // Comes after the nodes and the added pin, since link needs both ends to exist. An output may
    // feed several inputs, as the shape and the sun do, and "Emitters", "Shapes" and "Lights" may
    // each receive more than one link.
    link(simulation, "Volume", volume, "Volume");
    link(simulation, "Particles", scene, "Particles");
    link(simulation, "Particles", export_particles, "Particles");
    link(emitter, "Emitter", simulation, "Emitters");
    link(shape, "Shape", emitter, "Shapes");
    // Only the first import can be connected, and only on request; otherwise it is stored as a
    // loose node.
    if (import && options.link_import) link(import, "Geometry", emitter, "Shapes");
    link(shape, "Shape", particles, "Shape");
    link(volume, "Volume", scene, "Volume");
    link(volume, "VDB", export_vdb, "VDB");
    link(scene, "Scene", render, "Scene");
    link(camera, "Camera", render, "Camera");
    link(ground, "Ground", scene, "Ground");
    link(skybox, "Skybox", scene, "Skybox");
    link(sun, "Light", skybox, "Sun");
    link(sun, "Light", shading, "Lights");
    link(shading, "Shading", scene, "Shading");
    link(emitter_noise, "Force", emitter, "Forces");
    link(simulation_noise, "Force", simulation, "Forces");
    link(gradient, "Color", shading, "Fire color");
    link(ambient, "Light", shading, "Lights");
    link(particles, "Particle Emitter", simulation, "Emitters");

    // The rectangles are position and size in the same coordinates as the nodes. "Minor
    // Turbulence" starts at (-450, 250) and measures 600 by 200, so it spans -450 to 150 across
    // and 250 to 450 down, which takes in the noise nodes at (-400, 300) and (-100, 300).
    a.group("Exports Alembic Particles", {250, -650}, {280, 200}, 1);
    a.group("Exports VDB volumes", {550, -650}, {280, 200}, 2);
    a.group("Export Flipbooks and Image Sequences", {850, -50}, {280, 200}, 3);
    a.group("Minor Turbulence", {-450, 250}, {600, 200}, 4);
    a.group("Choose your emitter type", {-750, -350}, {600, 500}, 5);
    a.group("Fire Gradient", {-50, 750}, {280, 200}, 6);

    // Runs once the values and links are complete, so that an update sees the finished graph. Node
    // types without an update function are passed over.
    for (graph::Node *node : a.graph->nodes)
        if (node->vtable && node->vtable->update) node->vtable->update(node);

    Project *project = new_project_with_graph(a.graph, false, undo::DEFAULT_MAX_ENTRIES);
    // This camera comes with the project and not from Author::add, so it is given the next fixed
    // id here. With no import nodes that is 0x5EED0013, as the 18 nodes before it use 0x5EED0001
    // to 0x5EED0012.
    auto *free_camera = graph::node_cast<nodes::Node_Camera>(project->default_camera);
    free_camera->node.id = a.next_id++;
    free_camera->exposed.position = {-0.00407106475672922, -55.802495318059876, 9.923318913002818};
    free_camera->exposed.yaw = 0.1;
    free_camera->exposed.pitch = 2.9;
    free_camera->exposed.roll = 0;
    free_camera->exposed.field_of_view = 60;
    free_camera->exposed.orthographic_width = 100;
    free_camera->distance = 59.11929304285651;
    project->current_render_node_id = 0;
    return project;
}

// Builds the project, adds the optional tags, notes, thumbnail and variation settings, and
// serialises it into `document`. Returns whether the serialising succeeded. The variation
// exporter's global configuration is borrowed for the duration and put back before returning.
bool write_default_project_document(graph::Registry *registry, const Default_Project_Options &options,
                                    std::vector<u8> *document) {
    Project *project = author_default_project(registry, options);
    project->tags = options.tags;
    project->settings.notes_text = options.notes;
    if (!options.thumbnail_jpeg.empty()) {
        // The thumbnail has to be given a value first; only then can its image bytes be assigned
        // through it.
        project->thumbnail = Project_Thumbnail{};
        project->thumbnail->jpeg = options.thumbnail_jpeg;
    }
    variation_exporter::Config saved = variation_exporter::state.config;
    variation_exporter::Config &config = variation_exporter::state.config;
    // Clears what the running program had configured, so the document depends on the options
    // alone. `config` is a reference to the global state, which is why the copy in `saved` is
    // taken first.
    variation_exporter::reset_config(&config);
    if (options.variations > 0) {
        config.total_variations = options.variations;
        config.randomize_first = false;
        config.save_project_copies = options.variation_copies;
        config.project_copy_directory = "$(projectdir)/copies";
        config.project_copy_filename = "$(project)_$(variation)";
        // Both simulation exports are excluded by node id, which works because the ids are already
        // final at this point. The render node stays included.
        for (graph::Node *node : project->graph->nodes)
            if (graph::node_is<nodes::Node_Export_VDB>(node) || graph::node_is<nodes::Node_Export_Particles>(node))
                variation_exporter::exclude_node(&config, node->id);
    }
    // Has to happen while the global configuration still holds the values set above. The result is
    // kept in `ok` so that the restore and the release of the project also run after a failure.
    const bool ok = project_to_bytes(project, DEFAULT_PROJECT_VERSION, document);
    variation_exporter::state.config = std::move(saved);
    delete_project(project);
    return ok;
}

}  // namespace main

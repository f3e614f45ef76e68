// nodes: the product's node types. Each is a structure that begins with the graph's generic
// node and adds its parameters (fields bound to parameter descriptors by their field paths)
// and state, with the procedures that lay out its parameter panel by mode and derive its
// values every frame, and an information record (label, procedures, tabs, descriptors of its
// parameters and pins) that is complete before main runs.
//
//   fields.h           field tables of the product's structures, field path resolution, the
//                      start-up check of parameter names
//   parameter_types.h  the shared parameter types; simulator_enum_names.h the names of the
//                      simulator's enumerations for the graph
//   node.h             the information record, layout helpers, the placement update
//   node_types.h       every product node structure; node_simulation.h the Simulation node,
//                      node_import.h the Import node, node_emitter.h the two emitters,
//                      node_shape.h the shape nodes, node_shape_particles.h Shape:
//                      Particles with its particle record, node_force.h
//                      the six forces, node_collider.h the Collider
//                      node_light.h the four lights, node_camera.h Camera and Camera: Look At,
//                      node_scene.h Scene, Shading, Ground and Skybox, node_volume.h Volume
//                      Processing, node_render.h Render with its rows, node_export.h Export:
//                      VDB, Export: Particles and the output names
//   registry.h         the pin compatibility lists, register_node_types
//   node_traversal.h   the connectivity queries
//   graph_error.h      the shape stack depth, the graph's set-up errors, the link rule
//
// Init/fini: the information records and lists are filled by static initialisation, before
// main. After graph::registry_init (and the application's hooks), register_node_types enters
// every product type; the registry's fini releases what registration made. No state of its own.
//
// Threads: main thread only, like the graph. The tables are read-only after registration.
#pragma once

#include "fumoraxy2/nodes/fields.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_light.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_volume.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/nodes/node_types.h"
#include "fumoraxy2/nodes/parameter_types.h"
#include "fumoraxy2/nodes/registry.h"
#include "fumoraxy2/nodes/simulator_enum_names.h"

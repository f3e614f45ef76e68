/*
 * Declares what the profiler core shares internally: node creation, the calling thread's id and
 * the GL query calls behind its GPU timestamps.
 */
#pragma once

#include "kui/kprofiler/kprofiler.h"

namespace kprofiler {

Profile_Node *new_profile_node(u32 kind, const Event &begin, Thread_Root *root);

// --- per platform (platform_linux.cpp) ---
u32 current_thread_id();

// --- GL queries (gl_queries.cpp) ---
void gl_gen_query(u32 *query);
void gl_delete_query(u32 query);
void gl_query_timestamp(u32 query);
bool gl_query_available(u32 query);
i64 gl_query_result(u32 query);

}  // namespace kprofiler

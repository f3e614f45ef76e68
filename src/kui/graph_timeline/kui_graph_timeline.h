// kui_graph_timeline: what the application hands the timeline about its clock. So far only the
// part the toolkit's time fields read: the play time, whether times show as frames, and the
// conversion between seconds and frames. Main thread only.
#pragma once

namespace kui_graph_timeline {

struct Timeline_Host {
    double *time = nullptr;        // the current play time, seconds
    bool *show_frames = nullptr;   // times are shown (and typed) in frames when set
    double (*frames_to_seconds)(double frames, void *user_data) = nullptr;
    double (*seconds_to_frames)(double seconds, void *user_data) = nullptr;
    void *user_data = nullptr;     // passed to both procedures
};

}  // namespace kui_graph_timeline

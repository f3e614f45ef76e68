// Skeletal animations: one take of every bone of a model's skeleton per stack.
#include "context/context_internal.h"

#include <algorithm>
#include <span>
#include <vector>

namespace context {

bool rd_skeletal_animations(Import_Context *ctx, FBX_Model *model, FBX_Scene *scene) {
    if (!ctx->options[Animations]) return true;
    const Scene &s = *ctx->scene;
    if (s.stacks.empty() && ctx->options[Require_Elements]) {
        FBX_ERROR(ctx, "Scene contains no animations");
        return false;
    }
    FBX_Skeleton *skeleton = model_skeleton(*model, false);
    if (!skeleton) {
        if (ctx->options[Require_Elements]) {
            // Logged as an error and the import stops, as its callers expect.
            FBX_ERROR(ctx, "Model does not contain a skeleton. Continuing but ignoring model for skinning.");
            return false;
        }
        return true;
    }
    const u64 B = tail_of(*skeleton).bones.count;
    const Owned_Array<FBX_Animation> &stacks = tail_of(*scene).animations;
    Owned_Array<FBX_Keyframe_Animation> &anims = tail_of(*skeleton).animations;
    // The bones' nodes, sampled together: each frame composes every joint once, from its parent.
    const std::span<const Object *const> bones(ctx->bone_nodes.data, usize(std::min<u64>(B, ctx->bone_nodes.count)));
    std::vector<Mat4> geometric;
    geometric.reserve(bones.size());
    for (const Object *node : bones) geometric.push_back(geometric_transform(*node));
    if (!reserve(&anims, anims.count + stacks.count)) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    for (u64 a = 0; a < stacks.count; ++a) {
        // The take is kept as its sampler and the keys that drive it, and a frame is sampled
        // when it is asked: a take costs the keys its file stores, not its bones times its frames.
        set_current_stack(ctx->scene.get(), i64(a));
        const FBX_Animation &stack = stacks.data[a];
        std::shared_ptr<Sampled_Take> take =
            make_take(ctx, kam::FBX_Take_Kind::Skeletal, stack, bones, geometric, B, std::nullopt,
                      core::format("its animation \"%v\" moves %v bones over %v frames", name_text(animation_name(stack)),
                                   B, stack.frame_count));
        if (!take) return false;
        FBX_Keyframe_Animation *k = append(&anims);  // reserved: the records stay where they are
        k->id = a;
        ctx->takes[k] = std::move(take);
    }
    return true;
}

}  // namespace context

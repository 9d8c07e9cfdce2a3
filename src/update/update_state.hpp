#pragma once
// The update engine's part of the application state: the plan slot and the last checked
// manifest. One instance per process (app/ holds it); every field guards itself and its lock is
// held only to copy or move a value in or out.

#include <memory>
#include <optional>

#include "base/guarded.hpp"
#include "update/manifest.hpp"
#include "update/plan.hpp"

namespace tl::update {

// The plan of the last successful check, until an update run takes it, a later check replaces
// it or the game folder changes. A plan names the folder it was made for and is never run in
// another.
using PlanSlot = Guarded<std::optional<UpdatePlan>>;

struct UpdateState {
  PlanSlot plan;
  // The effective manifest of the last check that got one (reused by the game launch and the
  // launcher self-update); empty before the first.
  Guarded<std::shared_ptr<const Manifest>> last_manifest;
};

inline void store_plan(UpdateState& state, UpdatePlan plan) {
  state.plan.with([&plan](std::optional<UpdatePlan>& slot) { slot = std::move(plan); });
}

// Takes the plan out; the slot is empty afterwards.
inline std::optional<UpdatePlan> take_plan(UpdateState& state) {
  return state.plan.with([](std::optional<UpdatePlan>& slot) {
    std::optional<UpdatePlan> out = std::move(slot);
    slot.reset();
    return out;
  });
}

inline void forget_plan(UpdateState& state) {
  state.plan.with([](std::optional<UpdatePlan>& slot) { slot.reset(); });
}

}  // namespace tl::update

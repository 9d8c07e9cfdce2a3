#pragma once
// One launcher instance per user: the first start holds a lock for its whole life; a later start
// hands its message to it.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tl::platform {

// Held by the first instance for its whole life; destroying it stops the listener and releases
// the lock. A process that ends without destroying it leaves a stale lock, which the next start
// detects and replaces.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

enum class InstanceRole {
  kPrimary,     // this process holds the lock
  kForwarded,   // another instance runs; the message was handed to it
  kUnavailable  // neither: the lock could not be set up (the process runs on without it)
};

struct InstanceResult {
  InstanceRole role = InstanceRole::kUnavailable;
  std::unique_ptr<InstanceLock> lock;  // set for kPrimary
  std::string error;                   // why, for kUnavailable
};

// Tries to become the one instance of `app_id` for this user. When another live instance holds
// it, `message` is sent to it and kForwarded is returned. The primary calls `on_message` on a
// background thread of the lock with the (non-empty) message of every later start; the callback
// must not block for long.
InstanceResult acquire_instance(std::string_view app_id, std::string_view message,
                                std::function<void(std::string)> on_message);

// True when a live instance of `app_id` holds the lock. Sends it nothing.
bool instance_running(std::string_view app_id);

}  // namespace tl::platform

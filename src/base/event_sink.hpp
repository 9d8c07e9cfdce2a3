#pragma once
// Events from the native side to the page ("update:progress", "move:progress", ...). The shell
// installs the delivery function; subsystems only see this small type. Delivery may happen from
// any thread; the shell marshals it to its own. An event that cannot be delivered is dropped.

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace tl {

class EventSink {
 public:
  using Deliver = std::function<void(std::string_view name, const Json& payload)>;

  EventSink() = default;
  explicit EventSink(Deliver deliver) : deliver_(std::make_shared<Deliver>(std::move(deliver))) {}

  void emit(std::string_view name, const Json& payload) const {
    if (deliver_ && *deliver_) (*deliver_)(name, payload);
  }

 private:
  std::shared_ptr<Deliver> deliver_;
};

}  // namespace tl

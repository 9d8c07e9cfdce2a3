#pragma once
// The device label sent with every sign-in (`deviceName`), so that the player recognises this
// computer in the account site's list of devices.

#include <string>
#include <string_view>

namespace tl::net {

// `host` trimmed of white space (`os` when that leaves it blank), then " · " and `os`; every
// control character (U+0000..U+001F, U+007F..U+009F) removed, invalid UTF-8 replaced by U+FFFD,
// and the text cut to its first 80 characters (code points, not bytes).
std::string device_label(std::string_view host, std::string_view os);

// The label of this computer: its host name and the system's label ("Linux").
std::string device_label();

}  // namespace tl::net

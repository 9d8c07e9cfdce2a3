#pragma once
// Identity of this launcher build.

namespace tl {

inline constexpr const char* kLauncherVersion = "1.2.17";
inline constexpr const char* kUserAgent = "TarvelLauncher/1.2.17";
inline constexpr const char* kProductName = "Tarvel Launcher";
inline constexpr const char* kAppId = "net.tarvel.launcher";

}  // namespace tl

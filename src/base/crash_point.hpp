#pragma once
// Crash points: named places between two steps that write the player's data, where a development
// build can be told to die at once, as a killed process or a power cut would leave things. Tests
// use them to check that every such place leaves old or new files, never a mix, and that the
// next run finishes the job. A release build has none: the calls compile to nothing.
//
// TARVEL_DEV_CRASH_AT=NAME ends the process the first time it passes the point NAME;
// NAME@N the N-th time (counted within the process, from 1). The process ends with
// _Exit(kCrashPointExitCode): no destructor, no atexit handler, no buffered output is flushed.

#include <filesystem>
#include <string_view>

namespace tl {

// The exit code of a process ended at a crash point.
inline constexpr int kCrashPointExitCode = 86;

#if defined(TARVEL_DEV_OVERRIDES)
void crash_point(std::string_view name);
// The point "STEP:FILE NAME" of one file, e.g. "before-rename:config.json".
void crash_point(std::string_view step, const std::filesystem::path& file);
#else
inline void crash_point(std::string_view) {}
inline void crash_point(std::string_view, const std::filesystem::path&) {}
#endif

}  // namespace tl

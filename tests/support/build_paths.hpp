#pragma once
// Where the build put the programs and files the tests use. They are defined in a source the
// build generates (build_paths.cpp in the build folder), so no compile command carries a path of
// the checkout and the compiler cache serves the tests of any clone.

namespace tl::test {

extern const char kLauncherBin[];       // tarvel-launcher
extern const char kPublishBin[];        // tarvel-publish
extern const char kFixtureServerBin[];  // tarvel-fixture-server
// tarvel-fixture-host; in the Windows build, the Linux build's (a path of the Linux side)
extern const char kFixtureHostBin[];
extern const char kFakeClientBin[];  // the fake game client
extern const char kFakeGameDir[];    // a game tree holding the fake client under each name
extern const char kTestDataDir[];    // tests/data

}  // namespace tl::test

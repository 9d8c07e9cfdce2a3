// The Windows platform layer against the real system services (run under wine in CI).

#ifdef _WIN32

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.hpp"
#include "platform/files.hpp"
#include "platform/game_folder.hpp"
#include "platform/local_socket.hpp"
#include "platform/processes.hpp"
#include "platform/settings_store.hpp"
#include "platform/system.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win_util.hpp"
#include "support/build_paths.hpp"
#include "support/env_override.hpp"
#include "support/game_tree.hpp"
#include "support/links.hpp"
#include "support/sandbox.hpp"

namespace tl::platform {
namespace {

using namespace std::chrono_literals;

// Wine's ntdll exports wine_get_version and the one of Windows does not. Tests ask this where wine
// behaves differently from the system.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Splits the line with the system's own parser, so the quoting is judged by Windows rules. Index 0
// is the program and is left out. The strings lie in the same block as argv, so they are copied
// before the single LocalFree.
std::vector<std::string> parsed_by_the_system(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(win::narrow(argv[i]));
  LocalFree(argv);
  return out;
}

TEST(CommandLineWindows, EveryArgumentComesBackAsItWas) {
  // Backslashes are special only before a quote: in a quoted "C:\Program Files\Tarvel\" the last
  // one would escape the closing quote unless doubled. The empty argument survives only if it is
  // written as a pair of quotes.
  const std::vector<std::string> cases[] = {
      {"plain"},
      {"two words", "tab\there"},
      {""},
      {"q\"uote", "\"", "\"\""},
      {"back\\slash", "trail\\", "trail\\\\", "before\\\"quote"},
      {"C:\\Program Files\\Tarvel\\", "a b\\"},
      {"user:Тарвел", "%PATH%", "a&b|c^d<e>f"},
  };
  for (const auto& args : cases) {
    std::wstring line = win::command_line(L"C:\\game\\client.exe", args);
    EXPECT_EQ(parsed_by_the_system(line), args) << win::narrow(line);
  }
}

TEST(CommandLineWindows, TheEnvironmentBlockReplacesNamesWhateverTheirCase) {
  test::EnvOverride env;
  env.set("TL_CASE_PROBE", "old");
  std::wstring block = win::environment_block({{"tl_case_probe", "new"}, {"TL_ADDED", "x y"}});
  std::vector<std::wstring> entries;
  // The block is a run of zero-terminated NAME=value entries closed by an empty one. Each step
  // skips an entry and its terminator, and the empty entry ends the loop.
  for (const wchar_t* p = block.c_str(); *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
  // Windows looks variables up without regard to case, so the new spelling must take the place of
  // the old entry; with both present, the child could read either.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"tl_case_probe=new"), 1);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"TL_CASE_PROBE=old"), 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"TL_ADDED=x y"), 1);
}

TEST(ProcessesWindows, StartsDetachedWithQuotedArgumentsFolderAndEnvironment) {
  test::TempDir dir;
  fs::path work = dir.path() / "work dir";
  fs::create_directories(work);
  fs::path report = dir.path() / "report.json";
  std::vector<std::string> args = {"a b; $(echo no) 'q'", "q\"uote", "trail\\", ""};
  ASSERT_FALSE(
      start_detached({test::kFakeClientBin,
                      args,
                      work,
                      {{"FAKE_CLIENT_REPORT", report.string()}, {"DXVK_LOG_LEVEL", "info"}}}));
  std::optional<Json> parsed;
  // Waits up to 1000 times 10 ms, about ten seconds. A report that exists but is still being
  // written does not parse, so it is simply read again on the next round.
  for (int i = 0; i < 1000 && !parsed; ++i) {
    if (fs::exists(report)) {
      if (auto text = parse_json(test::read_text(report))) parsed = std::move(*text);
    }
    if (!parsed) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(parsed);
  // The client is ended first, whatever the checks below find.
  auto pid = (*parsed)["pid"].get<std::uint32_t>();
  // Process ids are reused, so a process is identified by its id together with its start time.
  auto started = process_start_time(pid);
  ASSERT_TRUE(started);
  auto handle = open_process(pid, *started);
  ASSERT_TRUE(handle);
  // send returns an error code, so false means that the signal was delivered.
  EXPECT_FALSE(handle->send(ProcessSignal::kKill));
  EXPECT_TRUE(wait_processes_ended({&*handle}, 5s));

  EXPECT_EQ((*parsed)["args"], Json(args)) << dump_json(*parsed);
  // Compares the folders themselves and not their spelling, which may differ in case or in short
  // names.
  EXPECT_TRUE(fs::equivalent(fs::u8path((*parsed)["cwd"].get<std::string>()), work));
  EXPECT_EQ((*parsed)["dxvkLogLevel"], "info");

  EXPECT_EQ(start_detached({dir.path() / "missing.exe", {}, {}, {}}),
            std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(ProcessesWindows, ListsImagesAndEndsAClientPolitelyThenByForce) {
  test::FakeClient polite(test::kFakeClientBin);
  test::FakeClient stubborn(test::kFakeClientBin, {}, {{"FAKE_CLIENT_IGNORE_TERM", "1"}});
  auto listed = list_processes();
  auto entry = std::find_if(listed.begin(), listed.end(),
                            [&](const ProcessEntry& e) { return e.pid == polite.pid(); });
  ASSERT_NE(entry, listed.end());
  ASSERT_TRUE(entry->image);
  EXPECT_TRUE(fs::equivalent(fs::u8path(*entry->image), test::kFakeClientBin)) << *entry->image;
  EXPECT_EQ(entry->name, fs::path(test::kFakeClientBin).filename().string());
  auto image = process_image(polite.pid());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->path, *entry->image);

  // Both handles are opened while the clients run, so they still refer to the same processes after
  // those have ended.
  auto first = open_process(polite.pid(), *process_start_time(polite.pid()));
  auto second = open_process(stubborn.pid(), *process_start_time(stubborn.pid()));
  ASSERT_TRUE(first && second);
  // Same id, start time one tick off: this must be refused, or a reused id could lead to ending a
  // stranger's process.
  EXPECT_FALSE(open_process(polite.pid(), *process_start_time(polite.pid()) + 1))
      << "another start time is another process";
  EXPECT_FALSE(first->send(ProcessSignal::kClose));
  EXPECT_FALSE(second->send(ProcessSignal::kClose));
  EXPECT_EQ(polite.wait(10s), 0) << "WM_CLOSE ends a client that listens";
  // The stubborn client got the same request and ignores it through FAKE_CLIENT_IGNORE_TERM, so
  // only the kill below ends it.
  EXPECT_FALSE(second->ended());
  EXPECT_FALSE(second->send(ProcessSignal::kKill));
  EXPECT_TRUE(wait_processes_ended({&*first, &*second}, 10s));
  // The handle is still open but its process has ended, which is reported as an error and not as
  // success.
  EXPECT_EQ(second->send(ProcessSignal::kKill), std::make_error_code(std::errc::no_such_process));
}

TEST(ProcessesWindows, ComparablePathsIgnoreCaseSeparatorsAndTheLongPrefix) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\Games\\Tidal\\TidalClient.EXE", "c:\\games\\tidal\\tidalclient.exe"},
      {"\\\\?\\C:\\Games/Tidal\\a.exe", "c:\\games\\tidal\\a.exe"},
      {"\\\\?\\UNC\\Server\\Share\\A.exe", "\\\\server\\share\\a.exe"},
      {"C:/ИГРА/Клиент.exe", "c:\\игра\\клиент.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(comparable_path(c.in), c.out) << c.in;
  // Stripping the prefix alone keeps the case. The UNC form needs its two leading backslashes put
  // back: \\?\UNC\s\x becomes \\s\x.
  EXPECT_EQ(strip_long_prefix("\\\\?\\D:\\x"), "D:\\x");
  EXPECT_EQ(strip_long_prefix("\\\\?\\UNC\\s\\x"), "\\\\s\\x");
  EXPECT_EQ(launcher_file_name(), "Tarvel Launcher.exe");
}

TEST(SystemWindows, RegistryValuesLiveUnderTheTestsKey) {
  test::Sandbox sandbox;
  test::EnvOverride env;
  // Must come before the first registry call: it sets the variable that names the sandbox's own
  // key.
  env.use(sandbox);
  EXPECT_FALSE(registry_read("GameDir"));
  ASSERT_FALSE(registry_write("GameDir", "D:\\Игры\\Tarvel"));
  EXPECT_EQ(registry_read("GameDir"), "D:\\Игры\\Tarvel");
  HKEY key = nullptr;
  // Opens the key through the Windows API directly, so the test does not depend on registry_read
  // to tell where the value went.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, win::widen(sandbox.registry_key()).c_str(), 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_FALSE(registry_delete("GameDir"));
  EXPECT_FALSE(registry_read("GameDir"));
  EXPECT_FALSE(registry_delete("GameDir")) << "deleting a missing value is no error";
  EXPECT_FALSE(os_description().empty());
  EXPECT_TRUE(free_space(sandbox.root()));
}

TEST(GameFolderWindows, RefusesNamesWindowsReadsAsSomethingElse) {
  test::TempDir dir;
  auto folder = GameFolder::open(dir.path());
  ASSERT_TRUE(folder);
  // Covers device names in either case, with an extension or below a folder, a colon that would
  // name a stream, trailing dots and blanks, which Windows drops, and wildcard, separator and
  // control characters.
  const char* refused[] = {"CON",        "nul.txt",    "a/COM1",   "aux .log", "LPT9.dat",
                           "a.exe:strm", "dir./x.txt", "x ",       "a|b",      "q?",
                           "a/b*/c",     "a\\b",       "tab\there"};
  for (const char* name : refused) {
    auto file = folder->open_file(name, FileOpen::kCreate);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error(), std::errc::invalid_argument) << name;
    // The same name is refused as a folder in the middle of a path, not only as the last
    // component.
    EXPECT_EQ(folder->make_folders(std::string(name) + "/below"), std::errc::invalid_argument)
        << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing was created";
  // Near misses that must pass: CONSOLE only begins with a device name, and com10 has one digit
  // too many for a port.
  const char* accepted[] = {"CONSOLE.txt", "com10", "a.b.c", "Тарвел.pck", ".hidden"};
  for (const char* name : accepted) {
    auto file = folder->open_file(name, FileOpen::kCreate);
    EXPECT_TRUE(file) << name;
  }
}

TEST(GameFolderWindows, FollowsLinksOnlyWhileTheyStayInside) {
  test::TempDir dir;
  fs::path game = dir.path() / "game";
  fs::create_directories(game / "inner");
  fs::create_directories(dir.path() / "outside");
  test::make_directory_link(dir.path() / "outside", game / "out");
  test::make_directory_link(game / "inner", game / "in");
  auto folder = GameFolder::open(game);
  ASSERT_TRUE(folder);

  auto outside = folder->open_file("out/x.pck", FileOpen::kCreate);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), std::errc::cross_device_link);
  // The refusal must come before creation: an error returned after the file was made outside would
  // still be a write out of the game folder.
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "x.pck"));
  auto inside = folder->open_file("in/x.pck", FileOpen::kCreate);
  ASSERT_TRUE(inside) << inside.error().message();
  EXPECT_FALSE(inside->write("abc", 3));
  EXPECT_FALSE(inside->close());
  // Read by the real path, which shows that the write went through the inner link.
  EXPECT_EQ(test::read_text(game / "inner" / "x.pck"), "abc");

  // A link as the last component is never written through, and removing it keeps its target.
  EXPECT_EQ(folder->status("out").kind, NodeStatus::Kind::kSymlink);
  EXPECT_FALSE(folder->open_file("out", FileOpen::kCreate));
  auto removed = folder->remove_all("out");
  EXPECT_TRUE(fs::is_directory(dir.path() / "outside"));
  // Wine opens what a Linux link leads to even when asked for the link: the removal is refused
  // rather than made through it.
  if (under_wine()) {
    EXPECT_EQ(removed, std::errc::too_many_symbolic_link_levels);
    GTEST_SKIP() << "wine cannot remove a Linux link to a folder as itself";
  }
  EXPECT_FALSE(removed);
  EXPECT_FALSE(fs::exists(game / "out"));
}

TEST(GameFolderWindows, WritesRenamesAndRemovesInsideTheGameFolder) {
  test::TempDir dir;
  auto folder = GameFolder::open(dir.path());
  ASSERT_TRUE(folder);
  ASSERT_FALSE(folder->make_folders("a/b"));
  auto file = folder->open_file("a/b/new.pck.ghdl", FileOpen::kCreate);
  ASSERT_TRUE(file);
  // Written back to front: "def" at offset 3, then "abc" at 0. The size is 6 only if the second
  // write neither truncates nor appends.
  ASSERT_FALSE(file->write_at(3, "def", 3));
  ASSERT_FALSE(file->write_at(0, "abc", 3));
  EXPECT_EQ(file->size(), 6u);
  ASSERT_FALSE(file->close());
  // The target already exists, so the rename has to replace it.
  test::write_text(dir.path() / "a/b/new.pck", "old");
  ASSERT_FALSE(folder->rename("a/b/new.pck.ghdl", "a/b/new.pck"));
  EXPECT_EQ(test::read_text(dir.path() / "a/b/new.pck"), "abcdef");
  auto read = folder->open_file("a/b/new.pck", FileOpen::kRead);
  ASSERT_TRUE(read);
  char buf[4] = {};
  // Three bytes from offset 2 of "abcdef" are "cde".
  auto n = read->read_at(2, buf, 3);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "cde");
  read->close();
  EXPECT_EQ(folder->status("a/b/new.pck").kind, NodeStatus::Kind::kFile);
  EXPECT_EQ(folder->status("a/b/new.pck").size, 6u);
  EXPECT_FALSE(folder->remove_all("a"));
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_FALSE(folder->remove_all("a")) << "missing is no error";
}

TEST(LocalPipeWindows, ServesOneLauncherPerPlaceAndNamesThePeer) {
  test::TempDir dir;
  fs::path place = dir.path() / "token.sock";
  auto listener = LocalListener::listen(place);
  ASSERT_TRUE(listener) << listener.error().message();
  ASSERT_TRUE(*listener);
  // Accepting waits for a client, so the server side runs in a thread of its own. Both ends belong
  // to this process, which is why the peer's id is the current one.
  std::thread server([&] {
    auto accepted = (*listener)->accept();
    ASSERT_TRUE(accepted && *accepted);
    LocalConnection& connection = **accepted;
    auto peer = connection.peer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, GetCurrentProcessId());
    EXPECT_EQ(peer->uid, current_uid());
    char buf[64];
    auto n = connection.read(buf, sizeof buf, 5s);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "TOKEN someone\n");
    EXPECT_FALSE(connection.write_all("OK abc\n", 5s));
    connection.shut_down();
  });
  auto client = LocalConnection::connect(place);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_FALSE(client->write_all("TOKEN someone\n", 5s));
  std::string reply;
  char buf[64];
  // One read may return only part of the reply, so the pieces are gathered until the server's
  // shutdown shows as zero bytes or an error.
  while (true) {
    auto n = client->read(buf, sizeof buf, 5s);
    if (!n || *n == 0) break;
    reply.append(buf, *n);
  }
  server.join();
  EXPECT_EQ(reply, "OK abc\n");

  auto quiet = client->read(buf, sizeof buf, 50ms);
  EXPECT_TRUE(!quiet || *quiet == 0);
  EXPECT_EQ(LocalConnection::connect(dir.path() / "elsewhere.sock").error(),
            std::errc::connection_refused);
  (*listener)->stop();
  // After stop, accept succeeds with an empty result, so a caller can tell an orderly end from a
  // failure.
  auto stopped = (*listener)->accept();
  ASSERT_TRUE(stopped);
  EXPECT_FALSE(*stopped);
}

TEST(LocalPipeWindows, ASecondListenerFindsThePipeServed) {
  if (under_wine()) GTEST_SKIP() << "wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE";
  test::TempDir dir;
  auto first = LocalListener::listen(dir.path() / "token.sock");
  ASSERT_TRUE(first && *first);
  auto second = LocalListener::listen(dir.path() / "token.sock");
  ASSERT_TRUE(second);
  // A place already served is likewise no error: the call succeeds but holds no listener.
  EXPECT_FALSE(*second);
}

TEST(HelperScriptsWindows, AreCmdTextsWithCrLfLineEnds) {
  for (HelperScript script : {HelperScript::kSwap, HelperScript::kCleanup}) {
    std::string_view text = helper_script_text(script);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, 11), "@echo off\r\n");
    EXPECT_EQ(text.back(), '\n');
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1)) {
      // Keeps the index below from wrapping around when the text starts with a line feed.
      ASSERT_GT(at, 0u);
      EXPECT_EQ(text[at - 1], '\r') << helper_script_name(script) << " at " << at;
    }
  }
  EXPECT_EQ(helper_script_name(HelperScript::kSwap), "apply-update.cmd");
  EXPECT_EQ(helper_script_name(HelperScript::kCleanup), "cleanup.cmd");
}

}  // namespace
}  // namespace tl::platform

#endif  // _WIN32

/*
 * Runs the launcher as a child process and looks at what it leaves behind, such as the remembered
 * game folder and shortcuts. run_process feeds and drains a program that runs to its end.
 * StdioSession keeps one open: requests go out with an id, a reader thread sorts the lines that
 * come back into answers and events, and wait picks the answer by its id. The reader threads and
 * the callers share those lists under one mutex, and a condition variable announces new lines and
 * the end of output.
 */
#include "support/launcher_process.hpp"

#ifdef _WIN32
#include <windows.h>  // first: the shell headers depend on it

#include <shlobj.h>
#else
#include "platform/linux/desktop_entry.hpp"
#endif

#include <sstream>
#include <stdexcept>

#include "support/os_process.hpp"

namespace tl::test {

#ifdef _WIN32
std::optional<std::string> remembered_game_dir(const Sandbox& sandbox) {
  std::wstring key = fs::path(sandbox.registry_key()).wstring();
  wchar_t buffer[2048] = {};
  // The size is in bytes, not characters. A value too long for the buffer makes the call fail and
  // so counts as not remembered.
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"GameDir", RRF_RT_REG_SZ, nullptr, buffer,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return fs::path(buffer).string();
}

void remember_game_dir(const Sandbox& sandbox, const fs::path& dir) {
  std::wstring key = fs::path(sandbox.registry_key()).wstring();
  std::wstring value = dir.wstring();
  // The size is in bytes and includes the terminating null: a path of 4 characters takes (4 + 1) *
  // 2 = 10.
  LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"GameDir", REG_SZ,
                                   value.c_str(), static_cast<DWORD>((value.size() + 1) * 2));
  if (status != ERROR_SUCCESS) throw std::runtime_error("the registry value cannot be written");
}

std::optional<std::string> shortcut_target(const fs::path& file) {
  // Only a successful CoInitializeEx may be paired with CoUninitialize. It fails when the thread
  // already uses another COM mode; the shell link can still be created then, so the result is only
  // remembered for the end.
  bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  std::optional<std::string> out;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      wchar_t target[MAX_PATH * 4] = {};
      if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(target, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) {
        out = fs::path(target).string();
      }
      persist->Release();
    }
    link->Release();
  }
  // Comes after both Release calls, since the COM objects must be gone before COM is shut down on
  // this thread.
  if (com) CoUninitialize();
  return out;
}
#else
namespace {
fs::path settings_file(const Sandbox& sandbox) {
  return sandbox.config_home() / "Tarvel" / "Launcher" / "settings";
}
}  // namespace

std::optional<std::string> remembered_game_dir(const Sandbox& sandbox) {
  std::istringstream lines(read_text(settings_file(sandbox)));
  std::string line;
  while (std::getline(lines, line)) {
    // The first matching line wins; 8 is the length of "GameDir=", so "GameDir=/games/t" gives
    // "/games/t".
    if (line.starts_with("GameDir=")) return line.substr(8);
  }
  return std::nullopt;
}

void remember_game_dir(const Sandbox& sandbox, const fs::path& dir) {
  write_text(settings_file(sandbox), "GameDir=" + dir.string() + "\n");
}

std::optional<std::string> shortcut_target(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return platform::desktop::entry_value(read_text(file), "Exec");
}
#endif

namespace {

// A Windows program's standard streams are in text mode: its lines end in CR LF. The tests read
// lines, so CR LF becomes LF here (a lone CR, as of a progress line redrawn in place, stays).
std::string lf_lines(std::string text) {
#ifdef _WIN32
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR is skipped and the LF follows in the next round: "a\r\nb\rc" becomes "a\nb\rc".
    // A CR at the very end stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
#else
  return text;
#endif
}

}  // namespace

// Input, output and errors each get a thread of their own. A pipe holds a limited amount, so a
// child that fills one while nobody reads it would block and never reach its exit.
RunResult run_process(const fs::path& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const fs::path& cwd,
                      const std::string& input, std::chrono::milliseconds timeout) {
  Spawned p = spawn_process(exe, args, env, cwd, true);
  std::thread writer([end = p.in, input] {
    // The thread works on its own copy of the input. Closing the pipe afterwards is what shows the
    // child the end of its input.
    write_pipe(end, input.data(), input.size());
    close_pipe(end);
  });
  RunResult result;
  auto drain = [](PipeEnd end, std::string& into) {
    char buf[4096];
    std::size_t n;
    while ((n = read_pipe(end, buf, sizeof buf)) > 0) into.append(buf, n);
    close_pipe(end);
  };
  std::thread out_reader(drain, p.out, std::ref(result.out));
  std::thread err_reader(drain, p.err, std::ref(result.err));
  result.exit_code = wait_process(p.pid, timeout, true);
  // The readers write straight into `result`, so its texts may be touched only after the joins.
  // Converting line ends this late also catches a CR LF that was split between two reads.
  writer.join();
  out_reader.join();
  err_reader.join();
  result.out = lf_lines(std::move(result.out));
  result.err = lf_lines(std::move(result.err));
  return result;
}

StdioSession::StdioSession(const fs::path& exe, const std::map<std::string, std::string>& env,
                           const fs::path& cwd) {
  Spawned p = spawn_process(exe, {"--stdio"}, env, cwd, true);
  pid_ = p.pid;
  in_fd_ = p.in;
  out_fd_ = p.out;
  err_fd_ = p.err;
  // The threads start last, because they use the pipe ends stored above.
  reader_ = std::thread([this] { read_loop(); });
  err_reader_ = std::thread([this] { read_err_loop(); });
}

// finish closes the launcher's input so that it can end. The readers then run into the end of
// their pipes, and both must be joined before the members they use go away.
StdioSession::~StdioSession() {
  if (!exit_code_) finish(10s);
  if (reader_.joinable()) reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

// Collects output in `buffer` and cuts it into lines, since one read may bring several lines or
// part of one. Text after the last line feed is dropped when the pipe ends.
void StdioSession::read_loop() {
  std::string buffer;
  char buf[65536];
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // The hold is checked only between reads: a read already under way when hold_output is
      // called still takes one more chunk.
      cv_.wait(lock, [this] { return !held_; });
    }
    std::size_t n = read_pipe(out_fd_, buf, sizeof buf);
    if (n == 0) break;
    buffer.append(buf, n);
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      auto parsed = parse_json(line);
      std::lock_guard lock(mutex_);
      if (!parsed) {
        // Kept in wrapped form, so the line carries no id that a waiting call could match, and
        // unparsable_lines can find it.
        lines_.push_back(Json{{"unparsable", line}});
      } else if (parsed->contains("event")) {
        events_.emplace_back((*parsed)["event"].get<std::string>(), (*parsed)["payload"]);
      } else {
        lines_.push_back(std::move(*parsed));
      }
      cv_.notify_all();
    }
  }
  close_pipe(out_fd_);
  std::lock_guard lock(mutex_);
  // Set under the lock, so a waiter cannot check the flag, miss this change and then sleep through
  // the notification.
  eof_ = true;
  cv_.notify_all();
}

// Does not look at held_, so the launcher can go on writing errors while its standard output is
// held back.
void StdioSession::read_err_loop() {
  char buf[4096];
  std::size_t n;
  while ((n = read_pipe(err_fd_, buf, sizeof buf)) > 0) {
    std::lock_guard lock(mutex_);
    err_text_.append(buf, n);
  }
  close_pipe(err_fd_);
}

void StdioSession::send_raw(const std::string& line) {
  std::string text = line + "\n";
  write_pipe(in_fd_, text.data(), text.size());
}

int StdioSession::send(const std::string& cmd, const Json& args) {
  int id = next_id_++;
  send_raw(dump_json(Json{{"id", id}, {"cmd", cmd}, {"args", args}}));
  return id;
}

// Removes the matching line and leaves the others, so answers may come in any order and be waited
// for in any order. The deadline is fixed once, so other lines arriving do not prolong the wait.
Json StdioSession::wait_line_with_id(const Json& id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->contains("id") && (*it)["id"] == id) {
        Json line = std::move(*it);
        lines_.erase(it);
        return line;
      }
    }
    // Checked after the search, so an answer that came before the launcher ended is still
    // delivered. This failure and the timeout below take the form of an "err" line, which wait
    // passes on like the launcher's own errors.
    if (eof_) return Json{{"err", "<launcher ended: " + err_text_ + ">"}};
    if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return Json{{"err", "<no answer in time>"}};
    }
  }
}

Answer StdioSession::wait(int id, std::chrono::milliseconds timeout) {
  Json line = wait_line_with_id(Json(id), timeout);
  Answer a;
  if (line.contains("ok")) {
    a.ok = line["ok"];
  } else if (line.contains("err") && line["err"].is_string()) {
    a.err = line["err"].get<std::string>();
  } else {
    a.err = "<malformed answer " + dump_json(line) + ">";
  }
  return a;
}

Answer StdioSession::call(const std::string& cmd, const Json& args,
                          std::chrono::milliseconds timeout) {
  return wait(send(cmd, args), timeout);
}

// Returns a copy, as the reader thread may add events at any moment. Events are not removed, so
// each call gives the full list so far.
std::vector<std::pair<std::string, Json>> StdioSession::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

int StdioSession::finish(std::chrono::milliseconds timeout) {
  // The marker prevents a second close, so finish may be called again and wait_exit finds nothing
  // left to close.
  if (in_fd_ != kNoPipe) {
    close_pipe(in_fd_);
    in_fd_ = kNoPipe;
  }
  return wait_exit(timeout);
}

// Waits with the input still open, for a launcher expected to end by itself; finish is the way to
// end it by closing the input. The result is stored, so later calls return it without waiting
// again.
int StdioSession::wait_exit(std::chrono::milliseconds timeout) {
  if (!exit_code_) exit_code_ = wait_process(pid_, timeout, true);
  if (in_fd_ != kNoPipe) {
    close_pipe(in_fd_);
    in_fd_ = kNoPipe;
  }
  return *exit_code_;
}

// Lets the launcher's output pile up in its pipe, where unread_output measures it. release_output
// must follow before the session is destroyed, because the destructor joins the reader, which
// sleeps while held_ is set.
void StdioSession::hold_output() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void StdioSession::release_output() {
  std::lock_guard lock(mutex_);
  held_ = false;
  cv_.notify_all();
}

std::size_t StdioSession::unread_output() const {
  return pipe_fill(out_fd_);
}

std::size_t StdioSession::unread_input() const {
  return pipe_fill(in_fd_);
}

std::vector<std::string> StdioSession::unparsable_lines() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // The lines stay in the list, so a second call reports them again.
  for (const Json& line : lines_) {
    if (line.contains("unparsable")) out.push_back(line["unparsable"].get<std::string>());
  }
  return out;
}

std::string StdioSession::stderr_text() {
  std::lock_guard lock(mutex_);
  // Converted as a whole on each call; done chunk by chunk, a CR LF split between two reads would
  // be missed.
  return lf_lines(err_text_);
}

}  // namespace tl::test

// Windows: the one-instance lock. The first instance creates the named mutex "<app id>-sim" and
// a hidden window of class "<app id>-sic" titled "<app id>-siw" on a thread of its own; a later
// start finds the mutex taken, sends its message to that window as WM_COPYDATA and ends. The
// system releases the mutex when its process ends, so no lock is ever left stale.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/instance.hpp"
#include "platform/windows/win_util.hpp"

namespace tl::platform {

namespace {

constexpr ULONG_PTR kMessageTag = 0x544C5349;  // "TLSI": a message of this lock
constexpr DWORD kSendTimeoutMs = 2000;
constexpr int kFindAttempts = 40;  // a primary that has just started may not have its window yet

struct Names {
  std::wstring mutex;
  std::wstring window_class;
  std::wstring title;
};

Names names_for(std::string_view app_id) {
  std::wstring id = win::widen(app_id) + win::dev_instance_suffix();
  return {id + L"-sim", id + L"-sic", id + L"-siw"};
}

class WindowsInstanceLock : public InstanceLock {
 public:
  WindowsInstanceLock(UniqueHandle mutex, Names names, std::function<void(std::string)> on_message)
      : mutex_(std::move(mutex)), names_(std::move(names)), on_message_(std::move(on_message)) {}

  // Starts the window thread; false (with `error`) when the window cannot be made.
  bool start(std::string& error) {
    std::unique_lock lock(state_mutex_);
    thread_ = std::thread([this] { run(); });
    ready_cv_.wait(lock, [this] { return state_ != State::kStarting; });
    if (state_ == State::kFailed) {
      error = error_;
      lock.unlock();
      thread_.join();
      return false;
    }
    return true;
  }

  ~WindowsInstanceLock() override {
    if (thread_.joinable()) {
      PostThreadMessageW(thread_id_.load(), WM_QUIT, 0, 0);
      thread_.join();
    }
  }

 private:
  enum class State { kStarting, kRunning, kFailed };

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<WindowsInstanceLock*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (self != nullptr && data != nullptr && data->dwData == kMessageTag && data->cbData > 0 &&
          data->lpData != nullptr) {
        std::string text(static_cast<const char*>(data->lpData), data->cbData);
        if (self->on_message_) self->on_message_(std::move(text));
      }
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void fail(const std::string& text) {
    std::lock_guard lock(state_mutex_);
    error_ = text + ": " + win::last_error().message();
    state_ = State::kFailed;
    ready_cv_.notify_all();
  }

  void run() {
    thread_id_ = GetCurrentThreadId();
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module;
    wc.lpszClassName = names_.window_class.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      fail("window class");
      return;
    }
    HWND window = CreateWindowExW(0, names_.window_class.c_str(), names_.title.c_str(), 0, 0, 0, 0,
                                  0, nullptr, nullptr, module, nullptr);
    if (window == nullptr) {
      fail("window");
      return;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Make sure the thread has a message queue before the owner may post WM_QUIT to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    {
      std::lock_guard lock(state_mutex_);
      state_ = State::kRunning;
      ready_cv_.notify_all();
    }
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    DestroyWindow(window);
    UnregisterClassW(names_.window_class.c_str(), module);
  }

  UniqueHandle mutex_;
  Names names_;
  std::function<void(std::string)> on_message_;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::mutex state_mutex_;  // guards state_ and error_
  std::condition_variable ready_cv_;
  State state_ = State::kStarting;
  std::string error_;
};

bool forward(const Names& names, std::string_view message, std::string& error) {
  HWND window = nullptr;
  for (int i = 0; i < kFindAttempts && window == nullptr; ++i) {
    window = FindWindowW(names.window_class.c_str(), names.title.c_str());
    if (window == nullptr) Sleep(50);
  }
  if (window == nullptr) {
    error = "the running instance has no window";
    return false;
  }
  std::string text(message);
  COPYDATASTRUCT data{};
  data.dwData = kMessageTag;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.data();
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &result)) {
    error = "the running instance does not answer: " + win::last_error().message();
    return false;
  }
  return true;
}

}  // namespace

InstanceResult acquire_instance(std::string_view app_id, std::string_view message,
                                std::function<void(std::string)> on_message) {
  InstanceResult result;
  Names names = names_for(app_id);
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, names.mutex.c_str()));
  DWORD created_error = GetLastError();
  if (!mutex.valid()) {
    result.error = "mutex: " + win::error_from(created_error).message();
    return result;
  }
  if (created_error == ERROR_ALREADY_EXISTS) {
    if (forward(names, message, result.error)) result.role = InstanceRole::kForwarded;
    return result;
  }
  auto lock = std::make_unique<WindowsInstanceLock>(std::move(mutex), names, std::move(on_message));
  if (!lock->start(result.error)) return result;
  result.role = InstanceRole::kPrimary;
  result.lock = std::move(lock);
  return result;
}

bool instance_running(std::string_view app_id) {
  Names names = names_for(app_id);
  UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str()));
  return mutex.valid();
}

}  // namespace tl::platform

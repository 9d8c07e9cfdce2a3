#pragma once
// Inside the HTTP module's WinHTTP backend only (Windows): what a client's sessions share, and the
// checks the backend makes itself.
//
// WinHTTP trusts the system's certificate store; the launcher trusts exactly its own roots (the
// built-in set, or the dev override's file). So WinHTTP is told to accept an unknown authority,
// and before the request leaves (WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, after the handshake)
// the server's chain is built with the client's roots as extra store, must end in one of those
// roots (compared byte for byte) and must pass the system's SSL policy for the host name of the
// address. A request whose certificate fails is closed there and ends with kTls.

#include <windows.h>
// The headers below need windows.h first.
#include <wincrypt.h>
#include <winhttp.h>

#include <optional>
#include <string>

#include "base/result.hpp"
#include "net/http_shared.hpp"

namespace tl::net {

struct ClientCore {
  HttpClientSettings settings;
  HCERTSTORE roots = nullptr;  // an in-memory store holding the trusted roots

  ClientCore() = default;
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;
  ~ClientCore();
};

// The certificates of a PEM text in a new in-memory store. Error: no certificate in it, or one
// that the system cannot read.
Result<HCERTSTORE> load_pem_roots(const std::string& pem);

// Checks the certificate the server of `request` presented against the client's roots and
// `host` (a DNS name or an IP address, no brackets). None when it passes, else why not.
std::optional<std::string> check_server_certificate(HINTERNET request, const ClientCore& core,
                                                    const std::wstring& host);

// Text widening and narrowing for WinHTTP: ASCII and UTF-8 to UTF-16 and back.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The classification and text of a WinHTTP or system error code.
HttpErrorKind winhttp_error_kind(DWORD code);
std::string winhttp_error_text(DWORD code);

}  // namespace tl::net

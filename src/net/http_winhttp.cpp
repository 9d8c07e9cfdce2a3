// The WinHTTP backend's client (Windows): the trusted roots as a certificate store, the check of
// a server's certificate against them, and the classification of WinHTTP's errors.

#include "net/http_winhttp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <cstring>

namespace tl::net {

// Closes the store that build() handed over. The class cannot be copied, so the handle has one
// owner and is closed once.
ClientCore::~ClientCore() {
  if (roots != nullptr) CertCloseStore(roots, 0);
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // With no output buffer the call only measures, and the second call fills a string of just that
  // size. The length is passed explicitly, so no terminator is needed or counted. The API treats a
  // length of 0 as an error, hence the early return for empty text.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    // Not UTF-8: each byte as the code point of the same value.
    return std::wstring(text.begin(), text.end());
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Measures and then converts, as widen() does in the other direction. A failed measurement gives
// an empty string, which winhttp_error_text() relies on for its fallback text.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// On success the caller owns the returned store and must close it; build() passes it to a
// ClientCore for that. A block that cannot be decoded or added is skipped, and the call fails only
// when no block at all was added.
Result<HCERTSTORE> load_pem_roots(const std::string& pem) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) return plain_error("no certificate store could be created");
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::size_t count = 0;
  std::size_t at = 0;
  // Text between blocks, such as comments, is stepped over. A begin marker without an end marker
  // stops the search, but the certificates added before it still count.
  while ((at = pem.find(kBegin, at)) != std::string::npos) {
    std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    end += kEnd.size();
    DWORD size = 0;
    const char* block = pem.data() + at;
    auto block_size = static_cast<DWORD>(end - at);
    std::string der;
    // The block keeps both marker lines because CRYPT_STRING_BASE64HEADER expects them. This first
    // call only yields the decoded size; the second writes the bytes and sets size to the number
    // written.
    if (CryptStringToBinaryA(block, block_size, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr)) {
      der.resize(size);
      // With CERT_STORE_ADD_USE_EXISTING a repeated certificate succeeds without a second entry.
      // So count can exceed the number of entries in the store; it serves only to tell none from
      // some.
      if (CryptStringToBinaryA(block, block_size, CRYPT_STRING_BASE64HEADER,
                               reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr) &&
          CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                           reinterpret_cast<const BYTE*>(der.data()), size,
                                           CERT_STORE_ADD_USE_EXISTING, nullptr)) {
        ++count;
      }
    }
    at = end;
  }
  if (count == 0) {
    // No caller receives the store on this path, so it must be closed here.
    CertCloseStore(store, 0);
    return plain_error("no trusted root certificates");
  }
  return store;
}

namespace {

// Frees the certificate context on every return path of check_server_certificate().
struct CertHolder {
  PCCERT_CONTEXT cert = nullptr;
  ~CertHolder() {
    if (cert != nullptr) CertFreeCertificateContext(cert);
  }
};

// Does the same for the built chain, whose elements are borrowed and stay valid only while this
// holder lives.
struct ChainHolder {
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~ChainHolder() {
    if (chain != nullptr) CertFreeCertificateChain(chain);
  }
};

// Problems of a built chain other than its root being unknown to the system (the launcher's own
// roots rarely are in its store) and revocation that could not be looked up.
constexpr DWORD kIgnoredChainErrors = CERT_TRUST_IS_UNTRUSTED_ROOT |
                                      CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                      CERT_TRUST_IS_OFFLINE_REVOCATION;

// The address bytes of an IP host (4 or 16); empty for a name.
std::string address_bytes(const std::wstring& host) {
  std::array<unsigned char, 16> bytes{};
  // InetPtonW returns 1 only for a complete address of the given family, so a DNS name fails both
  // attempts. The length of the result, 4 or 16, later tells the families apart.
  if (InetPtonW(AF_INET, host.c_str(), bytes.data()) == 1) {
    return std::string(reinterpret_cast<char*>(bytes.data()), 4);
  }
  if (InetPtonW(AF_INET6, host.c_str(), bytes.data()) == 1) {
    return std::string(reinterpret_cast<char*>(bytes.data()), 16);
  }
  return {};
}

// True when the certificate's subject alternative names hold this IP address. The system's SSL
// policy matches DNS names only on some systems (wine among them), so addresses are matched here.
bool names_address(PCCERT_CONTEXT cert, const std::string& address) {
  PCERT_EXTENSION ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                          cert->pCertInfo->rgExtension);
  // Without the extension no address matches; the subject's common name is not consulted.
  if (ext == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG makes the call allocate the decoded names as one block, which the
  // single LocalFree below releases.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                           ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
    return false;
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The sizes are compared first, so memcmp stays inside both buffers and an IPv4 address never
    // matches an IPv6 entry.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0;
  }
  LocalFree(names);
  return found;
}

}  // namespace

// The steps build on each other: the chain must be sound, then end in one of the client's roots,
// then fit the host. The first failure returns its text, and the holders release what was
// acquired.
std::optional<std::string> check_server_certificate(HINTERNET request, const ClientCore& core,
                                                    const std::wstring& host) {
  CertHolder server;
  DWORD size = sizeof(server.cert);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server.cert, &size) ||
      server.cert == nullptr) {
    return std::string("the server's certificate could not be read");
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  ChainHolder built;
  // The server's own intermediates travel in its certificate's store; the roots are added.
  if (!CertGetCertificateChain(nullptr, server.cert, nullptr, core.roots, &para, 0, nullptr,
                               &built.chain) ||
      built.chain == nullptr || built.chain->cChain == 0) {
    return std::string("the server's certificate chain could not be built");
  }
  // The ignored bits are masked out and any other bit refuses the chain. A status of 0x28
  // (untrusted root 0x20, bad signature 0x8) leaves 0x8 and fails; the text shows the unmasked
  // value, 40.
  if ((built.chain->TrustStatus.dwErrorStatus & ~kIgnoredChainErrors) != 0) {
    return "the server's certificate chain is not valid (status " +
           std::to_string(built.chain->TrustStatus.dwErrorStatus) + ")";
  }
  const CERT_SIMPLE_CHAIN* simple = built.chain->rgpChain[0];
  // Elements run from the server's certificate to the root. An empty chain has to be refused
  // first, as cElement - 1 would wrap around.
  if (simple->cElement == 0) return std::string("the server's certificate chain is empty");
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  // This lookup makes up for ignoring the untrusted root bit above. It also refuses a root that
  // the system trusts but the client's store does not hold.
  PCCERT_CONTEXT trusted = CertFindCertificateInStore(core.roots, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, root, nullptr);
  if (trusted == nullptr) {
    return std::string("the server's certificate is not issued by a trusted authority");
  }
  // Only the presence matters, so the reference the lookup returned is dropped at once.
  CertFreeCertificateContext(trusted);

  std::string address = address_bytes(host);
  // For a DNS name address is empty, and the name is left to the SSL policy below.
  if (!address.empty() && !names_address(server.cert, address)) {
    return "the server's certificate does not name " + narrow(host);
  }
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The root was checked above, an address just now.
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                  (address.empty() ? 0 : SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
  // The field is not const, hence the cast. policy points to ssl and ssl to host's buffer, so both
  // must outlive the policy call.
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof(policy);
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  // The return value only says whether the check could run; the verdict is in status.dwError, so
  // both need testing.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, built.chain, &policy, &status)) {
    return std::string("the server's certificate could not be checked");
  }
  if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
    return "the server's certificate does not name " + narrow(host);
  }
  if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) {
    return std::string("the server's certificate has expired or is not yet valid");
  }
  if (status.dwError != 0) {
    return "the server's certificate is refused (policy error " + std::to_string(status.dwError) +
           ")";
  }
  return std::nullopt;
}

HttpErrorKind winhttp_error_kind(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    // Failures to find or load the proxy configuration count as connection errors, since they
    // occur before the server is reached.
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return HttpErrorKind::kConnect;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return HttpErrorKind::kTls;
    case ERROR_WINHTTP_TIMEOUT:
      return HttpErrorKind::kTimeout;
    // Everything not listed, system error codes included, counts as a failed transfer.
    default:
      return HttpErrorKind::kTransfer;
  }
}

std::string winhttp_error_text(DWORD code) {
  std::array<wchar_t, 512> buffer{};
  // WinHTTP's own messages are in winhttp.dll, so that module is searched before the system's
  // table. IGNORE_INSERTS is needed because no arguments are passed for placeholders. On failure n
  // is 0 and the text stays empty.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
      nullptr);
  std::string text = narrow(std::wstring_view(buffer.data(), n));
  // Strips the ending so that the code can follow on the same line: "Some text.\r\n" with 12002
  // becomes "Some text (12002)".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "WinHTTP error";
  return text + " (" + std::to_string(code) + ")";
}

const HttpClientSettings& HttpClient::settings() const {
  return core_->settings;
}

Result<HttpClient> HttpClient::build(HttpClientSettings settings) {
  if (!settings.roots_pem || settings.roots_pem->empty()) {
    return plain_error("no trusted root certificates");
  }
  // Must come before settings is moved into the core, because it reads the PEM text from there.
  auto roots = load_pem_roots(*settings.roots_pem);
  if (!roots) return roots.error();
  auto core = std::make_shared<ClientCore>();
  // From here on the core's destructor closes the store.
  core->roots = *roots;
  core->settings = std::move(settings);
  return HttpClient(std::move(core));
}

}  // namespace tl::net

/* The bare cost of fetching files with WinHTTP, for the benchmark under wine: the URLs of a
 * list file (one "http://host:port/path" a line), fetched by THREADS threads at once (default 6,
 * the launcher's download concurrency), each on one keep-alive connection, with synchronous
 * WinHTTP calls and 128 KiB reads. The bodies are counted and dropped: nothing is written,
 * decoded or hashed. Prints "BYTES SECONDS" on success; exits 1 on the first failure.
 *
 *   winhttp_fetch.exe LIST [THREADS]
 */
#include <windows.h>
#include <winhttp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Measures download throughput with a pool of threads that share one list of addresses. The main
   thread fills the list completely before it starts a worker, and the workers only read it, so it
   needs no lock. Each worker claims the next index through an atomic counter until the list runs
   out or the failed flag is set. The byte total and the flag are read for the result only after
   all threads have ended. */
#define MAX_URLS 100000

static wchar_t* urls[MAX_URLS];
static LONG url_count;
static volatile LONG next_url;
static volatile LONG64 total_bytes;
static volatile LONG failed;

static wchar_t* widen(const char* text) {
  /* With a length of -1 the count includes the terminating zero, so the buffer needs no extra
     element. */
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
  wchar_t* out = malloc((size_t)n * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n);
  return out;
}

static DWORD WINAPI worker(void* session) {
  static char buffer_space[16][128 * 1024];
  static volatile LONG next_buffer;
  /* Each thread takes its own slot: the first gets 1 and the sixteenth gets 0. This holds only
     while main starts at most 16 threads. */
  char* buffer = buffer_space[InterlockedIncrement(&next_buffer) % 16];
  HINTERNET connection = NULL;
  INTERNET_PORT connected_port = 0;
  for (;;) {
    /* The increment returns the new value, so subtracting 1 makes the first claim index 0, and no
       two threads get the same address. */
    LONG i = InterlockedIncrement(&next_url) - 1;
    if (i >= url_count || failed) break;
    URL_COMPONENTS parts;
    memset(&parts, 0, sizeof parts);
    parts.dwStructSize = sizeof parts;
    wchar_t host[256], path[4096];
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 4096;
    if (!WinHttpCrackUrl(urls[i], 0, 0, &parts)) {
      failed = 1;
      break;
    }
    if (connection == NULL || connected_port != parts.nPort) {
      if (connection != NULL) WinHttpCloseHandle(connection);
      connection = WinHttpConnect(session, host, parts.nPort, 0);
      connected_port = parts.nPort;
    }
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, NULL, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    DWORD status = 0, size = sizeof status;
    if (request == NULL || !WinHttpSendRequest(request, NULL, 0, NULL, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, NULL) ||
        !WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             NULL, &status, &size, NULL) ||
        status != 200) {
      failed = 1;
      if (request != NULL) WinHttpCloseHandle(request);
      break;
    }
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request, buffer, 128 * 1024, &got)) {
        failed = 1;
        /* Leaves only the read loop, so the request is still closed below. The check at the top of
           the outer loop then ends this thread, and the others stop after their current file. */
        break;
      }
      if (got == 0) break;
      InterlockedExchangeAdd64(&total_bytes, got);
    }
    WinHttpCloseHandle(request);
  }
  if (connection != NULL) WinHttpCloseHandle(connection);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: winhttp_fetch LIST [THREADS]\n");
    return 2;
  }
  int threads = argc > 2 ? atoi(argv[2]) : 6;
  /* Text that is not a number gives 0 and so falls back to 6, as does 17. The upper limit matches
     the handles array and the workers' buffers. */
  if (threads < 1 || threads > 16) threads = 6;
  FILE* list = fopen(argv[1], "rb");
  if (list == NULL) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  char line[8192];
  while (url_count < MAX_URLS && fgets(line, sizeof line, list) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] != '\0') urls[url_count++] = widen(line);
  }
  fclose(list);

  HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  /* The clock starts after the list is read and the session opened, but before the threads exist,
     so connection set-up is part of the time. */
  QueryPerformanceCounter(&start);
  HANDLE handles[16];
  for (int i = 0; i < threads; ++i) handles[i] = CreateThread(NULL, 0, worker, session, 0, NULL);
  WaitForMultipleObjects((DWORD)threads, handles, TRUE, INFINITE);
  QueryPerformanceCounter(&end);
  WinHttpCloseHandle(session);
  if (failed) {
    fprintf(stderr, "a request failed\n");
    return 1;
  }
  printf("%lld %.3f\n", (long long)total_bytes,
         (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart);
  return 0;
}

#include "platform/webclient.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init is not thread-safe; a function-local static runs it once
// even when the first requests start on several threads at once.
bool curlready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl offers only a total timeout and a speed limit averaged over
// seconds; a read timeout needs the time of the last data, kept here.
struct Transfer {
  std::string body;
  std::chrono::milliseconds readTimeout{};
  bool connected = false;
  Clock::time_point lastData;
};

std::size_t onbody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->body.append(data, size * count);
  transfer->lastData = Clock::now();
  return size * count;
}

std::size_t onheader(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Transfer*>(user)->lastData = Clock::now();
  return size * count;
}

// Called once the connection (and any proxy tunnel or TLS) stands, right
// before the request goes out: from here the read timeout applies.
int onconnected(void* user, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->connected = true;
  transfer->lastData = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this at least once a second, also while no data flows.
int onprogress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  const bool silent = transfer->connected && Clock::now() - transfer->lastData > transfer->readTimeout;
  return silent ? 1 : 0; // non-zero aborts the transfer
}

void setproxy(CURL* curl, const WebProxy& proxy) {
  // An empty proxy also keeps libcurl from taking one from the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
  if (proxy.host.empty()) return;
  curl_easy_setopt(curl, CURLOPT_NOPROXY, ""); // every host, whatever no_proxy says
  curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  curl_easy_setopt(curl, CURLOPT_PROXYPORT, proxy.port);
  if (proxy.user.empty()) return;
  curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
}

} // namespace

std::optional<std::string> WebClient::get(const std::string& url) const {
  if (!curlready()) return std::nullopt;
  const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  CURL* curl = handle.get();
  if (!curl) return std::nullopt;

  Transfer transfer;
  transfer.readTimeout = readTimeout;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // timeouts without SIGALRM: we run on many threads
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout.count()));
  if (!userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  setproxy(curl, proxy);

  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onbody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onheader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onconnected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onprogress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  if (curl_easy_perform(curl) != CURLE_OK) return std::nullopt;
  return std::move(transfer.body);
}

} // namespace platform

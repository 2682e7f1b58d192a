/*
 * Performs HTTP GET requests with libcurl, handing the response head and then the body chunks to
 * the caller's handlers while they arrive. get_streaming configures an easy handle and lets
 * perform drive it; curl calls back into on_header_line and on_body, which share one Transfer on
 * the stack of get_streaming. The callbacks record there why they stopped, because curl itself
 * reports only a write error. After the transfer, get_streaming turns that record and curl's
 * result into one error text or the final head, so the order of its checks matters. get collects
 * the chunks into a string.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "common/guard.h"
#include "platform/http/system_proxy.h"

namespace tovina::http {
namespace {

// Folds only ASCII letters, so the result does not depend on the locale; other bytes must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Initialises curl's global state once for the process, even when first requests start on several
// threads together. It is not undone here.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The state of one call, reached by curl's callbacks through their user pointer. Its raw pointers
// borrow from the arguments and locals of get_streaming, so it must not outlive that call.
struct Transfer {
  const HeadHandler* on_head = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  ResponseHead head;
  // Set before the handler runs, so a handler that throws is not called a second time.
  bool head_delivered = false;
  // True when the handler declined the body or the announced length is over the limit;
  // callback_failure tells the two apart.
  bool stopped_by_head = false;
  std::optional<std::string> callback_failure;
  // What a callback threw: the transfer stops and the call fails with its text.
  std::exception_ptr thrown;
  CURL* easy = nullptr;
  // Null when the caller set no limit.
  const BodyLimit* limit = nullptr;
  std::uint64_t received = 0;
  const Options* options = nullptr;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // The deadline from the options, grown by the announced body once its length is known.
  void set_deadline(std::optional<std::uint64_t> announced) {
    // Without a configured deadline nothing here bounds the total time; only the connect and stall
    // limits apply.
    if (!options->deadline) return;
    auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*options->deadline);
    std::optional<std::uint64_t> body = announced;
    // Until a length is announced, the body limit serves as the largest size to allow time for.
    if (!body && limit != nullptr) body = limit->bytes;
    // With a deadline of 30 seconds, a floor rate of 1,000,000 bytes per second and a limit of
    // 60,000,000 bytes, the first span is 90 seconds. An announced body of 10,000,000 bytes then
    // makes it 40.
    if (options->deadline_floor_rate > 0 && body) {
      span += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(*body) /
                                        static_cast<double>(options->deadline_floor_rate)));
    }
    // Counted from the start of the call and not from now, so setting it again never restarts the
    // clock.
    deadline = started + span;
  }

  // Hands the head on once; returns whether the body is wanted.
  bool deliver_head() {
    if (head_delivered) return !stopped_by_head;
    head_delivered = true;
    // Zero means that no three-digit status was read from the status line, so curl is asked for
    // its own.
    if (head.status == 0) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      head.status = static_cast<int>(code);
    }
    // HTTP/2 and later send no reason phrase, so the usual one is filled in before the handler
    // sees the head.
    if (head.reason.empty()) head.reason = std::string(standard_reason(head.status));
    {
      // curl gives -1 when the length is unknown, which must not be cast to an unsigned number.
      curl_off_t length = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      set_deadline(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                               : std::nullopt);
    }
    // The handler sees the head before the limit is applied, so it may run even for a response
    // that is then refused. If it declines the body, the limit is not looked at and the call can
    // still succeed.
    if (*on_head && !(*on_head)(head)) stopped_by_head = true;
    if (!stopped_by_head && limit != nullptr) {
      curl_off_t announced = -1;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // A body of exactly the limit passes: with a limit of 1000, 1000 is accepted and 1001
      // refused. A body without an announced length is counted in on_body instead.
      if (announced >= 0 && static_cast<std::uint64_t>(announced) > limit->bytes) {
        callback_failure = limit->announced_text;
        stopped_by_head = true;
      }
    }
    return !stopped_by_head;
  }
};

// The one guard of curl's callbacks: nothing may unwind through curl. Returning 0 makes curl
// stop the transfer with a write error.
template <class F>
std::size_t guarded(Transfer* t, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    // Kept until curl has returned, when get_streaming turns it into text.
    t->thrown = std::current_exception();
    return 0;
  }
}

std::string handling_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return std::string("The response could not be handled: ") + handled_exception_text();
  }
}

// Every response of a redirect chain passes through here; each status line starts afresh,
// so the head that remains is the final response's.
std::size_t header_line(Transfer* t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // Drops the fields of an earlier response, such as a redirect or an interim 1xx, so they do
    // not mix with the next one's.
    t->head = ResponseHead{};
    std::string_view rest = line.substr(5);
    auto sp = rest.find(' ');
    if (sp != std::string_view::npos) {
      rest = rest.substr(sp + 1);
      int status = 0;
      std::size_t i = 0;
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 404" gives 404 and an empty
      // reason. Fewer than three digits leave the status at 0.
      while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') {
        status = status * 10 + (rest[i] - '0');
        ++i;
      }
      if (i == 3) t->head.status = status;
      t->head.reason = std::string(trim(rest.substr(i)));
    }
    return line.size();
  }
  if (trim(line).empty()) {
    // The end of a head. A 2xx head is the final one (no redirect follows it): its body's
    // limit is looked at now, before any body byte, even before a body that never comes.
    if (t->head.status >= 200 && t->head.status <= 299) {
      try {
        // Returning less than the line's size makes curl abort. That is done only for a refused
        // length; when the handler declined the body, the first body chunk stops the transfer
        // instead.
        if (!t->deliver_head() && t->callback_failure) return 0;
      } catch (const std::exception& e) {
        t->callback_failure = std::string("The response could not be handled: ") + e.what();
        return 0;
      }
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Repeated fields stay as separate entries in the order they arrived.
    t->head.headers.push_back(Header{std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1)))});
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  return guarded(t, [&]() -> std::size_t {
    // Other final heads than 2xx are usually delivered here, at their first body chunk.
    if (!t->deliver_head()) return 0;
    // The room left is computed by subtraction so that no sum can overflow. With a limit of 10 and
    // 8 bytes received, a chunk of 3 exceeds the 2 left and is refused whole, so the handler never
    // gets bytes beyond the limit.
    if (t->limit != nullptr && n > t->limit->bytes - std::min(t->received, t->limit->bytes)) {
      t->callback_failure = t->limit->exceeded_text;
      return 0;
    }
    t->received += n;
    if (n != 0 && *t->on_chunk) {
      (*t->on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n));
    }
    return n;
  });
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(t, [&] { return header_line(t, std::string_view(data, size * count)); });
}

std::string seconds_text(std::chrono::seconds s) {
  auto n = s.count();
  return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// Drives one transfer on a multi handle, so a cancel token can wake its wait at once and the
// deadline is looked at while nothing arrives. Returns the transfer's result, or nullopt when
// it was cancelled; a passed deadline sets `past_deadline`.
std::optional<CURLcode> perform(CURL* easy, CancelToken* cancel, const Transfer& t,
                                bool& past_deadline, std::string& failure) {
  // Owned here and destroyed on return, after the easy handle has been taken out of it; the easy
  // handle stays the caller's.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) {
    failure = "The HTTP client could not be initialised";
    return CURLE_FAILED_INIT;
  }
  CURLM* m = multi.get();
  if (curl_multi_add_handle(m, easy) != CURLM_OK) {
    failure = "The HTTP client could not be initialised";
    return CURLE_FAILED_INIT;
  }
  if (cancel != nullptr) {
    // curl_multi_wakeup is made to be called from another thread while this one waits in
    // curl_multi_poll.
    cancel->attach(m, [](void* wait) { curl_multi_wakeup(static_cast<CURLM*>(wait)); });
  }
  std::optional<CURLcode> result;
  for (;;) {
    // Looked at before the first step too, so a token that is already cancelled ends the call
    // before curl does any work.
    if (cancel != nullptr && cancel->cancelled()) break;
    int running = 0;
    CURLMcode mc = curl_multi_perform(m, &running);
    // No running transfer means this one has ended, well or badly; its own result is in the
    // message queue, which is read until empty.
    if (mc == CURLM_OK && running == 0) {
      int queued = 0;
      result = CURLE_OK;
      while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      break;
    }
    int wait_ms = 1000;
    // Read again on each turn, because a callback inside curl_multi_perform may have moved the
    // deadline when the head arrived.
    if (t.deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *t.deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        past_deadline = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      // The cast to milliseconds rounds down, so one is added to wake after the deadline and not
      // just before it: 250.6 ms left gives a wait of 251. The wait is at most one second.
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, left.count() + 1));
    }
    if (mc == CURLM_OK) mc = curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
    if (mc != CURLM_OK) {
      failure = curl_multi_strerror(mc);
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  // The token must let go of the multi handle before it is destroyed, or a later cancel would wake
  // a freed handle.
  if (cancel != nullptr) cancel->detach(m);
  curl_multi_remove_handle(m, easy);
  return result;
}

}  // namespace

// Returns the first match, ignoring case, or null. The pointer leads into the given vector and is
// valid only as long as its elements stay in place.
const Header* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return &h;
  }
  return nullptr;
}

// Gives an empty text for a status not listed, so a head can still have no reason after the
// lookup.
std::string_view standard_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

Result<ResponseHead> get_streaming(const Request& request, const Options& options,
                                   const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  // Must come before the first handle is created.
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("The HTTP client could not be initialised");
  CURL* h = easy.get();

  curl_slist* raw_list = nullptr;
  for (const auto& header : request.headers) {
    std::string line = header.name + ": " + header.value;
    // curl copies the line, so the temporary may go. On failure it returns null and leaves the old
    // list alone, which is why raw_list is still freed here.
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    if (!next) {
      curl_slist_free_all(raw_list);
      return fail("The HTTP client could not be initialised");
    }
    raw_list = next;
  }
  // curl keeps only a pointer to the list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> list(raw_list);

  Transfer t;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.easy = h;
  t.options = &options;
  if (options.body_limit) t.limit = &*options.body_limit;
  // Starts the deadline before any connection is made, so connecting counts towards it.
  t.set_deadline(std::nullopt);
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may be plain http, but a redirect is followed only to https; a refused one
  // is recognised below by its result code.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // Together with the next option this stops a transfer that stays below one byte per second for
  // the whole stall time.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // Keeps curl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Without this a proxy's 200 answer to CONNECT would reach header_line and, being a 2xx head, be
  // delivered as the server's final one.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  // The desktop's proxy, for this address; "" tells curl to connect directly and to read no
  // proxy variables of its own, so the resolver alone decides.
  const std::optional<std::string> proxy = TOVINA_TRY(system_proxy_for(request.url));
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");

  std::string multi_failure;
  bool past_deadline = false;
  std::optional<CURLcode> performed = perform(h, options.cancel, t, past_deadline, multi_failure);
  // No result at all means cancelled; this comes first because a cancelled transfer has no curl
  // code to look at.
  if (!performed) return fail(kCancelledText);
  if (!multi_failure.empty()) return fail(multi_failure);
  if (past_deadline) {
    // Rounded up to whole seconds and including the time allowed for the body: a span of 31.2
    // seconds is reported as 32.
    const auto took = std::chrono::ceil<std::chrono::seconds>(*t.deadline - t.started);
    return fail(options.deadline_subject + " did not finish within " + seconds_text(took) +
                "; it was stopped");
  }
  CURLcode rc = *performed;
  // The same code also covers a first address with an unsupported scheme, so a followed or pending
  // redirect is needed before the redirect is blamed.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
    long redirects = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (redirects > 0 || next != nullptr) return fail(kInsecureRedirectText);
  }
  // The recorded reasons come before curl's code, which would say only that writing failed.
  if (t.thrown) return fail(handling_failure(t.thrown));
  if (t.callback_failure) return fail(*t.callback_failure);
  // A refused length has already returned above, so here the handler itself declined the body.
  // That is a success, and the head is the result.
  if (rc == CURLE_WRITE_ERROR && t.stopped_by_head) return t.head;
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // curl reports both limits with one code; its low-speed abort says "Operation too slow".
    if (std::string_view(error_buffer).starts_with("Operation too slow")) {
      return fail("The server sent no data for " + seconds_text(options.stall_timeout) +
                  "; the transfer was stopped");
    }
    return fail("Could not connect to the server within " + seconds_text(options.connect_timeout));
  }
  if (rc != CURLE_OK) {
    // curl's buffer has the more detailed message but may be empty, in which case the general text
    // for the code is used.
    if (error_buffer[0] != '\0') return fail(std::string(trim(error_buffer)));
    return fail(curl_easy_strerror(rc));
  }
  // An empty body calls no write callback; the head still has to be seen.
  guarded(&t, [&] { return std::size_t{t.deliver_head()}; });
  if (t.thrown) return fail(handling_failure(t.thrown));
  return t.head;
}

// Keeps the whole body in memory, bounded only by options.body_limit when that is set. A failure
// part way returns the error alone, without the bytes already collected.
Result<Response> get(const Request& request, const Options& options) {
  Response response;
  auto head = get_streaming(
      request, options, [](const ResponseHead&) { return true; },
      [&](std::span<const std::uint8_t> chunk) {
        response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      });
  if (!head) return std::unexpected(std::move(head).error());
  response.head = std::move(*head);
  return response;
}

}  // namespace tovina::http

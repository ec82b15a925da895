// Who may use the program's pages and what they serve: the one person
// who was given the address it printed. That address holds a one-time code
// of 128 random bits, which the first request exchanges for a session
// cookie (HttpOnly, SameSite=Strict), so that an address seen in a process
// list is already spent. Every request is refused unless it comes from the
// loopback interface, names the loopback address and port as its Host (a
// page of another site that has its name point here names another), comes
// from no other origin (Origin, Sec-Fetch-Site), and carries the cookie,
// or, once, the code.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace morvale::browser {

// What a request shows of where it comes from, as the headers hold it
// (empty where a header is absent).
struct RequestOrigin {
  std::string_view remote_address;
  std::string_view host;
  std::string_view origin;
  std::string_view fetch_site;  // Sec-Fetch-Site
  std::string_view cookie;      // the Cookie header, all of it
  std::string_view method;
  std::string_view path;
  std::string_view code;        // the "code" parameter of the query
};

enum class Verdict {
  kAllow,         // the session's cookie came with it
  kExchangeCode,  // the one-time code: answer with the cookie
  kRefuse,        // 403
};

class AccessGuard {
 public:
  // `code` and `session` are secrets of 32 hex digits each.
  AccessGuard(uint16_t port, std::string code, std::string session);

  // The verdict on a request; the code is spent by the first request that
  // gets kExchangeCode, from whichever thread.
  Verdict Judge(const RequestOrigin& request);

  const std::string& code() const { return code_; }
  // The address the program prints: http://127.0.0.1:<port>/?code=<code>
  std::string Address() const;
  // The Set-Cookie value that gives the session.
  std::string SessionCookie() const;
  // The origin of the program's own pages: http://127.0.0.1:<port>
  const std::string& own_origin() const { return own_origin_; }

 private:
  bool HasSessionCookie(std::string_view cookie_header) const;

  std::string host_;        // 127.0.0.1:<port>
  std::string own_origin_;  // http:// and the host
  std::string cookie_name_;
  std::string code_;
  std::string session_;
  std::mutex mutex_;
  bool code_spent_ = false;  // guarded by mutex_
};

// Equal contents, compared in a time that does not depend on where they
// first differ.
bool SecretsEqual(std::string_view a, std::string_view b);

// `count` random bytes from the system's generator as lowercase hex digits;
// empty when the system gives none.
std::string RandomHex(size_t count);

}  // namespace morvale::browser

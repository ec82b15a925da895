// The access rules of the program's server, decided from a request's
// headers alone, so that they can be tested without a network.
#include "access_guard.h"

#include <cstdio>
#include <vector>

#include "os_random.h"

namespace morvale::browser {

namespace {

bool IsLoopback(std::string_view address) {
  return address.substr(0, 4) == "127." || address == "::1" ||
         address.substr(0, 11) == "::ffff:127.";
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool SecretsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differences = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    differences |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return differences == 0;
}

std::string RandomHex(size_t count) {
  std::vector<uint8_t> bytes(count);
  if (!FillRandom(bytes.data(), bytes.size())) return {};
  std::string hex;
  for (const uint8_t byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

AccessGuard::AccessGuard(uint16_t port, std::string code, std::string session)
    : host_("127.0.0.1:" + std::to_string(port)),
      own_origin_("http://" + host_),
      // A cookie is sent to every port of its host: one of its own for each
      // port, so that two programs running at once keep theirs apart.
      cookie_name_("morvale_session_" + std::to_string(port)),
      code_(std::move(code)),
      session_(std::move(session)) {}

std::string AccessGuard::Address() const { return own_origin_ + "/?code=" + code_; }

std::string AccessGuard::SessionCookie() const {
  return cookie_name_ + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool AccessGuard::HasSessionCookie(std::string_view cookie_header) const {
  while (!cookie_header.empty()) {
    const size_t end = cookie_header.find(';');
    const std::string_view pair = Trim(cookie_header.substr(0, end));
    cookie_header = end == std::string_view::npos ? std::string_view() : cookie_header.substr(end + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != cookie_name_) continue;
    if (SecretsEqual(pair.substr(equals + 1), session_)) return true;
  }
  return false;
}

Verdict AccessGuard::Judge(const RequestOrigin& request) {
  if (!IsLoopback(request.remote_address) || request.host != host_) return Verdict::kRefuse;
  if (!request.origin.empty() && request.origin != own_origin_) return Verdict::kRefuse;
  // "none": the user opened the address; "same-origin": the page itself.
  // Another port of this host is the same site but another origin.
  if (!request.fetch_site.empty() && request.fetch_site != "same-origin" &&
      request.fetch_site != "none") {
    return Verdict::kRefuse;
  }
  if (HasSessionCookie(request.cookie)) return Verdict::kAllow;
  if (request.method != "GET" || request.path != "/" || code_.empty() ||
      !SecretsEqual(request.code, code_)) {
    return Verdict::kRefuse;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (code_spent_) return Verdict::kRefuse;
  code_spent_ = true;
  return Verdict::kExchangeCode;
}

}  // namespace morvale::browser

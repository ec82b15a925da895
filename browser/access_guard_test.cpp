// The access rules: the one-time code is taken once, by a plain visit to
// the page, and gives the session cookie; every other request needs that
// cookie, the loopback address and port as its Host, and no other origin.
#include "access_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace morvale::browser {

namespace {

constexpr char kCode[] = "00112233445566778899aabbccddeeff";
constexpr char kSession[] = "ffeeddccbbaa99887766554433221100";
constexpr char kCookie[] = "morvale_session_8123=ffeeddccbbaa99887766554433221100";

// A request from the page itself, with its cookie.
RequestOrigin FromPage() {
  RequestOrigin request;
  request.remote_address = "127.0.0.1";
  request.host = "127.0.0.1:8123";
  request.fetch_site = "same-origin";
  request.cookie = kCookie;
  request.method = "GET";
  request.path = "/api/rows";
  return request;
}

// The first visit, with the code of the printed address.
RequestOrigin FirstVisit() {
  RequestOrigin request = FromPage();
  request.cookie = "";
  request.fetch_site = "none";
  request.path = "/";
  request.code = kCode;
  return request;
}

TEST(AccessGuard, TheCodeIsExchangedOnceForTheCookie) {
  AccessGuard guard(8123, kCode, kSession);
  EXPECT_EQ(guard.Address(), "http://127.0.0.1:8123/?code=00112233445566778899aabbccddeeff");
  EXPECT_EQ(guard.SessionCookie(),
            std::string(kCookie) + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(guard.Judge(FirstVisit()), Verdict::kExchangeCode);
  // The address is spent: seen in a process list, it opens nothing.
  EXPECT_EQ(guard.Judge(FirstVisit()), Verdict::kRefuse);
  EXPECT_EQ(guard.Judge(FromPage()), Verdict::kAllow);
  // With the cookie, the spent address still leads to the page.
  RequestOrigin again = FirstVisit();
  again.cookie = kCookie;
  EXPECT_EQ(guard.Judge(again), Verdict::kAllow);
}

TEST(AccessGuard, OneOfManyRacingVisitsGetsTheCode) {
  AccessGuard guard(8123, kCode, kSession);
  std::atomic<int> exchanged{0};
  std::vector<std::thread> visitors;
  for (int i = 0; i < 8; ++i) {
    visitors.emplace_back([&] {
      if (guard.Judge(FirstVisit()) == Verdict::kExchangeCode) ++exchanged;
    });
  }
  for (std::thread& visitor : visitors) visitor.join();
  EXPECT_EQ(exchanged.load(), 1);
}

struct RefusedCase {
  const char* what;
  void (*change)(RequestOrigin* request);
};

const RefusedCase kRefusedFromPage[] = {
    {"no cookie", [](RequestOrigin* r) { r->cookie = ""; }},
    {"another session", [](RequestOrigin* r) {
       r->cookie = "morvale_session_8123=ffeeddccbbaa99887766554433221101";
     }},
    {"the session of another port", [](RequestOrigin* r) {
       r->cookie = "morvale_session_8124=ffeeddccbbaa99887766554433221100";
     }},
    {"a session cut short", [](RequestOrigin* r) { r->cookie = "morvale_session_8123=ffeedd"; }},
    {"another host name", [](RequestOrigin* r) { r->host = "localhost:8123"; }},
    {"a rebound name", [](RequestOrigin* r) { r->host = "attacker.example:8123"; }},
    {"another port", [](RequestOrigin* r) { r->host = "127.0.0.1:8124"; }},
    {"no host", [](RequestOrigin* r) { r->host = ""; }},
    {"another origin", [](RequestOrigin* r) { r->origin = "http://attacker.example"; }},
    {"another port's origin", [](RequestOrigin* r) { r->origin = "http://127.0.0.1:9000"; }},
    {"the null origin", [](RequestOrigin* r) { r->origin = "null"; }},
    {"another site", [](RequestOrigin* r) { r->fetch_site = "cross-site"; }},
    {"the same site on another port", [](RequestOrigin* r) { r->fetch_site = "same-site"; }},
    {"not from loopback", [](RequestOrigin* r) { r->remote_address = "192.0.2.7"; }},
};

TEST(AccessGuard, RefusesWhatIsNotThePage) {
  AccessGuard guard(8123, kCode, kSession);
  for (const RefusedCase& refused : kRefusedFromPage) {
    RequestOrigin request = FromPage();
    refused.change(&request);
    EXPECT_EQ(guard.Judge(request), Verdict::kRefuse) << refused.what;
  }
  // The page's own origin, and a cookie among others, are fine.
  RequestOrigin request = FromPage();
  request.origin = "http://127.0.0.1:8123";
  request.cookie = "theme=dark; morvale_session_8123=ffeeddccbbaa99887766554433221100; x=1";
  EXPECT_EQ(guard.Judge(request), Verdict::kAllow);
  request.remote_address = "::ffff:127.0.0.1";
  EXPECT_EQ(guard.Judge(request), Verdict::kAllow);
}

TEST(AccessGuard, TheCodeIsTakenOnlyByAVisitToThePage) {
  const RefusedCase kNotAVisit[] = {
      {"a wrong code", [](RequestOrigin* r) { r->code = "00112233445566778899aabbccddeefe"; }},
      {"a code cut short", [](RequestOrigin* r) { r->code = "0011223344"; }},
      {"no code", [](RequestOrigin* r) { r->code = ""; }},
      {"another path", [](RequestOrigin* r) { r->path = "/api/state"; }},
      {"a POST", [](RequestOrigin* r) { r->method = "POST"; }},
      {"a link from another site", [](RequestOrigin* r) { r->fetch_site = "cross-site"; }},
      {"another host", [](RequestOrigin* r) { r->host = "localhost:8123"; }},
  };
  AccessGuard guard(8123, kCode, kSession);
  for (const RefusedCase& refused : kNotAVisit) {
    RequestOrigin request = FirstVisit();
    refused.change(&request);
    EXPECT_EQ(guard.Judge(request), Verdict::kRefuse) << refused.what;
  }
  // None of them spent it.
  EXPECT_EQ(guard.Judge(FirstVisit()), Verdict::kExchangeCode);
}

TEST(AccessGuard, RandomSecretsAreHexOfTheirLengthAndDiffer) {
  const std::string a = RandomHex(16), b = RandomHex(16);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SecretsEqual(a, a));
  EXPECT_FALSE(SecretsEqual(a, b));
  EXPECT_FALSE(SecretsEqual(a, a.substr(0, 31)));
}

}  // namespace

}  // namespace morvale::browser

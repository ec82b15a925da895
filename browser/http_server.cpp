// The routes of the program's server, over cpp-httplib: the guard in the
// pre-routing handler, the security headers in the post-routing one, and
// each route a thin call into the view, the preview or the jobs.
#include "http_server.h"

// The page may send a selection of many records in one form.
#define CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH (64u << 20)
#include <httplib.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "directory_listing.h"
#include "page_files.h"

namespace morvale::browser {

namespace {

// The page may run its own scripts and styles and fetch from the program;
// nothing else, from nowhere else.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "media-src 'self'; connect-src 'self'; form-action 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";
// Whatever else is served (JSON, a resource's bytes) runs nothing, even
// when opened as a page of its own.
constexpr char kDataPolicy[] = "default-src 'none'; frame-ancestors 'none'; sandbox";

// The bodies of requests the server reads whole are up to this size; only a
// dropped file's, which goes to a file as it comes, may be larger.
constexpr uint64_t kBodyLimit = uint64_t{64} << 20;
// Names the route in Serve and also its exemption from kBodyLimit in the pre-routing handler,
// which compares the path exactly; both must use this one constant.
constexpr char kDropRoute[] = "/api/edit/file";

constexpr char kRefusal[] =
    "Forbidden: this program answers only the page it opened, in the browser it gave its "
    "address to. Start it again for a new address.\n";

// Takes plain decimal digits only: no sign, space or prefix. Nineteen digits reach at most
// 9999999999999999999, which is below 2^64, so the sum can't overflow. On failure `*value` is left
// untouched, and callers rely on this to keep their defaults.
bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

// A missing parameter and a malformed one give the same false; a caller that must tell them apart
// has to ask has_param itself.
bool NumberParam(const httplib::Request& request, const char* key, uint64_t* value) {
  return request.has_param(key) && ParseNumber(request.get_param_value(key), value);
}

// Gives 0 when the parameter is missing, malformed or wider than 32 bits, so the routes below pass
// 0 on instead of answering an error themselves.
uint32_t Ordinal(const httplib::Request& request) {
  uint64_t ordinal = 0;
  return NumberParam(request, "ordinal", &ordinal) && ordinal <= 0xFFFFFFFF
             ? static_cast<uint32_t>(ordinal)
             : 0;
}

// Reads a parameter that is repeated once per value, as in "folder=3&folder=7". Entries that don't
// parse or don't fit 32 bits are dropped without an error; order and duplicates stay as sent.
std::vector<uint32_t> NumberList(const httplib::Request& request, const char* key) {
  std::vector<uint32_t> values;
  const size_t count = request.get_param_value_count(key);
  for (size_t i = 0; i < count; ++i) {
    uint64_t value = 0;
    if (ParseNumber(request.get_param_value(key, i), &value) && value <= 0xFFFFFFFF) {
      values.push_back(static_cast<uint32_t>(value));
    }
  }
  return values;
}

// A streamed body goes out in pieces of this size at most.
constexpr size_t kStreamPiece = size_t{1} << 20;

// Turns a Reply into the library's response. A reply without a stream, or with a streamed size of
// 0, goes out as its body text.
void Send(httplib::Response& response, const Reply& reply) {
  response.status = reply.status;
  if (!reply.stream || reply.streamed_size == 0) {
    response.set_content(reply.body, reply.type.c_str());
    return;
  }
  // Read as it is sent, a range of it when the browser asks for one (a
  // sound it plays from the middle).
  const StreamedBody stream = reply.stream;
  // The library calls this provider after the route's handler has returned and `reply` is gone, so
  // the lambda holds its own copy of the stream.
  response.set_content_provider(
      static_cast<size_t>(reply.streamed_size), reply.type.c_str(),
      [stream](size_t offset, size_t length, httplib::DataSink& sink) {
        std::string piece;
        // Each call sends at most kStreamPiece, and the library asks again from where the last
        // write ended: a body of 2.5 MiB takes calls of 1, 1 and 0.5 MiB if each piece comes back
        // full. An empty piece counts as a failure, since without progress the same offset would
        // be asked for again and again. Returning false breaks the transfer off, as the status and
        // headers have already gone out.
        if (!stream(offset, std::min(length, kStreamPiece), &piece) || piece.empty()) return false;
        return sink.write(piece.data(), piece.size());
      });
}

Reply BadRequest(const char* what) { return ErrorReply(400, what); }

}  // namespace

// Defined here so that http_server.h needs no httplib type.
struct HttpServer::Impl {
  httplib::Server server;
  // Joinable from Serve until Stop has joined it, which is how Stop knows whether there is
  // anything to end.
  std::thread listener;
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {}

// Destroying a std::thread that is still joinable terminates the program, so the listener has to
// be joined before impl_ goes.
HttpServer::~HttpServer() { Stop(); }

// Must succeed before Serve, whose thread only listens on the socket bound here. The address is
// fixed to the loopback interface, so other machines can't connect.
uint16_t HttpServer::Bind(uint16_t port) {
  httplib::Server& server = impl_->server;
  if (port == 0) {
    const int bound = server.bind_to_any_port("127.0.0.1");
    // The library reports failure as a negative port; that, and anything outside 1 to 65535,
    // becomes 0.
    return bound > 0 && bound <= 65535 ? static_cast<uint16_t>(bound) : 0;
  }
  return server.bind_to_port("127.0.0.1", port) ? port : 0;
}

// Sets up the handlers and routes first and starts the listener thread last, so the routing table
// no longer changes once requests come in. Each request passes the pre-routing handler, then its
// route, then the post-routing handler that adds the headers.
void HttpServer::Serve(const ServedParts& parts) {
  httplib::Server& server = impl_->server;
  // This limit holds for the whole server, so it has to admit the largest drop; the smaller
  // kBodyLimit for the other routes is applied in the pre-routing handler.
  server.set_payload_max_length(static_cast<size_t>(kLargestDrop));
  server.set_pre_routing_handler([parts](const httplib::Request& request,
                                         httplib::Response& response) {
    RequestOrigin origin;
    const std::string host = request.get_header_value("Host");
    const std::string from = request.get_header_value("Origin");
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    const std::string cookie = request.get_header_value("Cookie");
    // The body hasn't been read at this point, so only a code in the address's query is seen, not
    // one in a form.
    const std::string code = request.has_param("code") ? request.get_param_value("code") : "";
    origin.remote_address = request.remote_addr;
    origin.host = host;
    origin.origin = from;
    origin.fetch_site = site;
    origin.cookie = cookie;
    origin.method = request.method;
    origin.path = request.path;
    origin.code = code;
    // The verdict comes before anything else is done with the request: a refused one or a code
    // exchange returns here and is not counted as page activity.
    switch (parts.guard->Judge(origin)) {
      case Verdict::kRefuse:
        response.status = 403;
        response.set_content(kRefusal, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      case Verdict::kExchangeCode:
        // The code leaves the address bar and the history with the redirect.
        response.status = 303;
        // The browser stores the cookie from this answer and sends it with the GET for "/" that
        // the 303 makes it follow with.
        response.set_header("Set-Cookie", parts.guard->SessionCookie());
        response.set_header("Location", "/");
        return httplib::Server::HandlerResponse::Handled;
      case Verdict::kAllow: break;
    }
    parts.activity->Request(PageActivity::Clock::now());
    // A body that would be read whole into memory is bounded, and so is
    // one without a length (which the page never sends).
    uint64_t length = 0;
    // A declared length of 67108864 bytes still passes and 67108865 gets 413, except on
    // kDropRoute. A Transfer-Encoding header is refused on that route as well. A request with
    // neither header, such as a plain GET, goes on to its route.
    const bool has_length = ParseNumber(request.get_header_value("Content-Length"), &length);
    const bool chunked = request.has_header("Transfer-Encoding");
    if (chunked || (has_length && length > kBodyLimit && request.path != kDropRoute)) {
      response.status = 413;
      response.set_content(ErrorReply(413, "The request is larger than the program takes.").body,
                           "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Receives whatever a route throws and rethrows it to sort it by type. bad_alloc has to be
  // caught before std::exception, its base, or its own message would never be used; anything not
  // derived from std::exception keeps the default text.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                  std::exception_ptr failure) {
    std::string what = "an unexpected failure";
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      what = "the program ran out of memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Send(response, ErrorReply(500, "The request failed: " + what + "."));
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
    // Tests for a prefix, so "text/html; charset=utf-8" counts as a page. Any other type, or none,
    // gets the stricter kDataPolicy. The route must have set its content type by now, which is why
    // this is done after routing.
    const bool page = response.get_header_value("Content-Type").rfind("text/html", 0) == 0;
    response.set_header("Content-Security-Policy", page ? kPagePolicy : kDataPolicy);
    // Keeps the browser from guessing another type than the declared one, so that a resource's
    // bytes aren't taken for a script or a page.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    response.set_header("Cross-Origin-Opener-Policy", "same-origin");
    response.set_header("Cross-Origin-Resource-Policy", "same-origin");
  });

  for (size_t i = 0; i < kPageFileCount; ++i) {
    const PageFile& file = kPageFiles[i];
    const std::string body(reinterpret_cast<const char*>(file.bytes), file.size);
    const std::string type = file.type;
    // The handler owns copies of the bytes and the type, so it doesn't depend on the loop's
    // variables, and the same handler can be registered a second time for "/".
    auto handler = [body, type](const httplib::Request& request, httplib::Response& response) {
      if (request.has_param("code")) {
        // The address with its code, opened again where the cookie is.
        response.status = 303;
        response.set_header("Location", "/");
        return;
      }
      response.set_content(body, type.c_str());
    };
    // Routes are regular expressions: the path's dots as dots.
    std::string route;
    // "/index.html" becomes "/index\.html"; with a bare dot, "/indexXhtml" would match too.
    for (const char* c = file.path; *c != '\0'; ++c) route += *c == '.' ? std::string("\\.") : std::string(1, *c);
    server.Get(route, handler);
    // Both redirects above lead to "/", so the start page has to answer there as well as under its
    // own name.
    if (std::string(file.path) == "/index.html") server.Get("/", handler);
  }

  // The routes capture these pointers by value, because they run long after Serve has returned and
  // the caller's `parts` may be gone by then.
  PackageView* view = parts.view;
  ResourcePreview* preview = parts.preview;
  PackageJobs* jobs = parts.jobs;
  PackageEdits* edits = parts.edits;
  PageActivity* activity = parts.activity;
  server.Get("/api/state", [view](const httplib::Request&, httplib::Response& response) {
    Send(response, view->State());
  });
  // Opening is refused with 409 during a job or while edits are pending, and the job is reported
  // first when both hold. "data" is optional: an absent parameter reads as an empty string.
  server.Post("/api/open", [view, jobs, edits](const httplib::Request& request, httplib::Response& response) {
    if (jobs->running()) return Send(response, ErrorReply(409, kJobRunning));
    if (edits->pending()) return Send(response, ErrorReply(409, kEditsPending));
    if (!request.has_param("toc") || request.get_param_value("toc").empty()) {
      return Send(response, BadRequest("Name the TOC file to open."));
    }
    Send(response, view->Open(request.get_param_value("toc"), request.get_param_value("data")));
  });
  server.Get("/api/rows", [view](const httplib::Request& request, httplib::Response& response) {
    uint64_t first = 0, count = 0;
    // The bound on `count` limits the work of one request and makes the cast to 32 bits below
    // exact. `first` has no bound here, and a count of 0 is let through.
    if (!NumberParam(request, "first", &first) || !NumberParam(request, "count", &count) ||
        count > 2000) {
      return Send(response, BadRequest("The rows asked for are not a number from first and a count up to 2000."));
    }
    Send(response, view->Rows(first, static_cast<uint32_t>(count)));
  });
  server.Post("/api/toggle", [view](const httplib::Request& request, httplib::Response& response) {
    uint64_t folder = 0;
    // Checked before the cast, which would otherwise wrap: 4294967296 would become folder 0.
    if (!NumberParam(request, "folder", &folder) || folder > 0xFFFFFFFF) {
      return Send(response, BadRequest("No folder named."));
    }
    // Only "1" opens the folder; any other value, or none, asks for it to be closed.
    Send(response, view->Toggle(static_cast<uint32_t>(folder), request.get_param_value("open") == "1"));
  });
  server.Post("/api/search", [view](const httplib::Request& request, httplib::Response& response) {
    std::vector<std::string> patterns;
    const size_t count = request.get_param_value_count("pattern");
    for (size_t i = 0; i < count; ++i) patterns.push_back(request.get_param_value("pattern", i));
    Send(response, view->Search(patterns));
  });
  server.Post("/api/reveal", [view](const httplib::Request& request, httplib::Response& response) {
    uint64_t extra = 0;
    // Stays empty when "extra" is missing or invalid, while the ordinal falls back to 0; Reveal
    // gets both and has to tell the cases apart.
    std::optional<uint32_t> extra_index;
    if (NumberParam(request, "extra", &extra) && extra <= 0xFFFFFFFF) {
      extra_index = static_cast<uint32_t>(extra);
    }
    Send(response, view->Reveal(Ordinal(request), extra_index));
  });
  server.Get("/api/facts", [preview](const httplib::Request& request, httplib::Response& response) {
    Send(response, preview->Facts(Ordinal(request)));
  });
  server.Get("/api/bytes", [preview](const httplib::Request& request, httplib::Response& response) {
    uint64_t offset = 0, length = 0;
    if (!NumberParam(request, "offset", &offset) || !NumberParam(request, "length", &length)) {
      return Send(response, BadRequest("No offset and length."));
    }
    Send(response, preview->Bytes(Ordinal(request), offset, length));
  });
  server.Get("/api/digest", [preview](const httplib::Request& request, httplib::Response& response) {
    Send(response, preview->Digest(Ordinal(request)));
  });
  server.Get("/api/raw", [preview](const httplib::Request& request, httplib::Response& response) {
    Send(response, preview->Raw(Ordinal(request)));
  });
  server.Get("/api/dds", [preview](const httplib::Request& request, httplib::Response& response) {
    Send(response, preview->Dds(Ordinal(request)));
  });
  server.Get("/api/dds-pixels", [preview](const httplib::Request& request, httplib::Response& response) {
    Send(response, preview->DdsPixels(Ordinal(request)));
  });
  server.Post("/api/check", [jobs](const httplib::Request& request, httplib::Response& response) {
    // Signatures are checked unless exactly "0" is sent, so leaving the parameter out means yes,
    // the reverse of "open" in the toggle route.
    Send(response, jobs->StartCheck(request.get_param_value("signatures") != "0",
                                    request.get_param_value("keys")));
  });
  server.Post("/api/extract", [view, jobs](const httplib::Request& request, httplib::Response& response) {
    // Empty means the whole package, and stays so only for the scope "all".
    std::optional<std::vector<bool>> picked;
    if (request.get_param_value("scope") != "all") {
      uint64_t tree = 0;
      if (!NumberParam(request, "tree", &tree)) return Send(response, BadRequest("No tree named."));
      picked = view->Selection(tree, NumberList(request, "folder"), NumberList(request, "ordinal"));
      // Selection also answers with an empty optional, here meaning that `tree` no longer matches.
      // This has to be caught before StartExtract, which would take the empty value for the scope
      // "all" and extract everything.
      if (!picked) {
        return Send(response, ErrorReply(409, "The tree changed since the selection was made: select again."));
      }
    }
    Send(response, jobs->StartExtract(request.get_param_value("directory"), std::move(picked)));
  });
  server.Post("/api/compare", [jobs](const httplib::Request& request, httplib::Response& response) {
    Send(response, jobs->StartCompare(request.get_param_value("toc"), request.get_param_value("data")));
  });
  server.Post("/api/compare/clear", [view](const httplib::Request&, httplib::Response& response) {
    Send(response, view->ClearOverlay("compare"));
  });
  // A file dropped onto the tree: its bytes are the request's body, which
  // goes to a temporary file as it comes.
  server.Post(kDropRoute, [edits, jobs](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& content) {
    bool consumed = false;
    // Wraps the library's reader so that PackageEdits needs no httplib type. It captures this
    // handler's locals by reference and must not be kept after Receive returns.
    const BodyReader read = [&](const std::function<bool(const char*, size_t)>& sink) {
      // Set before reading starts, so a read that fails or is broken off midway isn't begun a
      // second time below.
      consumed = true;
      return content([&](const char* data, size_t length) { return sink(data, length); });
    };
    uint64_t length = 0, folder = 0, extra = 0;
    Reply reply;
    if (jobs->running()) {
      reply = ErrorReply(409, kJobRunning);
    } else if (!ParseNumber(request.get_header_value("Content-Length"), &length)) {
      reply = ErrorReply(411, "The dropped file came without its length.");
    } else {
      DropTarget target;
      // The result can be ignored: on failure target.tree keeps its default, and Receive gets it
      // like that.
      NumberParam(request, "tree", &target.tree);
      target.ordinal = Ordinal(request);
      // The extra and the folder are set only when valid, so that Receive can tell "not given"
      // from a real number 0.
      if (NumberParam(request, "extra", &extra) && extra <= 0xFFFFFFFF) {
        target.extra = static_cast<uint32_t>(extra);
      }
      if (NumberParam(request, "folder", &folder) && folder <= 0xFFFFFFFF) {
        target.folder = static_cast<uint32_t>(folder);
      }
      target.relative = request.get_param_value("path");
      reply = edits->Receive(target, length, read);
    }
    // A refused file's bytes are read all the same, so that the browser
    // hears the answer.
    if (!consumed) content([](const char*, size_t) { return true; });
    Send(response, reply);
  });
  // Unlike the extract route, this one doesn't compare the tree number itself but hands it to
  // RemoveSelected with the three lists, from which NumberList has already dropped malformed
  // entries.
  server.Post("/api/edit/remove", [edits](const httplib::Request& request, httplib::Response& response) {
    uint64_t tree = 0;
    if (!NumberParam(request, "tree", &tree)) return Send(response, BadRequest("No tree named."));
    Send(response, edits->RemoveSelected(tree, NumberList(request, "folder"),
                                         NumberList(request, "ordinal"), NumberList(request, "extra")));
  });
  server.Post("/api/edit/remove-matching", [edits](const httplib::Request& request, httplib::Response& response) {
    std::vector<std::string> patterns;
    const size_t count = request.get_param_value_count("pattern");
    for (size_t i = 0; i < count; ++i) patterns.push_back(request.get_param_value("pattern", i));
    Send(response, edits->RemoveMatching(patterns));
  });
  server.Post("/api/edit/discard", [edits](const httplib::Request&, httplib::Response& response) {
    Send(response, edits->Discard());
  });
  // Neither a running job nor pending edits are tested here, unlike in the open route; the answer
  // is whatever StartSave gives.
  server.Post("/api/save", [jobs, edits](const httplib::Request& request, httplib::Response& response) {
    Send(response, jobs->StartSave(edits, request.get_param_value("signatures") != "0",
                                   request.get_param_value("keys"),
                                   request.get_param_value("signing_key")));
  });
  server.Get("/api/job", [jobs](const httplib::Request&, httplib::Response& response) {
    Send(response, jobs->Status());
  });
  server.Post("/api/job/stop", [jobs](const httplib::Request&, httplib::Response& response) {
    Send(response, jobs->Stop());
  });
  server.Get("/api/dirs", [](const httplib::Request& request, httplib::Response& response) {
    const std::string files = request.get_param_value("files");
    // Any value other than "toc" or "all", or none, lists folders only.
    Send(response, ListDirectory(request.get_param_value("path"),
                                 files == "toc" ? ListedFiles::kTocs
                                 : files == "all" ? ListedFiles::kAll
                                                  : ListedFiles::kNone));
  });
  // Needs no work of its own: the pre-routing handler has already recorded the request as activity
  // by the time this runs.
  server.Post("/api/ping", [](const httplib::Request&, httplib::Response& response) {
    Send(response, {200, "{}"});
  });
  server.Post("/api/bye", [activity](const httplib::Request&, httplib::Response& response) {
    // The pre-routing handler has just recorded this same request as activity, so the goodbye has
    // to come after it to be the later of the two.
    activity->Goodbye(PageActivity::Clock::now());
    Send(response, {200, "{}"});
  });

  // The call blocks until Stop, hence a thread of its own. `server` refers to the object inside
  // impl_, not to a local, and stays valid because Stop joins the thread before impl_ is
  // destroyed.
  impl_->listener = std::thread([&server] { server.listen_after_bind(); });
}

// May be called again, or without Serve: the listener isn't joinable then, and it returns at once.
// Otherwise it waits for the listener to end, and with it the requests being answered, so calling
// it from a route's handler would make that handler wait for itself.
void HttpServer::Stop() {
  if (!impl_->listener.joinable()) return;
  impl_->server.stop();
  impl_->listener.join();
}

}  // namespace morvale::browser

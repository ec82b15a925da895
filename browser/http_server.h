// The program's HTTP server on 127.0.0.1: the page and its scripts, built
// into the program, and the page's requests, each judged by the access
// guard before anything else is read of it. The HTTP library stays behind
// this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "access_guard.h"
#include "package_edits.h"
#include "package_jobs.h"
#include "package_view.h"
#include "page_activity.h"
#include "resource_preview.h"

namespace morvale::browser {

// What the server answers from; each must outlive it.
struct ServedParts {
  AccessGuard* guard;
  PackageView* view;
  ResourcePreview* preview;
  PackageJobs* jobs;
  PackageEdits* edits;
  PageActivity* activity;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1 at `port`, or a free port for 0; the port, or 0
  // when it cannot listen there.
  uint16_t Bind(uint16_t port);
  // Answers requests on threads of its own from now until Stop.
  void Serve(const ServedParts& parts);
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvale::browser

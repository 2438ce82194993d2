#pragma once
// The HTTP side of the sync service: POST /api/sync/<request> with one JSON object, answered
// with one JSON object. Bodies are refused by their declared length before they are read.

#include "http_intake.h"
#include "store.h"

#include <memory>

namespace syncserver {

struct ServiceLimits {
  size_t maxBody = 64u << 20;
  size_t maxPushItems = 150;
  size_t maxBlobBytes = 2u << 20;
  PageLimits page;
  // A first sync of a large workshop sends about a thousand pushes in well under a minute.
  int requestsPerMinute = 6000;
};

std::unique_ptr<RequestHandler> makeService(Store& store, const ServiceLimits& limits);

} // namespace syncserver

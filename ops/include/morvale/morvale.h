// The library's whole public interface in one include: opening packages and
// reading their resources (package.h), the integrity check with its defects
// (verify.h), extraction (extract.h), the listing (list.h), the diff of two
// packages (diff.h), building packages (builder.h), keys (keys.h), and the
// errors, progress and cancel token they share.
#pragma once

#include "morvale/builder.h"
#include "morvale/cancel.h"
#include "morvale/diff.h"
#include "morvale/error.h"
#include "morvale/extract.h"
#include "morvale/keys.h"
#include "morvale/list.h"
#include "morvale/package.h"
#include "morvale/progress.h"
#include "morvale/verify.h"
#include "morvale/version.h"

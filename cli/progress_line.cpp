// Formatting of the progress line, through our own printf: the same text in
// every locale and on every platform.
#include "morvale/cli/progress_line.h"

#include "morvale/support/print.h"

namespace morvale {

namespace {

struct SizeUnit {
  uint64_t bytes;
  const char* name;
};

// The largest unit that `bytes` fills at least once.
SizeUnit UnitFor(uint64_t bytes) {
  if (bytes >= uint64_t{1} << 30) return {uint64_t{1} << 30, "GiB"};
  if (bytes >= uint64_t{1} << 20) return {uint64_t{1} << 20, "MiB"};
  if (bytes >= uint64_t{1} << 10) return {uint64_t{1} << 10, "KiB"};
  return {1, "B"};
}

// `bytes` in `unit` with one decimal, or whole for plain bytes.
std::string InUnit(uint64_t bytes, SizeUnit unit) {
  if (unit.bytes == 1) return FormatNarrow("%llu", static_cast<unsigned long long>(bytes));
  // Tenths, rounded, without a product that could overflow.
  const uint64_t tenths =
      bytes / unit.bytes * 10 + (bytes % unit.bytes * 10 + unit.bytes / 2) / unit.bytes;
  return FormatNarrow("%llu.%llu", static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10));
}

// "m:ss", or "h:mm:ss" from an hour on; seconds rounded up.
std::string Duration(uint64_t ms) {
  const uint64_t seconds = (ms + 999) / 1000;
  if (seconds >= 3600) {
    return FormatNarrow("%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                        static_cast<unsigned long long>(seconds / 60 % 60),
                        static_cast<unsigned long long>(seconds % 60));
  }
  return FormatNarrow("%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
}

// `done` per second of `elapsed_ms`; 0 before any time has passed, and at
// most UINT64_MAX.
uint64_t PerSecond(uint64_t done, uint64_t elapsed_ms) {
  if (elapsed_ms == 0) return 0;
  const uint64_t limit = UINT64_MAX / 1000;
  if (done <= limit) return done * 1000 / elapsed_ms;
  return done / elapsed_ms <= limit ? done / elapsed_ms * 1000 : UINT64_MAX;
}

// The time left when `done` of `total` took `elapsed_ms`, or "-:--" while
// nothing is done.
std::string TimeLeft(uint64_t done, uint64_t total, uint64_t elapsed_ms) {
  if (done == 0 || total == 0) return "-:--";
  if (done >= total) return Duration(0);
  // In floating point, where elapsed * (total - done) cannot overflow; capped
  // far beyond any real run.
  const double left = static_cast<double>(elapsed_ms) * static_cast<double>(total - done) /
                      static_cast<double>(done);
  return Duration(left < 1e12 ? static_cast<uint64_t>(left) : uint64_t{1000000000000});
}

}  // namespace

std::string FormatProgressLine(const Progress& progress, uint64_t elapsed_ms) {
  std::string line = FormatNarrow("%s %llu/%llu", ActivityName(progress.activity),
                                  static_cast<unsigned long long>(progress.records_done),
                                  static_cast<unsigned long long>(progress.records_total));
  const bool has_bytes = progress.bytes_total > 0 || progress.bytes_done > 0;
  if (has_bytes) {
    const SizeUnit unit = UnitFor(progress.bytes_total > 0 ? progress.bytes_total
                                                           : progress.bytes_done);
    line += ", " + InUnit(progress.bytes_done, unit);
    if (progress.bytes_total > 0) line += "/" + InUnit(progress.bytes_total, unit);
    line += std::string(" ") + unit.name;
    const uint64_t rate = PerSecond(progress.bytes_done, elapsed_ms);
    const SizeUnit rate_unit = UnitFor(rate);
    line += ", " + InUnit(rate, rate_unit) + " " + rate_unit.name + "/s";
  } else {
    line += FormatNarrow(", %llu/s", static_cast<unsigned long long>(
                                         PerSecond(progress.records_done, elapsed_ms)));
  }
  line += ", " +
          (progress.bytes_total > 0
               ? TimeLeft(progress.bytes_done, progress.bytes_total, elapsed_ms)
               : TimeLeft(progress.records_done, progress.records_total, elapsed_ms)) +
          " left";
  return line;
}

}  // namespace morvale

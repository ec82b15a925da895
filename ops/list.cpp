// Listing: each record of a package as a line of standard output, from the
// same plan that extraction writes from. Blocks of records are made into
// lines on a pool of threads and reported in record order on the calling
// thread.
#include "morvale/ops/list.h"

#include <algorithm>
#include <string>
#include <vector>

#include "morvale/support/parallel.h"

namespace morvale {

namespace {

// Records made into lines by one piece of work.
constexpr size_t kRecordsPerBlock = 1024;

// The messages of one block, one after another in `text`; message k ends
// at ends[k].
struct BlockMessages {
  std::string text;
  std::vector<size_t> ends;
  bool refused = false;
};

void ListBlock(const ExtractionPlan& plan, size_t block, BlockMessages* out) {
  out->text.clear();
  out->ends.clear();
  out->refused = false;
  const Reporter collect{[out](std::string_view message) {
                           out->text.append(message);
                           out->ends.push_back(out->text.size());
                         },
                         nullptr};
  const size_t first = block * kRecordsPerBlock;
  const size_t end = std::min(first + kRecordsPerBlock, plan.record_starts.size());
  for (size_t index = first; index < end; ++index) {
    const PlannedRecord planned = PlanRecordCleanedName(plan, index);
    if (planned.refusal != RecordRefusal::None) {
      ReportRefusal(collect, plan, planned);
      out->refused = true;
      continue;
    }
    // "0x%08x,0x%08x," and the listing line.
    out->text.append("0x");
    AppendHex(&out->text, planned.record.resource_size, 8);
    out->text.append(",0x");
    AppendHex(&out->text, planned.record.resource_offset, 8);
    out->text.push_back(',');
    AppendListingLineOf(&out->text, planned);
    out->ends.push_back(out->text.size());
  }
}

}  // namespace

bool ListResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                         const DataSource* data, unsigned jobs, Selection* selection) {
  ExtractionPlan plan;
  if (!PlanListing(reporter, toc, toc_length, data, &plan)) return false;
  if (selection != nullptr) NarrowToSelection(&plan, selection);

  bool result = true;
  OrderedWork<BlockMessages> run;
  run.count = (plan.record_starts.size() + kRecordsPerBlock - 1) / kRecordsPerBlock;
  run.jobs = ResolveJobCount(jobs);
  run.work = [&](size_t block, BlockMessages& messages, NoWorkerState&) {
    ListBlock(plan, block, &messages);
  };
  run.commit = [&](size_t, const BlockMessages& messages) {
    if (reporter.message_run) {
      reporter.message_run(messages.text);
    } else if (reporter.message) {
      size_t start = 0;
      for (size_t end : messages.ends) {
        reporter.message(std::string_view(messages.text).substr(start, end - start));
        start = end;
      }
    }
    if (messages.refused) result = false;
  };
  RunInOrder(run);

  if (plan.stopped_at != 0) {
    ReportWalkStopped(reporter, plan);
    return false;
  }
  return result;
}

}  // namespace morvale

// Listing: each record of a package as a line of standard output, from the
// same plan that extraction writes from.
#include "morvale/ops/list.h"

#include <string>

namespace morvale {

bool ListResourcePackage(const Reporter& reporter, const uint8_t* toc, uint32_t toc_length,
                         const DataSource* data, Selection* selection) {
  ExtractionPlan plan;
  if (!PlanListing(reporter, toc, toc_length, data, &plan)) return false;
  if (selection != nullptr) NarrowToSelection(&plan, selection);

  bool result = true;
  for (size_t index = 0; index < plan.record_starts.size(); ++index) {
    const PlannedRecord planned = PlanRecordNames(plan, index);
    if (planned.refusal != RecordRefusal::None) {
      ReportRefusal(reporter, plan, planned);
      result = false;
      continue;
    }
    Report(reporter, "0x%08x,0x%08x,%s", planned.record.resource_size,
           planned.record.resource_offset, ListingLineOf(planned).c_str());
  }
  if (plan.stopped_at != 0) {
    ReportWalkStopped(reporter, plan);
    return false;
  }
  return result;
}

}  // namespace morvale

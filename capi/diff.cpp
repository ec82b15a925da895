// The diff of two packages through the C interface: its options, and the
// report whose changes a caller reads one by one.
#include <algorithm>
#include <cstring>
#include <memory>

#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::Refuse;

extern "C" {

void morvale_diff_options_init_sized(morvale_diff_options* options, size_t options_size) {
  morvale::capi::InitOptions(options, options_size, morvale_diff_options{});
}

morvale_status morvale_diff(const morvale_package* first, const morvale_package* second,
                            const morvale_diff_options* options, uint64_t* pattern_matches,
                            morvale_diff_report** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_diff";
    if (first == nullptr || second == nullptr) return Refuse(kFunction, "no package was given");
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    morvale_diff_options given;
    morvale_diff_options_init(&given);
    if (options != nullptr) {
      const morvale_status status = morvale::capi::TakeOptions(kFunction, *options, &given);
      if (status != MORVALE_OK) return status;
    }
    morvale::DiffOptions cpp;
    morvale_status status =
        morvale::capi::PatternsOf(kFunction, given.only, given.only_count, &cpp.only);
    if (status != MORVALE_OK) return status;
    cpp.jobs = given.jobs;
    cpp.messages = morvale::capi::MessagesOf(given.messages, given.messages_user);
    cpp.cancel = morvale::capi::CancelOf(given.cancel);
    auto holder = std::make_unique<morvale::capi::DiffHolder>();
    holder->result = morvale::Diff(morvale::capi::PackageOf(first),
                                   morvale::capi::PackageOf(second), cpp);
    const morvale::DiffResult& result = holder->result;
    if (pattern_matches != nullptr) {
      for (size_t i = 0; i < given.only_count; ++i) {
        pattern_matches[i] = i < result.pattern_matches.size() ? result.pattern_matches[i] : 0;
      }
    }
    const morvale::Error error = result.error;
    *out = morvale::capi::HandleOf<morvale_diff_report>(holder.release());
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

void morvale_diff_report_free(morvale_diff_report* report) { morvale::capi::Free(report); }

size_t morvale_diff_report_change_count(const morvale_diff_report* report) {
  return report != nullptr ? morvale::capi::Held(report)->result.changes.size() : 0;
}

morvale_status morvale_diff_report_change_sized(const morvale_diff_report* report, size_t index,
                                                morvale_change* out, size_t out_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_diff_report_change";
    if (report == nullptr || out == nullptr) return Refuse(kFunction, "report or out is NULL");
    if (out_size < morvale::capi::FirstSize<morvale_change>()) {
      return morvale::capi::RefuseSize(kFunction, "out", out_size,
                                       morvale::capi::FirstSize<morvale_change>());
    }
    const std::vector<morvale::Change>& changes = morvale::capi::Held(report)->result.changes;
    if (index >= changes.size()) {
      return Refuse(kFunction, "change index " + std::to_string(index) +
                                   " is not below the report's " +
                                   std::to_string(changes.size()) + " changes");
    }
    const morvale::Change& change = changes[index];
    morvale_change c{};
    c.kind = morvale::capi::CNumberOf(change.kind);
    c.kind_name = morvale::ChangeKindName(change.kind);
    c.name = change.name.c_str();
    c.name_length = change.name.size();
    c.first = change.first ? int64_t{change.first->entry.ordinal} - 1 : -1;
    c.second = change.second ? int64_t{change.second->entry.ordinal} - 1 : -1;
    if (change.first) std::memcpy(c.first_sha256, change.first->sha256.data(), 32);
    if (change.second) std::memcpy(c.second_sha256, change.second->sha256.data(), 32);
    morvale::capi::GiveStruct(c, out, out_size);
    return MORVALE_OK;
  });
}

}  // extern "C"

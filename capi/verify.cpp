// The integrity check through the C interface: its options, and the report
// whose defects a caller reads one by one.
#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::Refuse;

namespace {

int64_t OrMinusOne(const std::optional<uint32_t>& value) { return value ? int64_t{*value} : -1; }

}  // namespace

extern "C" {

void morvale_verify_options_init(morvale_verify_options* options) {
  if (options == nullptr) return;
  *options = morvale_verify_options{};
  options->check_signatures = 1;
}

morvale_status morvale_verify(const morvale_package* package,
                              const morvale_verify_options* options,
                              morvale_verify_report** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_verify";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    morvale_verify_options defaults;
    morvale_verify_options_init(&defaults);
    const morvale_verify_options& given = options != nullptr ? *options : defaults;
    morvale::VerifyOptions cpp;
    cpp.check_signatures = given.check_signatures != 0;
    cpp.keys = morvale::capi::KeysOf(given.keys);
    cpp.jobs = given.jobs;
    cpp.progress = morvale::capi::ProgressOf(given.progress, given.progress_user);
    cpp.messages = morvale::capi::MessagesOf(given.messages, given.messages_user);
    cpp.cancel = morvale::capi::CancelOf(given.cancel);
    auto report = std::make_unique<morvale_verify_report>();
    report->report = morvale::Verify(package->package, cpp);
    const morvale::Error error = report->report.error;
    *out = report.release();
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

void morvale_verify_report_free(morvale_verify_report* report) { delete report; }

int morvale_verify_report_outcome(const morvale_verify_report* report) {
  return report != nullptr ? static_cast<int>(report->report.outcome)
                           : MORVALE_VERIFY_COULD_NOT_CHECK;
}

size_t morvale_verify_report_defect_count(const morvale_verify_report* report) {
  return report != nullptr ? report->report.defects.size() : 0;
}

morvale_status morvale_verify_report_defect(const morvale_verify_report* report, size_t index,
                                            morvale_defect* out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_verify_report_defect";
    if (report == nullptr || out == nullptr) return Refuse(kFunction, "report or out is NULL");
    const std::vector<morvale::Defect>& defects = report->report.defects;
    if (index >= defects.size()) {
      return Refuse(kFunction, "defect index " + std::to_string(index) +
                                   " is not below the report's " +
                                   std::to_string(defects.size()) + " defects");
    }
    const morvale::Defect& defect = defects[index];
    out->check = static_cast<int>(defect.check);
    out->check_name = morvale::CheckName(defect.check);
    out->chunk = OrMinusOne(defect.chunk);
    out->record = OrMinusOne(defect.record);
    out->hash_type_d = OrMinusOne(defect.hash_type_d);
    out->message = defect.message.c_str();
    out->message_length = defect.message.size();
    return MORVALE_OK;
  });
}

}  // extern "C"

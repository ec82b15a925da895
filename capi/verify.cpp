// The integrity check through the C interface: its options, and the report
// whose defects a caller reads one by one.
#include "handles.h"

using morvale::capi::Guarded;
using morvale::capi::Refuse;

namespace {

int64_t OrMinusOne(const std::optional<uint32_t>& value) { return value ? int64_t{*value} : -1; }

}  // namespace

extern "C" {

void morvale_verify_options_init_sized(morvale_verify_options* options, size_t options_size) {
  morvale_verify_options defaults{};
  defaults.check_signatures = 1;
  morvale::capi::InitOptions(options, options_size, defaults);
}

morvale_status morvale_verify(const morvale_package* package,
                              const morvale_verify_options* options,
                              morvale_verify_report** out) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_verify";
    if (package == nullptr) return Refuse(kFunction, "no package was given");
    if (out == nullptr) return Refuse(kFunction, "out is NULL");
    morvale_verify_options given;
    morvale_verify_options_init(&given);
    if (options != nullptr) {
      const morvale_status status = morvale::capi::TakeOptions(kFunction, *options, &given);
      if (status != MORVALE_OK) return status;
    }
    morvale::VerifyOptions cpp;
    cpp.check_signatures = given.check_signatures != 0;
    cpp.keys = morvale::capi::KeysOf(given.keys);
    cpp.jobs = given.jobs;
    cpp.progress = morvale::capi::ProgressOf(given.progress, given.progress_user);
    cpp.messages = morvale::capi::MessagesOf(given.messages, given.messages_user);
    cpp.cancel = morvale::capi::CancelOf(given.cancel);
    auto holder = std::make_unique<morvale::capi::ReportHolder>();
    holder->report = morvale::Verify(morvale::capi::PackageOf(package), cpp);
    const morvale::Error error = holder->report.error;
    *out = morvale::capi::HandleOf<morvale_verify_report>(holder.release());
    return error.ok() ? MORVALE_OK : morvale::capi::Fail(error);
  });
}

void morvale_verify_report_free(morvale_verify_report* report) { morvale::capi::Free(report); }

int morvale_verify_report_outcome(const morvale_verify_report* report) {
  return report != nullptr ? morvale::capi::CNumberOf(morvale::capi::Held(report)->report.outcome)
                           : MORVALE_VERIFY_COULD_NOT_CHECK;
}

size_t morvale_verify_report_defect_count(const morvale_verify_report* report) {
  return report != nullptr ? morvale::capi::Held(report)->report.defects.size() : 0;
}

morvale_status morvale_verify_report_defect_sized(const morvale_verify_report* report,
                                                  size_t index, morvale_defect* out,
                                                  size_t out_size) {
  return Guarded([&] {
    constexpr const char* kFunction = "morvale_verify_report_defect";
    if (report == nullptr || out == nullptr) return Refuse(kFunction, "report or out is NULL");
    if (out_size < morvale::capi::FirstSize<morvale_defect>()) {
      return morvale::capi::RefuseSize(kFunction, "out", out_size,
                                       morvale::capi::FirstSize<morvale_defect>());
    }
    const std::vector<morvale::Defect>& defects = morvale::capi::Held(report)->report.defects;
    if (index >= defects.size()) {
      return Refuse(kFunction, "defect index " + std::to_string(index) +
                                   " is not below the report's " +
                                   std::to_string(defects.size()) + " defects");
    }
    const morvale::Defect& defect = defects[index];
    morvale_defect c{};
    c.check = morvale::capi::CNumberOf(defect.check);
    c.check_name = morvale::CheckName(defect.check);
    c.chunk = OrMinusOne(defect.chunk);
    c.record = OrMinusOne(defect.record);
    c.hash_type_d = OrMinusOne(defect.hash_type_d);
    c.message = defect.message.c_str();
    c.message_length = defect.message.size();
    morvale::capi::GiveStruct(c, out, out_size);
    return MORVALE_OK;
  });
}

}  // extern "C"

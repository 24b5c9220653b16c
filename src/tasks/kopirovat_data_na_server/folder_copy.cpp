#include "tasks/kopirovat_data_na_server/folder_copy.h"

#include "runtime/child_output_protocol.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "tasks/kopirovat_data_na_server/console.h"
#include "tasks/kopirovat_data_na_server/copy_rules.h"
#include "tasks/kopirovat_data_na_server/copy_state.h"
#include "tasks/kopirovat_data_na_server/image_cleanup.h"
#include "tasks/kopirovat_data_na_server/job_files.h"

#include <algorithm>
#include <chrono>

namespace tasks::kopirovat_data_na_server {

namespace fs = runtime::fs;
using runtime::log_err;
using runtime::log_step;
using runtime::log_warn;
using runtime::path_to_utf8;
using runtime::print_line;

namespace {

// The record still describes the file as it was copied.
bool resume_test_passes(const CopyRecord& record, const fs::path& source) {
  if (record.dest_name.empty() || !is_plain_file_name(record.dest_name)) {
    return false;
  }
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec || static_cast<long long>(size) != record.size) {
    return false;
  }
  try {
    return modification_time_ns(source) == record.mtime_ns;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

class FolderRun {
 public:
  FolderRun(const fs::path& folder, const FolderTargets& targets, ProgressPrinter& progress)
      : folder_(folder),
        name_(path_to_utf8(folder.filename())),
        destination_(targets.server_day_folder / folder.filename()),
        archive_(targets.archive_month_folder / folder.filename()),
        progress_(progress),
        state_(folder) {}

  FolderOutcome run() {
    remove_leftover_side_files(folder_);
    files_ = list_job_files(folder_);
    if (const std::size_t dropped = state_.drop_missing(files_); dropped > 0) {
      state_.save();
      log_step("ℹ️ RESUME CLEANUP: odstraněno neplatných záznamů stavu: " + std::to_string(dropped));
    }
    if (files_.empty()) {
      state_.save();
      remove_folder_if_empty(folder_);
      log_warn("⚠️ " + name_ + " je prázdná – nic nekopíruji.");
      return outcome_;
    }

    fs::create_directories(destination_);
    remove_leftover_side_files(destination_);
    const long long highest = highest_number_in_folder(destination_, name_);
    counter_ = highest + 1;
    for (const auto& file : files_) {
      total_bytes_ += size_or_zero(folder_ / runtime::path_from_utf8(file));
    }
    print_line("");
    log_step("📦 START: " + name_);
    log_step("   - souborů: " + std::to_string(files_.size()));
    log_step("   - velikost (odhad): " + format_size(total_bytes_));
    log_step("   - přejmenování: {base} (1..N).*  (PDF → P@W → ostatní screenshot/img → ostatní)");
    log_step("   - řazení v kategorii: dle času v NÁZVU (nejstarší → nejnovější)");
    log_step("   - nejvyšší existující číslo v cíli: " + std::to_string(highest));
    log_step("   - start counter pro tento běh: " + std::to_string(counter_));
    if (!state_.empty()) {
      log_step("   - resume stav: rozpracované soubory čekající na archivaci: " + std::to_string(state_.size()));
    }

    started_ = std::chrono::steady_clock::now();
    progress_.start_folder();
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (stop_requested()) {
        progress_.end_live_row();
        print_line("");
        log_warn("⚠️ STOP: ukončuji zpracování této složky na žádost uživatele…");
        break;
      }
      process_file(files_[i]);
      reached_ = i + 1;
      progress_.after_file(figures(reached_));
    }
    finish();
    return outcome_;
  }

 private:
  void process_file(const std::string& file) {
    const fs::path source = folder_ / runtime::path_from_utf8(file);
    const std::string where = name_ + " / " + file;
    try {
      if (!already_on_server(file, source, where)) {
        copy_anew(file, source);
      }
    } catch (const std::exception& error) {
      ++outcome_.errors;
      progress_.end_live_row();
      print_line("");
      log_err("❌ CHYBA při kopírování: " + where + " -> " + error_text(error));
      return;
    }
    try {
      move_into_folder(source, archive_);
      ++outcome_.archived;
      state_.drop(file);
      state_.save();
    } catch (const std::exception& error) {
      ++outcome_.errors;
      progress_.end_live_row();
      log_warn("⚠️ ARCHIVE FAIL: " + where + " -> " + error_text(error));
    }
  }

  // A run cut off after the copy and before the archive move left a record:
  // when the copy is still there, only the archive move is left to do.
  bool already_on_server(const std::string& file, const fs::path& source, const std::string& where) {
    const auto record = state_.record(file);
    if (!record || !resume_test_passes(*record, source)) {
      return false;
    }
    if (copy_passes_verification(destination_ / runtime::path_from_utf8(record->dest_name),
                                 static_cast<std::uint64_t>(record->size))) {
      counter_ = std::max(counter_, record->used_n + 1);
      progress_.end_live_row();
      print_line("");
      log_step("ℹ️ COPY SKIP: " + where + " už je na serveru jako " + record->dest_name +
               " – pokračuji archivací originálu");
      return true;
    }
    progress_.end_live_row();
    print_line("");
    log_warn("⚠️ RESUME MISS: " + where +
             " má uložený stav, ale cílový soubor nesedí – kopíruji znovu do dalšího volného čísla");
    state_.drop(file);
    state_.save();
    return false;
  }

  void copy_anew(const std::string& file, const fs::path& source) {
    if (const auto warning = remove_image_metadata(source)) {
      progress_.end_live_row();
      log_warn(*warning);
    }
    const std::string extension = name_extension(file);
    const long long n = first_free_number(destination_, name_, counter_, extension);
    counter_ = n + 1;
    const std::string dest_name = numbered_name(name_, n, extension);
    const fs::path destination = destination_ / runtime::path_from_utf8(dest_name);
    const std::uint64_t size = fs::file_size(source);
    const long long mtime_ns = modification_time_ns(source);
    copy_into_side_file(source, destination, size);
    // The record goes down before the copy gets its name: a run cut off
    // right after the rename then finds the copy instead of making a second
    // one, and one cut off before it finds no copy and takes the same number.
    state_.put(file, {dest_name, n, static_cast<long long>(size), mtime_ns});
    state_.save();
    try {
      publish_side_file(destination);
      if (!copy_passes_verification(destination, size)) {
        throw runtime::UserError(VERIFICATION_FAILED);
      }
    } catch (...) {
      state_.drop(file);
      state_.save();
      throw;
    }
    copied_bytes_ += size;
    ++outcome_.copied;
  }

  ProgressFigures figures(std::size_t done) const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    return {name_, done, files_.size(), copied_bytes_, total_bytes_, elapsed.count()};
  }

  void finish() {
    const std::size_t count = files_.size();
    const bool complete = reached_ == count && outcome_.errors == 0 && !stop_requested();
    progress_.folder_final(complete ? "✅" : "⚠️", figures(reached_));
    const std::string n = std::to_string(count);
    log_step("   ↳ Souhrn: zkopírováno " + std::to_string(outcome_.copied) + "/" + n + " | archivováno " +
             std::to_string(outcome_.archived) + "/" + n + " | chyby: " + std::to_string(outcome_.errors));
    if (stop_requested() && progress_.mode() == ProgressMode::events) {
      runtime::emit_progress_done();
    }

    if (!outcome_.did_anything()) {
      remove_empty_folder_quietly(destination_);
    }
    std::vector<std::string> remaining;
    try {
      remaining = list_job_files(folder_);
    } catch (const fs::filesystem_error& error) {
      log_warn("⚠️ SLOŽKA NEDOKONČENA: " + name_ + " | nelze zjistit zbývající soubory: " + error_text(error));
      return;
    }
    if (remaining.empty()) {
      state_.drop_missing(remaining);
      state_.save();
      remove_folder_if_empty(folder_);
    } else {
      log_warn("⚠️ SLOŽKA NEDOKONČENA: " + name_ + " | zbývá souborů ve zdroji: " + std::to_string(remaining.size()));
    }
  }

  fs::path folder_;
  std::string name_;
  fs::path destination_;
  fs::path archive_;
  ProgressPrinter& progress_;
  CopyState state_;
  std::vector<std::string> files_;
  long long counter_ = 1;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t copied_bytes_ = 0;
  std::size_t reached_ = 0;
  std::chrono::steady_clock::time_point started_;
  FolderOutcome outcome_;
};

}  // namespace

FolderOutcome copy_client_folder(const fs::path& client_folder, const FolderTargets& targets,
                                 ProgressPrinter& progress) {
  return FolderRun(client_folder, targets, progress).run();
}

}  // namespace tasks::kopirovat_data_na_server

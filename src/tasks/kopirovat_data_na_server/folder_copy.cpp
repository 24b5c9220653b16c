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
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

namespace tasks::kopirovat_data_na_server {

namespace fs = runtime::fs;
using runtime::log_err;
using runtime::log_step;
using runtime::log_warn;
using runtime::path_to_utf8;
using runtime::print_line;

namespace {

// How far ahead the state file names the copies it is about to make. One
// write of the state then covers many small files instead of two writes per
// file, which cost more than the copies themselves; a record written ahead
// points to a copy that may not exist yet, which the resume test of a later
// run treats like a copy that went missing: it copies the file again.
constexpr std::size_t PLAN_AHEAD_FILES = 256;
constexpr std::uint64_t PLAN_AHEAD_BYTES = 32ull * 1024 * 1024;

// The record still describes the file as it was copied.
bool resume_test_passes(const CopyRecord& record, const fs::path& source) {
  if (record.dest_name.empty() || !is_plain_file_name(record.dest_name)) {
    return false;
  }
  const auto facts = platform::regular_file_facts(source);
  return facts && static_cast<long long>(facts->size) == record.size && facts->modified_ns == record.mtime_ns;
}

bool is_file_system_error(const std::exception& error) {
  return dynamic_cast<const fs::filesystem_error*>(&error) != nullptr;
}

class FolderRun {
 public:
  FolderRun(const fs::path& folder, const FolderTargets& targets, ProgressPrinter& progress)
      : folder_(folder),
        name_(path_to_utf8(folder.filename())),
        share_(targets.share),
        day_folder_(targets.server_day_folder),
        destination_(targets.server_day_folder / folder.filename()),
        archive_(targets.archive_month_folder / folder.filename()),
        progress_(progress),
        run_(targets.run),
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

    make_destination();
    remove_leftover_side_files(destination_);
    names_ = list_destination(destination_, name_);
    counter_ = names_.highest + 1;
    for (auto& dest : state_.dest_names()) {
      reserved_.insert(std::move(dest));
    }
    cleaned_ahead_.assign(files_.size(), false);
    warnings_ahead_.assign(files_.size(), std::nullopt);
    sources_.reserve(files_.size());
    facts_.reserve(files_.size());
    for (const auto& file : files_) {
      sources_.push_back(folder_ / runtime::path_from_utf8(file));
      facts_.push_back(platform::regular_file_facts(sources_.back()));
      total_bytes_ += facts_.back() ? facts_.back()->size : 0;
    }
    print_line("");
    log_step("📦 START: " + name_);
    log_step("   - souborů: " + std::to_string(files_.size()));
    log_step("   - velikost (odhad): " + format_size(total_bytes_));
    log_step("   - přejmenování: {base} (1..N).*  (PDF → P@W → ostatní screenshot/img → ostatní)");
    log_step("   - řazení v kategorii: dle času v NÁZVU (nejstarší → nejnovější)");
    log_step("   - nejvyšší existující číslo v cíli: " + std::to_string(names_.highest));
    log_step("   - start counter pro tento běh: " + std::to_string(counter_));
    if (!state_.empty()) {
      log_step("   - resume stav: rozpracované soubory čekající na archivaci: " + std::to_string(state_.size()));
    }

    started_ = std::chrono::steady_clock::now();
    progress_.start_folder();
    std::optional<std::string> share_lost;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (run_.stop.requested()) {
        progress_.end_live_row();
        print_line("");
        log_warn("⚠️ STOP: ukončuji zpracování této složky na žádost uživatele…");
        break;
      }
      try {
        process_file(i);
      } catch (const ShareLost& lost) {
        share_lost = lost.what();
        break;
      }
      reached_ = i + 1;
      progress_.after_file(figures(reached_));
    }
    finish();
    if (share_lost) {
      throw ShareLost(*share_lost);
    }
    return outcome_;
  }

 private:
  // Only the day folder and the folder of this client are made: the base and
  // the month folder belong to the share, and a path to them that leads
  // nowhere means the share is gone, not that they are to be made (on the
  // local disk, under a mount point left behind).
  void make_destination() {
    share_.check();
    for (const fs::path* folder : {&day_folder_, &destination_}) {
      std::error_code ec;
      fs::create_directory(*folder, ec);
      if (ec) {
        share_.check();
        throw fs::filesystem_error("nelze vytvořit složku", *folder, ec);
      }
    }
  }

  void process_file(std::size_t index) {
    const std::string& file = files_[index];
    const fs::path& source = sources_[index];
    try {
      if (!already_on_server(file, source)) {
        copy_anew(index, file, source);
      }
    } catch (const ShareLost&) {
      throw;
    } catch (const std::exception& error) {
      ++outcome_.errors;
      progress_.end_live_row();
      print_line("");
      log_err("❌ CHYBA při kopírování: " + where(file) + " -> " + error_text(error, share_.month_folder()));
      if (is_file_system_error(error)) {
        // The file's own trouble, or the share's: then nothing more goes.
        share_.check();
      }
      return;
    }
    try {
      move_into_folder(source, archive_);
      ++outcome_.archived;
      drop_record(file);
    } catch (const std::exception& error) {
      ++outcome_.errors;
      progress_.end_live_row();
      log_warn("⚠️ ARCHIVE FAIL: " + where(file) + " -> " + error_text(error, share_.month_folder()));
    }
  }

  // A run cut off after the copy and before the archive move left a record:
  // when the copy is still there, only the archive move is left to do.
  bool already_on_server(const std::string& file, const fs::path& source) {
    if (planned_.erase(file) > 0) {
      // Written ahead by this run: the copy is still to be made.
      drop_record(file);
      return false;
    }
    const auto record = state_.record(file);
    if (!record || !resume_test_passes(*record, source)) {
      return false;
    }
    if (copy_passes_verification(destination_ / runtime::path_from_utf8(record->dest_name),
                                 static_cast<std::uint64_t>(record->size))) {
      counter_ = std::max(counter_, record->used_n + 1);
      progress_.end_live_row();
      print_line("");
      log_step("ℹ️ COPY SKIP: " + where(file) + " už je na serveru jako " + record->dest_name +
               " – pokračuji archivací originálu");
      return true;
    }
    // A copy that cannot be seen because the share went away is no miss:
    // the record stays for a run that can see it.
    share_.check();
    progress_.end_live_row();
    print_line("");
    log_warn("⚠️ RESUME MISS: " + where(file) +
             " má uložený stav, ale cílový soubor nesedí – kopíruji znovu do dalšího volného čísla");
    drop_record(file);
    state_.save();
    return false;
  }

  void copy_anew(std::size_t index, const std::string& file, const fs::path& source) {
    // A photo cleaned ahead shows its warning here all the same, where the
    // log of a file is.
    const auto warning = cleaned_ahead_[index] ? std::exchange(warnings_ahead_[index], std::nullopt)
                                               : remove_image_metadata(source, image_buffers_, run_.services);
    if (warning) {
      progress_.end_live_row();
      log_warn(*warning);
    }
    const std::string extension = name_extension(file);
    long long n = names_.first_free(name_, counter_, extension, reserved_);
    counter_ = n + 1;
    std::string dest_name = numbered_name(name_, n, extension);
    fs::path destination = destination_ / runtime::path_from_utf8(dest_name);
    const auto copy = start_copy_into(source, destination_, destination);
    const platform::FileFacts facts = copy->source();
    if (copy->bytes_copied() != facts.size) {
      throw runtime::UserError(VERIFICATION_FAILED);
    }
    for (;;) {
      // The record is on disk before the copy has its name: a run cut off
      // right after naming it finds the copy instead of making a second
      // one. Should naming fail in a way that leaves open whether the name
      // was given (the share dropped), the record stays for the next run to
      // look.
      put_record(file, {dest_name, n, static_cast<long long>(facts.size), facts.modified_ns});
      if (!state_.saved_with(file, *state_.record(file))) {
        plan_ahead(index);
        state_.save();
      }
      if (copy->publish(destination)) {
        break;
      }
      // Taken since the destination was listed.
      names_.taken.insert(dest_name);
      n = names_.first_free(name_, n + 1, extension, reserved_);
      counter_ = n + 1;
      dest_name = numbered_name(name_, n, extension);
      destination = destination_ / runtime::path_from_utf8(dest_name);
    }
    names_.taken.insert(dest_name);
    if (!copy_passes_verification(destination, facts.size)) {
      // A copy that has its name but cannot be confirmed is removed, or, when
      // even that is not possible, stays recorded: never kept and forgotten.
      std::error_code ec;
      if (fs::remove(destination, ec) && !ec) {
        drop_record(file);
      }
      throw runtime::UserError(VERIFICATION_FAILED);
    }
    copied_bytes_ += facts.size;
    ++outcome_.copied;
  }

  // Records for the files after this one, with the names their copies will
  // get, so that the state written now serves them too. It ends before a
  // file that has a record of an earlier run, whose resume can move the
  // counter.
  void plan_ahead(std::size_t index) {
    long long n = counter_;
    std::uint64_t bytes = 0;
    std::size_t planned = 0;
    for (std::size_t j = index + 1; j < files_.size() && planned < PLAN_AHEAD_FILES && bytes < PLAN_AHEAD_BYTES; ++j) {
      const std::string& next = files_[j];
      if (!facts_[j] || state_.record(next) || !clean_ahead(j)) {
        break;
      }
      const std::string extension = name_extension(next);
      n = names_.first_free(name_, n, extension, reserved_);
      put_record(next, {numbered_name(name_, n, extension), n, static_cast<long long>(facts_[j]->size),
                        facts_[j]->modified_ns});
      planned_.insert(next);
      ++n;
      bytes += facts_[j]->size;
      ++planned;
    }
  }

  // A photo's cleanup changes its size and time, which its record holds: a
  // record written ahead for the photo as listed would be written again at
  // its copy, one state write per photo. Cleaned now, its record holds what
  // the copy will find. A run cut off after this leaves cleaned photos with
  // records and no copies, which the next run copies once (the resume test
  // passes, the copy is missing). Nothing is cleaned once a stop is asked
  // for: the files the stop keeps here stay as they were.
  bool clean_ahead(std::size_t index) {
    const fs::path& source = sources_[index];
    if (!is_cleaned_before_copy(source)) {
      return true;
    }
    if (run_.stop.requested()) {
      return false;
    }
    warnings_ahead_[index] = remove_image_metadata(source, image_buffers_, run_.services);
    cleaned_ahead_[index] = true;
    facts_[index] = platform::regular_file_facts(source);
    return facts_[index].has_value();
  }

  void put_record(const std::string& file, const CopyRecord& record) {
    unreserve(file);
    reserved_.insert(record.dest_name);
    state_.put(file, record);
  }

  void drop_record(const std::string& file) {
    unreserve(file);
    state_.drop(file);
  }

  void unreserve(const std::string& file) {
    if (const auto old = state_.record(file)) {
      if (const auto found = reserved_.find(old->dest_name); found != reserved_.end()) {
        reserved_.erase(found);
      }
    }
  }

  // How the log names a file.
  std::string where(const std::string& file) const { return name_ + " / " + file; }

  ProgressFigures figures(std::size_t done) const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
    return {name_, done, files_.size(), copied_bytes_, total_bytes_, elapsed.count()};
  }

  void finish() {
    // Records written ahead for files the run did not reach point to no copy.
    for (const auto& file : planned_) {
      drop_record(file);
    }
    planned_.clear();

    const std::size_t count = files_.size();
    const bool complete = reached_ == count && outcome_.errors == 0 && !run_.stop.requested();
    progress_.folder_final(complete ? "✅" : "⚠️", figures(reached_));
    const std::string n = std::to_string(count);
    log_step("   ↳ Souhrn: zkopírováno " + std::to_string(outcome_.copied) + "/" + n + " | archivováno " +
             std::to_string(outcome_.archived) + "/" + n + " | chyby: " + std::to_string(outcome_.errors));
    if (run_.stop.requested() && progress_.mode() == ProgressMode::events) {
      runtime::emit_progress_done();
    }

    if (!outcome_.did_anything()) {
      remove_empty_folder_quietly(destination_);
    }
    std::vector<std::string> remaining;
    try {
      remaining = list_job_files(folder_);
    } catch (const fs::filesystem_error& error) {
      state_.save();
      log_warn("⚠️ SLOŽKA NEDOKONČENA: " + name_ + " | nelze zjistit zbývající soubory: " + error_text(error));
      return;
    }
    if (remaining.empty()) {
      state_.drop_missing(remaining);
      state_.save();
      remove_folder_if_empty(folder_);
    } else {
      state_.save();
      log_warn("⚠️ SLOŽKA NEDOKONČENA: " + name_ +
               " | zbývá souborů ve zdroji: " + std::to_string(remaining.size()));
    }
  }

  fs::path folder_;
  std::string name_;
  const ShareGuard& share_;
  fs::path day_folder_;
  fs::path destination_;
  fs::path archive_;
  ProgressPrinter& progress_;
  const runtime::TaskRun& run_;
  CopyState state_;
  std::vector<std::string> files_;
  // Each file's path, made once: a path of many parts costs some
  // allocations each time it is put together.
  std::vector<fs::path> sources_;
  std::vector<std::optional<platform::FileFacts>> facts_;
  // Photos cleaned by plan_ahead, and what their cleanup had to say.
  std::vector<bool> cleaned_ahead_;
  std::vector<std::optional<std::string>> warnings_ahead_;
  DestinationNames names_;
  // Names of copies that records point to; no new copy takes them.
  std::unordered_multiset<std::string> reserved_;
  // Files whose records were written ahead and that the loop has not reached.
  std::set<std::string> planned_;
  long long counter_ = 1;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t copied_bytes_ = 0;
  std::size_t reached_ = 0;
  std::chrono::steady_clock::time_point started_;
  FolderOutcome outcome_;
  ImageCleanupBuffers image_buffers_;
};

}  // namespace

FolderOutcome copy_client_folder(const fs::path& client_folder, const FolderTargets& targets,
                                 ProgressPrinter& progress) {
  return FolderRun(client_folder, targets, progress).run();
}

}  // namespace tasks::kopirovat_data_na_server

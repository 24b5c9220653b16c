#pragma once

// The technician's choice of services (Google contacts and calendar, SMS via
// httpSMS) and the httpSMS credentials, edited on a copy of the main
// configuration and written back by the launcher.

#include "runtime/config_utils.h"
#include "ui_material3/widgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFormLayout;

namespace launcher {

using runtime::Json;

struct ServiceChoices {
  bool contacts = true;
  bool calendar = true;
  bool sms = true;
  int archive_days = 90;
  std::string api_key;
  std::string from_number;
  std::string test_to_number;
};

// config.json merged over its defaults, its own members first and in its own
// order. A missing file gives the defaults; a file that is not a readable
// JSON object throws runtime::UserError naming the file and, for a syntax
// error, the line and column.
Json load_config_for_services();

// The copy with automation replaced by exactly the four switches and the
// three texts set, trimmed; every other key as loaded.
Json build_service_payload(const Json& config, const ServiceChoices& choices);

// The three lines of the dialog's status label.
QString service_status_text(bool contacts, int archive_days, bool calendar, bool sms);

// Labels of the SMS fields that must be filled while SMS is on and are empty.
std::vector<QString> missing_sms_fields(const Json& payload);

// "⚙️ Uloženo nastavení služeb: …" for a saved payload.
std::string service_saved_log_line(const Json& payload);

class ServiceSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  ServiceSettingsDialog(QWidget* parent, const Json& config_payload);

  const std::optional<Json>& result_payload() const { return result_payload_; }

  // "Uložit služby": builds the payload, warns about missing SMS data and
  // closes as accepted.
  void save();

 private:
  // The switches and the httpSMS fields, set from the configuration.
  QFormLayout* build_fields();
  void refresh_state();

  Json config_;
  std::optional<Json> result_payload_;
  QCheckBox* contacts_;
  QSpinBox* archive_days_;
  QCheckBox* calendar_;
  QCheckBox* sms_;
  QLineEdit* api_key_;
  QLineEdit* from_number_;
  QLineEdit* test_to_number_;
  QLabel* status_;
  ui_material3::M3Button* cancel_;
  ui_material3::M3Button* save_;
};

// The launcher's "Služby": load, ask, write, report.
class ServiceSettingsFlow {
 public:
  // Shows the dialog modally; the payload when saved, absent when cancelled.
  using RunDialog = std::function<std::optional<Json>(QWidget* parent, const Json& config)>;
  using SetStatus = std::function<void(const QString& text)>;

  ServiceSettingsFlow(QWidget* parent, SetStatus set_status);

  // Tests drive the dialog themselves instead of a modal loop.
  void set_run_dialog(RunDialog run) { run_dialog_ = std::move(run); }
  // Told the file after it was written, so that an editor of it follows.
  void set_written_handler(std::function<void(const std::filesystem::path&)> written) { written_ = std::move(written); }

  void open();

 private:
  QWidget* parent_;
  SetStatus set_status_;
  RunDialog run_dialog_;
  std::function<void(const std::filesystem::path&)> written_;
};

}  // namespace launcher

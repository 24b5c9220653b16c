#include "launcher/service_settings.h"
#include "gui/object_name.h"

#include "gui/message_box.h"
#include "gui/wheel_guard.h"
#include "launcher/launcher_items.h"
#include "runtime/errors.h"
#include "runtime/launcher_logger.h"
#include "runtime/path_registry.h"
#include "runtime/secrets.h"
#include "runtime/text.h"
#include "ui_material3/apply.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace launcher {

namespace log = runtime::launcher_log;

namespace {

QString text_member(const Json& config, const char* key) {
  return QString::fromStdString(member_text(config, key));
}

std::string trimmed(const QLineEdit* edit) {
  return edit->text().trimmed().toStdString();
}

const char* yes_no(bool value) {
  return value ? "ano" : "ne";
}

}  // namespace

Json load_config_for_services() {
  const std::filesystem::path path = runtime::get_main_config_path();
  Json loaded = Json::object();
  try {
    // Without defaults, so that the members keep the file's order.
    loaded = runtime::load_json_config(path, std::nullopt, true);
  } catch (const runtime::FileNotFoundError&) {
    // No file yet: the first save writes the defaults.
  }
  // The file's members in the file's order, nested objects likewise, then the
  // defaults it lacks: a save then moves nothing, and what is new comes last,
  // so the technician's own diff of the file stays readable.
  return runtime::deep_merge(runtime::default_main_config(), loaded, runtime::MergeOrder::loaded_first);
}

// Starts from a full copy so that settings this dialog doesn't know survive the save. The
// automation object is built fresh instead of merged, which means an extra key inside the old
// automation is dropped.
Json build_service_payload(const Json& config, const ServiceChoices& choices) {
  // A configuration that is null, an array or a plain value can't take named members, so the
  // payload then starts as an empty object.
  Json payload = config.is_object() ? config : Json::object();
  Json automation = Json::object();
  automation["save_to_contacts"] = choices.contacts;
  automation["save_to_calendar"] = choices.calendar;
  automation["send_sms"] = choices.sms;
  // The spin box can't go below 0, but other callers can fill ServiceChoices freely: -5 is stored
  // as 0.
  automation["contacts_archive_days"] = std::max(0, choices.archive_days);
  payload["automation"] = std::move(automation);
  payload["httpsms_api_key"] = runtime::trim(choices.api_key);
  payload["sms_from_number"] = runtime::trim(choices.from_number);
  payload["sms_test_to_number"] = runtime::trim(choices.test_to_number);
  return payload;
}

// The age appears only in the text for enabled contacts; with contacts off, archive_days has no
// effect on the result.
QString service_status_text(bool contacts, int archive_days, bool calendar, bool sms) {
  QStringList lines;
  lines << (contacts
                ? QStringLiteral("Kontakty jsou zapnuté. Aktivní Tarvo Launcher kontakty se budou držet asi %1 dní.")
                      .arg(archive_days)
                : QStringLiteral("Kontakty jsou vypnuté. Google kontaktům se Automatika vyhne."));
  lines << (calendar ? QStringLiteral("Kalendář je zapnutý. Zakázky půjdou do technikova kalendáře.")
                     : QStringLiteral("Kalendář je vypnutý. Zakázky se do kalendáře zapisovat nebudou."));
  lines << (sms ? QStringLiteral(
                      "SMS jsou zapnuté. Pro ostré použití je potřeba doplnit httpSMS API key a odesílací číslo.")
                : QStringLiteral("SMS jsou vypnuté. httpSMS údaje nejsou povinné."));
  return lines.join(QLatin1Char('\n'));
}

// The result keeps the order of the form and is empty both when SMS is off and when nothing is
// missing. The test number isn't demanded. With SMS on, a key of two spaces and a filled sender
// number, the result is just "HTTPSMS API key".
std::vector<QString> missing_sms_fields(const Json& payload) {
  std::vector<QString> missing;
  if (!runtime::normalize_automation(payload).send_sms) {
    return missing;
  }
  if (text_member(payload, "httpsms_api_key").trimmed().isEmpty()) {
    missing.push_back(QStringLiteral("HTTPSMS API key"));
  }
  if (text_member(payload, "sms_from_number").trimmed().isEmpty()) {
    missing.push_back(QStringLiteral("SMS from number"));
  }
  return missing;
}

// Reads the switches back out of the payload instead of taking the dialog's choices, so the log
// shows the values as normalize_automation understands them.
std::string service_saved_log_line(const Json& payload) {
  const runtime::AutomationSettings a = runtime::normalize_automation(payload);
  return std::string("⚙️ Uloženo nastavení služeb: kontakty=") + yes_no(a.save_to_contacts) +
         ", kalendar=" + yes_no(a.save_to_calendar) + ", sms=" + yes_no(a.send_sms) +
         ", archivace=" + std::to_string(a.contacts_archive_days) + " dni";
}

ServiceSettingsDialog::ServiceSettingsDialog(QWidget* parent, const Json& config_payload)
    : QDialog(parent), config_(config_payload) {
  gui::install_wheel_guard();
  setWindowTitle(QStringLiteral("Nastavení služeb technika"));
  resize(620, 420);
  auto* layout = new QVBoxLayout(this);
  const ui_material3::Spacing space = ui_material3::spacing();
  layout->setContentsMargins(space.lg, space.lg, space.lg, space.lg);
  layout->setSpacing(space.md);

  auto* intro = new QLabel(
      QStringLiteral("Vyberte, které služby chce technik opravdu používat. Kontakty a kalendář ovlivní Google "
                     "Automatiku, SMS ovlivní lokální SMS skript a požadavky na httpSMS údaje."),
      this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  layout->addLayout(build_fields());

  status_ = gui::named(new QLabel(this), "serviceStatus");
  status_->setWordWrap(true);
  layout->addWidget(status_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_ =
      gui::named(new ui_material3::M3Button(QStringLiteral("Zrušit"), QStringLiteral("text"), this), "cancelServices");
  save_ = gui::named(new ui_material3::M3Button(QStringLiteral("Uložit služby"), QStringLiteral("filled"), this),
                     "saveServices");
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, &ServiceSettingsDialog::save);
  for (QCheckBox* box : {contacts_, calendar_, sms_}) {
    connect(box, &QCheckBox::toggled, this, &ServiceSettingsDialog::refresh_state);
  }
  connect(archive_days_, &QSpinBox::valueChanged, this, &ServiceSettingsDialog::refresh_state);
  refresh_state();
}

QFormLayout* ServiceSettingsDialog::build_fields() {
  const runtime::AutomationSettings automation = runtime::normalize_automation(config_);
  // Each field is named after the configuration member it edits.
  contacts_ =
      gui::named(new QCheckBox(QStringLiteral("Ukládat zákazníky do Google kontaktů"), this), "save_to_contacts");
  contacts_->setChecked(automation.save_to_contacts);
  archive_days_ = gui::named(new QSpinBox(this), "contacts_archive_days");
  archive_days_->setRange(0, 3650);
  archive_days_->setSuffix(QStringLiteral(" dní"));
  // A stored 0 opens as the default age.
  archive_days_->setValue(automation.contacts_archive_days == 0 ? 90 : automation.contacts_archive_days);
  calendar_ = gui::named(new QCheckBox(QStringLiteral("Ukládat zakázky do kalendáře"), this), "save_to_calendar");
  calendar_->setChecked(automation.save_to_calendar);
  sms_ = gui::named(new QCheckBox(QStringLiteral("Posílat SMS přes httpSMS"), this), "send_sms");
  sms_->setChecked(automation.send_sms);
  api_key_ = gui::named(new QLineEdit(QString::fromStdString(runtime::config_secret(config_, "httpsms_api_key")), this),
                        "httpsms_api_key");
  api_key_->setEchoMode(QLineEdit::Password);
  from_number_ = gui::named(new QLineEdit(text_member(config_, "sms_from_number"), this), "sms_from_number");
  from_number_->setPlaceholderText(QStringLiteral("Například +420123456789"));
  test_to_number_ = gui::named(new QLineEdit(text_member(config_, "sms_test_to_number"), this), "sms_test_to_number");
  test_to_number_->setPlaceholderText(QStringLiteral("Například +420123456789"));

  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(ui_material3::spacing().md);
  form->setVerticalSpacing(ui_material3::gap::cards);
  form->addRow(QStringLiteral("Kontakty"), contacts_);
  form->addRow(QStringLiteral("Archivace kontaktů"), archive_days_);
  form->addRow(QStringLiteral("Kalendář"), calendar_);
  form->addRow(QStringLiteral("SMS"), sms_);
  form->addRow(QStringLiteral("HTTPSMS API key"), api_key_);
  form->addRow(QStringLiteral("SMS from number"), from_number_);
  form->addRow(QStringLiteral("SMS test to number"), test_to_number_);
  return form;
}

// Disabling a field doesn't clear it. Its text stays visible and save() still reads it, so
// switching SMS off and saving keeps the key and the numbers for later.
void ServiceSettingsDialog::refresh_state() {
  archive_days_->setEnabled(contacts_->isChecked());
  const bool sms = sms_->isChecked();
  api_key_->setEnabled(sms);
  from_number_->setEnabled(sms);
  test_to_number_->setEnabled(sms);
  status_->setText(service_status_text(contacts_->isChecked(), archive_days_->value(), calendar_->isChecked(), sms));
}

// Missing SMS data leads to a warning, not a refusal: the dialog is accepted either way and the
// incomplete payload is kept.
void ServiceSettingsDialog::save() {
  ServiceChoices choices;
  choices.contacts = contacts_->isChecked();
  choices.calendar = calendar_->isChecked();
  choices.sms = sms_->isChecked();
  choices.archive_days = archive_days_->value();
  choices.api_key = trimmed(api_key_);
  choices.from_number = trimmed(from_number_);
  choices.test_to_number = trimmed(test_to_number_);
  // Must be set before the check below dereferences it, and before accept(), after which the
  // caller fetches it.
  result_payload_ = build_service_payload(config_, choices);
  const std::vector<QString> missing = missing_sms_fields(*result_payload_);
  if (!missing.empty()) {
    // The empty string becomes a blank line between the heading and the list once the lines are
    // joined.
    QStringList lines{QStringLiteral("Zapnuli jste posílání SMS, ale ještě chybí:"), QString()};
    for (const QString& field : missing) {
      lines << QStringLiteral("- ") + field;
    }
    lines << QString() << QStringLiteral("Bez těchto údajů SMS skript nepoběží.");
    gui::MessageBox::warning(this, QStringLiteral("SMS vyžaduje doplnění údajů"), lines.join(QLatin1Char('\n')));
  }
  accept();
}

// Installs the real modal dialog as the default; set_run_dialog replaces it if called before
// open(). The dialog lives on the stack of the lambda, so its payload is copied into the returned
// optional before the dialog is destroyed.
ServiceSettingsFlow::ServiceSettingsFlow(QWidget* parent, SetStatus set_status)
    : parent_(parent), set_status_(std::move(set_status)) {
  run_dialog_ = [](QWidget* dialog_parent, const Json& config) -> std::optional<Json> {
    ServiceSettingsDialog dialog(dialog_parent, config);
    if (dialog.exec() != QDialog::Accepted) {
      return std::nullopt;
    }
    return dialog.result_payload();
  };
}

void ServiceSettingsFlow::open() {
  const QString title = QStringLiteral("Nastavení služeb");
  Json config;
  std::filesystem::path path;
  try {
    // A file that cannot be read must stop here: the dialog would show the
    // defaults, and saving them would replace everything the technician set.
    config = load_config_for_services();
  } catch (const std::exception& error) {
    gui::MessageBox::critical(parent_, title,
                              QStringLiteral("Nepodařilo se načíst config:\n") + QString::fromStdString(error.what()));
    return;
  }
  const std::optional<Json> payload = run_dialog_(parent_, config);
  if (!payload) {
    return;
  }
  try {
    path = runtime::write_main_config(*payload);
  } catch (const std::exception& error) {
    gui::MessageBox::critical(parent_, title,
                              QStringLiteral("Nepodařilo se uložit config:\n") + QString::fromStdString(error.what()));
    return;
  }
  if (written_) {
    written_(path);
  }
  if (set_status_) {
    set_status_(QStringLiteral("Nastavení služeb uloženo"));
  }
  log::log_step(service_saved_log_line(*payload));
  gui::MessageBox::information(
      parent_, title,
      QStringLiteral("Nastavení služeb bylo uloženo do:\n") + QString::fromStdString(runtime::path_to_utf8(path)));
}

}  // namespace launcher

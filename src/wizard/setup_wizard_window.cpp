#include "wizard/setup_wizard_window.h"

#include "gui/message_box.h"
#include "platform/browser.h"
#include "platform/desktop.h"
#include "runtime/errors.h"
#include "runtime/log_utils.h"
#include "runtime/path_registry.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "runtime/text.h"
#include "ui_material3/log_console.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace wizard {

using runtime::path_to_utf8;
using ui_material3::M3Button;

namespace {

constexpr const char* JSON_FILTER = "JSON (*.json);;Vsechny soubory (*.*)";

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
QString qp(const fs::path& path) {
  return qs(path_to_utf8(path));
}
std::string us(const QString& text) {
  return text.toStdString();
}

QString error_text(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

QLabel* hint_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

struct Card {
  ui_material3::M3Card* card;
  QVBoxLayout* layout;
};

Card make_card(QWidget* parent, const QString& title, const QString& description = {}) {
  auto* card = new ui_material3::M3Card(parent, false);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);
  auto* heading = new QLabel(title, card);
  heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  heading->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  layout->addWidget(heading);
  if (!description.isEmpty()) layout->addWidget(hint_label(description, card));
  return {card, layout};
}

QFormLayout* make_form(QVBoxLayout* into) {
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(10);
  into->addLayout(form);
  return form;
}

QString joined_lines(const std::vector<std::string>& items, const char* prefix) {
  QStringList lines;
  for (const auto& item : items) lines << QString::fromUtf8(prefix) + qs(item);
  return lines.join(QLatin1Char('\n'));
}

std::optional<QString> registry_icon() {
  try {
    const fs::path icon = runtime::icon_file_path("icon_file", {}, false);
    if (QFileInfo(qp(icon)).isFile()) return qp(icon);
  } catch (const std::exception&) {
    // A broken registry costs the window its icon, nothing more.
  }
  return std::nullopt;
}

QString subtitle_for(bool migration_mode) {
  if (migration_mode) {
    return QStringLiteral(
        "Launcher zatim bezi v legacy layoutu vedle EXE. Wizard pripravi novy data root, bezpecne do nej zkopiruje "
        "legacy data a prepne aplikaci na novy layout.");
  }
  return QStringLiteral(
      "Chybi Technik/config.json, takze launcher misto hlavniho UI spousti setup wizard. Po ulozeni wizard "
      "pripravi data root, config a Google key.");
}

}  // namespace

class SetupWizardWindow::Guard {
 public:
  explicit Guard(int& counter) : counter_(counter) { ++counter_; }
  ~Guard() { counter_ = std::max(0, counter_ - 1); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int& counter_;
};

SetupWizardWindow::SetupWizardWindow(const std::optional<fs::path>& initial_data_root, bool migration_mode,
                                     QWidget* parent)
    : ui_material3::BaseWindow(qs(APP_TITLE) + QStringLiteral(" - prvni nastaveni"), subtitle_for(migration_mode),
                               registry_icon(), false, parent),
      template_config_(load_template_config()),
      // An active data root, when the pointer names one, is the better start
      // than the default: saving would otherwise move the technician away
      // from it without being asked.
      initial_data_root_(initial_data_root ? config_path_text_to_path(path_to_utf8(*initial_data_root))
                                           : resolve_layout_paths().data_root),
      migration_mode_(migration_mode),
      launcher_start_(launch_main_launcher) {
  setMinimumSize(980, 760);
  resize(1160, 880);
  log_ = new ui_material3::M3LogConsole(nullptr, QStringLiteral("Consolas"), WIZARD_LOG_MAX_LINES);
  // Tab moves between the fields; the log is read, not filled in.
  log_->setFocusPolicy(Qt::ClickFocus);
  content_layout()->addWidget(build_page(), 1);
  connect_live_fields();
  fill_defaults();
  take_existing_google_key();
  sync_signature_override();
  refresh_derived_fields(SignatureRefresh::only_when_empty);
  refresh_google_key_status();
  set_ready_status();
  write_log_header();
  text_fields_.at("technik_jmeno")->setFocus();
}

// --- fields --------------------------------------------------------------------

QLineEdit* SetupWizardWindow::text_field(const std::string& key) const {
  const auto found = text_fields_.find(key);
  return found == text_fields_.end() ? nullptr : found->second;
}

QCheckBox* SetupWizardWindow::switch_field(const std::string& key) const {
  const auto found = switches_.find(key);
  return found == switches_.end() ? nullptr : found->second;
}

QSpinBox* SetupWizardWindow::number_field(const std::string& key) const {
  const auto found = numbers_.find(key);
  return found == numbers_.end() ? nullptr : found->second;
}

QLineEdit* SetupWizardWindow::preview_field(const std::string& key) const {
  const auto found = previews_.find(key);
  return found == previews_.end() ? nullptr : found->second;
}

M3Button* SetupWizardWindow::action_button(const std::string& name) const {
  const auto found = buttons_.find(name);
  return found == buttons_.end() ? nullptr : found->second;
}

QString SetupWizardWindow::field_text(const std::string& key) const {
  const QLineEdit* field = text_field(key);
  return field ? field->text().trimmed() : QString();
}

fs::path SetupWizardWindow::selected_data_root() const {
  const QString text = data_root_field_ ? data_root_field_->text().trimmed() : QString();
  if (text.isEmpty()) return initial_data_root_;
  return config_path_text_to_path(us(text));
}

LayoutPaths SetupWizardWindow::current_layout_paths() const {
  return resolve_layout_paths(selected_data_root());
}

FormValues SetupWizardWindow::form_values() const {
  FormValues form;
  for (const std::string_view key : TEXT_FIELD_KEYS) form.texts[std::string(key)] = us(field_text(std::string(key)));
  const auto checked = [this](const char* key, bool fallback) {
    const QCheckBox* box = switch_field(key);
    return box ? box->isChecked() : fallback;
  };
  form.automation.save_to_contacts = checked("save_to_contacts", true);
  form.automation.save_to_calendar = checked("save_to_calendar", true);
  form.automation.send_sms = checked("send_sms", false);
  const QSpinBox* days = number_field("contacts_archive_days");
  form.automation.contacts_archive_days = days ? days->value() : 90;
  form.data_root = selected_data_root();
  return form;
}

// --- page ----------------------------------------------------------------------

QWidget* SetupWizardWindow::build_page() {
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes from field to field; the page itself scrolls to the focused one.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(10);
  layout->addWidget(build_intro_card());
  layout->addWidget(build_identity_card());
  layout->addWidget(build_google_card());
  layout->addWidget(build_paths_card());
  layout->addWidget(build_services_card());
  layout->addWidget(build_actions_card());
  layout->addWidget(build_log_card(), 1);
  scroll->setWidget(content);
  return scroll;
}

QLineEdit* SetupWizardWindow::add_text_field(const std::string& key, const QString& placeholder, bool secret) {
  auto* field = new QLineEdit(this);
  field->setObjectName(qs(key));
  field->setPlaceholderText(placeholder);
  field->setClearButtonEnabled(true);
  if (secret) field->setEchoMode(QLineEdit::Password);
  text_fields_[key] = field;
  return field;
}

QLineEdit* SetupWizardWindow::add_preview(const std::string& key, const QString& placeholder) {
  auto* field = new QLineEdit(this);
  field->setObjectName(qs(key));
  field->setPlaceholderText(placeholder);
  field->setReadOnly(true);
  previews_[key] = field;
  return field;
}

QWidget* SetupWizardWindow::path_row(QLineEdit* field, const std::string& button_name, const QString& button_text,
                                     std::function<void()> on_click) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(field, 1);
  auto* button = new M3Button(button_text, QStringLiteral("outlined"), row);
  connect(button, &QPushButton::clicked, this, std::move(on_click));
  layout->addWidget(button);
  buttons_[button_name] = button;
  return row;
}

QWidget* SetupWizardWindow::build_intro_card() {
  Card c = make_card(this, QStringLiteral("Co tento setup udela"),
                     QStringLiteral("Pouzijte ho pro prvni instalaci nebo po ciste instalaci bez lokalniho configu. "
                                    "Vysledkem budou runtime soubory config.json a google_api_key.json ve slozce "
                                    "Technik ve zvolenem data rootu."));
  const LayoutPaths layout = resolve_layout_paths(initial_data_root_);
  const std::string version = read_app_version();
  intro_paths_ = hint_label(QStringList{QStringLiteral("- Runtime root: ") + qp(runtime::get_runtime_root()),
                                        QStringLiteral("- Verze launcheru: ") +
                                            (version.empty() ? QStringLiteral("(neni dostupna)") : qs(version)),
                                        QStringLiteral("- Data root: ") + qp(layout.data_root),
                                        QStringLiteral("- Cilovy config: ") + qp(layout.config_output_path),
                                        QStringLiteral("- Google key cil: ") + qp(layout.google_key_dest_path)}
                                .join(QLatin1Char('\n')),
                            c.card);
  c.layout->addWidget(intro_paths_);
  c.layout->addWidget(new ui_material3::M3Divider(Qt::Horizontal, c.card));
  c.layout->addWidget(hint_label(
      QStringList{
          QStringLiteral("Doporuceny Google flow:"),
          QStringLiteral("1. Spravce rucne pripravi nebo zkopiruje technikuv Google Sheet."),
          QStringLiteral("2. Nasdili ho technikovi a bridge service accountu."),
          QStringLiteral("3. Tady vyplnte nebo importujte spreadsheet_id, sheets_url a Google JSON."),
          QStringLiteral("4. Na technikove PC otevrite nasdileny sheet a dokoncite Google autorizaci pres Skripty > "
                         "Povolit Tarvo Launcher."),
          QStringLiteral("5. Wizard si z listu LauncherRuntime nacte technikovu runtime Web App URL i mailbox."),
          QStringLiteral("6. Lokalni Google auto-setup je legacy a bezne se uz nema pouzivat.")}
          .join(QLatin1Char('\n')),
      c.card));
  return c.card;
}

QWidget* SetupWizardWindow::build_identity_card() {
  Card c = make_card(this, QStringLiteral("Identita technika a hlavni config"),
                     QStringLiteral("Vyplnte zakladni identitu technika a hodnoty, ktere app potrebuje pro update a "
                                    "provozni flow."));
  QFormLayout* form = make_form(c.layout);
  form->addRow(QStringLiteral("Jmeno technika *"),
               add_text_field("technik_jmeno", QStringLiteral("Napriklad Velko Mirdo")));
  form->addRow(QStringLiteral("Podpis do SMS *"),
               add_text_field("technik_podpis", QStringLiteral("Napriklad Velko, Linkora technik")));
  form->addRow(QStringLiteral("Update API URL *"), add_text_field("update_api_url", qs(DEFAULT_UPDATE_API_URL)));
  c.layout->addWidget(hint_label(
      QStringLiteral("Podpis do SMS se automaticky navrhne jako 'Jmeno technika, Linkora technik'. Kdyz ho rucne "
                     "prepisete, wizard uz vam ho nebude sam menit."),
      c.card));
  return c.card;
}

QWidget* SetupWizardWindow::build_google_card() {
  Card c = make_card(
      this, QStringLiteral("Google Sheets a service account"),
      QStringLiteral("Doporuceny produkcni flow je pouzit rucne pripraveny Google Sheet a service-account JSON. Kdyz "
                     "je k dispozici Google bundle od spravce, muzu si z nej pole predvyplnit. Po Google consentu si "
                     "z LauncherRuntime nactu technikovu runtime URL i mailbox."));
  QFormLayout* form = make_form(c.layout);

  auto* bundle_row = new QWidget(c.card);
  auto* bundle_layout = new QHBoxLayout(bundle_row);
  bundle_layout->setContentsMargins(0, 0, 0, 0);
  bundle_layout->setSpacing(8);
  bundle_path_field_ = new QLineEdit(bundle_row);
  bundle_path_field_->setObjectName(QStringLiteral("google_bundle_path"));
  bundle_path_field_->setReadOnly(true);
  bundle_path_field_->setPlaceholderText(QStringLiteral("Volitelne: rucne pripraveny Google bundle od spravce"));
  bundle_layout->addWidget(bundle_path_field_, 1);
  auto* legacy =
      new M3Button(QStringLiteral("Lokální Google auto-setup (legacy)"), QStringLiteral("tonal"), bundle_row);
  legacy->setToolTip(
      QStringLiteral("Legacy flow. Bezny rollout ma pouzit rucne pripraveny Google Sheet a Nacist "
                     "bundle nebo rucni vyplneni."));
  connect(legacy, &QPushButton::clicked, this, &SetupWizardWindow::show_legacy_google_notice);
  bundle_layout->addWidget(legacy);
  auto* import = new M3Button(QStringLiteral("Nacist bundle"), QStringLiteral("outlined"), bundle_row);
  connect(import, &QPushButton::clicked, this, &SetupWizardWindow::import_google_bundle);
  bundle_layout->addWidget(import);
  buttons_["legacy_google"] = legacy;
  buttons_["import_bundle"] = import;
  form->addRow(QStringLiteral("Google provisioning"), bundle_row);

  form->addRow(QStringLiteral("Spreadsheet ID *"),
               add_text_field("spreadsheet_id", QStringLiteral("ID z nove kopie Google Sheets sablony")));
  form->addRow(QStringLiteral("Sheets URL *"),
               add_text_field("sheets_url", QStringLiteral("URL z nove kopie Google Sheets sablony")));
  form->addRow(QStringLiteral("Web App URL *"),
               add_text_field("web_app_url", QStringLiteral("Apps Script Web App URL z technikovy sablony")));
  QWidget* key_row =
      path_row(add_text_field("google_key_source_path", QStringLiteral("Vyberte stazeny service-account JSON")),
               "choose_google_key", QStringLiteral("Vybrat JSON"), [this] { choose_file("google_key_source_path"); });
  form->addRow(QStringLiteral("Google key JSON *"), key_row);

  google_key_status_ = hint_label({}, c.card);
  google_bundle_status_ = hint_label({}, c.card);
  c.layout->addWidget(google_key_status_);
  c.layout->addWidget(google_bundle_status_);
  auto* finalize = new M3Button(QStringLiteral("Dokoncit Google autorizaci"), QStringLiteral("outlined"), c.card);
  connect(finalize, &QPushButton::clicked, this, &SetupWizardWindow::finalize_google_runtime_from_button);
  buttons_["finalize_google"] = finalize;
  c.layout->addWidget(finalize, 0, Qt::AlignLeft);
  c.layout->addWidget(hint_label(
      QStringLiteral("Doporuceny flow: Google bundle vytvorte na Kestrum PC, technikovi nasdilejte sheet, tady ho jen "
                     "nactete a pak dokoncete autorizaci pres menu ve spreadsheetu."),
      c.card));
  return c.card;
}

QWidget* SetupWizardWindow::build_paths_card() {
  Card c = make_card(
      this, QStringLiteral("Cesty a runtime prostredi"),
      QStringLiteral("Vyberte korenovou slozku pro pracovni data technika a IP adresu serveru. Wizard z korene "
                     "automaticky pripravi Klienti a Fotky z mobilu a ze server IP odvodi VPN ping IP, Z UNC root a "
                     "server path pro konkretniho technika."));
  QFormLayout* form = make_form(c.layout);
  data_root_field_ = new QLineEdit(c.card);
  data_root_field_->setObjectName(QStringLiteral("data_root"));
  data_root_field_->setPlaceholderText(QStringLiteral("Napriklad C:\\Tarvo Launcher Data"));
  form->addRow(QStringLiteral("Data root *"),
               path_row(data_root_field_, "choose_data_root", QStringLiteral("Vybrat slozku"),
                        [this] { choose_folder("data_root"); }));
  form->addRow(QStringLiteral("Koren pracovnich slozek *"),
               path_row(add_text_field("folders_root_path", {}), "choose_folders_root", QStringLiteral("Vybrat slozku"),
                        [this] { choose_folder("folders_root_path"); }));
  form->addRow(QStringLiteral("Klienti path"),
               add_preview("klienti_path", QStringLiteral("Automaticky: <koren>\\Klienti")));
  form->addRow(QStringLiteral("Fotky z mobilu"),
               add_preview("fotky_mobil_external_path", QStringLiteral("Automaticky: <koren>\\Fotky z mobilu")));
  form->addRow(QStringLiteral("IP adresa serveru *"),
               add_text_field("server_ip", QStringLiteral("Napriklad 192.168.88.254")));
  form->addRow(QStringLiteral("VPN ping IP"),
               add_preview("vpn_ping_ip", QStringLiteral("Odvodi se automaticky ze server IP")));
  form->addRow(QStringLiteral("Z UNC root"),
               add_preview("z_unc_root", QStringLiteral("Odvodi se automaticky ze server IP")));
  form->addRow(QStringLiteral("Server path *"),
               add_preview("server_path", QStringLiteral("Odvodi se automaticky ze server IP a jmena technika")));
  form->addRow(QStringLiteral("VPN max pokusu"), add_text_field("vpn_max_attempts", QStringLiteral("5")));
  c.layout->addWidget(hint_label(
      QStringLiteral("Data root je oddelena provozni slozka pro Technik, Klienti a Logs launcheru. Koren pracovnich "
                     "slozek je misto, kde se technikovi vytvori viditelne slozky Klienti a Fotky z mobilu. Typicky "
                     "zvolte treba plochu nebo jinou hlavni pracovni slozku."),
      c.card));
  return c.card;
}

QWidget* SetupWizardWindow::build_services_card() {
  Card c = make_card(
      this, QStringLiteral("Sluzby technika"),
      QStringLiteral("Tady nastavite, jestli konkretni technik chce zapisovat do kontaktu, kalendare a posilat SMS. "
                     "SMS prihlasovaci udaje jsou potreba az ve chvili, kdy je SMS opravdu zapnute."));
  QFormLayout* form = make_form(c.layout);
  const auto add_switch = [this, form, &c](const char* key, const QString& label, const QString& text) {
    auto* box = new QCheckBox(text, c.card);
    box->setObjectName(QString::fromUtf8(key));
    switches_[key] = box;
    form->addRow(label, box);
  };
  add_switch("save_to_contacts", QStringLiteral("Ukladat do kontaktu"),
             QStringLiteral("Po Automatice pridat nebo obnovit kontakt zakaznika"));
  auto* days = new QSpinBox(c.card);
  days->setObjectName(QStringLiteral("contacts_archive_days"));
  days->setRange(0, 3650);
  days->setSuffix(QStringLiteral(" dni"));
  numbers_["contacts_archive_days"] = days;
  form->addRow(QStringLiteral("Archiv kontaktu"), days);
  add_switch("save_to_calendar", QStringLiteral("Ukladat do kalendare"),
             QStringLiteral("Po Automatice pridat udalosti do technikova kalendare"));
  add_switch("send_sms", QStringLiteral("Posilat SMS"),
             QStringLiteral("Technik chce pouzivat odesilani SMS pres httpSMS"));
  form->addRow(QStringLiteral("HTTPSMS API key"), add_text_field("httpsms_api_key", {}, true));
  form->addRow(QStringLiteral("SMS from number"),
               add_text_field("sms_from_number", QStringLiteral("Napriklad +420123456789")));
  form->addRow(QStringLiteral("SMS test to number"),
               add_text_field("sms_test_to_number", QStringLiteral("Napriklad +420123456789")));
  c.layout->addWidget(hint_label(
      QStringLiteral("Doporuceni: kdyz technik SMS nepouziva, nechte 'Posilat SMS' vypnute. Kdyz ho zapnete bez API "
                     "klice, wizard vas pri ulozeni upozorni."),
      c.card));
  services_status_ = hint_label({}, c.card);
  c.layout->addWidget(services_status_);
  return c.card;
}

QWidget* SetupWizardWindow::build_actions_card() {
  Card c =
      make_card(this, QStringLiteral("Dokonceni setupu"),
                QStringLiteral("Hlavni tlacitko ulozi config, zkopiruje Google JSON a u dvoufázového Google setupu "
                               "před uložením načte technikovu runtime URL a mailbox z LauncherRuntime."));
  c.layout->addWidget(hint_label(QStringLiteral("Kdyz bundle ceka na Google autorizaci technika, wizard nejdriv otevre "
                                                "sheet a vyzve vas ke kroku Skripty > Povolit Tarvo Launcher."),
                                 c.card));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* open = new M3Button(QStringLiteral("Otevrit Technik"), QStringLiteral("outlined"), c.card);
  auto* save_only = new M3Button(QStringLiteral("Ulozit config"), QStringLiteral("tonal"), c.card);
  auto* save_launch = new M3Button(QStringLiteral("Ulozit a spustit launcher"), QStringLiteral("filled"), c.card);
  connect(open, &QPushButton::clicked, this, &SetupWizardWindow::open_technik_folder);
  connect(save_only, &QPushButton::clicked, this, [this] { save(false); });
  connect(save_launch, &QPushButton::clicked, this, [this] { save(true); });
  buttons_["open_technik"] = open;
  buttons_["save"] = save_only;
  buttons_["save_and_launch"] = save_launch;
  row->addWidget(open);
  row->addWidget(save_only);
  row->addWidget(save_launch);
  row->addStretch(1);
  c.layout->addLayout(row);
  return c.card;
}

QWidget* SetupWizardWindow::build_log_card() {
  Card c = make_card(this, QStringLiteral("Setup log"),
                     QStringLiteral("Zamerne nechavam explicitni log, at je zrejme, co wizard zkontroloval a kam "
                                    "zapisoval soubory."));
  log_->setParent(c.card);
  log_->setMinimumHeight(180);
  log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  c.layout->addWidget(log_, 1);
  return c.card;
}

// --- live fields -----------------------------------------------------------------

void SetupWizardWindow::connect_live_fields() {
  connect(text_fields_.at("technik_jmeno"), &QLineEdit::textChanged, this, [this] {
    refresh_signature(SignatureRefresh::plain);
    refresh_server_previews();
  });
  connect(text_fields_.at("technik_podpis"), &QLineEdit::textEdited, this, &SetupWizardWindow::on_signature_edited);
  connect(text_fields_.at("server_ip"), &QLineEdit::textChanged, this, &SetupWizardWindow::refresh_server_previews);
  connect(text_fields_.at("folders_root_path"), &QLineEdit::textChanged, this,
          &SetupWizardWindow::refresh_local_folder_previews);
  connect(text_fields_.at("google_key_source_path"), &QLineEdit::textChanged, this,
          &SetupWizardWindow::refresh_google_key_status);
  for (const auto& [key, box] : switches_) {
    connect(box, &QCheckBox::toggled, this, [this] {
      if (guard_ == 0) refresh_services_state();
    });
  }
  connect(numbers_.at("contacts_archive_days"), &QSpinBox::valueChanged, this, [this] {
    if (guard_ == 0) refresh_services_state();
  });
}

void SetupWizardWindow::fill_defaults() {
  if (data_root_field_->text().trimmed().isEmpty()) data_root_field_->setText(qp(initial_data_root_));
  const Json& t = template_config_;
  const auto template_text = [&t](const char* key) -> std::string {
    const auto found = t.find(key);
    if (found == t.end() || found->is_null()) return {};
    return runtime::json_text_form(*found);
  };
  const auto fill = [this](const char* key, const std::string& value) {
    QLineEdit* field = text_field(key);
    if (field && field->text().isEmpty()) field->setText(qs(value));
  };
  for (const char* key :
       {"technik_jmeno", "technik_podpis", "update_api_url", "spreadsheet_id", "sheets_url", "web_app_url"}) {
    fill(key, template_text(key));
  }
  const std::optional<fs::path> folders_root = infer_local_folders_root(t);
  fill("folders_root_path", path_to_utf8(folders_root ? *folders_root : get_default_folders_root()));
  fill("server_ip", infer_server_host_from_config(t));
  fill("vpn_max_attempts", template_text("vpn_max_attempts"));
  // A template is plain text, but a protected value would only show as noise.
  fill("httpsms_api_key", runtime::config_secret(t, "httpsms_api_key"));
  fill("sms_from_number", template_text("sms_from_number"));
  fill("sms_test_to_number", template_text("sms_test_to_number"));
  fill("google_key_source_path", "");

  const runtime::AutomationSettings automation = read_automation_config(t);
  const std::pair<const char*, bool> switches[] = {{"save_to_contacts", automation.save_to_contacts},
                                                   {"save_to_calendar", automation.save_to_calendar},
                                                   {"send_sms", automation.send_sms}};
  for (const auto& [key, on] : switches) {
    QCheckBox* box = switch_field(key);
    if (box && !box->isChecked()) set_checked_programmatically(box, on);
  }
  QSpinBox* days = number_field("contacts_archive_days");
  if (days && days->value() == days->minimum()) {
    set_value_programmatically(days, automation.contacts_archive_days == 0 ? 90 : automation.contacts_archive_days);
  }
  refresh_services_state();
}

void SetupWizardWindow::take_existing_google_key() {
  const fs::path key = current_layout_paths().google_key_dest_path;
  std::error_code ec;
  QLineEdit* field = text_field("google_key_source_path");
  if (fs::is_regular_file(key, ec) && field->text().trimmed().isEmpty()) field->setText(qp(key));
}

void SetupWizardWindow::write_log_header() {
  const LayoutPaths layout = current_layout_paths();
  const QString root_text = field_text("folders_root_path");
  fs::path folders_root;
  if (!root_text.isEmpty()) {
    folders_root = config_path_text_to_path(us(root_text));
  } else {
    folders_root = infer_local_folders_root(template_config_).value_or(get_default_folders_root());
  }
  const LocalFolderPaths local = build_local_folder_paths(folders_root);
  runtime::log_header("SETUP WIZARD");
  const QString rule(80, QLatin1Char('='));
  append_log(LogLevel::step, rule);
  append_log(LogLevel::step, QStringLiteral("SETUP WIZARD"));
  append_log(LogLevel::step, rule);
  append_log(LogLevel::sys, QStringLiteral("Runtime root: ") + qp(runtime::get_runtime_root()));
  append_log(LogLevel::sys, QStringLiteral("Data root: ") + qp(layout.data_root));
  append_log(LogLevel::sys, QStringLiteral("Pracovni slozky root: ") + qp(local.folders_root_path));
  append_log(LogLevel::sys, QStringLiteral("Klienti target: ") + qp(local.klienti_path));
  append_log(LogLevel::sys, QStringLiteral("Fotky z mobilu target: ") + qp(local.fotky_mobil_external_path));
  append_log(LogLevel::sys, QStringLiteral("Config output: ") + qp(layout.config_output_path));
  append_log(LogLevel::sys, QStringLiteral("Google key target: ") + qp(layout.google_key_dest_path));
}

void SetupWizardWindow::set_status(const QString& text, bool busy) {
  status_bar()->set_status(text);
  status_bar()->set_busy(busy);
}

void SetupWizardWindow::set_ready_status() {
  set_status(QStringLiteral("Pripraveno k vyplneni setupu."), false);
}

void SetupWizardWindow::append_log(LogLevel level, const QString& message) {
  const QString text = message.trimmed();
  if (text.isEmpty()) return;
  const char* tag = "STEP";
  switch (level) {
    case LogLevel::step:
      tag = "STEP";
      break;
    case LogLevel::sys:
      tag = "SYS";
      break;
    case LogLevel::ok:
      tag = "OK";
      break;
    case LogLevel::warn:
      tag = "WARN";
      break;
    case LogLevel::err:
      tag = "ERR";
      break;
  }
  log_->append_log_event(QString::fromLatin1(tag), text);
}

void SetupWizardWindow::report_failure(const FailureReport& report) {
  if (!report.file_line.empty()) runtime::log_err(report.file_line);
  append_log(LogLevel::err, report.window_line);
  if (!report.status.isEmpty()) set_status(report.status, false);
  if (report.box == gui::BoxKind::warning) {
    gui::MessageBox::warning(this, report.box_title, report.box_text);
  } else {
    gui::MessageBox::critical(this, report.box_title, report.box_text);
  }
}

void SetupWizardWindow::set_text_programmatically(QLineEdit* field, const QString& text) {
  if (!field || field->text() == text) return;
  Guard guard(guard_);
  field->setText(text);
}

void SetupWizardWindow::set_checked_programmatically(QCheckBox* box, bool checked) {
  if (!box || box->isChecked() == checked) return;
  Guard guard(guard_);
  box->setChecked(checked);
}

void SetupWizardWindow::set_value_programmatically(QSpinBox* box, int value) {
  if (!box) return;
  const int clamped = std::clamp(value, box->minimum(), box->maximum());
  if (box->value() == clamped) return;
  Guard guard(guard_);
  box->setValue(clamped);
}

QString SetupWizardWindow::suggested_signature() const {
  return qs(build_default_sms_signature(us(field_text("technik_jmeno"))));
}

void SetupWizardWindow::sync_signature_override() {
  const QString signature = field_text("technik_podpis");
  const QString suggestion = suggested_signature();
  signature_override_ = !signature.isEmpty() && !suggestion.isEmpty() && signature != suggestion;
}

void SetupWizardWindow::refresh_signature(SignatureRefresh mode) {
  QLineEdit* field = text_field("technik_podpis");
  const bool empty = field->text().trimmed().isEmpty();
  const bool replace =
      mode == SignatureRefresh::forced || empty || (mode == SignatureRefresh::plain && !signature_override_);
  if (!replace) return;
  set_text_programmatically(field, suggested_signature());
  signature_override_ = false;
}

void SetupWizardWindow::on_signature_edited(const QString& text) {
  if (guard_ > 0) return;
  const QString typed = text.trimmed();
  if (typed.isEmpty()) {
    signature_override_ = false;
    refresh_signature(SignatureRefresh::forced);
    return;
  }
  signature_override_ = typed != suggested_signature();
}

void SetupWizardWindow::refresh_local_folder_previews() {
  const QString root = field_text("folders_root_path");
  if (root.isEmpty()) {
    set_text_programmatically(preview_field("klienti_path"), {});
    set_text_programmatically(preview_field("fotky_mobil_external_path"), {});
    return;
  }
  const LocalFolderPaths local = build_local_folder_paths(us(root));
  set_text_programmatically(preview_field("klienti_path"), qp(local.klienti_path));
  set_text_programmatically(preview_field("fotky_mobil_external_path"), qp(local.fotky_mobil_external_path));
}

void SetupWizardWindow::refresh_server_previews() {
  const std::string host = normalize_server_host(us(field_text("server_ip")));
  set_text_programmatically(preview_field("vpn_ping_ip"), qs(host));
  set_text_programmatically(preview_field("z_unc_root"), qs(build_server_unc_root(host)));
  set_text_programmatically(preview_field("server_path"), qs(build_server_path(host, us(field_text("technik_jmeno")))));
}

void SetupWizardWindow::refresh_derived_fields(SignatureRefresh signature_mode) {
  refresh_signature(signature_mode);
  refresh_local_folder_previews();
  refresh_server_previews();
}

void SetupWizardWindow::refresh_services_state() {
  const QCheckBox* contacts_box = switch_field("save_to_contacts");
  const QCheckBox* calendar_box = switch_field("save_to_calendar");
  const QCheckBox* sms_box = switch_field("send_sms");
  const bool contacts = contacts_box ? contacts_box->isChecked() : true;
  const bool calendar = calendar_box ? calendar_box->isChecked() : true;
  const bool sms = sms_box ? sms_box->isChecked() : false;
  QSpinBox* days = number_field("contacts_archive_days");
  if (days) days->setEnabled(contacts);
  for (const char* key : {"httpsms_api_key", "sms_from_number", "sms_test_to_number"}) {
    if (QLineEdit* field = text_field(key)) field->setEnabled(sms);
  }
  const int day_count = days ? days->value() : 90;
  services_status_->setText(QStringList{
      contacts ? QStringLiteral("Kontakty: zapnuto, aktivni kontakty se budou drzet zhruba %1 dni.").arg(day_count)
               : QStringLiteral("Kontakty: vypnuto, Google kontaktum se Automatika vyhne."),
      calendar ? QStringLiteral("Kalendar: zapnuto, udalosti se budou zapisovat do technikova kalendare.")
               : QStringLiteral("Kalendar: vypnuto, do kalendare se nebude zapisovat."),
      sms ? QStringLiteral("SMS: zapnuto, zkontrolujte HTTPSMS API key a odesilaci cislo.")
          : QStringLiteral("SMS: vypnuto, HTTPSMS udaje nejsou pro setup povinne.")}
                                .join(QLatin1Char('\n')));
}

// --- dialogs ---------------------------------------------------------------------

void SetupWizardWindow::choose_folder(const std::string& key) {
  QLineEdit* field = key == "data_root" ? data_root_field_ : text_field(key);
  if (!field) return;
  QString start = field->text().trimmed();
  if (start.isEmpty()) {
    start = key == "folders_root_path" ? qp(get_default_folders_root()) : qp(current_layout_paths().technik_root);
  }
  const QString chosen = gui::MessageBox::existing_directory(this, QStringLiteral("Vyberte slozku"), start);
  if (!chosen.isEmpty()) field->setText(chosen);
}

void SetupWizardWindow::choose_file(const std::string& key) {
  QLineEdit* field = text_field(key);
  if (!field) return;
  QString start = field->text().trimmed();
  if (start.isEmpty()) start = qp(current_layout_paths().technik_root);
  const QString chosen =
      gui::MessageBox::open_file_name(this, QStringLiteral("Vyberte soubor"), start, QString::fromUtf8(JSON_FILTER));
  if (!chosen.isEmpty()) field->setText(chosen);
}

// --- Google ------------------------------------------------------------------------

void SetupWizardWindow::refresh_google_key_status() {
  const QString text = field_text("google_key_source_path");
  const fs::path candidate =
      text.isEmpty() ? current_layout_paths().google_key_dest_path : config_path_text_to_path(us(text));
  google_key_status_->setText(qs(google_key_status_text(candidate)));
}

void SetupWizardWindow::show_legacy_google_notice() {
  gui::MessageBox::information(
      this, QStringLiteral("Google auto-setup je legacy"),
      QStringLiteral("Automaticke lokalni Google provisioning flow uz neni doporucene.\n\nPouzijte rucne pripraveny "
                     "Google Sheet, nasdilejte ho technikovi a bridge service accountu, pak zde vyplnte nebo "
                     "importujte spreadsheet_id, sheets_url a Google JSON."));
}

void SetupWizardWindow::import_google_bundle() {
  QString start = bundle_path_field_->text().trimmed();
  if (start.isEmpty()) start = qp(current_layout_paths().technik_root);
  const QString chosen = gui::MessageBox::open_file_name(this, QStringLiteral("Vyberte Google provisioning bundle"),
                                                         start, QString::fromUtf8(JSON_FILTER));
  if (!chosen.isEmpty()) import_google_bundle_from(config_path_text_to_path(us(chosen)));
}

bool SetupWizardWindow::import_google_bundle_from(const fs::path& path) {
  ProvisioningBundle bundle;
  try {
    bundle = load_google_provisioning_bundle_for_wizard(path);
  } catch (const std::exception& error) {
    runtime::log_err(std::string("Google provisioning bundle import failed: ") + error.what());
    append_log(LogLevel::err, QStringLiteral("Nepodarilo se nacist Google provisioning bundle: ") + error_text(error));
    set_status(QStringLiteral("Google provisioning bundle se nepodarilo nacist."), false);
    gui::MessageBox::critical(this, QStringLiteral("Google provisioning bundle - chyba"),
                              QStringLiteral("Nepodarilo se nacist Google provisioning bundle:\n") + error_text(error));
    return false;
  }
  std::vector<std::string> written;
  for (const char* key : {"technik_jmeno", "spreadsheet_id", "sheets_url", "web_app_url", "google_key_source_path"}) {
    const std::string value = field(bundle.prefill, key);
    if (value.empty()) continue;
    text_field(key)->setText(qs(value));
    written.emplace_back(key);
  }
  TextRecord record;
  for (const auto& [name, unused] : context_.to_record()) {
    record[name] = first_non_empty({field(bundle.metadata, name), field(bundle.prefill, name)});
  }
  context_.update_from(record);
  sync_signature_override();
  refresh_server_previews();
  refresh_google_key_status();
  google_bundle_status_->setText(
      qs(google_bundle_status_text("Nacteny Google provisioning bundle", bundle.prefill, bundle.metadata)));
  bundle_path_field_->setText(qp(path));
  append_log(LogLevel::ok, QStringLiteral("Google provisioning bundle nacten: ") + qp(path));
  if (!written.empty()) {
    append_log(LogLevel::ok, QStringLiteral("Predvyplnena Google pole: ") + qs(runtime::join(written, ", ")));
  }
  set_status(QStringLiteral("Google provisioning bundle nacten, Google pole jsou predvyplnena."), false);
  return true;
}

RuntimeState SetupWizardWindow::read_runtime_state_for_current_form(const std::optional<fs::path>& key_path) {
  const std::string spreadsheet = us(field_text("spreadsheet_id"));
  if (spreadsheet.empty()) throw runtime::UserError("Nejdřív doplňte Spreadsheet ID.");
  fs::path key;
  if (key_path && !key_path->empty()) {
    key = *key_path;
  } else if (const QString text = field_text("google_key_source_path"); !text.isEmpty()) {
    key = config_path_text_to_path(us(text));
  } else {
    key = current_layout_paths().google_key_dest_path;
  }
  const std::string sheet = context_.google_runtime_bridge_sheet_name;
  RuntimeState state = read_google_runtime_state(spreadsheet, key, sheet);
  state["runtime_bridge_sheet_name"] = sheet;
  return state;
}

void SetupWizardWindow::apply_runtime_state_to_form(const QString& source_label, const RuntimeState& state,
                                                    TextRecord prefill, TextRecord metadata) {
  TextRecord values;
  values["google_setup_mode"] = std::string(GOOGLE_RUNTIME_SETUP_MODE);
  values["google_runtime_bridge_sheet_name"] = normalize_bridge_sheet_name(
      first_non_empty({field(state, "runtime_bridge_sheet_name"), context_.google_runtime_bridge_sheet_name}));
  const std::pair<const char*, const char*> from_state[] = {
      {"status", "google_runtime_status"},
      {"status_detail", "google_runtime_status_detail"},
      {"required_action", "google_runtime_required_action"},
      {"required_action_url", "google_runtime_required_action_url"},
      {"authorized_mailbox_email", "google_authorized_mailbox_email"},
      {"runtime_token", "google_runtime_token"},
      {"runtime_deployment_id", "google_runtime_deployment_id"},
      {"updated_at", "google_runtime_updated_at"},
  };
  for (const auto& [state_key, name] : from_state) values[name] = field(state, state_key);
  values["web_app_url"] = first_non_empty({field(state, "runtime_web_app_url"), field(prefill, "web_app_url")});
  for (const auto& [name, value] : values) {
    metadata[name] = value;
    prefill[name] = value;
  }
  context_.update_from(prefill);
  if (!values["web_app_url"].empty()) set_text_programmatically(text_field("web_app_url"), qs(values["web_app_url"]));
  google_bundle_status_->setText(qs(google_bundle_status_text(us(source_label), prefill, metadata)));
}

std::optional<Json> SetupWizardWindow::finalize_google_runtime_setup(bool interactive,
                                                                     const std::optional<Json>& current,
                                                                     const std::optional<fs::path>& key_path) {
  const std::optional<Json> base = current;
  if (!context_.handshake_required()) return base;
  const auto read = [this, &key_path] { return read_runtime_state_for_current_form(key_path); };
  const RuntimeState state = read_with_error_mapping(read);
  if (google_runtime_is_ready(state)) {
    const std::string sheet =
        first_non_empty({field(state, "runtime_bridge_sheet_name"), context_.google_runtime_bridge_sheet_name,
                         std::string(GOOGLE_RUNTIME_BRIDGE_SHEET_NAME)});
    const Json merged = build_google_runtime_config_payload(base.value_or(Json::object()), state, sheet);
    const auto merged_text = [&merged](const char* key) {
      const auto found = merged.find(key);
      return found != merged.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const TextRecord prefill = {{"technik_jmeno", us(field_text("technik_jmeno"))},
                                {"spreadsheet_id", merged_text("spreadsheet_id")},
                                {"sheets_url", merged_text("sheets_url")},
                                {"web_app_url", merged_text("web_app_url")}};
    const TextRecord metadata = {
        {"path", first_non_empty({us(bundle_path_field_->text().trimmed()), std::string("LauncherRuntime")})},
        {"technician_name", us(field_text("technik_jmeno"))},
        {"spreadsheet_url", merged_text("sheets_url")}};
    apply_runtime_state_to_form(QStringLiteral("Nacteny LauncherRuntime"), state, prefill, metadata);
    const QString mailbox = qs(merged_text("google_authorized_mailbox_email"));
    const QString url = qs(merged_text("web_app_url"));
    append_log(LogLevel::ok, QStringLiteral("Google runtime nacten: mailbox %1 | Web App %2").arg(mailbox, url));
    if (interactive) {
      gui::MessageBox::information(this, QStringLiteral("Google runtime pripraven"),
                                   QStringLiteral("Google autorizace je hotova.\n\nČteme zprávy z %1\nWeb App URL: "
                                                  "%2\n\nTeď můžete config normálně uložit.")
                                       .arg(mailbox, url));
    }
    return merged;
  }
  if (!interactive) return base;

  const QString sheets_url = field_text("sheets_url");
  if (!sheets_url.isEmpty()) {
    try {
      platform::open_web_address(us(sheets_url));
      append_log(LogLevel::sys, QStringLiteral("Oteviram Google Sheet pro autorizaci: ") + sheets_url);
    } catch (const std::exception& error) {
      append_log(LogLevel::warn,
                 QStringLiteral("Nepodarilo se automaticky otevrit Google Sheet: ") + error_text(error));
    }
  }
  const QMessageBox::StandardButton answer = gui::MessageBox::ask(
      this, gui::BoxKind::question, QStringLiteral("Dokoncit Google autorizaci"),
      QStringLiteral("1. Prihlaste se do spravneho Google uctu technika.\n2. V otevrenem sheetu kliknete na Skripty > "
                     "Povolit Tarvo Launcher.\n3. Po dokonceni consentu se vratte sem a stisknete OK.\n\nPokud e-mail "
                     "nebo mailbox nebude sedet, wizard to po navratu vypise."),
      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
  if (answer != QMessageBox::Ok) throw runtime::UserError("Google autorizace nebyla dokoncena.");
  status_bar()->set_status(QStringLiteral("Cekam na potvrzeni Google runtime z LauncherRuntime..."));
  append_log(LogLevel::step, QStringLiteral("Po potvrzeni Google consentu cekam na aktualizaci LauncherRuntime."));
  RuntimeWait wait = runtime_wait_;
  if (!wait.pump) wait.pump = [] { QCoreApplication::processEvents(); };
  const RuntimeState waited = wait_for_google_runtime_state(read, wait);
  if (google_runtime_is_ready(waited)) return finalize_google_runtime_setup(false, base, key_path);
  throw runtime::UserError(google_runtime_not_ready_text(waited));
}

void SetupWizardWindow::finalize_google_runtime_from_button() {
  try {
    finalize_google_runtime_setup(true, template_config_);
    set_status(QStringLiteral("Google runtime pripraven, muzete ulozit config."), false);
  } catch (const std::exception& error) {
    report_failure({{},
                    QStringLiteral("Google autorizace se nepodarila dokoncit: ") + error_text(error),
                    QStringLiteral("Google autorizace se nepodarila dokoncit."),
                    gui::BoxKind::warning,
                    QStringLiteral("Google autorizace"),
                    error_text(error)});
  }
}

// --- saving ----------------------------------------------------------------------

void SetupWizardWindow::log_saved(const SaveOutcome& outcome, const std::string& mailbox) {
  const LayoutPaths& layout = outcome.layout;
  runtime::log_ok("Config ulozen: " + path_to_utf8(layout.config_output_path));
  runtime::log_ok("Pracovni slozky pripraveny: " + path_to_utf8(outcome.folders_root));
  runtime::log_ok("Google key pripraven: " + path_to_utf8(layout.google_key_dest_path));
  if (!mailbox.empty()) runtime::log_ok("Google runtime mailbox: " + mailbox);

  append_log(LogLevel::ok, QStringLiteral("Config ulozen: ") + qp(layout.config_output_path));
  append_log(LogLevel::ok, QStringLiteral("Data root aktivovan: ") + qp(layout.data_root));
  append_log(LogLevel::ok, QStringLiteral("Pracovni slozky root pripraven: ") + qp(outcome.folders_root));
  append_log(LogLevel::ok, QStringLiteral("Klienti pripraveny: ") + qp(outcome.klienti_path));
  append_log(LogLevel::ok, QStringLiteral("Fotky z mobilu pripraveny: ") + qp(outcome.fotky_path));
  append_log(LogLevel::sys, qs(runtime::summarize_migration(outcome.migration)));
  if (outcome.config_backup) {
    append_log(LogLevel::warn, QStringLiteral("Predchozi config zazalohovan: ") + qp(*outcome.config_backup));
  }
  if (outcome.key_backup) {
    append_log(LogLevel::warn, QStringLiteral("Predchozi Google key zazalohovan: ") + qp(*outcome.key_backup));
  }
  for (const auto& conflict : outcome.migration.conflicts) {
    append_log(LogLevel::warn, QStringLiteral("Migrace konflikt - ponechan existujici cil: ") + qs(conflict.target));
  }
  for (const auto& replaced : outcome.migration.overwritten) {
    append_log(LogLevel::warn, QStringLiteral("Migrace nahradila cil, puvodni obsah je zde: ") + qs(replaced.backup));
  }
  append_log(LogLevel::ok, QStringLiteral("Google key pripraven: ") + qp(layout.google_key_dest_path));
  if (!mailbox.empty()) append_log(LogLevel::ok, QStringLiteral("Google mailbox pro cteni mailu: ") + qs(mailbox));
}

std::optional<NormalizedForm> SetupWizardWindow::validated_form() {
  set_status(QStringLiteral("Kontroluji zadane hodnoty..."), true);
  append_log(LogLevel::step, QStringLiteral("Kontroluji zadane hodnoty..."));
  NormalizedForm form;
  try {
    form = normalize_form(template_config_, form_values(), context_);
  } catch (const std::exception& error) {
    report_failure({std::string("Setup validation failed: ") + error.what(),
                    QStringLiteral("Setup validation failed: ") + error_text(error),
                    QStringLiteral("Validace selhala."), gui::BoxKind::critical, QStringLiteral("Setup chyba"),
                    QStringLiteral("Validace selhala:\n") + error_text(error)});
    return std::nullopt;
  }
  if (!form.errors.empty()) {
    runtime::log_err("Setup validation blocked save:\n" + us(joined_lines(form.errors, "- ")));
    append_log(LogLevel::err, QStringLiteral("Ulozeni zablokovano kvuli povinnym chybam."));
    for (const auto& error : form.errors) append_log(LogLevel::err, qs(error));
    set_status(QStringLiteral("Doplnte povinna pole."), false);
    gui::MessageBox::critical(
        this, QStringLiteral("Setup chyba"),
        QStringLiteral("Pred ulozenim je potreba opravit:\n\n") + joined_lines(form.errors, "- "));
    return std::nullopt;
  }
  if (!form.warnings.empty()) {
    const QMessageBox::StandardButton answer =
        gui::MessageBox::ask(this, gui::BoxKind::warning, QStringLiteral("Setup varovani"),
                             QStringLiteral("Setup muze pokracovat, ale zustanou tato varovani:\n\n") +
                                 joined_lines(form.warnings, "- ") + QStringLiteral("\n\nChcete pokracovat?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      set_status(QStringLiteral("Ulozeni zruseno po varovani."), false);
      append_log(LogLevel::warn, QStringLiteral("Uzivatel zrusil ulozeni po zobrazeni varovani."));
      return std::nullopt;
    }
  }
  return form;
}

bool SetupWizardWindow::save(bool launch_after) {
  const std::optional<NormalizedForm> checked = validated_form();
  if (!checked) return false;
  const NormalizedForm& form = *checked;
  Json config = form.data;
  const auto mode = config.find("google_setup_mode");
  if (mode != config.end() && mode->is_string() &&
      runtime::trim(mode->get<std::string>()) == GOOGLE_RUNTIME_SETUP_MODE) {
    append_log(LogLevel::step, QStringLiteral("Kontroluji technikovu Google runtime vazbu..."));
    try {
      if (std::optional<Json> merged = finalize_google_runtime_setup(true, config, form.key_path))
        config = std::move(*merged);
    } catch (const std::exception& error) {
      report_failure({std::string("Google runtime setup not ready: ") + error.what(),
                      QStringLiteral("Google runtime neni pripraven: ") + error_text(error),
                      QStringLiteral("Google runtime neni pripraven."), gui::BoxKind::warning,
                      QStringLiteral("Google runtime neni pripraven"), error_text(error)});
      return false;
    }
  }

  SaveOutcome outcome;
  try {
    outcome = write_setup({config, form.key_path, selected_data_root(), migration_mode_});
  } catch (const std::exception& error) {
    report_failure({std::string("Setup save failed: ") + error.what(),
                    QStringLiteral("Ulozeni setupu selhalo: ") + error_text(error), QStringLiteral("Ulozeni selhalo."),
                    gui::BoxKind::critical, QStringLiteral("Setup chyba"),
                    QStringLiteral("Nepodarilo se ulozit setup:\n") + error_text(error)});
    return false;
  }

  const LayoutPaths& layout = outcome.layout;
  const auto mailbox_it = config.find("google_authorized_mailbox_email");
  const std::string mailbox = mailbox_it != config.end() && mailbox_it->is_string()
                                  ? runtime::trim(mailbox_it->get<std::string>())
                                  : std::string();
  log_saved(outcome, mailbox);
  set_status(QStringLiteral("Setup ulozen. Launcher je pripraven."), false);
  refresh_google_key_status();

  if (!launch_after) {
    QString text = QStringLiteral("Config byl ulozen.\n\n- %1\n- %2\n\n")
                       .arg(qp(layout.config_output_path), qp(layout.google_key_dest_path));
    if (!mailbox.empty()) text += QStringLiteral("Čteme zprávy z %1\n\n").arg(qs(mailbox));
    text += QStringLiteral("Ted muzete launcher spustit normalne.");
    gui::MessageBox::information(this, QStringLiteral("Setup hotov"), text);
    return true;
  }
  append_log(LogLevel::step, QStringLiteral("Spoustim hlavni launcher..."));
  try {
    launcher_start_();
  } catch (const std::exception& error) {
    report_failure(
        {std::string("Setup saved but launcher restart failed: ") + error.what(),
         QStringLiteral("Config je ulozen, ale spusteni launcheru selhalo: ") + error_text(error),
         {},
         gui::BoxKind::warning,
         QStringLiteral("Launcher nespusten"),
         QStringLiteral("Config je ulozen, ale launcher se nepodarilo spustit automaticky:\n") + error_text(error)});
    return true;
  }
  append_log(LogLevel::ok, QStringLiteral("Hlavni launcher byl spusten."));
  close();
  return true;
}

void SetupWizardWindow::open_technik_folder() {
  const fs::path folder = current_layout_paths().technik_root;
  try {
    fs::create_directories(folder);
    platform::open_with_system(path_to_utf8(folder));
    append_log(LogLevel::sys, QStringLiteral("Oteviram slozku Technik: ") + qp(folder));
  } catch (const std::exception& error) {
    append_log(LogLevel::err, QStringLiteral("Nepodarilo se otevrit slozku Technik: ") + error_text(error));
    gui::MessageBox::warning(this, QStringLiteral("Nelze otevrit slozku"),
                             QStringLiteral("Slozku Technik se nepodarilo otevrit:\n") + error_text(error));
  }
}

}  // namespace wizard

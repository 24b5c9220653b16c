#include "wizard/wizard_form.h"
#include "gui/object_name.h"

#include "gui/message_box.h"
#include "gui/wheel_guard.h"
#include "runtime/json_members.h"
#include "runtime/runtime_roots.h"
#include "runtime/secrets.h"
#include "ui_material3/apply.h"
#include "ui_material3/log_console.h"
#include "ui_material3/widgets.h"
#include "wizard/google_runtime.h"
#include "wizard/wizard_text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>

namespace wizard {

using runtime::path_to_utf8;
using ui_material3::M3Button;

namespace {

// A field or button by its key; null for a key the form does not have.
template <class Part>
Part* part_named(const std::map<std::string, Part*>& parts, const std::string& key) {
  const auto found = parts.find(key);
  return found == parts.end() ? nullptr : found->second;
}

// Wrapping matters because the page has no horizontal scroll bar, so a long line would be cut off.
// The text can be selected with the mouse, which lets a path be copied out of a hint.
QLabel* hint_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A card and the layout its content goes into. Both belong to Qt's parent chain, so this pair can
// be copied and dropped freely.
struct Card {
  ui_material3::M3Card* card;
  QVBoxLayout* layout;
};

// Heading and description are in the layout before it is returned, so whatever a caller adds lands
// below them. An empty description adds no label and so leaves no extra gap.
Card make_card(QWidget* parent, const QString& title, const QString& description = {}) {
  auto* card = new ui_material3::M3Card(parent, false);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(ui_material3::gap::card_inset, ui_material3::gap::card_inset,
                             ui_material3::gap::card_inset, ui_material3::gap::card_inset);
  layout->setSpacing(ui_material3::spacing().sm);
  auto* heading = new QLabel(title, card);
  heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
  heading->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  layout->addWidget(heading);
  if (!description.isEmpty()) layout->addWidget(hint_label(description, card));
  return {card, layout};
}

// The form is attached to the card's layout at once. Qt then reparents each field added to a row
// to the card, even though add_text_field() and add_preview() create it with owner_ as parent.
QFormLayout* make_form(QVBoxLayout* into) {
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(ui_material3::spacing().md);
  form->setVerticalSpacing(ui_material3::gap::cards);
  into->addLayout(form);
  return form;
}

}  // namespace

// Marks a stretch in which the code, not the user, changes a widget. The counter stays raised for
// the object's lifetime, and handlers that look at guard_ skip their work meanwhile. Being a
// counter and not a flag, it can nest: when an inner guard takes it from 2 to 1, the outer one is
// still in force.
class WizardForm::Guard {
 public:
  explicit Guard(int& counter) : counter_(counter) { ++counter_; }
  ~Guard() { counter_ = std::max(0, counter_ - 1); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int& counter_;
};

// A given data root goes through the same text-to-path conversion as one typed into the field, so
// both arrive in the same form. Without one, the default layout supplies it.
WizardForm::WizardForm(QWidget* owner, const std::optional<fs::path>& initial_data_root)
    : owner_(owner),
      template_config_(load_template_config()),
      initial_data_root_(initial_data_root ? config_path_text_to_path(path_to_utf8(*initial_data_root))
                                           : resolve_layout_paths().data_root) {}

// The override check compares name and signature, so it has to follow the filling of both. The
// only_when_empty refresh then keeps a signature that is present. The key status is refreshed
// explicitly because a source field that stays blank emits no change signal, and its label would
// otherwise remain empty.
void WizardForm::fill_initial_values() {
  fill_defaults();
  take_existing_google_key();
  sync_signature_override();
  refresh_derived_fields(SignatureRefresh::only_when_empty);
  refresh_google_key_status();
}

void WizardForm::focus_first_field() {
  // at() throws when the field is not registered, so the page has to be built first.
  text_fields_.at("technik_jmeno")->setFocus();
}

// --- fields --------------------------------------------------------------------

QLineEdit* WizardForm::text_field(const std::string& key) const {
  return part_named(text_fields_, key);
}
QCheckBox* WizardForm::switch_field(const std::string& key) const {
  return part_named(switches_, key);
}
QSpinBox* WizardForm::number_field(const std::string& key) const {
  return part_named(numbers_, key);
}
QLineEdit* WizardForm::preview_field(const std::string& key) const {
  return part_named(previews_, key);
}
M3Button* WizardForm::action_button(const std::string& name) const {
  return part_named(buttons_, name);
}

// A missing field reads like a blank one, and text made of spaces alone counts as blank. Callers
// that must tell a missing field from an empty one have to use text_field().
QString WizardForm::field_text(const std::string& key) const {
  const QLineEdit* field = text_field(key);
  return field ? field->text().trimmed() : QString();
}

// Read from the field on each call, so current_layout_paths() follows what is typed at the moment.
// A blank or not yet built field falls back to the initial root.
fs::path WizardForm::selected_data_root() const {
  const QString text = data_root_field_ ? data_root_field_->text().trimmed() : QString();
  if (text.isEmpty()) return initial_data_root_;
  return config_path_text_to_path(text.toStdString());
}

LayoutPaths WizardForm::current_layout_paths() const {
  return resolve_layout_paths(selected_data_root());
}

// Tries the field, then a root inferred from the template, then the default. A blank field thus
// still yields a root here, while refresh_local_folder_previews() shows no paths for it.
fs::path WizardForm::folders_root() const {
  const QString root_text = field_text("folders_root_path");
  if (!root_text.isEmpty()) return config_path_text_to_path(root_text.toStdString());
  return infer_local_folders_root(template_config_).value_or(get_default_folders_root());
}

// Takes a snapshot of the inputs without validating them. Each key in TEXT_FIELD_KEYS gets an
// entry, an empty string if its field is blank or missing. The read-only previews are not
// consulted.
FormValues WizardForm::values() const {
  FormValues form;
  for (const std::string_view key : TEXT_FIELD_KEYS)
    form.texts[std::string(key)] = field_text(std::string(key)).toStdString();
  // The fallback applies when the switch does not exist, not when it is off. These defaults
  // (contacts and calendar on, SMS off, 90 days) are repeated in refresh_services_state() and have
  // to stay in step with it.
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

QWidget* WizardForm::build_page() {
  gui::install_wheel_guard();
  log_ = new ui_material3::M3LogConsole(nullptr, QStringLiteral("Consolas"), WIZARD_LOG_MAX_LINES);
  // Tab moves between the fields; the log is read, not filled in.
  log_->setFocusPolicy(Qt::ClickFocus);
  auto* scroll = new QScrollArea(owner_);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes from field to field; the page itself scrolls to the focused one.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  const int edge = ui_material3::spacing().xs;
  layout->setContentsMargins(edge, edge, edge, edge);
  layout->setSpacing(ui_material3::gap::cards);
  layout->addWidget(build_intro_card());
  layout->addWidget(build_identity_card());
  layout->addWidget(build_google_card());
  layout->addWidget(build_paths_card());
  layout->addWidget(build_services_card());
  layout->addWidget(build_actions_card());
  layout->addWidget(build_log_card(), 1);
  scroll->setWidget(content);
  connect_live_fields();
  return scroll;
}

// The key serves as both map key and object name. The map holds a plain pointer while Qt's parent
// owns the widget. Registering a key twice would leave the first field on the page but out of
// reach of text_field() and values().
QLineEdit* WizardForm::add_text_field(const std::string& key, const QString& placeholder, bool secret) {
  auto* field = new QLineEdit(owner_);
  field->setObjectName(runtime::qtext(key));
  field->setPlaceholderText(placeholder);
  field->setClearButtonEnabled(true);
  if (secret) field->setEchoMode(QLineEdit::Password);
  text_fields_[key] = field;
  return field;
}

// Previews have a map of their own, so text_field() does not find them and values() does not
// collect them. Read-only stops typing but not setText(), which is how the refresh functions write
// them.
QLineEdit* WizardForm::add_preview(const std::string& key, const QString& placeholder) {
  auto* field = new QLineEdit(owner_);
  field->setObjectName(runtime::qtext(key));
  field->setPlaceholderText(placeholder);
  field->setReadOnly(true);
  previews_[key] = field;
  return field;
}

// Adding the field to the row's layout makes the row its parent, whatever parent it was created
// with. The button gets its handler here and is also registered by name; the form is the
// connection's context, so the handler is dropped when the form is destroyed.
QWidget* WizardForm::path_row(QLineEdit* field, const std::string& button_name, const QString& button_text,
                              std::function<void()> on_click) {
  auto* row = new QWidget(owner_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(ui_material3::spacing().sm);
  layout->addWidget(field, 1);
  auto* button = new M3Button(button_text, QStringLiteral("outlined"), row);
  connect(button, &QPushButton::clicked, this, std::move(on_click));
  layout->addWidget(button);
  buttons_[button_name] = button;
  return row;
}

QWidget* WizardForm::build_intro_card() {
  Card c = make_card(owner_, QStringLiteral("Co tento setup udela"),
                     QStringLiteral("Pouzijte ho pro prvni instalaci nebo po ciste instalaci bez lokalniho configu. "
                                    "Vysledkem budou runtime soubory config.json a google_api_key.json ve slozce "
                                    "Technik ve zvolenem data rootu."));
  const LayoutPaths layout = resolve_layout_paths(initial_data_root_);
  const std::string version = read_app_version();
  intro_paths_ = gui::named(
      hint_label(QStringList{QStringLiteral("- Runtime root: ") + path_qtext(runtime::get_runtime_root()),
                             QStringLiteral("- Verze launcheru: ") +
                                 (version.empty() ? QStringLiteral("(neni dostupna)") : runtime::qtext(version)),
                             QStringLiteral("- Data root: ") + path_qtext(layout.data_root),
                             QStringLiteral("- Cilovy config: ") + path_qtext(layout.config_output_path),
                             QStringLiteral("- Google key cil: ") + path_qtext(layout.google_key_dest_path)}
                     .join(QLatin1Char('\n')),
                 c.card),
      "introPaths");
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

QWidget* WizardForm::build_identity_card() {
  Card c = make_card(owner_, QStringLiteral("Identita technika a hlavni config"),
                     QStringLiteral("Vyplnte zakladni identitu technika a hodnoty, ktere app potrebuje pro update a "
                                    "provozni flow."));
  QFormLayout* form = make_form(c.layout);
  form->addRow(QStringLiteral("Jmeno technika *"),
               add_text_field("technik_jmeno", QStringLiteral("Napriklad Velko Mirdo")));
  form->addRow(QStringLiteral("Podpis do SMS *"),
               add_text_field("technik_podpis", QStringLiteral("Napriklad Velko, Linkora technik")));
  // The default address is a placeholder and not a value: if the field is left blank, values()
  // reports an empty string.
  form->addRow(QStringLiteral("Update API URL *"),
               add_text_field("update_api_url", runtime::qtext(DEFAULT_UPDATE_API_URL)));
  c.layout->addWidget(hint_label(
      QStringLiteral("Podpis do SMS se automaticky navrhne jako 'Jmeno technika, Linkora technik'. Kdyz ho rucne "
                     "prepisete, wizard uz vam ho nebude sam menit."),
      c.card));
  return c.card;
}

QWidget* WizardForm::build_google_card() {
  Card c = make_card(
      owner_, QStringLiteral("Google Sheets a service account"),
      QStringLiteral("Doporuceny produkcni flow je pouzit rucne pripraveny Google Sheet a service-account JSON. Kdyz "
                     "je k dispozici Google bundle od spravce, muzu si z nej pole predvyplnit. Po Google consentu si "
                     "z LauncherRuntime nactu technikovu runtime URL i mailbox."));
  QFormLayout* form = make_form(c.layout);

  form->addRow(QStringLiteral("Google provisioning"), build_bundle_row(c.card));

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

  google_key_status_ = gui::named(hint_label({}, c.card), "googleKeyStatus");
  google_bundle_status_ = gui::named(hint_label({}, c.card), "googleBundleStatus");
  c.layout->addWidget(google_key_status_);
  c.layout->addWidget(google_bundle_status_);
  auto* finalize = new M3Button(QStringLiteral("Dokoncit Google autorizaci"), QStringLiteral("outlined"), c.card);
  buttons_["finalize_google"] = finalize;
  c.layout->addWidget(finalize, 0, Qt::AlignLeft);
  c.layout->addWidget(hint_label(
      QStringLiteral("Doporuceny flow: Google bundle vytvorte na Kestrum PC, technikovi nasdilejte sheet, tady ho jen "
                     "nactete a pak dokoncete autorizaci pres menu ve spreadsheetu."),
      c.card));
  return c.card;
}

// The bundle's path and the two ways to fill the Google fields from a file.
QWidget* WizardForm::build_bundle_row(QWidget* parent) {
  auto* bundle_row = new QWidget(parent);
  auto* bundle_layout = new QHBoxLayout(bundle_row);
  bundle_layout->setContentsMargins(0, 0, 0, 0);
  bundle_layout->setSpacing(ui_material3::spacing().sm);
  bundle_path_field_ = gui::named(new QLineEdit(bundle_row), "google_bundle_path");
  bundle_path_field_->setReadOnly(true);
  bundle_path_field_->setPlaceholderText(QStringLiteral("Volitelne: rucne pripraveny Google bundle od spravce"));
  bundle_layout->addWidget(bundle_path_field_, 1);
  auto* legacy =
      new M3Button(QStringLiteral("Lokální Google auto-setup (legacy)"), QStringLiteral("tonal"), bundle_row);
  legacy->setToolTip(
      QStringLiteral("Legacy flow. Bezny rollout ma pouzit rucne pripraveny Google Sheet a Nacist "
                     "bundle nebo rucni vyplneni."));
  bundle_layout->addWidget(legacy);
  auto* import = new M3Button(QStringLiteral("Nacist bundle"), QStringLiteral("outlined"), bundle_row);
  bundle_layout->addWidget(import);
  buttons_["legacy_google"] = legacy;
  buttons_["import_bundle"] = import;
  return bundle_row;
}

QWidget* WizardForm::build_paths_card() {
  Card c = make_card(
      owner_, QStringLiteral("Cesty a runtime prostredi"),
      QStringLiteral("Vyberte korenovou slozku pro pracovni data technika a IP adresu serveru. Wizard z korene "
                     "automaticky pripravi Klienti a Fotky z mobilu a ze server IP odvodi VPN ping IP, Z UNC root a "
                     "server path pro konkretniho technika."));
  QFormLayout* form = make_form(c.layout);
  data_root_field_ = gui::named(new QLineEdit(c.card), "data_root");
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

QWidget* WizardForm::build_services_card() {
  Card c = make_card(
      owner_, QStringLiteral("Sluzby technika"),
      QStringLiteral("Tady nastavite, jestli konkretni technik chce zapisovat do kontaktu, kalendare a posilat SMS. "
                     "SMS prihlasovaci udaje jsou potreba az ve chvili, kdy je SMS opravdu zapnute."));
  QFormLayout* form = make_form(c.layout);
  const auto add_switch = [this, form, &c](const char* key, const QString& label, const QString& text) {
    auto* box = new QCheckBox(text, c.card);
    box->setObjectName(runtime::qtext(key));
    switches_[key] = box;
    form->addRow(label, box);
  };
  add_switch("save_to_contacts", QStringLiteral("Ukladat do kontaktu"),
             QStringLiteral("Po Automatice pridat nebo obnovit kontakt zakaznika"));
  auto* days = gui::named(new QSpinBox(c.card), "contacts_archive_days");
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
  services_status_ = gui::named(hint_label({}, c.card), "servicesStatus");
  c.layout->addWidget(services_status_);
  return c.card;
}

QWidget* WizardForm::build_actions_card() {
  Card c =
      make_card(owner_, QStringLiteral("Dokonceni setupu"),
                QStringLiteral("Hlavni tlacitko ulozi config, zkopiruje Google JSON a u dvoufázového Google setupu "
                               "před uložením načte technikovu runtime URL a mailbox z LauncherRuntime."));
  c.layout->addWidget(hint_label(QStringLiteral("Kdyz bundle ceka na Google autorizaci technika, wizard nejdriv otevre "
                                                "sheet a vyzve vas ke kroku Skripty > Povolit Tarvo Launcher."),
                                 c.card));
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(ui_material3::spacing().sm);
  auto* open = new M3Button(QStringLiteral("Otevrit Technik"), QStringLiteral("outlined"), c.card);
  auto* save_only = new M3Button(QStringLiteral("Ulozit config"), QStringLiteral("tonal"), c.card);
  auto* save_launch = new M3Button(QStringLiteral("Ulozit a spustit launcher"), QStringLiteral("filled"), c.card);
  buttons_["open_technik"] = open;
  buttons_["save"] = save_only;
  buttons_["save_and_launch"] = save_launch;
  row->addWidget(open);
  row->addWidget(save_only);
  row->addWidget(save_launch);
  // The trailing stretch takes the spare width, which keeps the buttons at their own size on the
  // left.
  row->addStretch(1);
  c.layout->addLayout(row);
  return c.card;
}

QWidget* WizardForm::build_log_card() {
  Card c = make_card(owner_, QStringLiteral("Setup log"),
                     QStringLiteral("Zamerne nechavam explicitni log, at je zrejme, co wizard zkontroloval a kam "
                                    "zapisoval soubory."));
  // The card becomes the parent of the console made in build_page(), so Qt deletes the two
  // together.
  log_->setParent(c.card);
  log_->setMinimumHeight(180);
  log_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  c.layout->addWidget(log_, 1);
  return c.card;
}

// --- live fields -----------------------------------------------------------------

void WizardForm::connect_live_fields() {
  // The name feeds both the suggested signature and the server path. This handler ignores guard_,
  // so a name set by code updates them just as a typed one does. The plain mode spares a signature
  // the user has made their own.
  connect(text_fields_.at("technik_jmeno"), &QLineEdit::textChanged, this, [this] {
    refresh_signature(SignatureRefresh::plain);
    refresh_server_previews();
  });
  // textEdited, unlike textChanged, is not emitted by setText(). A suggestion written by
  // refresh_signature() is therefore not mistaken for a manual edit.
  connect(text_fields_.at("technik_podpis"), &QLineEdit::textEdited, this, &WizardForm::on_signature_edited);
  connect(text_fields_.at("server_ip"), &QLineEdit::textChanged, this, &WizardForm::refresh_server_previews);
  connect(text_fields_.at("folders_root_path"), &QLineEdit::textChanged, this,
          &WizardForm::refresh_local_folder_previews);
  connect(text_fields_.at("google_key_source_path"), &QLineEdit::textChanged, this,
          &WizardForm::refresh_google_key_status);
  // While the guard is up these handlers do nothing, so a run of programmatic changes costs one
  // refresh, made by the caller at the end, instead of one for each switch.
  for (const auto& [key, box] : switches_) {
    connect(box, &QCheckBox::toggled, this, [this] {
      if (guard_ == 0) refresh_services_state();
    });
  }
  connect(numbers_.at("contacts_archive_days"), &QSpinBox::valueChanged, this, [this] {
    if (guard_ == 0) refresh_services_state();
  });
}

// Text fields are filled when they are still empty, so text that is already there survives a
// second call. Switches and the day count have no empty state and use their own tests further
// down.
void WizardForm::fill_defaults() {
  if (data_root_field_->text().trimmed().isEmpty()) data_root_field_->setText(path_qtext(initial_data_root_));
  const Json& t = template_config_;
  // A missing key and a null both give an empty string, which leaves the field blank. Other values
  // are turned into text by json_text_form(), so the caller need not know their JSON type.
  const auto template_text = [&t](const char* key) -> std::string {
    const auto found = t.find(key);
    if (found == t.end() || found->is_null()) return {};
    return runtime::json_text_form(*found);
  };
  // Uses a plain setText(), so the change handlers run during the fill; setting server_ip, for
  // example, already updates the server previews. The emptiness test does not trim, so a field
  // holding just spaces is left alone.
  const auto fill = [this](const char* key, const std::string& value) {
    QLineEdit* field = text_field(key);
    if (field && field->text().isEmpty()) field->setText(runtime::qtext(value));
  };
  for (const char* key :
       {"technik_jmeno", "technik_podpis", "update_api_url", "spreadsheet_id", "sheets_url", "web_app_url"}) {
    fill(key, template_text(key));
  }
  const std::optional<fs::path> folders_root = infer_local_folders_root(t);
  // The same fallback order as folders_root(), without its first step, since the field is what is
  // being filled.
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
  // A box that is on stays on, even when the template says off. One that is off takes the
  // template's value, and the setter returns early if that is off as well.
  for (const auto& [key, on] : switches) {
    QCheckBox* box = switch_field(key);
    if (box && !box->isChecked()) set_checked_programmatically(box, on);
  }
  QSpinBox* days = number_field("contacts_archive_days");
  // A box at its minimum counts as not filled. A setting of 0 becomes 90, 30 stays 30, and 5000
  // would be clamped to 3650 by the setter.
  if (days && days->value() == days->minimum()) {
    set_value_programmatically(days, automation.contacts_archive_days == 0 ? 90 : automation.contacts_archive_days);
  }
  // Needed because the guarded setters above kept the toggled and valueChanged handlers quiet;
  // without it, enabled states and status text would not match the new values.
  refresh_services_state();
}

// When a key file is already at its destination, that file becomes the source, so the technician
// need not pick it again. A path already in the field wins. The error_code overload keeps the
// check from throwing; a path that cannot be examined counts as no key.
void WizardForm::take_existing_google_key() {
  const fs::path key = current_layout_paths().google_key_dest_path;
  std::error_code ec;
  QLineEdit* field = text_field("google_key_source_path");
  if (fs::is_regular_file(key, ec) && field->text().trimmed().isEmpty()) field->setText(path_qtext(key));
}

// Null is accepted, so callers can pass a lookup result straight in. Equal text returns early and
// emits nothing. The guard does not block signals: textChanged still fires, and handlers that do
// not look at guard_ still run.
void WizardForm::set_text_programmatically(QLineEdit* field, const QString& text) {
  if (!field || field->text() == text) return;
  Guard guard(guard_);
  field->setText(text);
}

// The toggled handler sees the guard and skips its refresh, so the caller has to call
// refresh_services_state() once it is done.
void WizardForm::set_checked_programmatically(QCheckBox* box, bool checked) {
  if (!box || box->isChecked() == checked) return;
  Guard guard(guard_);
  box->setChecked(checked);
}

void WizardForm::set_value_programmatically(QSpinBox* box, int value) {
  if (!box) return;
  // Clamped before the comparison, so a value that ends up on the current number counts as no
  // change: with a maximum of 3650, asking for 4000 while the box shows 3650 emits nothing.
  const int clamped = std::clamp(value, box->minimum(), box->maximum());
  if (box->value() == clamped) return;
  Guard guard(guard_);
  box->setValue(clamped);
}

// Derived from the current name on each call and not stored. Once the name changes, the previous
// suggestion no longer equals the new one, so signature_override_ has to remember whether the text
// was the user's own.
QString WizardForm::suggested_signature() const {
  return runtime::qtext(build_default_sms_signature(field_text("technik_jmeno").toStdString()));
}

// Works out the flag for values that were loaded, not typed. It is set when signature and
// suggestion are both non-empty and differ; if either is blank, the signature remains open to
// automatic updates.
void WizardForm::sync_signature_override() {
  const QString signature = field_text("technik_podpis");
  const QString suggestion = suggested_signature();
  signature_override_ = !signature.isEmpty() && !suggestion.isEmpty() && signature != suggestion;
}

void WizardForm::refresh_signature(SignatureRefresh mode) {
  QLineEdit* field = text_field("technik_podpis");
  const bool empty = field->text().trimmed().isEmpty();
  // An empty field is filled in each mode. With text present, forced replaces it, plain replaces
  // it unless the user has overridden it, and only_when_empty keeps it.
  const bool replace =
      mode == SignatureRefresh::forced || empty || (mode == SignatureRefresh::plain && !signature_override_);
  if (!replace) return;
  set_text_programmatically(field, suggested_signature());
  // The field now holds the suggestion itself, so it follows the name again.
  signature_override_ = false;
}

void WizardForm::on_signature_edited(const QString& text) {
  if (guard_ > 0) return;
  const QString typed = text.trimmed();
  // Clearing the field means going back to the automatic signature: the suggestion reappears at
  // once. With no name to build on, it is whatever build_default_sms_signature() gives for an
  // empty one.
  if (typed.isEmpty()) {
    signature_override_ = false;
    refresh_signature(SignatureRefresh::forced);
    return;
  }
  // Typing exactly the suggestion ends the override, and the next name change will update the
  // signature again. Spaces at either end of the typed text make no difference.
  signature_override_ = typed != suggested_signature();
}

// Reads the field itself and not folders_root(), whose fallbacks would show paths under a root
// nobody entered. Blank previews let their placeholders show through, which explain how the paths
// are formed.
void WizardForm::refresh_local_folder_previews() {
  const QString root = field_text("folders_root_path");
  if (root.isEmpty()) {
    set_text_programmatically(preview_field("klienti_path"), {});
    set_text_programmatically(preview_field("fotky_mobil_external_path"), {});
    return;
  }
  const LocalFolderPaths local = build_local_folder_paths(root.toStdString());
  set_text_programmatically(preview_field("klienti_path"), path_qtext(local.klienti_path));
  set_text_programmatically(preview_field("fotky_mobil_external_path"), path_qtext(local.fotky_mobil_external_path));
}

void WizardForm::refresh_server_previews() {
  // All three previews are built from the same normalized host, so they cannot disagree about the
  // server. The name affects just the last one; the setter leaves the other two untouched when
  // their text has not changed.
  const std::string host = normalize_server_host(field_text("server_ip").toStdString());
  set_text_programmatically(preview_field("vpn_ping_ip"), runtime::qtext(host));
  set_text_programmatically(preview_field("z_unc_root"), runtime::qtext(build_server_unc_root(host)));
  set_text_programmatically(preview_field("server_path"),
                            runtime::qtext(build_server_path(host, field_text("technik_jmeno").toStdString())));
}

// For use after several fields were filled at once. A field whose text did not change emits no
// signal, so its dependents are recomputed here directly.
void WizardForm::refresh_derived_fields(SignatureRefresh signature_mode) {
  refresh_signature(signature_mode);
  refresh_local_folder_previews();
  refresh_server_previews();
}

// Brings the enabled states and the summary in line with the switches. Disabling a field does not
// clear it: its text returns with the switch, and values() reads it either way. Missing widgets
// fall back to the same defaults as in values().
void WizardForm::refresh_services_state() {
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
  // Each switch contributes one line in either state, so the label keeps three entries. The day
  // count appears in the contacts line while contacts are on: a value of 90 fills %1 with 90.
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

void WizardForm::choose_folder(const std::string& key) {
  QLineEdit* field = key == "data_root" ? data_root_field_ : text_field(key);
  if (!field) return;
  // The dialog opens at the current path when there is one. Otherwise the work folders start from
  // their default root, and any other key from the Technik folder of the selected data root.
  QString start = field->text().trimmed();
  if (start.isEmpty()) {
    start = key == "folders_root_path" ? path_qtext(get_default_folders_root())
                                       : path_qtext(current_layout_paths().technik_root);
  }
  const QString chosen = gui::MessageBox::existing_directory(owner_, QStringLiteral("Vyberte slozku"), start);
  // An empty result means cancelled and leaves the field as it was. The plain setText() fires
  // textChanged, so a chosen work folder updates its previews just like a typed one.
  if (!chosen.isEmpty()) field->setText(chosen);
}

void WizardForm::choose_file(const std::string& key) {
  QLineEdit* field = text_field(key);
  if (!field) return;
  QString start = field->text().trimmed();
  // Resolved from the data root as it stands now, so the starting folder follows a root changed
  // earlier on the page.
  if (start.isEmpty()) start = path_qtext(current_layout_paths().technik_root);
  const QString chosen =
      gui::MessageBox::open_file_name(owner_, QStringLiteral("Vyberte soubor"), start, runtime::qtext(JSON_FILTER));
  // Cancelling keeps the old path. A new one fires textChanged, which refreshes the key status for
  // the chosen file.
  if (!chosen.isEmpty()) field->setText(chosen);
}

void WizardForm::refresh_google_key_status() {
  const QString text = field_text("google_key_source_path");
  // With no source given, the status describes the file at the destination, so a key that is
  // already installed there is still reported.
  const fs::path candidate =
      text.isEmpty() ? current_layout_paths().google_key_dest_path : config_path_text_to_path(text.toStdString());
  google_key_status_->setText(runtime::qtext(google_key_status_text(candidate)));
}

}  // namespace wizard

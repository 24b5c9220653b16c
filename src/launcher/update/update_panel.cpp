#include "launcher/update/update_panel.h"
#include "gui/object_name.h"

#include "launcher/update/update_check.h"
#include "ui_material3/apply.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace launcher {

UpdatePanelState UpdatePanelState::message(QString title, QString status, QString version, QString notes) {
  UpdatePanelState state;
  state.title = std::move(title);
  state.status = std::move(status);
  state.version = std::move(version);
  state.notes = std::move(notes);
  return state;
}

UpdatePanelState UpdatePanelState::working(QString title, QString status, QString version, QString notes) {
  UpdatePanelState state = message(std::move(title), std::move(status), std::move(version), std::move(notes));
  state.progress_visible = true;
  // While busy is set, show_state ignores percent. A caller that wants a measured bar has to clear
  // busy and fill percent.
  state.busy = true;
  state.dismissible = false;
  return state;
}

UpdatePanel::UpdatePanel(QWidget* parent) : ui_material3::M3Card(parent, false) {
  auto* layout = new QVBoxLayout(this);
  const ui_material3::Spacing space = ui_material3::spacing();
  layout->setContentsMargins(space.md, space.md, space.md, space.md);
  layout->setSpacing(space.sm);

  auto* header = new QHBoxLayout();
  title_ = gui::named(new QLabel(QStringLiteral("Aktualizace aplikace"), this), "m3HeaderSubtitle");
  details_ = gui::named(new ui_material3::M3Button(QStringLiteral("Podrobnosti"), QStringLiteral("text"), this),
                        "updateDetails");
  hide_ = gui::named(new ui_material3::M3Button(QStringLiteral("Skrýt"), QStringLiteral("text"), this), "hideUpdate");
  header->addWidget(title_, 1);
  header->addWidget(details_);
  header->addWidget(hide_);
  layout->addLayout(header);

  version_ = gui::named(new QLabel(this), "updateVersion");
  version_->setProperty("m3Role", QStringLiteral("muted"));
  version_->setWordWrap(true);
  version_->setVisible(false);
  layout->addWidget(version_);

  status_ = gui::named(new QLabel(this), "updateStatus");
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);

  notes_title_ = gui::named(new QLabel(QStringLiteral("Co je nové"), this), "m3HeaderSubtitle");
  notes_ = gui::named(new QPlainTextEdit(this), "updateNotes");
  notes_->setReadOnly(true);
  notes_->setMaximumHeight(110);
  notes_->setPlaceholderText(QStringLiteral("Release notes budou zobrazeny tady."));
  notes_title_->setVisible(false);
  notes_->setVisible(false);
  layout->addWidget(notes_title_);
  layout->addWidget(notes_);

  progress_ = gui::named(new QProgressBar(this), "updateProgress");
  progress_->setTextVisible(false);
  progress_->setVisible(false);
  layout->addWidget(progress_);

  setVisible(false);
  connect(details_, &QPushButton::clicked, this, &UpdatePanel::details_requested);
  connect(hide_, &QPushButton::clicked, this, &UpdatePanel::hide_panel);
}

void UpdatePanel::show_state(const UpdatePanelState& state) {
  // An empty title brings back the default text instead of leaving the previous state's title in
  // place.
  title_->setText(state.title.isEmpty() ? QStringLiteral("Aktualizace aplikace") : state.title);
  status_->setText(state.status);
  const QString version = state.version.trimmed();
  version_->setText(version);
  version_->setVisible(!version.isEmpty());

  // Visibility follows the shortened preview, not the raw notes, so the heading never stands above
  // an empty box.
  const QString preview = QString::fromStdString(
      release_notes_preview(state.notes.toStdString(), PANEL_NOTES_MAX_LINES, PANEL_NOTES_MAX_CHARS));
  notes_->setPlainText(preview);
  notes_title_->setVisible(!preview.isEmpty());
  notes_->setVisible(!preview.isEmpty());

  if (state.progress_visible) {
    if (state.busy || !state.percent) {
      // Qt draws a range of 0 to 0 as an endless busy animation. With busy false, a percent of 42
      // gives a bar at 42, while 140 is clamped to 100 and -5 to 0.
      progress_->setRange(0, 0);
    } else {
      progress_->setRange(0, 100);
      progress_->setValue(std::clamp(*state.percent, 0, 100));
    }
  }
  progress_->setVisible(state.progress_visible);

  dismissible_ = state.dismissible;
  hide_->setVisible(state.dismissible);
  setVisible(true);
}

void UpdatePanel::hide_panel() {
  // The button is already hidden in such a state; this check also covers direct calls to the slot.
  if (!dismissible_) {
    return;
  }
  setVisible(false);
}

}  // namespace launcher

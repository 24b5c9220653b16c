#include "launcher/update/version_dialog.h"
#include "gui/object_name.h"

#include "ui_material3/apply.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace launcher {

VersionDialog::VersionDialog(QWidget* parent, const QString& text, bool debug_mode) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Verze / Update status"));
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);
  const ui_material3::Spacing space = ui_material3::spacing();
  layout->setContentsMargins(space.md, space.md, space.md, space.md);
  layout->setSpacing(ui_material3::gap::cards);

  view_ = gui::named(new QPlainTextEdit(this), "versionText");
  view_->setReadOnly(true);
  view_->setPlainText(text);
  layout->addWidget(view_, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(space.sm);
  if (debug_mode) {
    check_now_ = gui::named(
        new ui_material3::M3Button(QStringLiteral("Zkontrolovat ted"), QStringLiteral("outlined"), this), "checkNow");
    simulate_ = gui::named(
        new ui_material3::M3Button(QStringLiteral("Simulovat starsi verzi"), QStringLiteral("outlined"), this),
        "simulateOlder");
    buttons->addWidget(check_now_);
    buttons->addWidget(simulate_);
    connect(check_now_, &QPushButton::clicked, this, &VersionDialog::check_now_requested);
    connect(simulate_, &QPushButton::clicked, this, &VersionDialog::simulate_requested);
  }
  buttons->addStretch(1);
  copy_ = gui::named(new ui_material3::M3Button(QStringLiteral("Kopirovat detaily"), QStringLiteral("outlined"), this),
                     "copyDetails");
  close_ =
      gui::named(new ui_material3::M3Button(QStringLiteral("Zavrit"), QStringLiteral("filled"), this), "closeVersion");
  buttons->addWidget(copy_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);

  connect(copy_, &QPushButton::clicked, this, [this] { emit copy_requested(view_->toPlainText()); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace launcher

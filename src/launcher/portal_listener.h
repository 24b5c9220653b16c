#pragma once

// The desktop portal's change signal for the colour scheme, on systems with a
// session bus (not Windows). The bus calls a named slot; this is it.

#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace launcher {

class PortalListener : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void scheme_changed(const QVariant& value);

 public slots:
  void on_setting(const QString& name_space, const QString& key, const QDBusVariant& value) {
    if (name_space == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme")) {
      emit scheme_changed(value.variant());
    }
  }
};

}  // namespace launcher

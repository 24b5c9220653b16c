#pragma once

// A part given, where it is made, the object name it is known by: the names
// of a window's parts are how the tests and the screenshots find them, and a
// kit's style sheet matches some of them.

#include <QObject>
#include <QString>

namespace gui {

template <class Part>
Part* named(Part* part, const char* object_name) {
  part->setObjectName(QString::fromUtf8(object_name));
  return part;
}

}  // namespace gui

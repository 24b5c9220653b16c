#pragma once

// A window's part found by its object name, as a technician's click or a
// screenshot would find it, without the window handing out its members. A
// missing part throws: the test fails at that call with the part's name
// instead of crashing on a null pointer later, and a benchmark stops with it.

#include <QObject>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace test_support {

template <class Part>
Part* part(const QObject& window, const char* object_name) {
  auto* found = window.findChild<Part*>(QString::fromUtf8(object_name));
  if (found == nullptr) {
    throw std::runtime_error(std::string("the window has no part named ") + object_name);
  }
  return found;
}

// The nearest widget of this type around `inner`: a frame that has no name of
// its own (the kit's cards share theirs with the style sheet) is found by what
// it holds.
template <class Holder>
Holder* holder_of(const QWidget* inner) {
  for (QWidget* up = inner != nullptr ? inner->parentWidget() : nullptr; up != nullptr; up = up->parentWidget()) {
    if (auto* found = qobject_cast<Holder*>(up)) {
      return found;
    }
  }
  throw std::runtime_error("no holder of the asked type around " +
                           (inner != nullptr ? inner->objectName().toStdString() : std::string("nothing")));
}

}  // namespace test_support

#pragma once

// A window's part found by its object name, as a technician's click or a
// screenshot would find it, without the window handing out its members. A
// missing part fails the test at the line that asked for it.

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace test_support {

template <class Part>
Part* part(const QWidget& window, const char* object_name) {
  auto* found = window.findChild<Part*>(QString::fromUtf8(object_name));
  if (found == nullptr) {
    ADD_FAILURE() << "the window has no part named " << object_name;
  }
  return found;
}

}  // namespace test_support

// A process that starts Qt Core and ends: the floor, and with the desktop
// libraries linked in, what they would add to every start.

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return 0;
}

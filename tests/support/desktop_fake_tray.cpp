// tarvo-fake-tray: a taskbar with one tray icon for the VPN task's tests. A
// right click on the icon opens a menu that shows the connect entry's image;
// a left click on that entry "connects" by writing "connected" into the state
// file, which the tests' fake ping reads. Every click is logged.
//
//   tarvo-fake-tray --tray-icon PNG --entry PNG --state FILE --log FILE
//                   [--icon-x N] [--no-connect] [--no-entry]
//
// It prints "ready" once the taskbar and the icon are on the screen. (Qt's
// application object takes --icon for itself, hence --tray-icon.)

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

struct Options {
  QString icon;
  QString entry;
  QString state;
  QString log;
  int icon_x = -1;
  bool connects = true;
  bool shows_entry = true;
};

void append(const QString& file, const QString& line) {
  QFile f(file);
  if (f.open(QIODevice::Append | QIODevice::Text)) QTextStream(&f) << line << '\n';
}

constexpr Qt::WindowFlags kFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;

class Menu : public QWidget {
 public:
  explicit Menu(const Options& o) : QWidget(nullptr, kFlags), o_(o), entry_(o.entry) { setFixedSize(220, 110); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xF2, 0xF2, 0xF2));
    p.setPen(QColor(0x90, 0x90, 0x90));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.fillRect(QRect(8, 10, 120, 10), QColor(0xC8, 0xC8, 0xC8));  // another entry
    p.fillRect(QRect(8, 80, 90, 10), QColor(0xC8, 0xC8, 0xC8));
    if (o_.shows_entry) p.drawImage(entry_at(), entry_);
  }

  void mousePressEvent(QMouseEvent* e) override {
    const bool on_entry = o_.shows_entry && QRect(entry_at(), entry_.size()).contains(e->position().toPoint());
    append(
        o_.log,
        QString("menu %1 %2").arg(e->button() == Qt::LeftButton ? "left" : "other", on_entry ? "entry" : "elsewhere"));
    if (on_entry && e->button() == Qt::LeftButton && o_.connects) append(o_.state, "connected");
    hide();
  }

 private:
  static QPoint entry_at() { return {30, 44}; }
  const Options& o_;
  QImage entry_;
};

class Icon : public QLabel {
 public:
  Icon(const Options& o, Menu* menu, QWidget* taskbar) : QLabel(taskbar), o_(o), menu_(menu) {
    setPixmap(QPixmap(o.icon));
    setFixedSize(pixmap().size());
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    append(o_.log, e->button() == Qt::RightButton ? "icon right" : "icon other");
    if (e->button() != Qt::RightButton) return;
    // Menus of tray icons open above the taskbar, a little to the left.
    const QPoint at = mapToGlobal(QPoint(0, 0));
    menu_->move(at.x() - 150, at.y() - menu_->height() - 20);
    menu_->show();
    menu_->raise();
  }

 private:
  const Options& o_;
  Menu* menu_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString next = i + 1 < args.size() ? args[i + 1] : QString();
    if (args[i] == "--tray-icon")
      o.icon = next, ++i;
    else if (args[i] == "--entry")
      o.entry = next, ++i;
    else if (args[i] == "--state")
      o.state = next, ++i;
    else if (args[i] == "--log")
      o.log = next, ++i;
    else if (args[i] == "--icon-x")
      o.icon_x = next.toInt(), ++i;
    else if (args[i] == "--no-connect")
      o.connects = false;
    else if (args[i] == "--no-entry")
      o.shows_entry = false;
  }
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget taskbar(nullptr, kFlags);
  taskbar.setAutoFillBackground(true);
  QPalette palette = taskbar.palette();
  palette.setColor(QPalette::Window, QColor(0x20, 0x25, 0x2B));
  taskbar.setPalette(palette);
  taskbar.setGeometry(0, screen.height() - 40, screen.width(), 40);
  Menu menu(o);
  Icon icon(o, &menu, &taskbar);
  icon.move(o.icon_x >= 0 ? o.icon_x : screen.width() - 120, (40 - icon.height()) / 2);
  taskbar.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (taskbar.windowHandle() != nullptr && taskbar.windowHandle()->isExposed()) {
      poll.stop();
      // One more round so that the pixels are on the screen, not only promised.
      QTimer::singleShot(100, [] {
        std::printf("ready\n");
        std::fflush(stdout);
      });
    }
  });
  poll.start(20);
  return app.exec();
}

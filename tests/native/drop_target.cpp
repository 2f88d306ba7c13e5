// A drop target for the drag tests: a window titled by the first argument at
// (x, y) = the second and third, 200 × 200, that writes the URIs of what is
// dropped on it, one a line, to the file named by the fourth, and ends.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QPainter>

namespace {

class DropTarget : public QRasterWindow {
 public:
  explicit DropTarget(QString out) : out_(std::move(out)) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(0, 0, width(), height()), Qt::darkCyan); }

  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(e);
        if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(e);
        QFile file(out_);
        if (file.open(QIODevice::WriteOnly)) {
          file.write(drop->mimeData()->data("text/uri-list"));
        }
        drop->acceptProposedAction();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return true;
      }
      default:
        return QRasterWindow::event(e);
    }
  }

 private:
  QString out_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 5) return 2;
  DropTarget target(QString::fromLocal8Bit(argv[4]));
  target.setTitle(QString::fromLocal8Bit(argv[1]));
  target.setFlags(Qt::Window | Qt::FramelessWindowHint);
  target.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 200, 200);
  target.show();
  return app.exec();
}

#include "desktop_objects.h"

#include <filesystem>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "pmwp/pmwp.h"

namespace display::native {

namespace {

QString FileUri(const std::string& path) {
  return QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded());
}

// A GVariant string literal: quotes and backslashes in a name must not end
// the literal early and add items to the call.
std::string GVariantString(const QString& text) {
  std::string quoted = "'";
  for (char c : text.toStdString()) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

void OpenDefault(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace

std::string FileManagerMethod(ULONG view) {
  switch (view) {
    case OPEN_SETTINGS: return "ShowItemProperties";
    case OPEN_CONTENTS:
    case OPEN_TREE:
    case OPEN_DETAILS: return "ShowFolders";
    default: return "";
  }
}

std::vector<std::string> FileManagerCall(const std::string& method, const std::string& path) {
  return {"gdbus",
          "call",
          "--session",
          "--dest",
          "org.freedesktop.FileManager1",
          "--object-path",
          "/org/freedesktop/FileManager1",
          "--method",
          "org.freedesktop.FileManager1." + method,
          "[" + GVariantString(FileUri(path)) + "]",
          "''"};
}

bool OpenDesktopObject(const std::string& path, ULONG view) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return false;
  const std::string method = FileManagerMethod(view);
  if (method.empty()) {
    OpenDefault(path);
    return true;
  }
  // The call runs beside the event loop; when it fails (no file manager on
  // the session bus, no bus at all) the default view opens instead.
  const std::vector<std::string> argv = FileManagerCall(method, path);
  auto* process = new QProcess(QCoreApplication::instance());
  QStringList args;
  for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
  process->setProgram(QString::fromStdString(argv[0]));
  process->setArguments(args);
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, path](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) OpenDefault(path);
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, path](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    OpenDefault(path);
    process->deleteLater();
  });
  process->start();
  return true;
}

}  // namespace display::native

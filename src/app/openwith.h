#pragma once
// The applications that open files, through GIO's GAppInfo: the desktop
// file id stands for an application, the id's desktop file for its path.
// Files are their exact bytes, always handed over as arguments (file URIs
// or paths), never spliced into a command line or a shell. Main thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pf::OpenWith {

struct Application {
    QString id;       // the desktop file id ("org.example.Editor.desktop"), or
                      // a text reaching the desktop file when GIO gives none
    QString name;     // shown in menus
    QString iconName; // an icon-theme name, or empty
    QString iconFile; // an icon file, when the application names one by path
    QByteArray path;  // its desktop file
    bool operator==(const Application &o) const { return id == o.id; }
};

// The application the desktop opens the file with, if any.
std::optional<Application> defaultApplication(const QByteArray &path);

// Every application that can open any of the files, each once, in the
// order of first appearance, with the first file's default application
// first. When no file gives any, the first file's default alone; nothing
// when there is none.
QList<Application> applicationsForPaths(const QList<QByteArray> &paths);

// Opens all files in one request with the application of that desktop
// file id. False when there is no such application or GIO refuses.
bool openWith(const QString &desktopId, const QList<QByteArray> &files);

// Opens files with an application given by its path: a desktop file (all
// files in one request), or an executable, started once per file with the
// file as its only argument. False when nothing could be started.
bool openWithApplicationPath(const QString &appPath, const QList<QByteArray> &files);

} // namespace pf::OpenWith

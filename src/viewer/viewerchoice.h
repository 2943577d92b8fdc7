#pragma once
// Which viewer shows a path: a folder viewer for folders, the forced viewer
// mode, the first table record claiming the extension, and at last a look
// at the file's first 65536 bytes. Only regular files are read: a FIFO,
// socket or device is never opened. No widgets; any thread for the file
// functions, the choice reads the user defaults.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace pf {

// The paths a viewer window shows: existing regular files (a link is
// followed), in order. Folders, missing paths, FIFOs, sockets and devices
// are dropped.
QStringList viewablePaths(const QStringList &paths);
bool isRegularFile(const QString &path);     // follows a link
bool isReadableRegularFile(const QString &path);

// The content look: true when the first bytes read as text (see the
// viewer choice rules); a file that cannot be read counts as text.
bool sniffIsText(const QString &path);

struct ViewerChoice {
    int classNumber = -1; // a viewer class, viewerclass::Folder, or -1: look at the content
    QVariantMap record;   // the table record chosen (plug-ins need it)
};

// The automatic choice for a path over the given table records, with the
// forced viewer mode (an invalid QVariant when not set).
ViewerChoice chooseViewer(const QString &path, const QList<QVariantMap> &records, const QVariant &viewerMode);

} // namespace pf

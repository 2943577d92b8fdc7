#pragma once
// Reading HTML for the "Html/Rtf" viewer: the text decoded by its byte-order
// mark or <meta charset> (UTF-8 without one), and what a page may load
// besides itself: nothing from the network, only regular files below the
// page's own folder, each at most kMaxHtmlResourceBytes. No widgets; any
// thread.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace pf {

inline constexpr qint64 kMaxHtmlResourceBytes = 16ll * 1024 * 1024;

QString decodeHtml(const QByteArray &bytes);

// The bytes of a resource (picture, style sheet) that the page at
// `documentPath` names by `url`; nothing when it may not be loaded or
// cannot be read.
std::optional<QByteArray> loadHtmlResource(const QString &documentPath, const QUrl &url);

} // namespace pf

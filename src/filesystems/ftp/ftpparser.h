#pragma once
// FTPParser: raw folder listings into FTP listing entries. Three forms: the
// long UNIX form (ls -l), the DOS form of Windows servers and the HTML pages
// an HTTP proxy returns for an ftp:// folder. Stateless: any thread.
#include <QDateTime>
#include <QString>
#include <QHash>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace pf::ftp {

namespace keys {
inline const QString FTPName = QStringLiteral("FTPName");
inline const QString FTPSize = QStringLiteral("FTPSize");
inline const QString FTPrealsize = QStringLiteral("FTPrealsize");
inline const QString FTPType = QStringLiteral("FTPType");
inline const QString FTPOwner = QStringLiteral("FTPOwner");
inline const QString FTPGroup = QStringLiteral("FTPGroup");
inline const QString FTPPermissions = QStringLiteral("FTPPermissions");
inline const QString FTPDate = QStringLiteral("FTPDate");
inline const QString FTPLinkPath = QStringLiteral("FTPLinkPath");
inline const QString FTPFolder = QStringLiteral("FTPFolder");
inline const QString FTPFile = QStringLiteral("FTPFile");
inline const QString FTPLink = QStringLiteral("FTPLink");
inline const QString FTPSession = QStringLiteral("FTPSession");
} // namespace keys

// One FTP listing entry.
struct FTPListingEntry {
    enum Type { Folder, File, Link };
    QString name;        // "FTPName"
    QString sizeText;    // "FTPSize": "--" for folders
    quint64 realSize = 0; // "FTPrealsize"
    // Whether the line gave the exact size (files and links): a line
    // without one lists 0, and a page's "3k" is rounded; neither says what
    // a download must bring.
    bool sizeListed = true;
    Type type = File;    // "FTPType"
    QString owner;       // "FTPOwner": "--" when the form has none
    QString group;       // "FTPGroup"
    QString permissions; // "FTPPermissions": "---------" when the form has none
    QDateTime date;      // "FTPDate"
    QString linkPath;    // "FTPLinkPath": links only

    QString typeName() const;
    QVariantMap toMap() const;
};

// System types of a session: what the server said to SYST, or the proxy's pages.
enum SystemType { SystemUnix = 0, SystemWindows = 1, SystemHTML = 2 };

class FTPParser {
public:
    static FTPParser &defaultParser();
    // The clock the "now"-relative rules use (tests inject one); invalid:
    // the real clock.
    void setNow(const QDateTime &now) { m_now = now; }

    std::vector<FTPListingEntry> simpleParseListFromFTPString(const QString &text, int sysType) const;
    // The same entries one at a time, none kept (a big listing costs no
    // more than its rows); fn answers false to stop, and so does this.
    bool forEachEntry(const QString &text, int sysType, const std::function<bool(FTPListingEntry &)> &fn) const;
    // Keyed by name; a later entry replaces an earlier one of the same name.
    QHash<QString, FTPListingEntry> dictionaryFromParsedListFromFTPStream(const QString &text, int sysType) const;
    std::vector<FTPListingEntry> parseUnixString(const QString &text) const;
    std::vector<FTPListingEntry> parseWindowsString(const QString &text) const;
    std::vector<FTPListingEntry> parseListFromHTTPString(const QString &text) const;
    // The path between the first two double quotes of a PWD reply line (to
    // the end when the second is missing); nothing without a double quote.
    static std::optional<QString> parsePathFromPWDResponse(const QString &line);
    static QString formatFromHTTP(const QString &text);
    static QString formatForHTTP(const QString &text);

private:
    friend class FTPListingReader;
    QDateTime now() const;
    QDateTime m_now;
};

// The entries of a listing that comes a block at a time, none kept and no
// text of the whole listing made: each block is whole lines (the last may
// lack its line end). The HTML form is gathered and read at the end.
class FTPListingReader {
public:
    FTPListingReader(const FTPParser &parser, int sysType, std::function<bool(FTPListingEntry &)> fn);
    // False once fn answered false (nothing more is read then).
    bool feed(QStringView lines);
    bool finish();

private:
    const FTPParser &m_parser;
    std::function<bool(FTPListingEntry &)> m_fn;
    QDateTime m_now;
    int m_sysType;
    std::optional<bool> m_windows; // the form, from the listing's first character
    bool m_first = true;           // a "total" line is skipped only as the first
    bool m_going = true;
    QString m_html;
};

} // namespace pf::ftp

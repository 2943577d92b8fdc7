#include "textpaths.h"

#include "panelslog.h"

#include "base/filenames.h"
#include "base/privatedir.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::textPaths {

namespace {

// The process's alias folder: one numbered sub-folder per alias, each
// holding one link, so two items of the same display text never meet.
class AliasFolder {
public:
    ~AliasFolder()
    {
        if (m_root.isEmpty())
            return;
        // Only what was made here: links are unlinked, never followed.
        for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it) {
            const QByteArray link = QFile::encodeName(it.key());
            ::unlink(link.constData());
            ::rmdir(link.left(link.lastIndexOf('/')).constData());
        }
        ::rmdir(m_root.constData());
    }

    QString make(const QByteArray &target)
    {
        QMutexLocker lock(&m_mutex);
        if (m_root.isEmpty()) {
            Result<QString> dir = makePrivateSubdir(QStringLiteral("aliases-"));
            if (!dir) {
                qCWarning(lcPanels) << dir.error().message;
                return {};
            }
            m_root = QFile::encodeName(*dir);
            // Held for good: a window showing an item through its alias
            // holds the folder too, and its release must not take the
            // aliases other windows still read through.
            holdPrivateSubdir(m_root);
        }
        if (const auto it = m_made.constFind(target); it != m_made.constEnd())
            return *it;
        const qsizetype slash = target.lastIndexOf('/');
        // The alias's own name must have a text form itself.
        QString shown = fileNames::displayText(target.mid(slash + 1));
        if (shown.isEmpty() || shown == QLatin1String(".") || shown == QLatin1String(".."))
            shown = QStringLiteral("item");
        const QByteArray sub = m_root + "/" + QByteArray::number(++m_count);
        const QByteArray link = sub + "/" + QFile::encodeName(shown);
        if (::mkdir(sub.constData(), 0700) != 0 || ::symlink(target.constData(), link.constData()) != 0) {
            qCWarning(lcPanels) << "Cannot make an alias:" << std::strerror(errno);
            return {};
        }
        const QString alias = QFile::decodeName(link);
        m_made.insert(target, alias);
        m_targets.insert(alias, target);
        return alias;
    }

    QByteArray target(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        if (m_targets.isEmpty())
            return {};
        if (const auto it = m_targets.constFind(text); it != m_targets.constEnd())
            return *it;
        // A path below an aliased folder: the folder's bytes and the rest.
        for (qsizetype slash = text.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = text.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            if (const auto it = m_targets.constFind(text.left(slash)); it != m_targets.constEnd())
                return *it + QFile::encodeName(text.mid(slash));
        }
        return {};
    }

private:
    mutable QMutex m_mutex;
    QByteArray m_root;
    int m_count = 0;
    QHash<QByteArray, QString> m_made;    // item → alias
    QHash<QString, QByteArray> m_targets; // alias → item
};

AliasFolder &aliases()
{
    static AliasFolder folder;
    return folder;
}

} // namespace

QString exactText(const QByteArray &path)
{
    const QString text = QFile::decodeName(path);
    return QFile::encodeName(text) == path ? text : QString();
}

QString forOpening(const QByteArray &path)
{
    if (path.isEmpty())
        return {};
    const QString text = exactText(path);
    if (!text.isNull())
        return text;
    return aliases().make(path);
}

QString forWriting(const QByteArray &path)
{
    const QString text = exactText(path);
    if (!text.isNull() || !path.startsWith('/'))
        return text;
    const qsizetype slash = path.lastIndexOf('/');
    const QString name = exactText(path.mid(slash + 1));
    if (name.isEmpty() || slash <= 0)
        return {};
    const QString folder = forOpening(path.left(slash));
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QByteArray bytesOf(const QString &text)
{
    const QByteArray aliased = aliases().target(text);
    return aliased.isEmpty() ? QFile::encodeName(text) : aliased;
}

QByteArray itemOf(const QByteArray &path)
{
    // Aliases are named with text: a path that is not text is none of them.
    const QString text = exactText(path);
    const QByteArray aliased = text.isNull() ? QByteArray() : aliases().target(text);
    return aliased.isEmpty() ? path : aliased;
}

} // namespace pf::textPaths

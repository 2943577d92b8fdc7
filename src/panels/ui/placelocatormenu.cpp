#include "placelocatormenu.h"

#include "base/places.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace pf {

PlaceLocatorMenu::PlaceLocatorMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    connect(this, &QMenu::aboutToShow, this, &PlaceLocatorMenu::update);
}

QString PlaceLocatorMenu::correctPath(const QString &path)
{
    const QString root = Places::volumeRootOf(path);
    QString text = Places::volumeDisplayName(root) + QLatin1Char('/');
    QString rest = path.mid(root == QLatin1String("/") ? 1 : root.size());
    for (const QString &c : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        text += c + QLatin1Char('/');
    return text;
}

void PlaceLocatorMenu::update()
{
    clear();
    QFileIconProvider icons;
    for (const PlaceLocator::Entry &e : m_locator.update()) {
        QAction *a = addAction(icons.icon(QFileInfo(e.mountPoint)).pixmap(16, 16), correctPath(e.path));
        a->setData(e.path);
        connect(a, &QAction::triggered, this, [this, path = e.path] {
            if (m_host)
                m_host(path);
        });
    }
}

} // namespace pf

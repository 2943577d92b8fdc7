/*
 * Fills a menu with the locator's entries each time it is about to show, and hands the chosen
 * entry's path to the host callback.
 */
#include "placelocatormenu.h"

#include "base/filenames.h"
#include "base/places.h"
#include "panels/extensions.h"

namespace pf {

PlaceLocatorMenu::PlaceLocatorMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    connect(this, &QMenu::aboutToShow, this, &PlaceLocatorMenu::update);
}

QString PlaceLocatorMenu::correctPath(const QByteArray &path)
{
    const QByteArray root = Places::volumeRootOf(path);
    QString text = Places::volumeDisplayName(root) + QLatin1Char('/');
    // The root's bytes are cut off, as its display name stands for them: with /mnt/usb named USB,
    // /mnt/usb/a/b becomes USB/a/b/. Empty pieces are skipped, so the root alone gives USB/.
    for (const QByteArray &c : path.mid(root == "/" ? 1 : root.size()).split('/'))
        if (!c.isEmpty())
            text += fileNames::displayText(c) + QLatin1Char('/');
    return text;
}

void PlaceLocatorMenu::update()
{
    clear();
    for (const PlaceLocator::Entry &e : m_locator.update()) {
        const QString icon = e.mountPoint == "/" ? QStringLiteral("drive-harddisk") : getIconForPath(e.mountPoint);
        QAction *a = addAction(themeIcon(icon).pixmap(16, 16), correctPath(e.path));
        a->setData(e.path);
        connect(a, &QAction::triggered, this, [this, path = e.path] {
            if (m_host)
                m_host(path);
        });
    }
}

} // namespace pf

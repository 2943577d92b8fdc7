/*
 * Makes a QIcon whose real icon is looked up only when something needs its pixels or its list of
 * sizes. Those requests go through icon(), which resolves the theme name or the fallback once and
 * keeps the result; the name, and the size before that moment, are answered without a lookup.
 */
#include "deferredicon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace pf {

namespace {

class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(const QString &name, QStyle::StandardPixmap fallback) : m_name(name), m_fallback(fallback) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    // Themes and the style scale to any size: asking for the size a button
    // lays out with does not need the pixmaps yet.
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_icon ? m_icon->actualSize(size, mode, state) : size;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return m_name; }
    QString key() const override { return QStringLiteral("pf.deferred"); }
    QIconEngine *clone() const override
    {
        auto *copy = new DeferredIconEngine(m_name, m_fallback);
        // A copy of a resolved icon shares the result and needs no second lookup; a copy of an
        // unresolved one stays deferred.
        copy->m_icon = m_icon;
        return copy;
    }

private:
    const QIcon &icon()
    {
        if (!m_icon) {
            QIcon made = QIcon::fromTheme(m_name);
            if (made.isNull())
                made = QApplication::style()->standardIcon(m_fallback);
            // Stored even when the fallback is null too, so the lookup runs once per engine and a
            // later theme change is not followed.
            m_icon = made;
        }
        return *m_icon;
    }

    QString m_name;
    QStyle::StandardPixmap m_fallback;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon deferredIcon(const QString &themeName, QStyle::StandardPixmap fallback)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DeferredIconEngine(themeName, fallback));
}

} // namespace pf

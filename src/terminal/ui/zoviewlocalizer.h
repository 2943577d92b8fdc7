#pragma once
// Replaces the texts of a window and of everything inside it (titles,
// labels, button and group titles, tab labels, column headers, tool tips)
// by their translations in a strings table: a translation context of the
// application's translators ("zOraz", "configPanel"). A text the table has
// no entry for stays as it is; an empty text stays empty. Check boxes are
// sized to fit their new titles; other buttons keep their size.
// Main thread only.
#include <QString>

class QWidget;

namespace pf {

class ZOViewLocalizer {
public:
    static void localizeWindow(QWidget *window, const QString &table);
    static void localizeView(QWidget *view, const QString &table);

    explicit ZOViewLocalizer(const QString &table);
    void localizeWindow(QWidget *window) const;
    void localizeView(QWidget *view) const;
    QString localizedString(const QString &text) const;

private:
    QByteArray m_table;
};

} // namespace pf

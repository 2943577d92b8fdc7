#pragma once
// The toolbar's customise dialog: the allowed items on the left, the items
// shown on the right; Add, Remove, Up and Down edit the shown list, Use
// Defaults puts the default items back. Separators and spaces may be added
// any number of times; every other item once. Items that cannot be made
// now (a folder that is gone) are not offered.
#include <QDialog>
#include <QStringList>
#include <functional>

class QListWidget;
class QListWidgetItem;

namespace pf {

class ToolbarCustomizer : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizer(const QStringList &allowed, const QStringList &items, const QStringList &defaults,
                      std::function<bool(const QString &)> canMake, QWidget *parent = nullptr);

    QStringList items() const;
    // The name a list shows for an identifier.
    static QString displayName(const QString &identifier);

    // The buttons' work, also for tests.
    void addSelected();
    void removeSelected();
    void moveSelected(int delta);
    void useDefaults();

    QListWidget *allowedList() const { return m_allowed; }
    QListWidget *itemsList() const { return m_items; }

private:
    QListWidgetItem *makeRow(const QString &identifier) const;
    void refreshAllowed();

    QStringList m_allowedIds;
    QStringList m_defaults;
    std::function<bool(const QString &)> m_canMake;
    QListWidget *m_allowed;
    QListWidget *m_items;
};

} // namespace pf

#pragma once
// The viewer order the preferences reorder ("ViewerClasses"), as the viewer
// provides it. Until the viewer installs its own source, the preferences
// show and reorder the records as they are stored.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace pf {

class ViewerTableSource {
public:
    virtual ~ViewerTableSource() = default;

    // Builds the records again (from "ViewerClasses" and what is installed).
    virtual void reloadItems() = 0;
    virtual int count() const = 0;
    // "MountName" (the viewer's name) and "HostName" (its file types as text).
    virtual QVariantMap recordAtIndex(int index) const = 0;
    // False when the record cannot move (first up, last down, no record).
    virtual bool moveUpRecordAtIndex(int index) = 0;
    virtual bool moveDownRecordAtIndex(int index) = 0;
    virtual void saveWithKey(const QString &key) = 0;

    using Factory = std::function<std::unique_ptr<ViewerTableSource>()>;
    // The composition installs the viewer's factory; an empty one restores
    // the stored list. Main thread.
    static void setFactory(Factory factory);
    static std::unique_ptr<ViewerTableSource> make();
};

// The records of "ViewerClasses" as stored, written back in their new order.
class StoredViewerTable : public ViewerTableSource {
public:
    StoredViewerTable();
    void reloadItems() override;
    int count() const override { return int(m_records.size()); }
    QVariantMap recordAtIndex(int index) const override;
    bool moveUpRecordAtIndex(int index) override;
    bool moveDownRecordAtIndex(int index) override;
    void saveWithKey(const QString &key) override;

private:
    QList<QVariantMap> m_records;
};

} // namespace pf

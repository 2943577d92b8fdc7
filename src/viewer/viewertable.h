#pragma once
// The ordered viewer choices: the seven built-in viewers and the registered
// viewer plug-ins, kept under "ViewerClasses". Each window, editor and the
// preferences' viewer page make their own table; it is rebuilt from the user
// defaults and stored again every time it loads. Main thread only.
#include "services/viewertablesource.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace pf {

// The built-in viewers' names and file extensions by class number (0 … 6);
// an empty extension stands for files without one.
struct BuiltInViewer {
    int number;
    const char *name;
    QStringList extensions;
};
const QList<BuiltInViewer> &builtInViewers();
QString builtInViewerName(int number); // empty outside 0 … 6

class KSViewerTableSource : public ViewerTableSource {
public:
    KSViewerTableSource(); // loads itself (reloadItems)

    void reloadItems() override;
    int count() const override { return int(m_records.size()); }
    QVariantMap recordAtIndex(int index) const override { return m_records.value(index); }
    bool moveUpRecordAtIndex(int index) override;
    bool moveDownRecordAtIndex(int index) override;
    void saveWithKey(const QString &key) override;

    const QList<QVariantMap> &records() const { return m_records; }
    const QList<QVariantMap> &pluginRecords() const { return m_pluginRecords; }
    bool alreadyHasPlugin(const QString &identifier) const;

    // The class number a record stands for: 0 … 6, 255 for a plug-in whose
    // bundle is still registered, -1 for none.
    static int classForRecord(const QVariantMap &record);
    // The bundle file name the plug-in registry has for the identifier
    // (the first whose value equals it); empty when none.
    static QString pluginWithIdentifier(const QString &identifier);

private:
    void addInstance(const QVariantMap &stored);
    void addPlugin(const QVariantMap &registryRecord);
    void addClass(const BuiltInViewer &viewer);

    QList<QVariantMap> m_records;
    QList<QVariantMap> m_pluginRecords;
};

} // namespace pf

// A send-to test plug-in with items made and edited by the user. Tests give
// the answer of its "sheet" in the application property "testSendToAnswer"
// (a map, or "cancel"); without it the plug-in asks for a folder name in a
// dialog over the configuration window. Every run posts "TestSendToRan"
// with the work object, the paths and the item's "ParamObj".
#include "base/notificationcenter.h"
#include "paneflux/plugininterfaces.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

// Runs a send-to target that does no sending: each start logs and posts a notification that shows
// what it was given. Principal hands out WorkClass, which creates Work objects. Starting with or
// without a parameter ends in the same three-argument method. Creating and editing an item both go
// through answer(), which takes its reply from an application property or, when that is unset,
// from a modal input dialog.
class Work final : public QObject, public pf::KSSendToPanefluxPlugin {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin pf::KSSendToPanefluxPlugin)
public:
    bool shouldAppeaarInToolbar() const override { return false; }
    QString toolBarIconName() const override { return {}; }
    QString uniqueIdentifier() const override { return {}; }
    int startOperationWithPaths(const QStringList &paths, pf::PanefluxProtocol *paneflux) override
    {
        // Forwards with an invalid QVariant, so a start without an item still posts
        // "TestSendToRan", with an invalid "paramObj".
        return startOperationWithPaths(paths, paneflux, QVariant());
    }
    bool shouldAutostart() const override { return false; }
    bool shouldAppearInExtrasMenu() const override { return false; }
    bool allowsManyInstances() const override { return false; }
    void unload() override {}
    QString itemTitle() const override { return QStringLiteral("Test Target"); }
    int startOperationWithPaths(const QStringList &paths, pf::PanefluxProtocol *, const QVariant &paramObj) override
    {
        qInfo("TestSendTo sent %lld items to %s", qlonglong(paths.size()), qPrintable(paramObj.toString()));
        // Posts this as a plain QObject pointer, so an observer can compare it with the object it
        // expects and tell whether the same instance ran twice.
        pf::NotificationCenter::defaultCenter().post(QStringLiteral("TestSendToRan"), QVariant::fromValue<QObject *>(this),
                                                     {{QStringLiteral("paths"), paths},
                                                      {QStringLiteral("paramObj"), paramObj}});
        return 0;
    }
    // A new item starts from an empty title, so the dialog's text field is blank.
    std::optional<QVariantMap> getNewItemAttributes(QWidget *parent) override { return answer(parent, {}); }
    std::optional<QVariantMap> changeAttributesForItemWithTitle(const QString &title, const QString &, const QVariant &,
                                                                QWidget *parent) override
    {
        // Only the title is used, as the text first shown in the dialog; the item's other
        // attributes do not influence the answer.
        return answer(parent, title);
    }

private:
    static std::optional<QVariantMap> answer(QWidget *parent, const QString &title)
    {
        const QVariant a = qApp->property("testSendToAnswer");
        // A map is returned as it stands, with no check of its keys, so a test must supply every
        // attribute it wants the item to have.
        if (a.typeId() == QMetaType::QVariantMap)
            return a.toMap();
        // Any other value that is set, not just "cancel", means the user gave up. The property has
        // to be unset (invalid) for the dialog to appear.
        if (a.isValid())
            return std::nullopt;
        bool ok = false;
        const QString folder = QInputDialog::getText(parent, QStringLiteral("Test Target"), QStringLiteral("Folder:"),
                                                     QLineEdit::Normal, title, &ok);
        // Accepting the dialog with an empty field counts as cancelling, so no item is made
        // without a folder.
        if (!ok || folder.isEmpty())
            return std::nullopt;
        // One text fills all three attributes: entering "/tmp/out" gives an item with that name,
        // that string and that object.
        return QVariantMap{{QStringLiteral("Name"), folder}, {QStringLiteral("ParamString"), folder},
                           {QStringLiteral("ParamObj"), folder}};
    }
};

class WorkClass final : public pf::KSGeneralPluginClass {
public:
    // The new object has no parent and Work never deletes itself, so its lifetime is up to the
    // caller.
    QObject *create() override { return new Work; }
};

class Principal final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("TestSendTo"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("Paneflux tests"); }
    QString pluginDescription() const override { return QStringLiteral("A send-to plug-in for tests"); }
    QString menuItemString() const override { return QStringLiteral("Test Target"); }
    int pluginType() const override { return pf::GeneralPluginKind; }
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    WorkClass m_class;
};

} // namespace

#include "testsendto.moc"

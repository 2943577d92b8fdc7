// Postrel: Send To → Mail. Items are the recipients the user keeps; running
// one makes a new message in the desktop's mail application with the
// selected items attached.
#include "postrelmail.h"
#include "sendtosheet.h"
#include "sendtotarget.h"

#include "paneflux/plugininterfaces.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPostrel, "pf.postrel")

namespace pf::postrel {

namespace {

// Serves two uses of one item: running it, which ends in composeMessage(), and making or editing
// it in a sheet. Only a run schedules the object's deletion; after a sheet it lives on until its
// owner deletes it.
class KSPostrelGeneral final : public sendto::SendToTarget {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin pf::KSSendToPanefluxPlugin)
public:
    QString uniqueIdentifier() const override { return QStringLiteral("com.Kestrum.Paneflux.Postrel.Plugin"); }
    QString itemTitle() const override { return QStringLiteral("Mail"); }

    int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *paneflux) override
    {
        return startOperationWithPaths(paths, paneflux, QVariant());
    }
    int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *, const QVariant &paramObj) override
    {
        // Only schedules the deletion, which waits for control to return to the event loop, so
        // m_recipient and the rest stay usable until this method ends. Standing first, it also
        // covers the early return for empty paths.
        deleteLater(); // one run, then the object goes
        // A parameter that is not a string gives an empty recipient: the message is still made,
        // with nobody filled in.
        m_recipient = paramObj.typeId() == QMetaType::QString ? paramObj.toString() : QString();
        if (paths.isEmpty())
            return 0; // nothing to send
        // A failure is logged and shown to the user here; the return value stays 0 either way, so
        // the caller cannot tell from it.
        if (auto sent = composeMessage(m_recipient, paths); !sent) {
            qCWarning(lcPostrel).noquote() << sent.error().message;
            sendto::alert(tr("Cannot create the message"), sent.error().message);
        }
        return 0;
    }

    std::optional<QVariantMap> getNewItemAttributes(QWidget *parentWindow) override
    {
        return sheet(tr("Add Mail Address"), parentWindow, nullptr);
    }
    std::optional<QVariantMap> changeAttributesForItemWithTitle(const QString &title, const QString &paramString,
                                                                const QVariant &paramObj, QWidget *parentWindow) override
    {
        const auto item = std::make_tuple(title, paramString, paramObj);
        // The sheet gets a pointer to a local, which is enough because sheet() has finished with
        // it when it returns.
        return sheet(tr("Edit Mail Address"), parentWindow, &item);
    }

private:
    using Item = std::tuple<QString, QString, QVariant>;
    // A null item means a new entry and leaves the fields empty.
    static std::optional<QVariantMap> sheet(const QString &action, QWidget *parent, const Item *item)
    {
        sendto::SendToSheet s(sendto::SendToSheet::Kind::Address, QStringLiteral("KSAddAddress"), parent);
        s.setIcon(QIcon::fromTheme(QStringLiteral("mail-message-new"), QIcon::fromTheme(QStringLiteral("internet-mail"))));
        // The contact files are read again each time a sheet opens, so changed cards show up
        // without a restart, at the cost of reading the folder before the sheet appears.
        s.setAddresses(addressEntries(readContacts(contactsFolder())));
        s.setActionField(action);
        if (item)
            s.setTitle(std::get<0>(*item), std::get<1>(*item), std::get<2>(*item));
        return s.run();
    }

    QString m_recipient;
};

class WorkClass final : public KSGeneralPluginClass {
public:
    // A fresh object without a parent for each call, as a run deletes the object it was started
    // on.
    QObject *create() override { return new KSPostrelGeneral; }
};

class KSPostrelPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Postrel"); }
    quint32 interfaceVersion() const override { return 0; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("Creates a message in your mail application and attaches selected items to be sent.");
    }
    QString menuItemString() const override { return QStringLiteral("Postrel"); }
    int pluginType() const override { return GeneralPluginKind; }
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    // Held by value: the pointer from pluginClass() is valid as long as the plugin object and must
    // not be deleted.
    WorkClass m_class;
};

} // namespace

} // namespace pf::postrel

#include "postrelplugin.moc"

// Apportal: Send To → Application or Script. Items name an application (a
// .desktop file) or an executable; running one opens the selected items
// with it.
#include "apportalopen.h"
#include "sendtosheet.h"
#include "sendtotarget.h"

#include "base/filenames.h"
#include "base/posix.h"
#include "panels/textpaths.h"
#include "services/favourites.h"
#include "paneflux/plugininterfaces.h"

#include <QFile>

namespace pf::apportal {

namespace {

const QString kChooserTitle = QStringLiteral("Select Application or Script");

std::optional<QByteArray> chooseApplication(QWidget *parent)
{
    return sendto::choosePath(kChooserTitle, QFile::encodeName(Favourites::applicationsFolder()), false, parent);
}

class KSSendToAppGeneral final : public sendto::SendToTarget {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin pf::KSSendToPanefluxPlugin)
public:
    QString uniqueIdentifier() const override { return QStringLiteral("com.Kestrum.Paneflux.Plugin.Apportal"); }
    QString itemTitle() const override { return QStringLiteral("Application or Script"); }

    int startOperationWithPaths(const QStringList &, PanefluxProtocol *) override
    {
        deleteLater();
        return 0;
    }
    int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *, const QVariant &paramObj) override
    {
        deleteLater(); // one run, then the object goes
        // The item's application by its bytes: a script whose name is not
        // UTF-8 is run itself, never a look-alike whose name shows the same.
        const QByteArray target = sendto::pathOfParam(paramObj);
        if (paramObj.isValid() && !paramObj.isNull()) {
            if (!target.isEmpty() && posix::statPath(target).ok()) {
                open(target, paths);
                return 0;
            }
            sendto::alert(tr("Application or Script not found"),
                          tr("Sorry but the application/script is not found at the path \"%1\".")
                              .arg(fileNames::displayText(target)));
        }
        // Chosen for this run only; the item keeps what it had.
        if (const auto chosen = chooseApplication(nullptr))
            open(*chosen, paths);
        return 0;
    }

    std::optional<QVariantMap> getNewItemAttributes(QWidget *parentWindow) override
    {
        return sheet(tr("Add Application or Script"), parentWindow, {}, {}, {});
    }
    std::optional<QVariantMap> changeAttributesForItemWithTitle(const QString &title, const QString &paramString,
                                                                const QVariant &paramObj, QWidget *parentWindow) override
    {
        return sheet(tr("Edit Application or Script"), parentWindow, title, paramString, paramObj);
    }

private:
    static void open(const QByteArray &application, const QStringList &paths)
    {
        // The host hands out texts that reach the items, an alias for a name
        // that is not UTF-8: the application gets each item's own bytes, as
        // Open With gives them. A script that edits in place (writes a new
        // file and renames it over the old one) would otherwise replace the
        // alias and leave the item as it was.
        QList<QByteArray> items;
        for (const QString &p : paths)
            items << textPaths::bytesOf(p);
        if (auto opened = openWithApplication(application, items); !opened)
            sendto::alert(tr("Cannot open the items"), opened.error().message);
    }
    static std::optional<QVariantMap> sheet(const QString &action, QWidget *parent, const QString &title,
                                            const QString &paramString, const QVariant &paramObj)
    {
        sendto::SendToSheet s(sendto::SendToSheet::Kind::Path, QStringLiteral("KSAppSelect"), parent);
        const QByteArray apps = QFile::encodeName(Favourites::applicationsFolder());
        if (posix::statPath(apps).ok())
            s.setIcon(sendto::iconForPath(apps));
        s.setChooser([&s] { return chooseApplication(&s); });
        s.setTitleForPath(sendto::applicationName);
        s.setActionField(action);
        if (!title.isEmpty() || paramObj.isValid())
            s.setTitle(title, paramString, paramObj);
        return s.run();
    }
};

class WorkClass final : public KSGeneralPluginClass {
public:
    QObject *create() override { return new KSSendToAppGeneral; }
};

class KSSendToAppPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Application or Script"); }
    quint32 interfaceVersion() const override { return 0; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("Sends files to be processed by an application or script.");
    }
    QString menuItemString() const override { return QStringLiteral("Send To App or Script"); }
    int pluginType() const override { return GeneralPluginKind; }
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    WorkClass m_class;
};

} // namespace

} // namespace pf::apportal

#include "apportalplugin.moc"

// Binward: Send To → Folder. Items name a folder; running one copies the
// selected items into it through the host object, without asking.
#include "sendtosheet.h"
#include "sendtotarget.h"

#include "base/filenames.h"
#include "base/posix.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"
#include "paneflux/plugininterfaces.h"

#include <QDir>
#include <QFileInfo>

namespace pf::binward {

namespace {

std::optional<QByteArray> chooseFolder(QWidget *parent)
{
    return sendto::choosePath(QStringLiteral("Select a Folder"), FileDialog::homeFolder(), true, parent);
}

class KSBinwardGeneralPlugin final : public sendto::SendToTarget {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin pf::KSSendToPanefluxPlugin)
public:
    QString uniqueIdentifier() const override { return QStringLiteral("com.Kestrum.Paneflux.Plugin.Binward"); }
    QString itemTitle() const override { return QStringLiteral("Folder"); }

    // Without an item's parameter there is no folder to copy into, so this form copies nothing and
    // asks nothing. The object must still go, as after a real run.
    int startOperationWithPaths(const QStringList &, PanefluxProtocol *) override
    {
        deleteLater();
        return 0;
    }
    // Three ways through: a stored folder that exists is copied into at once; a stored one that is
    // gone gives an alert, then the chooser; no stored parameter goes straight to the chooser. The
    // result is 0 in each case, so the caller cannot tell a cancelled run from a copy.
    int startOperationWithPaths(const QStringList &paths, PanefluxProtocol *paneflux, const QVariant &paramObj) override
    {
        deleteLater(); // one run, then the object goes
        // The item's folder by its bytes, never a look-alike of it.
        const QByteArray folder = sendto::pathOfParam(paramObj);
        if (paramObj.isValid() && !paramObj.isNull()) {
            const auto st = posix::statPath(folder, true);
            // An empty folder means the parameter held no usable path; it takes the alert branch
            // like a path that is missing or is not a directory.
            if (!folder.isEmpty() && st && st->isDir()) {
                copyInto(paneflux, paths, folder);
                return 0;
            }
            sendto::alert(tr("Folder not found"),
                          tr("Sorry, but the specified folder \"%1\" is no longer found. If you don't want to see "
                             "this message again, please reconfigure your Send To Menu.")
                              .arg(fileNames::displayText(folder)));
        }
        // Used for this run only: nothing here writes the choice back to the item, so a missing
        // folder is reported again next time. Cancelling copies nothing.
        if (const auto chosen = chooseFolder(nullptr))
            copyInto(paneflux, paths, *chosen);
        return 0;
    }

    std::optional<QVariantMap> getNewItemAttributes(QWidget *parentWindow) override
    {
        return sheet(tr("Add Folder"), parentWindow, {}, {}, {});
    }
    std::optional<QVariantMap> changeAttributesForItemWithTitle(const QString &title, const QString &paramString,
                                                                const QVariant &paramObj, QWidget *parentWindow) override
    {
        return sheet(tr("Edit Folder"), parentWindow, title, paramString, paramObj);
    }

private:
    static void copyInto(PanefluxProtocol *paneflux, const QStringList &paths, const QByteArray &folder)
    {
        // The host takes paths as text: one that reaches the folder itself.
        const QString target = textPaths::forOpening(folder);
        // No host, no selected items or no text for the folder ends the run without a message.
        if (paneflux && !paths.isEmpty() && !target.isNull())
            paneflux->copyPaths(paths, target, false);
    }
    // Adding and editing share this sheet. Adding passes an empty title and an invalid parameter,
    // so the fields are not filled in.
    static std::optional<QVariantMap> sheet(const QString &action, QWidget *parent, const QString &title,
                                            const QString &paramString, const QVariant &paramObj)
    {
        sendto::SendToSheet s(sendto::SendToSheet::Kind::Path, QStringLiteral("KSFolderSelect"), parent);
        // Any folder would do here: /usr only lends its icon, and without it the call is skipped.
        if (posix::statPath("/usr").ok())
            s.setIcon(sendto::iconForPath("/usr"));
        // The lambda refers to the local sheet, so it must not be called once this method has
        // returned. The sheet is also the parent of the folder dialog.
        s.setChooser([&s] { return chooseFolder(&s); });
        s.setActionField(action);
        // Either one is enough: an item with an empty title but a stored folder is still shown for
        // editing.
        if (!title.isEmpty() || paramObj.isValid())
            s.setTitle(title, paramString, paramObj);
        return s.run();
    }
};

class WorkClass final : public KSGeneralPluginClass {
public:
    // A new object per call, because a run ends with deleteLater and the object cannot serve
    // twice. One used only for its sheet does not reach that call, so its user has to delete it.
    QObject *create() override { return new KSBinwardGeneralPlugin; }
};

class KSBinwardPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Binward"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override { return QStringLiteral("Copies selected items into a specified folder"); }
    QString menuItemString() const override { return QStringLiteral("Binward"); }
    int pluginType() const override { return GeneralPluginKind; }
    // Points to a member, so it is valid only as long as the plug-in object and must not be
    // deleted by the caller.
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    WorkClass m_class;
};

} // namespace

} // namespace pf::binward

#include "binwardplugin.moc"

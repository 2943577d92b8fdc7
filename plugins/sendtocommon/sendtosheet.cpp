/*
 * Shows a modal dialog that edits one item, a title with either an address or a path, and returns
 * it as a map with the keys Name, ParamString and ParamObj. The constructor builds the fields of
 * one kind, and the other methods tell the kinds apart by whether m_sendTo or m_path is null.
 * Callers fill in the icon, texts and callbacks first and then call run(), which blocks until the
 * dialog closes. For paths, the field holds display text only, and the real bytes travel beside it
 * in m_obj. The free functions at the end turn paths and address entries into texts and icons.
 */
#include "sendtosheet.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/posix.h"
#include "panels/extensions.h"
#include "panels/ui/filedialog.h"
#include "pluginhost/ui/pluginalert.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gio/gdesktopappinfo.h>

namespace pf::sendto {

namespace {
const QString kName = QStringLiteral("Name");
const QString kParamString = QStringLiteral("ParamString");
const QString kParamObj = QStringLiteral("ParamObj");
} // namespace

SendToSheet::SendToSheet(Kind kind, const QString &objectName, QWidget *parent) : QDialog(parent), m_kind(kind)
{
    setObjectName(objectName);
    // Without a parent there is no window to block, so the sheet blocks the whole application
    // instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(64, 64);
    m_name = new QLabel(this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("TitleField"));

    auto *form = new QFormLayout;
    form->addRow(tr("Title:"), m_title);
    if (kind == Kind::Address) {
        m_sendTo = new QComboBox(this);
        m_sendTo->setObjectName(QStringLiteral("SendToField"));
        m_sendTo->setEditable(true);
        m_sendTo->setMinimumWidth(320);
        // textActivated comes from the user's choice, not from setEditText(), so filling the field
        // in setTitle() does not overwrite the item's own title.
        connect(m_sendTo, &QComboBox::textActivated, this, &SendToSheet::setSendTo);
        form->addRow(tr("Send to:"), m_sendTo);
    } else {
        m_path = new QLineEdit(this);
        m_path->setObjectName(QStringLiteral("PathField"));
        m_path->setReadOnly(true);
        m_path->setMinimumWidth(320);
        m_choose = new QPushButton(tr("Choose..."), this);
        auto *clear = new QPushButton(tr("Clear"), this);
        connect(m_choose, &QPushButton::clicked, this, &SendToSheet::performSet);
        // Both must go together: with m_obj left set, run() would return the old path under an
        // empty text. The title stays as it is.
        connect(clear, &QPushButton::clicked, this, [this] {
            m_path->clear();
            m_obj.reset();
        });
        auto *row = new QHBoxLayout;
        row->addWidget(m_path, 1);
        row->addWidget(m_choose);
        row->addWidget(clear);
        form->addRow(tr("Path:"), row);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->addWidget(m_name);
    right->addLayout(form);
    top->addLayout(right, 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addWidget(buttons);
    m_display = displayPath;
}

void SendToSheet::setActionField(const QString &action)
{
    m_name->setText(action);
    setWindowTitle(action);
}

// The address kind takes its value from paramString alone and ignores paramObj. The path kind
// shows paramString as it stands and takes the real path from paramObj.
void SendToSheet::setTitle(const QString &title, const QString &paramString, const QVariant &paramObj)
{
    m_title->setText(title);
    if (m_sendTo) {
        m_sendTo->setEditText(paramString);
        return;
    }
    m_path->setText(paramString);
    const QByteArray path = pathOfParam(paramObj);
    if (!path.isEmpty()) {
        m_obj = path;
        // A path that no longer exists is still kept in m_obj, so saving does not lose it; only
        // the icon stays what it was before.
        if (posix::statPath(path).ok())
            setIcon(iconForPath(path));
    }
}

void SendToSheet::setIcon(const QIcon &icon)
{
    m_icon->setPixmap(icon.pixmap(64, 64));
}

void SendToSheet::setAddresses(const QStringList &entries)
{
    if (!m_sendTo)
        return;
    // clear() empties the edit field and addItems() then selects the first entry, so the text is
    // saved and put back. Otherwise an address already set would turn into the first contact.
    const QString text = m_sendTo->currentText();
    m_sendTo->clear();
    m_sendTo->addItems(entries);
    m_sendTo->setEditText(text);
}

void SendToSheet::setChooser(std::function<std::optional<QByteArray>()> chooser)
{
    m_chooser = std::move(chooser);
}

// choosePath() calls this without a check, so it must not be an empty function; displayPath is the
// default. An empty function is fine for setTitleForPath(), where the file name is used instead.
void SendToSheet::setPathDisplay(std::function<QString(const QByteArray &)> display)
{
    m_display = std::move(display);
}

void SendToSheet::setTitleForPath(std::function<QString(const QByteArray &)> titleFor)
{
    m_titleFor = std::move(titleFor);
}

void SendToSheet::performSet()
{
    if (!m_chooser)
        return;
    // A cancelled chooser returns nothing and leaves title, path and icon untouched.
    if (const auto chosen = m_chooser())
        choosePath(*chosen);
}

void SendToSheet::choosePath(const QByteArray &path)
{
    if (!m_path)
        return;
    m_path->setText(m_display(path));
    m_title->setText(m_titleFor ? m_titleFor(path) : fileNames::displayText(paths::lastComponent(path)));
    // The bytes are stored beside the shown text, because a name that is not valid text could not
    // be recovered from the field.
    m_obj = path;
    setIcon(iconForPath(path));
}

void SendToSheet::setSendTo(const QString &text)
{
    m_title->setText(titleForAddressEntry(text));
}

std::optional<QVariantMap> SendToSheet::run()
{
    // OK with an empty title counts as Cancel: the caller gets nothing in both cases.
    if (exec() != QDialog::Accepted || m_title->text().isEmpty())
        return std::nullopt;
    QVariantMap item{{kName, m_title->text()}};
    if (m_sendTo) {
        item.insert(kParamString, m_sendTo->currentText());
        item.insert(kParamObj, m_sendTo->currentText());
    } else {
        item.insert(kParamString, m_path->text());
        // Without a chosen path the key is left out altogether rather than stored empty.
        if (m_obj)
            item.insert(kParamObj, *m_obj);
    }
    return item;
}

// The part before the first "<" is the title; an entry without one, such as a bare address, is the
// title as a whole.
QString titleForAddressEntry(const QString &entry)
{
    const qsizetype lt = entry.indexOf(QLatin1Char('<'));
    return lt < 0 ? entry : entry.left(lt);
}

void alert(const QString &title, const QString &message)
{
    runPluginAlert(QStringLiteral("SendToAlert"), title, message);
}

std::optional<QByteArray> choosePath(const QString &title, const QByteArray &startFolder, bool folders, QWidget *parent)
{
    // The parent may be destroyed while exec() runs and take the dialog with it. The QPointer then
    // turns null, which the test after exec() catches, and deleting null does nothing.
    QPointer<FileDialog> dialog = new FileDialog(parent ? parent : pluginParentWindow(),
                                                 folders ? FileDialog::Folder : FileDialog::ExistingFile, title,
                                                 startFolder);
    dialog->setObjectName(QStringLiteral("SendToChooser"));
    std::optional<QByteArray> chosen;
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->chosenPath().isEmpty())
        chosen = dialog->chosenPath();
    delete dialog.data();
    return chosen;
}

QString displayPath(const QByteArray &path)
{
    // Each component is converted on its own and empty ones are dropped: "//usr//lib/" gives
    // "/usr/lib". Both "/" and an empty path give "/".
    QStringList parts;
    for (const QByteArray &c : path.split('/'))
        if (!c.isEmpty())
            parts << fileNames::displayText(c);
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QByteArray pathOfParam(const QVariant &paramObj)
{
    if (paramObj.typeId() != QMetaType::QByteArray && paramObj.typeId() != QMetaType::QString)
        return {};
    return fileNames::pathOf(paramObj);
}

QIcon iconForPath(const QByteArray &path)
{
    if (path.endsWith(".desktop")) {
        if (GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.constData())) {
            QIcon icon;
            // The GIcon belongs to info and is not released here, whereas the string made from it
            // is ours to free.
            if (GIcon *gicon = g_app_info_get_icon(G_APP_INFO(info))) {
                gchar *name = g_icon_to_string(gicon);
                const QString text = QString::fromUtf8(name);
                g_free(name);
                // An icon kept as a file turns into its absolute path, a simple themed one into
                // its name, hence the two ways to load it.
                icon = QFileInfo(text).isAbsolute() ? QIcon(text) : QIcon::fromTheme(text);
            }
            g_object_unref(info);
            // An icon the theme does not have is null; the file's general icon is used then, as
            // for a .desktop file that cannot be loaded.
            if (!icon.isNull())
                return icon;
        }
    }
    return themeIcon(getIconForPath(path));
}

QString applicationName(const QByteArray &path)
{
    if (path.endsWith(".desktop")) {
        if (GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.constData())) {
            // The name belongs to info, so it is copied into a QString before info is released.
            const QString name = QString::fromUtf8(g_app_info_get_display_name(G_APP_INFO(info)));
            g_object_unref(info);
            if (!name.isEmpty())
                return name;
        }
    }
    return fileNames::displayText(paths::lastComponent(path));
}

} // namespace pf::sendto

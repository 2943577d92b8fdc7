// A viewer test plug-in, "Test Viewer", for files ending in "tvw": it shows
// the file's text, offers one View menu item ("Shout") that upper-cases it,
// searches with the window's field (each search is posted as
// "TestViewerSearched"), saves what it shows, never wraps and refuses full
// screen. A file that begins with "refuse" is not shown.
#include "base/notificationcenter.h"
#include "paneflux/plugininterfaces.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

class Viewer final : public pf::KSViewerPanefluxPlugin {
public:
    explicit Viewer(const QString &text) : m_text(new QPlainTextEdit)
    {
        m_text->setObjectName(QStringLiteral("TestViewerText"));
        m_text->setReadOnly(true);
        m_text->setPlainText(text);
        m_shout = new QAction(QStringLiteral("Shout"), m_text);
        QObject::connect(m_shout, &QAction::triggered, m_text,
                         [t = m_text] { t->setPlainText(t->toPlainText().toUpper()); });
    }
    ~Viewer() override { delete m_text; }

    void openPath(const QString &) override {}
    bool saveToPath(const QString &path) override
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(m_text->toPlainText().toUtf8()) >= 0;
    }
    void reload() override {}
    void setEditable(bool editable) override { m_text->setReadOnly(!editable); }
    QWidget *view() override { return m_text; }
    void viewPlacedHandler() override { m_placed = true; }
    QList<QAction *> menuItems() override { return {m_shout}; }
    bool usesSearchField() override { return m_placed; }
    void performNextSearchActionForString(const QString &text) override
    {
        pf::NotificationCenter::defaultCenter().post(QStringLiteral("TestViewerSearched"), text);
    }
    bool switchToFullScreen() override { return false; }
    bool setWrapStrings(bool) override { return false; }
    bool wrapsString() override { return false; }

private:
    QPointer<QPlainTextEdit> m_text; // owned: freed with the viewer unless its window freed it first
    QAction *m_shout = nullptr;
    bool m_placed = false;
};

class ViewerClass final : public pf::KSViewerPluginClass {
public:
    QStringList fileExtensions() const override { return {QStringLiteral("tvw")}; }
    QStringList fileTypes() const override { return {}; }
    QString name() const override { return QStringLiteral("Test Viewer"); }
    pf::KSViewerPanefluxPlugin *initWithPath(const QString &path, const QSizeF &) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = f.read(1 << 20);
        if (bytes.startsWith("refuse"))
            return nullptr;
        return new Viewer(QString::fromUtf8(bytes));
    }
};

class Principal final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral(TEST_NAME); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("Paneflux tests"); }
    QString pluginDescription() const override { return QString(); }
    QString menuItemString() const override { return QString(); }
    int pluginType() const override { return pf::ViewerPluginKind; }
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    ViewerClass m_class;
};

} // namespace

#include "testviewer.moc"

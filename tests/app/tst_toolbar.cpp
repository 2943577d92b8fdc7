#include "pftest.h"

#include "services/commandline.h"
#include "services/keys.h"
#include "services/toolbaridentifiers.h"
#include "app/ui/browsepanel.h"
#include "app/ui/pftoolbar.h"
#include "app/ui/pfwindow.h"
#include "app/ui/searchfield.h"
#include "app/ui/sharedcells.h"
#include "app/ui/toolbarcustomizer.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "panels/keys.h"
#include "panels/ui/mytableview.h"

#include <QListWidget>
#include <QMenuBar>
#include <QToolButton>
#include <QMessageBox>
#include <QMimeData>

using namespace pf;

namespace {

class FakePlugins : public ToolbarPluginHost {
public:
    QHash<QString, QVariantMap> records;
    QStringList launched;
    std::optional<QVariantMap> toolbarPluinWithIdentifier(const QString &id) override
    {
        if (records.contains(id))
            return records.value(id);
        return std::nullopt;
    }
    QString pluginsDirectory() const override { return QStringLiteral("/nonexistent"); }
    void launchPlugInWithIdentifier(const QString &id, bool ignore) override
    {
        launched << id + (ignore ? "|yes" : "|no");
    }
};

class RecordingTerminal : public TerminalService {
public:
    QList<QStringList> calls;
    Result<void> openSession(const QString &program, const QStringList &arguments, const QString &input) override
    {
        calls << QStringList{program, arguments.join('|'), input};
        return success();
    }
};

void typeInto(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class TestToolbar : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_base; // canonical <dir>/base with "sub dir" and "Other" inside

    std::unique_ptr<PfWindow> startWindow()
    {
        auto w = std::make_unique<PfWindow>();
        w->loadDefaults();
        w->show();
        w->firstLaunch();
        w->activateWindow();
        QApplication::setActiveWindow(w.get());
        return w;
    }

    MyTableView *showBase(PfWindow *w)
    {
        MyTableView *p = w->left()->panel();
        p->setFocus();
        w->setCurrentPanel(p);
        p->displayLocation(m_base);
        [&] { QTRY_COMPARE(p->getDisplayPath(), m_base); }();
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("base/sub dir/deeper"));
        QVERIFY(QDir(m_dir.path()).mkpath("base/Other"));
        m_base = QFileInfo(m_dir.path() + "/base").canonicalFilePath();
    }
    void init()
    {
        UserDefaults::standard().removeObject(toolbarids::PanefluxToolbarIdentifier);
        UserDefaults::standard().removeObject(appkeys::CommandLineControllerIndex);
    }

    // A first start shows the default items; the find field sits in the
    // Search item; the back segments start disabled.
    void defaultToolbar()
    {
        auto w = startWindow();
        PfToolbar *t = w->toolbar();
        QVERIFY(t && t->isVisible());
        QCOMPARE(t->itemIdentifiers(), ToolbarIdentifiers::defaultIdentifiers());
        // At the default width the search field is on the bar, not behind
        // its overflow button (the labels give way); with room the labels
        // come back.
        w->resize(1200, 700);
        QTRY_VERIFY2(t->searchField()->isVisible(), qPrintable(QString::number(w->width())));
        QVERIFY(t->searchField()->geometry().right() < t->width());
        QVERIFY(t->searchField()->width() >= t->searchField()->minimumWidth());
        w->resize(2400, 700);
        QTRY_COMPARE(t->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QTRY_VERIFY(t->searchField()->isVisible());
        QCOMPARE(t->searchField()->controllersCount(), 1);
        QVERIFY(!t->backControl()->isEnabled(0) && !t->backControl()->isEnabled(1));
        QCOMPARE(t->actionForIdentifier(toolbarids::GetInfo)->toolTip(), QString("Get Info"));
    }

    // Items sent to the controller follow the enabling of their menu
    // commands; the back control's segments send Back and Forward.
    void followsMenuCommands()
    {
        PfWindow w;
        QMenu *go = w.menuBar()->addMenu("Go");
        QStringList ran;
        auto command = [&](const QString &name, bool enabled) {
            QAction *a = go->addAction(name);
            a->setObjectName(name);
            a->setEnabled(enabled);
            connect(a, &QAction::triggered, [&ran, name] { ran << name; });
            return a;
        };
        QAction *back = command("GoBack:", false);
        command("GoForward:", true);
        QAction *reload = command("Reload:", false);
        w.show();
        PfToolbar *t = w.toolbar();
        QVERIFY(!t->actionForIdentifier(toolbarids::Reload)->isEnabled());
        reload->setEnabled(true);
        back->setEnabled(true);
        QVERIFY(t->actionForIdentifier(toolbarids::Reload)->isEnabled());
        t->setHistorySegments(true, true);

        t->actionForIdentifier(toolbarids::Reload)->trigger();
        t->backControl()->segment(1)->click();
        t->backControl()->segment(0)->click();
        QCOMPARE(ran, QStringList({"Reload:", "GoForward:", "GoBack:"}));
    }

    // Plug-in items follow the three notifications; a force-add of an
    // identifier that is allowed already does not bring it back.
    void pluginNotifications()
    {
        FakePlugins plugins;
        plugins.records.insert("org.example.tool", {{"Name", "Tool"}, {"BundlePath", "Tool.bundle"}, {"ToolBarIconName", "x.png"}});
        ToolbarPluginHost::setCurrent(&plugins);
        auto w = startWindow();
        PfToolbar *t = w->toolbar();
        NotificationCenter &nc = NotificationCenter::defaultCenter();

        nc.post(toolbarids::PanefluxForceAddToolbaritem, QString("org.example.tool"));
        QCOMPARE(t->itemIdentifiers().first(), QString("org.example.tool"));
        QAction *item = t->actionForIdentifier("org.example.tool");
        QCOMPARE(item->text(), QString("Tool"));
        QVERIFY(!item->icon().isNull()); // the icon file is missing: the fallback
        item->trigger();
        QCOMPARE(plugins.launched, QStringList("org.example.tool|no"));
        QCOMPARE(UserDefaults::standard().objectForKey(toolbarids::PanefluxToolbarIdentifier).toStringList().first(),
                 QString("org.example.tool"));

        nc.post(toolbarids::PanefluxRemoveToolbaritem, QString("org.example.tool"));
        QVERIFY(!t->itemIdentifiers().contains("org.example.tool"));
        QVERIFY(!t->configuration().allowed().contains("org.example.tool"));

        nc.post(keys::PanefluxAddToolbaritem, QString("org.example.tool"));
        QVERIFY(t->configuration().allowed().contains("org.example.tool"));
        QVERIFY(!t->itemIdentifiers().contains("org.example.tool"));
        nc.post(toolbarids::PanefluxForceAddToolbaritem, QString("org.example.tool"));
        QVERIFY(!t->itemIdentifiers().contains("org.example.tool"));
        ToolbarPluginHost::setCurrent(nullptr);
    }

    // A folder dragged onto the toolbar becomes an item that shows it in the
    // focused side, is saved, and is gone after a restart once the folder is.
    void droppedFolder()
    {
        const QString folder = m_dir.path() + "/A folder named long";
        QVERIFY(QDir().mkpath(folder));
        {
            auto w = startWindow();
            MyTableView *p = showBase(w.get());
            PfToolbar *t = w->toolbar();
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(folder)});
            QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &drop);
            QAction *item = t->actionForIdentifier(folder);
            QVERIFY(item);
            QCOMPARE(item->text(), QString("A folder name..."));
            QCOMPARE(item->toolTip(), folder);
            item->trigger();
            QTRY_COMPARE(p->getDisplayPath(), QFileInfo(folder).canonicalFilePath());
            QVERIFY(UserDefaults::standard().objectForKey(toolbarids::PanefluxToolbarIdentifier).toStringList().contains(folder));

            // A drag that names nothing that exists is refused.
            QMimeData bad;
            bad.setUrls({QUrl::fromLocalFile(m_dir.path() + "/missing")});
            QDragEnterEvent refused(QPoint(2, 2), Qt::CopyAction, &bad, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &refused);
            QVERIFY(!refused.isAccepted());
        }
        QVERIFY(QDir(folder).removeRecursively());
        auto w = startWindow();
        QVERIFY(!w->toolbar()->itemIdentifiers().contains(folder));
        QVERIFY(w->toolbar()->itemIdentifiers().contains(toolbarids::Search));
    }

    // The customise dialog edits the same list; one-of items are offered
    // while not shown, separators always.
    void customizer()
    {
        const QStringList allowed = {toolbarids::Back, toolbarids::Separator, toolbarids::Home, toolbarids::Reload,
                                     m_dir.path() + "/missing"};
        ToolbarCustomizer dialog(allowed, {toolbarids::Back}, {toolbarids::Reload, toolbarids::Separator},
                                 [](const QString &id) { return !id.endsWith("/missing"); });
        auto offered = [&] {
            QStringList names;
            for (int i = 0; i < dialog.allowedList()->count(); ++i)
                names << dialog.allowedList()->item(i)->text();
            return names;
        };
        QCOMPARE(offered(), QStringList({"Separator", "Home", "Reload Panel"}));
        dialog.allowedList()->item(0)->setSelected(true);
        dialog.allowedList()->item(1)->setSelected(true);
        dialog.addSelected();
        QCOMPARE(dialog.items(), QStringList({toolbarids::Back, toolbarids::Separator, toolbarids::Home}));
        QCOMPARE(offered(), QStringList({"Separator", "Reload Panel"}));
        dialog.itemsList()->setCurrentRow(2);
        dialog.moveSelected(-2);
        QCOMPARE(dialog.items().first(), toolbarids::Home);
        dialog.itemsList()->clearSelection();
        dialog.itemsList()->item(0)->setSelected(true);
        dialog.removeSelected();
        QCOMPARE(dialog.items(), QStringList({toolbarids::Back, toolbarids::Separator}));
        dialog.useDefaults();
        QCOMPARE(dialog.items(), QStringList({toolbarids::Reload, toolbarids::Separator}));
    }

    // "cd" in the command line moves the active panel and empties the field;
    // a target that does not resolve leaves everything as it was.
    void commandLineCd()
    {
        auto w = startWindow();
        MyTableView *p = showBase(w.get());
        auto *line = qobject_cast<CommandlineField *>(w->commandLine());
        QVERIFY(line);
        QCOMPARE(line->placeholderText(), QString("Run Terminal Command"));

        typeInto(line, "cd sub dir");
        QTRY_COMPARE(p->getDisplayPath(), m_base + "/sub dir");
        QVERIFY(line->text().isEmpty());
        typeInto(line, "Cd ../Other");
        QTRY_COMPARE(p->getDisplayPath(), m_base + "/Other");
        typeInto(line, "CD " + m_base);
        QTRY_COMPARE(p->getDisplayPath(), m_base);
        typeInto(line, "cd nowhere");
        QCOMPARE(line->text(), QString("cd nowhere"));
        QCOMPARE(p->getDisplayPath(), m_base);
    }

    // Any other entry goes to the terminal: with none installed the user is
    // told so and the entry stays; with one, bash starts on the start file
    // and the entry is typed into it.
    void terminalHandOff()
    {
        auto w = startWindow();
        showBase(w.get());
        auto *line = qobject_cast<CommandlineField *>(w->commandLine());

        QString alertText;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                alertText = box->text() + " / " + box->informativeText();
                box->accept();
            }
        });
        typeInto(line, "ls -l");
        QVERIFY2(alertText.contains("No terminal is available"), qPrintable(alertText));
        QCOMPARE(line->text(), QString("ls -l"));

        RecordingTerminal terminal;
        TerminalService::setCurrent(&terminal);
        typeInto(line, "cd");
        TerminalService::setCurrent(nullptr);
        QCOMPARE(terminal.calls.size(), 1);
        // The start file is read by absolute path from the private per-user
        // folder, never found relative to the folder the shell starts in.
        const QString startFile = CommandLine::startFileFolder().value() + "/.panefluxbash";
        QCOMPARE(terminal.calls[0], QStringList({"bash", "-rcfile|" + startFile, "cd\n"}));
        QVERIFY(!startFile.startsWith(QDir::homePath() + "/.") && !startFile.startsWith(m_base));
        QVERIFY(line->text().isEmpty());
        QFile start(startFile);
        QVERIFY(start.open(QIODevice::ReadOnly));
        QCOMPARE(start.readAll(), "cd -- '" + QFile::encodeName(m_base) + "' || exit\n");
    }

    // The stored mode index picks "Go to Folder", which takes "~" and
    // relative paths and beeps (keeping the text) when nothing is there.
    void goToFolderMode()
    {
        UserDefaults::standard().setInteger(appkeys::CommandLineControllerIndex, 1);
        auto w = startWindow();
        MyTableView *p = showBase(w.get());
        auto *line = qobject_cast<CommandlineField *>(w->commandLine());
        QCOMPARE(line->placeholderText(), QString("Go to Folder"));
        typeInto(line, "sub dir/deeper");
        QTRY_COMPARE(p->getDisplayPath(), m_base + "/sub dir/deeper");
        QVERIFY(line->text().isEmpty());
        typeInto(line, "no such");
        QCOMPARE(line->text(), QString("no such"));
        typeInto(line, "~");
        QTRY_COMPARE(p->getDisplayPath(), QFileInfo(QDir::homePath()).canonicalFilePath());
    }
};

PF_TEST_MAIN_WIDGETS(TestToolbar)
#include "tst_toolbar.moc"

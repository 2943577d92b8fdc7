/*
 * Checks that the preferences window and the stored defaults agree: what controls show for missing
 * and stored values, what closing the window writes, and which changes are written and announced
 * at once. The defaults are shared by the whole process, so init() removes the keys of kAllKeys
 * before each case. A Perferences reads the defaults while it is built, so cases that need stored
 * values write them first. shown() and change() reach controls by object name, which lets the
 * table-driven cases treat check boxes, radio groups, pop-ups and text fields alike.
 */
#include "pftest.h"

#include "services/keys.h"
#include "filesystems/ftp/ftpsession.h"
#include "services/kscolorarchiver.h"
#include "app/ui/colorwell.h"
#include "app/ui/perferences.h"
#include "app/ui/preferencesprompts.h"
#include "app/ui/preferenceswindow.h"
#include "app/ui/shortcutview.h"
#include "app/ui/keysdatasource.h"
#include "base/encodings.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "operations/keys.h"
#include "panels/keys.h"

using namespace pf;

namespace {

// The order matters: closeStoresAll() takes the first 16, up to ChangeLocked, as the keys that
// closing must write. A new key of that kind belongs before PanefluxDateFormat, with the 16
// raised. A key left out of the list would carry its value from one case into the next.
const QStringList kAllKeys{
    prefs::ShouldPromptOperations.key(), prefs::ShouldAlwaysIgnoreErrors.key(), prefs::PlaysSounds.key(),
    appkeys::PanefluxEditorType, appkeys::PanefluxViewerMode, appkeys::PanefluxShowsLogOnLogin, appkeys::PanefluxEditorPath,
    ftpkeys::FTPEncoding.key(), appkeys::PanefluxDefaultAnonymousEmail, prefs::SelectionType.key(),
    appkeys::PanefluxBackgroundDownload, appkeys::PanefluxUsesSmoothBacking, prefs::SaveTabs.key(),
    appkeys::PanefluxOpenFTP, prefs::OpenVolumes.key(), prefs::ChangeLocked.key(), appkeys::PanefluxDateFormat,
    prefs::Stripped.key(), prefs::BackgroundColor.key(), prefs::TextColor.key(), prefs::SelectionColor.key(),
    appkeys::ViewerClasses, appkeys::MainMenuKeys};

UserDefaults &d()
{
    return UserDefaults::standard();
}

// Every notification posted while it lives.
struct Recorder {
    QList<Notification> posted;
    Recorder()
    {
        // The lambda holds this, and this is also the key for removal, so a Recorder must stay
        // where it was built until its destructor runs.
        NotificationCenter::defaultCenter().addObserver(this, QString(), [this](const Notification &n) { posted << n; });
    }
    ~Recorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    // Keeps posting order and repeats, so that callers can check for exactly one notification or
    // count a name.
    QStringList names() const
    {
        QStringList out;
        for (const Notification &n : posted)
            out << n.name;
        return out;
    }
};

// Returns null for an unknown name, and also for a radio group, because a QButtonGroup is not a
// widget.
QWidget *control(Perferences &p, const QString &name)
{
    return p.window()->findChild<QWidget *>(name);
}

// A control's state as a value: check box → bool, radio group → row,
// pop-up → index (the encoding list: the chosen encoding), field → text.
QVariant shown(Perferences &p, const QString &name)
{
    // Groups are tried first because control() cannot find them. The result is -1 when no button
    // is checked.
    if (auto *g = p.window()->findChild<QButtonGroup *>(name))
        return g->checkedId();
    QWidget *w = control(p, name);
    if (auto *b = qobject_cast<QCheckBox *>(w))
        return b->isChecked();
    // The encoding list is compared by its item data, so the tests do not depend on the row. The
    // value is read as 64 bits because 0x80000A02 is 2147486210, more than a signed 32-bit integer
    // holds.
    if (auto *c = qobject_cast<QComboBox *>(w))
        return name == "FTPEncodingList" ? QVariant(c->currentData().toLongLong()) : QVariant(c->currentIndex());
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    // An invalid value for a missing or unhandled control, which matches none of the expected
    // ones.
    return QVariant();
}

// The counterpart of shown(), taking the same kind of value. It sets the state from code, so a
// button emits toggled but not clicked; storedOnChange() uses click() where the clicked signal
// matters.
void change(Perferences &p, const QString &name, const QVariant &v)
{
    if (auto *g = p.window()->findChild<QButtonGroup *>(name)) {
        g->button(v.toInt())->setChecked(true);
        return;
    }
    QWidget *w = control(p, name);
    if (auto *b = qobject_cast<QCheckBox *>(w))
        b->setChecked(v.toBool());
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(name == "FTPEncodingList" ? c->findData(v) : v.toInt());
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(v.toString());
}

// Brings int, 64-bit and floating values to one type, so that 0, qint64(0) and 0.0 compare equal
// whichever way the defaults hold them. Text is passed through, so a stored "2" is not taken for
// the number 2.
QVariant normalised(const QVariant &v)
{
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return QVariant(v.toLongLong());
    return v;
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        for (const QString &k : kAllKeys)
            d().removeObject(k);
    }

    // Opening the program for the first time writes three keys while the
    // controller loads, and announces nothing.
    void firstStart()
    {
        // Must exist before the controller, or notifications posted while it loads would go
        // unseen.
        Recorder rec;
        Perferences p;
        QCOMPARE(d().objectForKey(appkeys::PanefluxOpenFTP).toLongLong(), 0);
        QCOMPARE(d().objectForKey(prefs::OpenVolumes.key()).toLongLong(), 0);
        QCOMPARE(d().stringForKey(prefs::BackgroundColor.key()), QString("0.750 0.750 0.750 1.000"));
        // A value the window merely shows is not stored by loading; it is written when the window
        // closes.
        QVERIFY(!d().contains(prefs::ShouldPromptOperations.key()));
        QVERIFY(!p.window()->isVisible());
        QVERIFY(rec.posted.isEmpty());
    }

    // Each row follows one key through a full cycle. For "confirm", the missing key shows a ticked
    // box, a stored 0 shows it unticked, the box is then set to false, and closing writes 0.
    void storedOnClose_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("missingShown");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("storedShown");
        QTest::addColumn<QVariant>("changedTo");
        QTest::addColumn<QVariant>("written");

        auto row = [](const char *name, const QString &key, const char *ctl, QVariant missing, QVariant stored, QVariant storedShown,
                      QVariant changedTo, QVariant written) {
            QTest::newRow(name) << key << QString(ctl) << missing << stored << storedShown << changedTo << written;
        };
        using namespace appkeys;
        row("confirm", prefs::ShouldPromptOperations.key(), "AksPerforming", true, 0, false, false, 0);
        row("confirm stored 1", prefs::ShouldPromptOperations.key(), "AksPerforming", true, 1, true, true, 1);
        row("ignore errors", prefs::ShouldAlwaysIgnoreErrors.key(), "AlwaysIgnore", false, 1, true, true, 1);
        // Only 1 counts as on for this key: a stored 2 shows the box unticked, and closing
        // replaces the 2 with 0.
        row("ignore errors stored 2", prefs::ShouldAlwaysIgnoreErrors.key(), "AlwaysIgnore", false, 2, false, false, 0);
        // The key holds the opposite of the box: a stored 1 shows it unticked, and leaving it
        // unticked writes 1 again.
        row("sound inverted", prefs::PlaysSounds.key(), "Sound", true, 1, false, false, 1);
        row("sound on stores 0", prefs::PlaysSounds.key(), "Sound", true, 0, true, true, 0);
        row("editor type", PanefluxEditorType, "EditorType", 0, 1, 1, 1, 1);
        row("editor path", PanefluxEditorPath, "EditorPath", "", "/usr/share/applications/a.desktop",
            "/usr/share/applications/a.desktop", "/opt/b.desktop", "/opt/b.desktop");
        row("viewer mode", PanefluxViewerMode, "DefaultViewerCombo", 0, 2, 2, 3, 3);
        // The text "2" is not accepted as a mode, so the pop-up falls back to index 0, while the
        // number 2 in the row above selects index 2.
        row("viewer mode not a number", PanefluxViewerMode, "DefaultViewerCombo", 0, "2", 0, 1, 1);
        row("protocol log", PanefluxShowsLogOnLogin, "DisplayLogRadio", true, 0, false, false, 0);
        row("ftp encoding", ftpkeys::FTPEncoding.key(), "FTPEncodingList", 4, qint64(0x80000A02), qint64(0x80000A02), 5, 5);
        // 999 is not in the list, so the encoding for a missing key, 4, is shown instead.
        row("ftp encoding unknown", ftpkeys::FTPEncoding.key(), "FTPEncodingList", 4, 999, 4, 30, 30);
        row("anonymous address", PanefluxDefaultAnonymousEmail, "AnonymousPasswordField", Perferences::setAnonymousPassword(),
            "me@example.org", "me@example.org", "you@example.org", "you@example.org");
        row("selection type", prefs::SelectionType.key(), "SelectionTypeRadio", false, 1, true, true, 1);
        row("background transfers", PanefluxBackgroundDownload, "BackgroundRadio", false, 1, true, true, 1);
        row("window style", PanefluxUsesSmoothBacking, "WindowStyle", 3, 2, 2, 1, 1);
        // A stored 0 must not be mistaken for a missing key, which would show style 3.
        row("window style 0 kept", PanefluxUsesSmoothBacking, "WindowStyle", 3, 0, 0, 0, 0);
        row("save tabs", prefs::SaveTabs.key(), "SaveTabsBox", true, 0, false, false, 0);
        row("open ftp", PanefluxOpenFTP, "OpenFTPBox", false, 1, true, false, 0);
        row("open volumes", prefs::OpenVolumes.key(), "OpenVolumesBox", false, 1, true, true, 1);
        row("change locked", prefs::ChangeLocked.key(), "ChangeLockedBox", false, 1, true, true, 1);
    }
    void storedOnClose()
    {
        QFETCH(QString, key);
        QFETCH(QString, control);
        QFETCH(QVariant, missingShown);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, storedShown);
        QFETCH(QVariant, changedTo);
        QFETCH(QVariant, written);
        {
            // This controller sees the key missing. It has to be gone before the value is stored,
            // and a second one is built to read it, since building may itself write keys, as
            // firstStart() shows.
            Perferences p;
            QCOMPARE(normalised(shown(p, control)), normalised(missingShown));
        }
        d().setObject(key, stored);
        Perferences p;
        QCOMPARE(normalised(shown(p, control)), normalised(storedShown));
        change(p, control, changedTo);
        // Created after the change, so it covers only showing and closing the window, which must
        // announce nothing.
        Recorder rec;
        p.start();
        p.window()->close(); // Close, Escape, Ctrl+W and the close box all end here
        QCOMPARE(normalised(d().objectForKey(key)), normalised(written));
        QVERIFY(rec.posted.isEmpty());
    }

    // Closing without touching anything stores every key the window shows.
    void closeStoresAll()
    {
        // Declared before the controller and so destroyed after it, because setMainMenu() gets a
        // plain pointer.
        auto bar = std::make_unique<QMenuBar>();
        bar->addMenu("File")->addAction("Open")->setShortcut(QKeySequence("Ctrl+O"));
        Perferences p;
        p.setMainMenu(bar.get());
        p.start();
        p.window()->close();
        for (int i = 0; i < 16; ++i)
            QVERIFY2(d().contains(kAllKeys[i]), qPrintable(kAllKeys[i]));
        // The -1 is returned for a missing key, which keeps it apart from a stored 0. Here the box
        // is ticked by default and the key is inverted, so 0 is right.
        QCOMPARE(d().integerForKey(prefs::PlaysSounds.key(), -1), 0);
        QCOMPARE(d().integerForKey(appkeys::PanefluxUsesSmoothBacking, -1), 3);
        QCOMPARE(d().integerForKey(ftpkeys::FTPEncoding.key(), -1), 4);
        // Shortcuts are stored as nested maps by menu title, then item. Ctrl+O on File, Open
        // becomes a list of the lower-case letter and a number.
        QCOMPARE(d().dictionaryForKey(appkeys::MainMenuKeys).value("MainMenu").toMap().value("File").toMap().value("Open"),
                 QVariant(QVariantList{"o", qint64(0x100000)}));
    }

    // These controls write and announce at the moment of the click, without the window being
    // closed. The last column is the object the notification carries, which only the striped row
    // has.
    void storedOnChange_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QVariant>("object");
        QTest::newRow("date format") << "DateFormat1" << appkeys::PanefluxDateFormat << QVariant(1) << keys::PanefluxDateFormatChanged << QVariant();
        QTest::newRow("date format back") << "DateFormat0" << appkeys::PanefluxDateFormat << QVariant(0) << keys::PanefluxDateFormatChanged << QVariant();
        // The selection type is announced under the date format's notification name. It is also
        // one of the keys that closing writes.
        QTest::newRow("selection") << "SelectionTypeRadio" << prefs::SelectionType.key() << QVariant(1) << keys::PanefluxDateFormatChanged << QVariant();
        // One click on a window with no stored value writes 0, so a missing key counts as on.
        QTest::newRow("striped") << "StripedFlag" << prefs::Stripped.key() << QVariant(0) << keys::PanefluxStrippedChanged << QVariant(0.0);
    }
    void storedOnChange()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, notification);
        QFETCH(QVariant, object);
        Perferences p;
        // Shows that building the window did not write the key, so what is found below comes from
        // the click.
        QVERIFY(!d().contains(key));
        Recorder rec;
        // The cast to the common button class covers radio buttons and check boxes, and click()
        // emits clicked as a user's press does.
        qobject_cast<QAbstractButton *>(p.window()->findChild<QWidget *>(control))->click();
        QCOMPARE(normalised(d().objectForKey(key)), normalised(value));
        QCOMPARE(rec.names(), QStringList{notification});
        QCOMPARE(rec.posted.first().object, object);
    }

    // The three colours are stored together: changing the background also writes the selection
    // colour, which had no key before, and writes the text colour back unchanged.
    void colours()
    {
        d().setObject(prefs::TextColor.key(), "0.100 0.200 0.300 1.000");
        Perferences p;
        auto *bg = p.window()->findChild<ColorWell *>("BackgroundColorWell");
        auto *text = p.window()->findChild<ColorWell *>("TextColorWell");
        QCOMPARE(KSColorArchiver::archiveColor(text->color()), QString("0.100 0.200 0.300 1.000"));
        QVERIFY(!d().contains(prefs::SelectionColor.key()));
        Recorder rec;
        // Each component is stored with three decimals, alpha last, so this colour becomes "1.000
        // 0.000 0.000 0.500".
        bg->setColor(QColor::fromRgbF(1, 0, 0, 0.5));
        // Emitted by hand in place of a user's pick; the single notification expected below
        // belongs to this signal.
        Q_EMIT bg->colorChanged(bg->color());
        QCOMPARE(d().stringForKey(prefs::BackgroundColor.key()), QString("1.000 0.000 0.000 0.500"));
        QCOMPARE(d().stringForKey(prefs::TextColor.key()), QString("0.100 0.200 0.300 1.000"));
        QVERIFY(d().contains(prefs::SelectionColor.key()));
        QCOMPARE(rec.names(), QStringList{keys::PanefluxTableColorChanged});
    }

    void encodings()
    {
        Perferences p;
        auto *list = p.window()->findChild<QComboBox *>("FTPEncodingList");
        QCOMPARE(list->count(), int(availableEncodings().size()));
        // UTF-8, number 4, has to come first, both in the pop-up and in the list the static method
        // returns.
        QCOMPARE(list->itemData(0).toLongLong(), qint64(4));
        QCOMPARE(list->itemText(0), QString("Unicode (UTF-8)"));
        QCOMPARE(Perferences::allAvailableStringEncodings().first(), 4u);
    }

    void shortcutsPane()
    {
        auto bar = std::make_unique<QMenuBar>();
        QMenu *file = bar->addMenu("File");
        file->addAction("Open");
        file->addAction("Close");
        bar->addMenu("Edit")->addAction("Copy");
        Perferences p;
        p.setMainMenu(bar.get());
        Recorder rec;
        p.window()->performPreference(PreferencePane::Keyboard);
        auto *outline = p.window()->findChild<ShortCutView *>("KeysOutline");
        KeysDataSource *first = outline->dataSource();
        QVERIFY(first);
        QVERIFY(outline->isExpanded(first->index(0, 0)));
        p.window()->performPreference(PreferencePane::General);
        p.window()->performPreference(PreferencePane::Keyboard);
        QCOMPARE(outline->dataSource(), first); // built once
        // Both visits to the Keyboard pane post this, although the second one reuses the data
        // source.
        QCOMPARE(rec.names().count(appkeys::UpdateExtrasMenu), 2);
    }

    void viewerOrder()
    {
        QVariantList stored;
        for (int i = 0; i < 7; ++i)
            stored << QVariantMap{{"MountName", QString("Viewer %1").arg(i)}, {"FileTypes", QStringList{"x"}}, {"ClassNumber", i}};
        // Stored before the controller is built, so the pane shows these seven entries and not a
        // default set.
        d().setObject(appkeys::ViewerClasses, stored);
        Perferences p;
        p.window()->performPreference(PreferencePane::Viewer);
        auto *table = p.window()->findChild<QTreeView *>("ViewerTable");
        QCOMPARE(table->model()->rowCount(), 7);
        auto storedNames = [] {
            QStringList n;
            for (const QVariant &v : d().arrayForKey(appkeys::ViewerClasses))
                n << v.toMap().value("MountName").toString();
            return n;
        };
        table->setCurrentIndex(table->model()->index(0, 0));
        // With the key gone, only a fresh write by the next call can make the names readable
        // again.
        d().removeObject(appkeys::ViewerClasses);
        p.moveViewerUp(); // the first cannot move, but the table is stored
        QCOMPARE(storedNames().first(), QString("Viewer 0"));
        p.moveViewerDown();
        // Moving row 0 down swaps it with row 1, so 0, 1, 2 becomes 1, 0, 2. The current row
        // follows the moved entry to 1, so a further call would move the same viewer.
        QCOMPARE(storedNames().mid(0, 2), (QStringList{"Viewer 1", "Viewer 0"}));
        QCOMPARE(table->currentIndex().row(), 1);
        // The entries were given without a HostName, and storing them must not add one.
        QVERIFY(!d().arrayForKey(appkeys::ViewerClasses).first().toMap().contains("HostName"));
    }

    void editorChooserCancelKeepsPath()
    {
        d().setObject(appkeys::PanefluxEditorPath, "/keep.desktop");
        Perferences p;
        // An empty path is what the chooser returns when cancelled, and it must not overwrite the
        // field.
        struct Cancel : PreferencesPrompts {
            int alert(QWidget *, const QString &, const QString &, const QStringList &, const QString &) override { return 0; }
            QByteArray chooseBundle(QWidget *) override { return {}; }
            QString chooseEditor(QWidget *, const QString &) override { return {}; }
        } cancel;
        p.setPrompts(&cancel);
        p.chooseEditor();
        QCOMPARE(shown(p, "EditorPath"), QVariant("/keep.desktop"));
    }

    // The window fits each pane and keeps its top edge; Escape closes it.
    void window()
    {
        Perferences p;
        PreferencesWindow *w = p.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const int top = w->geometry().top();
        const QSize general = w->size();
        w->performPreference(PreferencePane::Keyboard);
        QVERIFY(w->height() > general.height());
        // The height has grown while the top stayed, so the window extends downwards.
        QCOMPARE(w->geometry().top(), top);
        QCOMPARE(w->selectedIdentifier(), PreferencePane::Keyboard);
        w->performPreference(PreferencePane::Tabs);
        QVERIFY(w->height() < general.height() + 100);
        QCOMPARE(PreferencesWindow::toolbarItemIdentifiers().size(), 8);
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        // Escape goes through the same storing as any other close, so a key that init() removed is
        // back.
        QVERIFY(d().contains(prefs::ShouldPromptOperations.key()));
        // The hidden window can be shown again by the same controller, which lets Ctrl+W be tried
        // on it too.
        p.start();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!w->isVisible());
    }
};

PF_TEST_MAIN_WIDGETS(TestPreferences)
#include "tst_preferences.moc"

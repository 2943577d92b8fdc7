// The application's windows behind the prompt service for servers: the
// question about a certificate the system does not trust, a server
// mount's credentials (user name, password, anonymous access) and the
// password asked again after a refusal, and a password the keyring would
// not keep. Each is answered as a user would,
// from a timer inside the window's own event loop.
#include "pftest.h"

#include "filesystems/passwordprompt.h"
#include "filesystems/mount/connection.h"
#include "filesystems/ui/newftpwindow.h"
#include "filesystems/ui/paswdialogwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <optional>

using namespace pf;

namespace {

// Runs act on the first visible window found by find, from inside its loop.
template <typename W>
void whenShown(std::function<W *()> find, std::function<void(W *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        W *w = find();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

QDialog *question()
{
    return PaswDialogWindow::currentQuestion();
}

QPushButton *buttonNamed(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestServerPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PaswDialogWindow::installAsPrompt(); }

    // The question shows the text whole; Cancel is the default (Return and
    // Esc refuse); only Accept accepts.
    void certificateQuestion_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Accept") << "Accept" << true;
        QTest::newRow("Return") << "Return" << false;
        QTest::newRow("Esc") << "Esc" << false;
    }
    void certificateQuestion()
    {
        QFETCH(QString, press);
        QFETCH(bool, accepted);
        QString shown, defaultButton;
        whenShown<QDialog>(question, [&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            QVERIFY(box);
            shown = box->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (press == QLatin1String("Accept"))
                buttonNamed(box, QStringLiteral("Accept"))->click();
            else
                QTest::keyClick(box, press == QLatin1String("Esc") ? Qt::Key_Escape : Qt::Key_Return);
        });
        const QString text = QStringLiteral("Subject: CN=nas\nSHA-256 fingerprint:\nAB:CD");
        QCOMPARE(PaswDilog::requestCertificateTrust(text), accepted);
        QCOMPARE(shown, text);
        QCOMPARE(defaultButton, QStringLiteral("Cancel"));
    }

    // An address without a user: the user name can be typed, and anonymous
    // access is offered (and suggested) where the server allows it.
    void mountCredentials()
    {
        MountQuestion q;
        q.message = QStringLiteral("Enter user and password for \"127.0.0.1:2121\"");
        q.needUser = true;
        q.anonymousAllowed = true;
        q.suggestAnonymous = true;
        bool userEnabled = true;
        whenShown<QDialog>(question, [&](QDialog *d) {
            auto *anonymous = d->findChild<QCheckBox *>(QStringLiteral("Anonymous"));
            QVERIFY(anonymous && anonymous->isChecked());
            userEnabled = d->findChild<QLineEdit *>(QStringLiteral("User"))->isEnabled();
            QTest::keyClick(d, Qt::Key_Return);
        });
        std::optional<MountCredentials> c = PaswDilog::requestMountCredentials(q);
        QVERIFY(c);
        QVERIFY(c->anonymous);
        QVERIFY(!userEnabled);

        // Typed user and password; a second question says the first failed.
        q.again = true;
        QString message;
        bool connectEnabledWithoutUser = true;
        whenShown<QDialog>(question, [&](QDialog *d) {
            for (QLabel *l : d->findChildren<QLabel *>())
                message += l->text();
            d->findChild<QCheckBox *>(QStringLiteral("Anonymous"))->setChecked(false);
            QLineEdit *user = d->findChild<QLineEdit *>(QStringLiteral("User"));
            QVERIFY(user->isEnabled());
            // No user name, no Connect: the server would refuse a blank one.
            connectEnabledWithoutUser = buttonNamed(d, QStringLiteral("Connect"))->isEnabled();
            user->setText(QStringLiteral("tester"));
            d->findChild<QLineEdit *>(QStringLiteral("Password"))->setText(QStringLiteral("pw"));
            QTest::keyClick(d, Qt::Key_Return);
        });
        c = PaswDilog::requestMountCredentials(q);
        QVERIFY(c);
        QVERIFY(!c->anonymous);
        QCOMPARE(c->user, QStringLiteral("tester"));
        QCOMPARE(c->password, QStringLiteral("pw"));
        QVERIFY(!connectEnabledWithoutUser);
        QVERIFY2(message.contains(QLatin1String("refused")), qPrintable(message));
        QVERIFY(message.contains(q.message));

        // Cancel cancels.
        whenShown<QDialog>(question, [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
        QVERIFY(!PaswDilog::requestMountCredentials(q));
    }

    // Remember with no keyring service on the session bus: the connection
    // goes on, the user is told that the password was not kept and why,
    // and Remember is turned off. The keyring answers late: a dialog of the
    // saved sites is released as it closes, and the answer is still told,
    // over the window it was shown on.
    void rememberWithoutKeyringSaysSo_data()
    {
        QTest::addColumn<bool>("released");
        QTest::newRow("dialog kept") << false;
        QTest::newRow("dialog released as it closes") << true;
    }
    void rememberWithoutKeyringSaysSo()
    {
        QFETCH(bool, released);
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qgetenv("XDG_RUNTIME_DIR") + "/no-bus-here");
        const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", bus); });
        QWidget parent;
        parent.show();
        QPointer<NewFTPWindow> w = new NewFTPWindow;
        const auto done = qScopeGuard([&] { delete w.data(); });
        w->loadUI();
        w->window()->setParent(&parent, w->window()->windowFlags());
        if (released) // as the saved sites window does with its add and edit dialogs
            QObject::connect(w->window(), &QDialog::finished, w.data(), [d = w.data()] { d->deleteLater(); });
        std::optional<ConnectionParams> delivered;
        w->setAction([&](const ConnectionParams &p) { delivered = p; });
        w->window()->show();
        QPointer<QCheckBox> remember = w->window()->findChild<QCheckBox *>(QStringLiteral("RememberPswButton"));
        w->window()->findChild<QRadioButton *>(QStringLiteral("ProtocolFTP"))->click();
        w->window()->findChild<QLineEdit *>(QStringLiteral("HostNameField"))->setText(QStringLiteral("127.0.0.1"));
        w->window()->findChild<QLineEdit *>(QStringLiteral("UserField"))->setText(QStringLiteral("tester"));
        w->window()->findChild<QLineEdit *>(QStringLiteral("PasswordField"))->setText(QStringLiteral("secret"));
        remember->setChecked(true);
        w->OKButton()->click();
        // Filled from the recent connection, the dialog may still be looking
        // up its password: OK then waits for the answer.
        QTRY_VERIFY_WITH_TIMEOUT(delivered, 20000);
        QCOMPARE(delivered->password, QStringLiteral("secret"));
        if (released)
            QTRY_VERIFY(!w);
        QMessageBox *alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = parent.findChild<QMessageBox *>(QStringLiteral("PasswordNotKeptAlert"))),
                                 20000);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("The password of “tester” on 127.0.0.1 could not be kept."));
        QVERIFY2(alert->informativeText().contains(QLatin1String("could not store it: ")), qPrintable(alert->informativeText()));
        QVERIFY(!alert->informativeText().contains(QLatin1String("secret")));
        if (!released)
            QVERIFY(!remember->isChecked());
        alert->close();
    }

    // The password window asked again says why above its field.
    void passwordAgainSaysWhy()
    {
        QString label;
        whenShown<QDialog>([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); },
                           [&](QDialog *d) {
                               label = d->findChild<QLabel *>(QStringLiteral("label"))->text();
                               d->findChild<QLineEdit *>()->setText(QStringLiteral("again"));
                               QTest::keyClick(d, Qt::Key_Return);
                           });
        QCOMPARE(PaswDilog::requestPasswordAgain(QStringLiteral("The server refused the password of u@h.")),
                 QStringLiteral("again"));
        QVERIFY2(label.startsWith(QLatin1String("The server refused the password of u@h.")), qPrintable(label));
    }
};

PF_TEST_MAIN_WIDGETS(TestServerPrompts)
#include "tst_serverprompts.moc"

/*
 * Puts the terminal's windows and sessions on D-Bus, so that another program can list them, open
 * and resize them, type into them and read their text. One virtual object answers for a whole
 * subtree of paths: it checks the caller's user id, then the path selects the application, window
 * or session methods, and the member name selects the action. A window or session is named by a
 * path ending in a number that is stored on the object itself. Each call resolves its path afresh
 * by walking the open windows, so no pointer is kept between calls.
 */
#include "terminalscripting.h"

#include "pseudoterminal.h"
#include "ptytextview.h"
#include "zorazcontroller.h"
#include "base/encodings.h"
#include "terminal/keys.h"
#include "terminal/ptysession.h"
#include "terminal/terminallog.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazstring.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>

#include <unistd.h>

namespace pf {

namespace {

// A dynamic property holding the object's number. It goes away with the object, so there is no
// table to clean up when a window or session closes.
const char *const kIdProperty = "pfScriptId";
// Both prefixes end in a slash, so that what follows them is the bare number, and both lie below
// kPath, the subtree that install() registers.
const QString kWindowPrefix = TerminalScripting::kPath + QStringLiteral("/window/");
const QString kSessionPrefix = TerminalScripting::kPath + QStringLiteral("/session/");
// D-Bus doesn't allow an empty object path, so the root path stands for "no object" in replies.
const QString kNone = QStringLiteral("/");

// A number that names an object for as long as it lives.
qulonglong idOf(QObject *o)
{
    // Windows and sessions draw from this one counter and numbers aren't handed out twice, so the
    // path of a closed window doesn't come to name a newer one.
    static qulonglong next = 1;
    QVariant v = o->property(kIdProperty);
    // The number is given on first demand: if a window is asked first it gets 1, a session asked
    // next gets 2, and later calls return the stored value.
    if (!v.isValid()) {
        v = next++;
        o->setProperty(kIdProperty, v);
    }
    return v.toULongLong();
}

QDBusObjectPath pathOf(PseudoTerminal *w)
{
    return QDBusObjectPath(w ? kWindowPrefix + QString::number(idOf(w)) : kNone);
}

QDBusObjectPath pathOf(PTYSession *s)
{
    return QDBusObjectPath(s ? kSessionPrefix + QString::number(idOf(s)) : kNone);
}

// The element type matters: Qt marshals a list of QDBusObjectPath as "ao", the type the
// introspection text declares.
QList<QDBusObjectPath> paths(const QList<PseudoTerminal *> &list)
{
    QList<QDBusObjectPath> out;
    for (PseudoTerminal *w : list)
        out << pathOf(w);
    return out;
}

QList<QDBusObjectPath> paths(const QList<PTYSession *> &list)
{
    QList<QDBusObjectPath> out;
    for (PTYSession *s : list)
        out << pathOf(s);
    return out;
}

// Returns nullptr for a foreign prefix, for a tail that isn't a number and for a window that is no
// longer open. Comparing numbers over the live list means a stale path is never turned into a
// pointer.
PseudoTerminal *windowAt(const QString &path)
{
    if (!path.startsWith(kWindowPrefix))
        return nullptr;
    bool ok = false;
    const qulonglong id = path.mid(kWindowPrefix.size()).toULongLong(&ok);
    for (PseudoTerminal *w : zOrazController::sharedInstance().terminals()) {
        if (ok && idOf(w) == id)
            return w;
    }
    return nullptr;
}

// Sessions are reached through their windows, so one that no open window lists isn't found.
PTYSession *sessionAt(const QString &path)
{
    if (!path.startsWith(kSessionPrefix))
        return nullptr;
    bool ok = false;
    const qulonglong id = path.mid(kSessionPrefix.size()).toULongLong(&ok);
    for (PseudoTerminal *w : zOrazController::sharedInstance().terminals()) {
        for (PTYSession *s : w->sessions()) {
            if (ok && idOf(s) == id)
                return s;
        }
    }
    return nullptr;
}

// This text only describes the methods; call() matches names by itself, so a new or renamed method
// has to be changed in both places. The same text is returned for every path, so a window path
// also lists the session methods.
const char *const kIntrospection = R"XML(
  <interface name="org.paneflux.Terminal">
    <method name="Terminals"><arg type="ao" direction="out"/></method>
    <method name="CurrentTerminal"><arg type="o" direction="out"/></method>
    <method name="SetCurrentTerminal"><arg name="window" type="o" direction="in"/></method>
    <method name="NewWindow"><arg type="o" direction="out"/></method>
    <method name="LaunchScript"><arg name="name" type="s" direction="in"/></method>
  </interface>
  <interface name="org.paneflux.Terminal.Window">
    <method name="Columns"><arg type="i" direction="out"/></method>
    <method name="SetColumns"><arg name="columns" type="i" direction="in"/></method>
    <method name="Rows"><arg type="i" direction="out"/></method>
    <method name="SetRows"><arg name="rows" type="i" direction="in"/></method>
    <method name="Sessions"><arg type="ao" direction="out"/></method>
    <method name="SessionWithName"><arg name="name" type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SessionWithTty"><arg name="tty" type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Select"/>
    <method name="Launch"><arg name="bookmark" type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.paneflux.Terminal.Session">
    <method name="Name"><arg type="s" direction="out"/></method>
    <method name="Tty"><arg type="s" direction="out"/></method>
    <method name="Contents"><arg type="s" direction="out"/></method>
    <method name="Exec"><arg name="command" type="s" direction="in"/></method>
    <method name="Select"/>
    <method name="Write"><arg name="text" type="s" direction="in"/></method>
    <method name="WriteContentsOfFile"><arg name="path" type="s" direction="in"/></method>
    <method name="Terminate"/>
  </interface>
)XML";

class Tree final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return QString::fromLatin1(kIntrospection); }

    // Sends the reply itself, errors included, and returns true so that Qt regards the message as
    // handled and adds no error of its own.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Only the user who runs the application may script it.
        const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
        // A failed lookup of the caller's user id is refused just like a different user.
        if (!uid.isValid() || uid.value() != ::getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not allowed")));
            return true;
        }
        QDBusMessage reply = call(message);
        connection.send(reply);
        return true;
    }

private:
    static QDBusMessage fail(const QDBusMessage &m, const QString &text)
    {
        return m.createErrorReply(QDBusError::Failed, text);
    }
    static QDBusMessage noSuch(const QDBusMessage &m)
    {
        return m.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No such object: %1").arg(m.path()));
    }
    // value() yields an invalid QVariant past the end of the list, so a missing argument reads as
    // an empty string.
    static QString text(const QDBusMessage &m, int i)
    {
        return m.arguments().value(i).toString();
    }

    // Goes by path and member name; the interface named in the message isn't looked at. A branch
    // that matches no method falls through to the UnknownMethod reply at the end.
    QDBusMessage call(const QDBusMessage &m)
    {
        const QString method = m.member();
        const QString path = m.path();
        zOrazController &c = zOrazController::sharedInstance();
        if (path == TerminalScripting::kPath) {
            if (method == QLatin1String("Terminals"))
                return m.createReply(QVariant::fromValue(paths(c.terminals())));
            if (method == QLatin1String("CurrentTerminal"))
                return m.createReply(QVariant::fromValue(pathOf(c.currentTerminal())));
            if (method == QLatin1String("SetCurrentTerminal")) {
                // A missing argument gives an empty path, which windowAt() rejects.
                const auto target = m.arguments().value(0).value<QDBusObjectPath>();
                PseudoTerminal *w = windowAt(target.path());
                if (!w)
                    return noSuch(m);
                c.setCurrentTerminal(w);
                return m.createReply();
            }
            if (method == QLatin1String("NewWindow")) {
                // The reply is the path of the new window's session, not of the window.
                const Result<PTYSession *> r = c.newWindow();
                return r ? m.createReply(QVariant::fromValue(pathOf(r.value()))) : fail(m, r.error().message);
            }
            if (method == QLatin1String("LaunchScript")) {
                const Result<void> r = c.launchScript(text(m, 0));
                return r ? m.createReply() : fail(m, r.error().message);
            }
        } else if (path.startsWith(kWindowPrefix)) {
            PseudoTerminal *w = windowAt(path);
            if (!w)
                return noSuch(m);
            if (method == QLatin1String("Columns"))
                return m.createReply(w->columns());
            if (method == QLatin1String("Rows"))
                return m.createReply(w->rows());
            if (method == QLatin1String("SetColumns")) {
                w->setColumns(m.arguments().value(0).toInt());
                return m.createReply();
            }
            if (method == QLatin1String("SetRows")) {
                w->setRows(m.arguments().value(0).toInt());
                return m.createReply();
            }
            if (method == QLatin1String("Sessions"))
                return m.createReply(QVariant::fromValue(paths(w->sessions())));
            // When nothing matches and the window returns nullptr, the caller gets the path "/"
            // rather than an error. SessionWithTty answers the same way.
            if (method == QLatin1String("SessionWithName"))
                return m.createReply(QVariant::fromValue(pathOf(w->valueWithName(text(m, 0), QStringLiteral("sessions")))));
            if (method == QLatin1String("SessionWithTty"))
                return m.createReply(QVariant::fromValue(pathOf(w->valueWithID(text(m, 0), QStringLiteral("sessions")))));
            if (method == QLatin1String("Select")) {
                c.setCurrentTerminal(w);
                return m.createReply();
            }
            if (method == QLatin1String("Launch")) {
                // An unknown bookmark name opens the default bookmark.
                auto &book = ZOAddressBookMgr::sharedInstance();
                QVariantMap bookmark = book.dataForBookmarkWithName(text(m, 0));
                if (bookmark.isEmpty())
                    bookmark = book.defaultBookmarkData();
                const Result<PTYSession *> r = c.launchBookmark(bookmark, w);
                return r ? m.createReply(QVariant::fromValue(pathOf(r.value()))) : fail(m, r.error().message);
            }
        } else if (path.startsWith(kSessionPrefix)) {
            PTYSession *s = sessionAt(path);
            if (!s)
                return noSuch(m);
            // The cast gives nullptr when the parent is missing or is another kind of window.
            // Contents then replies with an empty string, and Select and Terminate reply without
            // doing anything.
            auto *w = dynamic_cast<PseudoTerminal *>(s->parentWindow());
            if (method == QLatin1String("Name"))
                return m.createReply(s->name());
            if (method == QLatin1String("Tty"))
                return m.createReply(s->tty());
            if (method == QLatin1String("Contents")) {
                auto *view = w ? w->viewOf(s) : nullptr;
                return m.createReply(view ? view->content() : QString());
            }
            if (method == QLatin1String("Exec")) {
                // A pid above 0 counts as a program already started, and Exec then refuses instead
                // of starting a second one in the same session.
                if (s->SHELL() && s->SHELL()->pid() > 0) {
                    QApplication::beep();
                    return fail(m, QStringLiteral("The session runs a program already"));
                }
                // The command line is split as UTF-8 bytes, and decodeName() turns the pieces back
                // into strings the way Qt decodes file names.
                const zOraz::CommandParts parts = zOraz::breakDown(text(m, 0).toUtf8());
                QStringList arguments;
                for (const QByteArray &a : parts.arguments)
                    arguments << QFile::decodeName(a);
                const Result<void> r = s->startProgram(QFile::decodeName(parts.program), arguments, {});
                return r ? m.createReply() : fail(m, r.error().message);
            }
            if (method == QLatin1String("Select")) {
                if (w)
                    w->setCurrentSession(s);
                return m.createReply();
            }
            if (method == QLatin1String("Write") || method == QLatin1String("WriteContentsOfFile")) {
                // Write adds a line feed, so "ls" is sent as "ls\n". For WriteContentsOfFile the
                // argument is a path, and this value is replaced below by the file's text, with
                // nothing appended.
                QString content = text(m, 0) + QLatin1Char('\n');
                if (method == QLatin1String("WriteContentsOfFile")) {
                    QFile f(text(m, 0));
                    if (!f.open(QIODevice::ReadOnly))
                        return fail(m, f.errorString());
                    // The file is read whole and taken as UTF-8 whatever the session's encoding
                    // is; the conversion to that encoding follows.
                    content = QString::fromUtf8(f.readAll());
                }
                // Without loss, in the session's encoding; nothing to a task never launched.
                const Result<QByteArray> bytes = encodeText(content, s->encoding());
                // Text that can't be encoded is refused before anything is written, so the child
                // doesn't receive part of it.
                if (!bytes)
                    return fail(m, bytes.error().message);
                // A session that has exited gets no bytes either; the caller still receives the
                // normal empty reply.
                if (!bytes.value().isEmpty() && s->SHELL() && s->SHELL()->pid() > 0 && !s->exited())
                    s->SHELL()->writeTask(bytes.value());
                return m.createReply();
            }
            if (method == QLatin1String("Terminate")) {
                // The reply below is built from the message alone, so it doesn't depend on the
                // session outliving this call.
                if (w)
                    w->closeSession(s);
                return m.createReply();
            }
        }
        return m.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1 at %2").arg(method, path));
    }
};

} // namespace

// Returns an error when the bus isn't connected or the object can't be registered. The object goes
// up before the name is claimed, so a client that sees the name appear already finds the tree
// behind it.
Result<void> TerminalScripting::install(QDBusConnection bus)
{
    if (!bus.isConnected())
        return Error{-1, QStringLiteral("no session bus: terminal scripting is off")};
    // The connection keeps only a pointer to the object, so a plain local would dangle once this
    // function returned.
    static Tree tree; // lives as long as the process
    // SubPath routes the paths below kPath to the tree too; without it the window and session
    // paths would have no handler.
    if (!bus.registerVirtualObject(kPath, &tree, QDBusConnection::SubPath))
        return Error{-1, bus.lastError().message()};
    // Failing to get the name is only logged, for example when another running instance owns it:
    // the tree stays reachable through the connection's unique name, and the function still
    // reports success.
    if (!bus.registerService(kService))
        qCWarning(lcTerminal) << "the name" << kService << "is taken:" << bus.lastError().message();
    return success();
}

} // namespace pf

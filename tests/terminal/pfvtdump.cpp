// pfvtdump: runs a program on a pseudo-terminal through a terminal session
// (without a window) and prints the screen it leaves, so a person can see
// what the emulator made of any output.
//
//   pfvtdump [options] -- program [arguments...]
//     --cols N, --rows N     screen size (80 x 24)
//     --encoding N           platform encoding number (4, UTF-8)
//     --term NAME            TERM for the child (vt100)
//     --single-width         East Asian wide characters and emoji take one cell
//     --send TEXT            type TEXT once the output has been quiet; C
//                            escapes \r \n \t \e \\ \xHH; may repeat
//     --await TEXT           send only once TEXT shows on the screen (may
//                            repeat: any of them will do)
//     --screens              print the screen before every --send too
//     --quiet-ms N           how long output must pause (300)
//     --timeout S            give up after S seconds (20)
//     --scrollback           print the scrollback above the screen
//     --input FILE           feed FILE through the core instead of a child
#include "terminal/ptysession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace pf;

namespace {

QByteArray unescape(const QString &text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 == in.size()) {
            out += in[i];
            continue;
        }
        const char c = in[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'e': out += '\033'; break;
        case 'x':
            if (i + 2 < in.size()) {
                out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

// The real session (parser, screen, pseudo-terminal, replies, the 80/132
// column switch) without a window.
class Runner : public PTYSession {
public:
    bool printScreens = false;
    bool printScrollback = false;
    QList<QByteArray> sends;
    QStringList awaits;
    QString title;

    Runner()
    {
        quiet.setSingleShot(true);
        QObject::connect(&quiet, &QTimer::timeout, this, [this] { onQuiet(); });
    }

    void setWindowTitle(const QString &t) override
    {
        PTYSession::setWindowTitle(t);
        title = t;
    }

    void readTask(const QByteArray &data) override
    {
        PTYSession::readTask(data);
        outputSinceSend = true;
        quiet.start();
    }
    void brokenPipe() override { finish(); }

    bool screenShowsAwaited() const
    {
        if (awaits.isEmpty())
            return true;
        const VT100Screen &screen = *SCREEN();
        for (int l = int(screen.scrollbackInUse()); l < screen.numberOfLines(); ++l)
            for (const QString &a : awaits)
                if (screen.lineText(l).contains(a))
                    return true;
        return false;
    }

    // Types the next text once the child has answered the last one and
    // has gone quiet (and shows a prompt, when one is awaited).
    void onQuiet()
    {
        if (next >= sends.size())
            return;
        if (!outputSinceSend || !screenShowsAwaited()) {
            quiet.start();
            return;
        }
        if (printScreens)
            print();
        outputSinceSend = false;
        SHELL()->writeTask(sends[next++]);
        quiet.start();
    }

    void print()
    {
        const VT100Screen &screen = *SCREEN();
        const int first = printScrollback ? 0 : int(screen.scrollbackInUse());
        for (int l = first; l < screen.numberOfLines(); ++l)
            std::printf("%s\n", screen.lineText(l).toUtf8().constData());
        std::printf("-- cursor row %d column %d%s%s\n", screen.cursorY(), screen.cursorX(),
                    title.isEmpty() ? "" : ", title ", title.toUtf8().constData());
        std::fflush(stdout);
    }

    void finish()
    {
        if (done)
            return;
        done = true;
        quiet.stop();
        SHELL()->stop();
        print();
        QCoreApplication::exit(0);
    }

    QTimer quiet;
    int next = 0;
    bool done = false;
    bool outputSinceSend = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int cols = 80, rows = 24, quietMs = 300, timeout = 20;
    quint32 encoding = 4;
    QString term = QStringLiteral("vt100");
    QString input;
    bool doubleWidth = true;
    Runner runner;
    QStringList program;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--")) {
            program = args.mid(i + 1);
            break;
        } else if (a == QLatin1String("--cols")) {
            cols = value().toInt();
        } else if (a == QLatin1String("--rows")) {
            rows = value().toInt();
        } else if (a == QLatin1String("--encoding")) {
            encoding = value().toUInt(nullptr, 0);
        } else if (a == QLatin1String("--term")) {
            term = value();
        } else if (a == QLatin1String("--single-width")) {
            doubleWidth = false;
        } else if (a == QLatin1String("--send")) {
            runner.sends << unescape(value());
        } else if (a == QLatin1String("--await")) {
            runner.awaits << value();
        } else if (a == QLatin1String("--screens")) {
            runner.printScreens = true;
        } else if (a == QLatin1String("--quiet-ms")) {
            quietMs = value().toInt();
        } else if (a == QLatin1String("--timeout")) {
            timeout = value().toInt();
        } else if (a == QLatin1String("--scrollback")) {
            runner.printScrollback = true;
        } else if (a == QLatin1String("--input")) {
            input = value();
        } else {
            std::fprintf(stderr, "pfvtdump: unknown option %s\n", qPrintable(a));
            return 2;
        }
    }
    runner.initScreen(cols, rows);
    runner.title.clear(); // only what the program sets
    runner.setEncoding(encoding);
    runner.setDoubleWidth(doubleWidth);
    runner.quiet.setInterval(quietMs);

    if (!input.isEmpty()) {
        QFile f(input);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "pfvtdump: cannot read %s\n", qPrintable(input));
            return 1;
        }
        runner.readTask(f.readAll());
        runner.quiet.stop();
        runner.print();
        return 0;
    }
    if (program.isEmpty()) {
        std::fprintf(stderr, "usage: pfvtdump [options] -- program [arguments...]\n");
        return 2;
    }
    QMap<QString, QString> env;
    env.insert(QStringLiteral("TERM"), term);
    env.insert(QStringLiteral("PWD"), QDir::currentPath());
    auto launched = runner.startProgram(program.first(), program.mid(1), env);
    if (!launched.ok()) {
        std::fprintf(stderr, "pfvtdump: %s\n", qPrintable(launched.error().message));
        return 1;
    }
    runner.quiet.start();
    QTimer::singleShot(timeout * 1000, &app, [&runner] {
        std::fprintf(stderr, "pfvtdump: timed out\n");
        runner.finish();
    });
    return app.exec();
}

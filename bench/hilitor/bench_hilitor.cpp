// Hilitor's colouring against the command-line highlighters, side by side in
// one run, rounds alternating which side goes first, medians printed:
//  1. A 512 KiB and a 5 MiB C file, coloured with the shipped C definition:
//     the bytes read and decoded, the text put into a document laid out as
//     the viewer's text view lays it out, the engine's pass and its runs
//     applied — against `source-highlight -s c -f esc -i F -o /dev/null`
//     (the goal: at most 1.0×), reported beside `pygmentize -l c -f
//     terminal` (their process start counted: the user waits for it too).
//  2. A 5 MiB file of 100,000 unterminated string and comment starts
//     against an ordinary 5 MiB file (the goal: at most 2×, no quadratic
//     scan).
//
// PF_BENCH_DIR: where the files go (default: the temporary folder).
// PF_BENCH_ROUNDS: rounds (default 5).
#include "hilitorcolouring.h"
#include "plistreader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

double runTool(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::printf("%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return t.nsecsElapsed() / 1e6;
}

template <typename A, typename B, typename C>
void alternate(int rounds, A a, B b, C c)
{
    for (int r = 0; r < rounds; ++r) {
        switch (r % 3) {
        case 0: a(); b(); c(); break;
        case 1: b(); c(); a(); break;
        default: c(); a(); b(); break;
        }
    }
}

const char *kChunk =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "\n"
    "/* A block comment that explains what the next function does,\n"
    " * over a few lines, as real code has. */\n"
    "static int count_words(const char *text, size_t length)\n"
    "{\n"
    "    int words = 0; // words seen so far\n"
    "    for (size_t i = 0; i < length; ++i) {\n"
    "        if (text[i] == ' ' || text[i] == '\\n')\n"
    "            words++;\n"
    "    }\n"
    "    printf(\"counted %d words in \\\"%s\\\"\\n\", words, text);\n"
    "    return words;\n"
    "}\n"
    "\n"
    "struct record { unsigned long id; char name[32]; double score; };\n"
    "\n";

QString writeFile(const QString &path, qint64 size, const QByteArray &chunk)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 written = 0;
    while (written < size) {
        const QByteArray part = chunk.left(int(std::min<qint64>(chunk.size(), size - written)));
        f.write(part);
        written += part.size();
    }
    return path;
}

// What the viewer does once the file is chosen: read, decode, put the text
// into a document laid out like the text view's, colour, apply.
double colourOnce(const QString &file, const QString &definition, qsizetype *runs = nullptr)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    QTextDocument doc;
    doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
    doc.setUndoRedoEnabled(false);
    doc.setPlainText(text);
    auto *engine = new hilitor::KSColoredTextViewer(&doc);
    engine->setSyntaxDictionaryFilename(definition);
    if (runs)
        *runs = engine->runs().size();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString source = qEnvironmentVariable("PF_SOURCE_DIR", QCoreApplication::applicationDirPath() + "/../..");
    const QString bundle = source + "/plugins/hilitor";
    hilitor::KSColoredTextViewer::setBundlePath(bundle);
    const QString cDefinition = bundle + "/Resources/Syntax Dictionaries/C.plist";
    if (!hilitor::readPlistFile(cDefinition).ok()) {
        std::printf("cannot read %s (set PF_SOURCE_DIR)\n", qPrintable(cDefinition));
        return 1;
    }
    const QString base = qEnvironmentVariable("PF_BENCH_DIR", QDir::tempPath());
    const int rounds = qEnvironmentVariableIntValue("PF_BENCH_ROUNDS") ?: 5;
    QTemporaryDir dir(base + "/pf-bench-hilitor-XXXXXX");
    const QString pygmentize = QFile::exists("/usr/bin/pygmentize") ? "/usr/bin/pygmentize" : "pygmentize";

    // 1. Against the highlighters.
    for (qint64 size : {qint64(512) * 1024, qint64(5) * 1024 * 1024}) {
        const QString file = writeFile(dir.filePath(QString("f%1.c").arg(size)), size, kChunk);
        std::vector<double> ours, highlight, pygments;
        qsizetype runs = 0;
        alternate(
            rounds, [&] { ours.push_back(colourOnce(file, cDefinition, &runs)); },
            [&] { highlight.push_back(runTool("source-highlight", {"-s", "c", "-f", "esc", "-i", file, "-o", "/dev/null"})); },
            [&] { pygments.push_back(runTool(pygmentize, {"-l", "c", "-f", "terminal", "-o", "/dev/null", file})); });
        std::printf("%lld KiB C file (%lld runs): ours %.1f ms, source-highlight %.1f ms (ratio %.2f), "
                    "pygmentize %.1f ms (ratio %.2f)\n",
                    size / 1024, qlonglong(runs), median(ours), median(highlight), median(ours) / median(highlight),
                    median(pygments), median(ours) / median(pygments));
    }

    // 2. Unterminated starts against an ordinary file of the same size.
    const qint64 big = qint64(5) * 1024 * 1024;
    QByteArray line = "int v = 1; \"unterminated string /* start of a comment";
    line = line.leftJustified(int(big / 100000) - 1, ' ') + '\n';
    const QString nasty = writeFile(dir.filePath("starts.c"), big, line);
    const QString plain = dir.filePath(QString("f%1.c").arg(big));
    std::vector<double> nastyTimes, plainTimes;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            plainTimes.push_back(colourOnce(plain, cDefinition));
            nastyTimes.push_back(colourOnce(nasty, cDefinition));
        } else {
            nastyTimes.push_back(colourOnce(nasty, cDefinition));
            plainTimes.push_back(colourOnce(plain, cDefinition));
        }
    }
    std::printf("5 MiB of 100000 unterminated starts: %.1f ms, ordinary 5 MiB: %.1f ms, ratio %.2f\n",
                median(nastyTimes), median(plainTimes), median(nastyTimes) / median(plainTimes));
    return 0;
}

// The colouring engine on (definition, text) pairs made from the input:
// byte 0 the number of components (new form) or 0 for the older form; per
// component a type byte and short strings (length byte, bytes) for the
// name, delimiters, escape, ignored component and keywords; the rest is the
// text (UTF-8). Empty delimiters and keywords come up often: the engine
// must never hang on them (libFuzzer's time-out catches a hang), and runs
// must lie inside the text, in order, without overlapping, and painting the
// text in two slices must give the same runs.
#include "syntaxengine.h"

#include <QString>
#include <QVariantMap>
#include <cstdlib>

namespace {

struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    QString text()
    {
        const size_t len = std::min<size_t>(byte() % 8, n);
        const QString s = QString::fromLatin1(reinterpret_cast<const char *>(p), qsizetype(len));
        p += len;
        n -= len;
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    static const char *types[] = {"BlockComment", "OneLineComment", "String", "Tag", "Keywords", "Other"};
    static const char *names[] = {"A", "B", "C"};
    QVariantMap def;
    const int count = in.byte() % 7;
    const QVariantList colour{0.5, 0.5, 0.5};
    if (count) {
        QVariantList components;
        for (int i = 0; i < count; ++i) {
            QVariantMap c;
            c.insert("Type", QString::fromLatin1(types[in.byte() % 6]));
            c.insert("Name", QString::fromLatin1(names[in.byte() % 3]));
            if (in.byte() % 8)
                c.insert("Color", colour);
            c.insert("Start", in.text());
            c.insert("End", in.text());
            c.insert("EscapeChar", in.text());
            c.insert("IgnoredComponent", QString::fromLatin1(names[in.byte() % 3]));
            c.insert("Keywords", QStringList{in.text(), in.text()});
            if (in.byte() % 2)
                c.insert("Charset", in.text());
            components.append(c);
        }
        def.insert("Components", components);
    } else {
        for (const char *k : {"BlockComment:Start", "BlockComment:End", "BlockComment2:Start", "BlockComment2:End",
                              "OneLineComment:Start", "Tag:Start", "Tag:End", "String:EscapeChar", "Identifiers:Charset"})
            def.insert(QString::fromLatin1(k), in.text());
        def.insert("Identifiers", QStringList{in.text(), in.text()});
        def.insert("PreprocessorDirectives", QStringList{in.text()});
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(in.p), qsizetype(in.n));
    const auto defaults = [&](const QString &key) -> QVariant {
        return key.startsWith(QLatin1String("SyntaxColoring:Color:")) ? QVariant(colour) : QVariant();
    };
    const QList<hilitor::Run> runs = hilitor::colourText(text, def, defaults);
    qsizetype end = 0;
    for (const hilitor::Run &r : runs) {
        if (r.start < end || r.length <= 0 || r.start + r.length > text.size())
            std::abort();
        end = r.start + r.length;
    }
    // Painted in two slices cut anywhere, the text is painted the same.
    if (!text.isEmpty()) {
        auto syntax = std::make_shared<const hilitor::Syntax>(def, defaults);
        hilitor::Colourer c(syntax, text);
        c.findConstructs(text.size());
        const qsizetype cut = qsizetype(size % size_t(text.size()));
        std::vector<hilitor::Span> spans = c.paint(cut, text.size());
        std::vector<hilitor::Span> head = c.paint(0, cut);
        if (!head.empty() && !spans.empty() && head.back().start + head.back().length == spans.front().start &&
            head.back().style == spans.front().style) {
            head.back().length += spans.front().length;
            spans.erase(spans.begin());
        }
        head.insert(head.end(), spans.begin(), spans.end());
        if (head.size() != size_t(runs.size()))
            std::abort();
        for (size_t i = 0; i < head.size(); ++i)
            if (head[i].start != runs[qsizetype(i)].start || head[i].length != runs[qsizetype(i)].length)
                std::abort();
    }
    return 0;
}

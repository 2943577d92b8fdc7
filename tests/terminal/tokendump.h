#pragma once
// Token dumps for the terminal tests: every token a parser or terminal
// makes from some bytes, one short text each, so a table can hold them.
#include "terminal/vt/vt100parser.h"
#include "terminal/vt/vt100screen.h"
#include "terminal/vt/vt100terminal.h"

#include <QStringList>

namespace pftest {

// "text:abc/3", "2004(1,-1,5)/7", "1007?(25)/6", "13e/0" (a control byte
// from inside a CSI), "92:title/11", "92:<null>/6", "1005:e9/1", "wait".
inline QString dumpToken(const pf::VT100Token &t)
{
    using namespace pf::VT100;
    QString s;
    switch (t.type) {
    case VT100_WAIT:
        return QStringLiteral("wait");
    case VT100_STRING:
        s = QStringLiteral("text:") + t.textString();
        break;
    case XTERMCC_WIN_TITLE: case XTERMCC_ICON: case XTERMCC_WINICON:
        s = QString::number(t.type) + u':' + (t.text.isNull() ? QStringLiteral("<null>") : t.textString());
        break;
    case VT100_UNKNOWNCHAR:
        s = QStringLiteral("1005");
        if (t.length == 1)
            s += u':' + QString::number(t.code, 16);
        break;
    case VT100CSI_SCS0: case VT100CSI_SCS1: case VT100CSI_SCS2: case VT100CSI_SCS3:
        s = QString::number(t.type) + u':' + QChar(t.code);
        break;
    default:
        s = QString::number(t.type);
        if (t.embedded)
            s += u'e';
        if (t.question)
            s += u'?';
        if (t.modifier)
            s += QChar(t.modifier);
        if (t.count > 0) {
            QStringList ps;
            for (int i = 0; i < t.count; ++i)
                ps << QString::number(t.p[i]);
            s += u'(' + ps.join(u',') + u')';
        }
        break;
    }
    return s + u'/' + QString::number(t.length);
}

template <typename Source>
QStringList dumpAll(Source &source)
{
    QStringList out;
    for (int guard = 0; guard < 100000; ++guard) {
        const pf::VT100Token t = source.getNextToken();
        if (t.type == pf::VT100::VT100_END)
            break;
        out << dumpToken(t);
        if (t.type == pf::VT100::VT100_WAIT)
            break;
    }
    return out;
}

} // namespace pftest

#pragma once
// Our RTF reader: RTF bytes into a QTextDocument (there is no Qt reader).
// Groups with their character state; \par \line \tab \b \i \ul \strike
// \fs \cf with \colortbl; \ql \qc \qr \qj; \uN with \ucN; \'hh decoded in
// the \ansicpg code page through the shared encoding table; {\*…}, \pict,
// \binN, font and style tables, document information, headers, footers
// and field instructions are skipped (a field's result shows).
//
// Every read is bounded: nesting beyond kMaxRtfDepth, a \binN running past
// the end, or input that is not RTF is an error; what was read before an
// error stays in the document. No widgets; any thread (a QTextDocument
// belongs to the thread that uses it).
#include "base/result.h"

#include <QByteArray>

class QTextDocument;

namespace pf {

inline constexpr int kMaxRtfDepth = 256;

// Appends the RTF's text and formatting to the document (cleared first).
Result<void> readRtf(const QByteArray &bytes, QTextDocument *document);

// The encoding table's number for a Windows code page (\ansicpg); 0 when
// the code page is not one the table knows.
quint32 encodingForCodePage(int codePage);

} // namespace pf

#pragma once
// A name edited as text turned back into bytes without decoding the text.
// Any thread.
#include <QByteArray>
#include <QString>

namespace pf::fileNames {

// The bytes of a name the user edited in a field that showed it as
// displayText(original): every byte of the original that is not UTF-8, or
// is a control character, and whose "\xFF" ("\x0D") the edit left whole
// and in place stays that very byte;
// everything else in the field is written as UTF-8. The text is never
// decoded: a "\xFF" the user typed is those four characters. A field left
// as it was gives the original bytes.
QByteArray bytesOfEditedText(const QByteArray &original, const QString &edited);

} // namespace pf::fileNames

#pragma once
// The multi-rename tool's name language: a name mask and an extension mask
// mixing literal text with bracketed token groups ([N] the base name, [E]
// the extension, [N2-5] a slice, [C] the counter, [YMDhms] the date parts),
// then a letter-case rule and a literal find-and-replace.
//
// Masks are compiled once per change of the settings (MultiRenameNameBuilder)
// and expanded per item, so the preview pays only for the rows it shows.
// Everything here is plain data: usable from any thread, one builder per
// thread.
#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

namespace pf {

namespace MultiRenameTexts {
inline const QString NameMaskError = QStringLiteral("Error in name mask!");
inline const QString ExtMaskError = QStringLiteral("Error in ext mask!");
} // namespace MultiRenameTexts

// What the name builder reads from the window, taken at once.
struct MultiRenameSettings {
    QString nameMask = QStringLiteral("[N]");
    QString extMask = QStringLiteral("[E]");
    QString findText;
    QString replaceText;
    QString startAt = QStringLiteral("1"); // as typed; read as an integer
    QString stepBy = QStringLiteral("1");
    QString digits = QStringLiteral("1");
    int caseIndex = 0;
};

namespace MultiRename {

// The integer at the start of a text (blanks, a sign, digits; anything else
// ends it), 0 when there is none; saturates at the int range.
int intValue(const QString &text);
// Splits a name into base and extension: the extension is what follows the
// last "."; a name without ".", with "." only as its first character, or
// ending in "." has no extension and is all base name.
void splitName(const QString &name, QString *base, QString *ext);
// Characters start..end (counted from 1, both included, swapped when
// reversed, clamped to the text).
QString stringWithStart(qint64 start, qint64 end, const QString &str);
// value written in decimal with at least digits digits (-5 with 3: "-005").
QString counterText(qint64 value, int digits);
// Case rules: 0 unchanged, 1 lower, 2 upper, 3 first character upper and the
// rest lower, 4 each word's first letter upper and the rest lower.
QString casedString(const QString &name, int caseIndex);
// Every occurrence of find (ignoring letter case, left to right, without
// overlap) replaced; nothing when find is empty.
QString searchReplaceString(const QString &name, const QString &find, const QString &replace);
// A name that can be given to an item in its own folder: not empty, not
// "." or "..", without "/" or NUL.
bool isAcceptableName(const QString &name);

} // namespace MultiRename

class MultiRenameNameBuilder {
public:
    explicit MultiRenameNameBuilder(const MultiRenameSettings &settings = {});
    ~MultiRenameNameBuilder();
    MultiRenameNameBuilder(const MultiRenameNameBuilder &) = delete;
    MultiRenameNameBuilder &operator=(const MultiRenameNameBuilder &) = delete;

    // The masks compile (an unclosed "[" or a broken slice fails), and
    // neither holds a "/" or NUL outside its groups. While this is false no
    // run may start.
    bool masksValid() const { return !m_nameFailed && !m_extFailed; }
    bool nameMaskFailed() const { return m_nameFailed; }
    bool extMaskFailed() const { return m_extFailed; }
    bool usesCounter() const;

    struct Name {
        enum Status {
            Ok,
            NameMaskFailed, // text: "Error in name mask!"
            ExtMaskFailed,  // text: "Error in ext mask!"
            Unacceptable,   // the built name would leave its folder ("/", NUL, ".", "..") or is empty
        };
        Status status = Ok;
        QString text; // the new name, or the error text shown in its place
    };
    // The new name of an item: its old name, its date, its 0-based position.
    Name build(const QString &oldName, const QDateTime &date, int number) const;

private:
    struct Mask;
    std::unique_ptr<Mask> m_name, m_ext;
    bool m_nameFailed = false, m_extFailed = false;
    QString m_find, m_replace;
    qint64 m_startAt = 1, m_stepBy = 1;
    int m_digits = 1;
    int m_case = 0;
};

} // namespace pf

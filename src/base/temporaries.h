#pragma once
// A record of the temporaries this instance makes in the user's folders
// (a copy's partial file, an editor's new text before it takes the file's
// name, an archiver's work folder). Each temporary carries a mark in its
// name that proves it ours, and each is noted here, in a small file of its
// own in this instance's private folder (privatedir.h), before it is made
// and forgotten once it has its final name or is gone. When the instance
// dies (a kill, a crash, a log-out), the next start finds the notes in the
// folder of an instance nobody holds any longer and hands each to the
// cleaner of its kind, which finishes, restores or removes exactly that
// temporary, by its mark; a temporary another running instance holds stays.
//
// The note lies in the private folder (never in the user's): the next
// start cannot search every folder of the user's, and a note beside the
// temporary would be one more thing to leave behind.
//
// Threads: any (guarded). Cleaners run on the thread that clears the
// instance folders (off the main thread at start).
#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace pf::temporaries {

// The check digits of a temporary's mark: digits base-36 digits of a keyed
// hash of what the name is for (kind) and its random part. A name whose
// digits check out is ours; a name the user made alike is not.
QByteArray markDigits(QByteArrayView random, QByteArrayView kind, int digits);
// n as digits base-36 digits, zeros in front.
QByteArray base36(quint64 n, int digits);

// Kinds of temporaries.
inline constexpr char kCopy[] = "copy";       // a copy's partial file
inline constexpr char kSave[] = "save";       // an editor's new text
inline constexpr char kWork[] = "work";       // an archiver's work folder
inline constexpr char kAside[] = "aside";     // a user's folder a replacement is taking the place of

struct Note {
    QByteArray kind;
    QByteArray folder; // where the temporary lies
    QByteArray name;   // the temporary's name in folder (may change: see finalName)
    QByteArray finalName; // the name it is made for in folder, when known
};

// A note held for as long as its temporary may exist: made with note(),
// removed by forget() or when it is destroyed. Move-only.
class Noted {
public:
    Noted() = default;
    ~Noted() { forget(); }
    Noted(Noted &&other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    Noted &operator=(Noted &&other) noexcept;
    Noted(const Noted &) = delete;
    Noted &operator=(const Noted &) = delete;

    // The temporary needs no clean-up any more (it has its final name or
    // it is gone).
    void forget();
    bool isNoted() const { return !m_path.isEmpty(); }

private:
    friend Noted note(const Note &);
    QByteArray m_path; // the note's file in the instance folder
};

// Notes a temporary about to be made. A note that cannot be written (no
// private folder) is logged: the temporary is still found by its mark at
// the next operation in its folder.
Noted note(const Note &what);

// The cleaner of a kind: finishes, restores or removes the temporary
// noted, when it is still the one the note was made for.
using Cleaner = std::function<void(const Note &)>;
// Installed by the application's composition (and by tests); replaces the
// cleaner of that kind.
void setCleaner(const QByteArray &kind, Cleaner cleaner);

// Hands the notes left in the folder of an instance that no longer runs
// to their cleaners; the folder itself is removed by the caller. A note of
// a kind without cleaner is logged and dropped. The number handed on.
int cleanUpAfter(const QByteArray &instanceFolder);

} // namespace pf::temporaries

// Reading and saving texts: the default reading, encodings chosen later,
// the size limit, and saves that keep the bytes, the mode and links.
#include "pftest.h"

#include "base/encodings.h"
#include "base/paths.h"
#include "base/posix.h"
#include "base/privatedir.h"
#include "base/savebackup.h"
#include "base/temporaries.h"
#include "viewer/savetemporary.h"
#include "viewer/textfile.h"
#include "childprocesses.h"
#include "fusemount.h"
#include "leftovernotes.h"
#include "lockedfolder.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace pf;

namespace {
constexpr quint32 kUTF16LE = 0x94000100u;
// The in-place save the killed child makes: a new text a little shorter
// than the old one, in several parts.
const QByteArray kOldText = QByteArray(3 << 20, 'o') + QByteArray(40, 'T');
const QByteArray kNewText = QByteArray(3 << 20, 'n');

// Bytes made by iconv from UTF-8 text.
QByteArray iconv(const QByteArray &utf8, const QString &to)
{
    QProcess p;
    p.start("iconv", {"-f", "UTF-8", "-t", to});
    p.write(utf8);
    p.closeWriteChannel();
    p.waitForFinished();
    return p.readAllStandardOutput();
}
} // namespace

class TestTextFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QByteArray read(const QString &p) { return pftest::readFixture(p); }

private Q_SLOTS:
    void defaultReading()
    {
        const QByteArray utf8 = "caf\xC3\xA9";
        // Valid UTF-8 is read as UTF-8, its mark kept apart.
        LoadedText t = decodeDefault(*readRegularFile(write("u8.txt", utf8), kMaxTextBytes));
        QCOMPARE(t.text, QString::fromUtf8(utf8));
        QCOMPARE(t.encoding.encoding, quint32(Encoding::UTF8));
        t = decodeDefault("\xEF\xBB\xBF" + utf8);
        QCOMPARE(t.text, QString::fromUtf8(utf8));
        QCOMPARE(t.encoding.bom, QByteArray("\xEF\xBB\xBF"));
        // Not UTF-8 (a lone Latin-1 letter, an overlong form, an encoded
        // surrogate): the system's 8-bit encoding, or ISO-8859-1 when the
        // bytes are not valid in it.
        for (const QByteArray &bytes : {QByteArray("caf\xE9"), QByteArray("\xC0\xAF"), QByteArray("\xED\xA0\x80")}) {
            t = decodeDefault(bytes, Encoding::ISOLatin1);
            QCOMPARE(t.encoding.encoding, quint32(Encoding::ISOLatin1));
            QCOMPARE(t.text, QString::fromLatin1(bytes));
        }
        const quint32 koi8 = 0x80000A02u;
        QCOMPARE(decodeDefault("\xF0\xD2", koi8).text, QString::fromUtf8("\xD0\x9F\xD1\x80"));
        // UTF-16LE with a mark (iconv's UTF-16 writes one).
        const QByteArray u16 = iconv("h\xC3\xA9llo", "UTF-16LE");
        t = decodeDefault(QByteArray("\xFF\xFE") + u16);
        QCOMPARE(t.text, QString::fromUtf8("h\xC3\xA9llo"));
        QCOMPARE(t.encoding.bom, QByteArray("\xFF\xFE"));
        // Empty file: empty text.
        QCOMPARE(decodeDefault(*readRegularFile(write("empty", {}), kMaxTextBytes)).text, QString());
    }

    void chosenEncoding()
    {
        const QByteArray utf8 = "caf\xC3\xA9";
        Result<LoadedText> t = decodeWith(utf8, Encoding::UTF8);
        QVERIFY(t.ok());
        QCOMPARE(t->text, QString::fromUtf8(utf8));
        QVERIFY(!decodeWith("caf\xE9", Encoding::UTF8).ok()); // invalid in UTF-8
        const QByteArray latin1 = iconv("caf\xC3\xA9", "ISO-8859-1");
        QCOMPARE(decodeWith(latin1, Encoding::ISOLatin1)->text, QString::fromUtf8("caf\xC3\xA9"));
    }

    void limits()
    {
        // Over 64 MiB (a sparse 5 GiB file): refused at once, nothing read whole.
        const QString big = m_dir.filePath("big.log");
        QCOMPARE(QProcess::execute("truncate", {"-s", "5G", big}), 0);
        QElapsedTimer clock;
        clock.start();
        Result<QByteArray> r = readRegularFile(big, kMaxTextBytes);
        QVERIFY(!r.ok());
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(readRegularFile(write("small", "abc"), 2).error().code == EFBIG);
        // A FIFO and a device are refused without blocking.
        const QString fifo = m_dir.filePath("fifo");
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
        QVERIFY(!readRegularFile(fifo, kMaxTextBytes).ok());
        QVERIFY(!readRegularFile("/dev/zero", kMaxTextBytes).ok());
        // Unreadable.
        const QString locked = write("locked", "x");
        QFile::setPermissions(locked, {});
        if (::geteuid() != 0)
            QVERIFY(!readRegularFile(locked, kMaxTextBytes).ok());
    }

    void saves_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<quint32>("chosen"); // 0: the default reading
        QTest::addColumn<QString>("append");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII byte for byte") << QByteArray("line\r\nnext\n") << 0u << QString()
                                             << QByteArray("line\r\nnext\n");
        QTest::newRow("Latin-1 bytes round-trip") << QByteArray("\xE9\xFF\x01") << 0u << QString()
                                                  << QByteArray("\xE9\xFF\x01");
        QTest::newRow("non-Latin-1 character: refused, never converted")
            << QByteArray("\xE9") << 0u << QString(QChar(0x20AC)) << QByteArray();
        QTest::newRow("ASCII is UTF-8") << QByteArray("a") << 0u << QString(QChar(0x20AC)) << QByteArray("a\xE2\x82\xAC");
        QTest::newRow("lone surrogate: not UTF-8")
            << QByteArray("a") << 0u << QString(QChar(0xD800)) << QByteArray();
        QTest::newRow("UTF-8 chosen then edited stays UTF-8")
            << QByteArray("caf\xC3\xA9") << quint32(Encoding::UTF8) << QString(QChar(0x20AC))
            << QByteArray("caf\xC3\xA9\xE2\x82\xAC");
        QTest::newRow("UTF-16LE with a mark stays so")
            << QByteArray("\xFF\xFE" "a\0", 4) << 0u << QString("b") << QByteArray("\xFF\xFE" "a\0b\0", 6);
    }
    void saves()
    {
        QFETCH(QByteArray, original);
        QFETCH(quint32, chosen);
        QFETCH(QString, append);
        QFETCH(QByteArray, expected);
        const QString p = write("save.txt", original);
        LoadedText t = chosen ? *decodeWith(original, chosen) : decodeDefault(original, Encoding::ISOLatin1);
        Result<QByteArray> bytes = encodeForSave(t.text + append, t.encoding);
        QCOMPARE(bytes.ok(), !expected.isEmpty());
        QCOMPARE(encodesBackTo(t.text + append, t.encoding, expected), bytes.ok());
        if (!bytes)
            return;
        QVERIFY(writeFileAtomically(p, *bytes).ok());
        QCOMPARE(read(p), expected);
    }

    // Big texts are compared with their bytes a slice at a time.
    void encodesBack()
    {
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QString text = QString(1024 * 1024 - 1, QLatin1Char('a')) + pair + QString::fromUtf8("caf\xC3\xA9");
        const QByteArray bytes = text.toUtf8();
        const TextEncoding utf8{Encoding::UTF8, {}};
        QVERIFY(encodesBackTo(text, utf8, bytes)); // the pair split between two slices
        QVERIFY(!encodesBackTo(text, utf8, bytes.chopped(1)));
        QVERIFY(!encodesBackTo(text, utf8, bytes + "x"));
        QByteArray changed = bytes;
        changed[changed.size() - 1000] = 'b';
        QVERIFY(!encodesBackTo(text, utf8, changed));
        QVERIFY(!encodesBackTo(text, utf8, "\xEF\xBB\xBF" + bytes)); // a mark the reading did not have
        QVERIFY(encodesBackTo(text, TextEncoding{Encoding::UTF8, "\xEF\xBB\xBF"}, "\xEF\xBB\xBF" + bytes));
        QVERIFY(!encodesBackTo(text + QChar(0xD83D), utf8, bytes + "\xED\xA0\xBD")); // a last lone half
        QVERIFY(encodesBackTo(QString(), utf8, QByteArray()));
    }

    void lineEndsAndTheUsualOne()
    {
        const QString text = QString::fromUtf8("a\r\nb\nc\rd\r\r\ne\xE2\x80\xA9" "f\xEF\xB7\x90g\xEF\xB7\x91h\xE2\x80\xA8i");
        const std::vector<LineEnd> ends = lineEnds(text);
        const std::vector<LineEnd> want{LineEnd::CRLF, LineEnd::LF, LineEnd::CR, LineEnd::CR, LineEnd::CRLF,
                                        LineEnd::ParagraphSeparator, LineEnd::FrameStart, LineEnd::FrameEnd};
        QCOMPARE(ends.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            QCOMPARE(ends[i], want[i]); // U+2028 is no break
        QCOMPARE(dominantLineEnd(ends), LineEnd::CRLF); // CR and CRLF twice each: the first met
        QCOMPARE(dominantLineEnd({}), LineEnd::LF);
        QCOMPARE(dominantLineEnd(lineEnds(u"x\ry\rz\n")), LineEnd::CR);
    }

    void saveKeepsModeAndLinks()
    {
        const QString p = write("script.sh", "echo hi\n");
        ::chmod(QFile::encodeName(p).constData(), 0755);
        const QString link = m_dir.filePath("link.sh");
        QVERIFY(QFile::link(p, link));
        QVERIFY(writeFileAtomically(link, "echo bye\n").ok());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read(p), QByteArray("echo bye\n"));
        struct stat st;
        ::stat(QFile::encodeName(p).constData(), &st);
        QCOMPARE(int(st.st_mode & 07777), 0755);
        // Nothing left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({".*pf-save*"}, QDir::Hidden | QDir::Files), QStringList());
    }

    // A file with a second name, or in a folder we may not write, is
    // written in place: every name sees the new text, the file stays the
    // same one. A read-only file in such a folder still cannot be saved.
    void inPlaceSaves()
    {
        auto inode = [](const QString &p) {
            struct stat st;
            return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const QString a = write("linked.txt", "old text\n");
        const QString b = m_dir.filePath("second-name.txt");
        QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) == 0);
        const ino_t ino = inode(a);
        for (const QByteArray &text : {QByteArray("a longer new text\n"), QByteArray("short\n"), QByteArray()}) {
            QVERIFY(writeFileAtomically(a, text).ok());
            QCOMPARE(read(b), text);
            QCOMPARE(inode(a), ino);
        }

        const QString locked = pftest::fileInLockedFolder(m_dir, "unwritable", "mine.txt", "before");
        const QString theirs = m_dir.filePath("unwritable/theirs.txt");
        auto unlock = qScopeGuard([&] { ::chmod(QFile::encodeName(m_dir.filePath("unwritable")).constData(), 0755); });
        {
            // The user's data folder is the user's: the old text is kept there.
            pftest::UsersDataHome data(m_dir);
            pftest::WithoutRoot asUser;
            const Result<void> r = writeFileAtomically(locked, "after, in place");
            QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().message));
        }
        QCOMPARE(read(locked), QByteArray("after, in place"));
        ::chmod(QFile::encodeName(m_dir.filePath("unwritable")).constData(), 0755);
        write("unwritable/theirs.txt", "theirs");
        ::chmod(QFile::encodeName(theirs).constData(), 0644);
        ::chmod(QFile::encodeName(m_dir.filePath("unwritable")).constData(), 0555);
        {
            pftest::WithoutRoot asUser;
            QVERIFY(!writeFileAtomically(theirs, "b").ok());
        }
        QCOMPARE(read(theirs), QByteArray("theirs"));
        QCOMPARE(QDir(m_dir.filePath("unwritable")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }

    // A write that cannot be done in full (here: the file-size limit, as a
    // full disk would) leaves the old text under every name.
    void failedInPlaceSaveKeepsTheOldText()
    {
        const QString a = write("limited.txt", "the old text");
        QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(m_dir.filePath("limited2.txt")).constData()) == 0);
        struct rlimit before;
        ::getrlimit(RLIMIT_FSIZE, &before);
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Result<void> r = writeFileAtomically(a, QByteArray(100000, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, oldHandler);
        QVERIFY(!r.ok());
        QCOMPARE(read(a), QByteArray("the old text"));
        QCOMPARE(read(m_dir.filePath("limited2.txt")), QByteArray("the old text"));
    }

    // FAT through FUSE holds no owner, mode or attributes: a save there
    // keeps the text (all that file system holds), whether the file is new,
    // grows or shrinks, and leaves nothing beside it.
    void savesOnFat()
    {
        const QString mount = m_dir.filePath("fat");
        auto fat = fusetest::FuseMount::fat(m_dir.filePath("fat.img"), mount);
        FUSETEST_REQUIRE(fat);
        const QString p = mount + "/notes.txt";
        QVERIFY(writeFileAtomically(p, "first text\n").ok());
        QCOMPARE(read(p), QByteArray("first text\n"));
        for (const QByteArray &text : {QByteArray("a longer text than the first one\n"), QByteArray("short\n")}) {
            const Result<void> r = writeFileAtomically(p, text);
            QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error().message));
            QCOMPARE(read(p), text);
        }
        QCOMPARE(QDir(mount).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"notes.txt"});
    }

    // A save killed once its new text is made beside the file (the old
    // text intact under the name) leaves that file, which the next save
    // into that folder, or the next start, removes: the very file its note
    // names. What the user made alike stays: a file whose name merely has
    // the shape, a copy of the leftover (cp -a) under a fresh name whose
    // digits check out, and a copy put under the leftover's own name once
    // the leftover itself was moved away. Another save in progress (this
    // instance's) stays too.
    void killedSaveIsClearedLater_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("copied"); // a copy in the leftover's place: "", "copy", "its number"
        QTest::newRow("local, next start") << "local" << "start" << "";
        QTest::newRow("local, next save") << "local" << "save" << "";
        QTest::newRow("local, a copy in its place, next start") << "local" << "start" << "copy";
        QTest::newRow("local, a copy in its place, next save") << "local" << "save" << "copy";
        // The copy took the leftover's inode number (as ext4 gives it at once).
        QTest::newRow("local, a copy that took its number, next start") << "local" << "start" << "its number";
        QTest::newRow("fat, next start") << "fat" << "start" << "";
        QTest::newRow("exfat, next save") << "exfat" << "save" << "";
        QTest::newRow("sshfs, next start") << "sshfs" << "start" << "";
    }
    void killedSaveIsClearedLater()
    {
        QFETCH(QString, fs);
        QFETCH(QString, by);
        QFETCH(QString, copied);
        const QString copiedAs = copied;

        QTemporaryDir dir;
        std::unique_ptr<fusetest::FuseMount> mount;
        QString folder = dir.filePath("local");
        QVERIFY(QDir().mkpath(folder));
        if (fs != "local") {
            folder = dir.filePath("mnt");
            mount = fs == "sshfs" ? fusetest::FuseMount::sshfs(folder)
                : fs == "exfat"   ? fusetest::FuseMount::exfat(dir.filePath("fs.img"), folder)
                                  : fusetest::FuseMount::fat(dir.filePath("fs.img"), folder);
            FUSETEST_REQUIRE(mount);
        }
        const QString file = folder + "/notes.txt";
        QVERIFY(writeFileAtomically(file, "old text\n").ok());
        const QString mine = folder + "/.notes.txt.pf-save-a1b2c3";
        {
            QFile f(mine);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("mine") == 4);
        }
        QByteArray heldPath;
        temporaries::Noted heldNote;
        const int held = savetemporary::create(QFile::encodeName(folder), "notes.txt", &heldPath, &heldNote);
        QVERIFY(held >= 0);
        auto closeHeld = qScopeGuard([&] { ::close(held); });
        auto hidden = [&] {
            QStringList l = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            l.removeOne("notes.txt");
            l.removeOne("other.txt");
            l.sort();
            return l;
        };
        QStringList kept{QFileInfo(mine).fileName(), QFileInfo(QFile::decodeName(heldPath)).fileName()};
        const QStringList before = hidden();

        QVERIFY(pftest::killOnceItSays({"--save-child", file}, "noted"));
        QStringList left = hidden();
        for (const QString &n : before)
            left.removeOne(n);
        QCOMPARE(left.size(), 1);
        const QString leftover = folder + '/' + left.front();
        QCOMPARE(read(file), QByteArray("old text\n"));

        if (fs == "local") {
            // The user's copies, with the leftover's owner, mode and times.
            // A name of the shape the editor gives, its check digits right.
            const QString fresh = folder + "/.notes.txt.pf-save-zz000001"
                + QString::fromLatin1(temporaries::markDigits("zz000001", "saved text of notes.txt", 6));
            QCOMPARE(QProcess::execute("cp", {"-a", leftover, fresh}), 0);
            kept << QFileInfo(fresh).fileName();
            if (!copiedAs.isEmpty()) {
                QVERIFY(QDir().mkpath(folder + "/moved"));
                QVERIFY(QFile::rename(leftover, folder + "/moved/" + left.front()));
                QCOMPARE(QProcess::execute("cp", {"-a", folder + "/moved/" + left.front(), leftover}), 0);
                if (copiedAs == "its number")
                    QCOMPARE(pftest::giveNotedNumberTo(leftover), 1);
                kept << left.front();
            }
        }
        kept.sort();

        if (by == "start") {
            savetemporary::installCleaner();
            removeLeftoverInstances();
        } else {
            QVERIFY(writeFileAtomically(folder + "/other.txt", "other\n").ok());
        }
        QCOMPARE(hidden(), kept);
        if (!copiedAs.isEmpty())
            QVERIFY(QFileInfo::exists(folder + "/moved/" + left.front()));
    }

    // Root saving another user's file, killed once the new text's file was
    // given that user as its owner: the next start still knows it as the
    // save's (its note names the owner it was to have) and removes it.
    void killedSaveOfAnotherUsersFile()
    {
        if (::geteuid() != 0)
            QSKIP("only root gives a file another owner");
        QTemporaryDir dir;
        const QString file = pftest::writeFixture(dir, "theirs.txt", "their old text\n");
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 1000, 1000), 0);
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(pftest::killOnceItSays({"--in-place-child", file, "owned"}, "owned"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), before.size() + 1);

        (void)temporaries::takeTold();
        savetemporary::installCleaner();
        removeLeftoverInstances();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(read(file), QByteArray("their old text\n"));
        const QList<temporaries::Told> told = temporaries::takeTold();
        QCOMPARE(told.size(), 1);
        QCOMPARE(int(told[0].kind), int(temporaries::Told::Removed));
    }

    // A save in place (here: a file with a second name) killed at each
    // step: after the start, both names hold the old text or the new one,
    // and a torn one still as the save left it is put back and told. A file
    // replaced meanwhile, or written into by another program after the kill
    // (the same file: its size and times are not the ones noted), keeps
    // what it holds, and the old text stays in the copy, told with its
    // place. A save in progress (its copy held) is left alone.
    void killedInPlaceSaveIsPutBack_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("then"); // "", "replaced", "written over", "same bytes again"
        QTest::addColumn<QString>("after"); // "old", "new", "torn"
        QTest::addColumn<int>("told");      // -1 nothing, else the Outcome kind
        QTest::newRow("copy kept") << "kept" << "" << "old" << -1;
        QTest::newRow("half written") << "writing" << "" << "torn" << int(savebackup::Outcome::Restored);
        QTest::newRow("written, not cut") << "written" << "" << "torn" << int(savebackup::Outcome::Restored);
        QTest::newRow("synced") << "synced" << "" << "new" << -1;
        QTest::newRow("written, then replaced") << "written" << "replaced" << "torn" << int(savebackup::Outcome::KeptCopy);
        QTest::newRow("written, then written over")
            << "written" << "written over" << "torn" << int(savebackup::Outcome::Changed);
        QTest::newRow("half written, then its bytes written again")
            << "writing" << "same bytes again" << "torn" << int(savebackup::Outcome::Changed);
    }
    void killedInPlaceSaveIsPutBack()
    {
        QFETCH(QString, stage);
        QFETCH(QString, then);
        QFETCH(QString, after);
        QFETCH(int, told);
        const bool replaced = !then.isEmpty();
        QTemporaryDir dir;
        const QString file = dir.filePath("big text.txt");
        const QString second = dir.filePath("second name.txt");
        pftest::writeFixture(dir, "big text.txt", kOldText);
        QVERIFY(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()) == 0);
        const QByteArray root = savebackup::folder();
        auto saves = [&] { return QDir(QFile::decodeName(root)).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
        const QStringList before = saves();

        QVERIFY(pftest::killOnceItSays({"--in-place-child", file, stage}, stage.toUtf8()));
        const QByteArray left = read(second);
        if (after == "torn")
            QVERIFY(left != kOldText && left != kNewText);
        else
            QCOMPARE(left, after == "old" ? kOldText : kNewText);
        const QByteArray userText = then == "same bytes again" ? left : QByteArray("another file");
        if (then == "replaced") {
            QVERIFY(QFile::remove(file));
            pftest::writeFixture(dir, "big text.txt", userText);
        } else if (replaced) {
            // Into the same file, as a shell's redirection writes.
            QFile same(file);
            QVERIFY(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(same.write(userText), userText.size());
            same.close();
        }

        // Another save in progress: its copy is held, and stays.
        QTemporaryDir otherDir;
        const QString other = pftest::writeFixture(otherDir, "other.txt", "other old");
        struct stat otherSt;
        QCOMPARE(::stat(QFile::encodeName(other).constData(), &otherSt), 0);
        auto held = savebackup::Kept::make(QFile::encodeName(other), otherSt, "other old", "other new");
        QVERIFY(held.ok());
        auto dropHeld = qScopeGuard([&] { held.value().drop(); }); // also when a check fails

        const QList<savebackup::Outcome> outcomes = savebackup::recoverUnfinished();
        if (told < 0) {
            QVERIFY(outcomes.isEmpty());
        } else {
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(int(outcomes[0].kind), told);
            QCOMPARE(outcomes[0].file, QFile::encodeName(file));
        }
        if (replaced) {
            QCOMPARE(read(file), userText);
            QCOMPARE(read(QFile::decodeName(outcomes[0].copy)), kOldText);
            QCOMPARE(read(second), then == "replaced" ? left : userText);
        } else {
            const QByteArray whole = after == "new" ? kNewText : kOldText;
            QCOMPARE(read(file), whole);
            QCOMPARE(read(second), whole);
        }
        QVERIFY(QFileInfo::exists(QFile::decodeName(held.value().copyPath())));
        // Told once: a second start finds nothing more to do.
        QVERIFY(savebackup::recoverUnfinished().isEmpty());
        held.value().drop();
        QCOMPARE(saves().size(), before.size() + (replaced ? 1 : 0));
    }

    // Where the old text cannot be kept, a save in place does not begin:
    // the file keeps its old text, and the message says why.
    void inPlaceSaveWithoutRoomForTheOldText()
    {
        const QString a = write("no-room.txt", "the old text");
        QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(m_dir.filePath("no-room2.txt")).constData()) == 0);
        // A file where its folder would be: nothing can be kept there.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("no-room-data")));
        auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        const QByteArray root = savebackup::folder();
        QVERIFY(QDir().mkpath(QFile::decodeName(paths::parent(root))));
        QVERIFY(QFile(QFile::decodeName(root)).open(QIODevice::WriteOnly));
        const Result<void> r = writeFileAtomically(a, "the new text");
        QVERIFY(!r.ok());
        QVERIFY2(r.error().message.contains(u"Its old content cannot be kept"), qPrintable(r.error().message));
        QCOMPARE(read(a), QByteArray("the old text"));
    }

    // Onto a server's folder through sshfs, whose writes go out behind the
    // call: a write the server refuses (its disk is full) shows only when
    // the file is closed. A save fails and keeps the old text; a copy
    // (Save As of a file no viewer writes) fails and leaves nothing.
    void ontoAServerThatRefusesTheDataLate_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("copy") << false;
    }
    void ontoAServerThatRefusesTheDataLate()
    {
        QFETCH(bool, save);
        if (::geteuid() != 0)
            QSKIP("a loopback sshd and a small tmpfs need root");
        QTemporaryDir dir;
        auto mount = fusetest::FuseMount::sshfsOnSmallServer(dir.path());
        FUSETEST_REQUIRE(mount);
        const QString target = dir.filePath("mnt/t.txt");
        if (save) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the old text") == 12 && old.flush());
        }
        QVERIFY(fusetest::fillUp(dir.filePath("server/filler")));
        // One write of the file system's: the server's refusal comes back
        // after the call.
        const QByteArray text(32 * 1024, 't');
        const Result<void> r = save ? writeFileAtomically(QFile::encodeName(target), text)
                                    : copyFileExclusive(QFile::encodeName(write("t.txt", text)), QFile::encodeName(target));
        QVERIFY(!r.ok());
        QCOMPARE(QDir(dir.filePath("mnt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 save ? QStringList{"t.txt"} : QStringList());
        if (save)
            QCOMPARE(read(target), QByteArray("the old text"));
    }

    void copyNeverReplaces()
    {
        const QString a = write("a.bin", QByteArray("\0\1\2", 3));
        QCOMPARE(::chmod(QFile::encodeName(a).constData(), 0750), 0);
        const QString b = write("b.bin", "old");
        QVERIFY(!copyFileExclusive(QFile::encodeName(a), QFile::encodeName(b)).ok());
        QCOMPARE(read(b), QByteArray("old"));
        QVERIFY(copyFileExclusive(QFile::encodeName(a), QFile::encodeName(m_dir.filePath("c.bin"))).ok());
        QCOMPARE(read(m_dir.filePath("c.bin")), QByteArray("\0\1\2", 3));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_dir.filePath("c.bin")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0750 & ~posix::processUmask());
    }

    // A copy saved under a new name and killed midway leaves nothing under
    // that name (never a cut copy), and the next start removes what it left.
    void killedCopyLeavesNoCutFile()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath("big.bin"), to = dir.filePath("copy.bin");
        QVERIFY(pftest::writeFixture(dir, "big.bin", QByteArray(1 << 20, 'b')).size() > 0);
        QVERIFY(pftest::killOnceItSays({"--copy-child", from, to}, "noted"));
        auto all = [&] {
            QStringList l = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            l.sort();
            return l;
        };
        QCOMPARE(all().size(), 2); // the source and the noted temporary
        QVERIFY(!all().contains("copy.bin"));
        savetemporary::installCleaner();
        removeLeftoverInstances();
        QCOMPARE(all(), QStringList{"big.bin"});
    }
};

// The child of killedSaveIsClearedLater: saves a new text to path and
// says "noted" once its temporary is made and noted, then waits to be
// killed.
static int saveChild(const QString &path)
{
    savetemporary::setNotedHookForTesting([] {
        std::fputs("noted\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    return writeFileAtomically(path, "new text\n").ok() ? 0 : 1;
}

// The child of killedCopyLeavesNoCutFile: copies from to to and says
// "noted" once its temporary is made and noted, then waits to be killed.
static int copyChild(const QByteArray &from, const QByteArray &to)
{
    savetemporary::setNotedHookForTesting([] {
        std::fputs("noted\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    return copyFileExclusive(from, to).ok() ? 0 : 1;
}

// The child of killedInPlaceSaveIsPutBack: saves the new text in place
// and says the step's name once it is reached, then waits to be killed.
static int inPlaceChild(const QString &path, const QByteArray &stopAt)
{
    setInPlaceStepHookForTesting([stopAt](const char *step) {
        if (stopAt != step)
            return;
        std::printf("%s\n", step);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    (void)writeFileAtomically(path, kNewText); // never returns: killed at its step
    return 1;
}

int main(int argc, char **argv)
{
    // The child keeps the parent's private folders: a killed child could
    // not remove its own.
    const bool child = argc == 3 && std::strcmp(argv[1], "--save-child") == 0;
    const bool inPlace = argc == 4 && std::strcmp(argv[1], "--in-place-child") == 0;
    const bool copier = argc == 4 && std::strcmp(argv[1], "--copy-child") == 0;
    if (!child && !inPlace && !copier)
        pftest::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    if (child)
        return saveChild(QString::fromLocal8Bit(argv[2]));
    if (inPlace)
        return inPlaceChild(QString::fromLocal8Bit(argv[2]), argv[3]);
    if (copier)
        return copyChild(argv[2], argv[3]);
    TestTextFile tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_textfile.moc"

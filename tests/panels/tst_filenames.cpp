// File names are bytes: what a name shows, and how paths travel through the
// clipboard and drags (text/uri-list with every byte percent-encoded).
#include "pftest.h"

#include "base/editedname.h"
#include "base/filenames.h"
#include "panels/filemimedata.h"
#include "panels/hdelegate.h"
#include "panels/inlinerename.h"

#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace pf;

class TestFileNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("plain.txt") << "plain.txt";
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("café");
        QTest::newRow("lone 0xff") << QByteArray("\xff") << "\\xFF";
        QTest::newRow("U+FFFD itself") << QByteArray("\xef\xbf\xbd") << QString(QChar(0xFFFD));
        QTest::newRow("latin-1") << QByteArray("caf\xe9") << "caf\\xE9";
        QTest::newRow("shift jis") << QByteArray("\x83\x65\x83\x58\x83\x67") << "\\x83e\\x83X\\x83g";
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xC0\\xAF";
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << "\\xED\\xA0\\x80";
        QTest::newRow("cut short") << QByteArray("a\xe2\x82") << "a\\xE2\\x82";
        // Control characters show nothing or move the text: shown visibly.
        QTest::newRow("carriage return") << QByteArray("c\r") << "c\\x0D";
        QTest::newRow("dash and return") << QByteArray("-\r") << "-\\x0D";
        QTest::newRow("line feed and tab") << QByteArray("a\nb\tc") << "a\\x0Ab\\x09c";
        QTest::newRow("delete beside a byte") << QByteArray("\x7f\xff") << "\\x7F\\xFF";
    }
    void displayText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(fileNames::displayText(bytes), shown);
        // A panel's row shows the same.
        QCOMPARE(hDelegate::displayNameOf(bytes), shown);
    }

    // Names edited as text (the rename tools) turn back into their bytes,
    // and look-alikes stay apart.
    void editableText_data() { displayText_data(); }
    void editableText()
    {
        QFETCH(QByteArray, bytes);
        const QString text = fileNames::editableText(bytes);
        QCOMPARE(fileNames::bytesOfEditableText(text), bytes);
        QCOMPARE(fileNames::displayText(fileNames::bytesOfEditableText(text)), fileNames::displayText(bytes));
        if (bytes != "\xef\xbf\xbd")
            QVERIFY(text != fileNames::editableText("\xef\xbf\xbd"));
    }
    void editableTextEdges()
    {
        QCOMPARE(fileNames::bytesOfEditableText(fileNames::editableText("ab\xff") + "c"), QByteArray("ab\xff" "c"));
        // A stray surrogate that no byte made is U+FFFD, never a raw byte.
        QCOMPARE(fileNames::bytesOfEditableText(QString(QChar(0xD800)) + u'x'), QByteArray("\xef\xbf\xbdx"));
        QCOMPARE(fileNames::bytesOfEditableText(QString::fromUtf8("\xf0\x9f\x98\x80")), QByteArray("\xf0\x9f\x98\x80"));
    }

    // A name edited in a field that showed it as the list does: the bytes
    // the edit left whole stay those bytes; typed text is UTF-8 and never
    // decoded, so a typed "\xFF" is four characters.
    void bytesOfEditedText_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("left as it was") << QByteArray("a\xff\xfe b") << "a\\xFF\\xFE b" << QByteArray("a\xff\xfe b");
        QTest::newRow("extension added") << QByteArray("\xff") << "\\xFF.txt" << QByteArray("\xff.txt");
        QTest::newRow("typed before and after") << QByteArray("caf\xe9") << "my caf\\xE9 bar" << QByteArray("my caf\xe9 bar");
        QTest::newRow("one of two removed") << QByteArray("\xfe-\xff") << "-\\xFF" << QByteArray("-\xff");
        QTest::newRow("escape cut") << QByteArray("\xff") << "\\xF" << QByteArray("\\xF");
        QTest::newRow("typed escape is text") << QByteArray("a") << "a\\xFF" << QByteArray("a\\xFF");
        QTest::newRow("escape typed twice") << QByteArray("\xff") << "\\xFF\\xFF" << QByteArray("\xff\\xFF");
        QTest::newRow("literal escape name") << QByteArray("\\xFF\xff") << "\\xFF\\xFF" << QByteArray("\\xFF\xff");
        QTest::newRow("U+FFFD typed") << QByteArray("\xff") << QString(QChar(0xFFFD)) << QByteArray("\xef\xbf\xbd");
        QTest::newRow("return left as it was") << QByteArray("c\r") << "c\\x0D" << QByteArray("c\r");
        QTest::newRow("return kept, name edited") << QByteArray("c\r") << "cd\\x0D.txt" << QByteArray("cd\r.txt");
        QTest::newRow("beyond the BMP kept") << QByteArray("\xf0\x9f\x98\x80\xff") << QString::fromUtf8("\xf0\x9f\x98\x80\\xFF!")
                                            << QByteArray("\xf0\x9f\x98\x80\xff!");
    }
    void bytesOfEditedText()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, edited);
        QFETCH(QByteArray, bytes);
        QCOMPARE(fileNames::bytesOfEditedText(original, edited), bytes);
    }

    // A component of a shown path leads to the path's own ancestor, even
    // where another name shows the same text.
    void ancestorShownAs_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("ancestor");
        QTest::newRow("root") << QByteArray("/a/\xff") << "/" << QByteArray("/");
        QTest::newRow("text component") << QByteArray("/a/\xff/b") << "/a" << QByteArray("/a");
        QTest::newRow("byte component") << QByteArray("/a/\xff/b") << "/a/\\xFF" << QByteArray("/a/\xff");
        QTest::newRow("itself") << QByteArray("/a/\xff/b") << "/a/\\xFF/b" << QByteArray("/a/\xff/b");
        QTest::newRow("literal escape text") << QByteArray("/a/\\xFF/b") << "/a/\\xFF" << QByteArray("/a/\\xFF");
        QTest::newRow("U+FFFD is not the byte") << QByteArray("/a/\xff/b") << QString::fromUtf8("/a/\xef\xbf\xbd")
                                               << QByteArray();
        QTest::newRow("not a component") << QByteArray("/ab/c") << "/a" << QByteArray();
        QTest::newRow("elsewhere") << QByteArray("/a/b") << "/c" << QByteArray();
    }
    void ancestorShownAs()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, shown);
        QTEST(fileNames::ancestorShownAs(path, shown), "ancestor");
    }

    void fileUris_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << QByteArray("/home/a/b.txt") << QByteArray("file:///home/a/b.txt");
        QTest::newRow("lone 0xff") << QByteArray("/t/\xff") << QByteArray("file:///t/%FF");
        QTest::newRow("U+FFFD") << QByteArray("/t/\xef\xbf\xbd") << QByteArray("file:///t/%EF%BF%BD");
        QTest::newRow("latin-1") << QByteArray("/t/caf\xe9") << QByteArray("file:///t/caf%E9");
        QTest::newRow("shift jis") << QByteArray("/t/\x83\x65") << QByteArray("file:///t/%83e");
        QTest::newRow("reserved") << QByteArray("/t/a #?%b\n") << QByteArray("file:///t/a%20%23%3F%25b%0A");
    }
    void fileUris()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        QCOMPARE(fileNames::fileUri(path), uri);
        QCOMPARE(fileNames::pathFromFileUri(uri), path);
        QCOMPARE(fileNames::pathFromFileUri("file://localhost" + uri.mid(7)), path);
        // A URL Qt parsed (a drop's urls()) gives its own bytes back, where
        // its decoded text would hold U+FFFD.
        QCOMPARE(fileNames::pathFromUrl(QUrl::fromEncoded(uri)), path);
    }

    // Typed text becomes a path against the panel's folder bytes, never the
    // process's current folder.
    void typedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("path");
        const QByteArray home = qgetenv("HOME");
        QTest::newRow("absolute") << QString("/etc/x") << QByteArray("/t/\xff") << QByteArray("/etc/x");
        QTest::newRow("relative to a byte folder") << QString("sub/x") << QByteArray("/t/\xff") << QByteArray("/t/\xff/sub/x");
        QTest::newRow("folder with a slash") << QString("x") << QByteArray("/t/") << QByteArray("/t/x");
        QTest::newRow("home") << QString("~") << QByteArray("/t") << home;
        QTest::newRow("below home") << QString("~/a b") << QByteArray("/t") << home + "/a b";
        QTest::newRow("tilde as a name") << QString("~x") << QByteArray("/t") << QByteArray("/t/~x");
        QTest::newRow("no folder") << QString("x") << QByteArray() << QByteArray();
        QTest::newRow("relative folder") << QString("x") << QByteArray("t") << QByteArray();
        QTest::newRow("empty") << QString() << QByteArray("/t") << QByteArray();
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + "b") << QByteArray("/t") << QByteArray();
    }
    void typedText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, path);
        QCOMPARE(fileNames::pathFromTypedText(text, folder), path);
    }

    void foreignUris_data()
    {
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("one slash") << QByteArray("file:/t/x") << QByteArray("/t/x");
        QTest::newRow("other host") << QByteArray("file://server/t/x") << QByteArray();
        QTest::newRow("other scheme") << QByteArray("sftp://h/t/x") << QByteArray();
        QTest::newRow("NUL") << QByteArray("file:///t/a%00b") << QByteArray();
        QTest::newRow("fragment") << QByteArray("file:///t/x#frag") << QByteArray("/t/x");
    }
    void foreignUris()
    {
        QFETCH(QByteArray, uri);
        QFETCH(QByteArray, path);
        QCOMPARE(fileNames::pathFromFileUri(uri), path);
    }

    // Text that stands for a path: its own text when that is UTF-8 without
    // control characters, else a word bash turns back into its bytes.
    void textNamingGivesTheBytesBack_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("plain");
        QTest::newRow("utf-8 with blanks") << QByteArray("/t/a b\xc3\xa9'$x") << true;
        QTest::newRow("lone \\xff") << QByteArray("/t/lit\xff.txt") << false;
        QTest::newRow("line feed") << QByteArray("/t/a\nb") << false;
        QTest::newRow("escape and quote") << QByteArray("/t/\x1b[31m'\\") << false;
        QTest::newRow("shift jis") << QByteArray("/t/\x83\x65\x83\x58") << false;
    }
    void textNamingGivesTheBytesBack()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, plain);
        const QString text = fileNames::textNaming(path);
        QCOMPARE(text == QString::fromUtf8(path), plain);
        QProcess bash;
        bash.start("bash", {"-c", "printf %s " + (plain ? fileNames::shellWord(path) : text)});
        QVERIFY(bash.waitForFinished(10000));
        QCOMPARE(bash.readAllStandardOutput(), path);
    }

    // The clipboard and drags carry the exact bytes of every path, two
    // siblings that would show alike included, and read them back exactly.
    void mimeDataCarriesBytes()
    {
        const QList<QByteArray> paths{"/t/\xff", "/t/\xef\xbf\xbd", "/t/caf\xe9", "/t/\x83\x65\x83\x58\x83\x67"};
        std::unique_ptr<QMimeData> data(FileMimeData::forRawPaths(paths, true));
        QCOMPARE(data->data(FileMimeData::UriList),
                 QByteArray("file:///t/%FF\r\nfile:///t/%EF%BF%BD\r\nfile:///t/caf%E9\r\nfile:///t/%83e%83X%83g\r\n"));
        QVERIFY(data->data(FileMimeData::GnomeCopiedFiles).startsWith("cut\nfile:///t/%FF\nfile:///t/%EF%BF%BD\n"));
        QCOMPARE(FileMimeData::rawLocalPaths(data.get()), paths);
        QVERIFY(FileMimeData::isCut(data.get()));
        // The text names the items: a path that is not UTF-8 as a shell
        // word that gives its bytes back, never its display text (which
        // names the file "\xFF" with a backslash).
        QCOMPARE(data->text().split('\n'),
                 (QStringList{"$'/t/\\377'", "/t/\uFFFD", "$'/t/caf\\351'", "$'/t/\\203e\\203X\\203g'"}));
        // Other programs read it as the URLs it is.
        QCOMPARE(data->urls().size(), 4);
        QVERIFY(data->urls().first().isLocalFile());

        // Dropped from another program: comments and blank lines ignored.
        QMimeData foreign;
        foreign.setData(FileMimeData::UriList, "# a comment\r\nfile:///t/%FF\r\n\r\nhttp://example.org/\r\nfile:///t/b\n");
        QCOMPARE(FileMimeData::rawLocalPaths(&foreign), (QList<QByteArray>{"/t/\xff", "/t/b"}));
    }

    // Renaming in place acts on the item by its bytes: of "\xff" and the
    // bytes of U+FFFD, only the one asked for changes; Latin-1 and Shift JIS
    // names are renamed like any other; the display text left as it was
    // renames nothing.
    void renameByBytes_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("newName");
        using R = InlineRenameResult;
        QTest::newRow("0xff") << QByteArray("\xff") << "renamed" << int(R::Renamed) << QByteArray("renamed");
        QTest::newRow("U+FFFD") << QByteArray("\xef\xbf\xbd") << "renamed" << int(R::Renamed) << QByteArray("renamed");
        QTest::newRow("latin-1") << QByteArray("caf\xe9") << QString::fromUtf8("café") << int(R::Renamed)
                                 << QByteArray("caf\xc3\xa9");
        QTest::newRow("shift jis") << QByteArray("\x83\x65\x83\x58\x83\x67") << "sjis" << int(R::Renamed) << QByteArray("sjis");
        QTest::newRow("shown text kept") << QByteArray("\xff") << "\\xFF" << int(R::Unchanged) << QByteArray();
        QTest::newRow("byte kept, extension added") << QByteArray("\xff") << "\\xFF.txt" << int(R::Renamed)
                                                   << QByteArray("\xff.txt");
        QTest::newRow("onto the sibling") << QByteArray("\xff") << QString(QChar(0xFFFD)) << int(R::ItemExists) << QByteArray();
    }
    void renameByBytes()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, typed);
        QFETCH(int, outcome);
        QFETCH(QByteArray, newName);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + "/";
        const QList<QByteArray> names{"\xff", "\xef\xbf\xbd", "caf\xe9", "\x83\x65\x83\x58\x83\x67"};
        for (const QByteArray &n : names) {
            const int fd = ::open((root + n).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, n.constData(), size_t(n.size())), ssize_t(n.size()));
            ::close(fd);
        }
        const InlineRenameResult r = renameInPlace(root + item, typed);
        QCOMPARE(int(r.outcome), outcome);
        struct stat st;
        for (const QByteArray &n : names) {
            const bool gone = r.outcome == InlineRenameResult::Renamed && n == item;
            QCOMPARE(::lstat((root + n).constData(), &st) == 0, !gone);
        }
        if (r.outcome == InlineRenameResult::Renamed) {
            QCOMPARE(r.newRawPath, root + newName);
            QCOMPARE(::lstat(r.newRawPath.constData(), &st), 0);
            QCOMPARE(qint64(st.st_size), qint64(item.size())); // the item itself, by its content's length
        }
        for (const QByteArray &n : names)
            ::unlink((root + n).constData());
        ::unlink((root + newName).constData());
    }
};

PF_TEST_MAIN_CORE(TestFileNames)
#include "tst_filenames.moc"

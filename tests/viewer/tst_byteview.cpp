// The binary and hex viewers on real files: sparse files far beyond 4 GiB
// with markers written by dd, the window and its end rules, selection in
// both hex columns, the lazy copy, the find panel, and the window's choice
// of these viewers.
#include "pftest.h"

#include <QMessageBox>

#include "viewer/ui/ksbinaryview.h"
#include "viewer/ui/ksbyteviewers.h"
#include "viewer/ui/ksplaintextviewer.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"
#include "viewer/ui/viewerservice.h"

using namespace pf;

class TestByteView : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes) { return pftest::writeFixture(m_dir, name, bytes); }
    static QByteArray read(const QString &p) { return pftest::readFixture(p); }
    // A sparse file with a marker at an offset (dd conv=notrunc).
    QString sparse(const QString &name, const QString &size, qint64 markerAt, const QByteArray &marker)
    {
        const QString p = m_dir.filePath(name);
        if (QProcess::execute("truncate", {"-s", size, p}) != 0)
            return {};
        QProcess dd;
        dd.start("dd", {"of=" + p, "bs=1", "seek=" + QString::number(markerAt), "conv=notrunc", "status=none"});
        dd.write(marker);
        dd.closeWriteChannel();
        dd.waitForFinished();
        return p;
    }
    static std::unique_ptr<KSBinaryView> view(const QString &path, KSBinaryView::Form form, int lines = 20)
    {
        auto v = std::make_unique<KSBinaryView>(form);
        v->resize(900, lines * QFontMetrics(v->font()).height() + 40);
        v->show();
        v->readFromFile(path);
        return v;
    }

private Q_SLOTS:
    void initTestCase() { ViewerServiceImpl::install({}); }

    void bigSparseFile()
    {
        const qint64 size = 100ll << 30;
        const QString p = sparse("big.img", "100G", size - 5, "TAIL!");
        QVERIFY(!p.isEmpty());
        auto v = view(p, KSBinaryView::Form::Hex);
        QCOMPARE(v->fileSize(), size);
        QTest::keyClick(v.get(), Qt::Key_Down, Qt::ControlModifier);
        // The top ten lines above the line that holds the end of the file.
        QCOMPARE(v->offset(), size - 10 * 16);
        const QStringList addresses = v->addressRows();
        QCOMPARE(addresses.size(), 10);
        QCOMPARE(addresses.last(), QString("00000018FFFFFFF0:"));
        QCOMPARE(v->charRows().last(), QString("...........TAIL!"));
        QCOMPARE(v->hexRows().last().right(15), QString("54 41 49 4C 21 "));
        // Page down at the end stays; Ctrl+Up goes to the start.
        QTest::keyClick(v.get(), Qt::Key_PageDown);
        QCOMPARE(v->offset(), size - 10 * 16);
        QTest::keyClick(v.get(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(v->offset(), 0);
        QTest::keyClick(v.get(), Qt::Key_Down);
        QCOMPARE(v->offset(), 16);
    }

    void smallFiles_data()
    {
        QTest::addColumn<int>("size");
        for (int s : {0, 1, 15, 16, 17, 81})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void smallFiles()
    {
        QFETCH(int, size);
        QByteArray data;
        for (int i = 0; i < size; ++i)
            data.append(char('a' + i % 26));
        const QString p = write("small", data);
        for (auto form : {KSBinaryView::Form::Binary, KSBinaryView::Form::Hex}) {
            auto v = view(p, form);
            QCOMPARE(v->offset(), 0);
            const qint64 w = v->textWidth();
            QCOMPARE(v->charRows().size(), int((size + w - 1) / w));
            if (form == KSBinaryView::Form::Hex)
                QCOMPARE(v->addressRows().size(), int((size + 15) / 16)); // no address past the end
            // Every key and mouse action stays within the file.
            for (int key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Right,
                            Qt::Key_Left})
                QTest::keyClick(v.get(), Qt::Key(key));
            QCOMPARE(v->offset(), 0);
            for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left})
                QTest::keyClick(v.get(), Qt::Key(key), Qt::ShiftModifier);
            QVERIFY(v->selectionStart() + v->selectionLength() <= size);
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(400, 5));
            QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(850, 300));
            QVERIFY(v->selectionStart() + v->selectionLength() <= size);
            v->selectAll();
            QCOMPARE(v->selectionLength(), qint64(size));
            QTest::keyClick(v.get(), Qt::Key_Down, Qt::ControlModifier);
            QCOMPARE(v->offset(), 0); // shorter than ten lines
        }
    }

    void selection()
    {
        QByteArray data(64 * 16, 'x');
        const QString p = write("sel", data);
        auto v = view(p, KSBinaryView::Form::Hex);
        v->setSelection(5, 3);
        // Shift+Down at the last line selects to the end.
        QTest::keyClick(v.get(), Qt::Key_Right); // a caret after the selection's end
        QCOMPARE(v->selectionStart(), 9);
        QCOMPARE(v->selectionLength(), 0);
        for (int i = 0; i < 70; ++i)
            QTest::keyClick(v.get(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(v->selectionStart(), 9);
        QCOMPARE(v->selectionStart() + v->selectionLength(), v->fileSize());
        // Shift-click before the selection extends its start and keeps its end.
        v->setSelection(100, 10);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(1, 1)); // caret somewhere in line 0
        v->setSelection(100, 10);
        const int cw = QFontMetrics(v->font()).horizontalAdvance('0');
        const int lh = QFontMetrics(v->font()).height();
        // The character column of line 2 starts after the address and hex columns.
        const int charX = 5 + 18 * cw + 49 * cw;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(charX + 3 * cw, 2 * lh + lh / 2));
        QCOMPARE(v->selectionStart(), 35);
        QCOMPARE(v->selectionStart() + v->selectionLength(), 110);
        // A click on a hex group's second character selects that byte.
        const int hexX = 5 + 18 * cw;
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(hexX + 3 * 2 * cw + cw + cw / 2, lh / 2));
        QCOMPARE(v->selectionStart(), 2);
        QCOMPARE(v->selectionLength(), 1);
    }

    void lazyCopyBeyond4GiB()
    {
        const qint64 at = (5ll << 30) + 3;
        const QString p = sparse("copy.img", "6G", at, "copy me");
        QString pasted;
        {
            auto v = view(p, KSBinaryView::Form::Binary);
            v->setSelection(at - 2, 9);
            QVERIFY(v->copy());
        }
        // The view is gone; the paste still reads the bytes.
        pasted = QApplication::clipboard()->text();
        QProcess dd;
        dd.start("dd", {"if=" + p, "bs=1", "skip=" + QString::number(at - 2), "count=9", "status=none"});
        dd.waitForFinished();
        QCOMPARE(pasted, QString::fromLatin1(dd.readAllStandardOutput()));
        // Above 64 MiB: refused with an alert, the clipboard unchanged.
        auto v = view(p, KSBinaryView::Form::Binary);
        QSignalSpy alerts(v.get(), &KSBinaryView::alert);
        v->selectAll();
        QVERIFY(!v->copy());
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(QApplication::clipboard()->text(), pasted);
    }

    void findPanel()
    {
        QByteArray data(200000, '.');
        data.replace(65534, 5, "Hello");
        data.replace(150000, 5, "hello");
        const QString p = write("find.bin", data);
        auto v = view(p, KSBinaryView::Form::Hex);
        QSignalSpy alerts(v.get(), &KSBinaryView::alert);
        v->showFindPanel();
        QDialog *panel = v->findPanel();
        panel->findChild<QLineEdit *>("FindField")->setText("hello");
        auto *next = panel->findChild<QPushButton *>("NextButton");
        auto *prev = panel->findChild<QPushButton *>("PreviousButton");
        next->click();
        QTRY_COMPARE(v->selectionStart(), 65534); // across the block border, case ignored
        QCOMPARE(v->offset(), (65534 / 16 - 10) * 16); // shown on the eleventh line
        next->click();
        QTRY_COMPARE(v->selectionStart(), 150000);
        next->click();
        QTRY_COMPARE(alerts.size(), 1);
        QCOMPARE(alerts.last().at(0).toString(), QString("End of document reached"));
        QTRY_COMPARE(v->selectionStart(), 150000);
        panel->findChild<QCheckBox *>("IgnoreCaseFlag")->setChecked(true); // "Match case"
        prev->click();
        QTRY_COMPARE(alerts.size(), 2); // "Hello" does not match with case compared
        panel->findChild<QCheckBox *>("HexValue")->setChecked(true);
        panel->findChild<QLineEdit *>("FindField")->setText("48 65");
        prev->click();
        QTRY_COMPARE(v->selectionStart(), 65534);
        panel->findChild<QLineEdit *>("FindField")->setText("zz");
        next->click(); // not hex: a beep, nothing searched
        QTRY_COMPARE(alerts.size(), 2);
        QCOMPARE(v->selectionStart(), 65534);
    }

    // A search through 100 GiB runs on a worker: the window answers events
    // meanwhile, shows its progress, and Stop ends it without an alert. A
    // marker past the start is then found while the progress shows.
    void longSearchRunsAside()
    {
        const QString p = sparse("search.img", "100G", 1ll << 30, "MARK");
        QVERIFY(!p.isEmpty());
        auto v = view(p, KSBinaryView::Form::Hex);
        QSignalSpy alerts(v.get(), &KSBinaryView::alert);
        QSignalSpy finished(v.get(), &KSBinaryView::searchFinished);
        QVERIFY(!v->findNext("absent", false, false, false));
        QVERIFY(v->isSearching());
        QPointer<QProgressDialog> progress = v->findChild<QProgressDialog *>("SearchProgress");
        QVERIFY(progress);
        QTRY_VERIFY(progress->isVisible());
        QTRY_VERIFY(progress->value() > 0); // the worker moves, the main thread paints
        QVERIFY(!v->findNext("other", false, false, false)); // one search at a time
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton); // Stop
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(!v->isSearching());
        QCOMPARE(alerts.size(), 0);
        QTRY_VERIFY(!progress);
        QCOMPARE(v->selectionStart(), 0);
        // Found after a while: selected when the worker ends.
        QVERIFY(!v->findNext("mark", false, false, false));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(v->selectionStart(), 1ll << 30);
        QCOMPARE(v->selectionLength(), 4);
        // A window closed during a search stops it.
        QVERIFY(!v->findNext("absent", false, false, false));
        QVERIFY(v->isSearching());
        v.reset();
    }

    // A found text is marked exactly where its characters are drawn, in
    // both views, at any column and offset: the painted row holds no text
    // ink beside the mark, and the mark's first and last cells hold ink.
    void markCoversTheFoundText_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<qint64>("at");
        for (int form : {int(KSBinaryView::Form::Binary), int(KSBinaryView::Form::Hex)}) {
            const char *name = form == int(KSBinaryView::Form::Binary) ? "binary" : "hex";
            // Columns 3, 70 and 54 of the binary view's lines (2 GiB and
            // 4 GiB are no multiples of 80).
            QTest::addRow("%s, start", name) << form << qint64(3);
            QTest::addRow("%s, middle", name) << form << (2ll << 30) + 80 * 1000 + 22;
            QTest::addRow("%s, past 4 GiB", name) << form << (4ll << 30) + 80 * 7 + 38;
        }
    }
    void markCoversTheFoundText()
    {
        QFETCH(int, form);
        QFETCH(qint64, at);
        // Spaces around the text (no ink in the character column), then a line of dots.
        const qint64 from = std::max<qint64>(0, at - 200);
        QByteArray around(int(at + 200 - from), ' ');
        around.replace(int(at - from), 6, "NEEDLE");
        const QString p = sparse("needle.img", "5G", from, around);
        QVERIFY(!p.isEmpty());
        auto v = view(p, KSBinaryView::Form(form));
        v->setSelection(std::max<qint64>(0, at - 100), 0);
        // A search may outlast the view's short wait (a loaded machine): its
        // answer is then the signal, not the return value.
        QSignalSpy finished(v.get(), &KSBinaryView::searchFinished);
        v->findNext("NEEDLE", true, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(v->selectionStart(), at);
        QCOMPARE(v->selectionLength(), 6);
        const QImage img = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor highlight = v->palette().color(v->hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        auto isMark = [&](QRgb c) {
            return std::abs(qRed(c) - highlight.red()) + std::abs(qGreen(c) - highlight.green()) +
                       std::abs(qBlue(c) - highlight.blue()) < 30;
        };
        auto isDark = [&](QRgb c) { return !isMark(c) && qGray(c) < 128; };
        // The marked rows, and the columns of the last run of marked pixels
        // (the character column's mark).
        int top = -1, bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (isMark(img.pixel(x, y))) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        QVERIFY(top >= 0);
        QVector<bool> marked(img.width()), dark(img.width());
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                marked[x] = marked[x] || isMark(c);
                dark[x] = dark[x] || isDark(c);
            }
        int end = img.width() - 1;
        while (end >= 0 && !marked[end])
            --end;
        int start = end;
        while (start > 0 && marked[start - 1])
            --start;
        const int cell = (end - start + 1) / 6;
        QVERIFY(cell > 2);
        // No dark ink in the cell before and the cell after the mark ...
        for (int x = std::max(0, start - cell); x < start; ++x)
            QVERIFY2(!dark[x], qPrintable(QString("ink left of the mark at x=%1 (mark %2..%3)").arg(x).arg(start).arg(end)));
        for (int x = end + 1; x <= std::min(img.width() - 1, end + cell); ++x)
            QVERIFY2(!dark[x], qPrintable(QString("ink right of the mark at x=%1 (mark %2..%3)").arg(x).arg(start).arg(end)));
        // ... and the highlighted text's ink in its first and last cells.
        QImage band = img.copy(start, top, end - start + 1, bottom - top + 1);
        auto inkIn = [&](int x0, int x1) {
            for (int y = 0; y < band.height(); ++y)
                for (int x = x0; x < x1; ++x)
                    if (!isMark(band.pixel(x, y)))
                        return true;
            return false;
        };
        QVERIFY(inkIn(0, cell));
        QVERIFY(inkIn(band.width() - cell, band.width()));
    }

    void windowChoosesByteViewers()
    {
        // View as Data: binary; a large text file: binary; Ctrl+3 then Reload.
        const QString text = write("notes.txt", "some text");
        KSViewer *w = KSViewer::initWithDataFile({text});
        QCOMPARE(w->currentViewer()->classNumber(), 1);
        QVERIFY(!w->wrapItem()->isEnabled());
        w->close();
        // Text in its first 64 KiB (what the content look reads), 65 MiB in all.
        const QString big = write("big.txt", QByteArray(70000, 'a'));
        QCOMPARE(QProcess::execute("truncate", {"-s", "65M", big}), 0);
        KSViewer *b = KSViewer::initWithPaths({big});
        QCOMPARE(b->currentViewer()->classNumber(), 1);
        b->close();
        KSViewer *v = KSViewer::initWithPaths({text});
        QCOMPARE(v->currentViewer()->classNumber(), 0);
        v->viewerChoiceItems()[2]->trigger(); // Ctrl+3
        QCOMPARE(v->currentViewer()->classNumber(), 2);
        QVERIFY(v->viewerChoiceItems()[2]->isChecked() && !v->viewerChoiceItems()[0]->isChecked());
        // The search field searches the hex viewer.
        v->searchField()->setText("TEXT");
        v->performSearchFieldAction();
        auto *bytes = static_cast<KSByteViewer *>(v->currentViewer())->byteView();
        QCOMPARE(bytes->selectionStart(), 5);
        v->reloadItem()->trigger();
        QCOMPARE(v->currentViewer()->classNumber(), 0);
        // Save As of a byte view (as of a picture) copies the file, never
        // replacing unless the user chose to, and a refusal says why.
        v->viewerChoiceItems()[1]->trigger(); // Ctrl+2
        QVERIFY(v->saveAsTo(m_dir.filePath("copy.bin")));
        QCOMPARE(QFile(m_dir.filePath("copy.bin")).size(), 9);
        auto alertText = [&] {
            const auto boxes = v->findChildren<QMessageBox *>();
            return boxes.isEmpty() ? QString() : boxes.last()->informativeText();
        };
        const QString other = write("other.png", "the user's other picture");
        QVERIFY(!v->saveAsTo(other));
        QCOMPARE(alertText(), QString("Could not save other.png to the destionation. An item named \u201cother.png\u201d is "
                                      "already there."));
        QCOMPARE(read(other), QByteArray("the user's other picture"));
        // Replace chosen in the Save As dialog: the copy takes its place.
        QVERIFY(v->saveAsReplacing(QFile::encodeName(other)));
        QCOMPARE(read(other), read(text));
        QDir(m_dir.path()).mkdir("a folder.png");
        QVERIFY(!v->saveAsReplacing(QFile::encodeName(m_dir.filePath("a folder.png"))));
        QCOMPARE(alertText(), QString("Could not save a folder.png to the destionation. A folder named \u201ca folder.png\u201d is "
                                      "in the way; a file cannot take its place."));
        QVERIFY(QFileInfo(m_dir.filePath("a folder.png")).isDir());
        v->close();
    }
};

PF_TEST_MAIN_WIDGETS(TestByteView)
#include "tst_byteview.moc"

/*
 * Checks both directions of the conversion between a colour and its stored text, which is four
 * numbers with three decimals separated by blanks. Each table of rows feeds the slot of the same
 * name without the _data suffix. A slot without a table repeats both conversions under a locale
 * that writes a decimal comma.
 */
#include "pftest.h"

#include "services/kscolorarchiver.h"

#include <clocale>

using pf::KSColorArchiver;

class TestColors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void archive_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("light grey") << QColor::fromRgbF(0.75, 0.75, 0.75, 1.0) << "0.750 0.750 0.750 1.000";
        QTest::newRow("half transparent red") << QColor::fromRgbF(1, 0, 0, 0.5) << "1.000 0.000 0.000 0.500";
        // Colours of other models are converted to RGB first.
        QTest::newRow("hsv blue") << QColor::fromHsvF(2.0 / 3.0, 1, 1) << "0.000 0.000 1.000 1.000";
    }
    void archive()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(KSColorArchiver::archiveColor(color), text);
    }

    // A locale with a decimal comma changes neither form.
    void localeIndependent()
    {
        // A null second argument only asks for the current locale. The name is copied at once,
        // because a later setlocale call may overwrite the string behind the pointer.
        const char *old = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = old ? QByteArray(old) : QByteArray("C");
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
        QCOMPARE(KSColorArchiver::archiveColor(QColor::fromRgbF(0.25, 0.5, 0.75, 1)), QString("0.250 0.500 0.750 1.000"));
        QVERIFY(qAbs(KSColorArchiver::unarchiveColor("0.250 0.500 0.750 1.000").greenF() - 0.5f) < 0.001f);
        std::setlocale(LC_NUMERIC, saved.constData());
    }

    void unarchive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<float>>("rgba");
        QTest::newRow("stored form") << "0.750 0.750 0.750 1.000" << QVector<float>{0.75f, 0.75f, 0.75f, 1};
        QTest::newRow("any white space") << " 0.1\t0.2\n0.3   0.4" << QVector<float>{0.1f, 0.2f, 0.3f, 0.4f};
        QTest::newRow("three numbers: alpha 0") << "1 1 1" << QVector<float>{1, 1, 1, 0};
        QTest::newRow("empty") << "" << QVector<float>{0, 0, 0, 0};
        // Reading ends at the first word that is not a number. The components not reached stay 0,
        // alpha included, so the two numbers after "red" have no effect.
        QTest::newRow("stops at text") << "0.5 red 1 1" << QVector<float>{0.5f, 0, 0, 0};
        QTest::newRow("comma is not a separator") << "0.5,0.5,0.5,1" << QVector<float>{0.5f, 0, 0, 0};
        QTest::newRow("clamped") << "2 -1 0.5 7" << QVector<float>{1, 0, 0.5f, 1};
        QTest::newRow("nan") << "nan 0 0 1" << QVector<float>{0, 0, 0, 1};
    }
    void unarchive()
    {
        QFETCH(QString, text);
        QFETCH(QVector<float>, rgba);
        const QColor c = KSColorArchiver::unarchiveColor(text);
        // Text that cannot be read must still give a valid colour: the empty row yields
        // transparent black.
        QVERIFY(c.isValid());
        const float got[4] = {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
        // QColor stores each component as a 16-bit integer, so 0.1 comes back slightly changed;
        // the tolerance covers that.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(qAbs(got[i] - rgba[i]) < 0.001f, qPrintable(QString("component %1: %2").arg(i).arg(got[i])));
    }
};

PF_TEST_MAIN_CORE(TestColors)
#include "tst_colors.moc"

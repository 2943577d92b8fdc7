#include "pftest.h"

#include "app/panelfocus.h"

using namespace pf;

class TestPanelFocus : public QObject {
    Q_OBJECT

    // Doubles: file panels are QObjects named "panel…", anything else is
    // a view tab's view, a field or the toolbar.
    QObject leftPanel, rightPanel, leftView, rightView, commandLine;
    PanelFocus focus{[](const QObject *o) { return o->objectName().startsWith("panel"); }};

    QObject *byName(const QString &n)
    {
        for (QObject *o : {&leftPanel, &rightPanel, &leftView, &rightView, &commandLine})
            if (o->objectName() == n)
                return o;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        leftPanel.setObjectName("panelL");
        rightPanel.setObjectName("panelR");
        leftView.setObjectName("viewL");
        rightView.setObjectName("viewR");
        commandLine.setObjectName("commandLine");
    }

    // Every focus state: which side responders exist, where the focus is.
    void queries_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("inactive");
        QTest::addColumn<QString>("oppositeOfLeft");

        QTest::newRow("left panel focused") << "panelL" << "panelR" << "panelL" << 0 << "panelL" << "panelR" << "panelR";
        QTest::newRow("right panel focused") << "panelL" << "panelR" << "panelR" << 1 << "panelR" << "panelL" << "panelR";
        QTest::newRow("command line focused") << "panelL" << "panelR" << "commandLine" << -1 << "" << "" << "panelR";
        QTest::newRow("nothing focused") << "panelL" << "panelR" << "" << -1 << "" << "" << "panelR";
        // A view tab focused on the right: no current panel, but the left
        // file panel is the inactive one, and its opposite is the view.
        QTest::newRow("right view tab focused") << "panelL" << "viewR" << "viewR" << 1 << "" << "panelL" << "viewR";
        QTest::newRow("left panel, right view tab") << "panelL" << "viewR" << "panelL" << 0 << "panelL" << "" << "viewR";
        QTest::newRow("left view tab focused") << "viewL" << "panelR" << "viewL" << 0 << "" << "panelR" << "panelR";
        QTest::newRow("right side without tab") << "panelL" << "" << "panelL" << 0 << "panelL" << "" << "";
    }
    void queries()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, first);
        QFETCH(int, side);
        PanelFocus::State s{byName(left), byName(right), byName(first), PanelFocus::Side(side)};
        auto name = [](QObject *o) { return o ? o->objectName() : QString(); };
        QTEST(name(focus.currentPanel(s)), "current");
        QTEST(name(focus.inactivePanel(s)), "inactive");
        QTEST(name(focus.oppositePanel(s, s.left)), "oppositeOfLeft");
        QCOMPARE(PanelFocus::currentSide(s), PanelFocus::Side(side));
        // The opposite of the right responder is the left one, when present.
        QCOMPARE(focus.oppositePanel(s, s.right), s.right ? s.left : nullptr);
        QCOMPARE(focus.oppositePanel(s, &commandLine), nullptr);
    }

    // The active panel stays while the focus goes elsewhere, and drops out
    // when its panel is destroyed.
    void activePanel()
    {
        focus.setCurrentPanel(&leftPanel);
        PanelFocus::State s{&leftPanel, &rightPanel, &commandLine, PanelFocus::NoSide};
        QCOMPARE(focus.currentPanel(s), nullptr);
        QCOMPARE(focus.activePanel(), &leftPanel);
        {
            QObject closedTabPanel;
            focus.setCurrentPanel(&closedTabPanel);
        }
        QCOMPARE(focus.activePanel(), nullptr);
    }
};

PF_TEST_MAIN_CORE(TestPanelFocus)
#include "tst_panelfocus.moc"

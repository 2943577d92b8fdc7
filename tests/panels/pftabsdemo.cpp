// pftabsdemo: two sides of tabbed panels over a small folder tree with
// labelled files, for looking at the tabs, path bars, labels and stripes
// in a real window. With --shot FILE it saves the window and quits.
#include "base/userdefaults.h"
#include "panels/fmextensions.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/pathbar.h"
#include "panels/ui/tabcontentarea.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace pf;

namespace {

// Builds one side as a column of tab bar, path bar and content area. The stretch of 1 gives the
// area the spare height. The bar is handed back through barOut because main opens its tabs on it,
// while the returned widget goes into the splitter.
QWidget *makeSide(QWidget *parent, KSGTabView **barOut)
{
    auto *side = new QWidget(parent);
    auto *l = new QVBoxLayout(side);
    l->setContentsMargins(2, 2, 2, 2);
    l->setSpacing(2);
    auto *bar = new KSGTabView(side);
    auto *path = new KSPathControl(side);
    auto *area = new TabContentArea(side);
    l->addWidget(bar);
    l->addWidget(path);
    l->addWidget(area, 1);
    bar->setContentArea(area);
    bar->setPathBar(path);
    // A location picked in the path bar goes to whichever panel is current at that moment, or
    // nowhere if there is none. The file system is tested first, so a null path inside an archive
    // still opens the archive; only a null path without a file system shows the drives.
    path->setTarget([bar](const PathSourceRef &s) {
        if (MyTableView *p = bar->currentPanel()) {
            if (s->fs())
                p->displayArchiveLocation(s->fs(), s->path());
            else if (!s->path().isNull())
                p->displayLocation(s->path());
            else
                p->showDrives();
        }
    });
    bar->awake();
    *barOut = bar;
    return side;
}

// Creates the missing parent folders first, since opening a file for writing does not make them.
// An existing file is truncated.
void touch(const QString &path, int bytes, int label)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(bytes, 'x'));
    f.close();
    // Label 6, for example, is passed on as 13. Label 0 skips the call, so the file stays without
    // a label.
    if (label > 0)
        (void)setColor(label * 2 + 1, QFile::encodeName(path)); // the label byte of label n
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Index 0 is the program name, so only a later match counts. Without a file name after --shot
    // the string stays empty and the demo runs as a normal window.
    const int shotAt = int(args.indexOf(QStringLiteral("--shot")));
    const QString shot = shotAt > 0 && shotAt + 1 < args.size() ? args.at(shotAt + 1) : QString();

    // Declared before the window, so the folder tree is deleted only after the panels showing it
    // are gone.
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Projects");
    const char *names[] = {"Budget 2024.ods", "notes.txt", "photo-holiday.jpg", "report-final.pdf",
                           "script.sh", "todo.md", "archive.tar.gz", "invoice.pdf", "letter.odt", "plan.svg"};
    // Sizes run from 1000 to 10000 bytes and labels from 0 to 7, then wrap: letter.odt gets 0
    // again and plan.svg gets 1.
    for (int i = 0; i < 10; ++i)
        touch(root + QStringLiteral("/Paneflux/") + QString::fromLatin1(names[i]), 1000 * (i + 1), i % 8);
    for (const char *d : {"Designs", "Documents", "Music", "Source code"})
        QDir().mkpath(root + QStringLiteral("/Paneflux/") + QString::fromLatin1(d));
    touch(root + QStringLiteral("/Other/readme.txt"), 300, 6);
    touch(root + QStringLiteral("/Other/data.csv"), 5000, 4);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Paneflux tabs"));
    auto *split = new QSplitter(&window);
    auto *l = new QHBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(split);
    KSGTabView *left = nullptr, *right = nullptr;
    split->addWidget(makeSide(split, &left));
    split->addWidget(makeSide(split, &right));

    left->restoreFromKey(QStringLiteral("PfDemoNone"), 0, UserDefaults::standard());
    left->makeNewTab(root + QStringLiteral("/Other"), nullptr);
    KSGTab *locked = left->makeNewTab(root, nullptr);
    locked->lock();
    left->makeNewTab(root + QStringLiteral("/Paneflux"), nullptr);
    right->restoreFromKey(QStringLiteral("PfDemoNone"), 0, UserDefaults::standard());
    right->makeNewTab(root + QStringLiteral("/Paneflux/Documents"), nullptr);
    right->makeNewTab(root + QStringLiteral("/Paneflux"), nullptr);

    window.resize(1200, 700);
    window.show();
    // The shot waits two seconds in the running event loop so the panels can fill and paint. The
    // lambda captures locals of main by reference, which holds because they outlive app.exec().
    if (!shot.isEmpty()) {
        QTimer::singleShot(2000, &app, [&] {
            if (MyTableView *p = right->currentPanel())
                p->selectPath(root + QStringLiteral("/Paneflux/notes.txt"));
            window.grab().save(shot);
            QTimer::singleShot(1000, &app, &QApplication::quit);
        });
    }
    return app.exec();
}

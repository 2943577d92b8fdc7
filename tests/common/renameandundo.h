#pragma once
// Multi-Rename of the one item the tool holds, and its Undo, checked on the
// disk a server serves (local): the item becomes "new-<own>", then <own>
// again; both runs are told as done; a look-alike (other, when given) is
// left as it was. body(name) reads an item's contents; listed(path) tells
// whether the panel lists a server path. The name field is put back after.
#include "bytefiles.h"

#include "operations/ui/multirenamecontroller.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace pftest {

inline void renameAndUndo(pf::MultiRenameController *tool, const QByteArray &local, const QByteArray &at,
                          const QByteArray &own, const QByteArray &other,
                          const std::function<QByteArray(const QByteArray &)> &body,
                          const std::function<bool(const QByteArray &)> &listed)
{
    auto *status = tool->window()->findChild<QLabel *>(QStringLiteral("StatusField"));
    auto *nameField = tool->window()->findChild<QComboBox *>(QStringLiteral("NameField"));
    QVERIFY(status && nameField);
    const auto restore = qScopeGuard([nameField] { nameField->setEditText(QStringLiteral("[N]")); });
    const QList<QByteArray> before = namesIn(local);
    tool->performDefaults();
    nameField->setEditText(QStringLiteral("new-[N]"));
    QSignalSpy finished(tool, &pf::MultiRenameController::runFinished);
    tool->performOk();
    QVERIFY(finished.wait(20000));
    QCOMPARE(status->text(), QStringLiteral("1 of 1 items successfully renamed."));
    QList<QByteArray> renamed = before;
    renamed.replace(renamed.indexOf(own), "new-" + own);
    std::sort(renamed.begin(), renamed.end());
    QCOMPARE(namesIn(local), renamed);
    QCOMPARE(body("new-" + own), QByteArray("own"));
    if (!other.isEmpty())
        QCOMPARE(body(other), QByteArray("look-alike"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(at + "/new-" + own), 10000);

    tool->performUndo();
    QVERIFY(finished.wait(20000));
    QCOMPARE(status->text(), QStringLiteral("1 of 1 renames undone."));
    QCOMPARE(namesIn(local), before);
    QCOMPARE(body(own), QByteArray("own"));
    if (!other.isEmpty())
        QCOMPARE(body(other), QByteArray("look-alike"));
    QTRY_VERIFY_WITH_TIMEOUT(listed(at + '/' + own), 10000);
}

} // namespace pftest

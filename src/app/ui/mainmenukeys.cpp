/*
 * Turns the live menu bar into a nested table of shortcuts and puts such a table back onto it.
 * Writing, applying and searching are recursive walks over QAction lists that skip separators and
 * treat an action with a submenu only as a way down. A command's stored form sits in two dynamic
 * properties beside its real shortcut, and keyEquivalentOf checks one against the other. Titles
 * are the only link between table and menu, so a renamed or retranslated item no longer finds its
 * entry.
 */
#include "mainmenukeys.h"

#include "services/keys.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace pf::MainMenuKeys {

namespace {

const char *const kKeyProperty = "pfKeyEquivalent";
const char *const kMaskProperty = "pfKeyMask";

// "Save && &Quit" gives "Save & Quit": a doubled mark stands for one real ampersand, while a
// single mark is dropped and the letter after it kept. A lone mark at the end vanishes.
QString stripMnemonic(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                out += QLatin1Char('&');
            ++i;
            if (i < text.size() && text.at(i) != QLatin1Char('&'))
                out += text.at(i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

QVariantMap menuDictionary(const QList<QAction *> &actions)
{
    QVariantMap m;
    for (const QAction *a : actions) {
        if (a->isSeparator())
            continue;
        if (const QMenu *sub = a->menu()) {
            m.insert(titleOf(sub), menuDictionary(sub->actions()));
            continue;
        }
        const KeyEquivalent k = keyEquivalentOf(a);
        // The mask is widened to qint64 so that a value with the top bit set stays positive in the
        // table; applyMenu cuts it back to 32 bits.
        m.insert(titleOf(a), QVariantList{k.key, qint64(k.mask)});
    }
    return m;
}

void applyMenu(QMenu *menu, const QList<QAction *> &actions, const QVariantMap &dict)
{
    // Posted before the action list is read below, so items that an observer rebuilds during the
    // post are the ones that get the shortcuts.
    if (menu && menu->objectName() == ExtrasMenuName)
        NotificationCenter::defaultCenter().post(appkeys::UpdateExtrasMenu);
    const QList<QAction *> items = menu ? menu->actions() : actions;
    for (QAction *a : items) {
        if (a->isSeparator())
            continue;
        if (QMenu *sub = a->menu()) {
            const QVariant entry = dict.value(titleOf(sub));
            if (entry.typeId() == QMetaType::QVariantMap)
                applyMenu(sub, {}, entry.toMap());
            continue;
        }
        const QVariant entry = dict.value(titleOf(a));
        if (entry.typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList pair = entry.toList();
        if (pair.size() < 2 || pair[0].typeId() != QMetaType::QString || !pair[1].canConvert<qint64>())
            continue;
        setKeyEquivalent(a, {pair[0].toString(), quint32(pair[1].toLongLong() & 0xFFFFFFFF)});
    }
}

bool sameCombination(const KeyEquivalent &a, const KeyEquivalent &b)
{
    if (a.key.isEmpty() || b.key.isEmpty())
        return false;
    if (a == b)
        return true;
    // Two different stored forms can still mean the same keys, so the resulting sequences are
    // compared too. Forms that yield no sequence must not match each other, hence the isEmpty
    // test.
    const QKeySequence sa = keySequenceForKeyEquivalent(a);
    return !sa.isEmpty() && sa == keySequenceForKeyEquivalent(b);
}

QAction *findIn(const QList<QAction *> &actions, const KeyEquivalent &k)
{
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        if (const QMenu *sub = a->menu()) {
            if (QAction *found = findIn(sub->actions(), k))
                return found;
            continue;
        }
        if (sameCombination(keyEquivalentOf(a), k))
            return a;
    }
    return nullptr;
}

} // namespace

QString titleOf(const QAction *action)
{
    return stripMnemonic(action->text());
}

QString titleOf(const QMenu *menu)
{
    return stripMnemonic(menu->title());
}

KeyEquivalent keyEquivalentOf(const QAction *action)
{
    const QVariant key = action->property(kKeyProperty);
    if (key.isValid()) {
        const KeyEquivalent kept{key.toString(), action->property(kMaskProperty).toUInt()};
        // The kept form counts only while it still yields the current shortcut. After a plain
        // setShortcut elsewhere the properties are stale, and the form is derived from the
        // shortcut instead.
        if (keySequenceForKeyEquivalent(kept) == action->shortcut())
            return kept;
    }
    const KeyEquivalent derived = keyEquivalentForKeySequence(action->shortcut());
    return derived;
}

void setKeyEquivalent(QAction *action, const KeyEquivalent &k)
{
    action->setProperty(kKeyProperty, k.key);
    action->setProperty(kMaskProperty, uint(k.mask));
    action->setShortcut(keySequenceForKeyEquivalent(k));
}

QVariantMap tableForMenuBar(const QMenuBar *menuBar)
{
    return {{appkeys::MainMenuTitle, menuDictionary(menuBar->actions())}};
}

void saveKeys(const QMenuBar *menuBar, UserDefaults &defaults)
{
    defaults.setObject(appkeys::MainMenuKeys, tableForMenuBar(menuBar));
}

void applyTable(QMenuBar *menuBar, const QVariant &table)
{
    if (table.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant main = table.toMap().value(appkeys::MainMenuTitle);
    if (main.typeId() != QMetaType::QVariantMap)
        return;
    applyMenu(nullptr, menuBar->actions(), main.toMap());
}

void loadKeys(QMenuBar *menuBar, const UserDefaults &defaults)
{
    if (defaults.contains(appkeys::MainMenuKeys))
        applyTable(menuBar, defaults.objectForKey(appkeys::MainMenuKeys));
}

QAction *findKeyEquivalent(const QMenuBar *menuBar, const KeyEquivalent &k)
{
    if (k.key.isEmpty())
        return nullptr;
    return findIn(menuBar->actions(), k);
}

} // namespace pf::MainMenuKeys

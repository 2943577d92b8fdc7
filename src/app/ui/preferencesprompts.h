#pragma once
// The questions the preferences window asks (alerts and file choosers),
// behind one interface so tests answer them from a script.
#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

namespace pf {

class PreferencesPrompts {
public:
    virtual ~PreferencesPrompts() = default;
    // Shows an alert; answers the index of the pressed button (0 is the
    // default button). `details` (may be empty) is shown below the message.
    virtual int alert(QWidget *parent, const QString &title, const QString &message, const QStringList &buttons,
                      const QString &details = {}) = 0;
    // A plug-in bundle to install, by its bytes; empty when cancelled.
    virtual QByteArray chooseBundle(QWidget *parent) = 0;
    // An application (a .desktop file) for the external editor; empty when cancelled.
    virtual QString chooseEditor(QWidget *parent, const QString &current) = 0;
};

// The real dialogs.
class DialogPrompts : public PreferencesPrompts {
public:
    int alert(QWidget *parent, const QString &title, const QString &message, const QStringList &buttons,
              const QString &details) override;
    QByteArray chooseBundle(QWidget *parent) override;
    QString chooseEditor(QWidget *parent, const QString &current) override;
};

} // namespace pf

#pragma once
// Hilitor's viewer: program source text, read-only, unwrapped, coloured by
// a syntax definition chosen by the file's extension; a Syntax submenu
// switches the definition, the window's search field finds text. Main
// thread only.
#include "hilitorcolouring.h"

#include "paneflux/plugininterfaces.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>

class QMenu;
class QPlainTextEdit;

namespace hilitor {

class KSSourceViewerClass final : public QObject, public pf::KSViewerPanefluxPlugin {
    Q_OBJECT
public:
    // Nothing when the file is above 512 KB and the user does not answer OK,
    // or when it cannot be read.
    static KSSourceViewerClass *make(const QString &path);
    ~KSSourceViewerClass() override;

    void openPath(const QString &path) override;
    bool saveToPath(const QString &path) override;
    void reload() override;
    void setEditable(bool editable) override;
    QWidget *view() override;
    void viewPlacedHandler() override {}
    QList<QAction *> menuItems() override;
    bool usesSearchField() override { return true; }
    void performNextSearchActionForString(const QString &text) override;
    bool switchToFullScreen() override { return false; }
    bool setWrapStrings(bool) override { return false; }
    bool wrapsString() override { return false; }

    QPlainTextEdit *textView() const { return m_text; }
    KSColoredTextViewer *engine() const { return m_engine; }
    quint32 encoding() const { return m_encoding; }

private:
    KSSourceViewerClass() = default;
    bool loadFile(const QString &path);

    QString m_path;
    QPointer<QPlainTextEdit> m_text; // owned (the window only borrows it)
    KSColoredTextViewer *m_engine = nullptr;
    QAction *m_syntaxItem = nullptr;
    QMenu *m_syntaxMenu = nullptr;
    quint32 m_encoding = 4; // UTF-8; Mac OS Roman (30) when the bytes are not UTF-8
    QByteArray m_bytes;     // the file as read: Save As of the text as read writes them
    QString m_textAsRead;
};

} // namespace hilitor

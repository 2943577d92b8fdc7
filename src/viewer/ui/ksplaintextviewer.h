#pragma once
// The built-in viewer "Plain Text": a whole file as text, re-read in any
// encoding of the Encoding submenu, wrapped or not ("PlainTextWrapStrings",
// shared by every plain-text view), searched by the window's search field.
// The editor makes it editable and saves it in the encoding it was read
// with. Main thread only.
#include "viewer/textfile.h"
#include "viewerinterface.h"

#include <QObject>
#include <functional>

class QMenu;
class QPlainTextEdit;

namespace pf {

class KSPlainTextViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // Nothing when the file cannot be read as text (not a regular file,
    // unreadable, or larger than kMaxTextBytes).
    static std::unique_ptr<KSPlainTextViewer> make(const QString &path);
    ~KSPlainTextViewer() override;

    static QString name();
    static QStringList fileExtensions();

    int classNumber() const override;
    QWidget *view() override;
    QList<QAction *> menuItems() override;
    bool answersSaveToPath() const override { return true; }
    bool saveToPath(const QString &path) override;
    QString lastSaveError() const override { return m_saveError; }
    void setEditable(bool editable) override;
    bool usesSearchField() const override { return true; }
    void performNextSearchActionForString(const QString &text) override;
    bool answersWrap() const override { return true; }
    bool setWrapStrings(bool wrap) override;
    bool wrapsString() const override { return m_wraps; }
    void viewPlacedHandler() override;

    // Shows the file again in the default reading; false when it cannot.
    bool openFile(const QString &path);
    // The Encoding item's action: re-reads the file in that encoding; false
    // (and a beep) when the bytes are not valid in it.
    bool getEncoding(quint32 encoding);

    QPlainTextEdit *textView() const { return m_text; }
    QString filePath() const { return m_path; }
    const TextEncoding &encoding() const { return m_encoding; }
    // Called with the edited state whenever it changes.
    void setEditedHandler(std::function<void(bool)> handler) { m_edited = std::move(handler); }
    void setUnedited();

protected:
    KSPlainTextViewer();
    // For subclasses that fill the text themselves.
    void showText(const QString &text);
    QString m_path;

private:
    void generateMenuItems();

    QPlainTextEdit *m_text = nullptr; // owned (no parent until placed; deleted with the viewer)
    QAction *m_encodingItem = nullptr;
    QMenu *m_encodingMenu = nullptr;
    TextEncoding m_encoding;
    bool m_wraps = true;
    bool m_observing = false;
    QString m_saveError;
    std::function<void(bool)> m_edited;
};

} // namespace pf

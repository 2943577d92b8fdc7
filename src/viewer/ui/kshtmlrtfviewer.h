#pragma once
// The built-in viewer "Html/Rtf": an RTF or HTML file as formatted,
// read-only text. Links are not followed and nothing is fetched from the
// network; a page shows pictures and style sheets only from regular files
// below its own folder. The window's search field finds text; Save As
// writes the text as plain text. Main thread only.
#include "viewerinterface.h"

#include <QObject>
#include <QTextBrowser>

namespace pf {

// The text view: resources through the page's loading rule only.
class RichTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit RichTextView(QWidget *parent = nullptr);
    void setDocumentPath(const QString &path) { m_documentPath = path; }
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_documentPath;
};

class KSHtmlRtfViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // Nothing when the file cannot be read (too large for a text view);
    // a file the readers cannot convert shows an empty text.
    static std::unique_ptr<KSHtmlRtfViewer> make(const QString &path);
    ~KSHtmlRtfViewer() override;

    static QString name();
    static QStringList fileExtensions();

    int classNumber() const override;
    QWidget *view() override;
    bool answersSaveToPath() const override { return true; }
    bool saveToPath(const QString &path) override;
    bool answersSaveToBytes() const override { return true; }
    bool saveToBytes(const QByteArray &path) override;
    QString lastSaveError() const override { return m_saveError; }
    bool usesSearchField() const override { return true; }
    void performNextSearchActionForString(const QString &text) override;
    bool answersWrap() const override { return true; }
    bool setWrapStrings(bool) override { return false; }
    bool wrapsString() const override { return false; }

    // Shows the file (again), replacing the text.
    bool openFile(const QString &path);
    RichTextView *textView() const { return m_text; }
    // The reader's complaint about the last file, when it had one.
    QString readError() const { return m_readError; }

private:
    KSHtmlRtfViewer();
    RichTextView *m_text = nullptr; // owned
    QString m_path;
    QString m_saveError;
    QString m_readError;
};

} // namespace pf

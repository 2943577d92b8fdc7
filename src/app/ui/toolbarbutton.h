#pragma once
// A toolbar item that stands for an application (toolbar_Button): it shows
// the application's picture and opens files dropped on it with that
// application. A drop is taken only when its first file exists, is not a
// folder and is of a type the application says it opens; every dropped file
// is then handed to the application (as files, never through a shell).
#include <QAbstractButton>
#include <QImage>

class QMimeData;

namespace pf {

class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToolbarButton(QWidget *parent = nullptr);

    // The application: a .desktop file (or the name of an installed one).
    void setItemIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString itemIdentifier() const { return m_identifier; }
    void setBackImage(const QImage &image);
    QImage backImage() const { return m_back; }
    void setSmallSize(bool small);
    bool isSmallSize() const { return m_small; }
    bool isPushed() const { return m_pushed; }

    // Whether the application opens files of this one's type (the file's
    // exact bytes).
    static bool applicationAccepts(const QString &application, const QByteArray &filePath);
    // Opens the files (exact bytes) with the application; false when it
    // could not start.
    static bool openWithApplication(const QString &application, const QList<QByteArray> &files);

    // The drop steps, as the drag events run them.
    bool draggingEntered(const QMimeData *data);
    void draggingExited();
    void performDrop(const QMimeData *data);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QString m_identifier;
    QImage m_back;
    bool m_small = false;
    bool m_pushed = false;
};

} // namespace pf

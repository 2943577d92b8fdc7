#pragma once
// What a preview (the viewer embedded in a tab beside the panels) shows in
// place of a viewer that would read a big file whole or ask a question
// first: the start of the file as text, with a line above it saying that
// only the start is shown; or, for a file that cannot be shown at all, a
// line saying why. A preview follows the selection as it moves, so it never
// stops the user with a dialog. Main thread only.
#include "ksplaintextviewer.h"

#include <QPointer>

class QLabel;

namespace pf {

// Files above this many bytes are shown by their start in a preview when
// their viewer would read them whole (text, rich text) or is a plug-in's.
inline constexpr qint64 kPreviewWholeLimit = 512 * 1024;

class KSPreviewStartViewer final : public KSPlainTextViewer {
    Q_OBJECT
public:
    // The first `limit` bytes of the file (cut at a character's start) as
    // text: UTF-8 when they are UTF-8, else Mac OS Roman, in which every
    // byte reads. Nothing when the file cannot be read.
    static std::unique_ptr<KSPreviewStartViewer> make(const QString &path, qint64 limit);
    // Only a line of text: why nothing else is shown.
    static std::unique_ptr<KSPreviewStartViewer> note(const QString &text);
    ~KSPreviewStartViewer() override;

    QWidget *view() override;
    QList<QAction *> menuItems() override { return {}; }
    bool answersSaveToPath() const override { return false; }
    QString noteText() const;

private:
    KSPreviewStartViewer();
    QPointer<QWidget> m_box; // the note over the text; owned until placed, then with the viewer
    QLabel *m_note = nullptr;
};

} // namespace pf

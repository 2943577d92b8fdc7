#pragma once
// The built-in viewers "Binary (fixed width)" (80 bytes a line) and "Hex"
// (address, 16 hex bytes, 16 characters): a paged byte view each, for files
// of any size. Main thread only.
#include "viewerinterface.h"

#include <QObject>

namespace pf {

class KSBinaryView;

class KSByteViewer : public QObject, public ViewerInterface {
    Q_OBJECT
public:
    // Nothing when the file is not a regular file that can be opened.
    static std::unique_ptr<KSByteViewer> make(const QString &path, bool hex);
    ~KSByteViewer() override;

    int classNumber() const override;
    QWidget *view() override;
    bool usesSearchField() const override { return true; }
    // A forward text search without options.
    void performNextSearchActionForString(const QString &text) override;
    void makeFirstResponder() override;
    bool performFindPanelAction(int tag) override;

    KSBinaryView *byteView() const { return m_view; }
    void reload();

Q_SIGNALS:
    void alert(const QString &title, const QString &message, const QString &button);

private:
    KSByteViewer(bool hex);
    bool m_hex;
    QString m_path;
    KSBinaryView *m_view; // owned
};

} // namespace pf

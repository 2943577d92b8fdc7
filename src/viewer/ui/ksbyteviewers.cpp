/*
 * Wraps one paged byte view as a viewer, in binary or hex form by a flag given at construction.
 * Searches, focus and find panel actions go straight to that view, and its alerts are sent on as
 * the viewer's own signal.
 */
#include "ksbyteviewers.h"

#include "ksbinaryview.h"
#include "viewer/keys.h"

namespace pf {

KSByteViewer::KSByteViewer(bool hex)
    : m_hex(hex), m_view(new KSBinaryView(hex ? KSBinaryView::Form::Hex : KSBinaryView::Form::Binary))
{
    m_view->resize(100, 100);
    connect(m_view, &KSBinaryView::alert, this, &KSByteViewer::alert);
}

KSByteViewer::~KSByteViewer()
{
    delete m_view;
}

std::unique_ptr<KSByteViewer> KSByteViewer::make(const QString &path, bool hex)
{
    std::unique_ptr<KSByteViewer> v(new KSByteViewer(hex));
    v->m_path = path;
    if (!v->m_view->readFromFile(path))
        return nullptr;
    return v;
}

int KSByteViewer::classNumber() const
{
    return m_hex ? viewerclass::Hex : viewerclass::Binary;
}

QWidget *KSByteViewer::view()
{
    return m_view;
}

void KSByteViewer::performNextSearchActionForString(const QString &text)
{
    m_view->findNext(text, false, false, false);
}

void KSByteViewer::makeFirstResponder()
{
    m_view->setFocus();
}

bool KSByteViewer::performFindPanelAction(int tag)
{
    // Tag 1 opens the panel, 2 searches forward and 3 backward; another tag does nothing and still
    // answers true.
    if (tag == 1)
        m_view->showFindPanel();
    else if (tag == 2 || tag == 3)
        m_view->findAgain(tag == 2);
    return true;
}

void KSByteViewer::reload()
{
    m_view->readFromFile(m_path);
}

} // namespace pf

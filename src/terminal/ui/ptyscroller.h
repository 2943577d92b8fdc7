#pragma once
// The vertical scroller of a terminal's scroll view. It remembers whether
// the user has moved the view away from the end of the output; the view
// follows new output only while that is not so. Main thread only.
#include <QScrollBar>

namespace pf {

class PTYScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit PTYScroller(QWidget *parent = nullptr);

    bool userScroll() const { return m_userScroll; }
    void setUserScroll(bool on) { m_userScroll = on; }
    // At the very end of the output?
    bool atEnd() const { return value() >= maximum(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_userScroll = false;
};

} // namespace pf

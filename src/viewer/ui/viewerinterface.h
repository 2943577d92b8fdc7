#pragma once
// What the viewer window asks of every viewer, built-in or plug-in: one
// view to place, and optional operations the window asks about before it
// uses them (answersX). Viewer classes register a maker under their class
// number; the byte, picture, rich text, PDF and media viewers add theirs
// to the same table. Main thread only.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QAction;
class QPrinter;
class QWidget;

namespace pf {

class ViewerInterface {
public:
    virtual ~ViewerInterface();

    // The class number (viewerclass::…) the View menu checks.
    virtual int classNumber() const = 0;
    // A plug-in viewer's bundle identifier (empty for built-in viewers).
    virtual QString pluginIdentifier() const { return {}; }
    // The view to place; the viewer owns it.
    virtual QWidget *view() = 0;
    // Items for the View menu's viewer section (the viewer owns them).
    virtual QList<QAction *> menuItems() { return {}; }

    virtual bool answersSaveToPath() const { return false; }
    virtual bool saveToPath(const QString &path)
    {
        Q_UNUSED(path);
        return false;
    }
    // Save As by the path's bytes, for a viewer that writes them itself (a
    // path that is not text has no text to give saveToPath).
    virtual bool answersSaveToBytes() const { return false; }
    virtual bool saveToBytes(const QByteArray &path)
    {
        Q_UNUSED(path);
        return false;
    }
    // The reason of the last failed save, when there is one.
    virtual QString lastSaveError() const { return {}; }
    virtual void setEditable(bool editable) { Q_UNUSED(editable); }

    virtual bool usesSearchField() const { return false; }
    virtual void performNextSearchActionForString(const QString &text) { Q_UNUSED(text); }

    virtual bool answersFullScreen() const { return false; }
    virtual bool switchToFullScreen() { return false; }

    virtual bool answersWrap() const { return false; }
    virtual bool setWrapStrings(bool wrap)
    {
        Q_UNUSED(wrap);
        return false;
    }
    virtual bool wrapsString() const { return false; }

    // The find panel's commands: 1 show it, 2 find next, 3 find previous;
    // false when the viewer has no find panel.
    virtual bool performFindPanelAction(int tag)
    {
        Q_UNUSED(tag);
        return false;
    }

    // Print: the window's Print command, for viewers that print.
    virtual bool answersPrint() const { return false; }
    virtual bool printTo(QPrinter &printer)
    {
        Q_UNUSED(printer);
        return false;
    }

    virtual void viewPlacedHandler() {}
    // Sent after the view became the window's focus.
    virtual void makeFirstResponder() {}

    // A viewer that learns only after it was placed that it cannot show its
    // file (the media viewer waits for the player) says so through this
    // handler; the viewer view then shows the file as the content decides.
    void setRefusedHandler(std::function<void()> handler) { m_refused = std::move(handler); }

protected:
    void refuse()
    {
        if (m_refused)
            m_refused();
    }

private:
    std::function<void()> m_refused;
};

// Makes a viewer for a path; nothing when it cannot show the file.
using ViewerMaker = std::function<std::unique_ptr<ViewerInterface>(const QString &path, const QSize &viewSize)>;

namespace ViewerClassTable {
void registerClass(int classNumber, ViewerMaker maker);
// Nothing when no viewer of that number is built in.
ViewerMaker maker(int classNumber);
bool hasClass(int classNumber);
// Viewer plug-ins: a maker for a table record (class number 255). Installed
// by the plug-in host; without it plug-in records make nothing.
using PluginMaker = std::function<std::unique_ptr<ViewerInterface>(const QVariantMap &record, const QString &path,
                                                                   const QSize &viewSize)>;
void setPluginMaker(PluginMaker maker);
PluginMaker pluginMaker();
} // namespace ViewerClassTable

} // namespace pf

#pragma once
// The shared info window of the player's file system: one window per
// process ("InfoWindow"), made on first use and kept, that shows either a
// track's view or a folder's view. Main thread only.
#include "tracktrees.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace pf::tunedeck {

// The operations of the two views.
class KSInfoViewProtocol {
public:
    virtual ~KSInfoViewProtocol() = default;
    virtual void setName(const QString &text) = 0;
    virtual void setKind(const QString &text) = 0;
    virtual void setPath(const QString &text) = 0;
    virtual void setsize(const QString &text) = 0; // spelled so
    virtual void setArtist(const QString &text) = 0;
    virtual void setAlbum(const QString &text) = 0;
    virtual void setGenre(const QString &text) = 0;
    virtual void setComposer(const QString &text) = 0;
    virtual void setImage(const QIcon &image) = 0;
    virtual void stop() = 0;
};

// The track view.
class KSSongInfoView final : public QWidget, public KSInfoViewProtocol {
    Q_OBJECT
public:
    explicit KSSongInfoView(QWidget *parent = nullptr);
    void setName(const QString &text) override { m_name->setText(text); }
    void setKind(const QString &text) override { m_kind->setText(text); }
    void setPath(const QString &text) override { m_path->setText(text); }
    void setsize(const QString &text) override { m_size->setText(text); }
    void setArtist(const QString &text) override { m_artist->setText(text); }
    void setAlbum(const QString &text) override { m_album->setText(text); }
    void setGenre(const QString &text) override { m_genre->setText(text); }
    void setComposer(const QString &text) override { m_composer->setText(text); }
    void setImage(const QIcon &image) override;
    void stop() override { m_icon->clear(); }

private:
    QLabel *m_icon, *m_name, *m_kind, *m_path, *m_size, *m_artist, *m_album, *m_genre, *m_composer;
};

// The folder view.
class KSFolderInfoView final : public QWidget, public KSInfoViewProtocol {
    Q_OBJECT
public:
    explicit KSFolderInfoView(QWidget *parent = nullptr);
    void setName(const QString &text) override { m_name->setText(text); }
    void setKind(const QString &text) override { m_kind->setText(text); }
    void setPath(const QString &) override {}
    void setsize(const QString &text) override { m_size->setText(text); }
    void setArtist(const QString &) override {}
    void setAlbum(const QString &) override {}
    void setGenre(const QString &) override {}
    void setComposer(const QString &) override {}
    void setImage(const QIcon &image) override;
    void stop() override { m_icon->clear(); }

private:
    QLabel *m_icon, *m_name, *m_kind, *m_size;
};

class KSInfoNib final : public QObject {
    Q_OBJECT
public:
    // The one info window, made on first use; nothing when it cannot be made.
    static KSInfoNib *sharedInstance();
    bool loadNib();
    // Shows the track's or folder's view for the item (nothing without one).
    void showForItem(const TreeEntry &item);
    QWidget *window() const { return m_window; }
    QWidget *songView() const { return m_songView; }
    QWidget *folderView() const { return m_folderView; }

private:
    void windowClosing();

    QPointer<QWidget> m_window;
    KSSongInfoView *m_songView = nullptr;     // owned by m_window
    KSFolderInfoView *m_folderView = nullptr; // owned by m_window
    QSize m_songViewSize, m_folderViewSize;
};

} // namespace pf::tunedeck

#pragma once
// A phone for the tests: the connection steps answer as told, and the file
// service serves files from memory. A file's reported size may differ from
// its bytes (a file that ends early), and a hook runs before every read.
#include "theiphone.h"

#include <QHash>
#include <functional>

class FakeDevice final : public pf::tunedeck::DeviceBackend {
public:
    bool attached = true;
    int connectRc = 0, validateRc = 0, sessionRc = 0, openRc = 0;
    bool paired = true;
    QList<QByteArray> workingServices{pf::tunedeck::kAFC2Service, pf::tunedeck::kAFCService};
    QString name = QStringLiteral("Test Phone");
    QHash<QByteArray, QByteArray> files;     // device path -> bytes
    QHash<QByteArray, quint64> reportedSize; // device path -> "st_size" when it should lie
    QSet<QByteArray> folders;
    std::function<void(int readNumber)> beforeRead;
    QStringList steps; // what was asked, in order
    QList<QByteArray> asked; // paths asked about
    int reads = 0;

    bool deviceAttached() override { steps << "attached"; return attached; }
    int connect() override { steps << "connect"; return connectRc; }
    bool isPaired() override { steps << "paired"; return paired; }
    int validatePairing() override { steps << "validate"; return validateRc; }
    int startSession() override { steps << "session"; return sessionRc; }
    int startService(const QByteArray &service) override
    {
        steps << "service " + QString::fromLatin1(service);
        return workingServices.contains(service) ? 0 : -1;
    }
    int openFileService() override { steps << "afc"; return openRc; }
    QString deviceName() override { return name; }
    std::optional<QMap<QByteArray, QByteArray>> fileInfo(const QByteArray &path) override
    {
        asked << path;
        if (folders.contains(path))
            return QMap<QByteArray, QByteArray>{{"st_ifmt", "S_IFDIR"}};
        if (!files.contains(path))
            return std::nullopt;
        const quint64 size = reportedSize.value(path, quint64(files.value(path).size()));
        return QMap<QByteArray, QByteArray>{{"st_ifmt", "S_IFREG"}, {"st_size", QByteArray::number(size)}};
    }
    std::optional<quint64> openFile(const QByteArray &path) override
    {
        if (!files.contains(path))
            return std::nullopt;
        m_open.insert(++m_next, {path, 0});
        return m_next;
    }
    std::optional<QByteArray> readFile(quint64 handle, qint64 length) override
    {
        if (!m_open.contains(handle))
            return std::nullopt;
        if (beforeRead)
            beforeRead(++reads);
        auto &[path, pos] = m_open[handle];
        const QByteArray &all = files.value(path);
        const QByteArray chunk = all.mid(pos, length);
        pos += chunk.size();
        return chunk;
    }
    void closeFile(quint64 handle) override { m_open.remove(handle); }
    void disconnect() override { steps << "disconnect"; }

    // A device file and the folders above it.
    void addFile(const QByteArray &path, const QByteArray &bytes)
    {
        files.insert(path, bytes);
        for (qsizetype i = path.indexOf('/', 1); i > 0; i = path.indexOf('/', i + 1))
            folders.insert(path.left(i));
    }

private:
    QHash<quint64, QPair<QByteArray, qsizetype>> m_open;
    quint64 m_next = 0;
};

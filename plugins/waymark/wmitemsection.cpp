/*
 * Keeps records in order under a section and turns a single node into bytes and back. A section
 * shares ownership of its records, while each record points back to it with a plain pointer.
 * Lookup and removal compare IDs, so a decoded copy can stand for the original.
 */
#include "wmitemsection.h"

#include <QDataStream>
#include <QIODevice>

namespace pf {

namespace {
int g_nextId = 0; // main thread only
}

WMItemSection::WMItemSection(const QString &name, int type) : m_id(g_nextId++), m_type(type)
{
    m_dictionary.insert(wm::Name, name);
}

WMItemSection *WMItemSection::recordAtIndex(int i) const
{
    return i >= 0 && i < m_records.size() ? m_records.at(i).get() : nullptr;
}

int WMItemSection::indexOfRecord(const WMItemSection &r) const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (*m_records.at(i) == r)
            return i;
    return -1;
}

void WMItemSection::addRecord(std::shared_ptr<WMItemSection> r)
{
    r->m_parent = this;
    m_records.append(std::move(r));
}

void WMItemSection::insertRecord(std::shared_ptr<WMItemSection> r, int index)
{
    r->m_parent = this;
    // The index is clamped: with 3 records, -1 inserts at 0 and 9 appends.
    m_records.insert(qBound(0, index, int(m_records.size())), std::move(r));
}

void WMItemSection::removeRecord(const WMItemSection &r)
{
    const int i = indexOfRecord(r);
    if (i >= 0)
        m_records.removeAt(i);
}

void WMItemSection::clear()
{
    m_records.clear();
}

QByteArray WMItemSection::encode() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // Writer and reader must set the same stream version, or the dictionary may not read back.
    s.setVersion(QDataStream::Qt_6_4);
    QVariantMap plain = m_dictionary;
    s << quint32(0x574d4e31) << qint32(m_type) << qint32(m_id) << plain;
    return out;
}

std::shared_ptr<WMItemSection> WMItemSection::decode(const QByteArray &data)
{
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 type = 0, id = 0;
    QVariantMap dict;
    s >> magic >> type >> id >> dict;
    if (s.status() != QDataStream::Ok || magic != 0x574d4e31 || type < 0 || type > Record)
        return nullptr;
    auto node = std::make_shared<WMItemSection>(dict.value(wm::Name).toString(), type);
    // Replaces the fresh number the constructor took. Parent, child records and file system are
    // not carried over.
    node->setID(id);
    node->setDictionary(dict);
    return node;
}

} // namespace pf

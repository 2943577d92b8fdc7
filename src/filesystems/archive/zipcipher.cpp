/*
 * Unmasks bytes with keys that every earlier plain byte has changed, so an entry must go through
 * one object in order, header first.
 */
#include "zipcipher.h"

#include <cstring>
#include <zlib.h>

namespace pf {

namespace {
inline quint32 crcStep(quint32 crc, uchar c)
{
    static const auto *table = get_crc_table();
    return quint32(table[(crc ^ c) & 0xFF]) ^ (crc >> 8);
}
} // namespace

ZipCipher::ZipCipher(const QByteArray &password)
    : m_key{0x12345678u, 0x23456789u, 0x34567890u}
    , m_empty(password.isEmpty())
{
    for (char c : password)
        updateKeys(uchar(c));
}

ZipCipher::~ZipCipher()
{
    // The keys stand for the password; leave nothing of them behind.
    volatile quint32 *k = m_key;
    // Written through volatile, since a compiler may drop plain stores to an object about to die.
    k[0] = 0;
    k[1] = 0;
    k[2] = 0;
}

void ZipCipher::updateKeys(uchar plain)
{
    // The second and third keys each take in the one just updated, so this order matters.
    m_key[0] = crcStep(m_key[0], plain);
    m_key[1] = (m_key[1] + (m_key[0] & 0xFF)) * 134775813u + 1;
    m_key[2] = crcStep(m_key[2], uchar(m_key[1] >> 24));
}

uchar ZipCipher::decryptByte() const
{
    // At most 65535 * 65534, so the product below fits in 32 bits.
    const quint32 t = (m_key[2] & 0xFFFF) | 2;
    return uchar(((t * (t ^ 1)) >> 8) & 0xFF);
}

void ZipCipher::decrypt(uchar *data, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const uchar plain = data[i] ^ decryptByte();
        updateKeys(plain);
        data[i] = plain;
    }
}

bool ZipCipher::checkHeader(const uchar header[12], quint16 flags, quint32 crc, quint16 dosTime)
{
    if (m_empty)
        return false;
    uchar h[12];
    std::memcpy(h, header, 12);
    decrypt(h, 12);
    // One byte only: a wrong password still passes about once in 256 tries.
    const uchar expected = (flags & 0x08) ? uchar(dosTime >> 8) : uchar(crc >> 24);
    return h[11] == expected;
}

} // namespace pf

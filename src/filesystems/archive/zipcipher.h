#pragma once
// The traditional PKWARE encryption of ZIP entries (the ZIP application
// note's "traditional encryption"): three 32-bit keys seeded from the
// password and updated with every plain byte. One per extracted entry.
#include <QByteArray>
#include <QtGlobal>

namespace pf {

class ZipCipher {
public:
    // Keys seeded with the password bytes (UTF-8 of the typed text).
    explicit ZipCipher(const QByteArray &password);
    ~ZipCipher();

    // Decrypts the 12-byte encryption header and tests its check byte:
    // the CRC-32's high byte, or the time word's high byte when the sizes
    // follow the data (flag bit 3). An empty password never passes. The
    // keys then continue into the entry's data.
    bool checkHeader(const uchar header[12], quint16 flags, quint32 crc, quint16 dosTime);
    void decrypt(uchar *data, size_t len);

private:
    uchar decryptByte() const;
    void updateKeys(uchar plain);

    quint32 m_key[3];
    bool m_empty;
};

} // namespace pf

#pragma once
// Writes small RAR 4 archives for the tests, the benchmark and the fuzz
// seeds: stored (uncompressed) entries with real CRCs, folder headers,
// archive comments, recovery records, names in any bytes, Unicode names in
// both of the format's forms and the large-file header. Enough of the
// block format for bsdtar to read every archive it writes.
#include <cstdint>
#include <string>
#include <zlib.h>

namespace rartest {

class RarWriter {
public:
    // File header flags.
    static constexpr uint16_t Folder = 0xE0;
    static constexpr uint16_t Encrypted = 0x04;
    static constexpr uint16_t Large = 0x100;
    static constexpr uint16_t UnicodeName = 0x200;
    static constexpr uint16_t LongBlock = 0x8000;

    explicit RarWriter(uint16_t mainFlags = 0)
    {
        m_out.assign("\x52\x61\x72\x21\x1A\x07\x00", 7);
        std::string main;
        put16(main, 0); // reserved
        put32(main, 0);
        block(0x73, mainFlags, main);
    }

    // A stored file. name is the name field as written (any bytes).
    RarWriter &file(const std::string &name, const std::string &data, uint16_t flags = 0)
    {
        return fileHeader(name, data, flags, 0x20);
    }
    // A folder header (no data); UnicodeName in flags stores the name as
    // UTF-8 under the Unicode flag.
    RarWriter &folder(const std::string &name, uint16_t flags = 0)
    {
        return fileHeader(name, std::string(), uint16_t(Folder | flags), 0x10);
    }
    // A name stored with the Unicode flag: the ASCII form, a zero byte and
    // the format's compact encoding of the UTF-16 name (every unit in full).
    RarWriter &unicodeFile(const std::string &ascii, const std::u16string &name, const std::string &data,
                           uint16_t flags = 0)
    {
        std::string field = ascii;
        field.push_back('\0');
        field.push_back('\0'); // high byte for the one-byte forms
        size_t i = 0;
        while (i < name.size()) {
            // Flag byte: four two-bit codes, highest first; code 2 = a full
            // 16-bit unit.
            const size_t n = std::min<size_t>(4, name.size() - i);
            uint8_t flagByte = 0;
            for (size_t k = 0; k < 4; ++k)
                flagByte = uint8_t(flagByte << 2 | (k < n ? 2 : 0));
            field.push_back(char(flagByte));
            for (size_t k = 0; k < n; ++k) {
                field.push_back(char(name[i + k] & 0xff));
                field.push_back(char(name[i + k] >> 8));
            }
            i += n;
        }
        return fileHeader(field, data, flags | UnicodeName, 0x20);
    }
    // The Unicode flag without a zero byte: the whole field is UTF-8.
    RarWriter &utf8File(const std::string &utf8, const std::string &data)
    {
        return fileHeader(utf8, data, UnicodeName, 0x20);
    }
    // An archive comment as RAR 2 wrote it (block 0x75, text stored).
    RarWriter &oldComment(const std::string &text)
    {
        std::string rest;
        put16(rest, uint16_t(text.size()));
        rest.push_back(char(15)); // version
        rest.push_back(char(0x30)); // stored
        put16(rest, uint16_t(crc(text) & 0xffff));
        rest += text;
        return block(0x75, 0, rest);
    }
    // A RAR 3 sub-block (0x7A) such as "CMT" (comment) or "RR" (recovery
    // record) carrying data after its header.
    RarWriter &subBlock(const std::string &name, const std::string &data)
    {
        return fileHeader(name, data, 0, 0, 0x7A);
    }
    // An old recovery record (0x78) with its data as ADD_SIZE.
    RarWriter &protect(const std::string &data)
    {
        std::string rest;
        put32(rest, uint32_t(data.size()));
        rest.push_back(char(1)); // version
        put16(rest, 1);          // recovery sectors
        put32(rest, 1);          // total blocks
        rest.append("Protect!", 8);
        // The block's CRC covers its data as well.
        return block(0x78, LongBlock, rest, data);
    }
    RarWriter &end()
    {
        return block(0x7B, 0x4000, std::string());
    }
    // The date of the file headers that follow (MS-DOS form, date in the
    // high word) and, when given, the extended time written after the name
    // (its flags word and remainder bytes).
    RarWriter &time(uint32_t dos, const std::string &extTime = {})
    {
        m_dos = dos;
        m_extTime = extTime;
        return *this;
    }
    // Bytes appended as they are (a damaged block, junk).
    RarWriter &raw(const std::string &bytes)
    {
        m_out += bytes;
        return *this;
    }
    const std::string &bytes() const { return m_out; }

    static uint32_t crc(const std::string &s)
    {
        return uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(s.data()), uInt(s.size())));
    }
    static void put16(std::string &s, uint16_t v)
    {
        s.push_back(char(v & 0xff));
        s.push_back(char(v >> 8));
    }
    static void put32(std::string &s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xff));
    }

private:
    RarWriter &fileHeader(const std::string &name, const std::string &data, uint16_t flags, uint32_t attr,
                          uint8_t type = 0x74)
    {
        std::string rest;
        put32(rest, uint32_t(data.size())); // PACK_SIZE
        put32(rest, uint32_t(data.size())); // UNP_SIZE
        rest.push_back(char(2));            // HOST_OS: Win32
        put32(rest, crc(data));             // FILE_CRC
        put32(rest, m_dos);                 // FTIME
        rest.push_back(char(29));           // UNP_VER 2.9
        rest.push_back(char(0x30));         // METHOD: stored
        put16(rest, uint16_t(name.size()));
        put32(rest, attr);
        if (flags & Large) {
            put32(rest, 0); // HIGH_PACK_SIZE
            put32(rest, 0); // HIGH_UNP_SIZE
        }
        rest += name;
        if (!m_extTime.empty()) {
            rest += m_extTime;
            flags |= 0x1000; // EXT_TIME
        }
        block(type, uint16_t(flags | LongBlock), rest);
        m_out += data;
        return *this;
    }
    RarWriter &block(uint8_t type, uint16_t flags, const std::string &rest, const std::string &covered = {})
    {
        std::string h;
        h.push_back(char(type));
        put16(h, flags);
        put16(h, uint16_t(7 + rest.size()));
        h += rest;
        std::string out;
        put16(out, uint16_t(crc(h + covered) & 0xffff));
        m_out += out + h + covered;
        return *this;
    }

    std::string m_out;
    uint32_t m_dos = (44u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5); // 2024-01-02 03:04
    std::string m_extTime;
};

// Writes small RAR 5 archives (another block format: variable-length
// numbers, CRC-32 headers): stored files and folders, enough for bsdtar to
// list and extract them.
class Rar5Writer {
public:
    Rar5Writer()
    {
        m_out.assign("\x52\x61\x72\x21\x1A\x07\x01\x00", 8);
        block(1, vint(0)); // main header: no archive flags
    }
    // A stored file; a non-zero mtime (Unix seconds) goes into the header's
    // own time field, a non-zero fileTime (Windows FILETIME) into a time
    // record of the extra area. unpackedSize: the size the header gives the
    // file, when it is not the data's (a listing's size, never extracted).
    Rar5Writer &file(const std::string &name, const std::string &data, uint32_t mtime = 0, uint64_t fileTime = 0,
                     uint64_t unpackedSize = UINT64_MAX)
    {
        const uint64_t size = unpackedSize == UINT64_MAX ? data.size() : unpackedSize;
        std::string body = vint(0x4 | (mtime ? 0x2 : 0)) + vint(size) + vint(0100644); // flags; size; mode
        if (mtime)
            RarWriter::put32(body, mtime);
        RarWriter::put32(body, RarWriter::crc(data));
        body += vint(0) + vint(1) + vint(name.size()) + name; // stored; Unix; name
        std::string extra;
        if (fileTime) {
            std::string record = vint(3) + vint(0x2); // time record: mtime, Windows form
            RarWriter::put32(record, uint32_t(fileTime));
            RarWriter::put32(record, uint32_t(fileTime >> 32));
            extra = vint(record.size()) + record;
        }
        return block(2, body, &data, extra);
    }
    Rar5Writer &folder(const std::string &name)
    {
        const std::string none;
        return block(2, vint(0x1) + vint(0) + vint(040755) + vint(0) + vint(1) + vint(name.size()) + name, &none);
    }
    Rar5Writer &end() { return block(5, vint(0)); }
    const std::string &bytes() const { return m_out; }

private:
    static std::string vint(uint64_t n)
    {
        std::string out;
        do {
            const uint8_t b = uint8_t(n & 0x7f);
            n >>= 7;
            out.push_back(char(n ? b | 0x80 : b));
        } while (n);
        return out;
    }
    Rar5Writer &block(uint64_t type, const std::string &body, const std::string *data = nullptr,
                      const std::string &extra = {})
    {
        std::string h = vint(type) + vint((data ? 0x2 : 0) | (extra.empty() ? 0 : 0x1));
        if (!extra.empty())
            h += vint(extra.size());
        if (data)
            h += vint(data->size());
        h += body + extra;
        const std::string sized = vint(h.size()) + h;
        std::string out;
        RarWriter::put32(out, RarWriter::crc(sized));
        m_out += out + sized + (data ? *data : std::string());
        return *this;
    }

    std::string m_out;
};

} // namespace rartest

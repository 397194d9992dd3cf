// Every class of character through the GBK codec, with the bytes each one
// must give. The Linux and the Windows build run the same table: a
// database written by one reads the same on the other.
#include "fbdata/Error.h"
#include "fbdata/Gbk.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace fbd;

namespace {

// Checks the GBK codec first with chosen cases, then over whole ranges. Encode cases run from text
// to bytes and back, and a null hex turns a case into a refusal, where canEncode must say no and
// encode must throw. Decode cases hold bytes that form no character, which must become marks and
// clear the exact flag. The digest functions walk code points or byte pairs in a fixed order and
// feed each result to SHA-256, so a single changed mapping shows, while the counts they return
// help to tell what kind of change it was.
struct EncodeCase
{
    const char *what;
    QString text;
    const char *hex; // nullptr: refused
};

// Takes code points, so characters that are hard to see or type can be given by number. One above
// U+FFFF becomes two UTF-16 units: 0x1F600 gives D83D DE00.
QString chars(std::initializer_list<char32_t> codePoints)
{
    QString s;
    for (char32_t c : codePoints)
        s += QString::fromUcs4(&c, 1);
    return s;
}

// Makes a string of one UTF-16 unit, which may be half of a surrogate pair and so no character at
// all.
QString lone(char16_t unit)
{
    return QString(QChar(unit));
}

// The hex is compared as text with the output of toHex(), so it must be in lower case.
const EncodeCase kEncodeCases[] = {
    {"ASCII", QStringLiteral("AZaz09 ~\t"), "415a617a3039207e09"},
    {"GB2312 Chinese", QStringLiteral("物业"), "ceefd2b5"},
    {"GBK beyond GB2312", QStringLiteral("堃體"), "88d2f377"},
    {"pinyin letter", QStringLiteral("ü"), "a8b9"},
    {"mixed", QStringLiteral("A物1"), "41ceef31"},
    {"euro sign", QStringLiteral("€"), "80"},
    {"euro among Chinese", QStringLiteral("物€业"), "ceef80d2b5"},
    {"user-defined area AAA1 (U+E000)", chars({0xE000}), nullptr},
    {"user-defined area F8A1 (U+E234)", chars({0xE234}), nullptr},
    {"user-defined area A140 (U+E4C6)", chars({0xE4C6}), nullptr},
    {"private use beyond the user-defined areas", chars({0xE766}), nullptr},
    {"last private-use code point", chars({0xF8FF}), nullptr},
    {"Latin letter outside GBK", QStringLiteral("ä"), nullptr},
    {"Hangul", chars({0xAC00}), nullptr},
    {"half-width katakana", chars({0xFF71}), nullptr},
    {"outside the Basic Multilingual Plane", chars({0x1F600}), nullptr},
    {"unpaired high surrogate", QStringLiteral("物") + lone(0xD800) + QStringLiteral("a"), nullptr},
    {"unpaired low surrogate", lone(0xDC00), nullptr},
};

struct DecodeCase
{
    const char *what;
    QByteArray bytes;
    QString text;
    // False as soon as one byte of the input had to become a mark.
    bool exact;
};

const QString kMark = QString(QChar(gbk::kUndecodedMark));

// A lead byte without a valid trail costs one mark, and decoding goes on at the very next byte: 81
// 30 gives a mark and then "0", so the digit is not swallowed.
const DecodeCase kDecodeCases[] = {
    {"ASCII", QByteArray("ab 1"), QStringLiteral("ab 1"), true},
    {"two-byte GBK", QByteArray::fromHex("ceefd2b588d2"), QStringLiteral("物业堃"), true},
    {"euro sign", QByteArray::fromHex("80"), QStringLiteral("€"), true},
    {"user-defined area", QByteArray::fromHex("aaa1"), kMark + kMark, false},
    {"user-defined area between letters", QByteArray::fromHex("41f8a142"), QStringLiteral("A") + kMark + kMark + QStringLiteral("B"), false},
    {"byte FF", QByteArray::fromHex("41ff42"), QStringLiteral("A") + kMark + QStringLiteral("B"), false},
    {"lead byte with an ASCII digit", QByteArray::fromHex("8130"), kMark + QStringLiteral("0"), false},
    {"lead byte at the end", QByteArray::fromHex("41ce"), QStringLiteral("A") + kMark, false},
    {"trail byte 7F", QByteArray::fromHex("817f"), kMark + QString(QChar(0x7F)), false},
};

// The whole table in one value: for every code point of the Basic
// Multilingual Plane outside ASCII and the surrogates, its bytes or a mark
// when it is refused.
QByteArray encodingDigest(int *encodable, int *privateUse)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *encodable = 0;
    *privateUse = 0;
    // The counter is wider than 16 bits, so it can pass 0xFFFF and end the loop.
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = QString(QChar(char16_t(c)));
        if (gbk::canEncode(text)) {
            const QByteArray bytes = gbk::encode(text);
            hash.addData(bytes);
            ++*encodable;
            if (c >= 0xE000 && c <= 0xF8FF)
                ++*privateUse;
        } else {
            // The dash holds the place of a refused character. Without it, bytes that moved from
            // one code point to a refused neighbour would leave the hash unchanged. It cannot be
            // taken for part of a pair, as GBK trail bytes start at 40.
            hash.addData(QByteArrayView("-"));
        }
    }
    return hash.result().toHex();
}

// Every pair of bytes with a lead byte 81-FE: what it decodes to.
QByteArray decodingDigest(int *exactPairs)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *exactPairs = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            bool exact = false;
            const QString text = gbk::decode(pair, 2, &exact);
            // Counts true two-byte characters only; a lead byte followed by a plain letter gives a
            // mark and is not exact.
            if (exact && text.size() == 1)
                ++*exactPairs;
            // The UTF-16 units are hashed as they lie in memory, two bytes each, so the digest
            // depends on the machine's byte order.
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
            // The sign records the exact flag and also separates one pair's text from the next.
            hash.addData(QByteArrayView(exact ? "+" : "-"));
        }
    return hash.result().toHex();
}

// SHA-256 of the two tables above as glibc's GBK gives them.
constexpr char kEncodingDigest[] = "db88f90a41edf96e5df5a56f33f808866ada702ca4efb595f78d545018a1ee87";
constexpr char kDecodingDigest[] = "8cc2b0397172a70e9d16b09a6604cccadf0b121891cc4cccd22de39b8c0faff8";

} // namespace

TEST(GbkTable, EachCharacterClassEncodesToItsBytesOrIsRefused)
{
    for (const EncodeCase &c : kEncodeCases) {
        SCOPED_TRACE(c.what);
        if (c.hex) {
            EXPECT_TRUE(gbk::canEncode(c.text));
            EXPECT_EQ(gbk::encode(c.text).toHex(), QByteArray(c.hex));
            // The length must agree with what encode gives: 物€业 is 2 + 1 + 2 = 5 bytes.
            EXPECT_EQ(gbk::byteLength(c.text), QByteArray::fromHex(c.hex).size());
            EXPECT_EQ(gbk::decode(QByteArray::fromHex(c.hex)), c.text);
        } else {
            EXPECT_FALSE(gbk::canEncode(c.text));
            try {
                gbk::encode(c.text, QStringLiteral("字段"));
                // ADD_FAILURE does not return, so the remaining cases still run.
                ADD_FAILURE() << "encoded without complaint";
            } catch (const Error &e) {
                // The field name passed to encode must appear in the message, in Chinese quotation
                // marks, so the user can tell which entry was refused.
                EXPECT_TRUE(e.message().contains(QStringLiteral("“字段”"))) << e.message().toStdString();
            }
        }
    }
}

TEST(GbkTable, BytesThatBeginNoCharacterDecodeAsTheMarkOneEach)
{
    for (const DecodeCase &c : kDecodeCases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected value, so a decode that leaves the flag unset
        // fails the check.
        bool exact = !c.exact;
        EXPECT_EQ(gbk::decode(c.bytes, &exact), c.text);
        EXPECT_EQ(exact, c.exact);
    }
}

TEST(GbkTable, WholeMappingIsTheSameOnEveryBuild)
{
    // 21,791 two-byte characters and the euro sign; none of the private-use
    // area, which Windows' code page 936 would otherwise accept.
    int encodable = 0, privateUse = 0;
    const QByteArray encoding = encodingDigest(&encodable, &privateUse);
    EXPECT_EQ(encodable, 21792);
    EXPECT_EQ(privateUse, 0);
    int exactPairs = 0;
    const QByteArray decoding = decodingDigest(&exactPairs);
    // One less than the encodable count: the euro sign is the single byte 80, which the walk over
    // pairs does not reach.
    EXPECT_EQ(exactPairs, 21791);
    // If the counts hold but a digest differs, characters were mapped differently rather than
    // gained or lost overall.
    EXPECT_EQ(encoding.toStdString(), kEncodingDigest);
    EXPECT_EQ(decoding.toStdString(), kDecodingDigest);
}

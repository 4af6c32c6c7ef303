/*
 * Makes and checks password hashes through libsodium, and still compares clear text for older
 * files. The salt and the cost stand inside the hash text, so matches() needs no other state and
 * hashes made at either cost stay valid.
 */
#include "common/passwordhash.h"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace PasswordHash {

namespace {

std::atomic<bool> lowest{false};

void ready() {
    // A repeated sodium_init() returns 1, which is no error, so make() and matches() can both call
    // this every time.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

} // namespace

QString make(const QString& password) {
    ready();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool quick = lowest.load();
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          quick ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          quick ? crypto_pwhash_MEMLIMIT_MIN
                                : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("not enough memory to hash a password");
    return QString::fromLatin1(out);
}

bool isHash(const QString& stored) {
    return stored.startsWith(QLatin1StringView(crypto_pwhash_STRPREFIX));
}

bool matches(const QString& stored, const QString& typed) {
    // Without the hash prefix the values are compared exactly, letter case included, and libsodium
    // is not started.
    if (!isHash(stored))
        return stored == typed;
    ready();
    const QByteArray hash = stored.toLatin1(), utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

void useLowestCost() {
    lowest = true;
}

} // namespace PasswordHash

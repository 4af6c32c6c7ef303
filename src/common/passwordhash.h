#pragma once

#include <QString>

// Passwords are kept as salted slow hashes (Argon2id, libsodium's crypto_pwhash_str): a copy of
// the office's database gives nobody the passwords. A stored value that is no such hash is a
// clear-text password of an older file, compared as it stands until it is converted.
namespace PasswordHash {

// A new hash of the password, with a salt of its own. Throws std::runtime_error when the memory
// the hash needs cannot be had.
QString make(const QString& password);
// Whether the stored value is a hash this program made (else a clear-text password).
bool isHash(const QString& stored);
// Whether the typed password is the one stored (as a hash or, in an older file, as clear text).
bool matches(const QString& stored, const QString& typed);

// For the tests only: new hashes take the least time and memory (and are as quick to break); the
// program never calls it.
void useLowestCost();

} // namespace PasswordHash

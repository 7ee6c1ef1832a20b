// Sealed records of arbitrary bytes under a fixed key: open and decrypt
// never crash, never accept a forgery, and leave their outputs untouched on
// failure. The input is also sealed and must open to itself.
#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanCrypto.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(32, '\x5a');
    static LanAead aead(key);
    if (size < 1)
        return 0;
    const size_t aadLength = data[0] % 32;
    if (size < 1 + aadLength)
        return 0;
    const QByteArrayView aad(reinterpret_cast<const char *>(data + 1), qsizetype(aadLength));
    const QByteArray input(reinterpret_cast<const char *>(data + 1 + aadLength), qsizetype(size - 1 - aadLength));

    QByteArray plain = "untouched";
    QByteArray nonce = "untouched";
    if (aead.open(aad, input, &plain, &nonce))
        abort(); // a forgery under an unknown key: never expected
    if (plain != "untouched" || nonce != "untouched")
        abort();
    if (LanCrypto::decrypt(key, input, &plain, aad) || plain != "untouched")
        abort();

    QByteArray sealed;
    if (!aead.seal(input.left(12).leftJustified(12, '\0'), aad, input, &sealed))
        abort();
    QByteArray opened;
    if (!aead.open(aad, sealed, &opened) || opened != input)
        abort();
    return 0;
}

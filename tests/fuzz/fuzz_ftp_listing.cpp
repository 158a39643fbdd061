// A device's FTP server lists a directory; the client keeps the plain entry names and hands them on as an XML
// listing, which the deploy connection reads back into names. The input is one selector byte (low bit: an MLSD
// body, else LIST in the "ls -l" form) and the server's body. Every entry the client keeps must arrive.

#include "FuzzSupport.h"

#include "deploy/VexaSyncFTP.h"
#include "platform/netkit/VexaFtpClient.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    QVector<VexaFtpClient::Entry> entries;
    if (!VexaFtpClient::readListing(fuzz::bytes(data + 1, size - 1), data[0] & 1, entries, nullptr))
        return 0;
    const QList<QPair<QString, bool>> back = VexaSyncFTP::parseListing(VexaFtpClient::xmlListing(entries));
    if (back.size() != entries.size())
        fuzz::fail("entries of the listing were lost on the way to the deploy connection");
    for (int i = 0; i < back.size(); ++i)
        if (back[i].first != entries[i].name || back[i].second != entries[i].isDirectory) {
            std::fprintf(stderr, "listed %s (%d), arrived %s (%d)\n", entries[i].name.toUtf8().toHex().constData(),
                         int(entries[i].isDirectory), back[i].first.toUtf8().toHex().constData(), int(back[i].second));
            fuzz::fail("an entry of the listing arrived changed");
        }
    return 0;
}

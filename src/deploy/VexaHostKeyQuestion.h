#pragma once

class QString;

// The question put to the user when a device shows an SSH host key that is not known yet. The deployment sits
// below the window, so the window side implements this over its prompt service and hands it to the connection.
// Without an answer the key is refused: a connection never trusts an unknown key silently.
class VexaHostKeyQuestion {
public:
    virtual ~VexaHostKeyQuestion();

    // True when the user trusts the key; it is then remembered in the known-hosts file and not asked again.
    virtual bool acceptNewHostKey(const QString &host, int port, const QString &keyType,
                                  const QString &fingerprint) = 0;
};

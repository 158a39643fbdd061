#pragma once
// How a TCP peer ended its side, and what the system still holds of what it sent, read through a descriptor of the
// server's own for the connection. The toolkit closes its descriptor as soon as it reads the end, reads a reset as
// an orderly close, and throws away with the connection whatever it had not read yet; this one stays until the
// server has looked.

#include <QtGlobal>

class QByteArray;

class VexaPeerEnd {
public:
    enum class State {
        // The peer's end has not come, or cannot be told (no descriptor of our own).
        Open,
        // The peer's FIN came: everything it sent is here.
        Orderly,
        // A reset ended the connection without a FIN: what the peer's system had not sent yet was lost.
        Reset
    };

    VexaPeerEnd() = default;
    // descriptor is the toolkit's, which it keeps; a duplicate is taken.
    explicit VexaPeerEnd(qintptr descriptor);
    ~VexaPeerEnd();
    VexaPeerEnd(VexaPeerEnd &&other) noexcept;
    VexaPeerEnd &operator=(VexaPeerEnd &&other) noexcept;
    VexaPeerEnd(const VexaPeerEnd &) = delete;
    VexaPeerEnd &operator=(const VexaPeerEnd &) = delete;

    // The end as the system knows it now. Once a FIN has been seen the end stays orderly even when a reset follows
    // it, as it does when replies reach a peer that has closed: look before each reply, since a reset leaves no
    // trace of the FIN before it once the next reply has met it.
    State look();
    // Appends to bytes up to room bytes that the system still holds; true when more than that is left.
    bool take(QByteArray &bytes, qint64 room);
    // The bytes that the system holds now.
    qint64 held() const;
    // Sends this side's end, so that the peer learns it is no longer heard; its own end can still come. From then on
    // this descriptor must be the connection's only reader for its end to be told.
    void endSending();
    int descriptor() const { return m_fd; }
    // Lets the connection go as far as this server's descriptor held it.
    void close();

private:
    int m_fd = -1;
    State m_state = State::Open;
    bool m_sentEnd = false;
};

#pragma once
// A disk that fills after a given number of bytes, for tests of writers on a full disk without mounting one: the
// process's file size limit makes every regular file refuse the bytes past it, as a full disk does, with a
// write that stops short and then fails with EFBIG ("File too large"). While it holds, the kernel's SIGXFSZ is
// ignored, so the refusal is an error and not the end of the test program. Keep it to the writes under test:
// whatever else the process writes to a regular file meanwhile is cut off too.
//
// /dev/full is the other full disk at hand: a data file linked to it refuses every byte with ENOSPC.

#include <csignal>
#include <sys/resource.h>

class VexaFileSizeLimit {
public:
    explicit VexaFileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_held = getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        if (m_held) {
            rlimit limit = m_previous;
            limit.rlim_cur = bytes;
            m_held = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~VexaFileSizeLimit()
    {
        if (m_held)
            setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    VexaFileSizeLimit(const VexaFileSizeLimit &) = delete;
    VexaFileSizeLimit &operator=(const VexaFileSizeLimit &) = delete;

    // False when the system refused the limit; the writes then go through unlimited.
    bool held() const { return m_held; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_held = false;
};

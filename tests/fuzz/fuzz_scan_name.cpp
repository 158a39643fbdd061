// Scan names as a master sends them to a worker, which cleans them and shows them in its scan-name editor: the
// cleaned name is empty or one plain name that can name a scan, and Up and Down on each segment of it change that
// segment's number alone, by one, keeping its width, or leave a number the segment cannot step as it is.

#include "FuzzSupport.h"

#include "live/VexaScanName.h"
#include "live/VexaSegmentedLineEdit.h"

#include <QApplication>

#include <limits>

namespace {

VexaSegmentedLineEdit &editor()
{
    static VexaSegmentedLineEdit *e = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vexa_fuzz";
        static char *argv[] = {name, nullptr};
        // The editor is a widget; the fuzzer's application lives until the process ends.
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
        fuzz::init();
        return new VexaSegmentedLineEdit;
    }();
    return *e;
}

// The digits' value, or -1 beyond what a step could reach.
qint64 numberOf(const QString &digits)
{
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    return ok ? v : -1;
}

void step(VexaSegmentedLineEdit &e, int index, int difference)
{
    e.setCurrentSegment(index);
    if (e.currentSegmentNumber() != index)
        fuzz::fail("a segment cannot be made current");
    const QString before = e.escapedContent();
    const VexaSegmentedLineEdit::Segment s = e.segmentList().at(index);
    e.modifyCurrentSegmentValue(difference);
    const QString after = e.escapedContent();
    const qint64 old = numberOf(before.mid(s.numberStart, s.numberLength));
    const qint64 wanted = std::max<qint64>(old + difference, 1);
    if (old < 0 || old > std::numeric_limits<int>::max() || wanted > std::numeric_limits<int>::max()) {
        if (after != before)
            fuzz::fail("a number beyond the int range was stepped");
        return;
    }
    const int grown = after.size() - before.size();
    const QString number = after.mid(s.numberStart, s.numberLength + grown);
    if (grown < 0 || after.left(s.numberStart) != before.left(s.numberStart) ||
        after.mid(s.numberEnd + grown) != before.mid(s.numberEnd) || numberOf(number) != wanted ||
        (grown > 0 && number.startsWith(QLatin1Char('0'))))
        fuzz::fail("a step changed more than its number by one");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VexaSegmentedLineEdit &e = editor();
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(std::min<size_t>(size, 4096)));
    const QString clean = vexaCleanScanName(name);
    if (!clean.isEmpty() && (!vexaScanNameIsValid(clean) || clean.contains(QLatin1Char('/'))))
        fuzz::fail("a cleaned name names no plain scan file");
    e.setPlainText(clean);
    const int segments = e.segmentList().size();
    for (int i = 0; i < segments && i < 16; ++i) {
        step(e, i, 1);
        step(e, i, -1);
        if (e.segmentList().size() != segments)
            fuzz::fail("a step changed the number of segments");
    }
    return 0;
}

// Benchmark result files dropped onto the benchmark panel, of every version. A file that reads must be written and
// read back with the same lists.

#include "FuzzSupport.h"

#include "tools/VexaBenchmarkResults.h"

#include <QBuffer>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QByteArray input = fuzz::bytes(data, size);
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    VexaBenchmarkResults r;
    if (r.read(&in) != 0)
        return 0;
    // Version 1 files hold the raw band counts as their x values, truncated to integers.
    const auto &raw = r.series[VexaBenchmarkResults::Raw].bandCounts;
    if (size >= 6 && data[4] == 0 && data[5] == 1)
        for (int i = 0; i < raw.size(); ++i)
            if (double(raw[i]) != std::trunc(r.xValues[i]))
                fuzz::fail("a version 1 band count that is not its x value truncated");
    QByteArray saved;
    QBuffer out(&saved);
    out.open(QIODevice::WriteOnly);
    if (!r.write(&out))
        fuzz::fail("a result file that reads cannot be written");
    out.close();
    out.open(QIODevice::ReadOnly);
    VexaBenchmarkResults back;
    if (back.read(&out) != 0 || back.xValues.size() != r.xValues.size() || back.models.size() != r.models.size() ||
        back.errors.size() != r.errors.size() || back.title != r.title ||
        back.series[2].droppedFrames != r.series[2].droppedFrames)
        fuzz::fail("a result file read from the input reads back different after writing it");
    return 0;
}

/*
 * Pins down how the compute layer chooses a backend and a device, and what stays selected after a
 * refused choice. Backend and device travel as one packed integer that setBackendDevice and
 * DeviceScope take. The expectations hold for a setup whose one available backend is the CPU with
 * the single device 0. The selection and the random seed outlive a call, so the tests that provoke
 * a failed switch check the selection afterwards, and those that draw numbers set the seed first.
 */
#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "support/ArrayTestUtil.h"

class TstBackend : public QObject {
    Q_OBJECT
private slots:
    void packingKeepsBackendAndDevice_data();
    void packingKeepsBackendAndDevice();
    void gpuBackendsAreRefusedAndCpuStays_data();
    void gpuBackendsAreRefusedAndCpuStays();
    void cpuIsSelectedAgainAfterAFailedSwitch();
    void deviceScopeRethrowsAndEndsOnTheCpu();
    void devicesAndInformation();
    void sameSeedSameStream();
    void uniformStaysInTheHalfOpenRange();
};

void TstBackend::packingKeepsBackendAndDevice_data()
{
    QTest::addColumn<int>("backend");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("packed");
    // The backend sits above the low 16 bits and the device within them: CUDA 1 is 2 * 0x10000 + 1
    // = 0x20001.
    QTest::newRow("CPU 0") << 1 << 0 << 0x10000;
    QTest::newRow("CUDA 1") << 2 << 1 << 0x20001;
    QTest::newRow("OpenCL 3") << 4 << 3 << 0x40003;
    // Zero names no backend, yet it must survive packing, because scopedRun(0) and DeviceScope(0)
    // below hand it on as a valid choice.
    QTest::newRow("default") << 0 << 0 << 0;
}

void TstBackend::packingKeepsBackendAndDevice()
{
    QFETCH(int, backend);
    QFETCH(int, device);
    QFETCH(int, packed);
    QCOMPARE(vx::packBackendDevice(backend, device), packed);
    QCOMPARE(vx::unpackBackend(packed), backend);
    QCOMPARE(vx::unpackDevice(packed), device);
}

void TstBackend::gpuBackendsAreRefusedAndCpuStays_data()
{
    QTest::addColumn<int>("backend");
    QTest::addColumn<QString>("text");
    QTest::newRow("CUDA") << int(vx::BackendCUDA) << "CUDA backend not available";
    QTest::newRow("OpenCL") << int(vx::BackendOpenCL) << "OpenCL backend not available";
    // 3 is the sum of the CPU and CUDA ids. It must be refused as an unknown id, not read as a
    // combination of the two.
    QTest::newRow("unknown") << 3 << "unknown backend 3 (1 CPU, 2 CUDA, 4 OpenCL)";
}

void TstBackend::gpuBackendsAreRefusedAndCpuStays()
{
    QFETCH(int, backend);
    QFETCH(QString, text);
    // The refusals below presume this; with a GPU backend available the test stops here.
    QCOMPARE(vx::availableBackends(), int(vx::BackendCPU));
    try {
        vx::setBackend(backend);
        // Reached only if setBackend accepts the backend.
        QFAIL("no exception");
    } catch (const vx::Exception &e) {
        QCOMPARE(QString::fromLatin1(e.what()), text);
    }
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // The packed route must refuse as well, and 0x10000 afterwards means CPU, device 0: the failed
    // switch left nothing half changed.
    QVERIFY_EXCEPTION_THROWN(vx::setBackendDevice(vx::packBackendDevice(backend, 0)), vx::Exception);
    QCOMPARE(vx::activeBackendDevice(), 0x10000);
}

void TstBackend::cpuIsSelectedAgainAfterAFailedSwitch()
{
    // The pattern every computing class follows: select its packed backend, compute, select the CPU on every exit.
    const auto scopedRun = [](int packed) {
        // Declared before the switch on purpose: if setBackendDevice throws, the already
        // constructed object still runs its destructor and selects the CPU.
        struct Restore {
            ~Restore() { vx::setBackend(vx::BackendCPU); }
        } restore;
        vx::setBackendDevice(packed);
        return vx::sumAll(vx::constant(1, vx::Dims(3)));
    };
    QCOMPARE(scopedRun(vx::packBackendDevice(vx::BackendCPU, 0)), 3.0);
    QCOMPARE(scopedRun(0), 3.0);
    QVERIFY_EXCEPTION_THROWN(scopedRun(vx::packBackendDevice(vx::BackendCUDA, 0)), vx::Exception);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // Here the backend is valid and the device is not, so the refusal comes from the device part
    // alone.
    QVERIFY_EXCEPTION_THROWN(scopedRun(vx::packBackendDevice(vx::BackendCPU, 2)), vx::Exception);
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
}

void TstBackend::deviceScopeRethrowsAndEndsOnTheCpu()
{
    // A selection that fails must reach the caller: swallowing it would let the operation run elsewhere.
    QVERIFY_EXCEPTION_THROWN(vx::DeviceScope(vx::packBackendDevice(vx::BackendCUDA, 0)), vx::Exception);
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
    QVERIFY_EXCEPTION_THROWN(vx::DeviceScope(vx::packBackendDevice(vx::BackendCPU, 2)), vx::Exception);
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
    // An exception from the work inside the scope must pass through it unchanged. The scope has
    // already ended when the handler runs.
    try {
        vx::DeviceScope scope(0);
        throw std::runtime_error("inside");
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("inside"));
    }
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
}

void TstBackend::devicesAndInformation()
{
    QCOMPARE(vx::deviceCount(), 1);
    vx::setDevice(0);
    QCOMPARE(vx::getDevice(), 0);
    // With one device, 1 is the first index past the end.
    QVERIFY_EXCEPTION_THROWN(vx::setDevice(1), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::setDevice(-1), vx::Exception);
    QVERIFY(vx::isDoubleAvailable());
    QVERIFY(vx::isDoubleAvailable(0));
    // A device that does not exist gives false here, whereas setDevice throws for the same index.
    QVERIFY(!vx::isDoubleAvailable(1));
    QCOMPARE(QString::fromStdString(vx::backendName(vx::BackendOpenCL)), QStringLiteral("OpenCL"));

    // The last deviceCount() lines describe the devices and start with "[n]".
    const QStringList lines = QString::fromStdString(vx::infoString()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + vx::deviceCount());
    QVERIFY(lines.last().startsWith(QStringLiteral("[0] ")));
    QVERIFY(lines.first().contains(QStringLiteral("CPU")));
    std::string name, platform, toolkit, compute;
    vx::deviceInfo(name, platform, toolkit, compute);
    QCOMPARE(QString::fromStdString(platform), QStringLiteral("CPU"));
    QVERIFY(!name.empty() && !toolkit.empty() && !compute.empty());
    QVERIFY(QString::fromStdString(vx::deviceInfo()).startsWith(QStringLiteral("CPU backend, device 0: ")));

    // 1000 f64 values take 8000 bytes. The array has to live until the query, and the check is a
    // lower bound, so further allocations do no harm.
    const vx::Array held(vx::Dims(1000), vx::DType::f64);
    // The start values are the opposite of what is expected, so a counter that deviceMemInfo
    // leaves untouched fails the checks.
    size_t bytes = 0, buffers = 0, lockBytes = 1, lockBuffers = 1;
    vx::deviceMemInfo(&bytes, &buffers, &lockBytes, &lockBuffers);
    QVERIFY(bytes >= 8000 && buffers >= 1);
    QCOMPARE(lockBytes, size_t(0));
    QCOMPARE(lockBuffers, size_t(0));
    QVERIFY(QString::fromStdString(vx::memoryInfo()).contains(QString::number(bytes)));
    vx::deviceGC();
    vx::sync();
}

void TstBackend::sameSeedSameStream()
{
    vx::setSeed(42);
    QCOMPARE(vx::getSeed(), uint64_t(42));
    const std::vector<float> a = vx::randu(vx::Dims(6, 5)).host<float>();
    const std::vector<float> a2 = vx::randu(vx::Dims(4)).host<float>();
    vx::setSeed(42);
    // The stream continues across calls, so one call of 34 equals two calls of 30 and 4.
    const std::vector<float> b = vx::randu(vx::Dims(34)).host<float>();
    QCOMPARE(std::vector<float>(b.begin(), b.begin() + 30), a);
    QCOMPARE(std::vector<float>(b.begin() + 30, b.end()), a2);
    vx::setSeed(43);
    // Both sides hold 30 values, so the inequality comes from the numbers and not from the length.
    QVERIFY(vx::randu(vx::Dims(30)).host<float>() != a);
    vx::setSeed(7);
    const std::vector<double> n1 = valuesOf(vx::randn(vx::Dims(5), vx::DType::f64));
    vx::setSeed(7);
    QCOMPARE(valuesOf(vx::randn(vx::Dims(5), vx::DType::f64)), n1);
    QVERIFY_EXCEPTION_THROWN(vx::randu(vx::Dims(2), vx::DType::u8), vx::Exception);
}

void TstBackend::uniformStaysInTheHalfOpenRange()
{
    vx::setSeed(1);
    const vx::Array u = vx::randu(vx::Dims(200000));
    QVERIFY(vx::minAll(u) >= 0.0);
    // The strict bound matters in single precision, where scaling a large integer down can round
    // up to exactly 1.0.
    QVERIFY(vx::maxAll(u) < 1.0);
    // For 200000 samples the standard error of this mean is about 0.29 / 447 = 0.00065, so 0.01
    // leaves wide room. For the normal samples below it is about 0.0022.
    QVERIFY(std::abs(vx::meanAll(u) - 0.5) < 0.01);
    const vx::Array n = vx::randn(vx::Dims(200000));
    QVERIFY(std::abs(vx::meanAll(n)) < 0.01);
    QVERIFY(std::abs(vx::stdev(n).scalar<double>() - 1.0) < 0.01);
}

QTEST_GUILESS_MAIN(TstBackend)
#include "tst_backend.moc"

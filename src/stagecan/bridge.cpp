/*
 * Chooses the bridge for a new connection: an installed factory wins over the environment
 * variable, which wins over the FTDI default.
 */
#include "stagecan/bridge.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace stagecan {

namespace {

std::mutex &factoryLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

BridgeFactory &factory()
{
    static auto *f = new BridgeFactory;
    return *f;
}

} // namespace

void setBridgeFactory(BridgeFactory f)
{
    std::lock_guard<std::mutex> lock(factoryLock());
    factory() = std::move(f);
}

std::unique_ptr<Bridge> makeBridge()
{
    {
        std::lock_guard<std::mutex> lock(factoryLock());
        // The factory runs with the lock held, so it must not call setBridgeFactory or makeBridge
        // itself.
        if (factory())
            return factory()();
    }
    const char *device = std::getenv("VEXA_STAGECAN_DEVICE");
    if (device && *device)
        return makeSerialDeviceBridge(device);
    return makeFtdiBridge();
}

} // namespace stagecan
